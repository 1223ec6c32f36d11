/*
 * Splits a captured packet into what lies before the 802.11 frame and the frame itself, and reads
 * a few items from both. `PacketHeader::read` goes by the link type: a plain packet is the frame,
 * while a radiotap one is first walked by `readRadiotap`, whose length tells where the frame
 * starts. `MACHeader::read` then takes the addresses and flags on which `bssid`, `dataPadding` and
 * `ssid` base their answers. The byte readers at the top check no bounds, so a caller must compare
 * sizes before using them.
 */
#include "capturefiles/PacketHeader.hpp"

#include "host/ProcessRunner.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace veltrane {

static std::uint16_t le16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

static std::uint32_t le32(ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The first byte ends up most significant: 02:00:00:00:00:01 becomes 0x020000000001.
static MACAddress address(ByteView b, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 6; ++i) value = value << 8 | b[at + i];
    return MACAddress(value);
}

std::optional<MACHeader> MACHeader::read(ByteView frame) {
    // Ten bytes are frame control, duration and the first address, the least that any frame
    // carries; the low two bits of byte 0 are the protocol version.
    if (frame.size() < 10 || (frame[0] & 0x03) != 0) return std::nullopt;
    MACHeader mac;
    mac.type = (frame[0] >> 2) & 0x03;
    mac.subtype = frame[0] >> 4;
    mac.toDS = frame[1] & 0x01;
    mac.fromDS = frame[1] & 0x02;
    mac.order = frame[1] & 0x80;
    mac.addr1 = address(frame, 4);
    const bool ctsOrAck = mac.type == 1 && (mac.subtype == 12 || mac.subtype == 13);
    if (!ctsOrAck && frame.size() >= 16) mac.addr2 = address(frame, 10);
    if (mac.type != 1 && mac.type != 3 && frame.size() >= 22) mac.addr3 = address(frame, 16);
    return mac;
}

std::optional<MACAddress> MACHeader::bssid() const {
    std::optional<MACAddress> chosen;
    if (type == 2) {
        if (toDS && fromDS) return std::nullopt;
        // With one of the two bits set, the access point is the receiver (toDS) or the transmitter
        // (fromDS); with neither, the third address names the BSS. A frame too short for the
        // chosen address leaves `chosen` empty.
        chosen = toDS ? std::optional(addr1) : fromDS ? addr2 : addr3;
    } else if (type == 0) {
        if (subtype == 4 || subtype == 5 || subtype == 8) return std::nullopt;
        chosen = addr3;
    }
    if (!chosen || chosen->isGroup()) return std::nullopt;
    return chosen;
}

// Three addresses make 24 bytes and a fourth makes 30; QoS control adds 2, and HT Control 4 more,
// counted only on QoS frames. A plain QoS header of 26 bytes thus gets a pad of 2, while one with
// four addresses has 32 and needs none.
std::optional<MACHeader::Padding> MACHeader::dataPadding() const {
    if (type != 2) return std::nullopt;
    std::int64_t length = toDS && fromDS ? 30 : 24;
    if (subtype & 0x08) length += order ? 6 : 2;
    if (length % 4 == 0) return std::nullopt;
    return Padding{length, 4 - length % 4};
}

namespace {

struct Field {
    std::uint8_t size;
    std::uint8_t alignment;
};

// Fields 0 to 27 of the radiotap namespace.
constexpr std::array<Field, 28> radiotapFields{{
    {8, 8}, {1, 1}, {1, 1}, {4, 2}, {2, 2}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1},
    {2, 2}, {2, 2}, {1, 1}, {1, 1}, {8, 4}, {3, 1}, {8, 4}, {12, 2}, {12, 8}, {12, 2}, {12, 2}, {6, 2}, {1, 1}, {4, 2},
}};

// Offsets count from the start of the packet, which is also what radiotap aligns to: 9 aligned to
// 4 gives 12, and 12 stays 12.
constexpr std::size_t alignUp(std::size_t at, std::size_t alignment) { return (at + alignment - 1) / alignment * alignment; }

} // namespace

