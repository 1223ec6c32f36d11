#pragma once

// Reading a judge's result in the rule tests, and facts made the way the builders leave them.

#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace veltrane::RuleChecks {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline const double notANumber = std::numeric_limits<double>::quiet_NaN();

inline double below(double x) { return std::nextafter(x, -inf); }
inline double above(double x) { return std::nextafter(x, inf); }

enum class Kind { found, passed, untested };

inline Kind kind(const Check::Result& result) {
    if (std::holds_alternative<Hint>(result)) return Kind::found;
    return std::holds_alternative<Check::Passed>(result) ? Kind::passed : Kind::untested;
}

inline bool isFound(const Check::Result& result) { return std::holds_alternative<Hint>(result); }

// The finding; an empty hint (and a failed expectation in the caller) otherwise.
inline Hint found(const Check::Result& result) {
    const auto* hint = std::get_if<Hint>(&result);
    return hint ? *hint : Hint{};
}

inline std::string reason(const Check::Result& result) {
    const auto* untested = std::get_if<Check::Untested>(&result);
    return untested ? untested->reason : "";
}

// A window in which the sensor follows the client on its AP.
inline HintFacts seenFacts() {
    HintFacts facts;
    facts.serving = "02:00:00:00:00:01";
    facts.loginCaptured = true;
    return facts;
}

// A deauthentication the AP sent on an established connection.
inline HintFacts::Disconnect apFrame(std::optional<std::int64_t> reason, double time = 10) {
    HintFacts::Disconnect d;
    d.reason = reason;
    d.endsConnection = true;
    d.time = time;
    return d;
}

// A deauthentication the client sent, with the order the builder gives such a frame.
inline HintFacts::Disconnect clientFrame(std::optional<std::int64_t> reason, double time = 10) {
    auto d = apFrame(reason, time);
    d.fromClient = true;
    d.order.initiator = Initiator::client;
    d.order.sign = HintFacts::Disconnect::Order::Sign::fromClient;
    return d;
}

} // namespace veltrane::RuleChecks
