/*
 * Converts the watched access points between the metadata's list and per-radio lookups, and picks
 * from a fetched recorder log the statuses that belong to a stretch starting at since. Start lines
 * are not placed by a time of their own here, so each waits for the next statistics or end line,
 * which decides for both.
 */
#include "live/runner/LiveSession.hpp"

#include "live/runner/LogLines.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace veltrane {

LiveSession::Watched::Watched(const std::optional<std::vector<SessionMetadata::Detachment::WatchedBSS>>& list) {
    if (!list) return;
    for (const auto& entry : *list) {
        // If a radio is listed twice, the later address replaces the earlier one.
        bssids.insert_or_assign(entry.radio, entry.bssid);
        if (entry.serving) serving.insert(entry.radio);
    }
}

std::vector<SessionMetadata::Detachment::WatchedBSS> LiveSession::Watched::list() const {
    std::vector<SessionMetadata::Detachment::WatchedBSS> result;
    for (Radio radio : {Radio::capA, Radio::capB}) {
        const auto bssid = bssids.find(radio);
        if (bssid != bssids.end()) result.push_back({radio, bssid->second, serving.contains(radio)});
    }
    return result;
}

std::vector<CaptureStatus> LiveSession::fetchedStatuses(std::string_view log, double since) {
    std::vector<CaptureStatus> result;
    std::vector<CaptureStatus> starts; // waiting for the statistics that place them in time
    bool counted = false;
    recorderlog::forEachLine(log, [&](std::string_view text) {
        auto status = CaptureStatus::parse(std::string(text));
        const CaptureStats* stats = nullptr;
        if (const auto* line = std::get_if<CaptureStatus::Stats>(&status.value)) stats = &line->stats;
        if (const auto* line = std::get_if<CaptureStatus::Ended>(&status.value)) stats = &line->stats;
        if (std::holds_alternative<CaptureStatus::Started>(status.value)) {
            starts.push_back(std::move(status));
            return;
        }
        if (!stats) return;
        // With since at 100, a start followed by statistics at 90 is discarded, and one followed
        // by statistics at 105 is kept ahead of them. Statistics without a time count as inside
        // the stretch.
        if (stats->time.value_or(since) < since) {
            starts.clear();
            return;
        }
        for (auto& start : starts) result.push_back(std::move(start));
        starts.clear();
        result.push_back(std::move(status));
        counted = true;
    });
    // Starts alone give an empty result, even without a bound.
    if (!counted) return {};
    // Starts after the last statistics line belong to the stretch only when it has no bound.
    if (std::isinf(since) && since < 0)
        for (auto& start : starts) result.push_back(std::move(start));
    return result;
}

} // namespace veltrane
