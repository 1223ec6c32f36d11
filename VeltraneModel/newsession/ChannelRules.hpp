#pragma once

// Which channel numbers a band accepts, how a typed channel becomes a centre frequency, the two
// sentences that name a channel a session cannot use, and the widths each band offers. Pure
// functions, safe on any thread.

#include "analysis/channels/Band.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace veltrane::newsession {

// 2.4 GHz 1...13 (14 is refused); 5 GHz 36...64 and 100...144 in steps of 4, 149...177 in steps of 4;
// 6 GHz 2 and 1...233 in steps of 4.
bool channelInBand(long long channel, Band band);

// The centre frequency (MHz) of the channel a typed text names in `band`: the text trimmed of
// blanks and tabs (never line breaks) must be ASCII digits only, leading zeros allowed.
std::optional<int> channelNumber(std::string_view text, Band band);

// None for an empty (or blank) text or a channel of the band, else
// "<label> <trimmed text> is not on <band> GHz.".
std::optional<std::string> bandProblem(std::string_view text, Band band, std::string_view label);

// None when the sensor's list is unknown or holds the frequency, else
// "<band> GHz channel <n> is not in the sensor’s channel list." (n the frequency and " MHz" when it
// names no channel).
std::optional<std::string> channelListProblem(int frequencyMHz, Band band,
                                              const std::optional<std::set<int>>& sensorChannels);

// The width when the band offers it (20, 40 on 2.4 GHz; 20, 40, 80, 160 on 5 and 6 GHz), else none.
std::optional<int> allowedWidth(std::optional<int> width, Band band);

} // namespace veltrane::newsession
