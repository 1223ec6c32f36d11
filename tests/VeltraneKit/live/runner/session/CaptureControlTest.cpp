/*
 * Calls the runner's start, stop, tune, sweep and bring-up methods directly on a simulated sensor
 * and checks what they leave in its maps, metadata, log lines and message queue. Tests often fill
 * the runner's members by hand to begin in the middle of a session, and set the clock so that
 * recorded times are exact. Captures and sweeps carry a generation, which their readers repeat in
 * the messages they post; that number tells a replaced reader's messages from those of its
 * successor. The tests take the messages from the queue themselves, in place of the session's
 * loop.
 */
#include "SimulatedFixture.hpp"

#include "host/Log.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The log store is shared by the whole process, so the mark keeps out lines of earlier tests and
// the category keeps out lines of other parts.
std::vector<std::string> captureLinesSince(std::uint64_t mark) {
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "capture") lines.push_back(entry.message);
    return lines;
}

// The id of the newest entry, or 0 for an empty log. The tests count on entriesSince leaving out
// the marked entry itself.
std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

} // namespace

TEST(CaptureControl, StoppingOneRadioLeavesTheOtherAndAnIdleRadioAlone) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-1"));
    auto& runner = *session.runner;
    // Two blank records, so that the indexes 0 and 1 given to the captures below refer to
    // something.
    runner.metadata.captures.resize(2);
    // In order: the reader thread, the capture's generation, and the index of its record in
    // metadata.captures. Stopping capA must therefore put the end time into captures[0] and no
    // other record.
    runner.captures[Radio::capA] = {std::jthread([](std::stop_token) {}), 3, 0};
    runner.captures[Radio::capB] = {std::jthread([](std::stop_token) {}), 4, 1};
    auto mark = logMark();
    sensor.clock.set(1'700'000'020);
    runner.stopCapture(Radio::capA);
    EXPECT_EQ(captureLinesSince(mark), (std::vector<std::string>{"stop capture capA, generation 3"}));
    EXPECT_EQ(runner.metadata.captures[0].ended, 1'700'000'020);
    EXPECT_FALSE(runner.metadata.captures[1].ended);
    ASSERT_EQ(runner.captures.size(), 1U);
    EXPECT_EQ(runner.captures.at(Radio::capB).generation, 4);

    // capA has no entry in captures any more, so a second stop logs nothing and changes nothing.
    mark = logMark();
    runner.stopCapture(Radio::capA);
    EXPECT_TRUE(captureLinesSince(mark).empty());
    EXPECT_EQ(runner.captures.size(), 1U);
    EXPECT_EQ(runner.metadata.captures[0].ended, 1'700'000'020);
}

TEST(CaptureControl, OnlyATuneThatSucceededIsRecorded) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-2"));
    auto& runner = *session.runner;
    const SensorCommand::Tune good{Radio::capB, 5180, 80, 5210};
    // This command gets no answer below, which makes the simulated sensor fail it with a
    // SensorError.
    const SensorCommand::Tune refused{Radio::capA, 2412, 20, std::nullopt};
    // Answers are looked up by the line without the session's name, while started() lists the
    // lines with it.
    sensor.answers[shellLine(good)] = [](std::stop_token) { return std::string(); };
    sensor.answers[shellLine(SensorCommand::RadioUp{Radio::capA})] = [](std::stop_token) { return std::string(); };
    sensor.clock.set(1'700'000'030);

    runner.tune(good, SessionMetadata::Tune::Reason::serving());
    // A radio-up goes through the same method and succeeds, but it is no Tune command, so it adds
    // neither a record nor an entry in tunedPrimary.
    runner.tune(SensorCommand::RadioUp{Radio::capA}, std::nullopt);
    EXPECT_THROW(runner.tune(refused, std::nullopt), SensorError);

    // The record takes its time from the sensor's clock, its channel from the command and its
    // reason from the caller. The refused tune leaves no trace here, although its line appears
    // among the started commands below.
    SessionMetadata::Tune recorded;
    recorded.time = 1'700'000'030;
    recorded.radio = Radio::capB;
    recorded.primaryMHz = 5180;
    recorded.widthMHz = 80;
    recorded.center1MHz = 5210;
    recorded.reason = SessionMetadata::Tune::Reason::serving();
    EXPECT_EQ(runner.metadata.tunes, (std::vector<SessionMetadata::Tune>{recorded}));
    EXPECT_EQ(runner.tunedPrimary, (std::map<Radio, std::int64_t>{{Radio::capB, 5180}}));
    // Under the session's name, through the runner's bounded link.
    EXPECT_EQ(sensor.started(), (std::vector<std::string>{shellLine(good, "s-2"),
                                                          shellLine(SensorCommand::RadioUp{Radio::capA}, "s-2"),
                                                          shellLine(refused, "s-2")}));
}

namespace {

// Byte 4 of the 802.11 header is the first byte of the receiver address, and its lowest bit marks
// a group address. The filter thus takes group-addressed data from one transmitter, which is what
// sets groupDataCaptured further down.
const std::string groupData = "wlan addr2 02:aa:00:00:00:01 and type data and (wlan[4] & 1) = 1";

LiveUpdate::Capturing capturing(Radio radio, SessionMetadata::Capture::Kind kind, std::string filter) {
    return {radio, kind, std::move(filter)};
}

} // namespace

TEST(CaptureControl, ACaptureOnACapturingRadioReplacesTheRunningOne) {
    using Kind = SessionMetadata::Capture::Kind;
    Sensor sensor;
    Session session(sensor, optionsFor("s-3"));
    auto& runner = *session.runner;
    auto& stream = sensor.link->captured;
    // Progress left over from an earlier capture. Starting on capA must drop capA's entries,
    // because a new decoder counts from the beginning and an old count would be compared with the
    // wrong stream; capB's entries must stay.
    runner.decoded = {{Radio::capA, 80}, {Radio::capB, 7}};
    runner.pendingStats = {{Radio::capA, {90, 1.5}}, {Radio::capB, {9, 2.5}}};
    sensor.clock.set(1'700'000'040);
    auto mark = logMark();

    runner.startCapture(Radio::capA, Kind::discovery, "type mgt", std::nullopt);
    EXPECT_EQ(captureLinesSince(mark), (std::vector<std::string>{"capture capA discovery, generation 1: type mgt"}));
    ASSERT_EQ(runner.captures.count(Radio::capA), 1U);
    EXPECT_EQ(runner.captures.at(Radio::capA).generation, 1);
    EXPECT_EQ(runner.captures.at(Radio::capA).record, 0U);
    // Management frames hold no group data, so this filter leaves the flag off.
    EXPECT_FALSE(runner.analyzer.groupDataCaptured);
    EXPECT_EQ(runner.decoded, (std::map<Radio, std::int64_t>{{Radio::capB, 7}}));
    EXPECT_EQ(runner.pendingStats.count(Radio::capA), 0U);
    // Kept for comparison: the restart below must leave the radio's entry as it was, unlike
    // decoded and pendingStats.
    const auto counter = runner.unreadable.at(Radio::capA);

    // Its status lines reach the loop with its generation.
    const auto line = CaptureStatus::parse("start iface=capA insns=12 kernel_filter=yes");
    stream.status.send(line);
    auto status = runner.messages.receive();
    ASSERT_TRUE(status);
    const auto* posted = std::get_if<Message::Status>(&status->value);
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->radio, Radio::capA);
    EXPECT_EQ(posted->status, line);
    EXPECT_EQ(posted->generation, 1);

    const auto client = *MACAddress::parse("aa:bb:cc:00:00:01");
    sensor.clock.set(1'700'000'050);
    mark = logMark();
    // The start stops the running capture first, as the order of the log lines shows. The
    // generation goes from 1 to 2, the map still has one entry for capA, and the new record is
    // appended at index 1 rather than written over the first.
    runner.startCapture(Radio::capA, Kind::focus, groupData, client);
    EXPECT_EQ(captureLinesSince(mark), (std::vector<std::string>{"stop capture capA, generation 1",
                                                                 "capture capA focus, generation 2: " + groupData}));
    EXPECT_EQ(runner.generation, 2);
    EXPECT_EQ(runner.captures.size(), 1U);
    EXPECT_EQ(runner.captures.at(Radio::capA).generation, 2);
    EXPECT_EQ(runner.captures.at(Radio::capA).record, 1U);
    EXPECT_TRUE(runner.analyzer.groupDataCaptured);
    EXPECT_EQ(runner.unreadable.at(Radio::capA), counter);

    // The first capture ends at the very time the second begins, 1'700'000'050, so the records
    // leave no gap and do not overlap. The second has no end yet.
    SessionMetadata::Capture first{Radio::capA, Kind::discovery, "type mgt", 1'700'000'040, 1'700'000'050, std::nullopt};
    SessionMetadata::Capture second{Radio::capA, Kind::focus, groupData, 1'700'000'050, std::nullopt, client};
    EXPECT_EQ(runner.metadata.captures, (std::vector<SessionMetadata::Capture>{first, second}));

    runner.stopCapture(Radio::capA);
    // A stop leaves the flag as the last start set it.
    EXPECT_TRUE(runner.analyzer.groupDataCaptured);
    // Two starts and two stops give just two Capturing updates: a stop sends none of this type.
    std::vector<LiveUpdate::Capturing> reported;
    for (const auto& update : session.taken())
        if (const auto* one = std::get_if<LiveUpdate::Capturing>(&update.value)) reported.push_back(*one);
    EXPECT_EQ(reported, (std::vector<LiveUpdate::Capturing>{capturing(Radio::capA, Kind::discovery, "type mgt"),
                                                           capturing(Radio::capA, Kind::focus, groupData)}));
    stream.status.finish();
}

TEST(CaptureControl, AReaderEndsWithTheDecodersFailureOnceItsStatusLinesEnd) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-4"));
    auto& runner = *session.runner;
    auto& stream = sensor.link->captured;
    // A start adds one to the last generation, so this capture and its messages carry 7.
    runner.generation = 6;
    runner.startCapture(Radio::capB, SessionMetadata::Capture::Kind::context, "type mgt subtype beacon", std::nullopt);
    stream.status.send(CaptureStatus::parse("stats ts=1700000000.500 recv=3 drop=0 written=3"));
    stream.status.finish();

    std::vector<Message> messages;
    while (messages.size() < 2)
        if (auto message = runner.messages.receive()) messages.push_back(std::move(*message));
    // The status line, and the end with tshark's launch failure, in either order.
    const auto statuses = only<Message::Status>(messages);
    ASSERT_EQ(statuses.size(), 1U);
    EXPECT_EQ(statuses[0].generation, 7);
    const auto ended = only<Message::Ended>(messages);
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0].radio, Radio::capB);
    EXPECT_EQ(ended[0].generation, 7);
    ASSERT_TRUE(ended[0].error);
    EXPECT_FALSE(ended[0].error->empty());
    // The capture on the sensor ends with its reader.
    EXPECT_TRUE(stream.pcap.isTerminated());
    runner.stopCapture(Radio::capB);
}

TEST(CaptureControl, ASweepReaderPostsItsHopsAndItsEnd) {
    // Both ways a reader can end: the stream finishes plainly, or it finishes with an exception,
    // which must arrive as the error of the SweepEnded message.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "ending");
        Sensor sensor;
        Session session(sensor, optionsFor("s-5"));
        auto& runner = *session.runner;
        auto lines = sensor.link->lineStream;
        auto task = runner.startSweep(Radio::capB, {{2412, 20, std::nullopt}, {2437, 20, std::nullopt}}, 3);
        lines.send("hop role=capB freq=2412 width=20 center1=2412 ok=1 ts=1700000000.100");
        // A line that is no hop is passed over without a message and without ending the reader.
        lines.send("some other line");
        lines.send("hop role=capB freq=2437 width=20 center1=2437 ok=1 ts=1700000000.250");
        if (fails)
            lines.finish(std::make_exception_ptr(SensorError::commandFailed("veltrane-sweep", 1, "gone")));
        else
            lines.finish();
        // The join comes before takeQueued, so whatever the reader posts is already in the queue
        // when it is emptied.
        task.join();
        const auto messages = runner.messages.takeQueued();
        const auto hops = only<Message::Hop>(messages);
        ASSERT_EQ(hops.size(), 2U);
        EXPECT_EQ(hops[0].hop.frequency, 2412);
        EXPECT_EQ(hops[1].hop.frequency, 2437);
        const auto ended = only<Message::SweepEnded>(messages);
        ASSERT_EQ(ended.size(), 1U);
        EXPECT_EQ(ended[0].radio, Radio::capB);
        EXPECT_EQ(ended[0].generation, 3);
        EXPECT_EQ(ended[0].error.has_value(), fails);
        // Two hops and one end; the other line added nothing.
        EXPECT_EQ(messages.size(), 3U);
    }
}

