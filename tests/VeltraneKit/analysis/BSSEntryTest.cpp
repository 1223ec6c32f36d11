/*
 * Checks what a BSSEntry answers about one BSS from the samples, channels and beacon data it
 * holds, mostly against tables of hand-worked cases. Samples enter through recordSample, or second
 * by second through noteSignalSoFar, and come out as window statistics, cumulative counts and
 * means with the signal offset added. The longer tests replace hand-worked values by a plain
 * recount or reference, with which the answers have to agree exactly. WindowSignalSums keeps
 * results between readings, and a call of prune ends each build. The remaining tests cover
 * grouping entries by radio, source texts and boxed members shared between copies.
 */
#include "analysis/BSSEntry.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "analysis/channels/ChannelInfo.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace veltrane;
using veltrane::testing::mac;

namespace {

ChannelInfo channel5(int primary, int width, std::optional<int> center = std::nullopt) {
    return ChannelInfo::make(Band::ghz5, primary, width, center);
}

// Feeds the pairs in the order given, so a test makes a sample late simply by listing it after a
// newer one. An empty list gives an entry that starts at 0.
BSSEntry entryWithSamples(const std::vector<std::pair<double, int>>& samples) {
    BSSEntry entry(mac("02:11:22:33:44:50"), samples.empty() ? 0 : samples.front().first);
    for (const auto& [time, dBm] : samples) {
        entry.recordSample(SignalSample{time, std::nullopt, dBm, {}}, std::nullopt);
        // The entry's life is widened here by the helper. Taking the minimum and maximum, not the
        // time of the latest item, keeps both ends right when samples are listed out of order.
        entry.firstSeen = std::min(entry.firstSeen, time);
        entry.lastSeen = std::max(entry.lastSeen, time);
    }
    return entry;
}

} // namespace

TEST(BSSEntry, ChannelInEffectAtATime) {
    BSSEntry entry(mac("02:11:22:33:44:50"), 10);
    entry.channels = {{10, channel5(36, 20)}, {50, channel5(100, 20)}};
    // The current channel differs in width from the last history item on purpose. Only a question
    // without a time may return it, so the 80 MHz result shows which of the two was read.
    entry.channel = channel5(100, 80, 5530);
    struct Case {
        std::optional<double> time;
        ChannelInfo expected;
    };
    const std::vector<Case> cases = {
        {5, channel5(36, 20)},  {10, channel5(36, 20)},  {49.9, channel5(36, 20)},
        {50, channel5(100, 20)}, {80, channel5(100, 20)}, {std::nullopt, channel5(100, 80, 5530)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.value_or(-1));
        EXPECT_EQ(entry.channelAt(c.time), c.expected);
    }
    // With neither a history nor a current channel there is nothing to fall back on, and the
    // answer is empty.
    BSSEntry noHistory(mac("02:11:22:33:44:50"), 10);
    EXPECT_EQ(noHistory.channelAt(20.0), std::nullopt);
}

