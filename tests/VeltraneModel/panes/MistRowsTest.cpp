/*
 * Checks the label and value rows, cells and notes that the MistRows functions build for a client,
 * its AP and the samples over time. Short JSON texts are decoded into a client summary, polled
 * statistics, device statistics or samples; the first three go into a MistState, and the row
 * functions read from there. The helpers below do this decoding, so a test states just the fields
 * it is about. State builds up within a test: a later poll replaces the statistics of the one
 * before, while the AP's device statistics stay. The last test repeats a selection of the texts
 * under a German locale.
 */
#include "panes/MistRows.hpp"

#include "PaneFixtures.hpp"
#include "mist/MistState.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using MistRows::Rows;
// 14:02:10 UTC on the fixtures' day; the tests run under TZ=UTC.
constexpr double t140210 = panes_test::ten + 4 * 3600 + 130;

// Text that does not decode is reported together with its content, and an empty value lets the
// test run on.
MistJSON json(const std::string& text) {
    auto value = MistJSON::decode(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(MistJSON());
}

// No update is set yet, which the rows report as "no poll yet" until poll() is called.
MistState state(const std::string& summary) {
    return MistState(MistSite{"site-1", "Lab"}, MistClientSummary(json(summary)));
}

// An empty stats text makes a poll that brought no statistics. That differs from no poll at all:
// the row then reads "none".
void poll(MistState& s, const std::string& stats, std::optional<double> refresh = std::nullopt) {
    MistClientUpdate update;
    update.polledAt = t140210;
    if (!stats.empty()) update.stats = MistClientStats(json(stats));
    update.refreshInterval = refresh;
    s.setUpdate(update);
}

// Malformed text makes the parser throw, which GoogleTest reports as a failure of the running
// test.
std::vector<MistSample> samples(const std::string& text) {
    std::vector<MistSample> result;
    for (const auto& j : nlohmann::json::parse(text)) result.push_back(MistSample::decodeFrom(j, "samples"));
    return result;
}

MistRadioStats radio(const std::string& band, const std::string& text) { return MistRadioStats(band, json(text)); }

TEST(MistRows, ClientIdentity) {
    // The two sources disagree here to show which one wins: the summary for host name and
    // protocol, the statistics for the network, Office over Guest.
    auto s = state(R"({"mac": "a4:83:e7:00:00:01", "last_hostname": "laptop", "last_username": "ana",
                       "protocol": "ax", "last_ssid": "Guest"})");
    poll(s, R"({"hostname": "other", "ssid": "Office", "key_mgmt": "WPA2-PSK/CCMP", "proto": "ac"})");
    EXPECT_EQ(MistRows::clientIdentity(s), (Rows{{"Site", "Lab"},
                                                 {"Hostname", "laptop"},
                                                 {"User", "ana"},
                                                 {"MAC", "a4:83:e7:00:00:01"},
                                                 {"Protocol", "802.11ax (Wi-Fi 6)"},
                                                 {"Network", "Office"},
                                                 {"Security", "WPA2-PSK/CCMP"}}));
    // Without MAC or host name in the summary: the statistics' host name, the summary's network.
    auto bare = state(R"({"last_ssid": "Guest"})");
    poll(bare, R"({"hostname": "phone", "proto": "g"})");
    // Rows without a value, here User and Security, are left out, but MAC stays with a dash.
    EXPECT_EQ(MistRows::clientIdentity(bare), (Rows{{"Site", "Lab"},
                                                    {"Hostname", "phone"},
                                                    {"MAC", "\u2013"},
                                                    {"Protocol", "802.11g"},
                                                    {"Network", "Guest"}}));
    // The generation is found whatever the case of the letters, and the text keeps the letters as
    // given. 802.11g above has no generation to add.
    EXPECT_EQ(MistRows::protocolText("BE"), "802.11BE (Wi-Fi 7)");
    EXPECT_EQ(MistRows::protocolText("n"), "802.11n (Wi-Fi 4)");
}

