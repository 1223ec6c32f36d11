#pragma once

// Reading a judge's result in the rule tests, and roams made as the facts leave them.

#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace veltrane::testing {

inline bool isPassed(const Check::Result& result) { return std::holds_alternative<Check::Passed>(result); }

inline std::string reasonOf(const Check::Result& result) {
    const auto* untested = std::get_if<Check::Untested>(&result);
    return untested ? untested->reason : "<not untested>";
}

// The finding, failing the test when the judge did not find.
inline Hint findingOf(const Check::Result& result) {
    const auto* hint = std::get_if<Hint>(&result);
    EXPECT_NE(hint, nullptr) << (isPassed(result) ? "passed" : "untested: " + reasonOf(result));
    return hint ? *hint : Hint{};
}

// A completed roam from one BSSID to another, 100 ms long, sent by nobody.
inline HintFacts::RoamFact roam(double time, std::string from, std::string to,
                                Roam::Method method = Roam::Method::ft) {
    HintFacts::RoamFact fact;
    fact.time = time;
    fact.from = std::move(from);
    fact.to = std::move(to);
    fact.method = method;
    fact.outcome = "completed";
    fact.duration = 0.1;
    return fact;
}

inline HintFacts::RoamFact refusedRoam(double time, std::string to, std::optional<std::int64_t> status,
                                       Roam::Method method = Roam::Method::ft) {
    auto fact = roam(time, "aa:aa:aa:aa:aa:01", std::move(to), method);
    fact.outcome = "refused";
    fact.status = status;
    fact.duration.reset();
    return fact;
}

} // namespace veltrane::testing
