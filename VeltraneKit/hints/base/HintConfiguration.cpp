/*
 * Turns measured values into grades and shares by holding them against one set of thresholds, and
 * moves that set to and from JSON. The key list, the writer and the reader each expand the same
 * threshold table, so a new entry there reaches all three. The judging methods read the thresholds
 * and change nothing, and an absent signal or delivery share gives no grade.
 */
#include "hints/base/HintConfiguration.hpp"

#include "analysis/BlockAckCounts.hpp"
#include "hints/base/JSONPath.hpp"
#include "host/Notation.hpp"

#include <cmath>

namespace veltrane {

using nlohmann::json;

const std::vector<std::string_view>& HintConfiguration::keys() {
    static const std::vector<std::string_view> names = {
#define VELTRANE_HINT_KEY(kind, name, value) #name,
        VELTRANE_HINT_THRESHOLDS(VELTRANE_HINT_KEY)
#undef VELTRANE_HINT_KEY
    };
    return names;
}

std::optional<double> HintConfiguration::deliverySuccess(const BlockAckCounts& counts) const {
    // Summed as doubles: counts read back from a stored session are not bounded by what was heard.
    const double mpdus = static_cast<double>(counts.delivered) + static_cast<double>(counts.failed);
    // A minimum of 0 or less still asks for one MPDU, and likewise for frames given up. With the
    // defaults, 20 Block Acks with 48 delivered and 2 failed give 0.96; 3 Block Acks with 5 and 5
    // count only if at least 20 frames were given up, and then give 0.5.
    const bool enoughMPDUs = minimumMPDUs > 0 ? mpdus >= minimumMPDUs : mpdus >= 1;
    const bool enoughGivenUp = minimumGivenUp > 0 ? counts.givenUp >= minimumGivenUp : counts.givenUp >= 1;
    if (!((counts.blockAcks >= minimumBlockAcks && enoughMPDUs) || enoughGivenUp)) return std::nullopt;
    // Frames given up alone, with nothing delivered or failed, have no share to tell.
    if (mpdus == 0) return std::nullopt;
    return static_cast<double>(counts.delivered) / mpdus;
}

std::optional<Grade> HintConfiguration::signalGrade(std::optional<double> signal) const {
    if (!signal) return std::nullopt;
    if (*signal >= goodSignal) return Grade::good;
    if (*signal > mistClientWeak) return Grade::fair;
    return Grade::poor;
}

HintConfiguration::ChannelLoad HintConfiguration::channelBusy(std::optional<double> load) const {
    const double used = load.value_or(0);
    return {used >= qbssHigh, used};
}

std::optional<Grade> HintConfiguration::deliveryGrade(std::optional<double> success,
                                                      std::optional<double> measure) const {
    if (!success) return std::nullopt;
    // The measure matters only from baGood upwards: by default 0.98 with 0.15 is fair, with 0.1
    // good, while 0.92 is fair whatever the measure.
    if (*success >= baGood) return measure.value_or(0) >= retransmitHigh ? Grade::fair : Grade::good;
    return *success >= baLow ? Grade::fair : Grade::poor;
}

void to_json(json& j, const HintConfiguration& c) {
    // Filled apart from j, so a threshold that throws leaves the caller's JSON untouched.
    json out = json::object();
    const auto put = [&](const char* key, auto value) {
        if constexpr (std::is_floating_point_v<decltype(value)>)
            out[key] = jsonpath::finite(value, key);
        else
            out[key] = value;
    };
#define VELTRANE_HINT_PUT(kind, name, value) put(#name, c.name);
    VELTRANE_HINT_THRESHOLDS(VELTRANE_HINT_PUT)
#undef VELTRANE_HINT_PUT
    j = std::move(out);
}

// The field's type picks the overload, and so whether a fraction is accepted.
static void decodeField(const json& j, const char* key, std::int64_t& field) {
    if (const auto* value = jsonpath::optional(j, key)) field = jsonpath::whole(*value, key);
}

static void decodeField(const json& j, const char* key, double& field) {
    if (const auto* value = jsonpath::optional(j, key)) field = jsonpath::number(*value, key);
}

void from_json(const json& j, HintConfiguration& configuration) {
    jsonpath::object(j, "");
    // Decoded into a copy so that a failure leaves the caller's value as it was.
    HintConfiguration c;
// Starts from the defaults, not the caller's values, so an override missing from the JSON does not
// survive a reload.
#define VELTRANE_HINT_GET(kind, name, value) decodeField(j, #name, c.name);
    VELTRANE_HINT_THRESHOLDS(VELTRANE_HINT_GET)
#undef VELTRANE_HINT_GET
    configuration = c;
}

std::string truncatedText(double value) {
    if (!std::isfinite(value)) return "\u2013";
    // Cuts toward zero: 19.9 shows as 19, and -72.9 as -72.
    return Notation::decimal(std::trunc(value), 0);
}

} // namespace veltrane
