#include "probes/TrafficMeter.hpp"

#include "probes/BootSeconds.hpp"
#include "probes/MacRadios.hpp"

namespace veltrane {

bool TrafficMeter::add(std::uint32_t counter, double time) {
    // Unsigned 32-bit difference: a counter that wrapped still gives the bytes that passed.
    const std::uint32_t increment = last ? static_cast<std::uint32_t>(counter - *last) : 0;
    last = counter;
    const std::uint64_t total = (readings.empty() ? 0 : readings.back().total) + increment;
    readings.push_back({time, total});
    // Keep the last reading taken at or before the window's start, so that the span covers it.
    while (readings.size() >= 2 && time - readings[1].time >= window) readings.pop_front();

    const double span = time - readings.front().time;
    if (!(span >= shortestSpan)) return false;
    const double rate = static_cast<double>(readings.back().total - readings.front().total) * 8 / span;
    return rate >= busyBitsPerSecond;
}

TrafficSampler& TrafficSampler::shared() {
    static TrafficSampler sampler(
        [](const std::string& name) { return MacRadios::interfaceBytes(name); }, bootSeconds);
    return sampler;
}

bool TrafficSampler::sample(const std::string& interfaceName) {
    std::lock_guard lock(mutex_);
    const auto counter = read_(interfaceName);
    if (!counter) return false;
    return meter_.add(*counter, now_());
}

TrafficMeter TrafficSampler::meter() const {
    std::lock_guard lock(mutex_);
    return meter_;
}

} // namespace veltrane
