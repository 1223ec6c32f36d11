/*
 * Builds the list of APs the second radio can listen to and resolves the form's choice into a
 * target. The list runs from the client's own AP through its radio neighbours to the rest of the
 * site by name. A chosen AP can be resolved from that list or directly from the site, and both
 * ways must place it alike. The band is then settled against what the chosen AP offers, and the
 * target is built from that radio or from a typed channel.
 */
#include "newsession/RoamChoices.hpp"

#include "mist/LocalizedText.hpp"
#include "newsession/ChannelRules.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace veltrane::newsession {

std::string displayName(const MistDeviceStats& ap) {
    if (ap.name) return *ap.name;
    return ap.mac ? ap.mac->description() : std::string();
}

static bool hasActiveRadio(const MistDeviceStats& ap) {
    return std::any_of(ap.radios.begin(), ap.radios.end(), [](const MistRadioStats& r) { return isActive(r); });
}

namespace {

// Which of the site's APs are offered, by index into the site's list: the own entry and the
// neighbours in their order, then the other candidates in the site's order (not yet sorted).
struct Offer {
    std::vector<std::pair<std::size_t, RoamAP::Place>> taken;
    std::vector<std::size_t> others;
};

// Works on indexes so that no AP is copied before the final order is known. Every index it returns
// belongs to an AP with a MAC and an active radio, which roamAPs relies on when it reads the MAC
// unchecked.
Offer offer(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
            const std::map<std::string, MistRRMNeighbors>& neighbors) {
    Offer result;
    if (!client.useMist) return result;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < aps.size(); ++i)
        if (aps[i].mac && hasActiveRadio(aps[i])) candidates.push_back(i);

    const auto apMAC = clientAPMAC(client);
    const auto band = clientBand(client);
    std::vector<bool> used(aps.size(), false);
    std::optional<std::size_t> own;
    if (apMAC) {
        for (std::size_t i : candidates) {
            if (aps[i].mac != apMAC) continue;
            // Remembered even when the AP is not offered, so that the neighbour pass below can
            // still recognise and skip it.
            own = i;
            const auto& radios = aps[i].radios;
            // The own AP is worth offering only for a band the client is not on. With the client
            // on "5", active radios on "24" and "5" qualify and one on "5" alone does not. An
            // unknown client band lets it through.
            const bool servesElsewhere = !band || std::any_of(radios.begin(), radios.end(), [&](const MistRadioStats& r) {
                return isActive(r) && r.band != *band;
            });
            if (servesElsewhere) {
                result.taken.emplace_back(i, RoamAP::Own{});
                used[i] = true;
            }
            break;
        }
    }
    if (apMAC && band) {
        if (const auto found = neighbors.find(*band); found != neighbors.end()) {
            // The first candidate each address names, its own or one of its radios': one lookup a
            // neighbour, so that a large site costs no more than its size.
            std::unordered_map<MACAddress, std::size_t> named;
            for (std::size_t i : candidates) {
                // try_emplace keeps the first entry, so an address shared by candidates 0 and 3
                // belongs to 0. chosenRoamAP applies the same rule and has to change along with
                // this one.
                named.try_emplace(*aps[i].mac, i);
                for (const auto& r : aps[i].radios)
                    if (r.mac) named.try_emplace(*r.mac, i);
            }
            for (const auto& neighbor : found->second.neighborsOf(*apMAC)) {
                const auto match = named.find(neighbor.mac);
                // The client's own AP is never a neighbour of itself: when it was not offered as
                // its own entry it has nothing to serve the client elsewhere.
                if (match == named.end() || used[match->second] || own == match->second) continue;
                result.taken.emplace_back(match->second, RoamAP::Neighbor{neighbor.rssi});
                used[match->second] = true;
            }
        }
    }
    for (std::size_t i : candidates)
        if (!used[i] && aps[i].mac != apMAC) result.others.push_back(i);
    return result;
}

} // namespace