// A frame counts as heard on the BSS's own channel when its frequency is the primary's, or when
// either side is unknown and nothing contradicts it. Duplicate beacons widen this to frequencies
// less than half the width from the centre. For the 80 MHz channel at 6025 the limit is 40 MHz:
// 6005 and 6035 lie 20 and 10 away and pass, while 6065 lies exactly 40 away and fails. Without a
// known centre the widening does not apply.
TEST(BSSEntry, HeardOnItsOwnChannel) {
    struct Case {
        std::string name;
        std::optional<ChannelInfo> channel;
        std::optional<bool> duplicateBeacon;
        std::optional<std::int64_t> frequency;
        bool heard;
    };
    // A 6 GHz 80-MHz channel with primary 5995 and centre 6025.
    const auto wide6 = ChannelInfo::make(Band::ghz6, 9, 80, 6025);
    const std::vector<Case> cases = {
        {"primary", channel5(36, 20, 5180), std::nullopt, 5180, true},
        {"no frequency", channel5(36, 20, 5180), std::nullopt, std::nullopt, true},
        {"no channel yet", std::nullopt, std::nullopt, 5500, true},
        {"adjacent channel", channel5(36, 20, 5180), std::nullopt, 5200, false},
        {"inside a wide channel without duplicates", channel5(36, 80, 5210), false, 5200, false},
        {"duplicate beacon below the centre", wide6, true, 6005, true},
        {"duplicate beacon above the centre", wide6, true, 6035, true},
        {"duplicate beacon half the width away", wide6, true, 6065, false},
        {"duplicates without a centre", ChannelInfo::make(Band::ghz6, 9, 80), true, 6015, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSSEntry entry(mac("02:11:22:33:44:50"), 0);
        entry.channel = c.channel;
        entry.duplicateBeacon = c.duplicateBeacon;
        EXPECT_EQ(entry.isHeardOnChannel(c.frequency), c.heard);
    }
}

// A window becomes a half-open range of whole seconds: its start is rounded down, its end up, and
// the result is kept within the entry's seconds 0 to 21. So 0 to 12.1 gives seconds 0 to 12,
// written {0, 13}, and 11.9 to 100 gives {11, 21}. A window outside the entry's life or of no
// length gives an empty range, not an error.
TEST(BSSEntry, WindowsCoverOnlyTheSecondsOfTheEntrysLife) {
    std::vector<std::pair<double, int>> samples;
    // One sample per second, each 1 dB weaker than the one before, so a count equals the number of
    // seconds covered and a minimum tells which second was the last one included.
    for (int second = 0; second <= 20; ++second) samples.push_back({second + 0.5, -50 - second});
    const auto entry = entryWithSamples(samples);
    struct Case {
        TimeWindow window;
        BSSEntry::SecondRange seconds;
    };
    const std::vector<Case> cases = {
        {{-10, -5}, {0, 0}},   {{30, 40}, {30, 30}}, {{0, 12.0}, {0, 12}}, {{0, 12.1}, {0, 13}},
        {{11.9, 100}, {11, 21}}, {{5, 5}, {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.start << "..." << c.window.end);
        const auto range = entry.seconds(c.window);
        EXPECT_EQ(range, c.seconds);
        // Holds only because every second has exactly one sample; it ties the statistics to the
        // same range that seconds() reports, empty ranges included.
        EXPECT_EQ(entry.signalStats(c.window).count, range.upper - range.lower);
    }
    // The window ending at 12.0 holds second 11 (-61 dBm) but not 12.
    EXPECT_EQ(entry.signalStats(TimeWindow{11, 12.0}).minimum, -61);
    EXPECT_EQ(entry.signalStats(std::nullopt).count, 21);
    const auto configuration = EngineConfiguration::defaults();
    // Seconds 0 and 1 hold -50 and -51, so the mean is -50.5. The entry has no channel and
    // therefore no offset, which would otherwise shift this value.
    EXPECT_EQ(entry.meanSignal(TimeWindow{0, 2}, configuration), -50.5);
    EXPECT_EQ(entry.meanSignal(TimeWindow{40, 50}, configuration), std::nullopt);
}

// Each record holds a second, the number of samples up to and including that second, and their sum
// in dBm. The sample at 4.9 arrives after the one at 5.1, so second 4 has to be inserted before
// second 5 and the later totals raised: -60 - 80 = -140 for second 4, then -140 - 70 = -210 for
// second 5.
TEST(BSSEntry, CumulativeSignalTakesLateSamples) {
    const auto entry = entryWithSamples({{3.2, -60}, {5.1, -70}, {4.9, -80}});
    const std::vector<BSSEntry::SignalSoFar> expected = {{3, 1, -60}, {4, 2, -140}, {5, 3, -210}};
    EXPECT_EQ(entry.signalSoFar(), expected);

    // A late sample in a second already present, and one before the first second.
    auto more = entry;
    // The signal comes first and the second after it. Adding -40 to second 4 turns its totals into
    // 3 samples and -180, and second 5 into 4 and -250.
    more.noteSignalSoFar(-40, 4);
    // A sample before everything shifts every later record by one count and -90, so second 3 goes
    // from 1 and -60 to 2 and -150, and second 5 ends at 5 and -340.
    more.noteSignalSoFar(-90, 1);
    const std::vector<BSSEntry::SignalSoFar> after = {{1, 1, -90}, {3, 2, -150}, {4, 4, -270}, {5, 5, -340}};
    EXPECT_EQ(more.signalSoFar(), after);
}

// Samples over several hundred seconds either side of 0, many of them late: the running signal
// and the cumulative record agree with a count over every sample, at every second boundary.
TEST(BSSEntry, RunningSignalOverLongAndLateSamplesAgreesWithACount) {
    std::vector<std::pair<std::int64_t, std::int64_t>> samples; // second, dBm
    for (std::int64_t k = 0; k < 400; ++k) {
        // Every seventh far ahead of its neighbours: gaps, seconds shared and jumps back in time.
        const std::int64_t second = -300 + k * 3 + (k % 7 == 0 ? 150 : 0);
        samples.push_back({second, -40 - (k * 13) % 50});
    }
    // As listed, then with every third sample held back and given at the end, newest first.
    std::vector<std::pair<std::int64_t, std::int64_t>> late;
    std::vector<std::pair<std::int64_t, std::int64_t>> order;
    for (std::size_t i = 0; i < samples.size(); ++i) (i % 3 == 0 ? late : order).push_back(samples[i]);
    order.insert(order.end(), late.rbegin(), late.rend());
    order.push_back({-700, -95}); // before every other second
    // Added to the recount's list too, after the split above, so that both feeds hold the same
    // samples and differ only in order.
    samples.push_back({-700, -95});

    for (const auto* fed : {&samples, &order}) {
        SCOPED_TRACE(fed == &samples ? "as listed" : "held back");
        BSSEntry entry(mac("02:11:22:33:44:50"), 0);
        for (const auto& [second, dBm] : *fed) entry.noteSignalSoFar(dBm, second);
        const auto configuration = EngineConfiguration::defaults();
        // Starting well before -700 covers the boundaries with no sample before them, where the
        // mean has to be empty. A sample in second c itself does not count at boundary c, hence
        // the strict comparison in the recount.
        for (std::int64_t c = -800; c <= 900; c += 1) {
            std::int64_t count = 0;
            std::int64_t sum = 0;
            for (const auto& [second, dBm] : samples)
                if (second < c) ++count, sum += dBm;
            const auto expected =
                count > 0 ? std::optional<double>(static_cast<double>(sum) / static_cast<double>(count)) : std::nullopt;
            // Exact equality is fair here: the sums are whole numbers small enough for a double,
            // so both sides divide the same two values. The assertion stops at the first bad
            // boundary instead of reporting hundreds.
            ASSERT_EQ(entry.runningSignal(static_cast<double>(c), configuration), expected) << c;
        }
        // The expected record is built from sorted samples in a single pass. Samples of one second
        // replace the last item with the new totals, so each second appears once, carrying the
        // totals after its last sample.
        auto sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        std::vector<BSSEntry::SignalSoFar> expected;
        std::int64_t count = 0;
        double sum = 0;
        for (const auto& [second, dBm] : sorted) {
            ++count;
            sum += static_cast<double>(dBm);
            if (!expected.empty() && expected.back().second == second)
                expected.back() = {second, count, sum};
            else
                expected.push_back({second, count, sum});
        }
        EXPECT_EQ(entry.signalSoFar(), expected);
    }
}

// The windowed mean sums only counts and sums: over windows of every length and place across gaps,
// seconds of many samples and the entry's first and last seconds, it is the statistics' own mean.
TEST(BSSEntry, WindowMeanIsTheMeanOfTheWindowsStatistics) {
    std::vector<std::pair<double, int>> samples;
    for (int k = 0; k < 900; ++k) {
        const double time = -200 + (k * 37) % 600 + (k % 5) * 0.19; // late and shared seconds
        // Leaves out every fourth run of 40 samples, which opens real gaps. Second 100, for
        // instance, is reached only by k = 300, and 300 / 40 = 7 falls in a run that is left out.
        if ((k / 40) % 4 != 3) samples.push_back({time, -35 - (k * 11) % 60});
    }
    auto entry = entryWithSamples(samples);
    entry.channel = channel5(36, 80, 42);
    entry.duplicateBeacon = true; // a signal offset that is not 0
    const auto configuration = EngineConfiguration::defaults();
    // Guards the comparisons below: with an offset of 0 they would pass even if meanSignal forgot
    // to add it.
    ASSERT_NE(entry.signalOffset(configuration), 0);
    for (const double length : {0.5, 1.0, 19.75, 20.0, 300.0})
        for (double start = -260; start < 460; start += 3.5) {
            const TimeWindow window{start, start + length};
            const auto stats = entry.signalStats(window);
            const auto expected = stats.count > 0 ? std::optional<double>(*stats.mean() + entry.signalOffset(configuration))
                                                  : std::nullopt;
            ASSERT_EQ(entry.meanSignal(window, configuration), expected) << start << " + " << length;
        }
    EXPECT_EQ(entry.meanSignal(std::nullopt, configuration), *entry.signal.mean() + entry.signalOffset(configuration));
}

TEST(BSSEntry, KeptWindowSumsFollowTheSecondsTheyCover) {
    // Builds read copies of the live entry, as snapshots do, while frames keep arriving: at the
    // end, late into a window already summed, into a second that had none, and an entry with the
    // same BSSID made apart.
    std::vector<std::pair<double, int>> samples;
    for (int k = 0; k < 600; ++k)
        if ((k / 2) % 25 != 7) samples.push_back({k * 0.5, -40 - (k * 13) % 45}); // 257 s has none
    BSSEntry live = entryWithSamples(samples);
    const auto configuration = EngineConfiguration::defaults();
    // One object serves all the builds below, so sums kept from an earlier build are there to be
    // wrongly reused if a change to the entry is not noticed.
    WindowSignalSums sums;
    // Reads 13 windows of 20 seconds, the last one starting at lastStart, and compares each with
    // the mean worked out without kept sums. The count after prune has to be 13 as well: reading a
    // window twice keeps it once, and windows that only an earlier build read are dropped. A
    // failed ASSERT leaves this lambda only, not the whole test.
    const auto build = [&](const BSSEntry& entry, double lastStart) {
        std::size_t read = 0;
        for (double start = lastStart - 60; start <= lastStart; start += 5) {
            const TimeWindow window{start, start + 20};
            ASSERT_EQ(entry.meanSignal(window, configuration, &sums), entry.meanSignal(window, configuration))
                << start;
            // A second reading in the same build comes from what the first one kept.
            ASSERT_EQ(entry.meanSignal(window, configuration, &sums), entry.meanSignal(window, configuration))
                << start;
            ++read;
        }
        sums.prune();
        EXPECT_EQ(sums.windowCount(), read);
    };
    // Does for the live entry what entryWithSamples does for a list, including the widening of its
    // life, so a sample at -5.0 also moves the entry's first second.
    const auto feed = [&](double time, int dBm) {
        live.recordSample(SignalSample{time, std::nullopt, dBm, {}}, std::nullopt);
        live.firstSeen = std::min(live.firstSeen, time);
        live.lastSeen = std::max(live.lastSeen, time);
    };
    // A temporary copy is passed, which is gone before the next build. The kept sums must
    // therefore not depend on the entry object they were read from.
    build(BSSEntry(live), 260);
    for (int second = 300; second < 330; ++second) {
        feed(second + 0.25, -50 - second % 7);
        if (second == 305) feed(254.5, -20);  // late, into the last second of a summed window
        if (second == 312) feed(257.7, -90);  // into a second no sample reached
        if (second == 320) feed(-5.0, -30);   // before everything
        // The windows move on by 5 seconds after every five samples: second 312 gives a last start
        // of 270. Builds in between read the same windows again, where sums may be reused unless a
        // late sample fell into them.
        build(BSSEntry(live), 260 + (second - 300) / 5 * 5);
    }
    std::vector<std::pair<double, int>> apart;
    for (int k = 0; k < 700; ++k) apart.push_back({k * 0.5, -70});
    // This entry has the same BSSID and overlapping seconds but other signals. Sums kept for one
    // must not answer for the other, in either direction, so the live entry is read again
    // afterwards.
    build(entryWithSamples(apart), 290);
    build(BSSEntry(live), 290);
}

// Whole seconds that start before the moment are averaged, not single samples. At 4.2 second 4
// already counts, although its sample was taken at 4.5, giving (-60 - 70) / 2 = -65. At exactly
// 3.0 second 3 has not started before the moment, and there is no mean.
TEST(BSSEntry, RunningSignalAveragesTheSecondsBefore) {
    auto configuration = EngineConfiguration::defaults();
    const auto entry = entryWithSamples({{3.5, -60}, {4.5, -70}, {6.5, -90}});
    struct Case {
        double before;
        std::optional<double> mean;
    };
    const std::vector<Case> cases = {
        {5.0, -65.0}, {4.2, -65.0}, {3.0, std::nullopt}, {3.5, -60.0}, {100, -220.0 / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(entry.runningSignal(c.before, configuration), c.mean);
    }
}

// The second containing the moment is left out, and heardBefore runs from the end of the latest
// second used. At 100.7, seconds 97 and 98 average to -65, heard 100.7 - 99 ago, and the -10 of
// second 100 is ignored. Second 40 is the oldest accepted and 39 is too old. Seconds 50 and 90 are
// not averaged: only the later one answers.
TEST(BSSEntry, RecentSignalLooksBackAMinuteAtMost) {
    const auto configuration = EngineConfiguration::defaults();
    struct Case {
        std::string name;
        std::vector<std::pair<double, int>> samples;
        std::optional<SignalBeforeRoam> expected;
    };
    const std::vector<Case> cases = {
        {"only the moment's own second", {{100.2, -60}}, std::nullopt},
        {"two recent seconds", {{97.1, -60}, {98.9, -70}, {100.1, -10}}, SignalBeforeRoam{-65, 100.7 - 99}},
        {"one second at the edge of the look-back", {{40.5, -72}}, SignalBeforeRoam{-72, 100.7 - 41}},
        {"too old", {{39.9, -72}}, std::nullopt},
        {"the latest older second alone", {{50.5, -80}, {90.5, -60}}, SignalBeforeRoam{-60, 100.7 - 91}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recent = entryWithSamples(c.samples).recentSignal(100.7, configuration);
        // Both must agree on being present before the values are compared, since reading an empty
        // optional would be undefined. Cases that expect nothing end at the continue.
        ASSERT_EQ(recent.has_value(), c.expected.has_value());
        if (!recent) continue;
        EXPECT_DOUBLE_EQ(recent->dB, c.expected->dB);
        EXPECT_DOUBLE_EQ(recent->heardBefore, c.expected->heardBefore);
    }
    // At the very start of a second, the second before ended just now.
    const auto fresh = entryWithSamples({{98.5, -60}}).recentSignal(99.0, configuration);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->heardBefore, 0.0);
}

// The offset is the configured one for the band plus 10 log10(width / 20) when beacons are
// duplicated over the channel. At 80 MHz that is 3 + 6.02 = 9.02 dB and at 320 MHz 1 + 12.04 =
// 13.04 dB, while 20 MHz adds nothing. A band without a configured value counts as 0, and without
// a channel the whole offset is 0, even with the flag set.
TEST(BSSEntry, SignalOffsetByBandAndDuplicateBeacons) {
    auto configuration = EngineConfiguration::defaults();
    configuration.rssiOffset = {{"5", 3.0}, {"6", 1.0}};
    struct Case {
        std::string name;
        std::optional<ChannelInfo> channel;
        std::optional<bool> duplicateBeacon;
        double offset;
    };
    const std::vector<Case> cases = {
        {"5 GHz duplicating over 80 MHz", channel5(36, 80, 5210), true, 3 + 10 * std::log10(4.0)},
        {"5 GHz without the flag", channel5(36, 80, 5210), std::nullopt, 3},
        {"duplicates over 20 MHz", channel5(36, 20), true, 3},
        {"6 GHz duplicating over 320 MHz", ChannelInfo::make(Band::ghz6, 1, 320), true, 1 + 10 * std::log10(16.0)},
        {"2.4 GHz without an offset", ChannelInfo::make(Band::ghz24, 6, 20), std::nullopt, 0},
        {"no channel", std::nullopt, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSSEntry entry(mac("02:11:22:33:44:50"), 0);
        entry.channel = c.channel;
        entry.duplicateBeacon = c.duplicateBeacon;
        EXPECT_NEAR(entry.signalOffset(configuration), c.offset, 1e-9);
    }
    // The offset is added to the mean, never to the stored statistics.
    auto entry = entryWithSamples({{1.5, -70}});
    entry.channel = channel5(36, 20);
    EXPECT_EQ(entry.meanSignal(std::nullopt, configuration), -67.0);
    EXPECT_EQ(entry.signal.sum, -70.0);
}

TEST(BSSEntry, UtilizationMergesTheSecondsOfTheWindow) {
    BSSEntry entry(mac("02:11:22:33:44:50"), 0);
    // The seconds below are filled in directly, so the end of the entry's life is moved by hand to
    // take in second 8.
    entry.lastSeen = 9.5;
    // Each item is a count and a sum on a scale of 0 to 255. Second 1 alone gives 51 / 255 = 0.2,
    // and both together give (51 + 204) / (2 * 255) = 0.5. A window without any item gives no
    // value instead of 0.
    entry.utilizationBySecond[1] = {1, 51};
    entry.utilizationBySecond[8] = {1, 204};
    EXPECT_EQ(entry.utilization(std::nullopt), 0.5);
    EXPECT_EQ(entry.utilization(TimeWindow{0, 5}), 0.2);
    EXPECT_EQ(entry.utilization(TimeWindow{2, 5}), std::nullopt);
}

// Two entries share a radio when their addresses differ only in the low four bits or the first
// octet, when one is the other's transmitting BSS, or when both name the same transmitting BSS.
// The last two rules join addresses that the first would keep apart, such as 50 and 60.
TEST(BSSEntry, RadiosOfAnAccessPoint) {
    const auto entry = [](const char* bssid, std::optional<MACAddress> transmitter = std::nullopt) {
        BSSEntry e(mac(bssid), 0);
        e.transmittedBSSID = transmitter;
        return e;
    };
    struct Case {
        BSSEntry a, b;
        bool shared;
    };
    const std::vector<Case> cases = {
        {entry("02:11:22:33:44:50"), entry("02:11:22:33:44:5f"), true},
        {entry("02:11:22:33:44:50"), entry("06:11:22:33:44:50"), true},
        {entry("02:11:22:33:44:50"), entry("02:11:22:33:44:60"), false},
        {entry("02:11:22:33:44:50"), entry("02:11:22:33:45:50"), false},
        {entry("02:11:22:33:44:50"), entry("02:11:22:33:44:60", mac("02:11:22:33:44:50")), true},
        {entry("02:11:22:33:44:70", mac("02:aa:00:00:00:01")), entry("02:11:22:33:44:60", mac("02:aa:00:00:00:01")),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.bssid.description() + " " + c.b.bssid.description());
        // Asked both ways round, because only one of the two entries may name a transmitter and
        // the answer must not depend on which side does.
        EXPECT_EQ(c.a.sharesRadio(c.b), c.shared);
        EXPECT_EQ(c.b.sharesRadio(c.a), c.shared);
    }

    // Groups come in the order of their first members, and members in the order given, although
    // the two radios alternate in the list.
    const auto groups = radioGroups({entry("02:11:22:33:44:50"), entry("02:11:22:33:44:60"),
                                     entry("02:11:22:33:44:51"), entry("02:11:22:33:44:6a")});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0][0].bssid, mac("02:11:22:33:44:50"));
    EXPECT_EQ(groups[0][1].bssid, mac("02:11:22:33:44:51"));
    EXPECT_EQ(groups[1][0].bssid, mac("02:11:22:33:44:60"));
    EXPECT_EQ(groups[1][1].bssid, mac("02:11:22:33:44:6a"));
}

TEST(BSSEntry, RadioGroupsOfABusyAirAreThoseOfMemberByMemberMatching) {
    // Addresses drawn from a few radios' neighbourhoods, so that entries share radios through the
    // low bits, the first octet or a transmitting BSS, also joining groups started apart. A build's
    // kept split answers each round's entries, a part of them and the whole again, as a fresh one;
    // the rounds' tables, made anew in the same memory, are builds of their own.
    const auto byMembers = [](const std::vector<BSSEntry>& entries) {
        std::vector<std::vector<BSSEntry>> groups;
        for (const auto& entry : entries) {
            auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<BSSEntry>& members) {
                return std::any_of(members.begin(), members.end(),
                                   [&](const BSSEntry& member) { return member.sharesRadio(entry); });
            });
            if (group == groups.end())
                groups.push_back({entry});
            else
                group->push_back(entry);
        }
        return groups;
    };
    const auto bssids = [](const std::vector<std::vector<BSSEntry>>& groups) {
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& group : groups) {
            auto& members = out.emplace_back();
            for (const auto& entry : group) members.push_back(entry.bssid.rawValue());
        }
        return out;
    };
    // A shift-and-xor generator with a fixed start, so a failing round comes up again on the next
    // run. The state must not be 0, since it would then stay 0.
    std::uint64_t state = 0x9E37'79B9'7F4A'7C15ull;
    const auto next = [&](std::uint64_t below) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % below;
    };
    const auto pointedBssids = [](const std::vector<std::vector<const BSSEntry*>>& groups) {
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& group : groups) {
            auto& members = out.emplace_back();
            for (const BSSEntry* entry : group) members.push_back(entry->bssid.rawValue());
        }
        return out;
    };
    WindowSignalSums kept;
    std::size_t joinedApart = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<BSSEntry> entries;
        const std::size_t count = next(40);
        for (std::size_t i = 0; i < count; ++i) {
            // Four neighbourhoods of 40 addresses each. Forty addresses span three blocks of
            // sixteen, so one neighbourhood holds several radios, and equal addresses can occur as
            // well. The shift by 41 changes bits of the first octet only.
            const std::uint64_t base = 0x02'11'22'33'40'00ull + next(4) * 0x100;
            const std::uint64_t address = (base + next(40)) ^ (next(3) == 0 ? next(4) << 41 : 0);
            BSSEntry entry(MACAddress(address), 0);
            if (next(5) == 0) entry.transmittedBSSID = MACAddress(0x02'AA'00'00'00'00ull + next(3));
            entries.push_back(std::move(entry));
        }
        const auto expected = byMembers(entries);
        ASSERT_EQ(bssids(radioGroups(entries)), bssids(expected)) << round;
        std::vector<const BSSEntry*> pointers;
        // The pointers lead into entries, which must not grow or move until the round is over.
        for (const auto& entry : entries) pointers.push_back(&entry);
        const auto numbers = radioGroupNumbers(pointers);
        ASSERT_EQ(numbers.size(), entries.size());
        // An entry that matches members of two groups joins the earlier one.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::set<std::size_t> matching;
            for (std::size_t j = 0; j < i; ++j)
                if (entries[j].sharesRadio(entries[i])) matching.insert(numbers[j]);
            if (matching.size() > 1) ++joinedApart;
            if (!matching.empty()) {
                EXPECT_EQ(numbers[i], *matching.begin()) << round << " " << i;
            }
        }
        std::vector<const BSSEntry*> part;
        for (std::size_t i = 0; i < pointers.size(); i += 2) part.push_back(pointers[i]);
        // Asking for the part between two readings of the whole shows that a kept split answers
        // only for the very list it was made from.
        for (const auto* asked : {&pointers, &part, &pointers}) {
            ASSERT_EQ(pointedBssids(kept.radioGroupsOf(*asked)),
                      pointedBssids(splitIntoGroups(*asked, radioGroupNumbers(*asked))))
                << round;
        }
        kept.prune();
    }
    // Makes sure that the draws produced the case of one entry matching several groups; without it
    // the check above could pass without ever being put to use.
    EXPECT_GT(joinedApart, 0u);
}

