/*
 * Checks how text from outside is made literal in a Markdown report. One table runs each input
 * through escaped twice, for running text and for a table cell, and the two differ in the line
 * breaks alone. A second test walks lineBreakLength over the byte offsets of a string that mixes
 * one-, two- and three-byte breaks.
 */
#include "capturefiles/report/MarkdownText.hpp"

#include <gtest/gtest.h>

using veltrane::SessionReport::escaped;
using veltrane::SessionReport::lineBreakLength;
using veltrane::SessionReport::Placement;

TEST(MarkdownTextTest, MarkupFromOutsideStaysText) {
    // inline_ has its underscore because inline is a C++ keyword.
    struct Case { const char* text; const char* inline_; const char* cell; };
    const Case cases[] = {
        {"Hall 2", "Hall 2", "Hall 2"},
        {"<img src=x onerror=alert(1)>", "\\<img src\\=x onerror\\=alert\\(1\\)\\>",
         "\\<img src\\=x onerror\\=alert\\(1\\)\\>"},
        {"[x](javascript:alert(1))", "\\[x\\]\\(javascript\\:alert\\(1\\)\\)", "\\[x\\]\\(javascript\\:alert\\(1\\)\\)"},
        // Bare addresses that renderers link, and a heading's closing #.
        {"www.evil.example", "www\\.evil\\.example", "www\\.evil\\.example"},
        {"http://evil.example", "http\\://evil\\.example", "http\\://evil\\.example"},
        {"Hall #", "Hall \\#", "Hall \\#"},
        {"1. - + ! \" $ ' = @ ^ { }", "1\\. \\- \\+ \\! \\\" \\$ \\' \\= \\@ \\^ \\{ \\}",
         "1\\. \\- \\+ \\! \\\" \\$ \\' \\= \\@ \\^ \\{ \\}"},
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
        // Cell placement keeps line breaks as they are, while running text turns each into one
        // space, \r\n included.
        EXPECT_EQ(escaped(c.text, Placement::cell), c.cell) << c.text;
    }
}

TEST(MarkdownTextTest, LineBreakLengths) {
    // Offsets: \r\n at 1, \r at 4, C2 85 at 6, E2 80 A9 at 9, the lone C2 at 12. The literal is
    // split because \x85d would read as one escape.
    const std::string text = "a\r\nb\rc\xC2\x85" "d\xE2\x80\xA9" "\xC2";
    EXPECT_EQ(lineBreakLength(text, 0), 0u);
    EXPECT_EQ(lineBreakLength(text, 1), 2u);
    EXPECT_EQ(lineBreakLength(text, 2), 1u);
    EXPECT_EQ(lineBreakLength(text, 4), 1u);
    EXPECT_EQ(lineBreakLength(text, 6), 2u);
    EXPECT_EQ(lineBreakLength(text, 9), 3u);
    EXPECT_EQ(lineBreakLength(text, 12), 0u); // a lone lead byte at the end
    // An offset past the end gives 0.
    EXPECT_EQ(lineBreakLength(text, 99), 0u);
}
