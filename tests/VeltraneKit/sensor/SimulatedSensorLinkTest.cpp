/*
 * Writes small capture and status files into a folder of its own, plays them back through
 * SimulatedSensorLink and checks the reports, answers, sweeps, waits and captures that come out.
 * Time comes from a CountingClock that the tests advance by hand, so timestamps can be foretold:
 * recording time is the origin plus the clock time since the start, multiplied by the speed. The
 * sweep and wait tests let a sleep be counted before they advance. Items from channels are mostly
 * taken through next, which turns a hang into a failure.
 */
#include "sensor/SimulatedSensorLink.hpp"

#include "capturefiles/PcapFile.hpp"
#include "host/RegularFile.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/SensorStatus.hpp"

#include "kit/Capture.hpp"
#include "kit/OutsideFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

// The recording's time of a frame at offset 0. It lies far from the clock's own starting value
// below, so a mix-up of the two time scales shows in the results.
constexpr double origin = 1700000000.0;
constexpr double macStart = 1000.0;

// The next item, or a failure after 10 s instead of a test that hangs.
template <class T>
std::optional<T> next(const Channel<T>& channel) {
    auto item = std::async(std::launch::async, [channel] { return channel.receive(); });
    if (item.wait_for(10s) != std::future_status::ready) {
        // Ends the pending receive. Without it the get() below would wait for the thread forever.
        channel.cancel();
        ADD_FAILURE() << "nothing arrived";
    }
    return item.get();
}

// A body that does not throw gives a text of its own, so a missing error shows up as a mismatch in
// the caller's comparison.
std::string failureText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// A manual clock that counts the sleeps begun on it. A sleep's deadline is fixed once it is
// counted, so a test that waits for the n-th sleep and then advances never races the sleeper.
class CountingClock final : public MacClock {
public:
    explicit CountingClock(double start) : inner_(start) {}
    double now() const override { return inner_.now(); }
    void sleepUntil(double time, std::stop_token stop = {}) const override {
        {
            // The lock is given back before the sleep begins. Held through it, it would block
            // sleeps() and waitForSleeps() until the clock moved.
            std::lock_guard lock(mutex_);
            ++sleeps_;
        }
        changed_.notify_all();
        inner_.sleepUntil(time, stop);
    }
    void advance(double seconds) { inner_.advance(seconds); }
    std::size_t sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    // Until `count` sleeps have begun; false after 10 s.
    bool waitForSleeps(std::size_t count) const {
        std::unique_lock lock(mutex_);
        // The count runs over the clock's whole life and is never reset, so callers pass totals:
        // after a sweep of four sleeps, the next sleep is the fifth.
        return changed_.wait_for(lock, 10s, [&] { return sleeps_ >= count; });
    }

private:
    ManualClock inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::size_t sleeps_ = 0;
};

// Every test gets its own folder and clock. The folder's random name also serves as the name of
// the recording, so expected texts are built from it.
class SimulatedSensorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-simulated-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& name, const std::string& bytes) { tk::writeFile(folder_ / name, bytes); }
    // Frames at origin + each offset, one byte of data each.
    void writeCapture(const std::string& name, const std::vector<double>& offsets) {
        tk::PcapWriter pcap;
        for (const auto offset : offsets) pcap.add(tk::Timestamp::fromSeconds(origin + offset), "f");
        write(name, pcap.bytes());
    }
    // With startLater the simulation stands at its origin until something starts it, such as a
    // clock command or a capture. Without it, recording time runs from the moment the link is
    // made.
    std::shared_ptr<SimulatedSensorLink> link(bool startLater = true, double speed = 1) {
        return std::make_shared<SimulatedSensorLink>(folder_, startLater, clock_, speed);
    }

    fs::path folder_;
    std::shared_ptr<CountingClock> clock_ = std::make_shared<CountingClock>(macStart);
};