TEST(MistRows, ClientStatistics) {
    auto s = state("{}");
    EXPECT_EQ(MistRows::clientStats(s), (Rows{{"Stats", "no poll yet"}}));
    poll(s, "");
    EXPECT_EQ(MistRows::clientStats(s), (Rows{{"Stats", "none"}}));

    poll(s, R"({"rssi": -61, "snr": 30.5, "channel": 36, "band": "5", "tx_rate": 1200.6, "rx_rate": 86.7,
               "tx_retries": 1234, "rx_retries": 5, "tx_pkts": 1000000, "idle_time": 12, "power_saving": true,
               "last_seen": )" + std::to_string(t140210) + "}",
         60);
    // Retries per packet come from the series' samples, not from the counters: 0.125 gives 12.5%,
    // whereas 1,234 retries on 1,000,000 packets would be about 0.1%. The missing rx share becomes
    // a dash.
    s.series.mutate().samples = samples(R"([{"time": 100, "txRetryFraction": 0.125, "events": []}])");
    EXPECT_EQ(MistRows::clientStats(s), (Rows{{"RSSI", "\u221261 dBm"},
                                              {"SNR", "30.5 dB"},
                                              {"Channel", "5 GHz ch 36"},
                                              {"Rate tx", "1,201 Mbit/s"},
                                              {"Rate rx, last frame", "87 Mbit/s"},
                                              {"Retries tx / rx", "1,234 / 5"},
                                              {"Retries per packet", "12.5% / \u2013"},
                                              {"Packets tx / rx", "1,000,000 / \u2013"},
                                              {"Idle", "12 s"},
                                              {"Power save", "yes"},
                                              {"Stats from", "14:02:10"},
                                              {"Mist refresh", "every 60 s"}}));

    struct Case {
        std::string name;
        std::string stats;
        std::optional<double> refresh;
        Rows rows;
    };
    // The refresh shows one decimal below ten and none from there on. 9.96 would round to 10.0, so
    // it already reads "10 s", while 5 reads "5.0 s". An unknown band is dropped and leaves the
    // bare channel number.
    const std::vector<Case> cases{
        {"only tx retries", R"({"tx_retries": 7})", std::nullopt, {{"Retries tx / rx", "7 / \u2013"}}},
        {"idle 0.25 s, 2.4 GHz", R"({"idle_time": 0.25, "channel": 6, "band": "24"})", std::nullopt,
         {{"Channel", "2.4 GHz ch 6"}, {"Idle", "0.25 s"}}},
        {"unknown band", R"({"channel": 6, "band": "60"})", 5, {{"Channel", "ch 6"}, {"Mist refresh", "every 5.0 s"}}},
        {"refresh 9.96", R"({"power_saving": false})", 9.96, {{"Power save", "no"}, {"Mist refresh", "every 10 s"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state per case keeps statistics of an earlier one out of the rows.
        auto one = state("{}");
        poll(one, c.stats, c.refresh);
        EXPECT_EQ(MistRows::clientStats(one), c.rows);
    }
}

TEST(MistRows, RetriesPerPacketNamesTheStatsTheyCameFrom) {
    const std::string s = std::to_string(t140210);
    EXPECT_EQ(MistRows::retriesPerPacket(samples(R"([{"time": 100, "clientRSSI": -60, "events": []}])")), std::nullopt);
    // The stats' own time is the sample's time minus statsAge. With a single refresh known there
    // is no span to name, so the text says "from the stats of".
    EXPECT_EQ(MistRows::retriesPerPacket(
                  samples(R"([{"time": )" + s + R"(, "txRetryFraction": 0.125, "rxRetryFraction": 0.03, "statsAge": 0, "events": []}])")),
              "12.5% / 3.0%, from the stats of 14:02:10");
    // The middle sample's stats lie 0.5 s before the newest: the same refresh, so the walk goes on.
    const auto three = samples(R"([
        {"time": )" + std::to_string(t140210 - 50) + R"(, "statsAge": 10, "events": []},
        {"time": )" + std::to_string(t140210 + 9.5) + R"(, "statsAge": 10, "txRetryFraction": 0.5, "events": []},
        {"time": )" + std::to_string(t140210 + 20) + R"(, "statsAge": 20, "txRetryFraction": 0.125,
         "rxRetryFraction": 0.03, "events": []},
        {"time": )" + std::to_string(t140210 + 30) + R"(, "clientRSSI": -60, "events": []}])");
    // The newest sample has no retry shares, so the one before it counts, with stats from t140210
    // + 20 - 20 = 14:02:10. Going back, the stats times are 0.5 s and 60 s earlier (-50 - 10 =
    // -60). The first is the same refresh, the second the one before, which gives "over the 60 s".
    EXPECT_EQ(MistRows::retriesPerPacket(three), "12.5% / 3.0%, over the 60 s to 14:02:10");
    // Drops the sample with the older stats, so no earlier refresh is left to measure the span
    // from.
    const auto two = std::vector<MistSample>(three.begin() + 1, three.begin() + 3);
    EXPECT_EQ(MistRows::retriesPerPacket(two), "12.5% / 3.0%, from the stats of 14:02:10");
}

TEST(MistRows, APStatisticsAndSampleCells) {
    const auto list = samples(R"([
        {"time": 100, "txRetryFraction": 0.2, "events": []},
        {"time": )" + std::to_string(t140210) + R"(, "clientRSSI": -58.4, "clientSNR": 31, "utilAll": 62,
         "shares": {"tx": 10, "rxInBSS": 20, "others": 32}, "utilNonWiFi": 2.5, "noiseFloor": -92,
         "statsAge": 10, "events": [{"type": "MARVIS_EVENT"}, {"type": "CLIENT_DEAUTH"}]}])");
    EXPECT_EQ(MistRows::apStats(nullptr, list), (Rows{{"Stats", "no poll yet"}}));
    // The chosen sample has no retry share, so the 20.0% comes from the earlier one in the list.
    // "Stats from" is 14:02:10 less the age of 10 s, and -58.4 is shown without decimals.
    EXPECT_EQ(MistRows::apStats(&list[1], list),
              (Rows{{"RSSI", "\u221258 dBm"},
                    {"SNR", "31 dB"},
                    {"Retries per packet", "20.0% / \u2013"},
                    {"Load", "the AP\u2019s radio 62% busy: the AP 10%, its clients 20%, others 32%"},
                    {"Non-Wi-Fi", "2.5% of the AP\u2019s radio"},
                    {"Noise floor", "\u221292 dBm"},
                    {"Stats from", "14:02:00"}}));
    // An empty list judges the retries of the sample alone.
    EXPECT_EQ(MistRows::apStats(&list[0], {}), (Rows{{"Retries per packet", "20.0% / \u2013"}}));

    // Cells describe one sample alone: the time is its own, not that of its stats, and the retries
    // stay a dash where apStats looked further back. The last cell counts the events and is empty
    // when there are none.
    EXPECT_EQ(MistRows::sampleCells(list[1]),
              (std::vector<std::string>{"14:02:10", "\u221258 dBm", "31 dB", "\u2013", "62%", "2.5%", "2"}));
    EXPECT_EQ(MistRows::sampleCells(list[0]),
              (std::vector<std::string>{"00:01:40", "\u2013", "\u2013", "20.0% / \u2013", "\u2013", "\u2013", ""}));

    EXPECT_EQ(MistRows::statsNote(false, std::nullopt),
              "tx is the AP to the client, rx the client to the AP. RSSI is the client at the AP. Set it against the AP "
              "at the sensor in Signal and rates. Whatever the window: Mist refreshes its stats once a minute.");
    EXPECT_EQ(MistRows::statsNote(true, t140210),
              "tx is the AP to the client, rx the client to the AP. RSSI is the client at the AP. Set it against the AP "
              "at the sensor in Signal and rates. The counters count since the connection at 14:02:10. Whatever the "
              "window: Mist refreshes its stats once a minute.");
    // Counters are said to run since the connection even when its time is unknown; just the "at"
    // part goes.
    EXPECT_NE(MistRows::statsNote(true, std::nullopt).find("since the connection. Whatever"), std::string::npos);
}

