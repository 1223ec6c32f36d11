#include "sensor/ClockModel.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace veltrane {

void to_json(nlohmann::json& j, const ClockOffset& offset) {
    j = nlohmann::json::object();
    j["offset"] = offset.offset;
    j["uncertainty"] = offset.uncertainty;
    j["measuredAt"] = offset.measuredAt;
}

static double numberMember(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    if (!found->is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not a number", key));
    return found->get<double>();
}

void from_json(const nlohmann::json& j, ClockOffset& offset) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    offset = ClockOffset{numberMember(j, "offset"), numberMember(j, "uncertainty"), numberMember(j, "measuredAt")};
}

ClockModel::ClockModel(std::vector<ClockOffset> measurements) : measurements(std::move(measurements)) {
    sortByTime(this->measurements);
}

void ClockModel::sortByTime(std::vector<ClockOffset>& measurements) {
    // A NaN time would break the strict weak order and with it the sort; it goes last.
    std::stable_sort(measurements.begin(), measurements.end(), [](const ClockOffset& a, const ClockOffset& b) {
        if (std::isnan(a.measuredAt)) return false;
        return std::isnan(b.measuredAt) || a.measuredAt < b.measuredAt;
    });
}

void ClockModel::add(const ClockOffset& measurement) {
    measurements.push_back(measurement);
    sortByTime(measurements);
}

std::optional<double> ClockModel::offsetAtSensorTime(double t) const {
    if (measurements.empty()) return std::nullopt;
    const auto& first = measurements.front();
    const auto& last = measurements.back();
    if (std::isnan(t) || t <= first.sensorTime()) return first.offset;
    if (t >= last.sensorTime()) return last.offset;
    for (std::size_t k = 1; k < measurements.size(); ++k) {
        const auto& later = measurements[k];
        if (later.sensorTime() < t) continue;
        const auto& earlier = measurements[k - 1];
        const auto gap = later.sensorTime() - earlier.sensorTime();
        // The one before lies below t, so only a NaN time makes the gap other than positive.
        if (!(gap > 0)) return later.offset;
        return earlier.offset + (t - earlier.sensorTime()) * (later.offset - earlier.offset) / gap;
    }
    return last.offset; // the last one's sensor time is NaN
}

double ClockModel::macTime(double sensorTime) const {
    const auto offset = offsetAtSensorTime(sensorTime);
    return offset ? sensorTime - *offset : sensorTime;
}

double ClockModel::sensorTime(double macTime) const {
    if (measurements.empty()) return macTime;
    const auto estimate = macTime + measurements.front().offset;
    return macTime + *offsetAtSensorTime(estimate);
}

std::optional<double> ClockModel::largestUncertainty() const {
    if (measurements.empty()) return std::nullopt;
    auto largest = measurements.front().uncertainty;
    for (const auto& m : measurements) largest = std::max(largest, m.uncertainty);
    return largest;
}

void to_json(nlohmann::json& j, const ClockModel& model) {
    j = nlohmann::json::object();
    j["measurements"] = model.measurements;
}

void from_json(const nlohmann::json& j, ClockModel& model) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto found = j.find("measurements");
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, "no value for the key \"measurements\"");
    if (!found->is_array())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"measurements\" is not a list");
    ClockModel decoded;
    for (const auto& item : *found) decoded.measurements.push_back(item.get<ClockOffset>());
    model = std::move(decoded);
}

} // namespace veltrane
