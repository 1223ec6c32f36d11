#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// An SSID as the element carries it: raw octets, not necessarily UTF-8, possibly empty, and all
// zero octets (of any length) for a hidden network.
struct SSID {
    std::vector<std::uint8_t> bytes;

    // No octets, or every octet zero. Judged on the octets, so a lone zero octet is hidden while a
    // zero among other octets is shown as an escape.
    bool isHidden() const;
    // The octets decoded as UTF-8, each invalid sequence replaced by U+FFFD; nothing escaped.
    std::string string() const;
    // The text that is safe in one line of a table or report: "hidden", or the escaped string.
    std::string text() const;
    // The printable form: the same as string().
    std::string description() const { return string(); }

    // Every control scalar (U+0000-U+001F, U+007F-U+009F) becomes "\x" and two lower-case hex
    // digits; every other scalar is kept. Invalid UTF-8 in the input is first repaired with U+FFFD.
    static std::string escaped(std::string_view text);

    friend bool operator==(const SSID&, const SSID&) = default;
};

} // namespace veltrane
