/*
 * Drives one runner through the upkeep of a running session: giving the sensor over to its
 * recorder, winning back a lost claim, keeping the channel survey going, and storing power,
 * address and shortfall notes. The session is not started; the fixture sets the runner's fields by
 * hand to the state a running session would have, and a test then calls a single step of the
 * runner directly. Results are read from the runner's fields, the commands in the link's journal,
 * the shared log since a mark, and the files in the session folder. Time moves when a test
 * advances the manual clock, while armings and cut-short commands run on real threads and must be
 * joined or drained before their traces are read.
 */
#include "SessionFixture.hpp"

#include "../../../analysis/FrameBuilder.hpp"

#include "live/runner/SensorWatches.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The same name goes into the options, the expected shell lines and the holder lines. A holder
// line with this name means the session's own claim; one with another name means a foreign holder.
const std::string sessionName = "20261227-190000-0058";

// The interface number is what the tests vary: 2 is refused for detaching, 3 may detach but is not
// armed, and 4 or more is armed as well.
SensorSoftware software(int interface) {
    SensorSoftware sensorSoftware;
    sensorSoftware.version = "2.0";
    sensorSoftware.interface = interface;
    return sensorSoftware;
}

// A runner over the scripted sensor whose plan is in focus and ready to leave the sensor to its
// recorder, the runner holding the claim and recording into a fresh folder.
struct Keeping {
    // The order of the members matters, since they are destroyed from last to first. The session's
    // runner points at the sensor's clock without owning it and records into the folder, so both
    // must be declared before it.
    TempFolder folder;
    Sensor sensor;
    std::optional<Session> session;
    // Borrowed from the session, which owns it; valid for as long as the session keeps its runner.
    LiveSession::Runner* runner = nullptr;
    std::optional<LivePlan> plan;

    explicit Keeping(LiveOptions options = optionsFor(sessionName)) {
        // Replaces whatever recording the caller's options named. Tests that check the files open
        // this same path with SessionDirectory.
        options.record = RecordingReservation::create(folder.path / "session");
        session.emplace(sensor, std::move(options));
        runner = session->runner.get();
        runner->recording = true;
        // An engaged but empty holding is enough for code that asks whether the claim is held; no
        // claim command is sent for it.
        runner->holding.emplace();
        runner->metadata.sensorSoftware = software(7);
        // Built from the runner's copy of the options, because the local one was moved into the
        // session above.
        plan.emplace(runner->session.options, std::vector<Radio>{Radio::capA, Radio::capB},
                     std::vector<SweepChannel>{}, std::set<int>{});
        // Takes the plan past discovery and into focus. Together with the two captures below, this
        // is a state for which detachRefusal gives no reason, so a test sees just the reasons it
        // adds itself.
        plan->discovery.reset();
        plan->focus = LivePlan::Focus{};
        plan->focus->serving = mac("02:00:00:00:00:0a");
        plan->focus->started = sensor.clock.now();
        plan->transmitted = true;
        capture(Radio::capA, "wlan addr1 aa:bb:cc:00:00:01");
        capture(Radio::capB, "wlan addr2 aa:bb:cc:00:00:01");
    }
    // This body runs before the members go, so commands still on the reaper's threads finish while
    // sensor, session and folder exist. The session's destructor drains again after it has dropped
    // the runner.
    ~Keeping() { Reaper::shared().drain(); }

    // Replaces the radio's entry, so calling it in the middle of a test changes what
    // captureFilters() returns and makes the next arming differ from the last.
    void capture(Radio radio, std::string filter) {
        plan->captured[radio] = LivePlan::Captured{SessionMetadata::Capture::Kind::focus, std::move(filter), std::nullopt};
    }
    // The armings sent so far, each as its shell line, once the last one ended.
    std::vector<std::string> armings() {
        // The command is sent from the arming's own thread, so the journal is complete after the
        // join. The joinable check lets a test call this repeatedly, as a thread can be joined
        // once.
        if (runner->arming && runner->arming->joinable()) runner->arming->join();
        std::vector<std::string> lines;
        // Disarming uses the same command with no filters, so those lines are in the result too.
        for (const auto& line : sensor.started())
            if (line.find("record arm") != std::string::npos) lines.push_back(line);
        return lines;
    }
    // An empty map gives the line that disarms. The session is passed twice: in the command itself
    // and as the session under which the link runs it, which is how the journal shows the line.
    std::string armLine(std::map<Radio, std::string> filters) const {
        return shellLine(SensorCommand::RecordArm{sessionName, std::move(filters)}, sessionName);
    }
    std::string failure(const std::function<void()>& work) { return failureOf(work); }
};

