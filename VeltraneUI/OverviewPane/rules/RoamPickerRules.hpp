#pragma once

// The roam-target form of the "Listening" card, without widgets: which Mist radios it offers, what
// the choice reads, the target it would apply and the problem of a typed channel, as functions of
// the form's fields, the Mist state and the live state, computed afresh on every read.
//
// A chosen radio is held by its identity (the AP's MAC and the radio's MAC, or the radio's band
// when it has no MAC), not by its place in the list: a Mist poll that reorders or thins the list
// while the form is open must never make Apply name an AP the user did not pick.

#include "analysis/channels/Band.hpp"
#include "decode/base/MACAddress.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/plan/run/LiveState.hpp"
#include "mist/MistState.hpp"
#include "newsession/RoamCandidates.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltrane::RoamPickerRules {

using newsession::RoamCandidate;

struct CandidateKey {
    std::optional<MACAddress> ap;
    std::optional<MACAddress> radio;
    std::string band; ///< read only without a radio MAC
    friend bool operator==(const CandidateKey&, const CandidateKey&) = default;
};
CandidateKey keyOf(const RoamCandidate& candidate);

struct ChoiceRadio {
    CandidateKey key;
    friend bool operator==(const ChoiceRadio&, const ChoiceRadio&) = default;
};
struct ChoiceAutomatic {
    friend bool operator==(const ChoiceAutomatic&, const ChoiceAutomatic&) = default;
};
struct ChoiceChannel {
    friend bool operator==(const ChoiceChannel&, const ChoiceChannel&) = default;
};
using Choice = std::variant<ChoiceRadio, ChoiceAutomatic, ChoiceChannel>;

// What the form starts from at each opening (before the Mist band is read).
struct Form {
    Choice choice = ChoiceAutomatic{};
    std::string channel;
    Band band = Band::ghz5;
    std::optional<int> width;
    friend bool operator==(const Form&, const Form&) = default;
};

// The candidates: none without Mist or without a band for the client (the statistics' band, else
// the search summary's); the current AP is the statistics' AP, else the summary's.
std::vector<RoamCandidate> candidates(const std::optional<MistState>& mist);
// The chosen candidate's place in the list; none when it is no longer there.
std::optional<std::size_t> indexOf(const std::vector<RoamCandidate>& list, const CandidateKey& key);

// "Automatic", "Channel", the candidate's label, or "Radio" for a candidate that vanished.
std::string choiceLabel(const Form& form, const std::vector<RoamCandidate>& list);

// Only for a typed channel that names a channel of the band: the sensor's list rules it out.
std::optional<std::string> problem(const Form& form, const std::optional<LiveState>& live);

struct Invalid {
    friend bool operator==(const Invalid&, const Invalid&) = default;
};
struct Automatic {
    friend bool operator==(const Automatic&, const Automatic&) = default;
};
using Target = std::variant<Invalid, Automatic, RoamTarget>;
Target target(const Form& form, const std::vector<RoamCandidate>& list, const std::optional<LiveState>& live);
inline bool valid(const Target& t) { return !std::holds_alternative<Invalid>(t); }
// What the store is sent: none for automatic. Only for a valid target.
std::optional<RoamTarget> sent(const Target& t);

// The form as it opens: its band set from Mist's band for the client when Mist names one.
Form opening(const std::optional<MistState>& mist);
// A band change keeps the width only where the new band offers it.
Form withBand(Form form, Band band);

} // namespace veltrane::RoamPickerRules
