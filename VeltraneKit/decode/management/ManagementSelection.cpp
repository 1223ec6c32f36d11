#include "decode/management/ManagementSelection.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace veltrane {

// Link types of the pcap file header (tcpdump.org LINKTYPE_*).
static constexpr std::uint32_t linkTypeIEEE80211 = 105;
static constexpr std::uint32_t linkTypeRadiotap = 127;

// Management frame subtypes (IEEE 802.11-2020 Table 9-1).
static constexpr std::int64_t subtypeProbeResponse = 5;
static constexpr std::int64_t subtypeBeacon = 8;
static constexpr std::int64_t subtypeAction = 13;
static constexpr std::int64_t subtypeActionNoAck = 14;

// Action categories whose action 0 is compressed beamforming feedback (9.4.1.11): VHT, HE, EHT.
static constexpr std::array<std::uint8_t, 3> beamformingCategories{21, 30, 36};

// Element IDs whose contents change from beacon to beacon without changing the BSS: the TIM (5)
// and the management MIC element (76).
static constexpr std::array<std::uint8_t, 2> volatileElements{5, 76};
static constexpr std::uint8_t elementTIM = 5;

// Beacon and probe response bodies: 8-byte timestamp, beacon interval, capability information.
static constexpr std::size_t fixedFieldsLength = 12;
static constexpr std::size_t timestampLength = 8;

static std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

static std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

