/*
 * Follows the reads of a radio's clients from the answer of the service to the stored series:
 * building a read, coding it as JSON, and finding the reads that overlap a window. Frame counts
 * come from the difference between two reads, so a tracker carries each client's last counters
 * from one read to the next, and the tests pass the same tracker to consecutive calls. Rows of a
 * small struct are written out as JSON and parsed, so the reads start from the same form as real
 * answers. One test bounds the memory that a very long answer may take.
 */
#include "mist/MistRadioClients.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;
using nlohmann::json;

TEST(MistRadioClientsTest, JSONKeepsOptionalsOutAndReadsStrictly) {
    MistRadioClients read;
    read.time = 1700000000.5;
    read.ap = MACAddress::parse("02:00:00:00:00:aa");
    read.band = "5";
    read.from = 1699999940.0;
    // The values are RSSI, SNR, frames and the share sent again. The second client has only an
    // SNR, so its JSON must hold that one key.
    read.clients = {{-61.0, 30.0, 1200, 0.05}, {std::nullopt, 18.0, std::nullopt, std::nullopt}};
    const json j = read;
    EXPECT_EQ(j.at("ap"), "02:00:00:00:00:aa");
    EXPECT_FALSE(j.contains("channel"));
    EXPECT_EQ(j.at("clients").at(1), json({{"snr", 18.0}}));
    EXPECT_EQ(json::parse(j.dump()).get<MistRadioClients>(), read);

    auto missing = j;
    missing.erase("band");
    EXPECT_THROW(missing.get<MistRadioClients>(), JSONDecodingError);
    auto wrong = j;
    // A field that may be absent must still have the right type when present; a wrong one is an
    // error and is not read as missing.
    wrong["clients"][0]["frames"] = "many";
    EXPECT_THROW(wrong.get<MistRadioClients>(), JSONDecodingError);
}

#include "mist/MistClientStats.hpp"
#include "mist/ReplayMistClient.hpp"
#include "mist/MistSeries.hpp"
#include "kit/BoundedChild.hpp"

#include <fmt/format.h>

