#pragma once

// Whether this computer's Wi-Fi carries traffic: the interface's byte counter, sampled whenever the
// radio is read, judged over the last ten seconds.
//
// Threads: TrafficMeter is a plain value. The process's one TrafficSampler is shared by every
// caller of MacRadios::current, on any thread; its meter changes only under its mutex.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace veltrane {

struct TrafficMeter {
    struct Reading {
        double time = 0;         // seconds on the sampler's clock
        std::uint64_t total = 0; // bytes since the first reading; never falls
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    std::deque<Reading> readings;     // the window, oldest first
    std::optional<std::uint32_t> last; // the raw counter of the latest reading

    // A judgement needs this much history, and the window keeps no reading older than needed to
    // cover this much.
    static constexpr double shortestSpan = 5;
    static constexpr double window = 10;
    // The rate at and above which the interface counts as busy.
    static constexpr double busyBitsPerSecond = 1'000'000;

    // Takes the raw counter (32 bits, so it wraps) at `time`; whether the mean rate over the window
    // reaches busyBitsPerSecond. False until the window spans shortestSpan.
    bool add(std::uint32_t counter, double time);

    friend bool operator==(const TrafficMeter&, const TrafficMeter&) = default;
};

class TrafficSampler {
public:
    // The interface's byte counter, or none.
    using Read = std::function<std::optional<std::uint32_t>(const std::string& name)>;
    // Seconds; only differences count.
    using Now = std::function<double()>;

    TrafficSampler(Read read, Now now) : read_(std::move(read)), now_(std::move(now)) {}

    // The process's sampler, made on first use: MacRadios::interfaceBytes on BootClock, which
    // neither steps with the wall clock nor stops while the computer sleeps.
    static TrafficSampler& shared();

    // Reads the interface's counter and adds it to the meter, all under the mutex; false without a
    // counter, and the meter is left alone.
    bool sample(const std::string& interfaceName);

    TrafficMeter meter() const;

private:
    mutable std::mutex mutex_;
    TrafficMeter meter_;
    Read read_;
    Now now_;
};

} // namespace veltrane
