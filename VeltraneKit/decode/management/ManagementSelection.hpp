#pragma once

// Decides, record by record, what the JSON tshark gets to see of a pcap stream: only management
// frames; of the beacons and probe responses each distinct body once (per transmitter and subtype),
// the repeats answered from a cache of the 256 bodies looked up most recently; compressed
// beamforming feedback never. The traffic indication map of every beacon is read here, from the raw
// bytes, since the cached body leaves the TIM out.
//
// A stream that does not open with a classic pcap header of 802.11 frames (with or without
// radiotap) passes through whole and tshark numbers its frames itself.
//
// Threads: a selection is a value owned by one task and changed only by feed(). The BodyDecode
// objects it hands out are shared with the decoder's merge, which fills and reads them under their
// own mutex.

#include "decode/base/MACAddress.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/TrafficIndication.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace veltrane {

class ManagementSelection {
public:
    // The entries the body cache keeps at most.
    static constexpr std::size_t cacheCapacity = 256;
    // The largest captured length tshark accepts in a record; a longer one marks a damaged stream.
    static constexpr std::uint32_t maximumRecordLength = 262144;
    static constexpr std::size_t fileHeaderLength = 24;
    static constexpr std::size_t recordHeaderLength = 16;

    struct Layout {
        bool bigEndian = false; // the file's multi-byte fields are big-endian
        bool radiotap = false;  // each record starts with a radiotap header, else with the 802.11 frame

        friend bool operator==(const Layout&, const Layout&) = default;
    };

    using Digest = std::array<std::uint8_t, 32>; // SHA-256

    struct Key {
        MACAddress transmitter; // address 2
        std::int64_t subtype = 0;
        Digest body;

        friend bool operator==(const Key&, const Key&) = default;
    };

    // One cache entry's decode: empty until the merge stores what tshark made of the first body.
    class BodyDecode {
    public:
        std::optional<ManagementBody> value() const;
        void setValue(std::optional<ManagementBody> body);

    private:
        mutable std::mutex mutex_;
        std::optional<ManagementBody> value_;
    };

    // The record went to tshark; tshark numbers it `forwarded`. `decode` is present for a beacon or
    // probe response that starts a cache entry.
    struct Decode {
        std::int64_t number = 0;
        std::int64_t forwarded = 0;
        std::shared_ptr<BodyDecode> decode;
        std::optional<TrafficIndication> tim;
    };
    // The record was held back; its body is the cache entry's.
    struct Repeated {
        std::int64_t number = 0;
        std::shared_ptr<BodyDecode> decode;
        std::optional<TrafficIndication> tim;
    };
    // The record was held back and has no body.
    struct WithoutBody {
        std::int64_t number = 0;
    };
    // Pass-through: every frame tshark prints goes out as tshark numbers it.
    struct Everything {};

    using Choice = std::variant<Decode, Repeated, WithoutBody, Everything>;

    struct Output {
        std::string bytes;           // for tshark, possibly empty
        std::vector<Choice> choices; // for the records this chunk completed, in record order
    };

    // What became of a record's data as an 802.11 frame.
    struct FrameHeader {
        enum class Kind { notManagement, tooShort, management };
        Kind kind = Kind::notManagement;
        std::int64_t subtype = 0;
        bool protectedFrame = false;
        MACAddress transmitter;
        std::span<const std::uint8_t> body;
    };

    // Takes the next chunk of the stream.
    Output feed(std::string_view chunk);

    // Input not consumed yet: an incomplete file header or record. The decoder passes it on when the
    // stream ends.
    const std::string& pending() const { return pending_; }
    const std::optional<Layout>& layout() const { return layout_; }
    bool passesAll() const { return passesAll_; }
    // Set when a record claimed more than maximumRecordLength bytes: the rest of the stream goes to
    // tshark unchanged, without choices, so that tshark reports the damage as it would without us.
    bool damaged() const { return damaged_; }
    std::int64_t number() const { return number_; }
    std::int64_t forwarded() const { return forwarded_; }
    std::size_t cacheSize() const { return decoded_.size(); }

    // The layout the 24-byte file header gives, or none for anything but pcap of 802.11 frames.
    static std::optional<Layout> readFileHeader(std::span<const std::uint8_t> header);
    static FrameHeader readFrameHeader(std::span<const std::uint8_t> record, bool radiotap);
    // The radiotap Flags byte of a record whose radiotap header is `length` bytes long.
    static std::optional<std::uint8_t> radiotapFlags(std::span<const std::uint8_t> record, std::size_t length);
    // SHA-256 over a beacon or probe response body (12 bytes or more) without its timestamp and with
    // only the IDs of its TIM and management MIC elements.
    static Digest bodyDigest(std::span<const std::uint8_t> body);
    static std::optional<TrafficIndication> trafficIndication(std::span<const std::uint8_t> body);

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Entry {
        std::shared_ptr<BodyDecode> decode;
        std::int64_t used = 0;
    };
    struct Scan {
        std::size_t consumed = 0;
        Output output;
    };

    Scan scan(std::span<const std::uint8_t> bytes);
    std::optional<Choice> choose(std::span<const std::uint8_t> record);
    std::shared_ptr<BodyDecode> remember(const Key& key);

    std::string pending_;
    std::optional<Layout> layout_;
    bool passesAll_ = false;
    bool damaged_ = false;
    std::int64_t number_ = 0;
    std::int64_t forwarded_ = 0;
    std::unordered_map<Key, Entry, KeyHash> decoded_;
    std::int64_t uses_ = 0;
};

} // namespace veltrane