namespace veltrane {
namespace {

constexpr MACAddress ap(0x5c5b35000001);

// station(1) is 02:00:00:00:00:01, so the number of a row shows at the end of its address.
static MACAddress station(int n) { return MACAddress(0x020000000000ull + static_cast<std::uint64_t>(n)); }

// A field left empty is left out of the JSON text, so a row can stand for a client that lacks that
// reading.
struct Stat {
    int n;
    std::string band = "5";
    // Rows of the tables below leave out the trailing counters they do not need.
    std::optional<double> lastSeen = std::nullopt;
    std::optional<double> snr = std::nullopt;
    std::optional<std::int64_t> packets = std::nullopt;
    std::optional<std::int64_t> retries = std::nullopt;
};

static MistClientStats stats(const Stat& s) {
    // Doubled braces are literal ones in fmt. The RSSI is fixed, which is why the clients expected
    // below have -60.
    auto text = fmt::format(R"({{"mac": "{}", "band": "{}", "rssi": -60)", station(s.n).mistText(), s.band);
    if (s.lastSeen) text += fmt::format(R"(, "last_seen": {})", *s.lastSeen);
    if (s.snr) text += fmt::format(R"(, "snr": {})", *s.snr);
    if (s.packets) text += fmt::format(R"(, "tx_pkts": {})", *s.packets);
    if (s.retries) text += fmt::format(R"(, "tx_retries": {})", *s.retries);
    return MistClientStats(*MistJSON::decode(text + "}"));
}

// The time only stamps the read. Whether a client is stale is judged against the newest last_seen
// in the list, so rows seen at 1000 are current in a read made at 2000.
static MistRadioClients readOf(const std::vector<Stat>& list, MistRadioClientsTracker& tracker, double time = 2000,
                               const std::set<MACAddress>& excluding = {}) {
    std::vector<MistClientStats> clients;
    for (const auto& s : list) clients.push_back(stats(s));
    return MistRadioClients::fromDeviceClients(clients, ap, "5", 36, time, excluding, tracker);
}

TEST(MistRadioClientsTest, KeepsTheBandOnceEachAndDropsTheStale) {
    MistRadioClientsTracker tracker;
    // The newest client was seen at 1000 and the limit is 90 s, so station 5 at 910 just stays and
    // station 4 at 905 goes. Station 1 is listed twice and its first row, with SNR 30, is kept.
    const auto read = readOf({{1, "5", 1000, 30}, {2, "24", 1000, 31}, {3, "5", 950, 32}, {4, "5", 905, 33},
                              {5, "5", 910, 34}, {1, "5", 1000, 35}, {6, "5", 1000, 36}},
                             tracker, 2000, {station(6)});
    std::vector<double> snrs;
    for (const auto& c : read.clients) snrs.push_back(*c.snr);
    // First read: nothing to compare with, so no counts, sorted by SNR.
    EXPECT_EQ(snrs, (std::vector<double>{30, 32, 34}));
    for (const auto& c : read.clients) EXPECT_EQ(c.frames, std::nullopt);
    EXPECT_EQ(read.from, std::nullopt);
    EXPECT_EQ(read.to, std::nullopt);
    EXPECT_EQ(read.ap, ap);
    EXPECT_EQ(read.channel, 36);
    EXPECT_EQ(read.time, 2000);
    // The stale client keeps no tracker it did not have; the excluded and other bands none at all.
    EXPECT_EQ(tracker.counters.size(), 3u);
    // The three entries are those of stations 1, 3 and 5, which are tracked even though their rows
    // have no packet counters.
    EXPECT_FALSE(tracker.counters.contains(station(4)));
    EXPECT_FALSE(tracker.counters.contains(station(6)));
}

TEST(MistRadioClientsTest, GrowthGivesFramesSentAgainAndTheSpan) {
    MistRadioClientsTracker tracker;
    // The first read only sets the counters that the next one is compared with.
    readOf({{1, "5", 1000, 30, 1000, 100}, {2, "5", 1000, 20, 500, 50}}, tracker);
    const auto read = readOf({{1, "5", 1060, 30, 1090, 110}, {2, "5", 1060, 20, 500, 50}}, tracker);
    ASSERT_EQ(read.clients.size(), 2u);
    // No growth: no counts, so it sorts first.
    EXPECT_EQ(read.clients[0], (MistRadioClients::Client{-60, 20, std::nullopt, std::nullopt}));
    // Packets grew by 90 and retries by 10, which makes 100 frames, of which 10 / 100 = 0.1 were
    // sent again.
    EXPECT_EQ(read.clients[1], (MistRadioClients::Client{-60, 30, 100, 0.1}));
    // The span runs from the client's last_seen in the earlier read to the one in this read, not
    // between the times of the reads.
    EXPECT_EQ(read.from, 1000);
    EXPECT_EQ(read.to, 1060);

    // A client gone from the read loses its tracker and starts again.
    readOf({{2, "5", 1120, 20, 600, 60}}, tracker);
    EXPECT_FALSE(tracker.counters.contains(station(1)));
    // The counters stood at 1000 and 1090 before the gap, but growth is not counted across it.
    const auto back = readOf({{1, "5", 1180, 30, 2000, 200}}, tracker);
    EXPECT_EQ(back.clients[0].frames, std::nullopt);
}

TEST(MistRadioClientsTest, SortsBySentAgainThenSNR) {
    MistRadioClientsTracker tracker;
    // Growths: 0.2, none, 0.05, and 0.05 with a missing SNR.
    readOf({{1, "5", 1000, 10, 0, 0}, {2, "5", 1000, 5, 0, 0}, {3, "5", 1000, 40, 0, 0}, {4, "5", 1000, {}, 0, 0}},
           tracker);
    // Stations 1, 3 and 4 each grow by 100 frames, with 20, 5 and 5 of them retries. Station 2 has
    // no counters this time, so it has no share.
    const auto read = readOf({{1, "5", 1060, 10, 80, 20}, {2, "5", 1060, 5}, {3, "5", 1060, 40, 95, 5},
                              {4, "5", 1060, {}, 95, 5}},
                             tracker);
    std::vector<std::pair<std::optional<double>, std::optional<double>>> order;
    for (const auto& c : read.clients) order.emplace_back(c.sentAgain, c.snr);
    // Both keys sort upwards with a missing value first, so the equal shares of 0.05 are ordered
    // by the missing SNR before 40.
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> expected{
        {std::nullopt, 5.0}, {0.05, std::nullopt}, {0.05, 40.0}, {0.2, 10.0}};
    EXPECT_EQ(order, expected);
}

TEST(MistRadioClientsTest, SpansAreMedians) {
    // Three clients whose counts cover [100, 160], [110, 170] and [130, 190]; then only two.
    const auto spanOf = [](const std::vector<std::pair<double, double>>& spans) {
        // A new tracker for each call keeps the counters of one set of spans out of the next.
        MistRadioClientsTracker tracker;
        std::vector<Stat> first;
        std::vector<Stat> second;
        int n = 0;
        for (const auto& [from, to] : spans) {
            ++n;
            first.push_back({n, "5", from, 30, 100, 10});
            // Every client's counters grow, so each one has a count and takes part in the medians.
            second.push_back({n, "5", to, 30, 200, 20});
        }
        // Every client is seen within 90 s of the newest.
        readOf(first, tracker);
        const auto read = readOf(second, tracker);
        return std::pair(read.from, read.to);
    };
    // Starts and ends have separate medians: 110 of 100, 110 and 130, and 170 of 160, 170 and 190.
    // With two clients the middle values are averaged, as in (100 + 110) / 2 = 105.
    EXPECT_EQ(spanOf({{100, 160}, {110, 170}, {130, 190}}), (std::pair<std::optional<double>, std::optional<double>>(110, 170)));
    EXPECT_EQ(spanOf({{100, 160}, {110, 170}}), (std::pair<std::optional<double>, std::optional<double>>(105, 165)));
}

TEST(MistRadioClientsTest, DeviceClientsReadsAnArrayAnswerOnly) {
    const std::string key = "/api/v1/sites/S/stats/devices/D1/clients";
    ReplayMistClient replay("org", {{key,
                                     {*MistJSON::decode(R"([{"mac": "020000000001", "band": "5"}, 7])"),
                                      *MistJSON::decode(R"({"mac": "020000000001"})")}}});
    const auto clients = replay.deviceClients("S", "D1");
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].mac, station(1));
    // The element 7 is not an object, yet it still yields an entry, one without an address.
    EXPECT_EQ(clients[1].mac, std::nullopt);
    EXPECT_EQ(replay.requests().back().path, key);

