// The site readings and the WLAN settings load over real HTTPS, against a server on 127.0.0.1 that
// answers by request path: what goes on the wire, where the token travels, and how paging and
// failures end the calls.

#include "mist/HTTPMistClient.hpp"
#include "mist/MistSite.hpp"
#include "mist/MistWLANSettings.hpp"

#include "MistPrinting.hpp"
#include "host/Log.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fmt/format.h>
#include <mutex>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

constexpr const char* orgID = "6f4bf402-45f9-11e6-a5a6-0242ac110002";
constexpr const char* secret = "tok-5ecret-40ab";

// The path and query of a request head: "GET <target> HTTP/1.1".
static std::string targetOf(const std::string& head) {
    const auto start = head.find(' ');
    // When no blank was found, start + 1 wraps round to 0 and the search merely runs again from
    // the beginning; the check below covers both failures.
    const auto end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return {};
    // For "GET /a HTTP/1.1" start is 3 and end is 6, so two characters from index 4 are taken:
    // "/a".
    return head.substr(start + 1, end - start - 1);
}

// Servers and clients draw on one certificate set, so the TLS check passes, and the clients of one
// test share a budget. The log mark limits the log checks to lines written since the fixture was
// built.
class HTTPMistSiteTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    std::shared_ptr<MistRateBudget> budget = std::make_shared<MistRateBudget>(100, 200, clock);
    std::uint64_t logMark = lastLogID();

    static std::uint64_t lastLogID() {
        const auto entries = LogStore::shared().entriesSince(0);
        return entries.empty() ? 0 : entries.back().id;
    }

    // The time limit is a parameter so that a test of cancelling can keep it well away from its
    // own waits.
    HTTPMistClient client(const LocalServer& server, double timeoutSeconds = 60) {
        return HTTPMistClient(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), orgID},
                              MistToken{secret}, MistTransport{timeoutSeconds, certificates.caFile()}, budget);
    }

    std::vector<LogEntry> mistLines() const {
        std::vector<LogEntry> lines;
        for (auto& entry : LogStore::shared().entriesSince(logMark))
            if (entry.category == "mist") lines.push_back(std::move(entry));
        return lines;
    }

    // The request targets the server read, in order.
    static std::vector<std::string> targets(const LocalServer& server) {
        std::vector<std::string> list;
        for (const auto& head : server.requests()) list.push_back(targetOf(head));
        return list;
    }

    // Applies to every test of this fixture, so a new one gets the token check without asking for
    // it.
    void TearDown() override {
        for (const auto& entry : LogStore::shared().entriesSince(logMark))
            EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
    }
};

// Answers each request by its target; an unknown target is a 404.
static LocalServer::Handler byTarget(std::map<std::string, std::string> responses) {
    // The map moves into the handler, which can only read it, so connections served side by side
    // may share it.
    return [responses = std::move(responses)](LocalServer::Connection& connection) {
        // The query is part of the key: a request with another page or limit is an unknown target.
        const auto found = responses.find(targetOf(connection.readRequest()));
        connection.write(found != responses.end() ? found->second : httpResponse("404 Not Found", "{}"));
    };
}

// One RRM page: APs 5c5b350000<first> to <first + count - 1>, each hearing one neighbour.
static std::string rrmPage(int first, int count, const std::string& total) {
    // The total goes in as raw JSON, so a caller can make it a string ("\"12\""), a number
    // ("1000") or null.
    std::string results;
    // The AP number is written as four hexadecimal digits: page (11, 2) holds ...000b and ...000c.
    // Overlapping ranges therefore repeat the same APs.
    for (int i = first; i < first + count; ++i)
        results += fmt::format(R"({}{{"mac": "5c5b3500{:04x}", "neighbors": [{{"mac": "0c1a2b000001", "rssi": -70}}]}})",
                               results.empty() ? "" : ",", i);
    return httpResponse("200 OK", R"({"results": [)" + results + R"(], "total": )" + total + "}");
}

static std::string rrmTarget(int page) {
    return "/api/v1/sites/s1/rrm/neighbors/band/5?limit=1000&page=" + std::to_string(page);
}

