/*
 * Translates roaming measurements to their text and back, and lists those a capabilities value
 * supports. The text lookup and the listing both walk allRoamingMeasurements, so a new enumerator
 * needs an entry there besides a case in each switch; without the entry it is neither found by
 * text nor listed.
 */
#include "elements/Security.hpp"

namespace veltrane {

std::string_view RMCapabilities::rawValue(RoamingMeasurement measurement) {
    switch (measurement) {
    case RoamingMeasurement::neighborReport: return "neighbor report";
    case RoamingMeasurement::linkMeasurement: return "link measurement";
    case RoamingMeasurement::beaconPassive: return "beacon passive";
    case RoamingMeasurement::beaconActive: return "beacon active";
    case RoamingMeasurement::beaconTable: return "beacon table";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "neighbor report";
}

std::optional<RMCapabilities::RoamingMeasurement> RMCapabilities::roamingMeasurementFromRaw(std::string_view text) {
    for (const auto measurement : allRoamingMeasurements)
        if (rawValue(measurement) == text) return measurement;
    return std::nullopt;
}

bool RMCapabilities::supports(RoamingMeasurement measurement) const {
    switch (measurement) {
    case RoamingMeasurement::neighborReport: return neighborReport;
    case RoamingMeasurement::linkMeasurement: return linkMeasurement;
    case RoamingMeasurement::beaconPassive: return beaconPassive;
    case RoamingMeasurement::beaconActive: return beaconActive;
    case RoamingMeasurement::beaconTable: return beaconTable;
    }
    // A value outside the enumerators counts as unsupported.
    return false;
}

std::vector<RMCapabilities::RoamingMeasurement> RMCapabilities::roamingMeasurements() const {
    std::vector<RoamingMeasurement> out;
    for (const auto measurement : allRoamingMeasurements)
        if (supports(measurement)) out.push_back(measurement);
    return out;
}

} // namespace veltrane
