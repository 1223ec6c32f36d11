/*
 * Checks that a JudgedVerdict survives the way to JSON and back, and which changes between two
 * hint reports count as a different verdict. Both tests build their reports from the two helpers,
 * which hold everything but rule, note, outcome and hints constant.
 */
#include "recording/JudgedVerdict.hpp"

#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

using namespace veltrane;
using nlohmann::json;

namespace {

Hint finding(const std::string& rule, bool note = false) {
    Hint hint;
    hint.rule = RuleName(rule);
    hint.outcome = Outcome::apSide;
    hint.title = rule;
    hint.note = note;
    return hint;
}

HintReport report(Outcome outcome, const std::vector<Hint>& hints) {
    HintReport r;
    r.outcome = outcome;
    r.hints = hints;
    r.reason = "because";
    return r;
}

} // namespace

TEST(JudgedVerdict, RoundTripsWithAndWithoutABuild) {
    JudgedVerdict verdict{report(Outcome::apSide, {finding("retries")}), HintConfiguration{}, std::nullopt, 1700000000.5};
    // An empty object decodes without an error, so each setting of the configuration can be absent
    // from stored JSON.
    verdict.configuration = json::object().get<HintConfiguration>();
    const json bare = verdict;
    EXPECT_FALSE(bare.contains("app"));
    // Without a build the key is left out, not written as null, which leaves time, report and
    // configuration.
    EXPECT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare.get<JudgedVerdict>(), verdict);

    verdict.app = AppBuild{"1.2", "abc"};
    const json built = verdict;
    EXPECT_EQ(built.get<JudgedVerdict>(), verdict);

    // An unknown key is ignored, and a null build reads like an absent one.
    auto extra = built;
    extra["later"] = {1, 2};
    extra["app"] = nullptr;
    auto withoutBuild = verdict;
    withoutBuild.app.reset();
    EXPECT_EQ(extra.get<JudgedVerdict>(), withoutBuild);

    for (const auto* key : {"time", "report", "configuration"}) {
        auto missing = built;
        missing.erase(key);
        EXPECT_THROW(missing.get<JudgedVerdict>(), JSONDecodingError) << key;
    }
    auto textTime = built;
    textTime["time"] = "noon";
    EXPECT_THROW(textTime.get<JudgedVerdict>(), JSONDecodingError);

    // JSON has no number for infinity, so encoding has to throw.
    verdict.time = std::numeric_limits<double>::infinity();
    EXPECT_THROW(static_cast<void>(json(verdict)), JSONEncodingError);
}

TEST(JudgedVerdict, OnlyTheOutcomeAndTheFindingsMakeADifferentVerdict) {
    const auto base = report(Outcome::apSide, {finding("a"), finding("b")});
    struct Case {
        const char* name;
        HintReport other;
        bool differs;
    };
    // Findings compare as a collection in which order is ignored but repeats count: a, b, a
    // differs from a, b. Notes are left out of it.
    const std::vector<Case> cases{
        {"same findings in another order", report(Outcome::apSide, {finding("b"), finding("a")}), false},
        {"a note added", report(Outcome::apSide, {finding("a"), finding("n", true), finding("b")}), false},
        {"another outcome", report(Outcome::clientSide, {finding("a"), finding("b")}), true},
        {"a rule found twice", report(Outcome::apSide, {finding("a"), finding("b"), finding("a")}), true},
        {"a finding fewer", report(Outcome::apSide, {finding("a")}), true},
        {"another rule", report(Outcome::apSide, {finding("a"), finding("c")}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HintReport::differsInVerdict(base, c.other), c.differs) << c.name;
        // Asked both ways round, so a finding that only one side has is noticed whichever side
        // that is.
        EXPECT_EQ(HintReport::differsInVerdict(c.other, base), c.differs) << c.name;
    }
}
