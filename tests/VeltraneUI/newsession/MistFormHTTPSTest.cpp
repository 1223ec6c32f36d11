// The form's Mist side over real HTTPS, through the HTTP Mist client, against a server on
// 127.0.0.1 that answers by request path: the remembered site and its APs, a search that merges
// both queries with the connected list, the chosen client's statistics and neighbours, and the
// roam-target list that follows from them.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistRateBudget.hpp"
#include "MistRequestHead.hpp"
#include "support/LocalServer.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;
using mistheadtest::pathOf;
using mistheadtest::queryOf;

// The same id stands in the site list's path, in the client's configuration and in the settings.
// If they differed, the site list request would get the 404 answer.
constexpr const char* org = "6f4bf402-45f9-11e6-a5a6-0242ac110002";

// The four APs are built for the roam order at the end. Own has a second band besides the
// client's, and Near's radio has a MAC unlike the AP's own, which is the one the neighbour answer
// names. AP 10 is listed before AP 9, so a list merely kept in the server's order would show.
const std::string aps = R"([
  {"mac":"02aa00000001","name":"Own","radio_stat":{"band_24":{"channel":6,"bandwidth":20,"mac":"02aa00000011"},
                                                   "band_5":{"channel":36,"bandwidth":80,"mac":"02aa00000012"}}},
  {"mac":"02aa00000003","name":"AP 10","radio_stat":{"band_5":{"channel":52,"bandwidth":80}}},
  {"mac":"02aa00000002","name":"Near","radio_stat":{"band_5":{"channel":100,"bandwidth":80,"mac":"02aa00000022"}}},
  {"mac":"02aa00000004","name":"AP 9","radio_stat":{"band_5":{"channel":149,"bandwidth":80}}}])";

