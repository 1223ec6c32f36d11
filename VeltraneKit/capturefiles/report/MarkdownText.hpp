#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from outside (SSIDs from the air, names from the cloud, the user's labels and marks, file
// and tool names) are placed in a Markdown report that a viewer renders with raw HTML let through.
// Such a text must read as written and never become markup: an SSID "<img src=x onerror=…>" or
// "[x](javascript:…)" stays text. The report's own markup ("**", backticks, "- ", "### ") is added
// around the escaped text, never passed through here.
namespace veltrane {
namespace SessionReport {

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
// invalid UTF-8 repaired with U+FFFD, and, inline, each line break (LF, VT, FF, CR, CR LF, U+0085,
// U+2028, U+2029) turned into one space.
std::string escaped(std::string_view text, Placement placement = Placement::inline_);

// The length of the line break that starts at `at` (2 for CR LF, the UTF-8 length of U+0085,
// U+2028 and U+2029), or 0 when none starts there.
std::size_t lineBreakLength(std::string_view text, std::size_t at);

} // namespace SessionReport
} // namespace veltrane
