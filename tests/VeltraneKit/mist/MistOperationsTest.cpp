/*
 * Runs one table of API calls through two clients and expects the same requests from both: the
 * replay client records them as path and query, and the HTTP client sends them over TLS to a local
 * server that keeps the raw text. A row added to the table is therefore checked both ways. A
 * further test gives the replay client prepared answers and checks what the calls read from them.
 */
#include "mist/HTTPMistClient.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientQuery.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSelf.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace veltrane {
namespace {

using Item = MistRequest::QueryItem;
using Items = std::vector<Item>;

constexpr const char* orgID = "6f4bf402-45f9-11e6-a5a6-0242ac110002";
// Paths and queries carry this address as twelve lowercase hex digits without separators.
constexpr MACAddress client(0x0c1a2b3c4d5e);
constexpr MACAddress ap(0x5c5b35000001);

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// Every operation once, as the application calls them.
struct Operation {
    const char* name;
    // Takes the base class, so that the same row can run against the replay and the HTTP client.
    std::function<void(const MistClient&)> call;
    // Already percent-encoded, as in "site%2F1" for the site "site/1", because the wire test uses
    // it unchanged.
    std::string path;
    // Values are in plain form here, and their order counts in both tests.
    Items query;
    bool list = false; // asks for a list of records
};

// Fractional times widen the window to whole seconds: a start of 1718000000.7 becomes 1718000000
// and an end of 1718000060.2 becomes 1718000061. An absent bound, duration or page adds no item.
// The AP events call is given an end but sends only the start.
static std::vector<Operation> operations() {
    return {
        {"self", [](const MistClient& c) { (void)c.selfInfo(); }, "/api/v1/self", {}},
        {"search", [](const MistClient& c) { (void)c.searchOrgClients(MistClientQuery::hostname("Laptop 1")); },
         std::string("/api/v1/orgs/") + orgID + "/clients/search", Items{{"hostname", "Laptop 1"}, {"limit", "20"}}, true},
        {"search with duration",
         [](const MistClient& c) {
             (void)c.searchOrgClients(MistClientQuery{MistClientQuery::Field::text, "x", 5, "1d"});
         },
         std::string("/api/v1/orgs/") + orgID + "/clients/search", Items{{"text", "x"}, {"limit", "5"}, {"duration", "1d"}}, true},
        {"stats", [](const MistClient& c) { (void)c.clientStats("site/1", client); },
         "/api/v1/sites/site%2F1/stats/clients/0c1a2b3c4d5e", {}},
        {"events", [](const MistClient& c) { (void)c.clientEvents("S", client, 1718000000.7, 1718000060.2, 1000); },
         "/api/v1/sites/S/clients/0c1a2b3c4d5e/events", Items{{"limit", "1000"}, {"start", "1718000000"}, {"end", "1718000061"}}, true},
        {"events unbounded", [](const MistClient& c) { (void)c.clientEvents("S", client, std::nullopt, std::nullopt, 100); },
         "/api/v1/sites/S/clients/0c1a2b3c4d5e/events", Items{{"limit", "100"}}, true},
        {"events' third page", [](const MistClient& c) { (void)c.clientEvents("S", client, 1718000000, std::nullopt, 100, 3); },
         "/api/v1/sites/S/clients/0c1a2b3c4d5e/events", Items{{"limit", "100"}, {"start", "1718000000"}, {"page", "3"}}, true},
        {"device events", [](const MistClient& c) { (void)c.deviceEvents("S", ap, 1718000000.9, "1h", 10); },
         "/api/v1/sites/S/devices/events/search",
         Items{{"mac", "5c5b35000001"}, {"limit", "10"}, {"start", "1718000000"}, {"duration", "1h"}}, true},
        {"AP events", [](const MistClient& c) { (void)c.apEvents("S", ap, 1718000000, 1718003600); },
         "/api/v1/sites/S/devices/events/search", Items{{"mac", "5c5b35000001"}, {"limit", "1000"}, {"start", "1718000000"}}, true},
        {"device stats", [](const MistClient& c) { (void)c.deviceStats("S", "00000000-0000-0000-1000-5c5b35000001"); },
         "/api/v1/sites/S/stats/devices/00000000-0000-0000-1000-5c5b35000001", {}},
    };
}

TEST(MistOperationsTest, RequestsAsRecorded) {
    for (const auto& operation : operations()) {
        SCOPED_TRACE(operation.name);
        // A fresh client for every row keeps the count at one request.
        const ReplayMistClient replay(orgID, {});
        // No answers are loaded, so the call has to throw, but the request must be recorded before
        // it does.
        EXPECT_THROW(operation.call(replay), MistError);
        ASSERT_EQ(replay.requests().size(), 1u);
        EXPECT_EQ(replay.requests()[0], (MistRequest{operation.path, operation.query, operation.list}));
    }
}

TEST(MistOperationsTest, ReadsTheAnswers) {
    const std::string stats = "/api/v1/sites/S/stats/clients/0c1a2b3c4d5e";
    const std::string events = "/api/v1/sites/S/clients/0c1a2b3c4d5e/events";
    // Only part of the query: the calls below also send a limit and a start, and this entry still
    // answers them.
    const std::string search = "/api/v1/sites/S/devices/events/search?mac=5c5b35000001";
    // Answers under one key are handed out in order, one for each call, so the three AP event
    // reads below get three different answers.
    const ReplayMistClient replay(orgID, {
        {"/api/v1/self", {json(R"({"name": "N", "privileges": [{"scope": "org", "org_id": "O", "role": "admin"}]})")}},
        {stats, {json(R"({"mac": "0c1a2b3c4d5e", "rssi": -61})")}},
        {events, {json(R"({"results": [{"type": "CLIENT_ASSOCIATION", "timestamp": 1}], "total": 1})")}},
        {"/api/v1/sites/S/stats/devices/D", {json(R"({"name": "AP-3", "radio_stat": {"band_5": {"channel": 36}}})")}},
        {search,
         {json(R"({"results": {"type": "AP_RESTARTED"}})"), json(R"({"next": 1})"),
          json(R"({"results": [{"type": "AP_RESTARTED", "timestamp": 1, "ap": "5c5b35000001"},
              {"type": "AP_SOMETHING_ELSE", "timestamp": 2, "ap": "5c5b35000001"},
              {"type": "AP_PORT_DOWN", "timestamp": 3, "mac": "5c5b35000001", "port_id": "eth0"},
              {"type": "AP_RESTARTED", "timestamp": 1, "ap": "5c5b35000001"}]})")}},
    });
    EXPECT_EQ(replay.selfInfo().name, "N");
    EXPECT_EQ(replay.clientStats("S", client).rssi, -61);
    EXPECT_EQ(replay.clientEvents("S", client, std::nullopt, std::nullopt, 100).total, 1);
    // The band "5" is looked up as "band_5" in the answer.
    EXPECT_EQ(replay.deviceStats("S", "D").radio("5")->channel, 36);

    EXPECT_TRUE(replay.apEvents("S", ap, 0, 9).empty()); // "results" an object
    EXPECT_TRUE(replay.apEvents("S", ap, 0, 9).empty()); // no "results"
    const auto read = replay.apEvents("S", ap, 0, 9);    // one unknown type dropped, no duplicates removed
    // Four records less the unknown type leave three; stopping here protects the indexing below.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].kind, MistAPEvent::Kind::restarted);
    // This record names its AP under "mac" instead of "ap", and is kept all the same.
    EXPECT_EQ(read[1].kind, MistAPEvent::Kind::portDown);
    EXPECT_EQ(read[1].port, "eth0");
    EXPECT_EQ(read[2], read[0]);
    // The events carry the end of the window that was asked for, here 9.
    EXPECT_EQ(read[0].seen, 9);
}

TEST(MistOperationsTest, TheSameQueryGoesOnTheWire) {
    using testsupport::httpResponse;
    using testsupport::LocalServer;
    // Declared before the server, which is given a pointer to it, so that it is destroyed after
    // the server.
    testsupport::TestCertificates certificates;
    LocalServer server(
        [](LocalServer::Connection& connection) {
            connection.readRequest();
            // One body serves every row, so operations that expect a single record must also
            // accept it without throwing.
            connection.write(httpResponse("200 OK", R"({"results": []})"));
        },
        &certificates);
    // The client needs the test's CA file to accept the server's certificate, and the manual clock
    // keeps the rate budget independent of real time.
    const HTTPMistClient http(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), orgID},
                              MistToken{"tok"}, HTTPMistClient::Transport{60, certificates.caFile()},
                              std::make_shared<MistRateBudget>(100, 200, std::make_shared<ManualClock>(1000)));
    const auto all = operations();
    for (const auto& operation : all) operation.call(http);
    const auto requests = server.requests();
    // The calls run one after another, so request i belongs to row i as long as the counts agree.
    ASSERT_EQ(requests.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string target = all[i].path;
        for (std::size_t k = 0; k < all[i].query.size(); ++k) {
            target += k == 0 ? "?" : "&";
            std::string value = *all[i].query[k].value;
            // A space is the only character in these values that needs encoding: "Laptop 1"
            // becomes "Laptop%201". The loop ends because the replacement holds no space.
            for (std::size_t p = value.find(' '); p != std::string::npos; p = value.find(' ')) value.replace(p, 1, "%20");
            target += all[i].query[k].name + "=" + value;
        }
        // A search from position 0 that must match at 0 is a prefix test. With the protocol
        // version in the prefix, an extra query item would fail it.
        EXPECT_EQ(requests[i].rfind("GET " + target + " HTTP/1.1\r\n", 0), 0u) << requests[i];
    }
}

} // namespace
} // namespace veltrane
