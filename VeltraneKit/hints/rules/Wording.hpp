#pragma once

// Wording that several judges share; shown to the user as it stands.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// "a", "a and b", "a, b and c" (no comma before "and").
std::string naturalList(const std::vector<std::string>& words);

// What a rule that needs traffic says: the window's own reason, else "too little traffic".
std::string trafficUntestedReason(const HintFacts& facts);

struct DropTest {
    bool high = false;
    double share = 0;
    friend bool operator==(const DropTest&, const DropTest&) = default;
};
// The drop test of the sensor. Reads the facts, so it lives beside the judges, not the thresholds.
DropTest dropsHigh(const HintConfiguration& configuration, const HintFacts& facts);

// The latency limit of an IP service in seconds: dhcpSlow, arpSlow, dnsSlow; none for the address.
// It names a Mist record, so it lives above the thresholds too.
std::optional<double> slowLimit(const HintConfiguration& configuration, MistView::IPService::Kind kind);

namespace HintEngine {

// Reason codes, signal offsets and sequence numbers are the sender's to choose, and a forged flood
// brings thousands of distinct ones; a finding names this many, in the order met, and counts the rest.
inline constexpr std::size_t namedAtMost = 6;
// "4994 other reasons", "1 other reason".
std::string otherCodesWords(std::size_t count, std::string_view one, std::string_view many);

// One item per run of like frames (metric, sender and reason, reason source), counted; the runs of
// reasons past the named ones share one item.
std::vector<Evidence> disconnectEvidence(const std::vector<HintFacts::Disconnect>& disconnects,
                                         std::optional<std::string_view> sender,
                                         std::optional<std::string_view> threshold);
// The reason codes, each at its first appearance.
std::vector<std::int64_t> disconnectReasons(const std::vector<HintFacts::Disconnect>& disconnects);
// "reason 7", "reasons 3 and 7", "reasons 1, 2, 3, 4, 5, 6 and 4994 other reasons".
std::string reasonsPhrase(const std::vector<std::int64_t>& codes);

std::string signalUntestedReason(const HintFacts& facts);
std::string ratesUntestedReason(const HintFacts& facts);
std::string mistUntestedReason(const HintFacts& facts);

} // namespace HintEngine
} // namespace veltrane
