/*
 * Checks the measurement of a sensor's clock offset against a scripted link and a manual clock, so
 * no real time passes and results can be worked out by hand. A test queues rounds, calls
 * ClockSync::measure, and compares the result with the round that should have won. The link moves
 * the same clock that the measurement reads, which is how a round trip gets its length. Log checks
 * take a mark before the measurement and then read the entries added after it, because the log
 * store is shared by the whole process.
 */
#include "sensor/ClockSync.hpp"

#include "host/Log.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>

namespace veltrane {
namespace {

// A sensor whose clock runs `offset` ahead of the manual clock: each clock command takes its
// round trip on that clock, and the sensor reads its time halfway. An answer given as text is
// returned as it stands.
class ScriptedClockLink final : public SensorLink {
public:
    // Times are in seconds. Without an answer text the link prints its own clock reading, so most
    // tests set just the round trip and the offset.
    struct Round {
        double roundTrip = 0.02;
        double offset = 0;
        std::optional<std::string> answer = std::nullopt;
    };

    ScriptedClockLink(ManualClock& clock, std::vector<Round> rounds) : clock_(clock), rounds_(rounds.begin(), rounds.end()) {}

    using SensorLink::run;
    // Plays one round: half the round trip passes, the sensor's time is read, then the other half
    // passes. Reading between the two steps makes the midpoint exact, so the measured offset
    // should equal the scripted one. A script that has run out acts as a failed command with exit
    // status 255.
    std::string run(const SensorCommand& command, std::stop_token) const override {
        EXPECT_EQ(shellLine(command), "date +%s.%N");
        std::lock_guard lock(mutex_);
        ++calls;
        if (rounds_.empty()) throw SensorError::commandFailed("date +%s.%N", 255, "gone");
        // Copied, not referenced, because the element is removed from the queue on the next line.
        const auto round = rounds_.front();
        rounds_.pop_front();
        clock_.advance(round.roundTrip / 2);
        const auto text = round.answer.value_or(fmt::format("{:.9f}\n", clock_.now() + round.offset));
        clock_.advance(round.roundTrip / 2);
        return text;
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

    // Mutable because run is const. The tests read it after the measurement has returned.
    mutable int calls = 0;

private:
    // Held by reference: the clock must outlive the link, and it must be the one handed to the
    // measurement.
    ManualClock& clock_;
    mutable std::mutex mutex_;
    mutable std::deque<Round> rounds_;
};

// Other categories are left out, so unrelated log entries do not disturb the counts.
std::vector<LogEntry> planEntriesSince(std::uint64_t mark) {
    std::vector<LogEntry> found;
    for (auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "plan") found.push_back(std::move(entry));
    return found;
}

// The id of the newest entry, or 0 for an empty log. Take it before the action under test.
std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

// Rounds two and three tie at 0.030 s, and the offset 1.002 shows that the earlier one is kept.
// The uncertainty is half that round trip, 0.015 s. The time of measurement is the middle of the
// winning round: 1000 + 0.040 for the first round + 0.015.
TEST(ClockSync, TakesTheFirstRoundWithTheShortestRoundTrip) {
    ManualClock clock(1000);
    // Each round's offset tells which round the result came from.
    const auto link = std::make_shared<ScriptedClockLink>(
        clock, std::vector<ScriptedClockLink::Round>{
                   {0.040, 1.001}, {0.030, 1.002}, {0.030, 1.003}, {0.050, 1.004}, {0.035, 1.005}});
    const auto mark = logMark();
    const auto result = ClockSync::measure(*link, 5, clock);
    EXPECT_EQ(link->calls, 5);
    EXPECT_NEAR(result.offset, 1.002, 1e-6);
    EXPECT_NEAR(result.uncertainty, 0.015, 1e-9);
    EXPECT_NEAR(result.measuredAt, 1000 + 0.040 + 0.015, 1e-9);
    const auto entries = planEntriesSince(mark);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "clock: the Pi +1.0020 s from the Mac, \u00b10.0150 s");
    EXPECT_EQ(entries[0].level, LogLevel::notice);
}

// Zero and negative counts still measure once. The unused second round has a shorter trip and an
// offset of 5, so running it would change the result as well as the call count.
TEST(ClockSync, MeasuresOneRoundForACountBelowOne) {
    for (const int rounds : {0, -3}) {
        ManualClock clock(100);
        const auto link = std::make_shared<ScriptedClockLink>(
            clock, std::vector<ScriptedClockLink::Round>{{0.010, -0.25}, {0.001, 5}});
        const auto result = ClockSync::measure(*link, rounds, clock);
        EXPECT_EQ(link->calls, 1);
        EXPECT_NEAR(result.offset, -0.25, 1e-6);
        EXPECT_NEAR(result.uncertainty, 0.005, 1e-9);
    }
}

TEST(ClockSync, AnAnswerThatIsNoNumberFailsTheWholeMeasurement) {
    for (const std::string answer : {"", "soon\n", "12.5s", "1.5 2", "nan", "inf", "0x10", "--1", "+-1", "."}) {
        SCOPED_TRACE(answer);
        ManualClock clock(100);
        // A good first round is dropped with the failure of the second.
        const auto link = std::make_shared<ScriptedClockLink>(
            clock, std::vector<ScriptedClockLink::Round>{{0.010, 0}, {0.010, 0, answer}});
        const auto mark = logMark();
        // Trailing line feeds are cut from the quoted answer, so "soon\n" is reported as "soon".
        // For an empty answer the search gives npos, and npos + 1 wraps to 0, which leaves an
        // empty text.
        const auto expected = SensorError::commandFailed(
            "date +%s.%N", 0, "not a timestamp: " + answer.substr(0, answer.find_last_not_of('\n') + 1));
        try {
            ClockSync::measure(*link, 3, clock);
            ADD_FAILURE() << "no failure";
        } catch (const SensorError& error) {
            EXPECT_EQ(error, expected);
        }
        const auto entries = planEntriesSince(mark);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LogLevel::error);
        EXPECT_EQ(entries[0].message, std::string("clock: the measurement failed: ") + expected.what());
    }
}

// A sign, a missing digit group on one side of the point and an exponent are accepted. Surrounding
// spaces, a decimal comma, an exponent without digits before it and the names of special values
// are not.
TEST(ClockSync, ReadsTimestampsInEveryDecimalForm) {
    const std::pair<std::string, double> cases[] = {
        {"1700000000.123456789", 1700000000.123456789}, {"+1.5", 1.5}, {"-2", -2}, {".5", 0.5},
        {"5.", 5},                                     {"1e3", 1000}, {"2.5E-1", 0.25},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = ClockSync::parseTimestamp(text);
        ASSERT_TRUE(parsed);
        EXPECT_DOUBLE_EQ(*parsed, value);
    }
    for (const std::string text : {" 1", "1 ", "1,5", "e3", "-", "infinity", "NaN"})
        EXPECT_FALSE(ClockSync::parseTimestamp(text)) << text;
}

// The empty script fails in the first round. The error is logged once and still reaches the
// caller.
TEST(ClockSync, TheLinksFailureIsLoggedAndThrownOn) {
    ManualClock clock(100);
    const auto link = std::make_shared<ScriptedClockLink>(clock, std::vector<ScriptedClockLink::Round>{});
    const auto mark = logMark();
    EXPECT_THROW(ClockSync::measure(*link, 5, clock), SensorError);
    const auto entries = planEntriesSince(mark);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "clock: the measurement failed: 'date +%s.%N' failed with exit status 255: gone");
}

// The stop is requested before the call, so no command reaches the link. Cancellation has its own
// exception type and leaves no error in the log.
TEST(ClockSync, ACancelledMeasurementIsNotLogged) {
    ManualClock clock(100);
    const auto link = std::make_shared<ScriptedClockLink>(clock, std::vector<ScriptedClockLink::Round>{{0.01, 0}});
    std::stop_source stop;
    stop.request_stop();
    const auto mark = logMark();
    EXPECT_THROW(ClockSync::measure(*link, 5, clock, stop.get_token()), CancellationError);
    EXPECT_EQ(link->calls, 0);
    EXPECT_TRUE(planEntriesSince(mark).empty());
}

} // namespace
} // namespace veltrane
