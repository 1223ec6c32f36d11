/*
 * Checks how a request is built and identified, and how a client that replays recorded answers
 * uses that identity. The recording key derived from path and query picks the list of answers, so
 * requests that differ only in paging draw on the same list. The remaining tests cover tokens read
 * from environment variables, the hiding of a token's value when it is printed, and the texts of
 * the roles.
 */
#include "mist/MistClient.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace veltrane {
namespace {

using Item = MistRequest::QueryItem;

// A slash inside a part becomes %2F, so a part cannot add a segment to the path. Other text is
// encoded byte by byte, as the two UTF-8 bytes C3 A9 show, while = & ~ . _ - : @ stay as they are.
TEST(MistRequestTest, PartsArePercentEncodedSegments) {
    const struct {
        std::vector<std::string> parts;
        const char* path;
    } cases[] = {
        {{"sites", "s1", "stats", "clients"}, "/api/v1/sites/s1/stats/clients"},
        {{"sites", "a/b"}, "/api/v1/sites/a%2Fb"},
        {{"x y", "100%", "a?b#c", "\xc3\xa9", "k=v&w", "~._-:@"}, "/api/v1/x%20y/100%25/a%3Fb%23c/%C3%A9/k=v&w/~._-:@"},
        {{}, "/api/v1/"},
    };
    for (const auto& c : cases) EXPECT_EQ(MistRequest::fromParts(c.parts).path, c.path);
    const auto request = MistRequest::fromParts({"self"}, {{"b", "2"}, {"a", std::nullopt}});
    // The query keeps the order given, and a name without a value stays distinct from one with an
    // empty value.
    EXPECT_EQ(request.query, (std::vector<Item>{{"b", "2"}, {"a", std::nullopt}}));
}

TEST(MistRequestTest, RecordingKeyLeavesOutPagingAndSortsTheRest) {
    const MistRequest plain{"/api/v1/sites/s/stats/clients/c", {}};
    EXPECT_EQ(plain.recordingKey(), "/api/v1/sites/s/stats/clients/c");

    const MistRequest paged{"/api/v1/x",
                            {{"start", "1"}, {"end", "2"}, {"duration", "1h"}, {"limit", "100"}, {"page", "3"}}};
    EXPECT_EQ(paged.recordingKey(), "/api/v1/x");

    const MistRequest some{"/api/v1/x", {{"mac", "0c1a2b3c4d5e"}, {"start", "5"}, {"a", "x+y"}, {"flag", std::nullopt}}};
    // start is dropped, the rest is sorted by name, a missing value is written as an empty one,
    // and x+y is not encoded.
    EXPECT_EQ(some.recordingKey(), "/api/v1/x?a=x+y&flag=&mac=0c1a2b3c4d5e");
    const MistRequest reordered{"/api/v1/x", {{"flag", std::nullopt}, {"a", "x+y"}, {"mac", "0c1a2b3c4d5e"}, {"end", "9"}}};
    EXPECT_EQ(reordered.recordingKey(), some.recordingKey());
    // An equal key does not mean equal requests: these two still differ in query order and paging.
    EXPECT_NE(reordered, some);
}

TEST(MistRequestTest, EqualAndHashedOverPathAndQuery) {
    const MistRequest a{"/api/v1/x", {{"k", "v"}}};
    const MistRequest b{"/api/v1/x", {{"k", std::nullopt}}};
    const MistRequest c{"/api/v1/y", {{"k", "v"}}};
    // a goes in twice and counts once, while b differs from it only in having no value for k.
    std::unordered_set<MistRequest> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(MistRequest{"/api/v1/x", {{"k", "v"}}}));
}

