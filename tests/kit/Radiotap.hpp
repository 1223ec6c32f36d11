#pragma once

// Radiotap headers: the fields are kept by id and laid out in id order, each at its natural
// alignment counted from the start of the header, as receivers expect.

#include "Bytes.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace veltrane::testkit {

// Bits of the Flags field.
namespace radiotap_flags {
inline constexpr std::uint8_t cfp = 0x01;
inline constexpr std::uint8_t shortPreamble = 0x02;
inline constexpr std::uint8_t wep = 0x04;
inline constexpr std::uint8_t fragmentation = 0x08;
inline constexpr std::uint8_t fcs = 0x10; ///< the frame ends with its 4-byte FCS
inline constexpr std::uint8_t dataPad = 0x20;
inline constexpr std::uint8_t badFcs = 0x40;
inline constexpr std::uint8_t shortGI = 0x80;
} // namespace radiotap_flags

// Bits of the Channel field's flags.
namespace channel_flags {
inline constexpr std::uint16_t turbo = 0x0010;
inline constexpr std::uint16_t cck = 0x0020;
inline constexpr std::uint16_t ofdm = 0x0040;
inline constexpr std::uint16_t ghz2 = 0x0080;
inline constexpr std::uint16_t ghz5 = 0x0100;
inline constexpr std::uint16_t passive = 0x0200;
inline constexpr std::uint16_t dynamic = 0x0400;
inline constexpr std::uint16_t gfsk = 0x0800;
} // namespace channel_flags

// The usual channel flags for a centre frequency: 2.4 GHz CCK/OFDM, 5 GHz OFDM, nothing for 6 GHz.
std::uint16_t channelFlagsFor(std::uint16_t frequencyMHz);

// Field ids of the radiotap namespace.
namespace radiotap_field {
inline constexpr int tsft = 0, flags = 1, rate = 2, channel = 3, fhss = 4, antennaSignal = 5, antennaNoise = 6,
                     lockQuality = 7, txAttenuation = 8, dbTxAttenuation = 9, dbmTxPower = 10, antenna = 11,
                     dbAntennaSignal = 12, dbAntennaNoise = 13, rxFlags = 14, txFlags = 15, rtsRetries = 16,
                     dataRetries = 17, xChannel = 18, mcs = 19, ampdu = 20, vht = 21, timestamp = 22, he = 23,
                     heMu = 24, heMuOtherUser = 25, zeroLengthPsdu = 26, lsig = 27, tlv = 28;
} // namespace radiotap_field

// TLV types carried after the fixed fields.
namespace radiotap_tlv {
inline constexpr std::uint16_t usig = 33, eht = 34;
} // namespace radiotap_tlv

struct RadiotapMCS {
    std::uint8_t known = 0x07; ///< bandwidth, MCS index and guard interval known
    std::uint8_t flags = 0;    ///< bits 0-1 bandwidth (0 20, 1 40), bit 2 short GI, ...
    std::uint8_t index = 0;
};

struct RadiotapAMPDU {
    std::uint32_t reference = 0;
    std::uint16_t flags = 0;
    std::uint8_t delimiterCRC = 0;
};

struct RadiotapVHT {
    std::uint16_t known = 0x0044; ///< guard interval and bandwidth known
    std::uint8_t flags = 0;       ///< bit 2 short GI
    std::uint8_t bandwidth = 0;   ///< 0 20, 1 40, 4 80, 11 160 MHz
    std::array<std::uint8_t, 4> mcsNss{}; ///< per user: MCS in the high nibble, NSS in the low one
    std::uint8_t coding = 0;
    std::uint8_t groupID = 0;
    std::uint16_t partialAID = 0;

    // A single-user VHT PPDU.
    static RadiotapVHT singleUser(std::uint8_t mcs, std::uint8_t nss, std::uint8_t bandwidth, bool shortGI = false);
};

// The HE field: six 16-bit data words as received.
struct RadiotapHE {
    std::array<std::uint16_t, 6> data{};

    // An HE SU (format 0) or other PPDU with MCS, bandwidth/RU allocation (data5 bits 0-3), GI
    // (0 0.8, 1 1.6, 2 3.2 us) and NSTS, with their "known" bits set.
    static RadiotapHE make(std::uint8_t ppduFormat, std::uint8_t mcs, std::uint8_t bandwidthRU, std::uint8_t gi,
                           std::uint8_t nsts);
};

