#include "Frame.hpp"

namespace veltrane::testkit {

std::uint16_t FrameControl::raw() const
{
    std::uint16_t low = static_cast<std::uint16_t>(static_cast<unsigned>(type) << 2 | (subtype & 0x0F) << 4);
    std::uint16_t high = static_cast<std::uint16_t>(toDS | fromDS << 1 | moreFragments << 2 | retry << 3
                                                    | powerManagement << 4 | moreData << 5 | protectedFrame << 6
                                                    | order << 7);
    return static_cast<std::uint16_t>(low | high << 8);
}

std::uint16_t QoSControl::raw() const
{
    return static_cast<std::uint16_t>((tid & 0x0F) | eosp << 4 | (ackPolicy & 0x3) << 5 | amsduPresent << 7
                                      | high << 8);
}

std::uint32_t heAControl(const std::vector<AControl>& controls)
{
    std::uint32_t value = 0x3; // HE variant
    unsigned at = 2;
    for (const auto& c : controls) {
        value |= std::uint32_t(c.id & 0xF) << at;
        at += 4;
        value |= (c.info & ((c.bits >= 32 ? 0 : 1u << c.bits) - 1)) << at;
        at += c.bits;
    }
    return value;
}

std::uint32_t heOperatingModeControl(std::uint8_t rxNss, std::uint8_t channelWidth, bool ulMuDisable,
                                     std::uint8_t txNsts)
{
    std::uint32_t info = (rxNss & 0x7u) | (channelWidth & 0x3u) << 3 | std::uint32_t(ulMuDisable) << 5
        | (txNsts & 0x7u) << 6;
    return heAControl({{1, info, 12}});
}

Frame& Frame::seq(std::uint16_t sequence, std::uint8_t fragment)
{
    sequenceControl = static_cast<std::uint16_t>((sequence & 0x0FFF) << 4 | (fragment & 0x0F));
    return *this;
}

Bytes Frame::bytes(Fcs fcs) const
{
    ByteWriter w;
    w.u16le(fc.raw()).u16le(duration);
    for (auto a : addresses)
        w.mac(a);
    if (sequenceControl)
        w.u16le(*sequenceControl);
    if (address4)
        w.mac(*address4);
    if (qos)
        w.u16le(qos->raw());
    if (htControl)
        w.u32le(*htControl);
    w.bytes(body);
    if (fcs == Fcs::none)
        return w.take();
    return appendFcs(w.take(), fcs == Fcs::good);
}

Bytes appendFcs(Bytes frame, bool good)
{
    std::uint32_t crc = crc32(frame);
    if (!good)
        crc = ~crc;
    return ByteWriter(std::move(frame)).u32le(crc).take();
}

} // namespace veltrane::testkit