static std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian) {
    const std::uint32_t b0 = bytes[at], b1 = bytes[at + 1], b2 = bytes[at + 2], b3 = bytes[at + 3];
    return bigEndian ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3 : (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
}

static std::uint16_t read16le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::optional<ManagementBody> ManagementSelection::BodyDecode::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void ManagementSelection::BodyDecode::setValue(std::optional<ManagementBody> body) {
    std::lock_guard lock(mutex_);
    value_ = std::move(body);
}

std::size_t ManagementSelection::KeyHash::operator()(const Key& key) const noexcept {
    // The digest is already uniform; its first eight bytes mixed with address and subtype suffice.
    std::uint64_t digestBits = 0;
    std::memcpy(&digestBits, key.body.data(), sizeof digestBits);
    return std::hash<std::uint64_t>{}(digestBits ^ (key.transmitter.rawValue() * 31 + static_cast<std::uint64_t>(key.subtype)));
}

ManagementSelection::Output ManagementSelection::feed(std::string_view chunk) {
    if (passesAll_ || damaged_) return Output{std::string(chunk), {}};

    // A chunk that starts on a record boundary is scanned where it lies; only its unfinished tail
    // is kept.
    Scan result;
    if (pending_.empty()) {
        result = scan(asBytes(chunk));
        if (passesAll_) return Output{std::string(chunk), {Everything{}}};
        pending_.assign(chunk.substr(result.consumed));
    } else {
        pending_.append(chunk);
        result = scan(asBytes(pending_));
        if (passesAll_) {
            Output output{std::move(pending_), {Everything{}}};
            pending_.clear();
            return output;
        }
        pending_.erase(0, result.consumed);
    }
    return std::move(result.output);
}

ManagementSelection::Scan ManagementSelection::scan(std::span<const std::uint8_t> bytes) {
    Scan result;
    std::size_t c = 0;
    if (!layout_) {
        if (bytes.size() < fileHeaderLength) return result;
        layout_ = readFileHeader(bytes.first(fileHeaderLength));
        if (!layout_) {
            passesAll_ = true;
            return result;
        }
        result.output.bytes.append(asText(bytes.first(fileHeaderLength)));
        c = fileHeaderLength;
    }
    while (bytes.size() - c >= recordHeaderLength) {
        const std::uint32_t captured = read32(bytes, c + 8, layout_->bigEndian);
        if (captured > maximumRecordLength) {
            // tshark refuses such a record as a damaged file; everything from here on goes to it as
            // it is, so that it says so, and nothing more is chosen. Waiting for the record instead
            // would hold up to 4 GiB for a stream that cannot be decoded anyway.
            damaged_ = true;
            result.output.bytes.append(asText(bytes.subspan(c)));
            c = bytes.size();
            break;
        }
        const std::size_t end = c + recordHeaderLength + captured;
        if (end > bytes.size()) break;
        ++number_;
        const auto record = bytes.subspan(c + recordHeaderLength, captured);
        if (auto choice = choose(record)) {
            if (std::holds_alternative<Decode>(*choice)) result.output.bytes.append(asText(bytes.subspan(c, end - c)));
            result.output.choices.push_back(std::move(*choice));
        }
        c = end;
    }
    result.consumed = c;
    return result;
}

std::optional<ManagementSelection::Layout> ManagementSelection::readFileHeader(std::span<const std::uint8_t> header) {
    if (header.size() < fileHeaderLength) return std::nullopt;
    Layout layout;
    const std::uint8_t m0 = header[0], m1 = header[1], m2 = header[2], m3 = header[3];
    // Microsecond (a1b2c3d4) and nanosecond (a1b23c4d) magic, as written by either byte order.
    if ((m0 == 0xd4 && m1 == 0xc3 && m2 == 0xb2 && m3 == 0xa1) || (m0 == 0x4d && m1 == 0x3c && m2 == 0xb2 && m3 == 0xa1))
        layout.bigEndian = false;
    else if ((m0 == 0xa1 && m1 == 0xb2 && m2 == 0xc3 && m3 == 0xd4) || (m0 == 0xa1 && m1 == 0xb2 && m2 == 0x3c && m3 == 0x4d))
        layout.bigEndian = true;
    else
        return std::nullopt;
    // The top four bits of the link type field carry the FCS length, not the link type.
    const std::uint32_t linkType = read32(header, 20, layout.bigEndian) & 0x0FFF'FFFF;
    if (linkType == linkTypeRadiotap)
        layout.radiotap = true;
    else if (linkType == linkTypeIEEE80211)
        layout.radiotap = false;
    else
        return std::nullopt;
    return layout;
}

std::optional<std::uint8_t> ManagementSelection::radiotapFlags(std::span<const std::uint8_t> record,
                                                               std::size_t length) {
    if (length < 8 || length > record.size()) return std::nullopt;
    // Present bits: 0 TSFT (8 bytes, 8-aligned), 1 Flags (1 byte), 31 another present word follows.
    const std::uint32_t present = read32(record, 4, false);
    if (!(present & 0x2)) return std::nullopt;
    std::size_t pos = 8;
    if (present & 0x8000'0000u) {
        pos = 12;
        for (;;) {
            if (pos > length) return std::nullopt;
            if (!(read32(record, pos - 4, false) & 0x8000'0000u)) break;
            pos += 4;
        }
    }
    if (present & 0x1) pos = (pos + 7) / 8 * 8 + 8;
    if (pos < length) return record[pos];
    return std::nullopt;
}

ManagementSelection::FrameHeader ManagementSelection::readFrameHeader(std::span<const std::uint8_t> record,
                                                                      bool radiotap) {
    FrameHeader header;
    std::size_t start = 0;
    std::size_t end = record.size();
    if (radiotap) {
        if (record.size() < 4) {
            end = 0;
        } else {
            start = read16le(record, 2);
            const auto flags = radiotapFlags(record, start);
            if (flags && (*flags & 0x10)) end = end >= 4 ? end - 4 : 0; // the frame check sequence
        }
    }
    if (start > end || end - start < 2) return header; // not even a frame control field
    const auto frame = record.subspan(start, end - start);
    const std::uint8_t fc0 = frame[0], fc1 = frame[1];
    // Protocol version 0 (bits 0-1) and type 0, management (bits 2-3).
    if ((fc0 & 0x0F) != 0) return header;
    // Order (bit 7 of the flags) adds the 4-byte HT Control field to the 24-byte header.
    const std::size_t headerLength = (fc1 & 0x80) ? 28 : 24;
    if (frame.size() < headerLength) {
        header.kind = FrameHeader::Kind::tooShort;
        return header;
    }
    header.kind = FrameHeader::Kind::management;
    header.subtype = fc0 >> 4;
    header.protectedFrame = (fc1 & 0x40) != 0;
    std::uint64_t address = 0;
    for (std::size_t i = 10; i < 16; ++i) address = (address << 8) | frame[i]; // address 2, the transmitter
    header.transmitter = MACAddress(address);
    header.body = frame.subspan(headerLength);
    return header;
}

static bool isBeamformingFeedback(const ManagementSelection::FrameHeader& frame) {
    if (frame.subtype != subtypeAction && frame.subtype != subtypeActionNoAck) return false;
    if (frame.protectedFrame || frame.body.size() < 2) return false;
    const bool category = std::find(beamformingCategories.begin(), beamformingCategories.end(), frame.body[0])
                          != beamformingCategories.end();
    return category && frame.body[1] == 0;
}

std::optional<ManagementSelection::Choice> ManagementSelection::choose(std::span<const std::uint8_t> record) {
    const auto frame = readFrameHeader(record, layout_->radiotap);
    switch (frame.kind) {
    case FrameHeader::Kind::notManagement: return std::nullopt;
    case FrameHeader::Kind::tooShort: return Decode{number_, ++forwarded_, nullptr, std::nullopt};
    case FrameHeader::Kind::management: break;
    }
    const bool cacheable = (frame.subtype == subtypeBeacon || frame.subtype == subtypeProbeResponse)
                           && !frame.protectedFrame && frame.body.size() >= fixedFieldsLength;
    if (cacheable) {
        ++uses_;
        const Key key{frame.transmitter, frame.subtype, bodyDigest(frame.body)};
        std::optional<TrafficIndication> tim;
        if (frame.subtype == subtypeBeacon) tim = trafficIndication(frame.body);
        if (auto found = decoded_.find(key); found != decoded_.end()) {
            found->second.used = uses_;
            return Repeated{number_, found->second.decode, std::move(tim)};
        }
        auto decode = remember(key);
        return Decode{number_, ++forwarded_, std::move(decode), std::move(tim)};
    }
    if (isBeamformingFeedback(frame)) return WithoutBody{number_};
    return Decode{number_, ++forwarded_, nullptr, std::nullopt};
}

std::shared_ptr<ManagementSelection::BodyDecode> ManagementSelection::remember(const Key& key) {
    if (decoded_.size() >= cacheCapacity) {
        const auto oldest = std::min_element(decoded_.begin(), decoded_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        decoded_.erase(oldest);
    }
    auto decode = std::make_shared<BodyDecode>();
    decoded_.emplace(key, Entry{decode, uses_});
    return decode;
}

namespace {
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
} // namespace

ManagementSelection::Digest ManagementSelection::bodyDigest(std::span<const std::uint8_t> body) {
    assert(body.size() >= fixedFieldsLength && "only bodies with their fixed fields are digested");
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
    const auto update = [&](std::span<const std::uint8_t> bytes) {
        if (!bytes.empty()) EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    };
    // Beacon interval and capability information; the timestamp changes with every beacon.
    update(body.subspan(timestampLength, fixedFieldsLength - timestampLength));
    std::size_t at = fixedFieldsLength;
    while (body.size() - at >= 2) {
        const std::uint8_t id = body[at];
        // A length running past the body is cut at its end.
        const std::size_t end = std::min(body.size(), at + 2 + body[at + 1]);
        if (std::find(volatileElements.begin(), volatileElements.end(), id) != volatileElements.end())
            update(body.subspan(at, 1));
        else
            update(body.subspan(at, end - at));
        at = end;
    }
    update(body.subspan(at));
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

std::optional<TrafficIndication> ManagementSelection::trafficIndication(std::span<const std::uint8_t> body) {
    if (body.size() < fixedFieldsLength) return std::nullopt;
    std::size_t at = fixedFieldsLength;
    while (body.size() - at >= 2) {
        const std::uint8_t id = body[at];
        const std::size_t length = body[at + 1];
        if (body.size() - at - 2 < length) return std::nullopt; // the walk cannot go past a cut element
        if (id == elementTIM) return TrafficIndication::fromTIM(body.subspan(at + 2, length));
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace veltrane