// Rows serve more pages than should be read, so that one request too many shows in the targets or
// the AP count. In the first, 5 + 5 + 2 reaches 12 and page 4 stays unread; in the second, page 11
// does. In the third, page 2 repeats page 1 and page 3 is never asked for. Without a total, the
// first page is the last.
TEST_F(HTTPMistSiteTest, RRMPagingEndsAtTheTotalTheCapOrAPageAddingNothing) {
    const struct {
        const char* name;
        std::map<int, std::string> pages;
        int requests;
        // Distinct APs: the repeated page counts 3, not 6.
        std::size_t aps;
    } cases[] = {
        {"a total of \"12\" reached on the third page",
         {{1, rrmPage(1, 5, "\"12\"")}, {2, rrmPage(6, 5, "\"12\"")}, {3, rrmPage(11, 2, "\"12\"")},
          {4, rrmPage(13, 5, "\"12\"")}},
         3, 12},
        {"ten pages at most", [] {
             std::map<int, std::string> pages;
             for (int page = 1; page <= 11; ++page) pages[page] = rrmPage(page, 1, "1000");
             return pages;
         }(), 10, 10},
        {"a repeated page adds nothing", {{1, rrmPage(1, 3, "12")}, {2, rrmPage(1, 3, "12")}, {3, rrmPage(4, 3, "12")}},
         2, 3},
        {"no total", {{1, rrmPage(1, 3, "null")}, {2, rrmPage(4, 3, "12")}}, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> responses;
        for (const auto& [page, response] : c.pages) responses[rrmTarget(page)] = response;
        LocalServer server(byTarget(responses), &certificates);
        const auto rrm = MistRRMNeighbors::load("s1", "5", client(server));
        EXPECT_EQ(rrm.neighbors.size(), c.aps);
        std::vector<std::string> expected;
        for (int page = 1; page <= c.requests; ++page) expected.push_back(rrmTarget(page));
        // Compares order as well as number: pages run upwards from 1 with no gap and no repeat.
        EXPECT_EQ(targets(server), expected);
        // The token travels in the authorisation header of each request and nowhere else.
        for (const auto& head : server.requests()) {
            const auto at = head.find(secret);
            ASSERT_NE(at, std::string::npos) << head;
            // Searches on from just past the first hit, so a second copy in the target or another
            // header would be found.
            EXPECT_EQ(head.find(secret, at + 1), std::string::npos) << head;
            EXPECT_NE(head.find("\r\nAuthorization: Token " + std::string(secret) + "\r\n"), std::string::npos) << head;
        }
    }
}

TEST_F(HTTPMistSiteTest, AForbiddenSiteListFallsBackToTheTokensOwnSites) {
    // Four privileges, of which two count as sites here: one naming this organisation and one
    // naming none. The site of another organisation and the privilege for the whole organisation
    // are left out.
    const std::string self = R"({"privileges": [
        {"scope": "site", "site_id": "s10", "name": "Site 10", "org_id": "6f4bf402-45f9-11e6-a5a6-0242ac110002"},
        {"scope": "site", "site_id": "s2", "name": "Site 2"},
        {"scope": "site", "site_id": "x", "name": "Elsewhere", "org_id": "another"},
        {"scope": "org", "org_id": "6f4bf402-45f9-11e6-a5a6-0242ac110002", "name": "Org"}]})";
    const std::string sitesTarget = std::string("/api/v1/orgs/") + orgID + "/sites?limit=1000";
    LocalServer server(byTarget({{sitesTarget, httpResponse("403 Forbidden", "{}")},
                                 {"/api/v1/self", httpResponse("200 OK", self)}}),
                       &certificates);
    // "Site 2" comes before "Site 10" although the answer lists them the other way round and a
    // plain text comparison would put "Site 10" first: digits are compared as numbers.
    EXPECT_EQ(client(server).orgSites(), (std::vector<MistSite>{{"s2", "Site 2"}, {"s10", "Site 10"}}));
    EXPECT_EQ(targets(server), (std::vector<std::string>{sitesTarget, "/api/v1/self"}));

    // Any other refusal is passed on, without asking who the token belongs to.
    LocalServer failing(byTarget({{sitesTarget, httpResponse("500 Internal Server Error", "down")},
                                  {"/api/v1/self", httpResponse("200 OK", self)}}),
                        &certificates);
    try {
        (void)client(failing).orgSites();
        // Reached only if the call returns. Its /api/v1/self would answer properly, so a fallback
        // taken by mistake would end up here.
        ADD_FAILURE() << "no error";
    } catch (const MistError& error) {
        EXPECT_EQ(error, MistError::http(500, "down"));
    }
    EXPECT_EQ(targets(failing), std::vector<std::string>{sitesTarget});
}

