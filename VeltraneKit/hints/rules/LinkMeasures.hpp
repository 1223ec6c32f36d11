#pragma once

// Measures of the link that several rules and the loss analysis share: how far the downlink rate
// sits below its ceiling, whether the link struggles, how TXOPs with RTS failed, and whether weak
// coverage explains what the link shows.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

// The other APs on the client's channel heard at or above coChannelFloor.
std::int64_t strongCoChannelSignals(const HintFacts& facts, const HintConfiguration& configuration);

namespace HintEngine {

// The downlink median rate as a share of the rate ceiling, at most 1; none unless the delivery
// and the rates are measured and the capture saw enough of the downlink.
std::optional<double> downlinkRateShare(const HintFacts& facts, const HintConfiguration& configuration);
// The rate share when it is at most lowRateShare.
std::optional<double> lowRateShare(const HintFacts& facts, const HintConfiguration& configuration);
// Delivery below good either way, or a low rate, or no traffic to tell.
bool linkStruggles(const HintFacts& facts, const HintConfiguration& configuration);
// "TXOPs with RTS that failed DL/UL": "12.5% / –"; none when neither direction has TXOP counts.
std::optional<Evidence> rtsFailureEvidence(const HintFacts& facts);
// Weak coverage holds behind what the link shows: a weak AP with no clearly stronger neighbour,
// the client near the sensor, and a struggling link.
bool weakCoverageHolds(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace HintEngine
} // namespace veltrane
