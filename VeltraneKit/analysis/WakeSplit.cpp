/*
 * Divides a window's downlink frames and Block Ack outcomes between wake bursts and everything
 * else. The burst part is summed burst by burst; the rest is found by subtracting that sum from
 * the window's totals, so the totals must cover the same window as the one that selects the
 * bursts.
 */
#include "analysis/WakeSplit.hpp"

#include <algorithm>

namespace veltrane {

std::optional<double> WakeSplit::Part::retryShare() const {
    if (dataFrames <= 0) return std::nullopt;
    return static_cast<double>(retries) / static_cast<double>(dataFrames);
}

WakeSplit WakeSplit::make(const std::vector<WakeBurst>& bursts, const std::optional<TimeWindow>& window,
                          const std::map<std::int64_t, LinkInterval>& totals, const BlockAckCounts& blockAcks) {
    WakeSplit split;
    for (const auto& burst : bursts) {
        if (window && !window->containsHalfOpen(burst.time)) continue;
        split.wakes += 1;
        if (burst.delivered + burst.failed > 0) split.withDownlink += 1;
        split.bursts.dataFrames += burst.dataFrames;
        split.bursts.retries += burst.retries;
        split.bursts.delivered += burst.delivered;
        split.bursts.failed += burst.failed;
    }
    std::int64_t dataFrames = 0;
    std::int64_t retries = 0;
    for (const auto& [link, interval] : totals) {
        const auto downlink = interval.directions.find(Direction::downlink);
        // A link without downlink traffic adds nothing to the totals.
        if (downlink == interval.directions.end()) continue;
        dataFrames += downlink->second.dataFrames;
        retries += downlink->second.retries;
    }
    // A burst that started inside the window can reach beyond it and hold more than the window.
    const auto rest = [](std::int64_t whole, std::int64_t part) { return std::max<std::int64_t>(whole - part, 0); };
    // With 100 data frames in the window and 30 in bursts, 70 remain; with 30 and 35 the result is
    // 0, not -5. Each field is clamped by itself.
    split.otherwise = {rest(dataFrames, split.bursts.dataFrames), rest(retries, split.bursts.retries),
                       rest(blockAcks.delivered, split.bursts.delivered), rest(blockAcks.failed, split.bursts.failed)};
    return split;
}

} // namespace veltrane
