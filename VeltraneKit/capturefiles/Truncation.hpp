#pragma once

// How much of a frame leaves the application: management and control frames, EAPOL-Key frames and
// EAP identity responses whole, every other frame after its headers.

#include "capturefiles/PacketHeader.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

struct Truncation {
    // `bytes` begins with the radiotap header; `originalLength` counts it too. The bytes to keep
    // from the start, never more than the original length; none when the captured bytes end before
    // a field the decision needs (the frame is then left out).
    static std::optional<std::int64_t> keep(ByteView bytes, std::int64_t originalLength, bool badFCS);
};

} // namespace veltrane
