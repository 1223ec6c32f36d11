/*
 * Pins how text from outside is made to show as plain characters in Markdown. Running text and
 * table cells are escaped alike except for line breaks, which become spaces in the first and stay
 * in the second. Text inside a fence is not escaped; a long enough fence contains it instead.
 */
#include "host/MarkdownText.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using veltrane::Markdown::escaped;
using veltrane::Markdown::fenced;
using veltrane::Markdown::fenceFor;
using veltrane::Markdown::lineBreakLength;
using veltrane::Markdown::lines;
using veltrane::Markdown::Placement;

// U+2060, the word joiner, in UTF-8. It is a macro because only literals are joined to their
// neighbours at compile time, as the rows need.
#define WJ "\xE2\x81\xA0"

TEST(MarkdownTextTest, MarkupFromOutsideStaysText) {
    struct Case { const char* text; const char* inline_; const char* cell; };
    const Case cases[] = {
        {"Hall 2", "Hall 2", "Hall 2"},
        {"<img src=x onerror=alert(1)>", "\\<img src\\=x onerror\\=alert\\(1\\)\\>",
         "\\<img src\\=x onerror\\=alert\\(1\\)\\>"},
        {"[x](javascript:alert(1))", "\\[x\\]\\(javascript" WJ "\\:alert\\(1\\)\\)",
         "\\[x\\]\\(javascript" WJ "\\:alert\\(1\\)\\)"},
        // Bare addresses that renderers link, and a heading's closing #.
        {"www.evil.example", "www\\.evil\\.example", "www\\.evil\\.example"},
        {"http://evil.example", "http" WJ "\\://evil\\.example", "http" WJ "\\://evil\\.example"},
        // Addresses that the autolink extension links after the backslashes are gone: a word
        // joiner beside "@" and a scheme's ":" breaks them; a ":" before a space starts none.
        {"ann@corp.example", "ann" WJ "\\@corp\\.example", "ann" WJ "\\@corp\\.example"},
        {"xmpp:ab@e.vil", "xmpp" WJ "\\:ab" WJ "\\@e\\.vil", "xmpp" WJ "\\:ab" WJ "\\@e\\.vil"},
        {"mailto:x@y.z", "mailto" WJ "\\:x" WJ "\\@y\\.z", "mailto" WJ "\\:x" WJ "\\@y\\.z"},
        {"Note: a :b c:", "Note\\: a \\:b c\\:", "Note\\: a \\:b c\\:"},
        {"02:aa:bb:0c:dd:ee 12:30 ab:c", "02\\:aa\\:bb\\:0c\\:dd\\:ee 12\\:30 ab\\:c",
         "02\\:aa\\:bb\\:0c\\:dd\\:ee 12\\:30 ab\\:c"}, // no scheme: copied whole
        {"ftp:x 1ab:c", "ftp" WJ "\\:x 1ab\\:c", "ftp" WJ "\\:x 1ab\\:c"},
        {"Hall #", "Hall \\#", "Hall \\#"},
        {"1. - + ! \" $ ' = @ ^ { }", "1\\. \\- \\+ \\! \\\" \\$ \\' \\= " WJ "\\@ \\^ \\{ \\}",
         "1\\. \\- \\+ \\! \\\" \\$ \\' \\= " WJ "\\@ \\^ \\{ \\}"},
        {"a, b; c? 5% /x", "a, b; c? 5% /x", "a, b; c? 5% /x"}, // nothing reads these
        {"*_`~&\\", "\\*\\_\\`\\~\\&\\\\", "\\*\\_\\`\\~\\&\\\\"},
        {"a|b", "a|b", "a|b"}, // the table renderer's to escape
        {"a\nb\r\nc\rd\ve\ff", "a b c d e f", "a\nb\r\nc\rd\ve\ff"},
        {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", "a b c d", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d"},
        {"caf\xC3\xA9 \xE2\x80\x99", "caf\xC3\xA9 \xE2\x80\x99", "caf\xC3\xA9 \xE2\x80\x99"},
        {"\xFF<", "\xEF\xBF\xBD\\<", "\xEF\xBF\xBD\\<"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped(c.text), c.inline_) << c.text;
        EXPECT_EQ(escaped(c.text, Placement::cell), c.cell) << c.text;
    }
}

TEST(MarkdownTextTest, LineBreakLengths) {
    // Offsets count bytes: CR LF at 1, CR at 4, U+0085 at 6, U+2029 at 9 and a lone 0xC2 at 12.
    // The literal is split after \x85 because a following d would be read as another hex digit.
    const std::string text = "a\r\nb\rc\xC2\x85" "d\xE2\x80\xA9" "\xC2";
    EXPECT_EQ(lineBreakLength(text, 0), 0u);
    EXPECT_EQ(lineBreakLength(text, 1), 2u);
    // Inside a CR LF pair the line feed counts alone, so a caller must step by the returned length
    // or it meets the same break twice.
    EXPECT_EQ(lineBreakLength(text, 2), 1u);
    EXPECT_EQ(lineBreakLength(text, 4), 1u);
    EXPECT_EQ(lineBreakLength(text, 6), 2u);
    EXPECT_EQ(lineBreakLength(text, 9), 3u);
    EXPECT_EQ(lineBreakLength(text, 12), 0u); // a lone lead byte at the end
    EXPECT_EQ(lineBreakLength(text, 99), 0u);
}

TEST(MarkdownTextTest, LinesEndAtLineFeedCarriageReturnAndBoth) {
    using List = std::vector<std::string_view>;
    EXPECT_EQ(lines(""), List{""});
    EXPECT_EQ(lines("a"), List{"a"});
    EXPECT_EQ(lines("a\nb\rc\r\nd"), (List{"a", "b", "c", "d"}));
    // CR, CR LF and LF are three endings, so there are four lines; the last is empty because a
    // line ending at the end of the text still opens a new line.
    EXPECT_EQ(lines("a\r\r\n\n"), (List{"a", "", "", ""}));
    EXPECT_EQ(lines("a\vb\fc"), List{"a\vb\fc"}); // no line ending to Markdown
}

// The fence is one backtick longer than the longest run in the body, and at least three: a run of
// six needs seven, a run of two still gets three.
TEST(MarkdownTextTest, AFenceOutrunsEveryBacktickRunInside) {
    struct Case { const char* body; const char* fence; };
    const Case cases[] = {
        {"", "```"},
        {"plain", "```"},
        {"a `b` ``c``", "```"},
        {"```\n<script>", "````"},
        {"x\r`````` y ``` z", "```````"},
    };
    for (const auto& c : cases) EXPECT_EQ(fenceFor(c.body), c.fence) << c.body;
    // The body has no line feed at its end, yet the closing fence must stand on its own line.
    EXPECT_EQ(fenced("a\n```", "json"), "````json\na\n```\n````");
    EXPECT_EQ(fenced("\xFF"), "```\n\xEF\xBF\xBD\n```");
}
