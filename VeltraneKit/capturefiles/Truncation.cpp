#include "capturefiles/Truncation.hpp"

#include <algorithm>

namespace veltrane {

std::optional<std::int64_t> Truncation::keep(ByteView bytes, std::int64_t originalLength, bool badFCS) {
    const auto count = static_cast<std::int64_t>(bytes.size());
    const std::int64_t o = originalLength;
    if (count <= 3) return std::nullopt;
    const std::int64_t r = bytes[2] | bytes[3] << 8;
    if (badFCS) return std::min(r + 24, o);
    if (r + 1 >= count) return std::nullopt; // both frame-control bytes are needed
    const auto at = [&](std::int64_t i) { return bytes[static_cast<std::size_t>(i)]; };
    const auto captured = [&](std::int64_t i) { return i < count; };
    const std::uint8_t fc0 = at(r), fc1 = at(r + 1);
    const int type = (fc0 >> 2) & 3;
    if (type == 0 || type == 1) return o;
    if (type == 3) return std::min(r + 24, o);

    std::int64_t h = (fc1 & 0x03) == 0x03 ? 30 : 24;
    bool amsdu = false;
    if (fc0 & 0x80) { // QoS data: the QoS Control field follows the addresses
        if (!captured(r + h)) return std::nullopt;
        amsdu = at(r + h) & 0x80;
        h += 2;
        if (fc1 & 0x80) h += 4; // HT Control
    }
    const std::int64_t p = r + h;
    if (fc0 & 0x40) return std::min(p, o);     // no data: Null, QoS Null, CF without data
    if (fc1 & 0x40) return std::min(p + 8, o); // protected: header and security header
    if (amsdu) return std::min(p, o);
    if (o < p + 8) return o;
    if (!captured(p + 7)) return std::nullopt;
    if (at(p + 6) != 0x88 || at(p + 7) != 0x8E) return p + 8; // not EAPOL: LLC/SNAP
    if (o < p + 12) return o;
    if (!captured(p + 9)) return std::nullopt;
    const auto eapolType = at(p + 9);
    if (eapolType == 3) return o; // EAPOL-Key
    if (eapolType != 0) return p + 12;
    if (o < p + 17) return o;
    if (!captured(p + 12)) return std::nullopt;
    if (at(p + 12) != 2) return p + 17; // EAP header through its type byte
    if (!captured(p + 16)) return std::nullopt;
    return at(p + 16) == 1 ? o : p + 17; // a Response/Identity whole
}

} // namespace veltrane
