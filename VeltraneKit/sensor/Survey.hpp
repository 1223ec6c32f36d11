#pragma once

// The survey radio's channel scans: one value per channel and scan as the sensor reports it, a
// session's series of them, and one channel's busy share and noise floor over a stretch of time.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

// One channel of one scan. JSON: an object keyed by the field names, absent fields left out; one
// object is one line of survey.jsonl.
struct SurveyScan {
    int frequency = 0;                  ///< primary, MHz
    std::optional<int> noise;           ///< dBm
    std::optional<std::int64_t> active; ///< ms on the channel
    std::optional<std::int64_t> busy;   ///< ms sensed busy
    std::optional<std::int64_t> receive;  ///< ms receiving
    std::optional<std::int64_t> transmit; ///< ms transmitting
    std::int64_t scan = 0; ///< from 1 within one survey; odd and even scans read the card's two chains
    double time = 0;       ///< when the sensor read the scan's results, on its clock

    // The scan of a "survey freq=... scan=... ts=..." line; none for any other line.
    static std::optional<SurveyScan> parse(std::string_view line);

    // busy / active, capped at 1; none without both or with no active time.
    std::optional<double> busyShare() const;

    friend bool operator==(const SurveyScan&, const SurveyScan&) = default;
};

void to_json(nlohmann::json& j, const SurveyScan& scan);
// Requires "frequency", "scan" and "time"; unknown keys are ignored. Throws JSONDecodingError.
void from_json(const nlohmann::json& j, SurveyScan& scan);

// One channel over a stretch of time.
struct SurveyReading {
    int frequency = 0;
    std::int64_t scans = 0;          ///< every scan of the channel in the stretch, quiet or not
    std::optional<double> busyShare; ///< of the summed active time
    std::optional<int> noise;        ///< floor from the quiet scans only

    // From scans the caller has limited to the channel; none without scans. A scan is quiet when its
    // own busy share is at most `quietBusy`; the noise is the lower of the two chains' lower medians.
    static std::optional<SurveyReading> make(int frequency, const std::vector<SurveyScan>& scans, double quietBusy);

    friend bool operator==(const SurveyReading&, const SurveyReading&) = default;
};

// A session's scans in arrival order. JSON: {"scans": [...]}.
struct SurveySeries {
    std::vector<SurveyScan> scans;

    // The distinct frequencies, ascending.
    std::vector<int> frequencies() const;
    // The scans at or before `time`, in order.
    std::vector<SurveyScan> scansUpTo(double time) const;
    // The reading of `frequency` from the scans with start <= time <= end.
    std::optional<SurveyReading> reading(int frequency, double start, double end, double quietBusy) const;

    friend bool operator==(const SurveySeries&, const SurveySeries&) = default;
};

void to_json(nlohmann::json& j, const SurveySeries& series);
void from_json(const nlohmann::json& j, SurveySeries& series);

// The survey's channel rule: it scans 2.4 and 5 GHz only.
namespace SurveyPlan {
inline constexpr int highestFrequency = 5925; ///< MHz, the first frequency it does not scan

// The frequencies below highestFrequency, without repeats, ascending.
std::vector<int> channels(const std::vector<int>& frequencies);
} // namespace SurveyPlan

} // namespace veltrane
