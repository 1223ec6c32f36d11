#pragma once

// The report's sections on the client's own link, written only when the analyzer follows a client:
// "## Client" with what each (re)association request announced and the multi-link mapping seen on
// the air, and "## Metrics" with block acknowledgement, the traffic carried, the AP's other
// stations, the cloud's view of the radio's clients, RTS-started TXOPs, layer-2 delays, frames per
// link, rates and power save. Counts are over the report's window, or the whole session without
// one. The cloud's sample table that follows the metrics in the document is not part of these.

#include "analysis/Direction.hpp"
#include "analysis/LinkMetrics.hpp"
#include "analysis/TXOP.hpp"
#include "analysis/WakeSplit.hpp"
#include "events/ClientProfile.hpp"
#include "hints/facts/DelayFacts.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class LinkAnalyzer;

namespace SessionReport {

struct Prepared;

// "## Client", a profile table per (re)association request of `link`, then "### MLO mapping" when
// the link has a multi-link mapping.
std::vector<std::string> clientLines(const Prepared& prepared, const LinkAnalyzer& link);

// "## Metrics" up to and including "### Power save" and the wake split.
std::vector<std::string> metricsLines(const Prepared& prepared, const LinkAnalyzer& link);

// ---- the parts, on plain values; `spanPhrase` is "over the window …" or "over the whole session" ----

// The key and value rows of one profile's table.
std::vector<std::pair<std::string, std::string>> profilePairs(const ClientProfile& profile);

// The TXOPs that start with an RTS: the paragraph and its table; nothing when no direction counts
// an RTS.
std::vector<std::string> txopLines(const std::map<Direction, TxopCounts>& counts, const std::string& spanPhrase);

// The layer-2 delays: nothing without delays, or with neither AP hold figures nor retry or gap ones.
std::vector<std::string> delayLines(const std::optional<DelayFacts>& delays, const std::string& spanPhrase);

// One row per frequency, ascending, and per direction present at it, downlink first.
std::vector<std::vector<std::string>> linkRows(const std::map<std::int64_t, LinkInterval>& totals);

// "### Power save" over the links whose power-save counts are not all zero, then the wake split
// when it counts a wake; nothing without such a link.
std::vector<std::string> powerSaveLines(const std::map<std::int64_t, LinkInterval>& totals, const WakeSplit& split,
                                        const std::string& spanPhrase);

} // namespace SessionReport
} // namespace veltrane
