#pragma once

// Every limit the hint engine and its rules hold a measured value against, with its compiled-in
// default. One value is handed to every judge; the user overrides single values through the
// "hints" object of the thresholds file, and a judged verdict carries the values it was judged with.

#include "hints/base/HintResults.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

struct BlockAckCounts;

// The one table of the thresholds: field, kind (whole: signed 64-bit; number: double), default.
// The struct, the JSON form, equality and the key list are all made from it, in this order.
#define VELTRANE_HINT_THRESHOLDS(X)                                                                \
    X(whole, minimumBlockAcks, 20)                                                                 \
    X(whole, minimumMPDUs, 50)                                                                     \
    X(whole, minimumGivenUp, 20)                                                                   \
    X(number, baLow, 0.9)                                                                          \
    X(number, baGood, 0.97)                                                                        \
    X(whole, otherStations, 2)                                                                     \
    X(whole, radioClients, 3)                                                                      \
    X(whole, radioClientFrames, 100)                                                               \
    X(number, powerSaveLossShare, 2.0 / 3.0)                                                       \
    X(number, stickyMargin, 8.0)                                                                   \
    X(number, stickyServingMax, -70.0)                                                             \
    X(number, clientNearSensor, -60.0)                                                             \
    X(number, coverageWeak, -72.0)                                                                 \
    X(whole, minimumBeacons, 20)                                                                   \
    X(number, sensorAPStrong, -60.0)                                                               \
    X(number, mistClientWeak, -75.0)                                                               \
    X(whole, powerCapabilityLow, 15)                                                               \
    X(number, mistSNRLow, 20.0)                                                                    \
    X(number, utilNonWiFiHigh, 20.0)                                                               \
    X(whole, coChannelMany, 3)                                                                     \
    X(number, coChannelFloor, -82.0)                                                               \
    X(number, qbssHigh, 0.6)                                                                       \
    X(number, qbssBusy, 0.8)                                                                       \
    X(number, retryHigh, 0.1)                                                                      \
    X(number, retransmitHigh, 0.15)                                                                \
    X(number, levelJump, 0.075)                                                                    \
    X(whole, levelWindows, 4)                                                                      \
    X(number, retransmitCaptureShare, 0.9)                                                         \
    X(number, minimumCaptureShare, 0.9)                                                            \
    X(whole, minimumRTS, 20)                                                                       \
    X(number, lowRateShare, 0.25)                                                                  \
    X(number, oneStreamShare, 0.75)                                                                \
    X(whole, oneStreamFrames, 1000)                                                                \
    X(number, dozeWakesPerMinute, 20.0)                                                            \
    X(number, dozeMedian, 0.2)                                                                     \
    X(number, dozeBurstShare, 0.5)                                                                 \
    X(number, rateControlTopShare, 0.8)                                                            \
    X(number, rateControlNextTry, 0.8)                                                             \
    X(number, rateControlBelowFailed, 0.02)                                                        \
    X(number, goodSignal, -65.0)                                                                   \
    X(number, shortBandStay, 60.0)                                                                 \
    X(number, rateCaptureShare, 0.9)                                                               \
    X(number, radiusSlow, 1.0)                                                                     \
    X(number, radiusTimeout, 5.0)                                                                  \
    X(number, rejoinWindow, 60.0)                                                                  \
    X(number, inactivityWindow, 60.0)                                                              \
    X(number, senderSignalMargin, 6.0)                                                             \
    X(whole, senderSequenceSteps, 16)                                                              \
    X(number, silentFor, 10.0)                                                                     \
    X(whole, silentFrames, 20)                                                                     \
    X(number, dropFractionHigh, 0.01)                                                              \
    X(whole, droppedHigh, 100)                                                                     \
    X(number, beaconLoss, 2.0)                                                                     \
    X(number, dhcpSlow, 3.0)                                                                       \
    X(number, arpSlow, 0.5)                                                                        \
    X(number, dnsSlow, 0.5)                                                                        \
    X(number, powerPoEPlus, 25500.0)                                                               \
    X(whole, uplinkSpeedLow, 1000)                                                                 \
    X(whole, uplinkErrors, 10)                                                                     \
    X(number, uplinkErrorShare, 0.001)                                                             \
    X(number, apRestartNear, 180.0)                                                                \
    X(number, apEventNear, 60.0)                                                                   \
    X(number, slowRoam, 0.15)                                                                      \
    X(whole, pingPongRoams, 3)                                                                     \
    X(number, pingPongWindow, 60.0)                                                                \
    X(whole, btmDeclined, 3)                                                                       \
    X(whole, btmDeclinedImminent, 1)                                                               \
    X(number, btmResponseWindow, 10.0)                                                             \
    X(number, windowLength, 20.0)                                                                  \
    X(number, rateLimitBelow, 0.97)                                                                \
    X(number, rateLimitDownlinkAbove, 1.1)                                                         \
    X(number, rateLimitUplinkAbove, 1.25)                                                          \
    X(number, rateLimitRoom, 0.3)                                                                  \
    X(number, windowStep, 5.0)                                                                     \
    X(number, joinStart, 3.0)                                                                      \
    X(number, notHeardSpan, 30.0)

struct HintConfiguration {
    using whole = std::int64_t;
    using number = double;

#define VELTRANE_HINT_FIELD(kind, name, value) kind name = static_cast<kind>(value);
    VELTRANE_HINT_THRESHOLDS(VELTRANE_HINT_FIELD)
#undef VELTRANE_HINT_FIELD

    static HintConfiguration defaults() { return {}; }

    // The field names in field order: the JSON keys.
    static const std::vector<std::string_view>& keys();

    // The delivery share of a Block Ack count, or absent when the count is too small to tell.
    std::optional<double> deliverySuccess(const BlockAckCounts& counts) const;
    // good at or above goodSignal, fair strictly above mistClientWeak, else poor (NaN is poor).
    std::optional<Grade> signalGrade(std::optional<double> signal) const;
    struct ChannelLoad {
        bool busy = false;
        double load = 0;
    };
    // An absent load counts as 0.
    ChannelLoad channelBusy(std::optional<double> load) const;
    // The grade of a delivery share beside its retransmission measure (absent counts as 0).
    std::optional<Grade> deliveryGrade(std::optional<double> success, std::optional<double> measure) const;

    // Every field compared as a number: a NaN threshold makes two configurations unequal.
    friend bool operator==(const HintConfiguration&, const HintConfiguration&) = default;
};

// All 76 keys, always, in field order; a threshold that is not finite fails with JSONEncodingError.
void to_json(nlohmann::json& j, const HintConfiguration& configuration);
// Key by key over the defaults: absent or null keeps the default, unknown keys are ignored. A
// number of the wrong kind fails the whole read with JSONDecodingError naming the first bad key
// in field order; a whole field takes 20.0 as 20 but refuses a fraction or a value beyond 64 bits.
void from_json(const nlohmann::json& j, HintConfiguration& configuration);

// A threshold shown as whole units: truncated as a double and written with its digits, "–" when
// it is not finite. Never converted to an integer, so a huge value from the user's file is safe.
std::string truncatedText(double value);

} // namespace veltrane
