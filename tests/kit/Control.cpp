#include "Control.hpp"

#include <stdexcept>

namespace veltrane::testkit {

static Frame control(std::uint8_t subtype, std::vector<MACAddress> addresses, std::uint16_t duration)
{
    Frame f(FrameType::control, subtype);
    f.addresses = std::move(addresses);
    f.duration = duration;
    return f;
}

Frame rts(MACAddress ra, MACAddress ta, std::uint16_t duration, bool bandwidthSignalling)
{
    MACAddress sent = bandwidthSignalling ? MACAddress(ta.rawValue() | 1ull << 40) : ta;
    return control(ctrl::rts, {ra, sent}, duration);
}

Frame cts(MACAddress ra, std::uint16_t duration) { return control(ctrl::cts, {ra}, duration); }
Frame ack(MACAddress ra, std::uint16_t duration) { return control(ctrl::ack, {ra}, duration); }

Frame blockAckRequest(MACAddress ra, MACAddress ta, std::uint8_t tid, std::uint16_t startSequence)
{
    Frame f = control(ctrl::blockAckRequest, {ra, ta}, 0);
    std::uint16_t barControl = static_cast<std::uint16_t>(2 << 1 | (tid & 0xF) << 12); // compressed
    f.body = ByteWriter().u16le(barControl).u16le(static_cast<std::uint16_t>((startSequence & 0xFFF) << 4)).take();
    return f;
}

std::uint16_t startingSequenceControl(std::uint16_t startSequence, std::size_t bitmapBytes)
{
    std::uint16_t sizeBits = 0;
    switch (bitmapBytes) {
    case 8: sizeBits = 0; break;
    case 32: sizeBits = 2; break;
    case 16: sizeBits = 4; break;
    case 4: sizeBits = 6; break;
    case 64: sizeBits = 8; break;
    case 128: sizeBits = 10; break;
    default: throw std::invalid_argument("block ack bitmap of an unknown size");
    }
    return static_cast<std::uint16_t>((startSequence & 0xFFF) << 4 | sizeBits);
}

Frame blockAck(MACAddress ra, MACAddress ta, std::uint8_t tid, std::uint16_t startSequence, std::string_view bitmap)
{
    Frame f = control(ctrl::blockAck, {ra, ta}, 0);
    std::uint16_t baControl = static_cast<std::uint16_t>(2 << 1 | (tid & 0xF) << 12); // compressed
    f.body = ByteWriter().u16le(baControl).u16le(startingSequenceControl(startSequence, bitmap.size())).bytes(bitmap).take();
    return f;
}

Frame multiStaBlockAck(MACAddress ra, MACAddress ta, const std::vector<MultiStaEntry>& entries)
{
    Frame f = control(ctrl::blockAck, {ra, ta}, 0);
    ByteWriter w;
    w.u16le(11 << 1); // Multi-STA
    for (const auto& e : entries) {
        w.u16le(static_cast<std::uint16_t>((e.aid & 0x7FF) | e.ackType << 11 | (e.tid & 0xF) << 12));
        if (!e.ackType)
            w.u16le(startingSequenceControl(e.startSequence, e.bitmap.size())).bytes(e.bitmap);
    }
    f.body = w.take();
    return f;
}

static std::uint64_t commonInfo(std::uint16_t ulLength, std::uint8_t ulBandwidth)
{
    return std::uint64_t(ulLength & 0xFFF) << 4 | 1ull << 17 /* CS required */ | std::uint64_t(ulBandwidth & 0x3) << 18;
}

static ByteWriter& u40(ByteWriter& w, std::uint64_t v)
{
    return w.u32le(static_cast<std::uint32_t>(v & 0xFFFF'FFFF)).u8((v >> 32) & 0xFF);
}

static std::uint64_t userInfo(const TriggerUser& u)
{
    // Same bit positions in the HE and EHT layouts except bit 25 (HE: DCM, EHT: reserved) and bit 39.
    return std::uint64_t(u.aid12 & 0xFFF) | std::uint64_t(u.ruAllocation) << 12 | std::uint64_t(u.ldpc) << 20
        | std::uint64_t(u.mcs & 0xF) << 21 | std::uint64_t(u.ssAllocation & 0x3F) << 26
        | std::uint64_t(u.targetRssi & 0x7F) << 32;
}

Frame heBasicTrigger(MACAddress ra, MACAddress ta, const std::vector<TriggerUser>& users, std::uint16_t ulLength,
                     std::uint8_t ulBandwidth)
{
    Frame f = control(ctrl::trigger, {ra, ta}, 0);
    // Bits 54-62 of an HE trigger's common info are reserved and set to 1.
    std::uint64_t common = commonInfo(ulLength, ulBandwidth) | 0x1FFull << 54;
    ByteWriter w;
    w.u64le(common);
    for (const auto& u : users) {
        u40(w, userInfo(u));
        w.u8(u.basicDependent);
    }
    f.body = w.take();
    return f;
}

Frame ehtBasicTrigger(MACAddress ra, MACAddress ta, const std::vector<TriggerUser>& users, std::uint16_t ulLength,
                      std::uint8_t ulBandwidth)
{
    Frame f = control(ctrl::trigger, {ra, ta}, 0);
    // Bit 54 (HE/EHT P160) clear: an EHT TB PPDU; bit 55 (special user info field flag) clear: a special user info
    // field follows; bits 56-62 reserved, set to 1.
    std::uint64_t common = commonInfo(ulLength, ulBandwidth) | 0x7Full << 56;
    ByteWriter w;
    w.u64le(common);
    // Special user info: AID 2007, PHY version 0 (EHT), spatial reuse fields 15 (no restriction),
    // and like every user info field of a basic trigger its trigger-dependent byte.
    u40(w, 2007ull | 0xFull << 17 | 0xFull << 21);
    w.u8(0);
    for (const auto& u : users) {
        u40(w, userInfo(u));
        w.u8(u.basicDependent);
    }
    f.body = w.take();
    return f;
}

} // namespace veltrane::testkit
