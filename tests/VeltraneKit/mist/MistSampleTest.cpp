/*
 * Checks how one poll of a client is condensed into a sample: signal values from the statistics,
 * retry fractions from the counter deltas, air time from the AP's radio, and events cut down to a
 * few members. Inputs that are missing leave their fields empty instead of zero. Later tests pin
 * which fields count as readings, that a compact event can be read back, and how the air time is
 * split into shares.
 */
#include "mist/MistSample.hpp"

#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The text must be valid JSON, since the result of decode is dereferenced without a check.
static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

static MistRadioStats radio(std::string_view text) { return MistRadioStats("5", json(text)); }

TEST(MistSampleTest, StatisticsAloneGiveTheSignal) {
    MistClientUpdate update;
    update.polledAt = 1000;
    update.statsAge = 12;
    update.stats = MistClientStats(json(R"j({"rssi": -60, "snr": 30})j"));
    const MistSample sample(update, nullptr, std::nullopt);
    MistSample expected;
    expected.time = 1000;
    expected.clientRSSI = -60;
    expected.clientSNR = 30;
    expected.statsAge = 12;
    // Comparing the whole sample also proves that the fields not set in expected stay empty.
    EXPECT_EQ(sample, expected);
    EXPECT_TRUE(sample.hasReadings());
}

TEST(MistSampleTest, DeltasAndRadio) {
    MistClientUpdate update;
    update.polledAt = 1000;
    update.deltas = MistCounterDeltas{60,
                                      {{MistCounter::txRetries, 10}, {MistCounter::txPackets, 200}, {MistCounter::rxRetries, 1},
                                       {MistCounter::rxPackets, 0}},
                                      {}};
    // The delimiter j is needed because the text holds a parenthesis followed by a quote, which
    // would end a plain raw string early.
    update.events = {MistClientEvent(json(R"j({"type": "CLIENT_ASSOCIATION", "timestamp": 990, "text": "x (3)", "ssid": "corp"})j"))};
    const auto r = radio(R"j({"channel": 36, "util_all": 40, "util_tx": 10, "util_rx_in_bss": 35, "noise_floor": -95,
        "util_non_wifi": 2})j");
    const MistSample sample(update, &r, 995);
    // 10 retries over 200 packets give 0.05. The receive side has 1 retry over 0 packets, so it
    // has no fraction, though its packet count of 0 is kept.
    EXPECT_EQ(sample.txRetryFraction, 0.05);
    EXPECT_EQ(sample.rxRetryFraction, std::nullopt);
    EXPECT_EQ(sample.txPackets, 200);
    EXPECT_EQ(sample.rxPackets, 0);
    EXPECT_EQ(sample.radioChannel, 36);
    EXPECT_EQ(sample.utilAll, 40);
    EXPECT_EQ(sample.noiseFloor, -95);
    EXPECT_EQ(sample.utilNonWiFi, 2);
    EXPECT_EQ(sample.radioSeen, 995);
    // The remainder 40 - 10 - 35 is -5 and is raised to 0, so the shares may add up to more than
    // util_all.
    EXPECT_EQ(sample.shares, (MistRadioShares{10, 35, 0}));
    EXPECT_EQ(sample.events, (std::vector<MistJSON>{json(R"j({"type": "CLIENT_ASSOCIATION", "timestamp": 990, "text_codes": [3]})j")}));
    EXPECT_FALSE(sample.clientRSSI);

    const auto partial = radio(R"j({"util_all": 40, "util_tx": 10})j");
    // Without util_rx_in_bss the split cannot be worked out, so there are no shares at all, while
    // util_all is still taken over.
    EXPECT_EQ(MistSample(MistClientUpdate{}, &partial, std::nullopt).shares, std::nullopt);
    EXPECT_EQ(MistSample(MistClientUpdate{}, &partial, std::nullopt).utilAll, 40);
}

TEST(MistSampleTest, WhatCountsAsReadings) {
    MistSample sample;
    sample.radioSeen = 1;
    sample.radioChannel = 36;
    sample.shares = MistRadioShares{1, 2, 3};
    sample.txPackets = 5;
    sample.statsAge = 3;
    sample.events = {json("{}")};
    // Channel, times, shares, packet counts and events describe a sample but do not make it one
    // with readings.
    EXPECT_FALSE(sample.hasReadings());
    for (auto field : {&MistSample::clientRSSI, &MistSample::clientSNR, &MistSample::txRetryFraction,
                       &MistSample::rxRetryFraction, &MistSample::utilAll, &MistSample::utilNonWiFi, &MistSample::noiseFloor}) {
        MistSample one;
        // Zero is a reading: what counts is that the field is set, not its value.
        one.*field = 0.0;
        EXPECT_TRUE(one.hasReadings());
    }
}

