/*
 * Turns the fields of the roam-target form into the labels it shows and the target it applies,
 * keeping no state of its own. The candidate list comes from the Mist state, and a chosen radio is
 * looked up in it by key each time a label or a target is asked for. A typed channel is first
 * parsed for the band and then checked against the sensor's channels before it becomes a target.
 * The form is a plain value: opening makes it and withBand returns a changed copy.
 */
#include "RoamPickerRules.hpp"

#include "newsession/ChannelRules.hpp"
#include "newsession/ClientFacts.hpp"
#include "newsession/RoamChoices.hpp"

#include <algorithm>

namespace veltrane::RoamPickerRules {

namespace {

// The view points into `mist` and must not outlive it; without statistics the last pointer is
// null.
newsession::MistClientView clientView(const MistState& mist) {
    return {true, &mist.client, mist.stats() ? &*mist.stats() : nullptr};
}

} // namespace

CandidateKey keyOf(const RoamCandidate& candidate) {
    CandidateKey key{candidate.ap.mac, candidate.radio.mac, {}};
    // Keys compare all three fields, so the band stays empty when the MAC already identifies the
    // radio.
    if (!key.radio) key.band = candidate.radio.band;
    return key;
}

std::vector<RoamCandidate> candidates(const std::optional<MistState>& mist) {
    if (!mist) return {};
    const auto client = clientView(*mist);
    const auto band = newsession::clientBand(client);
    if (!band) return {};
    return newsession::roamCandidates(*mist->aps, *band, newsession::clientAPMAC(client));
}

std::optional<std::size_t> indexOf(const std::vector<RoamCandidate>& list, const CandidateKey& key) {
    // The first match wins: two radios of one AP without MACs and on the same band share a key.
    const auto found = std::find_if(list.begin(), list.end(), [&](const RoamCandidate& c) { return keyOf(c) == key; });
    if (found == list.end()) return std::nullopt;
    return std::size_t(found - list.begin());
}

std::string choiceLabel(const Form& form, const std::vector<RoamCandidate>& list) {
    if (std::holds_alternative<ChoiceAutomatic>(form.choice)) return "Automatic";
    if (std::holds_alternative<ChoiceChannel>(form.choice)) return "Channel";
    const auto index = indexOf(list, std::get<ChoiceRadio>(form.choice).key);
    if (!index) return "Radio";
    return newsession::roamCandidateLabel(list[*index].ap, list[*index].radio);
}

std::optional<std::string> problem(const Form& form, const std::optional<LiveState>& live) {
    if (!std::holds_alternative<ChoiceChannel>(form.choice)) return std::nullopt;
    const auto frequency = newsession::channelNumber(form.channel, form.band);
    // Text that names no channel of the band is no problem here; target turns it into Invalid by
    // itself.
    if (!frequency || !live) return std::nullopt;
    return newsession::channelListProblem(*frequency, form.band, live->sensorChannels);
}

Target target(const Form& form, const std::vector<RoamCandidate>& list, const std::optional<LiveState>& live) {
    if (std::holds_alternative<ChoiceAutomatic>(form.choice)) return Automatic{};
    if (std::holds_alternative<ChoiceChannel>(form.choice)) {
        const auto frequency = newsession::channelNumber(form.channel, form.band);
        // Without a live state problem finds nothing, so a channel that parses is accepted
        // unchecked.
        if (!frequency || problem(form, live)) return Invalid{};
        return RoamTarget{SweepChannel{*frequency, form.width, std::nullopt}, std::nullopt, {}};
    }
    const auto index = indexOf(list, std::get<ChoiceRadio>(form.choice).key);
    if (!index) return Invalid{};
    const auto made = newsession::roamTargetRadio(list[*index].ap, list[*index].radio);
    if (!made) return Invalid{};
    return *made;
}

// Invalid gives none just as Automatic does, so the caller has to ask valid first.
std::optional<RoamTarget> sent(const Target& t) {
    if (const auto* made = std::get_if<RoamTarget>(&t)) return *made;
    return std::nullopt;
}

Form opening(const std::optional<MistState>& mist) {
    Form form;
    if (mist) {
        if (const auto band = newsession::roamChannelBandFor(clientView(*mist))) form.band = *band;
    }
    return form;
}

Form withBand(Form form, Band band) {
    // Choosing the same band again leaves the width untouched.
    if (band != form.band) form.width = newsession::allowedWidth(form.width, band);
    form.band = band;
    return form;
}

} // namespace veltrane::RoamPickerRules
