#pragma once

// How much of a frame leaves the application: management and control frames, EAPOL-Key frames and
// EAP identity responses whole, every other frame after its headers.

#include "capturefiles/PacketHeader.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane {

struct Truncation {
    // `bytes` begins with the radiotap header; `originalLength` counts it too. The bytes to keep
    // from the start, never more than the original length; none when the captured bytes end before
    // a field the decision needs (the frame is then left out).
    static std::optional<std::int64_t> keep(ByteView bytes, std::int64_t originalLength, bool badFCS);

    // What keep() leaves whole that a reader of the file may not expect, in the words of the texts
    // that go with an export: a handshake is what such a reader comes to see, so it stays, and
    // the user is told before sharing it.
    static constexpr std::string_view keptWhole =
        "key handshakes (enough for an offline guess of a PSK network’s passphrase) and EAP identities (the login, "
        "in clear)";
};

} // namespace veltrane
