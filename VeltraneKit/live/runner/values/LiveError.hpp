#pragma once

// How a live session fails. what() is the finished sentence the live run shows unchanged, without
// a closing full stop.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/Error.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorFailure.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

class LiveError : public Error {
public:
    // The sensor cannot be used: the failure's own sentence.
    struct Sensor {
        SensorFailure failure;
        friend bool operator==(const Sensor&, const Sensor&) = default;
    };
    // "The client was not seen in <whole seconds> s. Check the MAC, or ask the user to make traffic"
    struct ClientNotFound {
        double seconds = 0;
        friend bool operator==(const ClientNotFound&, const ClientNotFound&) = default;
    };
    // "No beacon of <bssid> was heard. Its channel and width are unknown"
    struct NoChannel {
        MACAddress bssid;
        friend bool operator==(const NoChannel&, const NoChannel&) = default;
    };
    // "The sensor connection dropped (<radio>)"
    struct ConnectionDropped {
        Radio radio = Radio::capA;
        friend bool operator==(const ConnectionDropped&, const ConnectionDropped&) = default;
    };
    // "The capture on <radio> ended again after a restart: <text>"
    struct CaptureEnded {
        Radio radio = Radio::capA;
        std::string text;
        friend bool operator==(const CaptureEnded&, const CaptureEnded&) = default;
    };
    // "The sensor refused '<command>': <message>"
    struct TuneRefused {
        std::string command;
        std::string message;
        friend bool operator==(const TuneRefused&, const TuneRefused&) = default;
    };
    // "The sweep on <radio> ended again after a restart: <text>"
    struct SweepEnded {
        Radio radio = Radio::capA;
        std::string text;
        friend bool operator==(const SweepEnded&, const SweepEnded&) = default;
    };
    // "The sensor is in use by <holder>. Taking it over ends that session"
    struct Held {
        SensorHolder holder;
        friend bool operator==(const Held&, const Held&) = default;
    };
    // "Another session took the sensor over: <holder>", or without a holder the sentence that the
    // connection dropped or another session took over.
    struct ClaimLost {
        std::optional<SensorHolder> holder;
        friend bool operator==(const ClaimLost&, const ClaimLost&) = default;
    };
    // The sensor's software is older than this app works with; how to update depends on whether
    // the sensor knows the update at all (interface 1 or more).
    struct SensorOutdated {
        std::int64_t interface = 0;
        friend bool operator==(const SensorOutdated&, const SensorOutdated&) = default;
    };
    // The sensor's last install was cut off.
    struct SensorIncomplete {
        friend bool operator==(const SensorIncomplete&, const SensorIncomplete&) = default;
    };

    using Value = std::variant<Sensor, ClientNotFound, NoChannel, ConnectionDropped, CaptureEnded, TuneRefused,
                               SweepEnded, Held, ClaimLost, SensorOutdated, SensorIncomplete>;

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    LiveError(Case error) : LiveError(Value(std::move(error)), 0) {}

    const Value& value() const noexcept { return value_; }
    const std::string& description() const noexcept { return message(); }

    friend bool operator==(const LiveError& a, const LiveError& b) { return a.value_ == b.value_; }

private:
    LiveError(Value value, int);
    Value value_;
};

} // namespace veltrane
