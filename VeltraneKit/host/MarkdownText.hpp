#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Texts from outside (SSIDs from the air, names from the cloud, the user's labels and marks, file
// and tool names, what a sensor or a recording says) are placed in Markdown that a viewer renders
// with raw HTML let through and bare addresses linked: the session report and the diagnostics
// text. Such a text must read as written and never become markup: an SSID "<img src=x onerror=…>",
// "[x](javascript:…)" or "ann@corp.example" stays text. Our own markup ("**", backticks, "- ",
// "### ", fences) is added around the escaped text, never passed through here.
namespace veltrane {
namespace Markdown {

enum class Placement {
    // Headings, paragraphs and list items: a line break would end the line, so it becomes a space.
    inline_,
    // Table cells: line breaks stay, since the table renderer splits cells at them; "|" is the
    // renderer's to escape.
    cell,
};

// The text with every ASCII punctuation character that Markdown, its extensions or HTML give a
// meaning (! " # $ & ' ( ) * + - . : < = > @ [ \ ] ^ _ ` { } ~) preceded by a backslash, so that a
// name such as "www.evil.example" or "http://evil.example" is no link and a closing " #" stays;
// a word joiner (U+2060) before each "@" and before each ":" that ends a word shaped as a scheme
// (a letter and two or more letters, digits, "+", "-" or ".") and is followed by more, since the
// autolink extension links "name@host" and "xmpp:"/"mailto:" addresses after the backslashes are
// gone; invalid UTF-8 repaired with U+FFFD, and, inline, each line break
// (LF, VT, FF, CR, CR LF, U+0085, U+2028, U+2029) turned into one space.
std::string escaped(std::string_view text, Placement placement = Placement::inline_);

// The length of the line break that starts at `at` (2 for CR LF, the UTF-8 length of U+0085,
// U+2028 and U+2029), or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t at);

// The text's lines as Markdown reads them: split at LF, CR and CR LF. An empty text is one empty
// line.
std::vector<std::string_view> lines(std::string_view text);

// The backtick fence for a code block that holds `body`: three backticks, or one more than the
// longest run of backticks in it, so that no line of the body can close the block.
std::string fenceFor(std::string_view body);

// `body` as a fenced code block: the fence (with `info` after the opening one), the body with
// invalid UTF-8 repaired, the fence again; the lines are joined with LF.
std::string fenced(std::string_view body, std::string_view info = {});

} // namespace Markdown
} // namespace veltrane
