/*
 * Collects radiotap fields through chained setters and lays them out as one header in bytes().
 * Setters for fixed fields encode their value in little-endian order and pass it to field(), which
 * checks it and keeps it by id; chains, vendor data and TLVs gather in lists of their own. Nothing
 * is aligned until bytes() writes the present words, the data in the order those words announce
 * it, and at last the total length. The static makers pack plain numbers into the structs that
 * some setters take.
 */
#include "Radiotap.hpp"

#include <stdexcept>

namespace veltrane::testkit {

namespace {
// Where a field may stand and how much it takes, both in bytes; the alignment counts from the
// start of the header.
struct Layout {
    std::size_t alignment;
    std::size_t size;
};
} // namespace

// Alignment and size of the fixed fields 0..27 of the radiotap namespace.
static constexpr std::array<Layout, 28> fieldLayouts{{
    {8, 8},  {1, 1}, {1, 1}, {2, 4},  {2, 2}, {1, 1},  {1, 1},  {2, 2},  {2, 2},  {2, 2},
    {1, 1},  {1, 1}, {1, 1}, {1, 1},  {2, 2}, {2, 2},  {1, 1},  {1, 1},  {4, 8},  {1, 3},
    {4, 8},  {2, 12}, {8, 12}, {2, 12}, {2, 12}, {2, 6}, {1, 1},  {2, 4},
}};

// Bits 28 to 31 of a present word tell how to read what follows and stand for no fixed field,
// which is why the table above ends at 27.
static constexpr std::uint32_t bitTLV = 1u << 28;
static constexpr std::uint32_t bitRadiotapNamespace = 1u << 29;
static constexpr std::uint32_t bitExtended = 1u << 31;

// Both ranges leave out their upper end. 2437 gives 2.4 GHz with dynamic, 2484 (channel 14) gives
// 2.4 GHz with CCK, 5180 gives 5 GHz with OFDM, and 5955 gives 0.
std::uint16_t channelFlagsFor(std::uint16_t frequencyMHz)
{
    if (frequencyMHz >= 2400 && frequencyMHz < 2500)
        return channel_flags::ghz2 | (frequencyMHz == 2484 ? channel_flags::cck : channel_flags::dynamic);
    if (frequencyMHz >= 5000 && frequencyMHz < 5925)
        return channel_flags::ghz5 | channel_flags::ofdm;
    return 0;
}

// Fills the first user's entry only. MCS 9 with 2 streams is packed as 0x92, the MCS in the high
// half of the byte.
RadiotapVHT RadiotapVHT::singleUser(std::uint8_t mcs, std::uint8_t nss, std::uint8_t bandwidth, bool shortGI)
{
    RadiotapVHT v;
    v.flags = shortGI ? 0x04 : 0;
    v.bandwidth = bandwidth;
    v.mcsNss[0] = static_cast<std::uint8_t>(mcs << 4 | (nss & 0x0F));
    return v;
}

// Each argument is masked to its width so that a large value cannot spill into its neighbour. MCS
// 11 makes data[2] 0x0B00, and bandwidth 2 with guard interval 1 makes data[4] 0x0012.
RadiotapHE RadiotapHE::make(std::uint8_t ppduFormat, std::uint8_t mcs, std::uint8_t bandwidthRU, std::uint8_t gi,
                            std::uint8_t nsts)
{
    RadiotapHE h;
    h.data[0] = static_cast<std::uint16_t>((ppduFormat & 0x3) | 0x0020 /* MCS known */ | 0x4000 /* BW/RU known */);
    h.data[1] = 0x0002; // GI known
    h.data[2] = static_cast<std::uint16_t>((mcs & 0x0F) << 8);
    h.data[4] = static_cast<std::uint16_t>((bandwidthRU & 0x0F) | (gi & 0x3) << 4);
    h.data[5] = static_cast<std::uint16_t>(nsts & 0x0F);
    return h;
}

// Bandwidth 3 on the uplink gives a `common` of 0x7 | 0x18000 | 0x40000 = 0x58007.
RadiotapUSIG RadiotapUSIG::eht(std::uint8_t bandwidth, std::uint8_t ppduTypeAndCompression, bool uplink)
{
    RadiotapUSIG u;
    // PHY version, bandwidth and UL/DL known; PHY version 0 is EHT.
    u.common = 0x1 | 0x2 | 0x4 | std::uint32_t(bandwidth & 0x7) << 15 | std::uint32_t(uplink) << 18;
    u.value = std::uint32_t(ppduTypeAndCompression & 0x3) << 6;
    // Covers bits 6 and 7, just the two that `value` was given above.
    u.mask = 0x000000C0;
    return u;
}

// The known bits add up to 0x93. Station 5 with MCS 13 and 2 streams gives 0x02D00593.
std::uint32_t RadiotapEHT::user(std::uint16_t staID, std::uint8_t mcs, std::uint8_t nss)
{
    // STA id, MCS and NSS known; data for this user.
    return 0x01 | 0x02 | 0x10 | 0x80 | std::uint32_t(staID & 0x7FF) << 8 | std::uint32_t(mcs & 0xF) << 20
        | std::uint32_t(nss & 0xF) << 24;
}

RadiotapEHT RadiotapEHT::singleUser(std::uint8_t gi, std::uint16_t staID, std::uint8_t mcs, std::uint8_t nss)
{
    RadiotapEHT e;
    e.known = 0x04; // GI known
    e.data[0] = std::uint32_t(gi & 0x3) << 7;
    e.userInfo.push_back(user(staID, mcs, nss));
    return e;
}

// The size has to match the table because a reader finds each later field by the sizes of those
// before it. Setting the same id again replaces the earlier value.
Radiotap& Radiotap::field(int id, Bytes value)
{
    if (id < 0 || id >= static_cast<int>(fieldLayouts.size()))
        throw std::out_of_range("not a fixed radiotap field id");
    if (value.size() != fieldLayouts[id].size)
        throw std::invalid_argument("radiotap field of the wrong size");
    fields_[id] = std::move(value);
    return *this;
}

Radiotap& Radiotap::tsft(std::uint64_t microseconds) { return field(radiotap_field::tsft, ByteWriter().u64le(microseconds).take()); }
Radiotap& Radiotap::flags(std::uint8_t flags) { return field(radiotap_field::flags, ByteWriter().u8(flags).take()); }
// Keeps the flags already set, where flags() replaces them all; without a Flags field it starts
// from 0.
Radiotap& Radiotap::addFlags(std::uint8_t bits)
{
    auto found = fields_.find(radiotap_field::flags);
    std::uint8_t now = found == fields_.end() ? 0 : static_cast<std::uint8_t>(found->second[0]);
    return flags(static_cast<std::uint8_t>(now | bits));
}

Radiotap& Radiotap::rate(std::uint8_t halfMbps) { return field(radiotap_field::rate, ByteWriter().u8(halfMbps).take()); }

Radiotap& Radiotap::channel(std::uint16_t frequencyMHz, std::optional<std::uint16_t> flags)
{
    // Flags that the caller gives win over the derived ones, even when they are 0.
    return field(radiotap_field::channel,
                 ByteWriter().u16le(frequencyMHz).u16le(flags.value_or(channelFlagsFor(frequencyMHz))).take());
}

Radiotap& Radiotap::antennaSignal(std::int8_t dBm)
{
    return field(radiotap_field::antennaSignal, ByteWriter().u8(static_cast<std::uint8_t>(dBm)).take());
}

Radiotap& Radiotap::antennaNoise(std::int8_t dBm)
{
    return field(radiotap_field::antennaNoise, ByteWriter().u8(static_cast<std::uint8_t>(dBm)).take());
}

Radiotap& Radiotap::antenna(std::uint8_t index) { return field(radiotap_field::antenna, ByteWriter().u8(index).take()); }

// Each call adds one more antenna, which gets a present word of its own in bytes(), in the order
// of the calls.
Radiotap& Radiotap::chain(std::uint8_t antenna, std::int8_t dBm)
{
    chains_.emplace_back(antenna, dBm);
    return *this;
}

Radiotap& Radiotap::mcs(RadiotapMCS mcs)
{
    return field(radiotap_field::mcs, ByteWriter().u8(mcs.known).u8(mcs.flags).u8(mcs.index).take());
}

Radiotap& Radiotap::ampdu(RadiotapAMPDU status)
{
    // The last byte is a reserved 0 that brings the field to its 8 bytes: 4 + 2 + 1 + 1.
    return field(radiotap_field::ampdu,
                 ByteWriter().u32le(status.reference).u16le(status.flags).u8(status.delimiterCRC).u8(0).take());
}

Radiotap& Radiotap::vht(const RadiotapVHT& v)
{
    ByteWriter w;
    w.u16le(v.known).u8(v.flags).u8(v.bandwidth);
    for (auto m : v.mcsNss)
        w.u8(m);
    w.u8(v.coding).u8(v.groupID).u16le(v.partialAID);
    return field(radiotap_field::vht, w.take());
}

Radiotap& Radiotap::he(const RadiotapHE& he)
{
    ByteWriter w;
    for (auto d : he.data)
        w.u16le(d);
    return field(radiotap_field::he, w.take());
}

Radiotap& Radiotap::heMu(const RadiotapHEMU& m)
{
    ByteWriter w;
    w.u16le(m.flags1).u16le(m.flags2);
    for (auto b : m.ruChannel1)
        w.u8(b);
    for (auto b : m.ruChannel2)
        w.u8(b);
    return field(radiotap_field::heMu, w.take());
}

Radiotap& Radiotap::zeroLengthPSDU(std::uint8_t type)
{
    return field(radiotap_field::zeroLengthPsdu, ByteWriter().u8(type).take());
}

Radiotap& Radiotap::lsig(std::uint16_t data1, std::uint16_t data2)
{
    return field(radiotap_field::lsig, ByteWriter().u16le(data1).u16le(data2).take());
}

Radiotap& Radiotap::usig(const RadiotapUSIG& u)
{
    return tlv(radiotap_tlv::usig, ByteWriter().u32le(u.common).u32le(u.value).u32le(u.mask).take());
}

Radiotap& Radiotap::eht(const RadiotapEHT& e)
{
    ByteWriter w;
    w.u32le(e.known);
    for (auto d : e.data)
        w.u32le(d);
    for (auto u : e.userInfo)
        w.u32le(u);
    return tlv(radiotap_tlv::eht, w.take());
}

// Appends, unlike field(): the same type given twice is written twice.
Radiotap& Radiotap::tlv(std::uint16_t type, Bytes value)
{
    tlvs_.emplace_back(type, std::move(value));
    return *this;
}

Radiotap& Radiotap::vendor(std::array<std::uint8_t, 3> oui, std::uint8_t subNamespace, Bytes data)
{
    vendors_.push_back({oui, subNamespace, std::move(data)});
    return *this;
}

Bytes Radiotap::bytes() const
{
    static constexpr std::uint32_t bitVendorNamespace = 1u << 30;
    std::vector<std::uint32_t> words;
    std::uint32_t first = 0;
    for (const auto& [id, value] : fields_)
        first |= 1u << id;
    words.push_back(first);
    std::size_t lastRadiotapWord = 0;
    for (std::size_t i = 0; i < vendors_.size(); ++i) {
        // The word before announces each new one, so its bits are set before the push. The
        // vendor's own word stays empty, since its data is measured by the length written with it.
        words.back() |= bitVendorNamespace | bitExtended;
        words.push_back(0);
    }
    for (std::size_t i = 0; i < chains_.size(); ++i) {
        // Going back to the radiotap namespace makes the next word count its field ids from 0
        // again, so every chain can use the same two bits.
        words.back() |= bitRadiotapNamespace | bitExtended;
        words.push_back((1u << radiotap_field::antennaSignal) | (1u << radiotap_field::antenna));
        lastRadiotapWord = words.size() - 1;
    }
    // The TLV bit belongs to the last radiotap word, the one whose fields the TLVs follow.
    if (!tlvs_.empty())
        words[lastRadiotapWord] |= bitTLV;

    ByteWriter w;
    // Version, padding and a length of 0 that is filled in once the size is known.
    w.u8(0).u8(0).u16le(0);
    for (auto word : words)
        w.u32le(word);
    // Fields have to come in ascending id, the order of their bits. Each is aligned first, so
    // Flags (1 byte at 8) followed by Channel (aligned to 2) leaves a gap at 9.
    for (const auto& [id, value] : fields_) {
        w.align(fieldLayouts[id].alignment);
        w.bytes(value);
    }
    for (const auto& vendor : vendors_) {
        w.align(2);
        w.u8(vendor.oui[0]).u8(vendor.oui[1]).u8(vendor.oui[2]).u8(vendor.subNamespace);
        w.u16le(static_cast<std::uint16_t>(vendor.data.size())).bytes(vendor.data);
    }
    // The signal goes first because its id is lower than the antenna's, though the pair is stored
    // the other way round. Single bytes need no alignment.
    for (const auto& [antenna, dBm] : chains_)
        w.u8(static_cast<std::uint8_t>(dBm)).u8(antenna);
    if (!tlvs_.empty()) {
        w.align(4);
        for (const auto& [type, value] : tlvs_) {
            // The length counts the value without its padding: a value of 6 bytes says 6, takes 10
            // with its type and length, and is padded to 12.
            w.u16le(type).u16le(static_cast<std::uint16_t>(value.size())).bytes(value);
            w.align(4);
        }
    }
    Bytes out = w.take();
    // The length covers everything up to here, padding included, low byte first: 300 is written as
    // 0x2C, 0x01.
    out[2] = static_cast<char>(out.size() & 0xFF);
    out[3] = static_cast<char>(out.size() >> 8);
    return out;
}

} // namespace veltrane::testkit
