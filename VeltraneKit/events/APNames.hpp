#pragma once

// The names of a session's access points, by which texts label a BSSID: "aa:bb:cc:dd:ee:f3
// (Hall)". A BSSID finds the name of its radio, so another BSS of the same radio (its BSSID
// differs only in the last hexadecimal digit) or one that differs only in the first octet (a
// locally administered variant) is named too. The recording store fills the two tables from the
// session's list of access points; an empty value names nothing. Immutable once made, so it may be
// shared between threads.

#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace veltrane {

struct APNames {
    std::map<std::uint64_t, std::string> byRadio; ///< address without its last hexadecimal digit → name
    std::map<std::uint64_t, std::string> byTail;  ///< the address's last five octets → name

    // The key of an address in `byRadio`: the 48-bit value shifted right by four bits.
    static std::uint64_t radioKey(MACAddress address) { return address.rawValue() >> 4; }
    // The key of an address in `byTail`: its low 40 bits.
    static std::uint64_t tailKey(MACAddress address) { return address.rawValue() & 0xFF'FFFF'FFFFull; }

    // The name by the radio key first, else by the tail; none when neither table knows it.
    std::optional<std::string> name(MACAddress bssid) const;
    // The address's text, followed by " (" name ")" when the name is known. The name comes from the
    // cloud and the label sits in our sentences, so it is isolated (host/IsolatedText.hpp).
    std::string label(MACAddress bssid) const;

    friend bool operator==(const APNames&, const APNames&) = default;
};

} // namespace veltrane