TEST_F(HTTPMistSiteTest, WLANSettingsLoadBothReads) {
    LocalServer server(byTarget({{"/api/v1/sites/s1/wlans/derived",
                                  httpResponse("200 OK", R"([{"ssid": "Corp", "bands": ["5"], "psk": "k-secret"}])")},
                                 {"/api/v1/sites/s1/setting/derived",
                                  httpResponse("200 OK", R"({"radio_config": {"band_5": {"channels": [36, 40]}}})")}}),
                       &certificates);
    const auto read = MistWLANSettings::load(client(server), "s1", "Corp", std::nullopt, std::nullopt, 50);
    // Must stop the test when empty, since the next line dereferences it.
    ASSERT_TRUE(read);
    // These channels appear only in the setting's answer, so they show that the second read was
    // used.
    EXPECT_EQ(read->bandSettings(Band::ghz5)->channels, (std::vector<std::int64_t>{36, 40}));
    // Only the number is checked: the two requests may overlap, so their order is not fixed.
    EXPECT_EQ(server.requests().size(), 2u);
    // The WLAN answer carries a pre-shared key, which must stay out of the log just like the
    // token.
    for (const auto& entry : LogStore::shared().entriesSince(logMark))
        EXPECT_EQ(entry.message.find("k-secret"), std::string::npos) << entry.message;
}

TEST_F(HTTPMistSiteTest, AFailedWLANListCutsTheSettingRequest) {
    // The setting's server never answers; the list is refused only once the setting request is in
    // flight, so the load can end only by cutting it.
    std::mutex mutex;
    // This, the mutex and the flag are declared before the server, whose handler uses them by
    // reference, so they outlive it.
    std::condition_variable arrived;
    bool settingAsked = false;
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            const auto target = targetOf(connection.readRequest());
            if (target == "/api/v1/sites/s1/setting/derived") {
                {
                    // The inner block frees the mutex before holdOpen; kept locked, it would block
                    // the list's handler for as long as this connection stays open.
                    std::lock_guard lock(mutex);
                    settingAsked = true;
                }
                arrived.notify_all();
                connection.holdOpen();
                return;
            }
            std::unique_lock lock(mutex);
            // The predicate covers a setting request that came first, whose notification is
            // already over. The 10 s bound keeps a load that asks for one after the other from
            // hanging: the list is then refused anyway and the check of settingAsked fails.
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return settingAsked; });
            lock.unlock();
            connection.write(httpResponse("403 Forbidden", "{}"));
        },
        &certificates);
    try {
        (void)MistWLANSettings::load(client(server, 30), "s1", "Corp", std::nullopt, std::nullopt, 50);
        ADD_FAILURE() << "no error";
    } catch (const MistError& error) {
        // The caller gets the list's own refusal, not the cancellation it set off in the other
        // request.
        EXPECT_EQ(error, MistError::forbidden("/api/v1/sites/s1/wlans/derived"));
    }
    {
        // The handler writes the flag on another thread, so it is read under the same mutex.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(settingAsked);
    }
    // Only the list's call is logged: a cancelled call leaves no line, one that ran into the time
    // limit would.
    const auto lines = mistLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.rfind("GET /api/v1/sites/s1/wlans/derived: ", 0), 0u) << lines[0].message;
}

} // namespace
} // namespace veltrane
