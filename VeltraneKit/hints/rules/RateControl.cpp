#include "hints/rules/RateControl.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltrane::HintEngine {

// Counts come from stored facts and may be anything; a sum pins at the ends instead of wrapping.
static std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

static std::int64_t total(const TryCounts& counts) { return plus(counts.delivered, counts.failed); }

static double ratio(std::int64_t part, std::int64_t whole) {
    return static_cast<double>(part) / static_cast<double>(whole);
}

// The ceiling's MCS and the one below it, of the ceiling's PHY; HT counts the MCS within one stream.
static bool atTheTop(const RateInfo& rate, const RateCeiling& ceiling) {
    if (rate.phy != ceiling.phy || !rate.mcs) return false;
    const std::int64_t m = rate.phy == PHY::ht ? *rate.mcs % 8 : *rate.mcs;
    return ceiling.mcs == std::numeric_limits<std::int64_t>::min() || m >= ceiling.mcs - 1;
}

// An unknown nominal rate counts as none at all; so does one that is not a number, which would
// otherwise leave the order undefined.
static double nominal(const RateInfo& rate) {
    const auto mbps = rate.nominalMbps();
    return mbps && !std::isnan(*mbps) ? *mbps : 0.0;
}

std::optional<RateControl> RateControl::analyze(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.rateFacts) return std::nullopt;
    const auto& rateFacts = facts.rateFacts->value;
    if (!rateFacts.firstTries || !rateFacts.downlink || !rateFacts.downlink->ceiling) return std::nullopt;
    const auto& tries = *rateFacts.firstTries;
    const auto& ceiling = *rateFacts.downlink->ceiling;

    std::int64_t failed = tries.unknownRate.failed;
    std::int64_t failedAtTop = 0;
    RateControl control;
    for (const auto& [rate, counts] : tries.byRate) {
        failed = plus(failed, counts.failed);
        if (atTheTop(rate, ceiling)) {
            failedAtTop = plus(failedAtTop, counts.failed);
        } else {
            control.below.delivered = plus(control.below.delivered, counts.delivered);
            control.below.failed = plus(control.below.failed, counts.failed);
        }
    }
    if (failed <= 0) return std::nullopt;
    control.atTop = ratio(failedAtTop, failed);
    if (!(control.atTop >= configuration.rateControlTopShare)) return std::nullopt;

    const auto next = total(tries.nextTry);
    if (next < minimumNextTries) return std::nullopt;
    control.nextTry = ratio(tries.nextTry.delivered, next);
    if (!(control.nextTry >= configuration.rateControlNextTry)) return std::nullopt;

    const auto b = total(control.below);
    if (b >= configuration.minimumMPDUs) {
        const double failedBelow = b == 0 ? 0.0 : ratio(control.below.failed, b);
        if (!(failedBelow < configuration.rateControlBelowFailed)) return std::nullopt;
    }

    for (const auto& [rate, counts] : tries.byRate) control.rates.push_back({rate, counts});
    // Equal in both keys, the rates keep their own order, so the rows never change between runs.
    std::stable_sort(control.rates.begin(), control.rates.end(), [](const Entry& a, const Entry& b) {
        const auto ta = total(a.counts), tb = total(b.counts);
        if (ta != tb) return ta > tb;
        return nominal(a.rate) > nominal(b.rate);
    });
    if (control.rates.size() > listedRates) control.rates.resize(listedRates);
    return control;
}

std::vector<Evidence> RateControl::evidence(const RateControl& control, const HintConfiguration& configuration) {
    const auto percent = [](double x) { return Notation::percent(x, 1); };
    std::vector<Evidence> rows;
    rows.push_back({"failed first tries at the two highest MCS", percent(control.atTop),
                    "\u2265 " + percent(configuration.rateControlTopShare)});
    rows.push_back({"their next tries delivered", percent(control.nextTry),
                    "\u2265 " + percent(configuration.rateControlNextTry)});

    const auto b = total(control.below);
    std::string value;
    if (b < configuration.minimumMPDUs)
        value = Notation::integer(b) + " first tries";
    else
        value = percent(b <= 0 ? 0.0 : ratio(control.below.failed, b));
    rows.push_back({"first tries below them failed", value,
                    "< " + percent(configuration.rateControlBelowFailed) + " from " +
                        Notation::integer(configuration.minimumMPDUs)});

    for (const auto& entry : control.rates) {
        const auto n = total(entry.counts);
        rows.push_back(
            {"first tries at " + entry.rate.description(),
             percent(n < 1 ? 0.0 : ratio(entry.counts.failed, n)) + " of " + Notation::integer(n) + " failed",
             std::nullopt});
    }
    return rows;
}

} // namespace veltrane::HintEngine