// The host and the since value are fixed, so a test that expects a parsed holder must use the same
// two. With recorder set, the line says that the sensor's recorder holds the claim for that
// session.
std::string holderLine(const std::string& session, bool recorder = false) {
    return fmt::format("claim held=1 session={} host=mac-b since=1766860000{}", session, recorder ? " recorder=1" : "");
}

} // namespace

// The reasons are added from the lowest rank to the highest, and the earlier ones are left in
// place. Each new answer therefore shows that its reason outranks those already present, not just
// that it is found.
TEST(SessionKeeping, TheDetachRefusalGivesTheFirstReasonThatApplies) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    const auto reason = [&] { return runner.detachRefusal(*keeping.plan).value_or("none"); };
    EXPECT_EQ(reason(), "none");
    runner.fetching = std::make_unique<FetchTask>();
    EXPECT_EQ(reason(), "the sensor’s last files are still being fetched");
    runner.recording = false;
    EXPECT_EQ(reason(), "the session keeps no recording for the sensor’s files");
    runner.metadata.sensorSoftware = software(2);
    EXPECT_EQ(reason(), "the sensor’s software has no recorder: Update Sensor brings it");
    // A sensor whose software names no interface is treated like one that is too old.
    runner.metadata.sensorSoftware->interface.reset();
    EXPECT_EQ(reason(), "the sensor’s software has no recorder: Update Sensor brings it");
    runner.holding.reset();
    EXPECT_EQ(reason(), "the sensor holds no claim for the session");
    // Now the search, the missing claim, the old software, the missing recording and the fetch
    // would all refuse; the search is the one named.
    keeping.plan->focus->search.emplace();
    EXPECT_EQ(reason(), "capA searches for the client");
    // Clears everything again but the reservation. A session without a place to record gives the
    // same reason as one that is not recording, and interface 3 is new enough not to be the
    // reason.
    runner.fetching.reset();
    runner.session.options.record.reset();
    runner.recording = true;
    runner.holding.emplace();
    runner.metadata.sensorSoftware = software(3);
    keeping.plan->focus->search.reset();
    EXPECT_EQ(reason(), "the session keeps no recording for the sensor’s files");
}

// The sensor takes filters of up to 4000 characters; a longer one (40 watched addresses make about
// 4,200) is refused here with its length, so the recorder is neither armed with it nor started.
TEST(SessionKeeping, AFilterLongerThanTheSensorTakesRefusesDetachAndArmingWithItsLength) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    auto& plan = *keeping.plan;
    // Armed with the short filters first, so that the cases below start from an armed recorder.
    runner.arm(std::nullopt, plan);
    ASSERT_EQ(keeping.armings().size(), 1U);
    // One term has 28 characters and each further one adds 32, so the loop stops at 4508, enough
    // to cut 4500 from. The cut may fall inside an address, which is no matter here, as the length
    // is what is checked.
    std::string filter = "wlan addr2 02:00:00:00:00:00";
    while (filter.size() < 4500) filter += " or wlan addr2 02:00:00:00:00:00";
    // The map is walked by rising length, and the test needs that order: 4000 arms, 4001 disarms,
    // and 4500 finds the recorder already disarmed.
    const std::map<std::size_t, std::optional<std::string>> cases = {
        {4000, std::nullopt},
        {4001, "the filter of capB has 4001 characters, more than the 4000 the sensor’s recorder takes"},
        {4500, "the filter of capB has 4500 characters, more than the 4000 the sensor’s recorder takes"},
    };
    for (const auto& [length, want] : cases) {
        plan.captured[Radio::capB].filter = filter.substr(0, length);
        const auto reason = runner.detachRefusal(plan);
        EXPECT_EQ(reason, want) << length;
        // The refusal is handed on as it is: no reason arms with the plan's filters, a reason
        // disarms.
        runner.arm(reason, plan);
        EXPECT_EQ(runner.armed.has_value(), !want.has_value()) << length;
    }
    // Armed at 4000, then disarmed: no arming ever carried the long filter.
    for (const auto& line : keeping.armings()) EXPECT_LT(line.size(), 4400U) << line.substr(0, 80);
    EXPECT_EQ(keeping.armings().back(), keeping.armLine({}));
}

