// Odd answers through the site readings and the site client search: each gives a result or the
// client's error, never a crash or a hang (run under the sanitizers, which also check every
// number conversion).

#include "mist/MistClientQuery.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSite.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace veltrane {
namespace {

// One record carries members for all the readers at once, so a single mutated body can upset any
// of them. Some values are awkward from the start: numbers given as text, 1e300, and 9.3e18, which
// is just above the largest signed 64-bit integer.
constexpr const char* siteAnswer = R"j([{"id": "s1", "name": "Site 10", "rftemplate_id": "rf",
    "radio_stat": {"band_5": {"mac": "5c5b35000010"}}, "total": "12", "mac": "0c1a2b3c4d5e",
    "results": [{"mac": "5c-5b-35-00-00-01", "neighbors": [{"mac": "5c5b35000002", "rssi": "-70.5"}]}],
    "hostname": "h", "last_seen": "1e300", "timestamp": 9.3e18, "ap_mac": "5c5b35000001", "psk": ["k"],
    "url": "X-Amz-Credential"}])j";

static void readEverything(const std::string& body) {
    const auto decoded = MistJSON::decode(body);
    // A body that does not decode ends here, so the readers see decoded values alone.
    if (!decoded) return;
    // The same value as an array and as its first element, so both shapes meet every reader.
    std::vector<ReplayMistClient::Result> answers{*decoded};
    if (const auto* array = decoded->arrayValue(); array && !array->empty()) answers.push_back(array->front());
    for (const auto& answer : answers) {
        const auto& value = std::get<MistJSON>(answer);
        std::map<std::string, std::vector<ReplayMistClient::Result>> all;
        // The same value answers all seven requests, whichever shape that endpoint normally
        // returns.
        for (const char* key : {"/api/v1/orgs/o/sites", "/api/v1/sites/s", "/api/v1/sites/s/stats/devices?type=ap",
                                "/api/v1/sites/s/rrm/neighbors/band/5", "/api/v1/sites/s/stats/clients",
                                "/api/v1/sites/s/clients/search?hostname=*x*", "/api/v1/sites/s/wlans/derived"})
            all[key] = {value};
        const ReplayMistClient client("o", all);
        (void)client.orgSites();
        (void)client.siteTemplateIDs("s");
        (void)MistSiteAPs::radioMACs(MistSiteAPs::load("s", client));
        const auto rrm = MistRRMNeighbors::load("s", "5", client);
        // Looking up an access point must give back its whole stored list.
        for (const auto& [ap, list] : rrm.neighbors) EXPECT_EQ(rrm.neighborsOf(ap).size(), list.size());
        const auto listed = client.siteClients("s");
        const auto found = client.searchSiteClients("s", MistClientQuery::siteQueries("x", 5)[0]).results;
        // The site list goes in twice so that addresses are sure to repeat whenever it holds any.
        const auto merged = MistClientSummary::merged({listed, found, listed});
        std::set<MACAddress> macs;
        std::size_t withoutMAC = 0;
        for (const auto* list : {&listed, &found, &listed})
            for (const auto& summary : *list) summary.mac ? (void)macs.insert(*summary.mac) : (void)++withoutMAC;
        // Entries with an address collapse to one per address, while those without are all kept. A
        // client without an address in the site list therefore counts twice, once for each time
        // the list is passed.
        EXPECT_EQ(merged.size(), macs.size() + withoutMAC);
        for (const auto& summary : merged) (void)MistClientSummary::matches(summary, "5c:5b");
        for (const auto& wlan : client.siteWLANs("s")) (void)wlan.redacted();
        // Blanking swaps text for text, so the outermost value keeps its kind.
        EXPECT_EQ(value.redacted().kind(), value.kind());
    }
}

TEST(MistSiteFuzzTest, MutatedAndRandomAnswersGiveAResult) {
    // The fixed seed replays the same bodies on each run. The generator's output is set by the C++
    // standard, and plain remainders are used because the library distributions may differ between
    // implementations.
    std::mt19937 random(20261227);
    // Besides extreme numbers, the pieces hold unclosed brackets, a lone surrogate and a byte that
    // is not valid UTF-8.
    const std::string pieces[] = {"0", "1e300", "-1e300", "9.3e18", "\"nan\"", "null", "true", "[]", "{}", "\"\"",
                                  "[[[[", "\"\\ud800\"", ",", ":", "}", "]", "\"", "\xff", "\"12\"", "\"psk\""};
    int decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string body = siteAnswer;
        for (int e = 0, edits = 1 + static_cast<int>(random() % 2); e < edits; ++e) {
            // Two edits remove at most 22 characters from a much longer body, so the size is never
            // zero here and the position is valid. A length running past the end is cut short by
            // replace and erase.
            const std::size_t at = random() % body.size();
            const std::size_t length = random() % 12;
            switch (random() % 3) {
            case 0: body.replace(at, length, pieces[random() % std::size(pieces)]); break;
            case 1: body.erase(at, length); break;
            case 2: body[at] = static_cast<char>(random() % 256); break;
            }
        }
        readEverything(body);
        if (MistJSON::decode(body)) ++decoded;
    }
    // Guards the test's own worth: if nearly all mutations failed to decode, readEverything would
    // return early and check almost nothing.
    EXPECT_GT(decoded, 150) << "of 1500";
    // Deep nesting: the decoder's own limit holds, and what it takes the readers walk.
    readEverything(std::string(400, '[') + std::string(400, ']'));
    // The nesting sits under a secret key, so redaction has to descend through it to reach the
    // text.
    readEverything("{\"psk\": " + std::string(400, '[') + "\"k\"" + std::string(400, ']') + "}");
}

} // namespace
} // namespace veltrane
