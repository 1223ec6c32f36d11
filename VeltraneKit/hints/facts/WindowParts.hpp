#pragma once

// Small readings of one window that several fact builders share.

#include "hints/facts/History.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace veltrane {

// The client's latest profile at or before the window's end (the latest of all without a window).
const ClientProfile* profileAt(const HintFacts::Context& context);
// The same of another link of the session.
const ClientProfile* profileAt(const LinkAnalyzer& link, const HintFacts::Context& context);
// The window's length; without a window, the stretches of the session that hold frames.
double windowSpan(const HintFacts::Context& context);
// The client's wake bursts that start in the window, [start, end); all without a window.
std::vector<WakeBurst> windowWakes(const HintFacts::Context& context);
// The uplink signal statistics of link totals, by primary frequency.
std::map<std::int64_t, SignalStats> uplinkSignals(const std::map<std::int64_t, LinkInterval>& totals);

} // namespace veltrane
