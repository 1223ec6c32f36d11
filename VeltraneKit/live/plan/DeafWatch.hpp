#pragma once

// The watch for a capture radio that has gone deaf: a USB radio of the sensor can stay tuned with
// its capture running and yet receive nothing. Per radio locked on the client's BSS the watch keeps
// the interface's received counts of the last half minute and the newest beacon, frame and TSF it
// heard; when the count stalls it says "deaf", the plan tunes the radio away and straight back, and
// the first frames after that probe tell from the AP's TSF against the sensor's clock whether the
// silence was a gap of the sensor.
//
// A plain value inside the live plan, changed only by the plan's step; all times are sensor times
// except a probe's `sent`, which is this computer's.

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace veltrane {

struct DeafWatch {
    // One statistics line: the interface's cumulative received count at a sensor time.
    struct Sample {
        double time = 0;
        std::int64_t received = 0;
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    // A frame that carried the AP's TSF (microseconds).
    struct TSFMark {
        double time = 0;
        std::int64_t tsf = 0;
        friend bool operator==(const TSFMark&, const TSFMark&) = default;
    };

    // A tune away and back, waiting for the radio's frames to return.
    struct Probe {
        double sent = 0;       ///< this computer's time the probe was made
        double quietSince = 0; ///< the last time the radio heard anything
        std::optional<TSFMark> before;
        std::optional<double> firstBack; ///< the first frame after the probe
        std::optional<std::int64_t> backTSF;
        friend bool operator==(const Probe&, const Probe&) = default;
    };

    // The watch of one capture radio.
    struct Radio {
        std::vector<Sample> samples; ///< oldest first, the last 33 s
        std::optional<double> lastBeacon; ///< newest beacon of the locked BSS
        std::optional<double> lastFrame;  ///< newest frame of any kind
        std::optional<TSFMark> lastTSF;
        std::optional<Probe> probe;
        bool spent = false; ///< a probe expired unanswered or was refused: no other until the next beacon
        friend bool operator==(const Radio&, const Radio&) = default;
    };

    std::map<veltrane::Radio, Radio> radios;

    // Takes one statistics line; whether the radio now counts as deaf. Never while a probe runs or
    // after a spent one. With a beacon of the locked BSS heard at least 2 s ago: the count grew by
    // at most 2 % of the median rate (of at least 10 frames/s) over those 2 s. Without one: at most
    // 0.2 frames/s over at least 4 s. A count that fell, or a time that did not advance, starts
    // the samples over and ends a probe.
    bool noteStats(veltrane::Radio radio, std::int64_t received, double time);
    // The median of the rates between consecutive samples up to `until`; none with 10 samples or
    // fewer there.
    static std::optional<double> medianRate(const std::vector<Sample>& samples, double until);
    // Nothing for a radio the watch has no entry of.
    void startProbe(veltrane::Radio radio, double now);
    // Takes one frame of the radio (`servingBeacon`: a beacon of its locked BSS); after a probe, at
    // the next such beacon, the silence (quietSince, firstBack) when the AP's TSF and the sensor's
    // clock disagree over it by more than a second.
    std::optional<TimeWindow> noteFrame(veltrane::Radio radio, std::optional<std::int64_t> tsf, bool servingBeacon,
                                        double time);
    // Probes older than 5 s (this computer's time) end unanswered and are spent.
    void expireProbes(double now);
    // Every radio starts watching anew; what it last heard stays.
    void reset();
    // The same for one radio, when the watch has an entry of it.
    void reset(veltrane::Radio radio);

    friend bool operator==(const DeafWatch&, const DeafWatch&) = default;
};

} // namespace veltrane
