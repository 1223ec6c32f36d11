#pragma once

// The layer-2 delays of the client's link inside one judged window, condensed into the figures the
// rules read: waits of frames buffered for a dozing client, of retried frames, of the gaps in a
// delivery run, and how the client woke from power save.

#include "analysis/Delays.hpp"
#include "analysis/Direction.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace veltrane {

struct LinkState;
struct TimeWindow;
struct WakeBurst;

struct DelayFacts {
    struct Figures {
#define VELTRANE_DELAY_FIGURES(X)                                                                  \
    X(double, p95) /* s, read from the bins */                                                     \
    X(double, longest) /* s */                                                                     \
    X(std::int64_t, count)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_DELAY_FIGURES)
        VELTRANE_FIELDS_VISIT(Figures, VELTRANE_DELAY_FIGURES)

        // None for a missing histogram or one that holds no delay.
        static std::optional<Figures> of(const DelayHistogram* histogram);
    };
    using ByDirection = std::map<Direction, Figures>;

#define VELTRANE_DELAY_FACTS(X)                                                                    \
    X(std::optional<Figures>, powerSave)                                                           \
    X(ByDirection, retry)                                                                          \
    X(ByDirection, gap)                                                                            \
    X(std::int64_t, wakes)                                                                         \
    X(std::optional<double>, medianDoze) /* s */                                                   \
    X(std::optional<double>, wakesPerMinute)                                                       \
    X(std::optional<double>, afterWakes) /* share of downlink deliveries inside wake bursts */
    VELTRANE_FIELDS_MEMBERS(VELTRANE_DELAY_FACTS)
    VELTRANE_FIELDS_VISIT(DelayFacts, VELTRANE_DELAY_FACTS)

    // The delays of `link` in the window (the whole session without one), with the client's wake
    // bursts of the window, the downlink MPDUs delivered in it and its span in seconds; none when
    // the window holds no delay and no wake.
    static std::optional<DelayFacts> collect(const LinkState& link, const std::optional<TimeWindow>& window,
                                             std::span<const WakeBurst> wakes, std::int64_t downlinkDelivered,
                                             double span);
    // From histograms already taken for the window.
    static std::optional<DelayFacts> collect(const LayerTwoDelays::Histograms& histograms,
                                             std::span<const WakeBurst> wakes, std::int64_t downlinkDelivered,
                                             double span);
};

// "12 ms · 2.5 s · 1,234": the 95th percentile, the longest delay and the count.
std::string formatDelay(const DelayFacts::Figures& figures);

void to_json(nlohmann::json& j, const DelayFacts& facts);
void from_json(const nlohmann::json& j, DelayFacts& facts);

} // namespace veltrane
