#pragma once

// The one shape of most sensor output lines: a first word, then key=value tokens separated by
// spaces ("cap role=capA state=exit rc=1 ts=12.5"). This only cuts a line; what it means, and what a
// value that does not convert means, is each reader's business.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct KeyValueLine {
    // Views into the text that was cut: copy what must outlive it.
    std::optional<std::string_view> word;
    std::map<std::string_view, std::string_view> fields;

    // The value of `key`, or none when the line has no such token.
    std::optional<std::string_view> value(std::string_view key) const {
        const auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        return it->second;
    }
};

// Cuts at every space (U+0020 only; a tab stays inside its piece), dropping empty pieces. The first
// piece is the word, even when it holds "="; every later piece with an "=" is a key (before the first
// "=") and a value (the rest, possibly empty), the last of duplicate keys winning; pieces without
// "=" are ignored. Never fails.
inline KeyValueLine parseKeyValueSubstring(std::string_view line) {
    KeyValueLine result;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        auto end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        const auto piece = line.substr(at, end - at);
        at = end;
        if (!result.word) {
            result.word = piece;
            continue;
        }
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        result.fields.insert_or_assign(piece.substr(0, equals), piece.substr(equals + 1));
    }
    return result;
}

inline KeyValueLine parseKeyValueLine(const std::string& line) { return parseKeyValueSubstring(line); }
// The result would point into a temporary.
KeyValueLine parseKeyValueLine(std::string&&) = delete;

} // namespace veltrane