TEST(NewSessionMistOverHTTPS, TheSiteTheSearchTheClientAndItsRoamTargets) {
    const TestCertificates certificates;
    // Keyed by the path without its query. HQ, the remembered s1, comes second in the site list,
    // so taking the first site would be noticed.
    const std::map<std::string, std::string> answers{
        {std::string("/api/v1/orgs/") + org + "/sites", R"([{"id":"s2","name":"Lab"},{"id":"s1","name":"HQ"}])"},
        {"/api/v1/sites/s1/stats/devices", aps},
        {"/api/v1/sites/s1/stats/clients", R"([{"mac":"02cc00000001","hostname":"anas-laptop","last_ap":"02aa00000001","timestamp":1700000300},
                                              {"mac":"02cc00000009","hostname":"tv","timestamp":1700000200}])"},
        {"/api/v1/sites/s1/stats/clients/02cc00000001",
         R"({"mac":"02cc00000001","ap_mac":"02aa00000001","band":"5","channel":36,"bssid":"02aa00000012","ssid":"corp"})"},
        {"/api/v1/sites/s1/rrm/neighbors/band/5",
         R"({"results":[{"mac":"02aa00000001","neighbors":[{"mac":"02aa00000022","rssi":-58}]}],"total":1})"},
    };
    // The handler holds `answers` by reference and the server gets a pointer to the certificates.
    // Both are declared before it, so they are destroyed after it.
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            const auto head = connection.readRequest();
            const auto path = pathOf(head);
            if (path == "/api/v1/sites/s1/clients/search") {
                // The two searches share one path and are told apart by how their query starts;
                // whatever does not start with hostname= gets the username answer.
                const bool byHost = queryOf(head).starts_with("hostname=");
                connection.write(httpResponse(
                    "200 OK", byHost ? R"({"results":[{"mac":"02cc00000001","hostname":"anas-laptop","timestamp":1700000100}],"total":1})"
                                     : R"({"results":[{"mac":"02cc00000002","username":"laptop-user","timestamp":1700000250}],"total":1})"));
                return;
            }
            const auto found = answers.find(path);
            // A request for a path that is not scripted gets a plain 404 instead of hanging the
            // test.
            connection.write(found != answers.end() ? httpResponse("200 OK", found->second) : httpResponse("404 Not Found", "{}"));
        },
        &certificates);

    // The clock stands 100 s after the laptop's newest timestamp, 1700000300, which is what the "1
    // min ago" below is reckoned from.
    auto clock = std::make_shared<ManualClock>(1'700'000'400);
    auto budget = std::make_shared<MistRateBudget>(2500, 4000, clock);
    // This client talks to the local server and accepts its certificate through the test's CA
    // file. The address in the settings below is not the one asked, because makeMist hands out
    // this client.
    const auto mist = std::make_shared<HTTPMistClient>(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), org},
                                                       MistToken{"tok"}, MistTransport{30, certificates.caFile()}, budget);
    AppSettings settings(std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                             {"mistAPIURL", QString("https://api.mist.com")}, {"mistOrgID", QString(org)},
                             {"findInMist", true}, {"mistSiteID", QString("s1")}}),
                         ArgumentDomain());
    NewSessionModel::Operations operations;
    operations.makeMist = [&] { return mist; };
    auto port = std::make_shared<HeldStorePort>();
    auto model = NewSessionModel::make(settings, operations, clock, port);
    // Runs the held work, then lets Qt deliver what it posted. It takes many rounds because one
    // answer can start the next request: the site list leads to the APs, the statistics to the
    // neighbours.
    const auto settle = [&] {
        for (int i = 0; i < 30; ++i) {
            port->releaseAll();
            QCoreApplication::processEvents();
        }
    };

    model->checkMist();
    settle();
    ASSERT_TRUE(model->site());
    EXPECT_EQ(model->site()->name, "HQ");
    EXPECT_EQ(model->aps().size(), 4u);

    model->setQuery("laptop");
    model->runSearch();
    settle();
    // Both queries and the connected client, one row per MAC, newest first.
    ASSERT_EQ(model->results().size(), 2u);
    // The laptop comes from the hostname query with 1700000100 and from the connected list with
    // 1700000300. The newer time is kept, which puts it ahead of the username match at 1700000250.
    // The connected "tv" does not match the query and is left out.
    EXPECT_EQ(model->results()[0].mac, MACAddress::parse("02:cc:00:00:00:01"));
    EXPECT_EQ(model->results()[0].timestamp, 1700000300);
    EXPECT_EQ(model->results()[1].username, "laptop-user");
    EXPECT_EQ(model->seenText(model->results()[0]), "1 min ago");
    // Another search within 30 s reads the connected list from the cache.
    model->setQuery("laptop ");
    // The clock has not moved since the first search, so the cached list is still fresh.
    model->runSearch();
    settle();
    int connectedReads = 0;
    // The path is compared whole, so a request for a single client's statistics would not be
    // counted.
    for (const auto& head : server.requests())
        if (pathOf(head) == "/api/v1/sites/s1/stats/clients") ++connectedReads;
    EXPECT_EQ(connectedReads, 1);

    // Choosing the client sets off the chain checked below: its statistics give band 5, and that
    // band decides which neighbours are read.
    model->choose(model->results()[0]);
    settle();
    ASSERT_TRUE(model->selectedStats());
    EXPECT_EQ(model->selectedStats()->bssid, MACAddress::parse("02:aa:00:00:00:12"));
    EXPECT_TRUE(model->neighbors().contains("5"));
    EXPECT_EQ(model->problem(), std::nullopt);

    // Own on its other band, the neighbour heard under its radio's MAC, then the others by name.
    std::vector<std::string> names;
    // The name is dereferenced unchecked, which holds because each AP in the list above has one.
    for (const auto& entry : model->roamAPs()) names.push_back(*entry.ap.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Own", "Near", "AP 9", "AP 10"}));
    model->chooseRoam(newsession::RoamChoiceAP{*MACAddress::parse("02:aa:00:00:00:01")});
    // The client is on Own's 5 GHz radio already, so 2.4 GHz is the band left to roam to on that
    // AP.
    EXPECT_EQ(model->roamBand(), "24");
    const auto start = model->makeStart(1'700'000'400, NewSessionSensor{nullptr, "pi", false});
    ASSERT_TRUE(start.options.roamTarget);
    // Channel 6 is 2407 + 5 * 6 = 2437 MHz, the target; channel 36 is 5000 + 5 * 36 = 5180 MHz,
    // where the client is now.
    EXPECT_EQ(start.options.roamTarget->channel.primaryMHz, 2437);
    EXPECT_EQ(start.options.channel->primaryMHz, 5180);
    // 1700000400 is 22:20:00 UTC on 14 November 2023, and the client's hostname completes the
    // name.
    EXPECT_EQ(start.record->filename(), "2023-11-14-2220-anas-laptop");
}

} // namespace
} // namespace veltrane
