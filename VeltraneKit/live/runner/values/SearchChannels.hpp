#pragma once

// The channel lists of a client search: the sensor's own list, asked for when the options name no
// sweep channels, and the 6 GHz channels on which an access point was heard although the sweep's
// list leaves them out.

#include "analysis/BSSEntry.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <map>
#include <set>
#include <stop_token>
#include <string_view>
#include <vector>

namespace veltrane {

class SensorLink;

// The primary frequencies of a sensor answer that lists one a line, in its order: cut at every line
// feed, except one right after a carriage return (the pair is no line end, so a CR LF answer is one
// piece); empty pieces dropped, nothing trimmed; a piece that is not an optional sign and decimal
// digits within the range of a frequency is skipped without notice.
std::vector<int> readChannelList(std::string_view output);

// The sensor's channels for 2.4 GHz, 5 GHz and the preferred scanning channels of 6 GHz, in that
// order and each in the sensor's order, as primary frequencies only. The three channels commands
// run at once on the link (which must allow that); they are awaited in that order, and the first
// of them to have failed decides the error, thrown once the others were stopped and have ended.
// Stopping `stop` stops all three. Nothing of the call runs on after it returns or throws.
std::vector<SweepChannel> sensorChannelList(const SensorLink& link, std::stop_token stop = {});

// The 6 GHz primaries that BSS entries were heard on, missing from `list` and among the `sixGHz`
// frequencies the plan may tune to: ascending, each once, as primary frequencies only. The caller
// appends them to the sweep's list.
std::vector<SweepChannel> unlistedSixGHzChannels(const std::vector<SweepChannel>& list,
                                                 const std::map<MACAddress, BSSEntry>& entries,
                                                 const std::set<int>& sixGHz);

} // namespace veltrane