TEST(SessionKeeping, TheRecorderIsArmedWithThePlansFiltersOnChangeAndDisarmedOnce) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    auto& plan = *keeping.plan;
    const std::map<Radio, std::string> first = plan.captureFilters();
    runner.arm(std::nullopt, plan);
    // The filters are those already armed, so this call sends nothing and one line is expected for
    // the two calls.
    runner.arm(std::nullopt, plan);
    EXPECT_EQ(keeping.armings(), (std::vector<std::string>{keeping.armLine(first)}));
    // The scripted sensor has no answer for arming lines and fails them as unknown commands, yet
    // armed holds the filters: it tells what was last asked for, not what the sensor confirmed.
    EXPECT_EQ(runner.armed, first);

    keeping.capture(Radio::capB, "wlan addr3 02:00:00:00:00:0b");
    const auto second = plan.captureFilters();
    runner.arm(std::nullopt, plan);
    // The first reason disarms. The repeat and the different reason after it find nothing armed,
    // so a single empty arming ends the list.
    runner.arm("the sensor is detached", plan);
    runner.arm("the sensor is detached", plan);
    runner.arm("capA searches for the client", plan);
    EXPECT_EQ(keeping.armings(),
              (std::vector<std::string>{keeping.armLine(first), keeping.armLine(second), keeping.armLine({})}));
    EXPECT_FALSE(runner.armed);
}

// The end stops the recorder's arming before it gives the claim back: one still waiting would reach
// a sensor that then holds no claim for the session, and one queued behind it is never sent.
TEST(SessionKeeping, TheEndStopsTheArmingBeforeTheRelease) {
    // Declared before the fixture and so destroyed after it, which keeps the guard over the
    // fixture's teardown as well.
    const testkit::HangGuard guard("the end of a session whose arming hangs");
    Keeping keeping;
    auto& runner = *keeping.runner;
    auto& plan = *keeping.plan;
    const auto first = plan.captureFilters();
    // The key is the shell line without the session argument, because the sensor looks its answers
    // up that way; the journal's line, which armLine builds, has the session. The answer hangs
    // until its stop is requested.
    keeping.sensor.answers[shellLine(SensorCommand::RecordArm{sessionName, first})] = [first](std::stop_token stop) {
        return TestLink::hang(SensorCommand::RecordArm{sessionName, first}, stop);
    };
    runner.arm(std::nullopt, plan);
    // The end must meet an arming that is already running on the sensor. Without this wait it
    // could come before the command started, and there would be nothing to stop.
    ASSERT_TRUE(keeping.sensor.startsSoon(keeping.armLine(first)));
    keeping.capture(Radio::capB, "wlan addr3 02:00:00:00:00:0b");
    const auto second = plan.captureFilters();
    runner.arm(std::nullopt, plan); // waits for the first

    runner.end();
    EXPECT_FALSE(runner.arming);
    EXPECT_TRUE(keeping.sensor.startsSoon(shellLine(SensorCommand::Release{sessionName}, sessionName)));
    // The cut-short command finishes on a reaper thread, so its stop can be counted after the
    // drain. The count is 1 because the second arming was dropped before it started.
    Reaper::shared().drain();
    EXPECT_EQ(keeping.sensor.link->journal()->stopped, 1) << "the waiting arming was not stopped";
    const auto started = keeping.sensor.started();
    EXPECT_EQ(std::find(started.begin(), started.end(), keeping.armLine(second)), started.end());
}

