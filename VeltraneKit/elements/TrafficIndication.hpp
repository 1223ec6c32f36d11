#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltrane {

// The part of a beacon's TIM element that says whether frames are buffered for one association
// ID: the partial virtual bitmap and where it starts. The group-addressed bit and the DTIM count
// and period are not kept.
struct TrafficIndication {
    // Octet number, in the full virtual bitmap, of the first octet of `bitmap`: Bitmap Control
    // with its lowest bit cleared, so always even.
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bitmap; // the partial virtual bitmap as carried

    // From the body of a TIM element (the octets after ID and length): DTIM count, DTIM period,
    // Bitmap Control, bitmap. None for 3 octets or fewer (no bitmap).
    static std::optional<TrafficIndication> fromTIM(std::span<const std::uint8_t> body);

    // Whether the bit of `aid` is set; false for AIDs of 0 or below and outside the bitmap.
    bool includes(std::int64_t aid) const;

    friend bool operator==(const TrafficIndication&, const TrafficIndication&) = default;
};

} // namespace veltrane
