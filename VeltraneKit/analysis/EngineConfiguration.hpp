#pragma once

#include "analysis/channels/Band.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace veltrane {

// The thresholds every tracker of the link analysis reads. The session analyzer is made with one
// and each tracker keeps its own copy, never changed. A user overrides single values through the
// "engine" object of the thresholds file; every value left out keeps the default below.
struct EngineConfiguration {
    double interval = 1.0;            // s, length of the per-interval buckets; always above 0
    std::int64_t minimumBlockAcks = 5; // block acks an interval needs for a success share
    double blockAckFlowTimeout = 1.0; // s, longest gap inside one continuous block-ack flow
    // dB added to signal readings, keyed by band text ("2.4", "5", "6"); other keys kept, unread.
    std::map<std::string, double> rssiOffset;
    std::int64_t probeStormCount = 20; // probe requests within probeStormWindow for a storm
    double probeStormWindow = 10.0;    // s
    double weakerRoamMargin = 6.0;     // dB
    double flushWindow = 0.2;          // s, given-up MPDUs this close to a disconnect were flushed
    double wakeBurst = 0.5;            // s, longest AP burst after the client wakes
    double minimumDoze = 0.001;        // s, shortest doze that makes the next frame a wake
    double roamActivity = 1.0;         // s
    std::int64_t minimumActivity = 5;  // data frames within roamActivity
    double recentData = 0.1;           // s
    double resumeWindow = 5.0;         // s
    double roamRejoinWindow = 2.0;     // s
    double authenticationWindow = 5.0; // s
    double currentAPSilence = 5.0;     // s
    std::int64_t txopSlack = 60;       // µs
    std::int64_t ctsWindow = 200;      // µs, longest TSF distance from a frame to its answer
    std::int64_t repeatWindow = 2000;  // µs
    double duplicateWindow = 0.1;      // s
    double saQueryWindow = 0.01;       // s
    double saQueryTimeout = 1.024;     // s
    double blockAckAnswer = 0.005;     // s, request to answer when no TSF is available
    double unplacedHandover = 1.0;     // s
    double radioSilence = 1.0;         // s
    double surveyQuietBusy = 0.5;      // share 0...1, carried along for readers elsewhere

    static EngineConfiguration defaults() { return {}; }

    // The signal offset for a band: the map's value for the band's text; 0 for an unknown band or
    // a band without an entry.
    double rssiOffsetFor(std::optional<Band> band) const;

    friend bool operator==(const EngineConfiguration&, const EngineConfiguration&) = default;
};

// All 27 keys, named as the fields.
void to_json(nlohmann::json& j, const EngineConfiguration& configuration);
// From the "engine" object: an absent or null key keeps its default, unknown keys are ignored.
// A value of the wrong type, or an interval that is not a positive finite number, fails the
// whole decode with JSONDecodingError and leaves `configuration` as it was.
void from_json(const nlohmann::json& j, EngineConfiguration& configuration);

} // namespace veltrane