// Scans that a survey queued before it was stopped (followed to other channels, or left without
// any) are no reading of the survey that runs: they reach neither the analysis nor survey.jsonl.
TEST(SessionKeeping, AStoppedSurveysQueuedScansAreDropped) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    LiveSession::Runner::LoopState state;
    const auto handle = [&](Message message) { return runner.handle(std::move(message), *keeping.plan, state); };
    // The scans differ in frequency alone, so the comparisons at the end tell which of them got
    // through.
    const auto scanOf = [](int frequency) {
        SurveyScan scan;
        scan.frequency = frequency;
        scan.scan = 1;
        scan.time = 1766860000;
        return scan;
    };
    runner.tunedPrimary = {{Radio::capA, 5180}};
    runner.followSurvey();
    ASSERT_TRUE(runner.survey);
    // The number is copied because followSurvey replaces the survey when the channels change. It
    // is what ties a queued scan to the survey that read it.
    const auto stopped = runner.survey->number;
    runner.tunedPrimary = {{Radio::capA, 2437}};
    runner.followSurvey();
    ASSERT_TRUE(runner.survey);
    const auto running = runner.survey->number;
    ASSERT_NE(running, stopped);

    EXPECT_TRUE(handle(Message::Survey{scanOf(5180), stopped}));
    EXPECT_TRUE(handle(Message::Survey{scanOf(2437), running}));
    // A 6 GHz primary alone leaves no survey: what the last one queued goes too.
    runner.tunedPrimary = {{Radio::capA, 5955}};
    runner.followSurvey();
    ASSERT_FALSE(runner.survey);
    // The same scan was taken a moment ago under the same number. With no survey running it must
    // be dropped, or the analysis would hold it twice.
    EXPECT_TRUE(handle(Message::Survey{scanOf(2437), running}));

    EXPECT_EQ(runner.analyzer.survey->scans, std::vector<SurveyScan>{scanOf(2437)});
    // The second argument forces the write, so the file can be compared without moving the clock.
    runner.writeSurvey(0, true);
    EXPECT_EQ(SessionDirectory(keeping.folder.path / "session").readSurvey(), std::vector<SurveyScan>{scanOf(2437)});
}

TEST(SessionKeeping, OnlyASensorWithInterfaceFourOrMoreIsArmed) {
    for (const int interface : {3, 4}) {
        Keeping keeping;
        auto& runner = *keeping.runner;
        // Replaces the fixture's 7 with the numbers on either side of the limit. Both may detach,
        // so the reason passed to arm is empty in both rounds and the interface alone decides.
        runner.metadata.sensorSoftware = software(interface);
        const auto reason = runner.detachRefusal(*keeping.plan);
        EXPECT_FALSE(reason) << interface;
        runner.arm(reason, *keeping.plan);
        if (interface == 3) {
            EXPECT_TRUE(keeping.armings().empty());
            EXPECT_FALSE(runner.armed);
        } else {
            EXPECT_EQ(keeping.armings(), (std::vector<std::string>{keeping.armLine(keeping.plan->captureFilters())}));
        }
    }
}

TEST(SessionKeeping, AFreeSensorIsClaimedAgainOnceInTenSeconds) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    keeping.sensor.link->lineStream.sender().finish(); // the holder command names nobody
    // Queued before it is asked for, so the claim is answered at once. A line with the session's
    // own name means that the claim was granted.
    keeping.sensor.link->claimStream.sender().send(holderLine(sessionName));
    // Set as if the survey radio had failed earlier; with a primary tuned, a successful claim
    // should clear this and start the survey.
    runner.surveyGone = true;
    runner.tunedPrimary[Radio::capA] = 5180;

    const auto mark = lastLogID();
    runner.lostClaim(*keeping.plan);
    EXPECT_EQ(logLinesSince(mark, "plan"),
              (std::vector<std::string>{
                  "notice the sensor claimed again: its hold had ended with no other session holding it"}));
    EXPECT_TRUE(runner.holding);
    // The survey radio may have come back with the claim.
    EXPECT_FALSE(runner.surveyGone);
    ASSERT_TRUE(runner.survey);
    EXPECT_EQ(runner.survey->channels, std::vector<int>{5180});

    // Five seconds after the last claim is too soon for another. The holder command still names
    // nobody, so the session ends with a lost claim that has no holder.
    keeping.sensor.clock.advance(5);
    EXPECT_EQ(keeping.failure([&] { runner.lostClaim(*keeping.plan); }),
              LiveError(LiveError::ClaimLost{}).description());
}