TEST(MistSampleTest, CompactEvents) {
    // Codes are the numbers in parentheses within the text. Codes already in text_codes win over
    // the text, no codes means no member instead of an empty list, and (x) and the unclosed (3 are
    // passed over. Anything that is not an object becomes an empty one.
    const struct {
        const char* event;
        const char* compact;
    } cases[] = {
        {R"j({"type": "CLIENT_DEAUTHENTICATION", "text": "Deauth (7)", "hostname": "x", "timestamp": 1718000000})j",
         R"j({"type": "CLIENT_DEAUTHENTICATION", "timestamp": 1718000000, "text_codes": [7]})j"},
        {R"j({"type": "T", "text": "Deauth (7)", "text_codes": [3]})j", R"j({"type": "T", "text_codes": [3]})j"},
        {R"j({"type": "T", "text": "no codes"})j", R"j({"type": "T"})j"},
        {R"j({"text": 7})j", "{}"},
        {R"j("CLIENT_DEAUTHENTICATION (7)")j", "{}"},
        {R"j({"text": "(1)(2) (x) (3"})j", R"j({"text_codes": [1, 2]})j"},
    };
    for (const auto& c : cases) EXPECT_EQ(MistSample::compactEvent(json(c.event)), json(c.compact)) << c.event;

    MistJSON::Object every;
    for (const auto key : MistSample::keptEventKeys) every.emplace(std::string(key), MistJSON(1));
    // This text holds no number in parentheses, so dropping it adds no codes to the result.
    every.emplace("text", MistJSON("gone"));
    every.emplace("ssid", MistJSON("gone"));
    auto kept = every;
    kept.erase("text");
    kept.erase("ssid");
    EXPECT_EQ(MistSample::compactEvent(MistJSON(every)), MistJSON(kept));
    EXPECT_FALSE(MistSample::isKeptEventKey("text"));

    // Read back, a compact event tells what the cloud's event told.
    const auto cloud = json(R"j({"type": "CLIENT_AUTH_FAILURE", "type_code": 5, "text": "failed (768) (514)", "timestamp": 9,
        "time_since_assoc": 61000, "dns_latency": 40, "ap": "5c5b35000001", "bssid": "5c5b35000011", "band": "5",
        "channel": 36, "key_mgmt": "WPA2-PSK", "proto": "ax", "ssid": "corp"})j");
    const MistClientEvent original(cloud);
    const MistClientEvent stored(MistSample::compactEvent(cloud));
    // The original takes 768 and 514 from its text, the stored one from text_codes, as its text is
    // gone.
    EXPECT_EQ(stored.textCodes, original.textCodes);
    EXPECT_EQ(stored.type, original.type);
    EXPECT_EQ(stored.sinceAssociation, original.sinceAssociation);
    EXPECT_EQ(stored.dnsLatency, original.dnsLatency);
    EXPECT_EQ(stored.bssid, original.bssid);
    EXPECT_EQ(stored.keyManagement, original.keyManagement);
    EXPECT_TRUE(stored.isRADIUSTimeout());
}

TEST(MistSampleTest, FullInitialiserStoresCompactEvents) {
    const MistSample sample(5, -60, 30, 0.1, 0.2, 10, 20, 40, 4, 36, MistRadioShares{1, 2, 3}, 2, -95, 7,
                            {json(R"j({"type": "T", "text": "(9)"})j")});
    // This constructor compacts the events itself, so a caller may hand over events as they came.
    EXPECT_EQ(sample.events, (std::vector<MistJSON>{json(R"j({"type": "T", "text_codes": [9]})j")}));
    EXPECT_EQ(sample.noiseFloor, -95);
    EXPECT_EQ(sample.statsAge, 7);
}

TEST(MistRadioSharesTest, SharesAndText) {
    EXPECT_EQ(MistRadioShares::of(radio(R"j({"util_all": 67, "util_tx": 35, "util_rx_in_bss": 20})j")),
              (MistRadioShares{35, 20, 12}));
    EXPECT_EQ(MistRadioShares::of(radio(R"j({"util_all": 40, "util_tx": 10, "util_rx_in_bss": 35})j")),
              (MistRadioShares{10, 35, 0}));
    // Subtracting two negative shares adds them, giving 2.76e19. That is beyond a 64-bit integer,
    // so the arithmetic has to stay in floating point.
    EXPECT_EQ(MistRadioShares::of(radio(R"j({"util_all": 9.2e18, "util_tx": -9.2e18, "util_rx_in_bss": -9.2e18})j"))->others,
              9.2e18 * 3);
    EXPECT_EQ((MistRadioShares{35, 20, 12}).text(), "the AP 35%, its clients 20%, others 12%");
    EXPECT_EQ((MistRadioShares{0, 0, 0}).text(), "the AP 0%, its clients 0%, others 0%");
    // The sign is U+2212, the typographic minus, not an ASCII hyphen.
    EXPECT_EQ((MistRadioShares{-5, 0, 0}).text(), "the AP \u22125%, its clients 0%, others 0%");
}

} // namespace
} // namespace veltrane