TEST(MistRows, TheAPAndItsRadio) {
    auto s = state("{}");
    EXPECT_EQ(MistRows::apIdentity(s), (Rows{{"Name", "\u2013"}}));
    poll(s, R"({"ap_mac": "5c:5b:35:00:00:0a", "band": "5"})");
    // Without device statistics the AP's MAC from the client's statistics serves as its name.
    EXPECT_EQ(MistRows::apIdentity(s), (Rows{{"Name", "5c:5b:35:00:00:0a"}}));
    // The client's band picks the radio: "5" leads to band_5, so nothing of the 2.4 GHz radio may
    // show up below.
    s.ap = MistDeviceStats(json(R"({"name": "AP-2F", "model": "AP45", "radio_stat": {
        "band_24": {"channel": 6, "bandwidth": 20},
        "band_5": {"channel": 36, "bandwidth": 80, "power": 17, "num_clients": 12, "noise_floor": -95,
                   "util_all": 45, "util_tx": 10, "util_rx_in_bss": 20, "util_rx_other_bss": 15, "util_non_wifi": 0}}})"));
    EXPECT_EQ(MistRows::apRows(s), (Rows{{"Name", "AP-2F"},
                                         {"Model", "AP45"},
                                         {"Radio", "5 GHz ch 36, 80 MHz"},
                                         {"Power", "17 dBm"},
                                         {"Clients", "12"},
                                         {"Utilization", "45% (tx 10%, rx in BSS 20%, other BSS 15%)"},
                                         {"Noise floor", "\u221295 dBm"}}));
    // There is no band_6 in the device statistics, so the radio's rows vanish while name and model
    // remain.
    poll(s, R"({"band": "6"})");
    EXPECT_EQ(MistRows::apRows(s), (Rows{{"Name", "AP-2F"}, {"Model", "AP45"}}));

    EXPECT_EQ(MistRows::radioRows(radio("24", "{}")), (Rows{{"Radio", "2.4 GHz"}}));
    EXPECT_EQ(MistRows::radioRows(radio("6", R"({"bandwidth": 160})")), (Rows{{"Radio", "6 GHz, 160 MHz"}}));
    // The breakdown is left off when its one given part is 0. Without util_all there is no text at
    // all, even if a part such as util_tx is known.
    EXPECT_EQ(MistRows::utilizationText(radio("5", R"({"util_all": 30, "util_tx": 0})")), "30%");
    EXPECT_EQ(MistRows::utilizationText(radio("5", R"({"util_tx": 30})")), std::nullopt);
}

