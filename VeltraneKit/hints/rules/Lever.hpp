#pragma once

// The advice on the network side that goes with a finding: which setting in the Mist cloud's WLAN
// and RF-template pages moves the condition, and the values those settings have now.

#include "analysis/channels/Band.hpp"
#include "hints/base/HintResults.hpp"
#include "mist/MistWLANSettings.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace veltrane {

struct Lever {
    std::string text;
    std::optional<std::set<Outcome>> outcomes; // absent: the advice holds for every outcome

    // The advice of the rules that have one; built on first use, then only read, from any thread.
    static const std::map<RuleName, Lever>& byRule();

    // The advice applies to a hint of this outcome.
    bool appliesTo(Outcome outcome) const { return !outcomes || outcomes->contains(outcome); }

    friend bool operator==(const Lever&, const Lever&) = default;
};

// The advice for a finding: none for a note, for a rule without advice, or for an outcome the
// advice is not meant for.
std::optional<std::string> lever(const Hint& hint);

namespace HintEngine {

// The current values of the settings the hint's advice names ("Band Steering on already; Radio
// Band 2.4, 5 GHz"), from Mist's read of the session's WLAN, for the band of the client's link;
// none where the hint has no advice, without settings, or when no named setting has a value.
std::optional<std::string> networkLever(const Hint& hint, const std::optional<MistWLANSettings>& settings,
                                        std::optional<Band> band);

// The channels of one band's settings: "3 channels for 5 GHz in the RF template, 2 of them DFS,
// 80 MHz". `already` marks a DFS-free list as the fix in place, for the channel-switch rule alone.
std::string channelsClause(const MistWLANSettings::BandSettings& settings, const std::string& bandName,
                           const RuleName& rule, bool already);

} // namespace HintEngine
} // namespace veltrane
