/*
 * Derives answers on demand from the state a LinkAnalyzer holds. Serving spans come from the list
 * of serving changes, where each change opens a span that the next one closes; servingSpanAt does
 * this pairing, and the other span and BSSID list readers build on it. The remaining readers look
 * up profiles, events and the per-second times of protected data, or pass the events with the key
 * acknowledgements on to Handshakes.
 */
#include "analysis/LinkReaders.hpp"

#include "analysis/LinkAnalyzer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace veltrane {

std::optional<ClientProfile> LinkAnalyzer::lastProfile() const {
    const auto& profiles = *state_->profiles;
    if (profiles.empty()) return std::nullopt;
    return profiles.back();
}

std::optional<MACAddress> LinkAnalyzer::latestServingBSSID() const {
    const auto& changes = state_->connection->servingChanges;
    if (changes.empty()) return std::nullopt;
    return changes.back().bssid;
}

std::optional<MACAddress> LinkAnalyzer::servingBSSID(std::optional<double> time) const {
    return state_->connection->servingBSSID(time);
}

// `index` must be below the number of serving changes; both callers here see to that before
// calling.
ServingSpan LinkAnalyzer::servingSpanAt(std::size_t index) const {
    const auto& changes = state_->connection->servingChanges;
    const bool last = index + 1 == changes.size();
    ServingSpan span{changes[index].from, last ? std::numeric_limits<double>::infinity() : changes[index + 1].from, {}};
    // The MLO links are held once, not per change, so only the last span can be widened to several
    // BSSIDs, and only if its change came from a request and the newest profile has MLO.
    if (last && changes[index].source == ConnectionTracker::ServingChange::Source::request && state_->mlo) {
        const auto& profiles = *state_->profiles;
        if (!profiles.empty() && profiles.back().mlo)
            for (const auto& link : state_->mlo->links)
                if (link.ap) span.bssids.push_back(*link.ap);
    }
    // Also covers MLO links that know no AP address, so a span always names at least one BSSID.
    if (span.bssids.empty()) span.bssids.push_back(changes[index].bssid);
    return span;
}

std::vector<ServingSpan> LinkAnalyzer::servingSpans() const {
    const auto count = state_->connection->servingChanges.size();
    std::vector<ServingSpan> spans;
    spans.reserve(count);
    for (std::size_t i = 0; i < count; ++i) spans.push_back(servingSpanAt(i));
    return spans;
}

std::optional<ServingSpan> LinkAnalyzer::lastServingSpan() const {
    const auto count = state_->connection->servingChanges.size();
    if (count == 0) return std::nullopt;
    return servingSpanAt(count - 1);
}

std::vector<MACAddress> LinkAnalyzer::servingBSSIDs() const {
    const auto& changes = state_->connection->servingChanges;
    std::vector<MACAddress> bssids;
    std::set<MACAddress> met;
    // The set filters repeats while the vector keeps the order of first service: changes A, B, A
    // give A, B.
    const auto meet = [&](MACAddress bssid) {
        if (met.insert(bssid).second) bssids.push_back(bssid);
    };
    // Every span but the last serves its change's BSSID alone.
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) meet(changes[i].bssid);
    if (const auto last = lastServingSpan())
        for (const MACAddress bssid : last->bssids) meet(bssid);
    return bssids;
}

std::optional<std::int64_t> LinkAnalyzer::lastAID() const {
    const auto& events = state_->events;
    // Walks from the newest event back; testing before decrementing keeps the unsigned index from
    // wrapping on an empty list. Refused responses and those without an AID are passed over, so an
    // older successful one can still answer.
    for (std::size_t i = events.size(); i-- > 0;) {
        const auto* response = events[i].kind.as<Event::Kind::AssociationResponse>();
        if (response && response->status == 0 && response->aid) return response->aid;
    }
    return std::nullopt;
}

std::vector<KeyHandshake> LinkAnalyzer::keyHandshakes() const {
    return Handshakes::keyHandshakes(state_->events, state_->keyAcks->attempts);
}

std::vector<EAPExchange> LinkAnalyzer::eapExchanges() const {
    return Handshakes::eapExchanges(state_->events, state_->keyAcks->acknowledgedRequests);
}

std::optional<double> LinkAnalyzer::protectedDataBefore(double time) const {
    const auto& seconds = state_->protectedSeconds;
    // The search needs `seconds` in ascending order. With entries 10 (first 10.2, last 10.8) and
    // 12 (first 12.1, last 12.5), time 12.3 gives 12.1, time 12.0 lies before that entry's first
    // and falls back to 10.8, and time 9 gives none. Between first and last only `first` can be
    // returned, as an entry keeps no times in between.
    const double floored = std::floor(time);
    // The first entry whose second lies above floor(time).
    std::size_t low = 0;
    std::size_t high = seconds.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (static_cast<double>(seconds[middle].second) <= floored)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return std::nullopt;
    const auto& entry = seconds[low - 1];
    if (time >= entry.last) return entry.last;
    if (time >= entry.first) return entry.first;
    if (low == 1) return std::nullopt;
    return seconds[low - 2].last;
}

} // namespace veltrane