TEST(CaptureControl, RadioUpRestartsTheSweepUnderANewGeneration) {
    Simulated sensor;
    auto& runner = *sensor.runner;
    const std::vector<SweepChannel> channels{{5180, 20, std::nullopt}, {5200, 20, std::nullopt}};
    runner.generation = 4;
    // The entry holds the reader, its generation and its channels. The channels have to be stored
    // because the restart builds the new sweep from them.
    runner.sweeps[Radio::capB] = {runner.startSweep(Radio::capB, channels, 4), 4, channels};
    // Waiting for a first hop makes sure that the old sweep is past its first channel before the
    // radio is brought up.
    const auto first = sensor.collect(counting<Message::Hop>(1));
    ASSERT_EQ(only<Message::Hop>(first).size(), 1U);

    // No text means success.
    EXPECT_EQ(runner.bringUpRadio(Radio::capB), std::nullopt);
    EXPECT_EQ(runner.generation, 5);
    ASSERT_EQ(runner.sweeps.count(Radio::capB), 1U);
    EXPECT_EQ(runner.sweeps.at(Radio::capB).generation, 5);
    EXPECT_EQ(runner.sweeps.at(Radio::capB).channels, channels);
    // A sweeping radio gets its sweep back instead of a repeated tune, so nothing is recorded as
    // one.
    EXPECT_TRUE(runner.metadata.tunes.empty());
    // The clock stands still: only a fresh sweep hops to the first channel again.
    const auto again = sensor.collect(counting<Message::Hop>(1));
    const auto hops = only<Message::Hop>(again);
    ASSERT_EQ(hops.size(), 1U);
    EXPECT_EQ(hops[0].hop.frequency, 5180);
    EXPECT_EQ(hops[0].hop.radio, Radio::capB);

    // The cancelled reader is gone without a word.
    Reaper::shared().drain();
    EXPECT_TRUE(only<Message::SweepEnded>(runner.messages.takeQueued()).empty());
}