TEST(BSSEntry, SourcesSortByTheirTexts) {
    // Listed out of order on purpose: the order read back has to come from the container and not
    // from this list.
    BSSEntry::Sources sources{BSSEntry::Source::reducedNeighborReport, BSSEntry::Source::probeResponse,
                              BSSEntry::Source::filsDiscovery, BSSEntry::Source::beacon};
    std::vector<std::string> texts;
    for (const auto s : sources) texts.push_back(nlohmann::json(s).get<std::string>());
    EXPECT_EQ(texts, (std::vector<std::string>{"beacon", "filsDiscovery", "probeResponse", "reducedNeighborReport"}));
    EXPECT_EQ(nlohmann::json("probeResponse").get<BSSEntry::Source>(), BSSEntry::Source::probeResponse);
    // An unknown text has to throw instead of turning quietly into some source. The cast only
    // discards the result.
    EXPECT_THROW((void)nlohmann::json("probe").get<BSSEntry::Source>(), std::exception);

    BSSEntry entry(mac("02:11:22:33:44:50"), 0);
    entry.sources = {BSSEntry::Source::reducedNeighborReport};
    // Being named in another BSS's report is not being heard; one frame of its own, here a FILS
    // discovery frame, is enough to change that.
    EXPECT_FALSE(entry.isHeard());
    entry.sources.insert(BSSEntry::Source::filsDiscovery);
    EXPECT_TRUE(entry.isHeard());
}

