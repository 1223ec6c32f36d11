/*
 * Turns the sensor's survey lines into scans, carries scans to and from JSON, and reduces them to
 * one channel's figures. SurveySeries::reading picks the scans of one frequency and time span and
 * hands them to SurveyReading::make, which sums the channel times and takes the noise floor from
 * the quiet scans. A line that does not fit gives no scan, while JSON that does not fit throws. No
 * state is kept between calls.
 */
#include "sensor/Survey.hpp"

#include "analysis/RequiredJSON.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace veltrane {

namespace line = sensorline;

std::optional<SurveyScan> SurveyScan::parse(std::string_view text) {
    const auto parsed = parseKeyValueSubstring(text);
    if (parsed.word != "survey") return std::nullopt;
    const auto frequency = line::integer<int>(parsed.value("freq"));
    const auto scan = line::integer<std::int64_t>(parsed.value("scan"));
    const auto time = line::decimal(parsed.value("ts"));
    // These three place a scan by channel, chain and time, so a line lacking one of them is
    // dropped whole.
    if (!frequency || !scan || !time) return std::nullopt;
    const auto figure = [&](std::string_view key) { return line::integer<std::int64_t>(parsed.value(key)); };
    // Values go in by position, so this order must follow the field order of SurveyScan. A missing
    // noise or time figure leaves its field empty and the scan still counts.
    return SurveyScan{*frequency,   line::integer<int>(parsed.value("noise")), figure("active"), figure("busy"),
                      figure("rx"), figure("tx"), *scan, *time};
}

// The share of `active` that `busy` was, capped at 1; none without active time.
static std::optional<double> shareOf(std::int64_t busy, std::int64_t active) {
    // Guards the division against a zero divisor. 30 ms busy of 120 ms active give 0.25, and 130
    // of 120 give 1.
    if (active <= 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(busy) / static_cast<double>(active));
}

std::optional<double> SurveyScan::busyShare() const {
    if (!active || !busy) return std::nullopt;
    return shareOf(*busy, *active);
}

void to_json(nlohmann::json& j, const SurveyScan& scan) {
    j = nlohmann::json{{"frequency", scan.frequency}, {"scan", scan.scan}, {"time", scan.time}};
    if (scan.noise) j["noise"] = *scan.noise;
    if (scan.active) j["active"] = *scan.active;
    if (scan.busy) j["busy"] = *scan.busy;
    if (scan.receive) j["receive"] = *scan.receive;
    if (scan.transmit) j["transmit"] = *scan.transmit;
}

static int smallInteger(const nlohmann::json& value, const char* key) {
    const auto wide = requiredjson::integer(value, key);
    // Checked while the value is still wide, because the cast below would quietly turn a number
    // beyond int into another one.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                std::string("the value of \"") + key + "\" is out of range");
    return static_cast<int>(wide);
}

template <class Integer>
static void optionalInteger(const nlohmann::json& j, const char* key, std::optional<Integer>& field) {
    // A missing key and an explicit null both clear the field, so decoding into a used scan leaves
    // no old figure behind.
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        field.reset();
        return;
    }
    if constexpr (std::is_same_v<Integer, int>)
        field = smallInteger(*it, key);
    else
        field = requiredjson::integer(*it, key);
}

void from_json(const nlohmann::json& j, SurveyScan& scan) {
    constexpr const char* what = "A survey scan";
    scan.frequency = smallInteger(requiredjson::required(j, "frequency", what), "frequency");
    scan.scan = requiredjson::integer(requiredjson::required(j, "scan", what), "scan");
    scan.time = requiredjson::number(requiredjson::required(j, "time", what), "time");
    optionalInteger(j, "noise", scan.noise);
    optionalInteger(j, "active", scan.active);
    optionalInteger(j, "busy", scan.busy);
    optionalInteger(j, "receive", scan.receive);
    optionalInteger(j, "transmit", scan.transmit);
}