    // The second answer is an object instead of an array, and reads as no clients without an
    // error.
    const auto none = replay.deviceClients("S", "D1");
    EXPECT_TRUE(none.empty());
    MistRadioClientsTracker tracker;
    const auto read = MistRadioClients::fromDeviceClients(none, ap, "5", 36, 10, {}, tracker);
    EXPECT_TRUE(read.clients.empty());
    EXPECT_EQ(read.from, std::nullopt);
}

// A radio's clients as Mist lists them: an answer of 135,000 of them is 9.9 MiB. The read keeps the
// fields of each, not a copy of each element beside the answer: in a child whose address space may
// grow 400 MiB past this process's, the answer held by the replay, the copy it hands out and the
// clients read all fit.
TEST(MistRadioClientsTest, AnAnswerOfManyClientsIsReadWithoutACopyOfEach) {
    std::string text = "[";
    for (int k = 0; k < 135'000; ++k)
        text += fmt::format(R"({}{{"mac":"02{:010x}","band":"5","rssi":-61,"snr":30,"last_seen":1700000000}})", k ? "," : "", k);
    text += "]";
    // These bounds make sure the text really has the size that the memory limit was chosen for.
    ASSERT_GT(text.size(), std::size_t{9} << 20);
    ASSERT_LT(text.size(), std::size_t{10} << 20);
    // The text is built before the child starts, so the growth allowed to the child is left for
    // the answer, its copy and the clients.
    const auto told = testkit::inBoundedChild(
        [&] {
            const std::string key = "/api/v1/sites/S/stats/devices/D1/clients";
            ReplayMistClient replay("org", {{key, {*MistJSON::decode(text)}}});
            const auto clients = replay.deviceClients("S", "D1");
            return std::to_string(clients.size()) + " " + clients.back().mac->description();
        },
        std::chrono::seconds(30), std::uintmax_t{400} << 20);
    ASSERT_TRUE(told.returned) << told.text();
    // The last index is 134,999, which is 20f57 in hex and fills the end of the address.
    EXPECT_EQ(told.said, "135000 02:00:00:02:0f:57");
}

TEST(MistRadioClientsTest, WindowFindsOverlappingReadsOfTheAP) {
    MistSeries series;
    const auto read = [](std::optional<MACAddress> of, std::optional<double> from, std::optional<double> to) {
        MistRadioClients r;
        r.ap = of;
        r.band = "5";
        r.from = from;
        r.to = to;
        return r;
    };
    series.addRadioClients(read(ap, 100, 160));
    series.addRadioClients(read(ap, 40, 100));
    series.addRadioClients(read(ap, 150, std::nullopt));
    series.addRadioClients(read(std::nullopt, 120, 130));
    series.addRadioClients(read(ap, 200, 260));
    // The lookups work on the parsed form, where the reads are in order.
    const auto parsed = series.parsed();
    // The read without an end is left out, the rest sorted by end.
    ASSERT_EQ(parsed.radioClients.size(), 4u);
    EXPECT_EQ(parsed.radioClients[0].to, 100);
    // The read from 40 to 100 ends where the window starts and the one from 200 to 260 starts
    // where it ends, so only the one from 100 to 160 is found.
    const auto found = parsed.radioClientsIn(ap, 100, 200);
    ASSERT_EQ(found.size(), 1u); // touching ends do not overlap
    EXPECT_EQ(found[0].from, 100);
    // No AP matches only the read that has none; it does not stand for any AP, or the read from
    // 100 to 160 would be found too.
    EXPECT_EQ(parsed.radioClientsIn(std::nullopt, 100, 200).size(), 1u);
}

} // namespace
} // namespace veltrane
