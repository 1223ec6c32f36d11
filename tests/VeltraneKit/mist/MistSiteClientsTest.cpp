/*
 * Follows a client search from typed text to displayed entries: text becomes queries, a
 * ReplayMistClient answers them from a table of prepared results, and the summaries read from
 * those answers are merged and matched against text. The replay client also records its requests,
 * which lets the tests check the path and parameters that were sent. Text matching depends on
 * Unicode rules, so the tests run in a fixture with a fixed locale.
 */
#include "mist/MistClientQuery.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistError.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace veltrane {
namespace {

using Answers = std::map<std::string, std::vector<ReplayMistClient::Result>>;
using Field = MistClientQuery::Field;

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// ICU's default locale belongs to the whole process, so it is set before each test and put back
// afterwards; otherwise the setting would leak into tests that run later.
class MistSiteClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ICU calls do nothing when the status they are given already holds a failure, so it has
        // to start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(environment_, status);
    }
    // Read while the fixture object is constructed, which happens before SetUp replaces the
    // default.
    icu::Locale environment_ = icu::Locale::getDefault();
};

TEST_F(MistSiteClientsTest, TypedTextBecomesQueries) {
    // Text that is not a full address is searched twice, as a hostname and as a username, with the
    // caller's limit of 50.
    const auto wildcard = [](std::string value) {
        return std::vector<MistClientQuery>{{Field::hostname, value, 50, std::nullopt},
                                            {Field::username, value, 50, std::nullopt}};
    };
    // A full address in any of the three notations gives one query with limit 20, whatever limit
    // the caller passed. Spaces, tabs and no-break spaces are trimmed but a newline is not, so an
    // address followed by a newline becomes a wildcard search. Blank text trims to nothing and
    // leaves the two asterisks.
    const struct {
        const char* typed;
        std::vector<MistClientQuery> queries;
    } cases[] = {
        {" \t0C-1A-2B-3C-4D-5E\u00a0 ", {{Field::mac, "0c1a2b3c4d5e", 20, std::nullopt}}},
        {"0c:1a:2b:3c:4d:5e", {{Field::mac, "0c1a2b3c4d5e", 20, std::nullopt}}},
        {"0c1a.2b3c.4d5e", {{Field::mac, "0c1a2b3c4d5e", 20, std::nullopt}}},
        {"4d5e", wildcard("*4d5e*")},
        {" laptop\n", wildcard("*laptop\n*")},
        {"0c1a2b3c4d5e\n", wildcard("*0c1a2b3c4d5e\n*")},
        {"  ", wildcard("**")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(MistClientQuery::siteQueries(c.typed, 50), c.queries);
    }
}

TEST_F(MistSiteClientsTest, SiteSearchSendsTheQueryAndPassesFailuresOn) {
    // The keys name just the parameter that selects an answer; limit and duration are sent as well
    // and do not prevent the match.
    const ReplayMistClient client("org", Answers{
        {"/api/v1/sites/s/clients/search?hostname=*lap*", {json(R"({"results": [{"mac": "0c1a2b3c4d5e"}], "total": 1})")}},
        {"/api/v1/sites/s/clients/search?mac=0c1a2b3c4d5e", {MistError::forbidden("/p")}}});
    // The first of the two queries is the hostname one, which is what the first answer is keyed
    // on.
    auto query = MistClientQuery::siteQueries("lap", 7)[0];
    query.duration = "1d";
    const auto search = client.searchSiteClients("s", query);
    ASSERT_EQ(search.results.size(), 1u);
    EXPECT_EQ(search.total, 1);
    EXPECT_EQ(client.requests()[0].path, "/api/v1/sites/s/clients/search");
    EXPECT_EQ(client.requests()[0].query,
              (std::vector<MistRequest::QueryItem>{{"hostname", "*lap*"}, {"limit", "7"}, {"duration", "1d"}}));
    EXPECT_THROW(client.searchSiteClients("s", MistClientQuery::mac(MACAddress(0x0c1a2b3c4d5e))), MistError);
}

TEST_F(MistSiteClientsTest, SiteClientListLetsStatisticsMembersOverride) {
    // The first client has rival members: the empty hostname gives way to last_hostname, while
    // ap_mac, proto, manufacture and last_seen win over last_ap, protocol, mfg and timestamp. In
    // the second, ap_mac and last_seen cannot be read, so last_ap and timestamp 9 are used
    // instead.
    const ReplayMistClient client("org", Answers{{"/api/v1/sites/s/stats/clients", {json(R"([
        {"mac": "000000000001", "last_hostname": "search-name", "hostname": "", "username": "u", "ip": "10.0.0.1",
         "last_ap": "5c5b35000001", "ap_mac": "5C-5B-35-00-00-02", "ssid": "corp", "proto": "ax", "protocol": "ac",
         "manufacture": "Apple", "mfg": "Other", "timestamp": 5, "last_seen": "1718000000.5"},
        {"mac": "000000000002", "hostname": "stats-name", "ap_mac": "nope", "last_ap": "5c5b35000001",
         "username": 3, "last_seen": "soon", "timestamp": 9, "proto": null},
        7])")}}});
    const auto clients = client.siteClients("s");
    ASSERT_EQ(clients.size(), 3u);
    EXPECT_EQ(clients[0].hostname, "search-name");
    EXPECT_EQ(clients[0].username, "u");
    EXPECT_EQ(clients[0].ip, "10.0.0.1");
    EXPECT_EQ(clients[0].ap, MACAddress(0x5c5b35000002));
    EXPECT_EQ(clients[0].ssid, "corp");
    EXPECT_EQ(clients[0].protocol, "ax");
    EXPECT_EQ(clients[0].manufacturer, "Apple");
    EXPECT_EQ(clients[0].timestamp, 1718000000.5);
    EXPECT_EQ(clients[1].hostname, "stats-name");
    // A number is not taken as a name, so the username stays absent.
    EXPECT_EQ(clients[1].username, std::nullopt);
    EXPECT_EQ(clients[1].ap, MACAddress(0x5c5b35000001));
    EXPECT_EQ(clients[1].timestamp, 9);
    EXPECT_EQ(clients[1].protocol, std::nullopt);
    // The bare 7 still yields an entry, one without an address.
    EXPECT_EQ(clients[2].mac, std::nullopt);
    EXPECT_TRUE(client.requests()[0].query.empty());

    // An object where a list is expected counts as no clients, whereas a request with no prepared
    // answer throws.
    EXPECT_TRUE(ReplayMistClient("org", Answers{{"/api/v1/sites/s/stats/clients", {json("{}")}}}).siteClients("s").empty());
    EXPECT_THROW(ReplayMistClient("org", Answers{}).siteClients("s"), MistError);
}

static MistClientSummary summary(std::string_view text) { return MistClientSummary(json(text)); }

TEST_F(MistSiteClientsTest, MergedKeepsOneEntryPerAddressNewestFirst) {
    // Address 1 appears at 100 and at 4540 with different members, and address 2 appears twice at
    // 1000, which tests both the newer record winning and a tie.
    const std::vector<std::vector<MistClientSummary>> lists{
        {summary(R"({"mac": "000000000001", "hostname": "old-host", "username": "old-user", "timestamp": 100})"),
         summary(R"({"hostname": "no-mac-1"})"),
         summary(R"({"mac": "000000000002", "hostname": "hour", "timestamp": 1000})")},
        {summary(R"({"mac": "000000000001", "ssid": "new", "timestamp": 4540})"),
         summary(R"({"hostname": "no-mac-2"})"),
         summary(R"({"mac": "000000000003", "hostname": "minute", "timestamp": 4540})"),
         summary(R"({"mac": "000000000002", "hostname": "same-time", "timestamp": 1000})"),
         summary(R"({"mac": "000000000004", "hostname": "nan", "timestamp": "nan"})")}};
    const auto merged = MistClientSummary::merged(lists);
    std::vector<std::string> hosts;
    for (const auto& entry : merged) hosts.push_back(entry.hostname.value_or("-"));
    // Newest first, with ties in input order: addresses 1 and 3 share 4540. For address 2 the
    // earlier of the equal records stays, so hour is listed and same-time is not. Entries without
    // an address are never joined, and those without a usable time, including the text nan, go
    // last in input order.
    EXPECT_EQ(hosts, (std::vector<std::string>{"old-host", "minute", "hour", "no-mac-1", "no-mac-2", "nan"}));
    EXPECT_EQ(merged[0].ssid, "new");            // the newer record, whole
    EXPECT_EQ(merged[0].username, "old-user");   // with the names it lacks
    EXPECT_EQ(merged[0].timestamp, 4540);
    EXPECT_TRUE(MistClientSummary::merged({}).empty());
}

TEST_F(MistSiteClientsTest, MatchesNamesWithoutCaseAndAddressDigits) {
    const auto client = summary(R"({"mac": "0c1a2b3c4d5e", "hostname": "Straße-Laptop", "username": "ÉVA"})");
    const auto nameless = summary(R"({"mac": "0c1a2b3c4d5e"})");
    // Names are compared after case folding, which turns ß into ss, and é does not match a plain
    // e. Address separators are ignored, so 4d:5e finds 4d5e. A single digit is too short for an
    // address: 5 finds nothing, and e matches through the hostname alone. Blank text matches
    // nothing, and a trailing newline is not trimmed.
    const struct {
        const char* text;
        bool client;
        bool nameless;
    } cases[] = {
        {"laptop", true, false},   {" STRASSE ", true, false}, {"éva", true, false}, {"4d:5e", true, true},
        {"4D-5E", true, true},     {"e", true, false},         {"5", false, false},  {"", false, false},
        {" \t", false, false},     {"0c1a.2b3c", true, true},  {"5f", false, false}, {"4d5e\n", false, false},
        {"xyz", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MistClientSummary::matches(client, c.text), c.client);
        EXPECT_EQ(MistClientSummary::matches(nameless, c.text), c.nameless);
    }
    // Without an address there are no digits to search, and the hostname does not contain the
    // text.
    EXPECT_FALSE(MistClientSummary::matches(summary(R"({"hostname": "ab"})"), "4d5e"));
}

} // namespace
} // namespace veltrane
