#include "mist/MistDeviceStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

static std::vector<std::string> bands(const MistDeviceStats& device) {
    std::vector<std::string> bands;
    for (const auto& radio : device.radios) bands.push_back(radio.band);
    return bands;
}

TEST(MistDeviceStatsTest, ReadsTheDeviceAndOrdersItsRadiosByBand) {
    const auto answer = json(R"({"id": "00000000-0000-0000-1000-5c5b35000001", "mac": "5c5b35000001", "name": "AP-3",
        "model": "AP43", "version": "0.14.29313", "status": "connected", "last_seen": "1718000000.5", "num_clients": 12.5,
        "radio_stat": {"band_6": {"channel": 37}, "band_24": {"channel": "6", "mac": "5c5b35000010", "util_all": 40,
        "util_tx": 10, "util_rx_in_bss": 5, "util_rx_other_bss": 3, "util_non_wifi": 2, "util_unknown_wifi": 1,
        "util_undecodable_wifi": 0, "noise_floor": -95, "power": 12, "bandwidth": 20, "num_clients": 4},
        "band_5": {"channel": 36}, "extra": {}}})");
    const MistDeviceStats device(answer);
    EXPECT_EQ(device.id, "00000000-0000-0000-1000-5c5b35000001");
    EXPECT_EQ(device.mac, MACAddress(0x5c5b35000001));
    EXPECT_EQ(device.name, "AP-3");
    EXPECT_EQ(device.model, "AP43");
    EXPECT_EQ(device.version, "0.14.29313");
    EXPECT_EQ(device.status, "connected");
    EXPECT_EQ(device.lastSeen, 1718000000.5);
    EXPECT_EQ(device.clients, 13);
    EXPECT_EQ(device.raw, answer);
    EXPECT_EQ(bands(device), (std::vector<std::string>{"24", "5", "6"}));

    const auto& radio = device.radios[0];
    EXPECT_EQ(radio.channel, 6);
    EXPECT_EQ(radio.mac, MACAddress(0x5c5b35000010));
    EXPECT_EQ(radio.utilAll, 40);
    EXPECT_EQ(radio.utilTx, 10);
    EXPECT_EQ(radio.utilRxInBSS, 5);
    EXPECT_EQ(radio.utilRxOtherBSS, 3);
    EXPECT_EQ(radio.utilNonWifi, 2);
    EXPECT_EQ(radio.utilUnknownWifi, 1);
    EXPECT_EQ(radio.utilUndecodableWifi, 0);
    EXPECT_EQ(radio.noiseFloor, -95);
    EXPECT_EQ(radio.power, 12);
    EXPECT_EQ(radio.bandwidth, 20);
    EXPECT_EQ(radio.clients, 4);
    EXPECT_EQ(device.radios[1].channel, 36);
    EXPECT_EQ(device.radios[2].channel, 37);

    ASSERT_NE(device.radio("24"), nullptr);
    EXPECT_EQ(device.radio("24")->channel, 6);
    EXPECT_EQ(device.radio("2.4"), nullptr);
}

TEST(MistDeviceStatsTest, UnknownBandsComeFirstAndOddAnswersGiveEmptyFields) {
    EXPECT_EQ(bands(MistDeviceStats(json(R"({"radio_stat": {"band_60": {}, "band_5": {}}})"))),
              (std::vector<std::string>{"60", "5"}));
    EXPECT_EQ(bands(MistDeviceStats(json(R"({"radio_stat": {"band_7": 3, "band_": {}, "band_6": 1, "Band_5": {}}})"))),
              (std::vector<std::string>{"", "7", "6"}));
    EXPECT_EQ(MistDeviceStats(json(R"({"num_clients": "x"})")).clients, std::nullopt);
    for (const auto* text : {R"({"radio_stat": []})", R"({"radio_stat": "band_5"})", R"({"radio_stat": null})"})
        EXPECT_TRUE(MistDeviceStats(json(text)).radios.empty()) << text;
    const MistDeviceStats notAnObject(json("[1, 2]"));
    EXPECT_EQ(notAnObject, MistDeviceStats(MistJSON(MistJSON::Array{1, 2})));
    EXPECT_FALSE(notAnObject.id || notAnObject.mac || notAnObject.name || notAnObject.lastSeen || notAnObject.clients);
    EXPECT_TRUE(notAnObject.radios.empty());
}

