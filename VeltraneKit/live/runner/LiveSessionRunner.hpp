#pragma once

#include "live/runner/LiveSession.hpp"
#include "sensor/SensorClaim.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

struct LiveSession::Runner {
    // Who holds the sensor once the session's claim was lost.
    struct LostHold {
        // Another session holds it.
        struct Taken {
            SensorHolder holder;
            friend bool operator==(const Taken&, const Taken&) = default;
        };
        // No answer within the probe limit.
        struct Silent {
            friend bool operator==(const Silent&, const Silent&) = default;
        };
        // Nobody, or this session without the recorder.
        struct Free {
            friend bool operator==(const Free&, const Free&) = default;
        };
        // This session's name, through the sensor's own recorder.
        struct Recording {
            friend bool operator==(const Recording&, const Recording&) = default;
        };

        using Value = std::variant<Taken, Silent, Free, Recording>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        LostHold(Case hold) : value(std::move(hold)) {}

        friend bool operator==(const LostHold&, const LostHold&) = default;
    };
};

} // namespace veltrane