TEST(SessionKeeping, AClaimAgainThatNeverAnswersEndsAtTheStopOrTheRunsCancellation) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "cancelled");
        Keeping keeping;
        auto& runner = *keeping.runner;
        keeping.sensor.link->lineStream.sender().finish(); // nobody holds it: it is claimed again
        // Nothing is put in the claim stream, so lostClaim waits there until it is ended from
        // outside. The two endings must stay distinct: the session's stop gives Stopped, the run's
        // cancellation gives CancellationError.
        EXPECT_EQ(failureAtAMuteClaim(keeping.sensor, runner, stopped, [&] { runner.lostClaim(*keeping.plan); }),
                  stopped ? LiveSession::Stopped().what() : CancellationError().what());
    }
}

TEST(SessionKeeping, TheHolderAfterALostClaimDecidesItsEnd) {
    // Must equal what is parsed from the holder line of the first case, so host and since repeat
    // the values that holderLine writes.
    SensorHolder other;
    other.session = "20261227-180000-0001";
    other.host = "mac-b";
    other.since = 1766860000;
    struct Case {
        std::string line;
        std::string failure;
    };
    // Another session's claim ends this one and names the holder. The session's own name with
    // recorder=1 means the sensor's recorder has taken over, which is no failure and needs no new
    // claim.
    for (const Case& c : std::vector<Case>{
             {holderLine(other.session), LiveError(LiveError::ClaimLost{other}).description()},
             {holderLine(sessionName, true), "no failure"},
         }) {
        Keeping keeping;
        keeping.sensor.link->lineStream.sender().send(c.line);
        keeping.sensor.link->lineStream.sender().finish();
        EXPECT_EQ(keeping.failure([&] { keeping.runner->lostClaim(*keeping.plan); }), c.failure) << c.line;
        // Nothing was claimed again.
        EXPECT_FALSE(keeping.runner->claimedAgain) << c.line;
    }
}

TEST(SessionKeeping, ASilentSensorIsADropWhenArmedAndClaimedAgainOtherwise) {
    for (const bool armed : {true, false}) {
        Keeping keeping;
        auto& runner = *keeping.runner;
        // Set directly, without sending an arming, since lostClaim is to see just that the
        // recorder counts as armed.
        if (armed) runner.armed = keeping.plan->captureFilters();
        // Offered in both rounds but needed in the unarmed one alone: an armed session goes away
        // instead of claiming again.
        keeping.sensor.link->claimStream.sender().send(holderLine(sessionName));
        // The holder command gets neither a line nor an end, so lostClaim blocks on the manual
        // clock and needs a thread of its own while the test moves the time.
        auto lost = std::async(std::launch::async, [&] {
            return keeping.failure([&] { runner.lostClaim(*keeping.plan); });
        });
        // The clock may move only once lostClaim sleeps on it. Advanced earlier, the limit would
        // be counted from the later time and the wait would not end.
        keeping.sensor.clock.waitForSleepers(1);
        keeping.sensor.clock.advance(sensorProbeLimit);
        EXPECT_EQ(lost.get(), "no failure");
        // Armed, the sensor's recorder records on while the session is away.
        EXPECT_EQ(runner.away.has_value(), armed);
        EXPECT_EQ(runner.claimedAgain.has_value(), !armed);
    }
}

TEST(SessionKeeping, AFailedClaimAgainEndsTheSessionAsItsFailureSays) {
    struct Case {
        std::function<void(const Channel<std::string>::Sender&)> claim;
        std::string failure;
    };
    // A claim without an answer counts as a dropped connection. A claim line with another
    // session's name counts as a lost claim, and the error carries no holder although the line
    // named one.
    for (const Case& c : std::vector<Case>{
             {[](const auto& lines) { lines.finish(std::make_exception_ptr(SensorError::noAnswer("claim", 8))); },
              LiveError(LiveError::ConnectionDropped{Radio::capA}).description()},
             {[](const auto& lines) { lines.send(holderLine("20261227-180000-0001")); },
              LiveError(LiveError::ClaimLost{}).description()},
         }) {
        Keeping keeping;
        keeping.sensor.link->lineStream.sender().finish();
        c.claim(keeping.sensor.link->claimStream.sender());
        EXPECT_EQ(keeping.failure([&] { keeping.runner->lostClaim(*keeping.plan); }), c.failure);
    }
}