// The value at position (n - 1) / 2 of the sorted values: the lower of the two middle ones.
static int lowerMedian(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    // The list must not be empty: size() - 1 is unsigned and would wrap to a huge index. Of -95,
    // -93, -92, -90 it takes position 1, which is -93.
    return values[(values.size() - 1) / 2];
}

std::optional<SurveyReading> SurveyReading::make(int frequency, const std::vector<SurveyScan>& scans,
                                                 double quietBusy) {
    if (scans.empty()) return std::nullopt;
    // Summed in double: a long survey's channel times in ms could pass any integer bound we pick.
    double activeSum = 0, busySum = 0;
    std::vector<int> odd, even;
    for (const auto& scan : scans) {
        // A scan without both times adds nothing to the sums or the noise, yet it still counts in
        // the reading's scans.
        if (!scan.active || !scan.busy) continue;
        activeSum += static_cast<double>(*scan.active);
        busySum += static_cast<double>(*scan.busy);
        // A floor read while the channel was busy reads the traffic, not the floor.
        const auto share = shareOf(*scan.busy, *scan.active);
        // No share means no active time, so the scan cannot be shown to be quiet and its noise is
        // left out.
        if (!scan.noise || !share || *share > quietBusy) continue;
        (scan.scan % 2 != 0 ? odd : even).push_back(*scan.noise);
    }
    SurveyReading reading{frequency, static_cast<std::int64_t>(scans.size()), std::nullopt, std::nullopt};
    // Weighted by time: 10 of 100 ms and 90 of 300 ms give 100 / 400 = 0.25, not 0.2, the mean of
    // the two shares.
    if (activeSum > 0) reading.busyShare = std::min(1.0, busySum / activeSum);
    if (!odd.empty()) reading.noise = lowerMedian(odd);
    // Odd scans with -95 and -90 give -95, even scans with -92 give -92, so the floor is -95. When
    // one chain has no quiet scan, the other's median stands alone.
    if (!even.empty()) reading.noise = reading.noise ? std::min(*reading.noise, lowerMedian(even)) : lowerMedian(even);
    return reading;
}

std::vector<int> SurveySeries::frequencies() const {
    std::vector<int> result;
    for (const auto& scan : scans) result.push_back(scan.frequency);
    std::sort(result.begin(), result.end());
    // unique drops only neighbouring repeats, so the sort has to come first.
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<SurveyScan> SurveySeries::scansUpTo(double time) const {
    std::vector<SurveyScan> result;
    for (const auto& scan : scans)
        if (scan.time <= time) result.push_back(scan);
    return result;
}

// Both ends are inclusive, so a scan exactly on the border of two adjoining stretches counts in
// both. When no scan matches, make gets an empty list and returns none.
std::optional<SurveyReading> SurveySeries::reading(int frequency, double start, double end, double quietBusy) const {
    std::vector<SurveyScan> chosen;
    for (const auto& scan : scans)
        if (scan.frequency == frequency && start <= scan.time && scan.time <= end) chosen.push_back(scan);
    return SurveyReading::make(frequency, chosen, quietBusy);
}

void to_json(nlohmann::json& j, const SurveySeries& series) { j = nlohmann::json{{"scans", series.scans}}; }

void from_json(const nlohmann::json& j, SurveySeries& series) {
    const auto& scans = requiredjson::required(j, "scans", "A survey series");
    if (!scans.is_array())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"scans\" is not a list");
    // Assigned once the whole list is decoded, so a bad scan throws and leaves the series as it
    // was.
    series.scans = scans.get<std::vector<SurveyScan>>();
}

namespace SurveyPlan {
// 5180, 2412, 5925, 2412 become 2412, 5180: the limit itself is left out.
std::vector<int> channels(const std::vector<int>& frequencies) {
    std::vector<int> result;
    for (const auto f : frequencies)
        if (f < highestFrequency) result.push_back(f);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}
} // namespace SurveyPlan

} // namespace veltrane
