#pragma once

#include "analysis/channels/Band.hpp"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// One channel as a BSS uses it. Equal, ordered and hashed over all seven fields.
struct ChannelInfo {
    Band band = Band::ghz24;
    int primary = 0;    // channel number of the primary 20-MHz channel
    int primaryMHz = 0; // centre frequency of the primary 20-MHz channel
    int width = 20;     // MHz; 160 also for two 80-MHz segments
    // Centre of the whole channel, or of the first 80-MHz segment when there are two.
    std::optional<int> center1MHz;
    // Centre of the second 80-MHz segment; present only on a two-segment channel.
    std::optional<int> center2MHz;
    // Punctured (disabled) 20-MHz subchannels: bit k is the k-th lowest subchannel.
    std::optional<std::int64_t> puncturing;

    // A channel from its parts, `primaryMHz` computed from the primary's number in the band.
    static ChannelInfo make(Band band, int primary, int width, std::optional<int> center1MHz = std::nullopt,
                            std::optional<int> center2MHz = std::nullopt,
                            std::optional<std::int64_t> puncturing = std::nullopt);

    // The channel an operating class and channel number name (neighbour reports); none for a
    // class without a band.
    static std::optional<ChannelInfo> fromOperatingClass(int operatingClass, int channel);

    // The 20-MHz channel numbers the channel covers, ascending, punctured ones left out.
    std::vector<int> channels() const;

    // Whether a frequency lies in the channel. Without a centre the whole width either side of
    // the primary counts, since the channel's position around the primary is not known.
    bool contains(long long frequencyMHz) const;

    // Same band, the other's primary differs from ours and is one of our covered channels.
    bool holdsAsSecondary(const ChannelInfo& other) const;

    bool hasTwoSegments() const { return center2MHz.has_value(); }

    // "5 GHz ch 36, 160 MHz, center 5210+5530", with ", punctured 0x0004" when subchannels are off.
    std::string description() const;

    friend auto operator<=>(const ChannelInfo&, const ChannelInfo&) = default;
    friend bool operator==(const ChannelInfo&, const ChannelInfo&) = default;
};

void to_json(nlohmann::json& j, const ChannelInfo& channel);
void from_json(const nlohmann::json& j, ChannelInfo& channel);

} // namespace veltrane

template <>
struct std::hash<veltrane::ChannelInfo> {
    std::size_t operator()(const veltrane::ChannelInfo& channel) const noexcept;
};
