#pragma once

// The rules that look past the air at the AP itself as Mist reads it (its power and its wired
// uplink), and what the judges of the disconnects, beacons and silences share about the AP: a
// restart or an event Mist logged near a time, whether the link loses frames of its own, and a
// read that shows the AP short of power.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The reads of an AP that Mist saw online, in order, pointing into the facts' reads: the whole
// session's facts hold every read of the session, which a copy per rule would double.
std::vector<const MistAPRead*> connectedAPReads(const HintFacts& facts);
// The connected reads; for the facts of one window only the last of them.
std::vector<const MistAPRead*> apReadsInScope(const HintFacts& facts);

namespace HintEngine {

Check::Result apPower(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result apUplink(const HintFacts& facts, const HintConfiguration& configuration);

struct RestartEvidence {
    std::string sentence; // begins with a blank, or empty
    std::vector<Evidence> evidence;
    friend bool operator==(const RestartEvidence&, const RestartEvidence&) = default;
};
// What Mist shows of the AP near the first of the times: a logged restart or event, else a restart
// its uptime shows; the sentence is appended to a text as it comes.
RestartEvidence apRestartEvidence(const HintFacts& facts, const HintConfiguration& configuration,
                                  const std::vector<double>& times);
// "the AP in Mist": the event's label and how far it lies from the time.
std::vector<Evidence> apEventEvidence(const std::optional<MistAPEvent>& event, std::optional<double> time);
bool linkLosesFrames(const HintFacts& facts, const HintConfiguration& configuration);
// The latest read in scope that shows the AP constrained below PoE+.
std::optional<MistAPRead> underpoweredRead(const HintFacts& facts, const HintConfiguration& configuration);

// "AP" with the read's address; nothing without a read or its address.
std::vector<Evidence> apAddressEvidence(const std::optional<MistAPRead>& read);
// Why ap-power and ap-uplink cannot tell from the reads they have.
std::string apStatsUntestedReason(const HintFacts& facts);

struct PortGain {
    std::int64_t errors = 0;
    std::optional<std::int64_t> packets;
    double seconds = 0;
    friend bool operator==(const PortGain&, const PortGain&) = default;
};
// One gain per pair of consecutive connected reads that has an error gain.
std::vector<PortGain> portCounterGains(const HintFacts& facts);
// The gains summed; packets absent when a gain lacks them.
std::optional<PortGain> uplinkErrorGain(const HintFacts& facts);
// "the AP’s ports gained 3 errors in 2 min".
std::string portErrorText(const PortGain& gain);

std::optional<MistAPEvent> restartEventNear(const HintFacts& facts, const HintConfiguration& configuration,
                                            const std::vector<double>& times);
std::optional<MistAPEvent> nearestAPEvent(const HintFacts& facts, const HintConfiguration& configuration,
                                          std::optional<double> time);
std::optional<MistAPRead::Restart> restartNear(const HintFacts& facts, const HintConfiguration& configuration,
                                               const std::vector<double>& times);
// "in the session", "at the same second", "12 s before", "2 min after".
std::string eventOffsetText(const MistAPEvent& event, std::optional<double> time);

} // namespace HintEngine
} // namespace veltrane
