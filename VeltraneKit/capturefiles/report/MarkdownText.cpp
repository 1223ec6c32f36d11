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
        switch (const char c = view[at]) {
        case '\\': case '`': case '*': case '_': case '[': case ']':
        case '<': case '>': case '&': case '~':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
        ++at;
    }
    return out;
}

} // namespace SessionReport
} // namespace veltrane