TEST(SessionKeeping, UndervoltageOpensAndClosesOneStretch) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    const double start = keeping.sensor.clock.now();
    SensorPower low;
    low.undervoltage = true;
    SensorPower normal;
    normal.undervoltage = false;
    SensorPower measured = low;
    measured.input = 4.615;

    const auto mark = lastLogID();
    // The readings in turn: normal changes nothing, low opens a stretch, measured 12.4 s later
    // continues it, normal closes it, a second normal changes nothing, and measured opens the
    // next. That makes three log lines and two stretches.
    runner.notePower(normal);
    runner.notePower(low);
    keeping.sensor.clock.advance(12.4);
    runner.notePower(measured);
    runner.notePower(normal);
    runner.notePower(normal);
    runner.notePower(measured);
    // A reading that does not say whether the voltage is low must not close the stretch, so the
    // second one keeps an open end.
    runner.notePower(SensorPower{});

    EXPECT_EQ(logLinesSince(mark, "sensor"),
              (std::vector<std::string>{"error undervoltage on the sensor: input not known",
                                        "notice undervoltage on the sensor over after 12 s",
                                        "error undervoltage on the sensor: 4.62 V"}));
    const std::vector<SessionMetadata::Undervoltage> stretches{{start, start + 12.4}, {start + 12.4, std::nullopt}};
    ASSERT_TRUE(runner.metadata.undervoltages);
    EXPECT_EQ(*runner.metadata.undervoltages, stretches);
    // Each change is in the session's file at once.
    const auto written = SessionDirectory(keeping.folder.path / "session").readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->undervoltages, runner.metadata.undervoltages);
    std::size_t powers = 0;
    // Seven readings give seven updates, including those that neither opened nor closed a stretch.
    // taken() finishes the channel, so it comes after everything the runner has to report.
    for (const auto& update : keeping.session->taken()) powers += std::holds_alternative<LiveUpdate::Power>(update.value);
    EXPECT_EQ(powers, 7U);
}

TEST(SessionKeeping, TheSurveyFollowsTheTunedPrimariesAndRestartsOnlyOnAChange) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    for (const auto& tune : {SensorCommand::Tune{Radio::capA, 5180, 80, 5210}, SensorCommand::Tune{Radio::capB, 5180, 20, std::nullopt},
                             SensorCommand::Tune{Radio::capB, 2437, 20, std::nullopt},
                             SensorCommand::Tune{Radio::capA, 5955, 20, std::nullopt}})
        keeping.sensor.answers[shellLine(tune)] = [](std::stop_token) { return std::string(); };

    const auto mark = lastLogID();
    // Each tune needs its answer scripted above, or it would fail as an unknown command. The four
    // tunes give three survey starts, because the second leaves the set of frequencies at 5180.
    runner.tune(SensorCommand::Tune{Radio::capA, 5180, 80, 5210}, std::nullopt);
    ASSERT_TRUE(runner.survey);
    // The same frequencies again: the survey goes on (each start is logged, below).
    runner.tune(SensorCommand::Tune{Radio::capB, 5180, 20, std::nullopt}, std::nullopt);
    ASSERT_TRUE(runner.survey);
    EXPECT_EQ(runner.survey->channels, std::vector<int>{5180});
    // The channels are kept in rising order, whichever radio is tuned to them.
    runner.tune(SensorCommand::Tune{Radio::capB, 2437, 20, std::nullopt}, std::nullopt);
    ASSERT_TRUE(runner.survey);
    EXPECT_EQ(runner.survey->channels, (std::vector<int>{2437, 5180}));
    // 5955 MHz is in the 6 GHz band and is left out of the survey, so 2437 remains from capB.
    runner.tune(SensorCommand::Tune{Radio::capA, 5955, 20, std::nullopt}, std::nullopt);
    EXPECT_EQ(runner.survey->channels, std::vector<int>{2437});
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"notice survey on 5180 MHz", "notice survey on 2437 5180 MHz",
                                        "notice survey on 2437 MHz"}));

    // A 6 GHz primary alone leaves nothing to survey; a survey radio that failed is not tried again.
    runner.tunedPrimary = {{Radio::capA, 5955}};
    runner.followSurvey();
    EXPECT_FALSE(runner.survey);
    // Even with a 5 GHz primary, which alone would start a survey, this mark holds it back.
    runner.surveyGone = true;
    runner.tunedPrimary = {{Radio::capA, 5180}};
    runner.followSurvey();
    EXPECT_FALSE(runner.survey);
}

