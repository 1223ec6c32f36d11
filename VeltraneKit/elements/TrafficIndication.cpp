#include "elements/TrafficIndication.hpp"

namespace veltrane {

std::optional<TrafficIndication> TrafficIndication::fromTIM(std::span<const std::uint8_t> body) {
    // DTIM count, DTIM period, Bitmap Control, then at least one bitmap octet.
    if (body.size() <= 3) return std::nullopt;
    TrafficIndication tim;
    tim.offset = body[2] & 0xFE; // the lowest bit is the group-addressed traffic indicator
    tim.bitmap.assign(body.begin() + 3, body.end());
    return tim;
}

bool TrafficIndication::includes(std::int64_t aid) const {
    if (aid <= 0) return false;
    std::int64_t octet = 0;
    // An offset made by hand may be anything; a difference that does not fit is outside the bitmap.
    if (__builtin_sub_overflow(aid / 8, offset, &octet)) return false;
    if (octet < 0 || octet >= static_cast<std::int64_t>(bitmap.size())) return false;
    return (bitmap[static_cast<std::size_t>(octet)] >> (aid % 8)) & 1;
}

} // namespace veltrane
