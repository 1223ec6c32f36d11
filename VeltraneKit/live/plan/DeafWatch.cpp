#include "live/plan/DeafWatch.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// The samples kept: the 30 s the median looks back, the 2 s of the last stretch and a second spare.
static constexpr double sampleSpan = 33;
// The stretch over which a radio that heard its BSS must have stalled.
static constexpr double stallSpan = 2;
// The least median rate at which a stall means anything.
static constexpr double leastMedianRate = 10; // frames/s
static constexpr double stallShare = 0.02;
// A radio that never heard its BSS: the stretch and the most it may have received per second.
static constexpr double silentSpan = 4;
static constexpr double silentRate = 0.2; // frames/s
// What a radio's frames may take to return after a probe.
static constexpr double probeLife = 5;
// The disagreement of TSF and sensor clock over a silence that makes it a gap of the sensor.
static constexpr double gapSkew = 1;
// Only consecutive samples up to this many make no median.
static constexpr std::size_t fewestRates = 10;

static void startOver(DeafWatch::Radio& entry) {
    entry.samples.clear();
    entry.lastBeacon.reset();
    entry.probe.reset();
    entry.spent = false;
}

bool DeafWatch::noteStats(veltrane::Radio radio, std::int64_t received, double time) {
    auto& entry = radios[radio];
    if (!entry.samples.empty() &&
        (received < entry.samples.back().received || entry.samples.back().time >= time)) {
        // The counter restarted, or the line is no later than the last: the samples say nothing.
        entry.samples.clear();
        entry.probe.reset();
        entry.spent = false;
    }
    entry.samples.push_back({time, received});
    const auto oldest = time - sampleSpan;
    const auto kept = std::find_if(entry.samples.begin(), entry.samples.end(),
                                   [&](const Sample& sample) { return sample.time >= oldest; });
    entry.samples.erase(entry.samples.begin(), kept);

    if (entry.probe || entry.spent) return false;
    if (entry.lastBeacon) {
        if (time - *entry.lastBeacon < stallSpan) return false;
        const auto until = time - stallSpan;
        const auto median = medianRate(entry.samples, until);
        if (!median || *median < leastMedianRate) return false;
        const auto since = std::find_if(entry.samples.rbegin(), entry.samples.rend(),
                                        [&](const Sample& sample) { return sample.time <= until; });
        // The median needs more than ten samples up to `until`, so one is there.
        const auto grown = static_cast<double>(received - since->received);
        return grown / (time - since->time) <= stallShare * *median;
    }
    const auto& first = entry.samples.front();
    const auto span = time - first.time;
    if (span < silentSpan) return false;
    return static_cast<double>(received - first.received) <= silentRate * span;
}

std::optional<double> DeafWatch::medianRate(const std::vector<Sample>& samples, double until) {
    std::vector<double> rates;
    const Sample* previous = nullptr;
    std::size_t count = 0;
    for (const auto& sample : samples) {
        if (sample.time > until) break;
        ++count;
        if (previous)
            rates.push_back(static_cast<double>(sample.received - previous->received) / (sample.time - previous->time));
        previous = &sample;
    }
    if (count <= fewestRates) return std::nullopt;
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

void DeafWatch::startProbe(veltrane::Radio radio, double now) {
    const auto found = radios.find(radio);
    if (found == radios.end()) return;
    auto& entry = found->second;
    Probe probe;
    probe.sent = now;
    probe.quietSince = entry.lastFrame ? *entry.lastFrame : entry.samples.empty() ? 0 : entry.samples.back().time;
    probe.before = entry.lastTSF;
    entry.probe = probe;
}

std::optional<TimeWindow> DeafWatch::noteFrame(veltrane::Radio radio, std::optional<std::int64_t> tsf,
                                               bool servingBeacon, double time) {
    auto& entry = radios[radio];
    entry.lastFrame = entry.lastFrame ? std::max(*entry.lastFrame, time) : time;
    if (tsf) entry.lastTSF = TSFMark{time, *tsf};
    if (entry.probe && !entry.probe->firstBack && time > entry.probe->quietSince) {
        entry.probe->firstBack = time;
        entry.probe->backTSF = tsf;
    }
    if (!servingBeacon) return std::nullopt;
    entry.lastBeacon = entry.lastBeacon ? std::max(*entry.lastBeacon, time) : time;
    entry.spent = false;
    if (!entry.probe || !entry.probe->firstBack) return std::nullopt;
    const auto probe = *entry.probe;
    entry.probe.reset();
    entry.samples.clear();
    if (!probe.before || !probe.backTSF) return std::nullopt;
    // The TSF is a 64-bit counter: its difference is taken as one, without an overflow.
    const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(*probe.backTSF) -
                                                 static_cast<std::uint64_t>(probe.before->tsf));
    const auto skew = static_cast<double>(ticks) / 1'000'000 - (*probe.firstBack - probe.before->time);
    if (!(std::fabs(skew) > gapSkew)) return std::nullopt;
    return TimeWindow{probe.quietSince, *probe.firstBack};
}

void DeafWatch::expireProbes(double now) {
    for (auto& [radio, entry] : radios) {
        if (!entry.probe || !(now - entry.probe->sent > probeLife)) continue;
        entry.probe.reset();
        entry.spent = true;
    }
}

void DeafWatch::reset() {
    for (auto& [radio, entry] : radios) startOver(entry);
}

void DeafWatch::reset(veltrane::Radio radio) {
    if (const auto found = radios.find(radio); found != radios.end()) startOver(found->second);
}

} // namespace veltrane
