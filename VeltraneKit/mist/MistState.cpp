/*
 * Folds each poll into the state of one session and derives from it what the views ask for. The
 * statistics are kept apart from the latest update, so radio and host name still have an answer
 * after a poll that brought none.
 */
#include "mist/MistState.hpp"

#include <utility>

namespace veltrane {

MistState::MistState(MistSite site, MistClientSummary client)
    : site(std::move(site)), client(std::move(client)), series(MistSeries::of({})) {}

void MistState::setUpdate(std::optional<MistClientUpdate> update) {
    update_ = std::move(update);
    // An update without statistics matches neither branch, which is how the last ones stay.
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
    const auto parsed = series->parsed();
    // No bounds are passed, so the whole session is read. The client limit is added only to a view
    // that exists; a limit alone makes none.
    auto view = parsed.view(std::nullopt);
    if (view) view->clientLimit = parsed.clientLimit;
    return view;
}

std::optional<double> MistState::statsAge() const { return update_ ? update_->statsAge : std::nullopt; }

std::vector<MistClientEvent> MistState::orderedEvents(std::vector<MistClientEvent> events) {
    return MistClientEvent::inTimeOrder(std::move(events));
}

} // namespace veltrane