TEST(BSSEntry, BoxedMembersAreSharedUntilWritten) {
    BSSEntry entry(mac("02:11:22:33:44:50"), 0);
    // A new entry holds no box, yet the getters still return an empty record and an empty list, so
    // callers need not test for the box first.
    EXPECT_FALSE(entry.beaconBox);
    EXPECT_EQ(entry.beacon(), BeaconRecord{});
    EXPECT_TRUE(entry.beaconGaps().empty());

    entry.setBeaconGaps({BeaconGap{12.0, 2.0, 5}});
    BeaconRecord record;
    record.interval = 100;
    entry.setBeacon(record);
    const BSSEntry copy = entry;
    EXPECT_EQ(copy, entry);
    // A gap stores its end and its length, so 12.0 with 2.0 starts at 10.0.
    EXPECT_EQ(copy.beaconGaps().front().start(), 10.0);

    // Writing an empty list drops the box altogether, and only in this entry: the copy made before
    // keeps its one gap, which makes the two unequal.
    entry.setBeaconGaps({});
    EXPECT_FALSE(entry.beaconGapsBox);
    EXPECT_EQ(copy.beaconGaps().size(), 1u);
    EXPECT_NE(copy, entry);

    // An empty record written is a box, and it equals no box by value only through the record.
    BSSEntry blank(mac("02:11:22:33:44:50"), 0);
    blank.setBeacon(BeaconRecord{});
    EXPECT_TRUE(blank.beaconBox);
    EXPECT_NE(blank, BSSEntry(mac("02:11:22:33:44:50"), 0));
}
