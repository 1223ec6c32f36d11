/*
 * Tests how the list of channels to search is put together. readChannelList turns a command's
 * output into frequencies, sensorChannelList asks the sensor for three bands at once and joins the
 * answers in a fixed order, and unlistedSixGHzChannels picks 6 GHz channels that the table shows
 * and the sweep lacks. ScriptedBands plays the sensor and lets one band's command wait for
 * another's end, so the order of answers and failures is set by the script and not by timing.
 */
#include "live/runner/values/SearchChannels.hpp"

#include "host/Clock.hpp"
#include "sensor/SensorLink.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace veltrane {
namespace {

// Reduces the channels to their primary frequencies in the order given, and checks on the way that
// neither a width nor a center was set.
std::vector<int> frequencies(const std::vector<SweepChannel>& channels) {
    std::vector<int> out;
    for (const auto& channel : channels) {
        EXPECT_EQ(channel.widthMHz, std::nullopt);
        EXPECT_EQ(channel.center1MHz, std::nullopt);
        out.push_back(channel.primaryMHz);
    }
    return out;
}

TEST(ReadChannelList, Lines) {
    struct Case {
        std::string output;
        std::vector<int> expected;
    };
    // A line counts only when all of it is a decimal number with at most one sign. Any other line
    // is dropped and reading goes on: "2412 \n ch1\nch1\n2437\n" gives 2437 alone. Signs are read
    // but not judged, so -5 and 0 come through. 2147483647 is the largest int and is kept.
    const Case cases[] = {
        {"2412\n2437\n\n2462\n", {2412, 2437, 2462}},
        {"2412\n2437", {2412, 2437}},
        {"", {}},
        {"\n\n", {}},
        // A carriage return before the line feed joins the two: nothing is cut, nothing reads.
        {"2412\r\n2437\r\n", {}},
        {"2412\r\n2437\n2462\n", {2462}},
        {"2412\r\n\n2437\n", {2437}},
        {"2412 \n ch1\nch1\n2437\n", {2437}},
        {"\t2412\n2412\t\n", {}},
        {"+2412\n-5\n+-5\n-+5\n+\n-\n0\n", {2412, -5, 0}},
        {"0x10\n1e3\n2412.0\n24 12\n", {}},
        // Within the 64-bit range the number reads, but no frequency is that far out of an int.
        {"9223372036854775807\n9223372036854775808\n2147483647\n", {2147483647}},
        {"5180\r\r\n5200\r\n", {}},
        {"5180\r5200\n", {}},
        {"\n5180", {5180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(readChannelList(c.output), c.expected);
    }
}

// Answers each band's channels command as told; a band may wait for another band's command to
// have ended first, or run until it is stopped.
class ScriptedBands final : public SensorLink {
public:
    struct Band {
        std::string output;
        bool fails = false;
        std::string after;       ///< the band whose command must end first
        bool untilStopped = false;
    };
    // Commands read this map without the lock, so it may be replaced only while none is running.
    std::map<std::string, Band> bands;

    // Counts itself as started, waits as its script says, records its end, and only then answers
    // or throws. A command other than Channels, or a band without a script, throws from the two
    // lookups before anything is counted.
    std::string run(const SensorCommand& command, std::stop_token stop = {}) const override {
        const auto& band = std::get<SensorCommand::Channels>(command.value).band;
        const Band& script = bands.at(band);
        {
            // The block gives the lock back before end() takes it again; the mutex is not
            // recursive, so holding it across that call would deadlock.
            std::unique_lock lock(mutex_);
            ++running_;
            ++started_;
            changed_.notify_all();
            // The wait returns when the named band has ended or when a stop is requested,
            // whichever comes first.
            if (!script.after.empty()) changed_.wait(lock, stop, [&] { return ended_.contains(script.after); });
            // The condition is never true, so only a stop request ends this wait.
            if (script.untilStopped) changed_.wait(lock, stop, [] { return false; });
        }
        // Failed and stopped commands are entered in ended_ as well, so a band waiting for one of
        // them goes on.
        const auto end = [&](bool stopped) {
            std::lock_guard lock(mutex_);
            --running_;
            ended_.insert(band);
            if (stopped) stopped_.insert(band);
            changed_.notify_all();
        };
        // A stop request wins over the script, even when the wait ended because its band was done.
        if (stop.stop_requested()) {
            end(true);
            throw CancellationError();
        }
        end(false);
        if (script.fails) throw SensorError::commandFailed(shellLine(command), 1, band + " failed");
        return script.output;
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

    int running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // started_ never goes down, so the wait also succeeds if some of the commands have ended by
    // then.
    void waitForStarts(int count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    std::set<std::string> stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    // The plain condition_variable has no wait that takes a stop_token; this kind has. Like the
    // other state it is mutable, because run is const.
    mutable std::condition_variable_any changed_;
    mutable int running_ = 0;
    mutable int started_ = 0;
    mutable std::set<std::string> ended_;
    mutable std::set<std::string> stopped_;
};

// Gives the text of what was thrown. A body that throws nothing gives "no failure", which then
// shows up in the comparison.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

TEST(SensorChannelList, TheThreeBandsInTheirOrder) {
    const auto link = std::make_shared<ScriptedBands>();
    // The bands answer in the opposite order; the list keeps 2.4, 5, 6-psc.
    link->bands = {{"2.4", {"2412\n2437\n\n2462\n", false, "5", false}},
                   {"5", {"5180\n", false, "6-psc", false}},
                   {"6-psc", {"", false, "", false}}};
    EXPECT_EQ(frequencies(sensorChannelList(*link)), (std::vector<int>{2412, 2437, 2462, 5180}));
    EXPECT_EQ(link->started(), 3);
    EXPECT_EQ(link->running(), 0);

    link->bands = {{"2.4", {"2412\n2412\n", false, "", false}},
                   {"5", {"5180\r\n5200\r\n", false, "", false}},
                   {"6-psc", {"6055\n5975\n", false, "", false}}};
    EXPECT_EQ(frequencies(sensorChannelList(*link)), (std::vector<int>{2412, 2412, 6055, 5975}))
        << "no sorting, no removal of duplicates, a CR LF answer gives nothing";
}

TEST(SensorChannelList, TheFirstFailureInOrderWins) {
    {
        const auto link = std::make_shared<ScriptedBands>();
        link->bands = {{"2.4", {"2412\n", false, "", false}},
                       {"5", {"", true, "", false}},
                       {"6-psc", {"5975\n", false, "", false}}};
        // 6-psc has a good answer, yet one failed band fails the whole call and no partial list is
        // returned.
        EXPECT_EQ(failure([&] { sensorChannelList(*link); }),
                  "'veltrane-radio channels '5'' failed with exit status 1: 5 failed");
        EXPECT_EQ(link->running(), 0);
    }
    {
        // 6-psc fails first, then 2.4; 5 runs until it is stopped.
        const auto link = std::make_shared<ScriptedBands>();
        link->bands = {{"2.4", {"", true, "6-psc", false}},
                       {"5", {"", false, "", true}},
                       {"6-psc", {"", true, "", false}}};
        // The first failure counts by the order of the bands, not by time: 2.4 is reported
        // although 6-psc failed before it.
        EXPECT_EQ(failure([&] { sensorChannelList(*link); }),
                  "'veltrane-radio channels '2.4'' failed with exit status 1: 2.4 failed");
        EXPECT_EQ(link->running(), 0) << "nothing runs on after the call";
        // 5 can end only by a stop, so the call must stop it to return at all. 2.4 was left to
        // finish, although 6-psc had already failed.
        EXPECT_EQ(link->stopped(), std::set<std::string>{"5"});
    }
    {
        // A failure after a band that is still running: the running one is awaited first.
        const auto link = std::make_shared<ScriptedBands>();
        link->bands = {{"2.4", {"2412\n", false, "6-psc", false}},
                       {"5", {"", false, "6-psc", false}},
                       {"6-psc", {"", true, "", false}}};
        EXPECT_EQ(failure([&] { sensorChannelList(*link); }),
                  "'veltrane-radio channels '6-psc'' failed with exit status 1: 6-psc failed");
        EXPECT_EQ(link->running(), 0);
        // 2.4 and 5 come before 6-psc in the order, so its failure does not cut them short.
        EXPECT_TRUE(link->stopped().empty());
    }
}

TEST(SensorChannelList, TheCallersStopStopsAllThree) {
    const auto link = std::make_shared<ScriptedBands>();
    link->bands = {{"2.4", {"", false, "", true}}, {"5", {"", false, "", true}}, {"6-psc", {"", false, "", true}}};
    std::stop_source stop;
    std::jthread stopper([&] {
        // The stop is held back until all three commands have started, so each has to be ended by
        // it and shows up in stopped().
        link->waitForStarts(3);
        stop.request_stop();
    });
    EXPECT_EQ(failure([&] { sensorChannelList(*link, stop.get_token()); }), CancellationError().what());
    EXPECT_EQ(link->running(), 0);
    EXPECT_EQ(link->stopped(), (std::set<std::string>{"2.4", "5", "6-psc"}));
}

TEST(SensorChannelList, FromTheSimulatedSensor) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("veltrane-channels-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    testkit::PcapWriter pcap;
    pcap.add(1700000000.0, testkit::packet(testkit::Radiotap().channel(5180),
                                           testkit::beacon(testkit::mac("02:00:00:00:00:01"), {testkit::ssid("x")})));
    pcap.writeFile(folder / "capA.pcap");
    const auto link = std::make_shared<SimulatedSensorLink>(folder, false, std::make_shared<ManualClock>(1000.0));
    const auto channels = frequencies(sensorChannelList(*link));
    // The folder is removed before the checks, because a failing ASSERT leaves the test at once.
    fs::remove_all(folder);

    // The bands lie one after the other: 2.4 at indexes 0 to 12, 5 at 13 to 37, 6-psc at 38 to 43.
    // The checks below look at these borders.
    ASSERT_EQ(channels.size(), 13u + 25u + 6u);
    EXPECT_EQ(std::vector<int>(channels.begin(), channels.begin() + 2), (std::vector<int>{2412, 2417}));
    EXPECT_EQ(channels[12], 2472);
    EXPECT_EQ(channels[13], 5180);
    EXPECT_EQ(channels[37], 5825);
    EXPECT_EQ(std::vector<int>(channels.begin() + 38, channels.end()),
              (std::vector<int>{5975, 6055, 6135, 6215, 6295, 6375}));
}

BSSEntry entry(MACAddress bssid, std::optional<ChannelInfo> channel) {
    BSSEntry e(bssid, 0);
    e.channel = channel;
    return e;
}

TEST(UnlistedSixGHzChannels, Rule) {
    const auto on6 = [](int channel) { return ChannelInfo::make(Band::ghz6, channel, 20); };
    const auto table = [](std::vector<std::optional<ChannelInfo>> channels) {
        std::map<MACAddress, BSSEntry> entries;
        std::uint64_t n = 1;
        for (const auto& channel : channels) {
            // The map is keyed by address, so each entry needs its own; with a repeated one,
            // emplace would drop the later channel.
            const MACAddress bssid(0x0200'0000'0000 + n++);
            entries.emplace(bssid, entry(bssid, channel));
        }
        return entries;
    };
    const auto sweep = [](std::vector<int> primaries) {
        std::vector<SweepChannel> list;
        for (const int f : primaries) list.push_back(SweepChannel{f, std::nullopt, std::nullopt});
        return list;
    };
    // 6055 is channel 21, 5995 channel 9, 6135 channel 37, 6215 channel 53.
    EXPECT_EQ(frequencies(unlistedSixGHzChannels(sweep({5995}), table({on6(21), on6(21), on6(9)}), {5995, 6055})),
              (std::vector<int>{6055}));
    // Channel 37 is 6135, which the set in the third argument lacks, so it is not added.
    EXPECT_EQ(frequencies(unlistedSixGHzChannels(sweep({}), table({on6(37)}), {6055})), std::vector<int>{});
    // The table holds channel 53 before 21, but the result rises by frequency. 2412 from the sweep
    // is not repeated in it.
    EXPECT_EQ(frequencies(unlistedSixGHzChannels(sweep({2412}), table({on6(53), on6(21)}), {6055, 6215})),
              (std::vector<int>{6055, 6215}));
    // 5180 is in the set, but its entry is on the 5 GHz band and does not count. The entry without
    // a channel is passed over.
    EXPECT_EQ(frequencies(unlistedSixGHzChannels(sweep({}), table({ChannelInfo::make(Band::ghz5, 36, 20), std::nullopt}),
                                                 {5180, 5935})),
              std::vector<int>{});
    EXPECT_EQ(frequencies(unlistedSixGHzChannels({}, {}, {})), std::vector<int>{});
}

} // namespace
} // namespace veltrane
