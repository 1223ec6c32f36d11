// The deaf-radio watch: when a locked radio counts as deaf, its probe, and the gap the TSF shows.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

namespace veltrane::testing {
namespace {

constexpr Radio A = Radio::capA;

// Statistics every second from t = 0 to `last`, growing by `rate` a second, after a beacon of the
// locked BSS at `beacon` (none: never).
DeafWatch watching(double last, std::int64_t rate, std::optional<double> beacon) {
    DeafWatch watch;
    if (beacon) watch.noteFrame(A, std::nullopt, true, *beacon);
    for (int t = 0; t <= last; ++t) watch.noteStats(A, rate * t, t);
    return watch;
}

TEST(DeafWatch, ARadioThatHeardItsBSSIsDeafWhenItsCountStalls) {
    struct Case {
        const char* name;
        int samples; // up to t0 = 20 s, one a second from 20 − samples + 1
        std::int64_t grown; // over the 2 s after t0
        bool deaf;
    };
    const std::vector<Case> cases{
        {"2 % of a median of 200/s", 21, 8, true},
        {"more than 2 %", 21, 9, false},
        {"eleven samples make a median", 11, 0, true},
        {"ten samples make none", 10, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeafWatch watch;
        watch.noteFrame(A, std::nullopt, true, 0);
        for (int t = 21 - c.samples; t <= 20; ++t) EXPECT_FALSE(watch.noteStats(A, 200 * t, t));
        EXPECT_EQ(watch.noteStats(A, 200 * 20 + c.grown, 22), c.deaf);
    }
}

TEST(DeafWatch, AMedianBelowTenFramesASecondSaysNothing) {
    auto watch = watching(20, 9, 0.0);
    EXPECT_FALSE(watch.noteStats(A, 9 * 20, 22));
    EXPECT_EQ(DeafWatch::medianRate(watch.radios[A].samples, 20), 9);
}

TEST(DeafWatch, ARadioThatNeverHeardItsBSSIsDeafAfterFourQuietSeconds) {
    struct Case {
        const char* name;
        double at;
        std::int64_t received;
        bool deaf;
    };
    const std::vector<Case> cases{
        {"3.9 s", 3.9, 0, false},
        {"4 s without a frame", 4, 0, true},
        {"5 s at 0.2/s", 5, 1, true},
        {"5 s at 0.4/s", 5, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeafWatch watch;
        EXPECT_FALSE(watch.noteStats(A, 0, 0));
        EXPECT_EQ(watch.noteStats(A, c.received, c.at), c.deaf);
    }
}

TEST(DeafWatch, AFallingCountOrAnOldLineStartsOverAndEndsTheProbe) {
    for (const auto& [name, received, time] : std::vector<std::tuple<const char*, std::int64_t, double>>{
             {"a lower count", 10, 30}, {"a line no later than the last", 5000, 20}}) {
        SCOPED_TRACE(name);
        auto watch = watching(20, 200, std::nullopt);
        watch.startProbe(A, 100);
        watch.radios[A].spent = true;
        EXPECT_FALSE(watch.noteStats(A, received, time));
        const auto& entry = watch.radios[A];
        EXPECT_EQ(entry.samples, (std::vector<DeafWatch::Sample>{{time, received}}));
        EXPECT_FALSE(entry.probe);
        EXPECT_FALSE(entry.spent);
    }
}

TEST(DeafWatch, AnUnansweredProbeIsSpentAfterFiveSeconds) {
    auto watch = watching(5, 0, std::nullopt);
    watch.startProbe(A, 100);
    watch.startProbe(Radio::capB, 100); // no entry: nothing
    EXPECT_FALSE(watch.radios.contains(Radio::capB));
    watch.expireProbes(105);
    EXPECT_TRUE(watch.radios[A].probe);
    watch.expireProbes(105.1);
    EXPECT_FALSE(watch.radios[A].probe);
    EXPECT_TRUE(watch.radios[A].spent);
    // No probe while spent, until the next beacon of the locked BSS.
    EXPECT_FALSE(watch.noteStats(A, 0, 20));
    watch.noteFrame(A, std::nullopt, true, 21);
    EXPECT_FALSE(watch.radios[A].spent);
}

TEST(DeafWatch, TheTSFTellsAGapOfTheSensorFromASilentAP) {
    struct Case {
        const char* name;
        double tsfSeconds;    // the AP's clock over the silence
        double sensorSeconds; // the sensor's
        bool gap;
    };
    const std::vector<Case> cases{
        {"they agree within a second", 10.0, 10.5, false},
        {"they disagree by 1.5 s", 10.0, 11.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeafWatch watch;
        watch.noteFrame(A, 5'000'000, true, 100);
        watch.noteStats(A, 0, 101);
        watch.startProbe(A, 2000);
        EXPECT_EQ(watch.radios[A].probe->quietSince, 100);
        const auto back = 100 + c.sensorSeconds;
        const auto tsf = static_cast<std::int64_t>(5'000'000 + c.tsfSeconds * 1'000'000);
        // The first frame back is a data frame; the beacon after it ends the probe.
        EXPECT_FALSE(watch.noteFrame(A, tsf, false, back));
        const auto gap = watch.noteFrame(A, tsf + 100'000, true, back + 0.1);
        ASSERT_EQ(gap.has_value(), c.gap);
        if (c.gap) {
            EXPECT_EQ(*gap, (TimeWindow{100, back}));
        }
        EXPECT_FALSE(watch.radios[A].probe);
        EXPECT_TRUE(watch.radios[A].samples.empty());
    }
}

// ---- the plan's probe ----

CaptureStats stats(double time, std::int64_t received) {
    CaptureStats s;
    s.time = time;
    s.interfaceReceived = received;
    return s;
}

// capA's statistics at 1000 frames/s, one line a second from this computer's time `from` on;
// the last `stall` seconds grow by nothing. The commands of the last line.
std::vector<Command> feedStats(PlanHarness& h, int seconds, int stall, double from = 1001) {
    std::vector<Command> last;
    for (int i = 0; i <= seconds; ++i) {
        h.now = from + i;
        const auto grown = std::min(i, seconds - stall);
        last = h.step(Event::CaptureStats{A, stats(h.pi(), 1000 * grown)});
    }
    return last;
}

TEST(PlanDeafProbe, ADeafRadioIsTunedAwayAndBackWithoutResettingItsWatch) {
    PlanHarness h;
    h.focus();
    h.frame(FrameBuilder::beacon(ap1, wideLab()).frequency(5180).tsf(1'000'000));
    EXPECT_TRUE(feedStats(h, 20, 1).empty()) << "one quiet second is not deaf";
    const auto commands = h.step(Event::CaptureStats{A, stats(h.pi() + 1, 19000)});
    const auto& probe = Reason::deafProbe();
    // The nearest search channel on the lock's band that neither radio holds.
    EXPECT_EQ(commands, (std::vector<Command>{tune(A, 5500, 20, std::nullopt, probe), tune(A, 5180, 80, 5210, probe),
                                              warning("capA hears nothing on 5 GHz ch 36. Tuned away and back")}));
    ASSERT_TRUE(h.plan.deafWatch.radios[A].probe);
    EXPECT_EQ(h.plan.deafWatch.radios[A].probe->sent, h.now);
    // Another radio's tune leaves the watch; the radio's own radio-up starts it anew.
    h.step(Event::Target{RoamTarget{channel(5180), std::nullopt, {}}});
    EXPECT_TRUE(h.plan.deafWatch.radios[A].probe) << "capB's tune leaves capA's watch";
    h.step(Event::CaptureEnded{A, std::nullopt});
    h.step(Event::SensorAnswered{A, true});
    EXPECT_EQ(h.step(Event::CaptureEnded{A, std::nullopt}), std::vector<Command>{radioUp(A)});
    EXPECT_FALSE(h.plan.deafWatch.radios[A].probe);
    EXPECT_TRUE(h.plan.deafWatch.radios[A].samples.empty());
}

TEST(PlanDeafProbe, NoProbeDuringASearchNorForARadioOffTheFocus) {
    {
        PlanHarness h;
        h.focus();
        h.now = 1060;
        h.tick();
        ASSERT_TRUE(h.plan.focus->search);
        EXPECT_TRUE(feedStats(h, 10, 10).empty());
        EXPECT_FALSE(h.plan.deafWatch.radios.contains(A)) << "no sample is taken";
    }
    {
        PlanHarness h;
        h.beacon(ap1, wideLab(), 5180);
        h.start();
        for (int i = 0; i < 3; ++i) h.frame(h.uplink(ap1, 5180));
        // capB sweeps context channels: it has no lock to probe.
        ASSERT_TRUE(h.plan.context);
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(h.step(Event::CaptureStats{Radio::capB, stats(1001 + i, 0)}).empty());
    }
}

TEST(PlanDeafProbe, ARefusedProbeOnlyEndsTheProbe) {
    PlanHarness h;
    h.focus();
    feedStats(h, 10, 10);
    ASSERT_TRUE(h.plan.deafWatch.radios[A].probe);
    const auto commands =
        h.step(Event::TuneRefused{A, SensorCommand::Tune{A, 5500, 20, std::nullopt}, "busy"});
    EXPECT_EQ(commands, std::vector<Command>{warning(
                            "capA stays on 5 GHz ch 36 without the probe. The sensor refused 5 GHz ch 100 (busy)")});
    EXPECT_FALSE(h.plan.deafWatch.radios[A].probe);
    EXPECT_TRUE(h.plan.deafWatch.radios[A].spent);
    EXPECT_TRUE(feedStats(h, 10, 10, 1020).empty()) << "spent: no second probe";
}

TEST(PlanDeafProbe, AGapAfterTheProbeIsRecorded) {
    PlanHarness h;
    h.focus();
    h.frame(FrameBuilder::data(planClient, ap1, ap1).frequency(5180).tsf(1'000'000).time(1000.6));
    feedStats(h, 4, 4);
    ASSERT_TRUE(h.plan.deafWatch.radios[A].probe) << "no beacon of ap1 and nothing received in 4 s: deaf";
    // The AP's clock says 1.6 s passed while the sensor's says 8.4 s.
    EXPECT_TRUE(h.frame(h.uplink(ap1, 5180).tsf(2'600'000).time(1009)).empty());
    const auto commands = h.frame(FrameBuilder::beacon(ap1, wideLab()).frequency(5180).tsf(2'700'000).time(1009.1));
    SessionMetadata::DeafRadio deaf;
    deaf.radio = A;
    deaf.start = 1000.1;
    deaf.end = 1008.5;
    deaf.serving = true;
    deaf.pi = TimeWindow{1000.6, 1009};
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (Command{Command::Deaf{deaf, SessionAnalyzer::DeafStretch{A, TimeWindow{1000.6, 1009}, true}}}));
    EXPECT_EQ(commands[1], warning("capA heard nothing for 8 s and hears again after a tune away and back: a gap of the sensor"));
    EXPECT_EQ(commands[0].logText(), "deaf capA 1000.600-1009.000, serving");
}

} // namespace
} // namespace veltrane::testing