TEST(MistRows, RatesOfAnySizeAreRoundedWithoutAnIntegerType) {
    EXPECT_EQ(MistRows::rateText(1201), "1,201");
    // Rounding comes before grouping, since 999.5 gains a digit and with it a comma.
    EXPECT_EQ(MistRows::rateText(999.5), "1,000");
    EXPECT_EQ(MistRows::rateText(0.4), "0");
    EXPECT_EQ(MistRows::rateText(std::nullopt), "\u2013");
    EXPECT_EQ(MistRows::rateText(std::numeric_limits<double>::quiet_NaN()), "\u2013");
    EXPECT_EQ(MistRows::rateText(std::numeric_limits<double>::infinity()), "\u2013");
    // Far beyond a 64-bit integer, where a cast would be undefined behaviour. Only the first
    // digits and the length are compared, because the double nearest to 1e300 does not end in
    // zeros throughout.
    const auto huge = MistRows::rateText(1e300);
    EXPECT_EQ(huge.substr(0, 8), "1,000,00");
    EXPECT_EQ(huge.size(), 301u + 100u); // 301 digits, a comma before every group of three but the first
}

TEST(MistRows, TextsStayTheSameUnderAGermanLocale) {
    // Built before the locale changes: std::to_string of a double follows it.
    const auto twoRefreshes = samples(R"([{"time": )" + std::to_string(t140210) + R"(, "statsAge": 2.5, "events": []},
        {"time": )" + std::to_string(t140210 + 2.5) + R"(, "statsAge": 2.5, "txRetryFraction": 0.125, "events": []}])");
    const auto sample = samples(R"([{"time": )" + std::to_string(t140210) + R"(, "clientSNR": 30.5, "utilAll": 62.5,
        "utilNonWiFi": 2.5, "txRetryFraction": 0.125, "rxRetryFraction": 0.03, "events": []}])");
    // The samples are captured from outside because their JSON must be written with a decimal
    // point.
    panes_test::underGermanLocale([&] {
        EXPECT_EQ(MistRows::sampleCells(sample[0]),
                  (std::vector<std::string>{"14:02:10", "\u2013", "30.5 dB", "12.5% / 3.0%", "62.5%", "2.5%", ""}));
        // The load text rounds 62.5 to 62, while the cell above keeps the decimal. No shares are
        // given, so the breakdown is missing too.
        EXPECT_EQ(MistRows::apStats(&sample[0], sample),
                  (Rows{{"SNR", "30.5 dB"},
                        {"Retries per packet", "12.5% / 3.0%"},
                        {"Load", "the AP\u2019s radio 62% busy"},
                        {"Non-Wi-Fi", "2.5% of the AP\u2019s radio"}}));
        // Built inside the changed locale, so reading 0.25 and 1200.6 from JSON is covered along
        // with writing them.
        auto s = state("{}");
        poll(s, R"({"idle_time": 0.25, "tx_rate": 1200.6, "snr": 30.5})", 5);
        EXPECT_EQ(MistRows::clientStats(s), (Rows{{"SNR", "30.5 dB"},
                                                  {"Rate tx", "1,201 Mbit/s"},
                                                  {"Idle", "0.25 s"},
                                                  {"Mist refresh", "every 5.0 s"}}));
        // The stats times are 2.5 s apart, t140210 - 2.5 and t140210, which is enough to count as
        // two refreshes.
        EXPECT_EQ(MistRows::retriesPerPacket(twoRefreshes), "12.5% / \u2013, over the 2.5 s to 14:02:10");
    });
}

} // namespace
} // namespace veltrane