TEST(ReplayMistClientTest, HandsOutAnswersInOrderAndRepeatsTheLast) {
    const MistRequest clients{"/api/v1/sites/s/stats/clients/c", {{"start", "1"}}};
    const MistRequest events{"/api/v1/sites/s/clients/c/events", {}};
    ReplayMistClient replay("org", {
                                       {clients.recordingKey(), {MistJSON("first"), MistJSON("second")}},
                                       {events.recordingKey(), {MistError::notFound(events.path)}},
                                       {"/api/v1/empty", {}},
                                   });
    EXPECT_EQ(replay.orgID(), "org");
    EXPECT_EQ(replay.budget(), nullptr);
    EXPECT_EQ(replay.get(clients), MistJSON("first"));
    // Another start gives the same recording key, so this call takes the second answer from the
    // same list. With the list used up, the next call gets the last answer again.
    EXPECT_EQ(replay.get(MistRequest{clients.path, {{"start", "99"}}}), MistJSON("second"));
    EXPECT_EQ(replay.get(clients), MistJSON("second"));

    const auto failure = [&](const MistRequest& request) -> std::optional<MistError> {
        try {
            (void)replay.get(request);
        } catch (const MistError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(failure(events), MistError::notFound(events.path));
    const MistRequest unknown{"/api/v1/other", {{"b", "1"}, {"a", std::nullopt}}};
    EXPECT_EQ(failure(unknown), MistError::notRecorded("/api/v1/other?a=&b=1"));
    // A key recorded with an empty list has no last answer to repeat, so it fails like an unknown
    // key.
    EXPECT_EQ(failure(MistRequest{"/api/v1/empty", {}}), MistError::notRecorded("/api/v1/empty"));

    const auto asked = replay.requests();
    // Three answered and three failed calls: failures are logged too, and each request is kept as
    // it was asked, paging included.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[1], (MistRequest{clients.path, {{"start", "99"}}}));
    EXPECT_EQ(asked[4], unknown);
}

TEST(ReplayMistClientTest, AnswersEvenWhenStopped) {
    const MistRequest request{"/api/v1/self", {}};
    ReplayMistClient replay("org", {{request.recordingKey(), {MistJSON(1)}}});
    std::stop_source stop;
    stop.request_stop();
    // The stop was requested before the call, yet the recorded answer is still returned.
    EXPECT_EQ(replay.get(request, stop.get_token()), MistJSON(1));
}

TEST(EnvironmentMistTokenStoreTest, ReadsTheRolesVariableWhenNotEmpty) {
    const EnvironmentMistTokenStore store({{"VELTRANE_MIST_TOKEN", " abc def "}, {"VELTRANE_MIST_HELPDESK_TOKEN", ""}});
    // The spaces around and inside the value are kept; only an empty or absent variable reads as
    // no token.
    EXPECT_EQ(store.read(MistRole::observer), MistToken{" abc def "});
    EXPECT_EQ(store.read(MistRole::helpdesk), std::nullopt);
    EXPECT_EQ(EnvironmentMistTokenStore({}).read(MistRole::observer), std::nullopt);
    EXPECT_EQ(EnvironmentMistTokenStore::variables().at(MistRole::helpdesk), "VELTRANE_MIST_HELPDESK_TOKEN");
}

TEST(MistTokenTest, NeverPrintsItsValue) {
    const MistToken token{"s3cret"};
    std::ostringstream out;
    out << token;
    EXPECT_EQ(out.str(), "<token>");
    EXPECT_EQ(fmt::format("{}", token), "<token>");
    EXPECT_EQ(token.description(), "<token>");
    // GoogleTest prints the operands of a failed comparison this way, so a failing check on tokens
    // does not reveal them either.
    EXPECT_EQ(::testing::PrintToString(token), "<token>");
}

TEST(MistRoleTest, TextsInOrder) {
    EXPECT_EQ(rawValue(allMistRoles[0]), "observer");
    EXPECT_EQ(rawValue(allMistRoles[1]), "helpdesk");
    EXPECT_EQ(mistRoleFromRaw("helpdesk"), MistRole::helpdesk);
    // The match is case-sensitive. An unknown text gives nullopt here, but throws when decoded
    // from JSON.
    EXPECT_EQ(mistRoleFromRaw("Observer"), std::nullopt);
    EXPECT_EQ(nlohmann::json(MistRole::helpdesk), "helpdesk");
    EXPECT_EQ(nlohmann::json("observer").get<MistRole>(), MistRole::observer);
    EXPECT_THROW((void)nlohmann::json("admin").get<MistRole>(), JSONDecodingError);
}

} // namespace
} // namespace veltrane