TEST_F(SimulatedSensorLinkTest, CapAAloneIsASingleRadioSensor) {
    writeCapture("capA.pcap", {0, 1});
    const auto sim = link();
    EXPECT_EQ(sim->origin, origin);
    EXPECT_EQ(sim->name, folder_.filename().string());
    EXPECT_EQ(sim->linkTypes, (std::map<Radio, std::int64_t>{{Radio::capA, 127}}));

    std::string report;
    try {
        // With no capB.pcap, capB is reported as absent and the status fails. The report is then
        // found in the error's output.
        sim->run(SensorCommand::RadioStatus{});
        ADD_FAILURE() << "the status of both radios passed";
    } catch (const SensorError& error) {
        EXPECT_EQ(error.kind(), SensorError::Kind::commandFailed);
        EXPECT_EQ(error.status(), 1);
        report = error.output();
    }
    EXPECT_EQ(report, "radio role=capA mac=02:00:00:00:ee:01 present=1 phy=phy0 usb=2-1 speed=5000 controller=xhci-hcd.0 "
                      "iface=capA type=monitor addr=02:00:00:00:ee:01\n"
                      "radio role=capB mac=02:00:00:00:ee:02 present=0\n"
                      "link iface=eth0 speed=1000 duplex=full\n"
                      "check name=only-monitor ok=1\n"
                      "check name=nm-unmanaged ok=1\n"
                      "check name=regdomain ok=1 country=NL\n"
                      "check name=no-ntp ok=1 ntp=no\n"
                      "check name=separate-controllers ok=0 controllers=xhci-hcd.0,xhci-hcd.1\n"
                      "simulated session=" + sim->name + " speed=1.0\n");
    const auto capA = sim->run(SensorCommand::RadioStatus{Radio::capA});
    // A status of one radio marks the check that compares two as skipped and passed, which is why
    // capA alone is ready while the status of both fails.
    EXPECT_NE(capA.find("check name=separate-controllers ok=1 skipped=one_role\n"), std::string::npos);
    EXPECT_EQ(capA.find("capB"), std::string::npos);
    EXPECT_TRUE(SensorStatus(capA).ready());
    // Only the first 48 characters are compared, enough to show the command and that it failed
    // with an exit status.
    EXPECT_EQ(failureText([&] { sim->run(SensorCommand::RadioStatus{Radio::capB}); }).substr(0, 48),
              "'veltrane-radio status capB' failed with exit st");

    // The first status fails for want of capB, so checkRadios asks for capA alone and returns that
    // report, the same text as above.
    const auto check = checkRadios(*sim);
    EXPECT_EQ(check.radios, std::vector<Radio>{Radio::capA});
    EXPECT_EQ(check.status, capA);
}

