#include "mist/MistState.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrane {

MistState::MistState(MistSite site, MistClientSummary client)
    : site(std::move(site)), client(std::move(client)), series(MistSeries::of({})) {}

void MistState::setUpdate(std::optional<MistClientUpdate> update) {
    update_ = std::move(update);
    if (!update_)
        stats_.reset();
    else if (update_->stats)
        stats_ = update_->stats;
}

std::optional<MistRadioStats> MistState::radio() const {
    if (!stats_ || !stats_->band || !ap) return std::nullopt;
    if (const auto* found = ap->radio(*stats_->band)) return *found;
    return std::nullopt;
}

std::optional<std::string> MistState::hostname() const {
    if (client.hostname) return client.hostname;
    return stats_ ? stats_->hostname : std::nullopt;
}

std::optional<MistView> MistState::view() const {
    const auto parsed = series.parsed();
    auto view = parsed.view(std::nullopt);
    if (view) view->clientLimit = parsed.clientLimit;
    return view;
}

std::optional<double> MistState::statsAge() const { return update_ ? update_->statsAge : std::nullopt; }

std::vector<MistClientEvent> MistState::orderedEvents(std::vector<MistClientEvent> events) {
    // A strict weak order whatever the stamps hold: a NaN stamp, which no JSON number gives, sorts
    // after every number instead of breaking the sort.
    const auto rank = [](const MistClientEvent& e) { return !e.timestamp ? 0 : std::isnan(*e.timestamp) ? 2 : 1; };
    std::stable_sort(events.begin(), events.end(), [&](const MistClientEvent& a, const MistClientEvent& b) {
        const int ra = rank(a);
        const int rb = rank(b);
        if (ra != rb) return ra < rb;
        return ra == 1 && *a.timestamp < *b.timestamp;
    });
    return events;
}

} // namespace veltrane
