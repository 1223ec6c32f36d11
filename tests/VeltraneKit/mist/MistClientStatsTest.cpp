#include "mist/MistClientStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

static MistJSON json(std::string_view text) { return MistJSON::decode(text).value(); }
static MACAddress address(const char* text) { return MACAddress::parse(text).value(); }

TEST(MistClientStatsTest, ReadsEveryField) {
    const auto answer = json(R"({
        "mac": "0c1a2b3c4d5e", "hostname": "laptop", "rssi": -61, "snr": 30.5, "channel": 36, "band": "5",
        "proto": "ax", "bssid": "5c-5b-35-00-00-01", "ap_mac": "5c5b35000000", "ap_id": "00000000-0000-0000-1000-5c5b35000000",
        "ssid": "corp", "wlan_id": "w1", "key_mgmt": "WPA3-SAE-FT", "tx_rate": 1200.9, "rx_rate": "864",
        "tx_retries": 12, "rx_retries": 3, "tx_pkts": 1000, "rx_pkts": 900, "tx_bytes": 123456, "rx_bytes": 65432,
        "idle_time": 2, "power_saving": true, "last_seen": 1718000000.5, "assoc_time": 1717990000, "uptime": 10000,
        "unknown": {"x": 1}})");
    const MistClientStats stats(answer);
    EXPECT_EQ(stats.mac, address("0c:1a:2b:3c:4d:5e"));
    EXPECT_EQ(stats.hostname, "laptop");
    EXPECT_EQ(stats.rssi, -61);
    EXPECT_EQ(stats.snr, 30.5);
    EXPECT_EQ(stats.channel, 36);
    EXPECT_EQ(stats.band, "5");
    EXPECT_EQ(stats.proto, "ax");
    EXPECT_EQ(stats.bssid, address("5c:5b:35:00:00:01"));
    EXPECT_EQ(stats.apMAC, address("5c:5b:35:00:00:00"));
    EXPECT_EQ(stats.apID, "00000000-0000-0000-1000-5c5b35000000");
    EXPECT_EQ(stats.ssid, "corp");
    EXPECT_EQ(stats.wlanID, "w1");
    EXPECT_EQ(stats.keyManagement, "WPA3-SAE-FT");
    EXPECT_EQ(stats.txRate, 1200.9);
    EXPECT_EQ(stats.rxRate, 864);
    EXPECT_EQ(stats.txRetries, 12);
    EXPECT_EQ(stats.rxRetries, 3);
    EXPECT_EQ(stats.txPackets, 1000);
    EXPECT_EQ(stats.rxPackets, 900);
    EXPECT_EQ(stats.txBytes, 123456);
    EXPECT_EQ(stats.rxBytes, 65432);
    EXPECT_EQ(stats.idleTime, 2);
    EXPECT_EQ(stats.powerSaving, true);
    EXPECT_EQ(stats.lastSeen, 1718000000.5);
    EXPECT_EQ(stats.assocTime, 1717990000);
    EXPECT_EQ(stats.uptime, 10000);
    EXPECT_EQ(stats.raw, answer);
}

TEST(MistClientStatsTest, AnArrayIsReadByItsFirstElement) {
    const auto answer = json(R"([{"mac": "0c1a2b3c4d5e", "rssi": -61}, {"mac": "0c1a2b3c4d5f"}])");
    const MistClientStats stats(answer);
    EXPECT_EQ(stats.mac, address("0c:1a:2b:3c:4d:5e"));
    EXPECT_EQ(stats.rssi, -61);
    EXPECT_EQ(stats.raw, answer.arrayValue()->front());

    for (const char* text : {"[]", "7", R"("text")", "null"}) {
        SCOPED_TRACE(text);
        MistClientStats expected;
        expected.raw = json(text);
        EXPECT_EQ(MistClientStats(json(text)), expected);
    }
}

TEST(MistClientStatsTest, FieldsTheirLookupsDecide) {
    const struct {
        const char* answer;
        std::optional<std::int64_t> txPackets;
        std::optional<std::int64_t> rxPackets;
    } counters[] = {
        {R"({"tx_pkts": null, "tx_packets": 5})", std::nullopt, std::nullopt},
        {R"({"tx_packets": 5, "rx_packets": 6})", 5, 6},
        {R"({"tx_pkts": "7", "tx_packets": 5, "rx_pkts": "x", "rx_packets": 6})", 7, std::nullopt},
    };
    for (const auto& c : counters) {
        SCOPED_TRACE(c.answer);
        const MistClientStats stats(json(c.answer));
        EXPECT_EQ(stats.txPackets, c.txPackets);
        EXPECT_EQ(stats.rxPackets, c.rxPackets);
    }
    EXPECT_EQ(MistClientStats(json(R"({"rssi": "-61"})")).rssi, -61);
    EXPECT_EQ(MistClientStats(json(R"({"channel": 36.6})")).channel, 37);
    EXPECT_EQ(MistClientStats(json(R"({"channel": "36"})")).channel, 36);
    EXPECT_EQ(MistClientStats(json(R"({"power_saving": 1})")).powerSaving, true);
    EXPECT_EQ(MistClientStats(json(R"({"power_saving": "true"})")).powerSaving, std::nullopt);
    EXPECT_EQ(MistClientStats(json(R"({"bssid": "0C-1A-2B-3C-4D-5E"})")).bssid,
              MistClientStats(json(R"({"bssid": "0c1a.2b3c.4d5e"})")).bssid);
    EXPECT_EQ(MistClientStats(json(R"({"bssid": "0c1a2b3c4d"})")).bssid, std::nullopt);
    EXPECT_EQ(MistClientStats(json(R"({"hostname": 5, "mac": 5})")).hostname, std::nullopt);
}

} // namespace
} // namespace veltrane