TEST(CaptureControl, RadioUpRepeatsTheRadiosLastTune) {
    Simulated sensor;
    auto& runner = *sensor.runner;
    const auto tune = [](Radio radio, int primary, int width, std::optional<int> centre) {
        SessionMetadata::Tune record;
        record.time = 1'799'999'990;
        record.radio = radio;
        record.primaryMHz = primary;
        record.widthMHz = width;
        record.center1MHz = centre;
        return record;
    };
    // The last entry of the same radio counts, not the last of the list: for capA that is 5500
    // MHz, even though capB's tune comes after it.
    runner.metadata.tunes = {tune(Radio::capA, 5180, 80, 5210), tune(Radio::capA, 5500, 40, 5510),
                             tune(Radio::capB, 2412, 20, std::nullopt)};
    const auto before = runner.metadata.tunes;
    sensor.clock->set(1'800'000'005);

    EXPECT_EQ(runner.bringUpRadio(Radio::capA), std::nullopt);
    // The earlier records stay as they are, and the repeat is appended with the same channel, the
    // present time and a reason of its own.
    auto expected = before;
    auto repeated = tune(Radio::capA, 5500, 40, 5510);
    repeated.time = 1'800'000'005;
    repeated.reason = SessionMetadata::Tune::Reason("again after veltrane-radio up");
    expected.push_back(repeated);
    EXPECT_EQ(runner.metadata.tunes, expected);
    EXPECT_EQ(runner.tunedPrimary.at(Radio::capA), 5500);

    EXPECT_EQ(runner.bringUpRadio(Radio::capB), std::nullopt);
    // Three tunes to begin with, and one more from each of the two calls.
    ASSERT_EQ(runner.metadata.tunes.size(), 5U);
    EXPECT_EQ(runner.metadata.tunes.back().primaryMHz, 2412);
    EXPECT_FALSE(runner.metadata.tunes.back().center1MHz);

    // A radio with neither a sweep nor a tune is only brought up.
    runner.metadata.tunes.clear();
    EXPECT_EQ(runner.bringUpRadio(Radio::capB), std::nullopt);
    EXPECT_TRUE(runner.metadata.tunes.empty());
    EXPECT_TRUE(runner.sweeps.empty());
}

TEST(CaptureControl, RadioUpFailuresAreTextUnlessTheSessionStops) {
    struct Case {
        const char* name;
        bool upFails;
        bool tuneFails;
        bool stops; ///< the owner stops the session while the failing command runs
        std::optional<std::string> expected;
    };
    // Must give the same shell line as the tune the runner builds from the earlier record below,
    // since the simulated sensor finds its answer by that line.
    const SensorCommand::Tune again{Radio::capA, 5180, 20, std::nullopt};
    const auto up = shellLine(SensorCommand::RadioUp{Radio::capA});
    const auto upError = SensorError::commandFailed(up, 1, "phy gone");
    const auto tuneError = SensorError::commandFailed(shellLine(again), 2, "busy");
    const std::vector<Case> cases{
        {"radio up fails", true, false, false, std::string(upError.what())},
        {"radio up fails at the stop", true, false, true, std::nullopt},
        {"the tune fails", false, true, false, std::string(tuneError.what())},
        {"the tune fails at the stop", false, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sensor sensor;
        Session session(sensor, optionsFor("s-6"));
        auto& runner = *session.runner;
        const auto failing = [&](const SensorError& error) {
            // The stop comes before the throw, so the session is already stopping when the error
            // reaches bringUpRadio. It then has to throw Stopped rather than return the error's
            // text.
            return [&runner, error, stops = c.stops](std::stop_token) -> std::string {
                if (stops) runner.session.control->stop();
                throw error;
            };
        };
        if (c.upFails)
            sensor.answers[up] = failing(upError);
        else
            sensor.answers[up] = [](std::stop_token) { return std::string(); };
        // Set in every case, but reached only when the radio-up succeeds.
        sensor.answers[shellLine(again)] = failing(tuneError);
        SessionMetadata::Tune earlier;
        earlier.radio = Radio::capA;
        earlier.primaryMHz = 5180;
        earlier.widthMHz = 20;
        runner.metadata.tunes = {earlier};

        if (c.stops) {
            EXPECT_THROW(runner.bringUpRadio(Radio::capA), LiveSession::Stopped);
        } else {
            EXPECT_EQ(runner.bringUpRadio(Radio::capA), c.expected);
        }
        // Only the earlier tune is there: a repeat that failed is not recorded.
        EXPECT_EQ(runner.metadata.tunes.size(), 1U);
        const auto started = sensor.started();
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.front(), shellLine(SensorCommand::RadioUp{Radio::capA}, "s-6"));
        // A failed radio-up ends the call after one command; otherwise the tune follows as the
        // second.
        EXPECT_EQ(started.size(), c.upFails ? 1U : 2U);
    }
}
