#pragma once

// What an untested reason calls for: a step at the sensor that would answer the question, or a
// limit of the measurement that no step can lift. Keyed by the judges' own reason constants, so a
// reason cannot silently lose its remedy to a mistyped apostrophe.

#include "hints/engine/Steps.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace veltrane::HintEngine {

struct Remedy {
    struct StepCase {
        Step::ID id = Step::ID::traffic;
        friend bool operator==(const StepCase&, const StepCase&) = default;
    };
    struct LimitCase {
        std::string text;
        friend bool operator==(const LimitCase&, const LimitCase&) = default;
    };
    std::variant<StepCase, LimitCase> value;

    static Remedy step(Step::ID id) { return Remedy{StepCase{id}}; }
    static Remedy limit(std::string text) { return Remedy{LimitCase{std::move(text)}}; }
    const Step::ID* stepID() const {
        const auto* s = std::get_if<StepCase>(&value);
        return s ? &s->id : nullptr;
    }
    const std::string* limitText() const {
        const auto* l = std::get_if<LimitCase>(&value);
        return l ? &l->text : nullptr;
    }

    friend bool operator==(const Remedy&, const Remedy&) = default;
};

// Built once on first use, then only read.
const std::map<std::string, Remedy, std::less<>>& remedies();

// The limit that "bands of the client unknown" becomes while the client's profile is known.
inline constexpr std::string_view noOtherBandLimit = "the client\u2019s (re)association names no other band";

// The untested reasons that have no remedy: nothing at the sensor lifts them, and they say
// nothing about the recording beyond the moment.
inline constexpr std::array<std::string_view, 2> reasonsWithoutRemedy{UntestedReason::macAsleep,
                                                                    UntestedReason::radioDeaf};

} // namespace veltrane::HintEngine
