#include "MarkdownText.hpp"

#include "host/ProcessRunner.hpp"

#include <algorithm>

namespace veltrane {
namespace Markdown {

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

static bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The autolink extension reads an e-mail address around its "@" and an "xmpp:" or "mailto:"
// address from its scheme on, and it does so on the text after the backslashes are resolved. A
// word joiner is no character of an address, so beside the "@" or the ":" it breaks the address
// and shows nothing. Only a ":" after a word that could be a scheme (a letter first, three
// characters or more) and before more text gets one: not "Note: …", nor the two-digit groups of
// a MAC address, which a reader copies whole.
static bool needsJoiner(std::string_view text, std::size_t at) {
    if (text[at] == '@') return true;
    if (text[at] != ':' || at + 1 >= text.size() || isSpace(text[at + 1])) return false;
    std::size_t start = at;
    while (start > 0 && isSchemeCharacter(text[start - 1])) --start;
    const char first = text[start];
    return at - start >= 3 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'));
}

static constexpr std::string_view wordJoiner = "\xE2\x81\xA0";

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
        if (needsJoiner(view, at)) out += wordJoiner;
        if (isMarkdownPunctuation(c)) out += '\\';
        out += c;
        ++at;
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n' && text[at] != '\r') continue;
        out.push_back(text.substr(start, at - start));
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::string fenceFor(std::string_view body) {
    std::size_t longest = 0;
    for (std::size_t at = 0; at < body.size();) {
        if (body[at] != '`') {
            ++at;
            continue;
        }
        const auto end = std::min(body.find_first_not_of('`', at), body.size());
        longest = std::max(longest, end - at);
        at = end;
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string fenced(std::string_view body, std::string_view info) {
    const std::string valid = repairedUTF8(body);
    const std::string fence = fenceFor(valid);
    std::string out = fence;
    out += info;
    out += '\n';
    out += valid;
    out += '\n';
    out += fence;
    return out;
}

} // namespace Markdown
} // namespace veltrane
