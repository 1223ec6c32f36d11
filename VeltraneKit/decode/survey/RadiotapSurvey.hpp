#pragma once

// What a capture's radiotap headers tell: for every transmitter and frame kind, how many frames,
// on which frequencies and PHYs, with which radiotap blocks, which HE and EHT values were known or
// flagged unknown, and at which rates. One tshark run in fields mode with the radiotap columns;
// the lines are counted once tshark has ended.
//
// Threads: run() blocks its caller; the runner's reader threads collect the lines (under the
// splitter's and the buffer's locks) and the counting happens afterwards on the caller's thread.
// The rates are those of the link analysis (analysis/RateInfo.hpp): a program using the survey
// links veltrane_link as well.

#include "analysis/RateInfo.hpp"
#include "decode/Frame.hpp"
#include "decode/base/MACAddress.hpp"
#include "decode/fields/FrameFields.hpp"
#include "host/Channel.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct RadiotapSurvey {
    enum class Block { legacy, ht, vht, he, usig, eht, none };
    static constexpr std::array<Block, 7> allBlocks{Block::legacy, Block::ht, Block::vht, Block::he,
                                                   Block::usig, Block::eht, Block::none};

    enum class Value { heMCS, heNSS, heBandwidth, heGI, usigBandwidth, ehtMCS, ehtNSS, ehtGI };
    static constexpr std::array<Value, 8> allValues{Value::heMCS, Value::heNSS, Value::heBandwidth,
                                                   Value::heGI, Value::usigBandwidth, Value::ehtMCS,
                                                   Value::ehtNSS, Value::ehtGI};

    struct Presence {
        std::int64_t known = 0;    // frames in which the value was present
        std::int64_t notKnown = 0; // frames in which it was flagged unknown
        friend bool operator==(const Presence&, const Presence&) = default;
    };

    struct Key {
        std::optional<MACAddress> transmitter;
        Frame::Kind kind = Frame::Kind::management;
        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    struct Group {
        std::int64_t frames = 0;
        std::map<std::int64_t, std::int64_t> frequencies; // MHz -> frames
        std::map<std::int64_t, std::int64_t> phys;        // PHY code (0 when absent) -> frames
        std::map<Block, std::int64_t> blocks;
        std::map<Value, Presence> values;
        std::map<RateInfo, std::int64_t> rates;
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::optional<MACAddress> client; // when present, only frames to or from it count
    std::int64_t frames = 0;
    std::map<Key, Group> groups;

    explicit RadiotapSurvey(std::optional<MACAddress> client = std::nullopt) : client(client) {}

    // Surveys the pcap stream with tshark at `tsharkPath`. Throws the runner's errors,
    // DecodeError::tsharkFailed for a non-zero status, DecodeError::unreadableLine for the first
    // line that does not split into the columns or lacks its frame type.
    static RadiotapSurvey run(const std::string& tsharkPath, Channel<std::string> pcap,
                              std::optional<MACAddress> client, std::stop_token stop = {});

    // Counts one line; FrameParseError::missing when its wlan.fc.type_subtype is no integer.
    void add(const FieldsLine<RadiotapField>& line);

    // More frames first, then by transmitter (absent as 0), then by the kind's raw text.
    std::vector<std::pair<Key, Group>> sortedGroups() const;

    // "he" for 11, "?" for codes without a name.
    static std::string_view phyName(std::int64_t code);

    friend bool operator==(const RadiotapSurvey&, const RadiotapSurvey&) = default;
};

std::string_view rawValue(RadiotapSurvey::Block block);
std::optional<RadiotapSurvey::Block> radiotapBlockFromRaw(std::string_view text);
std::string_view rawValue(RadiotapSurvey::Value value);
std::optional<RadiotapSurvey::Value> radiotapValueFromRaw(std::string_view text);

} // namespace veltrane

template <>
struct std::hash<veltrane::RadiotapSurvey::Key> {
    std::size_t operator()(const veltrane::RadiotapSurvey::Key& key) const noexcept {
        const std::size_t address = key.transmitter ? std::hash<veltrane::MACAddress>{}(*key.transmitter) : 0;
        return address ^ (std::hash<veltrane::Frame::Kind>{}(key.kind) + 0x9e3779b97f4a7c15ull + (address << 6));
    }
};
