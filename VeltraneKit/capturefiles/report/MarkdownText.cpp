#include "MarkdownText.hpp"

#include "host/ProcessRunner.hpp"

namespace veltrane {
namespace SessionReport {

std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    const auto rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The ASCII punctuation that Markdown or one of its extensions reads somewhere: emphasis, code,
// links, images and autolinks (www. and scheme: and name@ among them), HTML and entities,
// headings and their closing #, lists (-, +, 1. and 1)), quotes, tables' - and :, strikethrough,
// footnotes, attributes, math, highlight and smart quotes. CommonMark lets a backslash stand
// before any of them and shows the character alone. Not "|", which the table renderer escapes in
// cells and which means nothing outside them; nor , / ; ? %, which no extension reads.
static bool isMarkdownPunctuation(char c) {
    return std::string_view("!\"#$&'()*+-.:<=>@[\\]^_`{}~").find(c) != std::string_view::npos;
}

std::string escaped(std::string_view text, Placement placement) {
    const std::string valid = repairedUTF8(text);
    std::string out;
    out.reserve(valid.size() + valid.size() / 8);
    const std::string_view view(valid);
    for (std::size_t at = 0; at < view.size();) {
        if (placement == Placement::inline_) {
            if (const auto length = lineBreakLength(view, at)) {
                out += ' ';
                at += length;
                continue;
            }
        }
        const char c = view[at];
        if (isMarkdownPunctuation(c)) out += '\\';
        out += c;
        ++at;
    }
    return out;
}

} // namespace SessionReport
} // namespace veltrane