TEST(SessionKeeping, SurveyScansAreWrittenTenSecondsApartAndAllAtTheEnd) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    const auto scan = [](std::int64_t number) {
        SurveyScan scan;
        scan.frequency = 5180;
        scan.scan = number;
        scan.time = 1766860000 + static_cast<double>(number);
        return scan;
    };
    // Counts the scans on file; a file not yet there counts as none.
    const auto written = [&] {
        return SessionDirectory(keeping.folder.path / "session").readSurvey().value_or(std::vector<SurveyScan>{}).size();
    };
    // Scan 1 is written at once, as nothing was written before it. Scan 2 waits at 9 s, and at 10
    // s it goes out together with scan 3. Scan 4 is written with no time gone by, because the last
    // call forces it.
    runner.analyzer.addSurveyScan(scan(1));
    runner.writeSurvey(10, false);
    EXPECT_EQ(written(), 1U);
    keeping.sensor.clock.advance(9);
    runner.analyzer.addSurveyScan(scan(2));
    runner.writeSurvey(10, false);
    EXPECT_EQ(written(), 1U);
    keeping.sensor.clock.advance(1);
    runner.analyzer.addSurveyScan(scan(3));
    runner.writeSurvey(10, false);
    EXPECT_EQ(written(), 3U);
    runner.analyzer.addSurveyScan(scan(4));
    runner.writeSurvey(10, true);
    EXPECT_EQ(written(), 4U);
    // Counts the scans on file, not the writes, of which there were three.
    EXPECT_EQ(runner.surveyWritten, 4U);
}

TEST(SessionKeeping, NewReferenceAddressesAloneAreTakenUpLoggedAndStored) {
    auto options = optionsFor(sessionName);
    const MACAddress reference = mac("aa:bb:cc:00:00:77");
    const MACAddress added = mac("aa:bb:cc:00:00:78");
    options.reference = reference;
    Keeping keeping(options);
    auto& runner = *keeping.runner;
    // Gives the analysis a frame time that differs from the manual clock's. A stored address
    // carries both, so the comparison below would show if they were swapped.
    runner.analyzer.add(Frame(FrameBuilder::beacon(mac("02:00:00:00:00:0a")).time(1766860123.5)), Radio::capA);

    const auto mark = lastLogID();
    // The reference client already has this address, so adding it must count as no news.
    runner.session.control->addReferenceAddress(reference);
    runner.noteReferenceAddresses(*keeping.plan);
    // Neither logged nor stored, and the plan not stepped (it would log the event).
    EXPECT_TRUE(logLinesSince(mark, "plan").empty());
    EXPECT_FALSE(runner.metadata.clients[1].addresses);

    runner.session.control->addReferenceAddress(added);
    runner.noteReferenceAddresses(*keeping.plan);
    // The second call finds the address already taken up; a repeat would show as a second event
    // line in the count below.
    runner.noteReferenceAddresses(*keeping.plan);
    // Logged and given to the plan once, which rebuilds its captures for the new address.
    const auto lines = logLinesSince(mark, "plan");
    // A lower bound, because the plan may log more lines while it rebuilds its captures; the first
    // two are checked exactly.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "notice the reference client uses aa:bb:cc:00:00:78 now");
    EXPECT_EQ(lines[1], "notice event the reference client has another address");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 1);
    // The address, the session clock's time when it was noted, and the time of the newest frame
    // the analysis had then.
    const std::vector<SessionMetadata::Client::Address> stored{{added, keeping.sensor.clock.now(), 1766860123.5}};
    ASSERT_TRUE(runner.metadata.clients[1].addresses);
    EXPECT_EQ(*runner.metadata.clients[1].addresses, stored);
    EXPECT_TRUE(runner.analyzer.reference->clientAddresses().contains(added));
    const auto written = SessionDirectory(keeping.folder.path / "session").readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->clients, runner.metadata.clients);
}

