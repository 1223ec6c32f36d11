#pragma once

// The sensor's clock against this computer's: single measurements, and the model of a whole
// session that turns one clock's times into the other's. The model is piecewise linear between
// its measurements and constant before the first and after the last; it is stored with the
// session under "clock".

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace veltrane {

// One measurement of the sensor clock. JSON: "offset", "uncertainty", "measuredAt".
struct ClockOffset {
    double offset = 0;      ///< sensor clock minus this computer's, seconds
    double uncertainty = 0; ///< half the round trip, seconds: the offset is right within it
    double measuredAt = 0;  ///< this computer's time of the round trip's midpoint

    // The sensor clock's reading at the midpoint.
    double sensorTime() const { return measuredAt + offset; }

    friend bool operator==(const ClockOffset&, const ClockOffset&) = default;
};
void to_json(nlohmann::json& j, const ClockOffset& offset);
// Every key required and a number; throws JSONDecodingError.
void from_json(const nlohmann::json& j, ClockOffset& offset);

struct ClockModel {
    std::vector<ClockOffset> measurements; ///< ascending by measuredAt unless decoded otherwise

    ClockModel() = default;
    // Sorted by measuredAt, equal times in their given order.
    explicit ClockModel(std::vector<ClockOffset> measurements);

    // Ascending by measuredAt, stable.
    static void sortByTime(std::vector<ClockOffset>& measurements);
    void add(const ClockOffset& measurement);

    // The offset that holds at sensor time `t`; none for an empty model. A NaN time gives the
    // first measurement's offset.
    std::optional<double> offsetAtSensorTime(double t) const;
    // `t` minus the offset at `t`; `t` itself for an empty model.
    double macTime(double sensorTime) const;
    // This computer's time `x` on the sensor clock; `x` itself for an empty model.
    double sensorTime(double macTime) const;
    std::optional<double> largestUncertainty() const;

    friend bool operator==(const ClockModel&, const ClockModel&) = default;
};
// {"measurements": [...]}; decoding keeps the stored order and ignores other keys.
void to_json(nlohmann::json& j, const ClockModel& model);
void from_json(const nlohmann::json& j, ClockModel& model);

} // namespace veltrane
