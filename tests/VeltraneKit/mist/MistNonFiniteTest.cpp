// A reading the service sends as "nan", "inf" or "infinity" is no reading: the series made from
// such answers stays one that mist.json can hold, poll after poll.

#include "mist/MistAPRead.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistRadioClients.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistSeries.hpp"

#include "MistPrinting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace veltrane {
namespace {

MistJSON json(const std::string& text) { return *MistJSON::decode(text); }

TEST(MistNonFinite, AnswersWithNonFiniteReadingsStillMakeAWritableSeries) {
    MistSeries series;
    MistRadioClientsTracker tracker;
    double at = 1'700'000'000;
    for (const char* word : {"nan", "inf", "infinity", "-inf", "NaN"}) {
        SCOPED_TRACE(word);
        at += 10;
        // Client statistics, the AP's device statistics with its radio, and its clients.
        const auto stats = MistClientStats(json(fmt::format(
            R"({{"mac": "0c1a2b3c4d5e", "rssi": "{0}", "snr": "{0}", "tx_retries": "{0}", "tx_pkts": "{0}",
                "last_seen": "{0}", "band": "5"}})",
            word)));
        EXPECT_FALSE(stats.rssi);
        const auto device = MistDeviceStats(json(fmt::format(
            R"({{"mac": "5c5b35000001", "last_seen": "{0}", "uptime": "{0}", "power_avail": "{0}",
                "radio_stat": {{"band_5": {{"channel": 36, "util_all": "{0}", "util_tx": "{0}", "noise_floor": "{0}"}}}}}})",
            word)));
        MistClientUpdate update;
        update.polledAt = at;
        update.stats = stats;
        series.samples.push_back(MistSample(update, device.radio("5"), device.lastSeen));
        if (!series.apReads) series.apReads.emplace();
        series.apReads->push_back(MistAPRead(device, MACAddress::parse("5c:5b:35:00:00:01"), at));
        const auto others = MistClientStats(json(fmt::format(
            R"({{"mac": "0c1a2b3c4d5f", "rssi": "{0}", "snr": 20, "tx_pkts": "{0}", "tx_retries": "{0}", "band": "5",
                "last_seen": {1}}})",
            word, at)));
        if (!series.radioClients) series.radioClients.emplace();
        series.radioClients->push_back(MistRadioClients::fromDeviceClients({others}, std::nullopt, "5", 36, at, {}, tracker));

        // What the live session does after every poll: write the whole series.
        nlohmann::json stored;
        ASSERT_NO_THROW(stored = series) << "mist.json after the poll with " << word;
        EXPECT_EQ(MistSeries::decoded(stored.dump(2)), series);
    }
    EXPECT_EQ(series.samples.size(), 5u);
}

// Finite readings far apart: two reads of a client last seen at -1.7e308 and then at 1.7e308 have
// a span beyond a double's range. It is no span, and the series goes on being written.
TEST(MistNonFinite, ReadsWhoseSpanPassesADoublesRangeStillMakeAWritableSeries) {
    const struct {
        const char* name;
        std::vector<double> seen;
    } rows[] = {
        {"-1.7e308 then 1.7e308", {-1.7e308, 1.7e308}},
        {"1.7e308 then -1.7e308 then 1.7e308", {1.7e308, -1.7e308, 1.7e308}},
        {"far out, within range", {-1.7e308, -1.6e308}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MistSeries series;
        series.radioClients.emplace();
        MistRadioClientsTracker tracker;
        double at = 1'700'000'000;
        std::int64_t packets = 100;
        for (const double seen : row.seen) {
            at += 60;
            packets += 90;
            const auto stats = MistClientStats(json(fmt::format(
                R"({{"mac": "0c1a2b3c4d5f", "rssi": -60, "snr": 20, "tx_pkts": {}, "tx_retries": {}, "band": "5",
                    "last_seen": {:e}}})",
                packets, packets / 10, seen)));
            const auto read = MistRadioClients::fromDeviceClients({stats}, std::nullopt, "5", 36, at, {}, tracker);
            if (read.from) {
                EXPECT_TRUE(std::isfinite(*read.from) && std::isfinite(*read.to));
            }
            series.radioClients->push_back(read);
            nlohmann::json stored;
            ASSERT_NO_THROW(stored = series) << "mist.json after the read seen at " << seen;
            EXPECT_EQ(MistSeries::decoded(stored.dump(2)), series);
        }
    }
}

} // namespace
} // namespace veltrane