// Fills the radiotap items of `header`; false when the header cannot be read at all.
static bool readRadiotap(ByteView packet, PacketHeader& header) {
    if (packet.size() < 8 || packet[0] != 0) return false;
    const std::size_t length = le16(packet, 2);
    if (length < 8 || length > packet.size()) return false;

    // Presence words start at byte 4, and the top bit of each says that another follows. The field
    // data begins after the last one, so the chain must be followed to its end before any field
    // can be placed.
    std::size_t wordsEnd = 4;
    for (;;) {
        if (wordsEnd + 4 > length) return false;
        const auto word = le32(packet, wordsEnd);
        wordsEnd += 4;
        if (!(word & 0x8000'0000u)) break;
    }
    header.radiotapLength = static_cast<std::int64_t>(length);

    std::size_t at = wordsEnd;
    bool radiotapNamespace = true, first = true, tlvs = false;
    for (std::size_t wordAt = 4; wordAt < wordsEnd; wordAt += 4, first = false) {
        const auto word = le32(packet, wordAt);
        if (radiotapNamespace) {
            if (word & (1u << 28)) tlvs = true;
            bool fits = true;
            // Clearing the lowest set bit each time visits the fields in ascending order, the
            // order their data lies in. The mask keeps the bit below 28, inside the table.
            for (std::uint32_t fields = word & 0x0FFF'FFFFu; fields != 0; fields &= fields - 1) {
                const int bit = std::countr_zero(fields);
                const auto field = radiotapFields[static_cast<std::size_t>(bit)];
                const std::size_t start = alignUp(at, field.alignment);
                // A field that would pass the header's end stops the walk, but what was read
                // before it stays and the header still counts as readable.
                if (start + field.size > length) {
                    fits = false;
                    break;
                }
                switch (bit) {
                case 0: header.hasTSF = true; break;
                case 1:
                    if (first) {
                        header.flags = packet[start];
                        header.flagsOffset = static_cast<std::int64_t>(start);
                    }
                    break;
                case 3:
                    // A later presence word may replace the frequency, but a zero leaves the
                    // earlier one in place.
                    if (const auto frequency = le16(packet, start); frequency != 0) header.frequency = frequency;
                    break;
                case 5: (first ? header.hasSignal : header.hasChainSignals) = true; break;
                case 19:
                case 21:
                case 23: header.hasRates = true; break;
                default: break;
                }
                at = start + field.size;
            }
            if (!fits) break;
        }
        // Bits 29 to 31 say what the next word is.
        if (word & (1u << 30)) {
            // A vendor namespace opens with 6 bytes aligned to 2, the last two giving the length
            // of its data. With `at` at 25 they start at 26, the length is read at 30 and the walk
            // resumes at 32 plus that length. The vendor's own presence bits are passed over,
            // since its data is skipped whole.
            const std::size_t start = alignUp(at, 2);
            if (start + 6 > length) break;
            at = start + 6 + le16(packet, start + 4);
            radiotapNamespace = false;
            if (at > length) break;
        } else if (word & (1u << 29)) {
            radiotapNamespace = true;
        } else if ((word & 0x8000'0000u) && radiotapNamespace) {
            break; // fields above 31 have no known size
        }
    }
    // However the walk ended, announced TLVs are looked for from where it stopped.
    if (tlvs) {
        // Each TLV has a type and a length of 2 bytes each, then a value padded to 4: a length of
        // 5 moves on by 12. The step is at least 4, so the loop ends even on zero lengths.
        for (std::size_t tlv = alignUp(at, 4); tlv + 4 <= length;) {
            const auto type = le16(packet, tlv);
            if (type == 33 || type == 34) header.hasRates = true;
            tlv += 4 + alignUp(le16(packet, tlv + 2), 4);
        }
    }
    return true;
}

PacketHeader PacketHeader::read(ByteView packet, std::int64_t linkType) {
    PacketHeader header;
    if (linkType == plainLinkType) {
        header.kind = Kind::plain;
        header.frame = packet;
        header.mac = MACHeader::read(packet);
        return header;
    }
    // A fresh value is returned because a failed walk must not leave partial items behind.
    if (linkType != radiotapLinkType || !readRadiotap(packet, header)) return PacketHeader{};
    header.kind = Kind::radiotap;
    // A view into `packet`, which has to outlive the result. The length was checked against the
    // packet's size, so the frame may be empty but never out of range.
    header.frame = packet.subspan(static_cast<std::size_t>(header.radiotapLength));
    header.mac = MACHeader::read(header.frame);
    return header;
}

std::optional<std::string> PacketHeader::ssid(ByteView frame, const MACHeader& mac) {
    if (mac.type != 0 || (mac.subtype != 8 && mac.subtype != 5)) return std::nullopt;
    // The 24-byte header and 12 bytes of fixed fields put the first element at 36, or at 40 with
    // HT Control. Only that element is looked at: its id must be 0, and an SSID of 4 bytes needs a
    // frame of at least 42.
    const std::size_t o = mac.order ? 4 : 0;
    if (frame.size() < o + 38 || frame[o + 36] != 0) return std::nullopt;
    const std::size_t length = frame[o + 37];
    if (length < 1 || frame.size() < o + 38 + length) return std::nullopt;
    const auto bytes = frame.subspan(o + 38, length);
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Built on first use, which the language makes safe across threads. An entry is what eight
// single-bit steps make of its index, so `crc32` can take a whole byte at a time.
static const std::array<std::uint32_t, 256>& crcTable() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB8'8320u ^ (c >> 1) : c >> 1;
            built[n] = c;
        }
        return built;
    }();
    return table;
}

std::uint32_t FCS::crc32(ByteView bytes) {
    const auto& table = crcTable();
    // Starting from all ones makes leading zero bytes count; the final inversion gives 0 for empty
    // input.
    std::uint32_t c = 0xFFFF'FFFFu;
    for (const auto b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFF'FFFFu;
}

bool FCS::matches(ByteView frame) {
    // The shortest frame has 10 bytes of header and 4 of check sequence. The frame must still
    // carry its check sequence, as its last 4 bytes are taken for one.
    if (frame.size() < 14) return false;
    return crc32(frame.first(frame.size() - 4)) == le32(frame, frame.size() - 4);
}

} // namespace veltrane
