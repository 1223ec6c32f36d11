/*
 * Compares the interface and version a sensor reports with those of the carried sources, and words
 * the result for the user. The constructor settles the verdict first and derives from it whether
 * Update Sensor can help; message and shortReason then read these fields and judge nothing anew.
 * SensorUpdate bases its decision to install on the same verdict.
 */
#include "sensorpackage/SensorFit.hpp"

#include <fmt/format.h>

namespace veltrane {

// Absent software counts as interface 0 without a version. The order of the tests matters, as the
// first match wins: with minimum 3 and own 7, interface 2 is tooOld, 5 is older and 9 is newer.
SensorFit::SensorFit(const std::optional<SensorSoftware>& software, const SensorSources& sources)
    : interface(software ? software->interface.value_or(0) : 0),
      version(software ? software->version : std::nullopt),
      own(sources.interface),
      minimum(sources.minimum),
      ownVersion(sources.version) {
    // Tested before the numbers, so that a cut-off install is never taken for a current one on the
    // strength of its interface.
    if (software && software->incompleteInstall.value_or(false)) {
        verdict = Verdict::incomplete;
    } else if (interface < minimum) {
        verdict = Verdict::tooOld;
    } else if (interface < own) {
        verdict = Verdict::older;
    } else if (interface > own) {
        verdict = Verdict::newer;
    } else if (!ownVersion) {
        // Without a carried version there is nothing to tell builds apart by, so an equal
        // interface is enough.
        verdict = Verdict::current;
    } else {
        // A sensor that reports no version differs from the carried one and so counts as
        // otherBuild.
        verdict = version == ownVersion ? Verdict::current : Verdict::otherBuild;
    }
    // A sensor without an interface has no install command, and a sensor refuses sources of a
    // lower interface than its own.
    if (!sources.archive || interface <= 0) {
        updatable = false;
    } else if (verdict == Verdict::incomplete) {
        // An equal interface is allowed here, since a cut-off install of the same sources can be
        // repeated.
        updatable = interface <= own;
    } else {
        updatable = verdict == Verdict::tooOld || verdict == Verdict::older || verdict == Verdict::otherBuild;
    }
}

std::optional<std::string> SensorFit::message() const {
    switch (verdict) {
    case Verdict::current:
        return std::nullopt;
    case Verdict::tooOld:
        if (updatable) {
            return fmt::format("Sensor software too old for this app (interface {}, needs {}): "
                               "Update Sensor brings it up to date", interface, minimum);
        }
        return fmt::format("Sensor software too old for this app (interface {}, needs {}) and for Update Sensor. "
                           "Install its sources by hand once (Install Veltrane, in Build a sensor)",
                           interface, minimum);
    case Verdict::older:
        return fmt::format("Sensor software older than this app\u2019s (interface {}, this app {}). "
                           "Update Sensor brings it up to date", interface, own);
    case Verdict::otherBuild:
        return fmt::format("Sensor software from another build ({}, this app carries {}). "
                           "Update Sensor installs this app\u2019s",
                           version.value_or("no version"), ownVersion.value_or("unknown"));
    case Verdict::newer:
        return fmt::format("Sensor software newer than this app (interface {}, this app {}). Update the app",
                           interface, own);
    case Verdict::incomplete:
        if (updatable) {
            return fmt::format("The sensor\u2019s last install was cut off (interface {}). "
                               "Update Sensor installs this app\u2019s sources again", interface);
        }
        // Not updatable has two causes here: the sensor's interface is above the app's, which a
        // newer app solves, or there is no archive or no interface, which leaves the install by
        // hand.
        if (own < interface) {
            return fmt::format("The sensor\u2019s last install was cut off, of software newer than this app "
                               "(interface {}, this app {}). Update the app", interface, own);
        }
        return fmt::format("The sensor\u2019s last install was cut off (interface {}). Install its sources by hand "
                           "(Install Veltrane, in Build a sensor)", interface);
    }
    return std::nullopt;
}

// Gives a text for the same two verdicts as blocksSession, so the two must change together.
std::optional<std::string> SensorFit::shortReason() const {
    switch (verdict) {
    case Verdict::tooOld:
        return "software too old for this app";
    case Verdict::incomplete:
        return "software install cut off";
    default:
        return std::nullopt;
    }
}

} // namespace veltrane