TEST_F(SimulatedSensorLinkTest, Loading) {
    {
        SCOPED_TRACE("an empty capB.pcap is recorded, the origin from capA");
        // A file without bytes still makes the radio present, with no frames, unlike a file that
        // is not there.
        write("capB.pcap", "");
        writeCapture("capA.pcap", {5, 2, 7}); // out of order in the file
        write("capA.status", "start iface=capA insns=3 kernel_filter=yes\nstats ts=1700000001.500 recv=1 written=1\n"
                             "\nstats recv=2\nend ts=1700000009.000 recv=3 written=3\nnonsense\n");
        const auto sim = link(false, 2.5);
        // The origin is the earliest frame time, not the first in the file: the smallest of 5, 2
        // and 7.
        EXPECT_EQ(sim->origin, origin + 2);
        EXPECT_EQ(sim->linkTypes, (std::map<Radio, std::int64_t>{{Radio::capA, 127}, {Radio::capB, 127}}));
        ASSERT_EQ(sim->records.at(Radio::capA).size(), 3u);
        // The records are sorted by time when loaded, so the frame at 2 s comes first.
        EXPECT_EQ(sim->records.at(Radio::capA)[0].nanoseconds, 1700000002'000000000);
        EXPECT_TRUE(sim->records.at(Radio::capB).empty());
        // Only lines with a time are kept, each with its original text. The start line, the stats
        // line without ts, the blank line and the last line have none and are dropped.
        EXPECT_EQ(sim->statusLines.at(Radio::capA),
                  (std::vector<SimulatedSensorLink::StatusLine>{
                      {1700000001.5, "stats ts=1700000001.500 recv=1 written=1"},
                      {1700000009.0, "end ts=1700000009.000 recv=3 written=3"}}));
        // A radio without a status file still has an entry, which is empty.
        EXPECT_TRUE(sim->statusLines.at(Radio::capB).empty());
        const auto report = sim->run(SensorCommand::RadioStatus{});
        EXPECT_NE(report.find("radio role=capB mac=02:00:00:00:ee:02 present=1 phy=phy1 usb=3-1 speed=5000 "
                              "controller=xhci-hcd.1 iface=capB type=monitor addr=02:00:00:00:ee:02\n"),
                  std::string::npos);
        EXPECT_NE(report.find("separate-controllers ok=1 controllers="), std::string::npos);
        EXPECT_NE(report.find(" speed=2.5\n"), std::string::npos);
    }
    // What remains is the empty capB.pcap. It has no frame to take an origin from, so the link
    // fails just as it does with neither file.
    fs::remove(folder_ / "capA.pcap");
    EXPECT_EQ(failureText([&] { link(); }),
              "'capA.pcap or capB.pcap in " + folder_.filename().string() + "' is not in the recording");
    fs::remove(folder_ / "capB.pcap");
    EXPECT_EQ(failureText([&] { link(); }),
              "'capA.pcap or capB.pcap in " + folder_.filename().string() + "' is not in the recording");
    write("capB.pcap", "not a pcap file at all, longer than a header");
    // A file with bytes that are no capture is an error of its own kind and is not treated like
    // the empty one.
    EXPECT_THROW(link(), PcapError);
}

// Whatever stands in a capture or status file's place, the link neither waits for it nor reads it
// into memory: making it fails at once with the error that names the file. Each row in a child of
// its own, under a cap on its memory and a time limit.
TEST_F(SimulatedSensorLinkTest, AnythingButARegularFileFailsTheLinkAtOnce) {
    for (const auto& [file, kind] : {std::pair{"capA.status", FileKind::statusFile}, std::pair{"capA.pcap", FileKind::captureFile}}) {
        for (const auto& outside : tk::outsideFiles(kind.largest != FileKind::captureFile.largest)) {
            SCOPED_TRACE(std::string(file) + " is " + outside.name);
            // The folder is built afresh for each row, so nothing an earlier row put in a file's
            // place is left over.
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            writeCapture("capA.pcap", {0, 1});
            writeCapture("capB.pcap", {0});
            write("capA.status", "stats ts=1700000001.500 recv=1 written=1\n");
            // All files are valid up to here and only this one is replaced, so a refusal can only
            // come from what takes its place.
            fs::remove(folder_ / file);
            // make returns a reason when this kind of thing cannot be set up here. The row is then
            // reported as skipped and does not fail the test.
            if (const auto why = outside.make(folder_ / file, kind.largest); !why.empty()) {
                std::cout << "[ skipped  ] " << outside.name << ": " << why << "\n";
                continue;
            }
            const auto told = tk::inBoundedChild([&] { return tk::fileErrorOf([&] { link(); }); });
            tk::expectRefused(told, outside, folder_ / file);
        }
    }
}

// A timed status line kept costs several times its bytes: a status file of more lines than a reader
// keeps fails the link, naming it, before they are built. Each row in a child whose address space
// may grow 256 MiB past this process's, where 64 MiB of such lines kept would not fit.
TEST_F(SimulatedSensorLinkTest, AStatusFileOfMoreLinesThanAReaderKeepsFailsTheLink) {
    struct Case {
        const char* name;
        std::size_t lines;
        bool refused;
    };
    const std::string line = "stats ts=1\n";
    // The first two rows lie on either side of the limit, so a limit that is off by one shows. The
    // last row has 67108864 / 11 = 6100805 lines, as each line is 11 bytes long.
    const Case cases[] = {
        {"as many lines as are kept", statusLinesKept, false},
        {"one line more", statusLinesKept + 1, true},
        {"64 MiB of short timed lines", (std::size_t{64} << 20) / line.size(), true},
    };
    writeCapture("capA.pcap", {0, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        text.reserve(c.lines * line.size());
        for (std::size_t k = 0; k < c.lines; ++k) text += line;
        write("capA.status", text);
        text = {};
        const auto told = tk::inBoundedChild(
            [&] {
                // Variables set in the child do not reach this process, so the count and the
                // failure travel back together as one text. If the link cannot be made, the count
                // stays 0.
                std::size_t kept = 0;
                const auto failure = tk::fileErrorOf([&] { kept = link()->statusLines.at(Radio::capA).size(); });
                return std::to_string(kept) + " | " + failure;
            },
            std::chrono::seconds(20), std::uintmax_t{256} << 20);
        tk::expectKeptOrTooLarge(told, c.refused, c.lines, folder_ / "capA.status");
    }
}

TEST_F(SimulatedSensorLinkTest, ClockStartsLazilyAndIsShared) {
    writeCapture("capA.pcap", {0});
    const auto sim = link(true, 2);
    // Clock time that passes before the start does not count: the recording still stands at its
    // origin afterwards.
    clock_->advance(5);
    EXPECT_EQ(sim->now(), origin);
    EXPECT_EQ(sim->run(SensorCommand::Tune{Radio::capA, 5180, 20, std::nullopt}),
              "tune role=capA freq=5180 width=20 center1=5180 verified=yes ts=1700000000.000\n");
    EXPECT_EQ(sim->run(SensorCommand::Sweep{Radio::capA, 0, {{5180, std::nullopt, std::nullopt}}, 1}),
              "hop role=capA freq=5180 width=20 center1=5180 ok=1 ts=1700000000.000\n");
    // Reading the time, tuning and a sweep with no dwell leave the simulation unstarted. The clock
    // command that follows is what starts it.
    EXPECT_EQ(sim->start->value(), std::nullopt);
    EXPECT_EQ(sim->run(SensorCommand::Clock{}), "1700000000.000000\n");
    const SimulatedSensorLink copy = *sim; // copies share the start
    clock_->advance(1);
    // One second on the clock is two seconds of recording at speed 2.
    EXPECT_EQ(sim->run(SensorCommand::Clock{}), "1700000002.000000\n");
    EXPECT_EQ(copy.now(), origin + 2);
    EXPECT_EQ(copy.start->value(), macStart + 5);
    // Once a start is set, setIfUnset ignores its argument and returns the value already there, so
    // the first to start the simulation decides for all copies.
    EXPECT_EQ(sim->start->setIfUnset(0), macStart + 5);
}

TEST_F(SimulatedSensorLinkTest, Answers) {
    writeCapture("capA.pcap", {0});
    writeCapture("capB.pcap", {1});
    const auto sim = link();
    struct Case {
        SensorCommand command;
        std::string answer;
    };
    // A centre that is given is repeated as it is, such as 5190. Without one, 80 MHz at 5180 gives
    // 5210, while the rows with width 40 at 2437 and width 0 answer with the primary frequency.
    // All times are the origin, because nothing here moves the clock.
    const Case cases[] = {
        {SensorCommand::Tune{Radio::capA, 5180, 80, std::nullopt}, "tune role=capA freq=5180 width=80 center1=5210 verified=yes ts=1700000000.000\n"},
        {SensorCommand::Tune{Radio::capB, 2437, 40, std::nullopt}, "tune role=capB freq=2437 width=40 center1=2437 verified=yes ts=1700000000.000\n"},
        {SensorCommand::Tune{Radio::capB, 5180, 80, 5190}, "tune role=capB freq=5180 width=80 center1=5190 verified=yes ts=1700000000.000\n"},
        {SensorCommand::Tune{Radio::capA, 5180, 0, std::nullopt}, "tune role=capA freq=5180 width=0 center1=5180 verified=yes ts=1700000000.000\n"},
        {SensorCommand::RadioUp{}, "up role=capA iface=capA type=monitor simulated=yes\nup role=capB iface=capB type=monitor simulated=yes\n"},
        {SensorCommand::RadioUp{Radio::capB}, "up role=capB iface=capB type=monitor simulated=yes\n"},
        {SensorCommand::Channels{"6-psc"}, "5975\n6055\n6135\n6215\n6295\n6375\n"},
        {SensorCommand::UsbReset{}, "usb-reset simulated=yes ok=1\n"},
        {SensorCommand::PowerOff{}, "poweroff simulated=yes\n"},
        {SensorCommand::Reboot{}, "reboot simulated=yes\n"},
        {SensorCommand::Holder{}, "claim held=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(sim->run(c.command), c.answer);
    }
    // Every channel ends with a line feed, so counting those counts the channels.
    const auto lines = [&](const char* band) {
        const auto text = sim->run(SensorCommand::Channels{band});
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines("2.4"), 13);
    EXPECT_EQ(lines("5"), 8 + 12 + 5);
    EXPECT_EQ(lines("6"), 24);
    EXPECT_TRUE(sim->run(SensorCommand::Channels{"5"}).starts_with("5180\n5200\n"));
    EXPECT_TRUE(sim->run(SensorCommand::Channels{"5"}).ends_with("5745\n5765\n5785\n5805\n5825\n"));

    EXPECT_EQ(failureText([&] { sim->run(SensorCommand::Channels{"7"}); }),
              "'veltrane-radio channels '7'' failed with exit status 1: band '7': 2.4, 5, 6 or 6-psc");
    // run returns its answer only when the command is over, so a sweep without an end is refused
    // here. As a stream of lines it is allowed, as the next test shows.
    EXPECT_EQ(failureText([&] {
                  sim->run(SensorCommand::Sweep{Radio::capA, 200, {{5180, std::nullopt, std::nullopt}}, std::nullopt});
              }).ends_with(": a sweep without --rounds does not end"),
              true);
    // These commands have no simulated answer. The error names the exact command line, which shows
    // what was asked for.
    for (const SensorCommand& command : {SensorCommand(SensorCommand::Survey{{5180}, 1}),
                                         SensorCommand(SensorCommand::Release{"s"}),
                                         SensorCommand(SensorCommand::RecordSessions{}),
                                         SensorCommand(SensorCommand::StageSources{})}) {
        try {
            sim->run(command);
            ADD_FAILURE() << shellLine(command);
        } catch (const SensorError& error) {
            EXPECT_EQ(error, SensorError::notRecorded(shellLine(command)));
        }
    }
    EXPECT_THROW(sim->run(SensorCommand::StageSources{}, std::string("bytes")), SensorError);
    EXPECT_THROW(sim->fetch(SensorCommand::RecordSessions{}, folder_ / "x"), SensorError);
    // No claim is ever in the way here, so there is no holder to return.
    EXPECT_EQ(sim->claim(SensorClaim{"s", "h", false}), std::nullopt);
    // The same object comes back, not a copy for the session.
    EXPECT_EQ(sim->forSession("s").get(), sim.get());
}

TEST_F(SimulatedSensorLinkTest, SweepPacedOnTheClock) {
    writeCapture("capA.pcap", {0});
    const auto sim = link(false);
    // Two channels in two rounds make four hops of 200 ms each.
    const SensorCommand sweep = SensorCommand::Sweep{Radio::capB, 200, {{5180, 80, std::nullopt}, {2412, std::nullopt, std::nullopt}}, 2};
    const auto hops = sim->lines(sweep);
    const char* const expected[] = {
        "hop role=capB freq=5180 width=80 center1=5210 ok=1 ts=1700000000.000",
        "hop role=capB freq=2412 width=20 center1=2412 ok=1 ts=1700000000.200",
        "hop role=capB freq=5180 width=80 center1=5210 ok=1 ts=1700000000.400",
        "hop role=capB freq=2412 width=20 center1=2412 ok=1 ts=1700000000.600",
    };
    // Each line arrives at the start of its dwell and the sleep follows it. The clock may move
    // only once that sleep is counted, or the next line would carry another time.
    for (std::size_t hop = 0; hop < 4; ++hop) {
        EXPECT_EQ(next(hops), expected[hop]);
        ASSERT_TRUE(clock_->waitForSleeps(hop + 1));
        clock_->advance(0.2);
    }
    // Ends after the last dwell, at 800 ms.
    EXPECT_EQ(next(hops), std::nullopt);
    EXPECT_EQ(sim->now(), origin + 0.8);

    // run blocks until the whole sweep is over, so it needs a thread of its own while this one
    // moves the clock.
    auto all = std::async(std::launch::async, [&] { return sim->run(sweep); });
    for (std::size_t hop = 0; hop < 4; ++hop) {
        // The first sweep used sleeps 1 to 4, so this one waits for 5 to 8.
        ASSERT_TRUE(clock_->waitForSleeps(5 + hop));
        clock_->advance(0.2);
    }
    EXPECT_EQ(all.get(), "hop role=capB freq=5180 width=80 center1=5210 ok=1 ts=1700000000.800\n"
                         "hop role=capB freq=2412 width=20 center1=2412 ok=1 ts=1700000001.000\n"
                         "hop role=capB freq=5180 width=80 center1=5210 ok=1 ts=1700000001.200\n"
                         "hop role=capB freq=2412 width=20 center1=2412 ok=1 ts=1700000001.400\n");

    // With no rounds, or no channels in the sweep below, the stream ends at once without a line,
    // and the clock need not move.
    EXPECT_EQ(next(sim->lines(SensorCommand::Sweep{Radio::capA, 200, {{5180, std::nullopt, std::nullopt}}, 0})),
              std::nullopt);
    EXPECT_EQ(next(sim->lines(SensorCommand::Sweep{Radio::capA, 200, {}, 3})), std::nullopt);
    // Without rounds it goes on until its consumer ends it; a width of 0 centres on the primary.
    const auto endless = sim->lines(SensorCommand::Sweep{Radio::capA, 100, {{5180, 0, std::nullopt}}, std::nullopt});
    const auto before = clock_->sleeps();
    for (std::size_t hop = 0; hop < 3; ++hop) {
        // The two finished sweeps took 0.8 s each, so this one begins 1.6 s after the origin.
        EXPECT_EQ(next(endless), fmt::format("hop role=capA freq=5180 width=0 center1=5180 ok=1 ts={:.3f}", origin + 1.6 + 0.1 * hop));
        ASSERT_TRUE(clock_->waitForSleeps(before + hop + 1));
        clock_->advance(0.1);
    }
    endless.cancel();
    // A non-sweep command is its answer's lines.
    const auto up = sim->lines(SensorCommand::RadioUp{Radio::capA});
    EXPECT_EQ(next(up), "up role=capA iface=capA type=monitor simulated=yes");
    EXPECT_EQ(next(up), std::nullopt);
}

TEST_F(SimulatedSensorLinkTest, WaitUntil) {
    writeCapture("capA.pcap", {0});
    const auto sim = link(false, 4);
    // A time already past is answered at once without a sleep, which is why the wait below is the
    // first one counted.
    EXPECT_TRUE(sim->waitUntil(origin - 1));
    // At speed 4, two seconds of recording take 0.5 s on the clock, which is advanced in two
    // halves.
    auto waited = std::async(std::launch::async, [&] { return sim->waitUntil(origin + 2); });
    ASSERT_TRUE(clock_->waitForSleeps(1));
    clock_->advance(0.25); // 1 s of recording: not yet
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    clock_->advance(0.25);
    EXPECT_TRUE(waited.get());
    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return sim->waitUntil(origin + 100, stop.get_token()); });
    ASSERT_TRUE(clock_->waitForSleeps(2));
    stop.request_stop();
    // False tells the caller that the wait was stopped before the time came.
    EXPECT_FALSE(stopped.get());
}

// ---- capture ---------------------------------------------------------------------------------------

// The record times of a pcap stream's bytes so far, header included, in seconds after origin.
std::vector<double> recordTimes(const std::string& bytes) {
    std::vector<double> times;
    // Parsing needs the file header, so callers pass everything received so far and not a single
    // chunk. The origin is subtracted while the times are still integers, because nanoseconds
    // since 1970 are too large for a double to hold exactly.
    for (const auto& record : PcapFile::parse(bytes, "stream").records)
        times.push_back(static_cast<double>(record.nanoseconds - 1700000000'000000000) / 1e9);
    return times;
}

// The counters of a stats value, or none for a value of another kind.
std::optional<CaptureStats> statsOf(const std::optional<CaptureStatus>& status) {
    if (!status) return std::nullopt;
    if (const auto* stats = std::get_if<CaptureStatus::Stats>(&status->value)) return stats->stats;
    return std::nullopt;
}

// Builds the expected counters of a capture. The defaults are those of a stretch without a
// recorded status line, where only the frames written are counted and the interface's own count is
// absent.
CaptureStats counters(double time, std::int64_t written, std::int64_t received = 0, std::int64_t dropped = 0,
                      std::optional<std::int64_t> interfaceReceived = std::nullopt) {
    return {origin + time, received, dropped, 0, written, 0, 0, interfaceReceived};
}

// Times compared to the millisecond the lines carry.
void expectStats(const std::optional<CaptureStatus>& status, const CaptureStats& expected) {
    const auto stats = statsOf(status);
    ASSERT_TRUE(stats) << "not a stats value";
    ASSERT_TRUE(stats->time);
    EXPECT_NEAR(*stats->time, *expected.time, 0.0005);
    // The time has been compared with a tolerance, so it is replaced by the expected one. The
    // comparison then covers all other counters exactly.
    auto rest = *stats;
    rest.time = expected.time;
    EXPECT_EQ(rest, expected);
}

// The token keeps the stop state alive after its source is gone, so it still reports the request.
std::stop_token stopped() {
    std::stop_source source;
    source.request_stop();
    return source.get_token();
}

TEST_F(SimulatedSensorLinkTest, CaptureOfARadioWithoutAFile) {
    writeCapture("capA.pcap", {0});
    // Starting the capture does not throw. The error comes with the first receive on pcap, while
    // the status channel just ends without an item.
    const auto capture = link()->capture(Radio::capB, "type mgt");
    try {
        (void)capture.pcap.receive();
        ADD_FAILURE() << "the capture did not fail";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::notRecorded(captureLine(Radio::capB, "type mgt")));
    }
    EXPECT_EQ(next(capture.status), std::nullopt);
    EXPECT_EQ(capture.numbers, nullptr);
}

TEST_F(SimulatedSensorLinkTest, CaptureDeliversFramesAsTheyFallDue) {
    writeCapture("capA.pcap", {0, 0.5, 1.0, 1.0, 1.5});
    const auto sim = link(true);
    clock_->advance(7); // the simulation starts with the capture, not before
    const auto capture = sim->capture(Radio::capA, "");
    EXPECT_EQ(sim->start->value(), macStart + 7);
    EXPECT_EQ(next(capture.status), (CaptureStatus{CaptureStatus::Started{{"capA", 0, "yes", std::nullopt}}}));

    const auto header = next(capture.pcap).value_or("");
    // The length is given because the literal contains NUL bytes, and a string made without it
    // would end at the first of them.
    EXPECT_EQ(header, std::string("\x4d\x3c\xb2\xa1\x02\x00\x04\x00"
                                  "\x00\x00\x00\x00\x00\x00\x00\x00"
                                  "\x00\x00\x04\x00\x7f\x00\x00\x00",
                                  24));
    std::string bytes = header;
    // A later chunk has no header of its own, so it is appended and the whole stream parsed again.
    // Only the times beyond the earlier number of records are returned.
    const auto chunk = [&] {
        const auto piece = next(capture.pcap).value_or("");
        const auto before = recordTimes(bytes).size();
        bytes += piece;
        const auto all = recordTimes(bytes);
        return std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    EXPECT_EQ(chunk(), std::vector<double>{0});
    clock_->advance(0.5);
    EXPECT_EQ(chunk(), std::vector<double>{0.5});
    clock_->advance(0.5);
    EXPECT_EQ(chunk(), (std::vector<double>{1.0, 1.0})); // one time, one chunk
    // Statistics come once per second of recording and count all frames up to then: 0, 0.5 and the
    // two at 1.0 make 4.
    expectStats(next(capture.status), counters(1, 4));
    clock_->advance(0.5);
    EXPECT_EQ(chunk(), std::vector<double>{1.5});
    clock_->advance(0.5);
    expectStats(next(capture.status), counters(2, 5));
    clock_->advance(1);
    // The ticks go on after the last frame, with the count unchanged.
    expectStats(next(capture.status), counters(3, 5));
    // Put together, the chunks give back the loaded records in full.
    EXPECT_EQ(PcapFile::parse(bytes, "stream").records, sim->records.at(Radio::capA));

    // Silent after the last frame until its consumer ends it; then status ends too, pcap cleanly.
    EXPECT_EQ(capture.pcap.receive(stopped()), std::nullopt);
    while (next(capture.status)) {
    }
}

TEST_F(SimulatedSensorLinkTest, CaptureCatchesUpInOneChunk) {
    std::vector<double> offsets;
    for (int i = 0; i <= 10; ++i) offsets.push_back(0.5 * i);
    writeCapture("capA.pcap", offsets);
    const auto sim = link(false);
    const auto capture = sim->capture(Radio::capA, "");
    std::string bytes = next(capture.pcap).value_or("");
    bytes += next(capture.pcap).value_or("");
    EXPECT_EQ(recordTimes(bytes), std::vector<double>{0});
    // The clock jumps far past the last frame at 5 s, so the ten frames still to come are all due
    // at once.
    clock_->advance(60);
    bytes += next(capture.pcap).value_or("");
    EXPECT_EQ(recordTimes(bytes).size(), 11u);
    (void)next(capture.status); // started
    // The jump does not skip ticks. Each carries the count for its own second: frames at 0, 0.5
    // and 1 make 3, and two more make 5.
    expectStats(next(capture.status), counters(1, 3));
    expectStats(next(capture.status), counters(2, 5));
    capture.pcap.cancel();
    while (next(capture.status)) {
    }
}

TEST_F(SimulatedSensorLinkTest, CaptureBegunLaterSkipsThePast) {
    writeCapture("capA.pcap", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    write("capA.status", "stats ts=1700000005.000 recv=50 written=5\nstats ts=1700000011.000 recv=110 written=11\n");
    const auto sim = link(false);
    // The simulation began when the link was made, so the capture starts 10 s into the recording
    // and the frames before that are not delivered.
    clock_->advance(10);
    const auto capture = sim->capture(Radio::capA, "");
    std::string bytes = next(capture.pcap).value_or("");
    bytes += next(capture.pcap).value_or("");
    EXPECT_EQ(recordTimes(bytes), std::vector<double>{10});
    (void)next(capture.status);
    clock_->advance(1);
    // The line at 5 s is not played; the one at 11 s carries only what it recorded.
    const auto only = [](double time, std::int64_t written) {
        // The recorded line has only recv and written, so the counters it does not mention are
        // empty here and not 0.
        return CaptureStats{origin + time, 110, std::nullopt, std::nullopt, written, std::nullopt, std::nullopt, std::nullopt};
    };
    // written is counted by this capture, the frames at 10 and 11 s, and replaces the 11 of the
    // recorded line. recv stays as recorded.
    expectStats(next(capture.status), only(11, 2));
    clock_->advance(1);
    // A tick made between recorded lines keeps the last line's counters, here 110 received, and
    // only the count of written frames goes on.
    expectStats(next(capture.status), only(12, 3));
    capture.pcap.cancel();
}

TEST_F(SimulatedSensorLinkTest, CaptureStatusTicksAndRecordedLines) {
    // 470 frames up to 2.1105 s, then one at 3 s and one at 4 s.
    tk::PcapWriter pcap;
    // Frames lie 4500 microseconds apart, split into whole seconds and a rest in nanoseconds. The
    // last has i = 469, which is 2110500 microseconds.
    for (std::int64_t i = 0; i < 470; ++i) pcap.add(tk::Timestamp{1700000000 + i * 4500 / 1000000, static_cast<std::uint32_t>(i * 4500 % 1000000 * 1000)}, "f");
    pcap.add(tk::Timestamp{1700000003, 0}, "f").add(tk::Timestamp{1700000004, 0}, "f");
    write("capA.pcap", pcap.bytes());
    write("capA.status", "start iface=capA insns=12 kernel_filter=yes\n"
                         "stats ts=1700000002.300 recv=500 drop=2 ifdrop=0 ifrx=900 written=480 utrunc=0 bad=0\n"
                         "end ts=1700000004.500 recv=600 drop=3 ifdrop=0 written=9 utrunc=0 bad=0\n");
    const auto sim = link(true);
    const auto capture = sim->capture(Radio::capA, "");
    (void)next(capture.status);
    clock_->advance(1);
    // 1000000 / 4500 is 222 whole steps, and the frame at 0 makes 223. At 2 s it is 444 steps and
    // so 445 frames.
    expectStats(next(capture.status), counters(1, 223));
    clock_->advance(1);
    expectStats(next(capture.status), counters(2, 445));
    clock_->advance(0.3); // the recorded line, 0.3 s after the tick, at its own time
    // The line's written=480 gives way to the 470 frames delivered, while its other counters are
    // taken over.
    expectStats(next(capture.status), counters(2.3, 470, 500, 2, 900));
    clock_->advance(1);
    // The next tick comes one second after the recorded line, at 3.3 s and not at 3 s, so a
    // recorded line shifts the ticks that follow it.
    expectStats(next(capture.status), counters(3.3, 471, 500, 2, 900));
    clock_->advance(1);
    expectStats(next(capture.status), counters(4.3, 472, 500, 2, 900));
    clock_->advance(0.2); // a recorded end line is passed on, and the capture goes on
    const auto ended = next(capture.status);
    ASSERT_TRUE(ended && std::holds_alternative<CaptureStatus::Ended>(ended->value));
    // As with stats lines, the recorded written=9 is replaced by the capture's own count and the
    // received number is kept.
    EXPECT_EQ(std::get<CaptureStatus::Ended>(ended->value).stats.written, 472);
    EXPECT_EQ(std::get<CaptureStatus::Ended>(ended->value).stats.received, 600);
    clock_->advance(1);
    // The counters are those of the latest recorded line alone, not merged with earlier ones: the
    // end line has no ifrx, so the 900 from before is gone. The time is again one second after
    // that line.
    expectStats(next(capture.status), CaptureStats{origin + 5.5, 600, 3, 0, 472, 0, 0, std::nullopt});
    capture.pcap.cancel();
    while (next(capture.status)) {
    }
}

} // namespace
} // namespace veltrane
