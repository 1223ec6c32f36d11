#include "mist/MistFailure.hpp"

#include "mist/MistError.hpp"
#include "mist/MistSeries.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Kind = MistFailure::Kind;

struct Poll {
    double time;
    std::optional<MistError> error;
};

static std::optional<std::vector<MistFailure>> runsOf(const std::vector<Poll>& polls) {
    MistSeries series;
    for (const auto& poll : polls) series.notePoll(poll.error, poll.time);
    return series.failures;
}

TEST(MistFailureTest, PollsExtendEndAndStartRuns) {
    const auto network = MistError::network("down");
    struct Case {
        const char* name;
        std::vector<Poll> polls;
        std::optional<std::vector<MistFailure>> runs;
    };
    const std::vector<Case> cases{
        {"one run ended by a clean poll",
         {{10, network}, {40, network}, {70, std::nullopt}},
         std::vector<MistFailure>{{Kind::unreachable, 10, 70}}},
        {"a change of kind ends one run and starts the next",
         {{10, MistError::rateLimited(5)}, {40, MistError::budgetExhausted(30)}},
         std::vector<MistFailure>{{Kind::rateLimited, 10, 40}, {Kind::budget, 40, std::nullopt}}},
        {"a first clean poll leaves no list", {{10, std::nullopt}}, std::nullopt},
        {"then an HTTP error opens a run",
         {{10, std::nullopt}, {100, MistError::http(500, "x")}},
         std::vector<MistFailure>{{Kind::unreachable, 100, std::nullopt}}},
        {"two errors of one kind stay one run",
         {{10, MistError::unauthorized()}, {20, MistError::noToken(MistRole::observer)}},
         std::vector<MistFailure>{{Kind::tokenRefused, 10, std::nullopt}}},
        {"a clean poll after a closed run changes nothing",
         {{10, network}, {20, std::nullopt}, {30, std::nullopt}},
         std::vector<MistFailure>{{Kind::unreachable, 10, 20}}},
    };
    for (const auto& c : cases) EXPECT_EQ(runsOf(c.polls), c.runs) << c.name;
}

TEST(MistFailureTest, OpenFailureIsTheLastRunWhileItLasts) {
    MistSeries series;
    EXPECT_EQ(series.openFailure(), std::nullopt);
    series.failures = std::vector<MistFailure>{{Kind::notFound, 5, 9}};
    EXPECT_EQ(series.openFailure(), std::nullopt);
    series.failures->push_back({Kind::forbidden, 20, std::nullopt});
    EXPECT_EQ(series.openFailure(), (MistFailure{Kind::forbidden, 20, std::nullopt}));
}

TEST(MistFailureTest, EveryErrorHasItsKind) {
    const std::vector<std::pair<MistError, Kind>> table{
        {MistError::notAnAPIURL("u"), Kind::unreachable},   {MistError::notAPortalURL("u"), Kind::unreachable},
        {MistError::invalidOrgID("o"), Kind::unreachable},  {MistError::http(502, "m"), Kind::unreachable},
        {MistError::network("n"), Kind::unreachable},       {MistError::invalidResponse("r"), Kind::unreachable},
        {MistError::notRecorded("k"), Kind::unreachable},   {MistError::missingOrgID(), Kind::unreachable},
        {MistError::noToken(MistRole::helpdesk), Kind::tokenRefused},
        {MistError::keychain(-1), Kind::tokenRefused},      {MistError::unauthorized(), Kind::tokenRefused},
        {MistError::forbidden("p"), Kind::forbidden},       {MistError::notFound("p"), Kind::notFound},
        {MistError::rateLimited(std::nullopt), Kind::rateLimited},
        {MistError::budgetExhausted(3), Kind::budget},
    };
    for (const auto& [error, kind] : table) EXPECT_EQ(MistFailure::kindOf(error), kind) << error.what();
}

TEST(MistFailureTest, RawValuesAndTexts) {
    const std::vector<std::tuple<Kind, std::string_view, std::string_view>> table{
        {Kind::unreachable, "unreachable", "not reachable"},
        {Kind::tokenRefused, "tokenRefused", "token refused"},
        {Kind::forbidden, "forbidden", "token\u2019s role refused"},
        {Kind::notFound, "notFound", "client not found"},
        {Kind::rateLimited, "rateLimited", "rate limit reached"},
        {Kind::budget, "budget", "own call budget used up"},
    };
    for (const auto& [kind, raw, text] : table) {
        EXPECT_EQ(MistFailure::rawValue(kind), raw);
        EXPECT_EQ(MistFailure::kindFromRaw(raw), kind);
        EXPECT_EQ(MistFailure::text(kind), text);
    }
    EXPECT_EQ(MistFailure::kindFromRaw("offline"), std::nullopt);
}

} // namespace
} // namespace veltrane