std::vector<RoamAP> roamAPs(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                            const std::map<std::string, MistRRMNeighbors>& neighbors) {
    auto [taken, others] = offer(client, aps, neighbors);
    std::vector<std::string> names;
    names.reserve(others.size());
    for (std::size_t i : others) names.push_back(displayName(aps[i]));
    // The keys are made from views into names, which therefore has to stay alive and unchanged
    // through this call.
    const auto keys = localizedStandardSortKeys(std::vector<std::string_view>(names.begin(), names.end()));
    std::vector<std::size_t> order(others.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // Only this last part is sorted by name; the own entry and the neighbours keep their places in
    // front. The order holds positions in others, which in turn holds positions in aps.
    for (std::size_t k : order) taken.emplace_back(others[k], RoamAP::Other{});

    std::vector<RoamAP> result;
    result.reserve(taken.size());
    for (auto& [i, place] : taken) result.push_back(RoamAP{aps[i], *aps[i].mac, place});
    return result;
}

// Matches the AP's own address or that of one of its radios, the same addresses the map in offer
// is filled with.
static bool names(const MistDeviceStats& ap, MACAddress mac) {
    return ap.mac == mac || std::any_of(ap.radios.begin(), ap.radios.end(), [&](const MistRadioStats& r) { return r.mac == mac; });
}

// Walks the site once and the client's AP's neighbours once: no list is built and nothing sorted,
// so that the form's checks stay cheap on a large site.
std::optional<RoamAP> chosenRoamAP(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                                   const std::map<std::string, MistRRMNeighbors>& neighbors, const RoamChoice& choice) {
    const auto* chosen = std::get_if<RoamChoiceAP>(&choice);
    if (!chosen || !client.useMist) return std::nullopt;
    const auto isCandidate = [](const MistDeviceStats& ap) { return ap.mac && hasActiveRadio(ap); };
    // An AP that has left the site list or whose radios have all gone inactive is no longer a
    // valid choice and gives none.
    const auto at = std::find_if(aps.begin(), aps.end(), [&](const MistDeviceStats& ap) {
        return ap.mac == chosen->mac && hasActiveRadio(ap);
    });
    if (at == aps.end()) return std::nullopt;

    const auto apMAC = clientAPMAC(client);
    const auto band = clientBand(client);
    if (apMAC == chosen->mac) {
        const bool servesElsewhere = !band || std::any_of(at->radios.begin(), at->radios.end(), [&](const MistRadioStats& r) {
            return isActive(r) && r.band != *band;
        });
        // Gives none rather than going on to the neighbours, just as offer leaves this AP out of
        // every part of the list.
        if (!servesElsewhere) return std::nullopt;
        return RoamAP{*at, chosen->mac, RoamAP::Own{}};
    }
    if (apMAC && band) {
        const auto reading = neighbors.find(*band);
        const auto heard = reading == neighbors.end() ? nullptr : &reading->second.neighbors;
        // The default iterator only fills the variable when there is no reading for the band. It
        // is never compared, because the next test checks heard first, and decltype does not
        // evaluate its operand.
        const auto list = heard ? heard->find(*apMAC) : decltype(heard->find(*apMAC)){};
        if (heard && list != heard->end()) {
            // The neighbour that comes first in the strongest-first order and names this AP before
            // any other candidate does.
            const MistRRMNeighbors::Neighbor* best = nullptr;
            const auto before = [](const MistRRMNeighbors::Neighbor& a, const MistRRMNeighbors::Neighbor& b) {
                // A neighbour without a signal value comes after every one with a value, and two
                // without are equal. Values of -60, none and -50 rank as -50, -60, none.
                if (!a.rssi || !b.rssi) return a.rssi.has_value() && !b.rssi.has_value();
                return *a.rssi > *b.rssi;
            };
            for (const auto& neighbor : list->second) {
                // Because the comparison is strict, a tie keeps the neighbour met first.
                if (!names(*at, neighbor.mac) || (best && !before(neighbor, *best))) continue;
                // An address that an earlier candidate also names counts for that candidate, not
                // this one. Without this check the choice could show as a neighbour here and as an
                // ordinary AP in the list.
                const bool namedEarlier = std::any_of(aps.begin(), at, [&](const MistDeviceStats& ap) {
                    return isCandidate(ap) && names(ap, neighbor.mac);
                });
                if (!namedEarlier) best = &neighbor;
            }
            if (best) return RoamAP{*at, chosen->mac, RoamAP::Neighbor{best->rssi}};
        }
    }
    // Reached also when the client's AP or band is unknown, since no neighbour reading can be
    // looked up then.
    return RoamAP{*at, chosen->mac, RoamAP::Other{}};
}

std::vector<RoamAP> shownRoamAPs(const std::vector<RoamAP>& offered, std::string_view filter) {
    const std::string trimmed = trimmedHorizontalSpace(filter);
    // A blank filter shows everything; otherwise the match is made on the displayed name, so an AP
    // without a name is found by its MAC text.
    if (trimmed.empty()) return offered;
    std::vector<RoamAP> shown;
    for (const auto& entry : offered)
        if (localizedCaseInsensitiveContains(displayName(entry.ap), trimmed)) shown.push_back(entry);
    return shown;
}

std::optional<RoamAP> chosenRoamAP(const std::vector<RoamAP>& offered, const RoamChoice& choice) {
    const auto* ap = std::get_if<RoamChoiceAP>(&choice);
    if (!ap) return std::nullopt;
    const auto found = std::find_if(offered.begin(), offered.end(), [&](const RoamAP& e) { return e.mac == ap->mac; });
    if (found == offered.end()) return std::nullopt;
    return *found;
}

// Pairs each band text with whether it can be chosen: the AP needs an active radio there, and the
// client must not already be on that band of that AP. For a client on "5" of this AP with active
// "24" and "5" radios, only "24" is true.
std::array<std::pair<std::string, bool>, 3> roamBands(const MistClientView& client, const RoamAP& ap) {
    const auto apMAC = clientAPMAC(client);
    const auto band = clientBand(client);
    std::array<std::pair<std::string, bool>, 3> bands;
    for (std::size_t k = 0; k < roamBandTexts.size(); ++k) {
        const std::string text(roamBandTexts[k]);
        const MistRadioStats* radio = ap.ap.radio(text);
        const bool clientIsThere = apMAC && band && *apMAC == ap.mac && *band == text;
        bands[k] = {text, radio && isActive(*radio) && !clientIsThere};
    }
    return bands;
}

static bool offeredBand(const std::array<std::pair<std::string, bool>, 3>& bands, const std::string& text) {
    return std::any_of(bands.begin(), bands.end(), [&](const auto& b) { return b.second && b.first == text; });
}

std::optional<std::string> settledRoamBand(const MistClientView& client, const std::optional<RoamAP>& chosen,
                                           const std::optional<std::string>& roamBand) {
    // With no AP to check against, the band is kept as it is instead of being cleared.
    if (!chosen) return roamBand;
    const auto bands = roamBands(client, *chosen);
    if (roamBand && offeredBand(bands, *roamBand)) return roamBand;
    std::vector<std::string> preference;
    if (const auto band = clientBand(client)) preference.push_back(*band);
    // The client's band goes first and may appear again here, which does no harm since the first
    // offered text is returned. A client on "5" with "6" selected moves to "5" on another AP that
    // offers "24" and "5".
    preference.insert(preference.end(), {"6", "5", "24"});
    for (const auto& text : preference)
        if (offeredBand(bands, text)) return text;
    return std::nullopt;
}

std::optional<Band> roamChannelBandFor(const MistClientView& client) { return bandFromMist(clientBand(client)); }

std::optional<RoamTarget> roamTarget(const MistClientView& client, const std::optional<RoamAP>& chosen,
                                     const RoamForm& form) {
    if (std::holds_alternative<RoamChoiceAutomatic>(form.choice)) return std::nullopt;
    if (std::holds_alternative<RoamChoiceAP>(form.choice)) {
        // The band is checked again because the form can still hold one that the chosen AP does
        // not offer; that gives no target rather than another band.
        if (!chosen || !form.roamBand || !offeredBand(roamBands(client, *chosen), *form.roamBand)) return std::nullopt;
        const MistRadioStats* radio = chosen->ap.radio(*form.roamBand);
        if (!radio) return std::nullopt;
        return roamTargetRadio(chosen->ap, *radio);
    }
    // What remains is a typed channel. Its target carries no AP name and no radio addresses, and a
    // text that is not a channel of the band gives none.
    const auto primary = channelNumber(form.roamChannel, form.roamChannelBand);
    if (!primary) return std::nullopt;
    RoamTarget target;
    target.channel.primaryMHz = *primary;
    target.channel.widthMHz = form.roamWidth;
    return target;
}

std::optional<ChannelSpan> roamTargetSpan(const std::optional<RoamTarget>& target) {
    if (!target) return std::nullopt;
    // An unknown width is taken as 20 MHz, the same default liveChannel uses, so both spans are
    // built on equal terms.
    return ChannelSpan::make(target->channel.primaryMHz, target->channel.widthMHz.value_or(20));
}

} // namespace veltrane::newsession
