#include "hints/facts/DelayFacts.hpp"

#include "analysis/BlockAckCounts.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "decode/base/BaseValues.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane {

std::optional<DelayFacts::Figures> DelayFacts::Figures::of(const DelayHistogram* histogram) {
    if (!histogram || histogram->count <= 0) return std::nullopt;
    const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(0.95 * double(histogram->count))));
    Figures figures{histogram->longest, histogram->longest, histogram->count};
    std::int64_t total = 0;
    for (std::size_t bin = 0; bin < histogram->counts.size(); ++bin) {
        total += histogram->counts[bin];
        if (total >= rank) {
            figures.p95 = std::min(histogram->longest, std::exp2(double(bin) / 2) / 1000);
            break;
        }
    }
    return figures;
}

std::optional<DelayFacts> DelayFacts::collect(const LinkState& link, const std::optional<TimeWindow>& window,
                                              std::span<const WakeBurst> wakes, std::int64_t downlinkDelivered,
                                              double span) {
    return collect(link.delays->histograms(window, link.configuration.interval), wakes, downlinkDelivered, span);
}

std::optional<DelayFacts> DelayFacts::collect(const LayerTwoDelays::Histograms& histograms,
                                              std::span<const WakeBurst> wakes, std::int64_t downlinkDelivered,
                                              double span) {
    const auto histogram = [&](DelayKind kind, Direction direction) -> const DelayHistogram* {
        const auto it = histograms.find(DelayKey{kind, direction});
        return it == histograms.end() ? nullptr : &it->second;
    };
    DelayFacts facts;
    facts.powerSave = Figures::of(histogram(DelayKind::powerSave, Direction::downlink));
    for (const auto direction : {Direction::downlink, Direction::uplink}) {
        if (const auto figures = Figures::of(histogram(DelayKind::retry, direction))) facts.retry[direction] = *figures;
        if (const auto figures = Figures::of(histogram(DelayKind::gap, direction))) facts.gap[direction] = *figures;
    }
    facts.wakes = std::int64_t(wakes.size());
    std::vector<double> dozes;
    dozes.reserve(wakes.size());
    std::int64_t delivered = 0;
    for (const auto& wake : wakes) {
        dozes.push_back(wake.doze);
        delivered += wake.delivered;
    }
    std::sort(dozes.begin(), dozes.end());
    facts.medianDoze = median(dozes);
    if (span > 0) facts.wakesPerMinute = double(facts.wakes) / span * 60;
    if (downlinkDelivered >= 1) facts.afterWakes = std::min(1.0, double(delivered) / double(downlinkDelivered));
    if (!facts.powerSave && facts.retry.empty() && facts.gap.empty() && wakes.empty()) return std::nullopt;
    return facts;
}

namespace {

std::string delayText(double seconds) {
    if (seconds < 0.9995) {
        if (!std::isfinite(seconds)) return "\u2013";
        auto text = fmt::format("{:.0f} ms", seconds * 1000);
        std::string out;
        for (const char c : text) {
            if (c == '-') out += Notation::minusSign;
            else out += c;
        }
        return out;
    }
    return Notation::decimal(seconds, 1) + " s";
}

// Digits grouped by three with ",", whatever the process locale.
std::string grouped(std::int64_t n) {
    const bool negative = n < 0;
    const auto magnitude = negative ? 0 - std::uint64_t(n) : std::uint64_t(n);
    const auto digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

} // namespace

std::string formatDelay(const DelayFacts::Figures& figures) {
    return delayText(figures.p95) + " \u00b7 " + delayText(figures.longest) + " \u00b7 " + grouped(figures.count);
}

void to_json(nlohmann::json& j, const DelayFacts& facts) { j = fields::encode(facts, ""); }
void from_json(const nlohmann::json& j, DelayFacts& facts) { facts = fields::decode<DelayFacts>(j, ""); }

} // namespace veltrane
