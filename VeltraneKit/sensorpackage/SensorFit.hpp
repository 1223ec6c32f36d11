#pragma once

// Whether the software a sensor reports fits the sources the app carries, and what to tell the user.

#include <optional>
#include <string>

#include "sensor/SensorStatus.hpp"
#include "sensorpackage/SensorSources.hpp"

namespace veltrane {

struct SensorFit {
    enum class Verdict { current, tooOld, older, otherBuild, newer, incomplete };

    Verdict verdict = Verdict::tooOld;
    int interface = 0;                  ///< the sensor's; 0 when it reports none
    std::optional<std::string> version; ///< the sensor's
    int own = 0;                        ///< the carried sources' interface
    int minimum = 0;                    ///< the carried sources' minimum
    std::optional<std::string> ownVersion; ///< the carried sources' version
    bool updatable = false;             ///< Update Sensor can bring the sensor to the carried sources

    SensorFit(const std::optional<SensorSoftware>& software, const SensorSources& sources);

    // For the user; none for a current sensor.
    std::optional<std::string> message() const;
    // For a sensor line: the verdicts that block a session, in a few words.
    std::optional<std::string> shortReason() const;
    // A session must not start: too old for this app, or cut off during an install.
    bool blocksSession() const { return verdict == Verdict::tooOld || verdict == Verdict::incomplete; }

    friend bool operator==(const SensorFit&, const SensorFit&) = default;
};

} // namespace veltrane
