#pragma once

// The judges of the channel the client's AP uses: a channel full of other APs or of load beyond
// the client's own airtime, protection announced in the beacons, and the AP leaving its channel.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <string>

namespace veltrane::HintEngine {

Check::Result congestion(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result protection(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result channelSwitch(const HintFacts& facts, const HintConfiguration& configuration);

// "4 other APs on the channel and 70% load", "70% load on the channel", "4 other APs on the channel".
std::string channelLoadPhrase(const std::string& label, bool many, bool loaded, std::int64_t count);
// A channel change that only Mist logged; always a finding.
Check::Result mistChannelChange(const MistAPEvent& event);
// ", by RRM in Mist (reason)" for an RRM event, else empty.
std::string rrmDetail(const MistAPEvent& event);

} // namespace veltrane::HintEngine
