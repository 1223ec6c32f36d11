#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The sensor's two capture radios.
enum class Radio { capA, capB };

inline constexpr std::array<Radio, 2> allRadios{Radio::capA, Radio::capB};
std::string_view rawValue(Radio radio);
std::optional<Radio> radioFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const Radio& radio);
void from_json(const nlohmann::json& j, Radio& radio);

// One channel to tune or sweep to.
struct SweepChannel {
    int primaryMHz = 0;
    std::optional<int> widthMHz;
    std::optional<int> center1MHz;

    // The channel argument of the sensor's sweep command: MHz[/width[/centre]].
    std::string argument() const;

    friend bool operator==(const SweepChannel&, const SweepChannel&) = default;
};

// A span of session time in seconds; no order between the ends is enforced.
struct TimeWindow {
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }
    bool contains(double t) const { return start <= t && t <= end; }
    bool containsHalfOpen(double t) const { return start <= t && t < end; }

    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

void to_json(nlohmann::json& j, const TimeWindow& window);
void from_json(const nlohmann::json& j, TimeWindow& window);

// The median of a list the caller has already sorted ascending; none for an empty list.
std::optional<double> median(const std::vector<double>& sorted);

} // namespace veltrane