TEST(MistDeviceStatsTest, BandTexts) {
    const struct {
        std::optional<std::string> text;
        std::optional<Band> band;
        std::optional<double> ghz;
        std::optional<std::string> name;
    } cases[] = {
        {"24", Band::ghz24, 2.4, "2.4 GHz"},
        {"2.4", Band::ghz24, 2.4, "2.4 GHz"},
        {"5", Band::ghz5, 5, "5 GHz"},
        {"6", Band::ghz6, 6, "6 GHz"},
        {"7", std::nullopt, std::nullopt, "7 GHz"},
        {"5 ", std::nullopt, std::nullopt, "5  GHz"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(bandFromMist(c.text), c.band);
        EXPECT_EQ(mistBandName(c.text), c.name);
        if (c.text) {
            EXPECT_EQ(MistRadioStats(*c.text, MistJSON()).bandGHz(), c.ghz);
        }
    }
}

TEST(MistDeviceStatsTest, UplinkReadings) {
    const struct {
        const char* answer;
        std::optional<double> uptime;
        std::optional<std::string> mode;
        std::optional<bool> constrained;
    } cases[] = {
        {R"({"uptime": 0})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"uptime": "3600"})", 3600, std::nullopt, std::nullopt},
        {R"({"uptime": -5})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"power_opmode": "802.3at PoE."})", std::nullopt, "802.3at PoE", std::nullopt},
        {R"({"power_opmode": ".."})", std::nullopt, ".", std::nullopt},
        {R"({"power_opmode": "ok"})", std::nullopt, "ok", std::nullopt},
        {R"({"power_opmode": 3})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"power_constrained": 0})", std::nullopt, std::nullopt, false},
        {R"({"power_constrained": true})", std::nullopt, std::nullopt, true},
        {R"({"power_constrained": "false"})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const MistDeviceStats device(json(c.answer));
        EXPECT_EQ(device.uptime(), c.uptime);
        EXPECT_EQ(device.powerMode(), c.mode);
        EXPECT_EQ(device.powerConstrained(), c.constrained);
    }
    const MistDeviceStats power(json(R"({"power_src": "PoE", "power_avail": "12900", "power_needed": 15400})"));
    EXPECT_EQ(power.powerSource(), "PoE");
    EXPECT_EQ(power.powerAvailable(), 12900);
    EXPECT_EQ(power.powerNeeded(), 15400);
    EXPECT_EQ(MistDeviceStats(json(R"({"power_src": 1})")).powerSource(), std::nullopt);
}

TEST(MistDeviceStatsTest, PortsAreOrderedByName) {
    const MistDeviceStats device(json(R"({"port_stat": {"eth1": {"up": true, "speed": 1000, "full_duplex": false,
        "rx_errors": "3", "rx_pkts": 120}, "eth0": {"up": false}, "eth10": 5, "eth2": {}}})"));
    const auto ports = device.ports();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0], MistAPPort("eth0", json(R"({"up": false})")));
    EXPECT_EQ(ports[0].up, false);
    EXPECT_EQ(ports[1].name, "eth1");
    EXPECT_EQ(ports[1].up, true);
    EXPECT_EQ(ports[1].speed, 1000);
    EXPECT_EQ(ports[1].fullDuplex, false);
    EXPECT_EQ(ports[1].rxErrors, 3);
    EXPECT_EQ(ports[1].rxPackets, 120);
    EXPECT_EQ(ports[2], MistAPPort("eth10", MistJSON()));
    EXPECT_EQ(ports[3].name, "eth2");
    EXPECT_TRUE(MistDeviceStats(json(R"({"port_stat": [{"up": true}]})")).ports().empty());
    EXPECT_TRUE(MistDeviceStats(json("{}")).ports().empty());
}

TEST(MistDeviceStatsTest, LLDPNeighbour) {
    const struct {
        const char* answer;
        bool present;
        std::optional<std::string> text;
    } cases[] = {
        {R"({"lldp_stat": {"system_name": "sw1", "port_desc": "Gi1/0/7"}})", true, "sw1, Gi1/0/7"},
        {R"({"lldp_stat": {"system_name": "sw-core", "port_id": "ge-0/0/12", "port_desc": "x"}})", true, "sw-core, ge-0/0/12"},
        {R"({"lldp_stat": {"port_id": "", "port_desc": "uplink AP3"}})", true, "uplink AP3"},
        {R"({"lldp_stat": {"system_name": "sw1", "port_id": ""}})", true, "sw1"},
        {R"({"lldp_stat": null})", true, std::nullopt},
        {R"({"lldp_stat": "sw1"})", true, std::nullopt},
        {R"({"uptime": 5})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto neighbour = MistDeviceStats(json(c.answer)).lldp();
        ASSERT_EQ(neighbour.has_value(), c.present);
        if (neighbour) {
            EXPECT_EQ(neighbour->text(), c.text);
        }
    }
}

TEST(MistAPPortTest, StoredFormLeavesEmptyFieldsOutAndNeedsAName) {
    const MistAPPort full("eth0", json(R"({"up": true, "speed": 1000, "full_duplex": true, "rx_errors": 3, "rx_pkts": 9})"));
    const nlohmann::json stored = full;
    EXPECT_EQ(stored, nlohmann::json::parse(
                          R"({"name": "eth0", "up": true, "speed": 1000, "fullDuplex": true, "rxErrors": 3, "rxPackets": 9})"));
    EXPECT_EQ(stored.get<MistAPPort>(), full);
    EXPECT_EQ(nlohmann::json(MistAPPort("eth1", MistJSON())), nlohmann::json::parse(R"({"name": "eth1"})"));

    const auto bare = nlohmann::json::parse(R"({"name": "eth0", "up": null})").get<MistAPPort>();
    EXPECT_EQ(bare, MistAPPort("eth0", MistJSON()));
    for (const auto* text : {R"({"up": true})", R"({"name": 3})", R"({"name": "eth0", "up": 1})",
                             R"({"name": "eth0", "speed": "1000"})", R"({"name": "eth0", "speed": 1e300})",
                             R"({"name": "eth0", "rxErrors": 1.5})", "[]"}) {
        EXPECT_THROW((void)nlohmann::json::parse(text).get<MistAPPort>(), JSONDecodingError) << text;
    }
}

TEST(MistAPPortTest, Text) {
    const struct {
        const char* port;
        const char* text;
    } cases[] = {
        {R"({"up": true, "speed": 1000, "full_duplex": true, "rx_errors": 3})", "eth0, 1000 Mbit/s, full duplex, 3 errors"},
        {R"({})", "eth0"},
        {R"({"full_duplex": false, "rx_errors": 1})", "eth0, half duplex, 1 error"},
        {R"({"rx_errors": 0})", "eth0, 0 errors"},
    };
    for (const auto& c : cases) EXPECT_EQ(MistAPPort("eth0", json(c.port)).text(), c.text) << c.port;
}

} // namespace
} // namespace veltrane