TEST(SessionKeeping, UnreadableLinesAndFramesLeftOutReachTheShortfallWhenTheyChange) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    // The runner shares these counters with whoever counts into them, so the test can play the
    // reader by changing them directly.
    runner.unreadable[Radio::capA] = std::make_shared<UnreadableLines>();
    runner.unreadable[Radio::capB] = std::make_shared<UnreadableLines>();
    runner.leftOut[Radio::capA] = std::make_shared<LeftOutFrames>();
    runner.leftOut[Radio::capB] = std::make_shared<LeftOutFrames>();
    runner.unreadable[Radio::capA]->note("not json");
    runner.unreadable[Radio::capA]->note("not json either");
    runner.leftOut[Radio::capA]->count = 40;
    runner.noteUnreadableLines();
    ASSERT_TRUE(runner.analyzer.shortfall.find(Radio::capA));
    EXPECT_EQ(runner.analyzer.shortfall.find(Radio::capA)->unreadableLines, 2);
    EXPECT_EQ(runner.analyzer.shortfall.find(Radio::capA)->leftOutLive, 40);
    EXPECT_FALSE(runner.analyzer.shortfall.find(Radio::capA)->cut);
    // No entry is made for a radio that read every line and took every frame.
    EXPECT_FALSE(runner.analyzer.shortfall.contains(Radio::capB));
    // Frames left out alone make the entry, and the count follows the reader's.
    runner.leftOut[Radio::capB]->count = 1;
    // The counter is a running total, and the shortfall takes its value over: 40 and then 41 gives
    // 41, not 81.
    runner.leftOut[Radio::capA]->count = 41;
    runner.noteUnreadableLines();
    ASSERT_TRUE(runner.analyzer.shortfall.find(Radio::capB));
    EXPECT_EQ(runner.analyzer.shortfall.find(Radio::capB)->leftOutLive, 1);
    EXPECT_EQ(runner.analyzer.shortfall.find(Radio::capB)->unreadableLines, 0);
    EXPECT_EQ(runner.analyzer.shortfall.find(Radio::capA)->leftOutLive, 41);
}

TEST(SessionKeeping, TheLoopEndsOrRestartsTheSurveyByItsEndAndIgnoresAClaimLostWhileAway) {
    Keeping keeping;
    auto& runner = *keeping.runner;
    LiveSession::Runner::LoopState state;
    const auto handle = [&](Message message) { return runner.handle(std::move(message), *keeping.plan, state); };
    // The survey lists these as 2412, 5180. An end is matched against that exact list, which is
    // how the loop tells its current survey from an earlier one.
    runner.tunedPrimary = {{Radio::capA, 5180}, {Radio::capB, 2412}};
    runner.followSurvey();
    ASSERT_TRUE(runner.survey);

    const auto mark = lastLogID();
    // Another survey's end, or the same frequencies in another order, changes nothing.
    EXPECT_TRUE(handle(Message::SurveyEnded{{5180, 2412}, "radio gone"}));
    EXPECT_TRUE(handle(Message::SurveyEnded{{5180}, "radio gone"}));
    ASSERT_TRUE(runner.survey);
    // Stopped on the sensor: started again on the same channels (its start is logged below).
    EXPECT_TRUE(handle(Message::SurveyEnded{{2412, 5180}, std::nullopt}));
    ASSERT_TRUE(runner.survey);
    // An end with a reason means the radio failed, so the survey is dropped and marked gone
    // instead of restarted. The line break in the reason checks that the log entry is folded into
    // one line.
    EXPECT_TRUE(handle(Message::SurveyEnded{{2412, 5180}, "radio gone\nfor good"}));
    EXPECT_FALSE(runner.survey);
    EXPECT_TRUE(runner.surveyGone);
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"notice survey ended: stopped on the sensor", "notice survey on 2412 5180 MHz",
                                        "notice survey ended: " + Log::oneLine("radio gone\nfor good")}));

    // While away the claim is the drop handling's: no claim again, no failure.
    runner.away.emplace();
    // The holder command has no scripted answer here; were the lost claim handled as usual, the
    // call would wait on the standing clock instead of returning.
    EXPECT_TRUE(handle(Message::ClaimLost{}));
    EXPECT_FALSE(runner.claimedAgain);
}
