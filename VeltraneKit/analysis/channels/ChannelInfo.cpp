/*
 * Builds a channel from its parts or an operating class, works out what it covers, and converts it
 * to text, JSON and a hash. The centres decide how its extent is read: one centre means a single
 * block, two mean a pair of 80-MHz segments, and none leaves only the primary's position known.
 * Puncturing removes channels from channels() and so from holdsAsSecondary(), while contains()
 * ignores it.
 */
#include "analysis/channels/ChannelInfo.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

namespace veltrane {

ChannelInfo ChannelInfo::make(Band band, int primary, int width, std::optional<int> center1MHz,
                              std::optional<int> center2MHz, std::optional<std::int64_t> puncturing) {
    return ChannelInfo{band, primary, Channels::frequencyMHz(primary, band), width, center1MHz, center2MHz, puncturing};
}

std::optional<ChannelInfo> ChannelInfo::fromOperatingClass(int operatingClass, int channel) {
    const auto cls = Channels::operatingClass(operatingClass);
    if (!cls.band) return std::nullopt;
    // The centre is filled in afterwards because it depends on the primaryMHz that make computes.
    // Class 83 with channel 1 gives a primary of 2412 and a centre of 2422.
    auto info = make(*cls.band, channel, cls.width);
    // Classes 83 and 84 name the side of the secondary channel outright.
    if (operatingClass == 83) info.center1MHz = info.primaryMHz + 10;
    else if (operatingClass == 84) info.center1MHz = info.primaryMHz - 10;
    else info.center1MHz = Channels::centerMHz(info.primaryMHz, info.width);
    return info;
}

std::vector<int> ChannelInfo::channels() const {
    // Without a centre the side on which the wider channel extends is unknown, so only the primary
    // can be named.
    if (width <= 20 || !center1MHz) return {primary};
    struct Segment {
        long long center;
        long long width;
    };
    std::vector<Segment> segments;
    if (center2MHz) segments = {{*center1MHz, 80}, {*center2MHz, 80}};
    else segments = {{*center1MHz, width}};

    std::vector<long long> frequencies;
    // Starts at the middle of the lowest 20-MHz subchannel. Centre 5210 with width 80 starts at
    // 5210 - 40 + 10 = 5180 and goes on to 5200, 5220 and 5240: channels 36, 40, 44 and 48.
    for (const auto& segment : segments)
        for (auto f = segment.center - segment.width / 2 + 10; f < segment.center + segment.width / 2; f += 20)
            frequencies.push_back(f);
    // The second segment may lie below the first, and puncturing bits count from the lowest
    // subchannel, so the order must be settled before the mask is applied.
    std::sort(frequencies.begin(), frequencies.end());

    std::vector<int> numbers;
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        // A mask of 0x0004 on channels 36 to 48 drops the third, 44. The k < 64 test keeps the
        // shift defined, and k advances for skipped subchannels too, so later bits stay aligned.
        if (puncturing && k < 64 && ((static_cast<std::uint64_t>(*puncturing) >> k) & 1U)) continue;
        if (const auto number = Channels::channel(frequencies[k])) numbers.push_back(*number);
    }
    return numbers;
}

bool ChannelInfo::contains(long long frequencyMHz) const {
    if (!center1MHz) return std::llabs(frequencyMHz - primaryMHz) < width;
    // The edges themselves are outside: centre 5210 with width 80 holds 5171 to 5249.
    if (!center2MHz) return std::llabs(frequencyMHz - *center1MHz) < width / 2;
    return std::llabs(frequencyMHz - *center1MHz) < 40 || std::llabs(frequencyMHz - *center2MHz) < 40;
}

bool ChannelInfo::holdsAsSecondary(const ChannelInfo& other) const {
    // Channel numbers repeat between bands (channel 1 exists at 2.4 and 6 GHz), so comparing
    // numbers means something only within one band.
    if (band != other.band || other.primary == primary) return false;
    const auto covered = channels();
    return std::find(covered.begin(), covered.end(), other.primary) != covered.end();
}

std::string ChannelInfo::description() const {
    auto text = fmt::format("{} GHz ch {}, {} MHz", rawValue(band), primary, width);
    if (center1MHz && width > 20) text += fmt::format(", center {}", *center1MHz);
    if (center2MHz) text += fmt::format("+{}", *center2MHz);
    if (puncturing && *puncturing != 0)
        text += fmt::format(", punctured 0x{:04x}", static_cast<std::uint64_t>(*puncturing));
    return text;
}

void to_json(nlohmann::json& j, const ChannelInfo& channel) {
    j = nlohmann::json{{"band", channel.band},
                       {"primary", channel.primary},
                       {"primaryMHz", channel.primaryMHz},
                       {"width", channel.width}};
    // Absent values get no key at all; from_json reads a missing key and a null alike as absent.
    if (channel.center1MHz) j["center1MHz"] = *channel.center1MHz;
    if (channel.center2MHz) j["center2MHz"] = *channel.center2MHz;
    if (channel.puncturing) j["puncturing"] = *channel.puncturing;
}

template <class Integer>
static Integer integerValue(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a channel is not an integer.", key));
    // Unsigned and signed values are compared in their own types, since a large unsigned value
    // read as std::int64_t could turn negative and pass. For an int, 2147483648 is refused.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())
                          : value.get<std::int64_t>() >= std::numeric_limits<Integer>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<Integer>::max();
    if (!fits)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The value of \"{}\" of a channel is out of range.", key));
    return value.get<Integer>();
}

template <class Integer>
static Integer requiredInteger(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("A channel has no value for the key \"{}\".", key));
    return integerValue<Integer>(*it, key);
}

template <class Integer>
static std::optional<Integer> optionalInteger(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return integerValue<Integer>(*it, key);
}

void from_json(const nlohmann::json& j, ChannelInfo& channel) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A channel must be a JSON object.");
    const auto band = j.find("band");
    if (band == j.end() || band->is_null())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, "A channel has no value for the key \"band\".");
    // Decoded into a local first, so a field that throws leaves the caller's channel as it was.
    // primaryMHz is taken as stored, not recomputed from primary and band.
    ChannelInfo decoded;
    decoded.band = band->get<Band>();
    decoded.primary = requiredInteger<int>(j, "primary");
    decoded.primaryMHz = requiredInteger<int>(j, "primaryMHz");
    decoded.width = requiredInteger<int>(j, "width");
    decoded.center1MHz = optionalInteger<int>(j, "center1MHz");
    decoded.center2MHz = optionalInteger<int>(j, "center2MHz");
    decoded.puncturing = optionalInteger<std::int64_t>(j, "puncturing");
    channel = decoded;
}

} // namespace veltrane

// Mixes the same seven fields that the defaulted comparison uses. Equal channels must hash alike,
// so a field left out of the comparison must not be hashed here.
std::size_t std::hash<veltrane::ChannelInfo>::operator()(const veltrane::ChannelInfo& channel) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto optional = [&mix](const auto& value) {
        // Presence is mixed in before the value, so an absent value and a present 0 feed the hash
        // differently.
        mix(value.has_value());
        if (value) mix(std::hash<std::int64_t>{}(*value));
    };
    mix(static_cast<std::size_t>(channel.band));
    mix(std::hash<int>{}(channel.primary));
    mix(std::hash<int>{}(channel.primaryMHz));
    mix(std::hash<int>{}(channel.width));
    optional(channel.center1MHz);
    optional(channel.center2MHz);
    optional(channel.puncturing);
    return seed;
}