struct RadiotapHEMU {
    std::uint16_t flags1 = 0;
    std::uint16_t flags2 = 0;
    std::array<std::uint8_t, 4> ruChannel1{};
    std::array<std::uint8_t, 4> ruChannel2{};
};

// The U-SIG TLV: common, value and mask words.
struct RadiotapUSIG {
    std::uint32_t common = 0;
    std::uint32_t value = 0;
    std::uint32_t mask = 0;

    // An EHT (PHY version 0) U-SIG with bandwidth (0 20, 1 40, 2 80, 3 160, 4 320-1, 5 320-2 MHz),
    // UL/DL and the PPDU type and compression mode (value bits 6-7), all marked known.
    static RadiotapUSIG eht(std::uint8_t bandwidth, std::uint8_t ppduTypeAndCompression, bool uplink = false);
};

// The EHT TLV: known word, nine data words and one word per user.
struct RadiotapEHT {
    std::uint32_t known = 0;
    std::array<std::uint32_t, 9> data{};
    std::vector<std::uint32_t> userInfo{};

    // A single user with guard interval (data word 0 bits 7-8) and the user's STA id, MCS and NSS.
    static RadiotapEHT singleUser(std::uint8_t gi, std::uint16_t staID, std::uint8_t mcs, std::uint8_t nss);
    // One user-info word with STA id, MCS and NSS marked known.
    static std::uint32_t user(std::uint16_t staID, std::uint8_t mcs, std::uint8_t nss);
};

class Radiotap {
public:
    Radiotap& tsft(std::uint64_t microseconds);
    Radiotap& flags(std::uint8_t flags);
    // Sets bits in the Flags field, adding the field when absent.
    Radiotap& addFlags(std::uint8_t bits);
    // In units of 500 kb/s (12 = 6 Mb/s).
    Radiotap& rate(std::uint8_t halfMbps);
    // Flags default to channelFlagsFor(frequency).
    Radiotap& channel(std::uint16_t frequencyMHz, std::optional<std::uint16_t> flags = {});
    Radiotap& antennaSignal(std::int8_t dBm);
    Radiotap& antennaNoise(std::int8_t dBm);
    Radiotap& antenna(std::uint8_t index);
    // One receive chain: an extra radiotap-namespace present word with antenna signal and antenna index.
    // Chains are written in the order they are added, after the first word's fields.
    Radiotap& chain(std::uint8_t antenna, std::int8_t dBm);
    Radiotap& mcs(RadiotapMCS mcs);
    Radiotap& ampdu(RadiotapAMPDU status);
    Radiotap& vht(const RadiotapVHT& vht);
    Radiotap& he(const RadiotapHE& he);
    Radiotap& heMu(const RadiotapHEMU& heMu);
    // 0 sounding, 1 not captured.
    Radiotap& zeroLengthPSDU(std::uint8_t type);
    Radiotap& lsig(std::uint16_t data1, std::uint16_t data2);
    Radiotap& usig(const RadiotapUSIG& usig);
    Radiotap& eht(const RadiotapEHT& eht);
    // Any fixed field of the radiotap namespace by id (0..27), its bytes as they go on the wire;
    // alignment comes from the field's id.
    Radiotap& field(int id, Bytes value);
    // A vendor namespace (bit 30) after the first word's fields, before any chains: its OUI,
    // sub-namespace and data, which a reader skips by the skip length. Chains added after it come
    // back to the radiotap namespace with bit 29.
    Radiotap& vendor(std::array<std::uint8_t, 3> oui, std::uint8_t subNamespace, Bytes data);
    // A TLV after the fixed fields (sets present bit 28).
    Radiotap& tlv(std::uint16_t type, Bytes value);

    // The whole header: version 0, pad, length, present words, fields.
    Bytes bytes() const;

private:
    std::map<int, Bytes> fields_{};
    std::vector<std::pair<std::uint8_t, std::int8_t>> chains_{};
    std::vector<std::pair<std::uint16_t, Bytes>> tlvs_{};
    struct Vendor {
        std::array<std::uint8_t, 3> oui{};
        std::uint8_t subNamespace = 0;
        Bytes data{};
    };
    std::vector<Vendor> vendors_{};
};

} // namespace veltrane::testkit
