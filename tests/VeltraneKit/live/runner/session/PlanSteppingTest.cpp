#include "SessionFixture.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace veltrane;
using namespace veltrane::testing;

using Command = LivePlan::Command;
using PlanEvent = LivePlan::Event;

namespace {

SensorCommand::Tune tuneOf(Radio radio, int primary) { return {radio, primary, 20, std::nullopt}; }

Command tuneCommand(Radio radio, int primary) {
    return Command::Tune{tuneOf(radio, primary), SessionMetadata::Tune::Reason::serving()};
}

// A plan that answers each event from a script and keeps every event it was asked about.
struct ScriptedPlan {
    std::vector<PlanEvent> seen;
    std::function<std::vector<Command>(const PlanEvent&)> answer = [](const PlanEvent&) {
        return std::vector<Command>{};
    };
    LiveSession::Runner::PlanAsk ask() {
        return [this](const PlanEvent& event) {
            seen.push_back(event);
            return answer(event);
        };
    }
};

struct Stepping {
    Sensor sensor;
    Session session{sensor, optionsFor("steps")};
    LiveSession::Runner& runner = *session.runner;
    ScriptedPlan plan;

    // The tick's batch is `commands`; later events get none unless scripted.
    void runTick(std::vector<Command> commands) {
        plan.answer = [commands, answer = plan.answer](const PlanEvent& event) {
            if (std::holds_alternative<PlanEvent::Tick>(event.value)) return commands;
            return answer(event);
        };
        runner.step(PlanEvent::Tick{}, plan.ask());
    }
    void answers(const SensorCommand& command) {
        sensor.answers[shellLine(command)] = [](std::stop_token) { return std::string(); };
    }
    void refuses(const SensorCommand& command, std::string output) {
        sensor.answers[shellLine(command)] = [line = shellLine(command), output](std::stop_token) -> std::string {
            throw SensorError::commandFailed(line, 1, output);
        };
    }
    std::string sent(const SensorCommand& command) const { return shellLine(command, "steps"); }
};

} // namespace

TEST(PlanStepping, ARefusedChannelTuneHoldsItsRadioBackAndIsToldOnceAfterTheBatch) {
    Stepping s;
    s.refuses(tuneOf(Radio::capA, 5180), "busy\n  really busy\n");
    s.answers(tuneOf(Radio::capB, 2437));
    s.runner.generation = 6;
    s.runner.tunedPrimary[Radio::capB] = 5500;
    const std::vector<SweepChannel> channels{{2412, 20, std::nullopt}, {2437, 20, std::nullopt}};
    s.runTick({tuneCommand(Radio::capA, 5180), Command::Capture{Radio::capA, SessionMetadata::Capture::Kind::focus, "x", std::nullopt},
               Command::Sweep{Radio::capB, channels}, Command::Mark{LivePlan::Milestone::focus},
               tuneCommand(Radio::capA, 5200), Command::CheckSensor{Radio::capA}});

    EXPECT_EQ(s.plan.seen, (std::vector<PlanEvent>{
                               PlanEvent::Tick{},
                               PlanEvent::Reached{LivePlan::Milestone::focus},
                               PlanEvent::TuneRefused{Radio::capA, tuneOf(Radio::capA, 5180), "busy | really busy"},
                           }));
    EXPECT_EQ(s.sensor.started(), (std::vector<std::string>{s.sent(tuneOf(Radio::capA, 5180))}));
    EXPECT_TRUE(s.runner.captures.empty());
    ASSERT_TRUE(s.runner.sweeps.contains(Radio::capB));
    EXPECT_EQ(s.runner.sweeps.at(Radio::capB).generation, 7);
    EXPECT_EQ(s.runner.sweeps.at(Radio::capB).channels, channels);
    EXPECT_TRUE(s.runner.tunedPrimary.empty()); // a sweeping radio has no channel of its own
}

TEST(PlanStepping, ASweepReplacesTheRadiosSweepAndOnlyItsOwnEndCounts) {
    Stepping s;
    auto& runner = s.runner;
    const std::vector<SweepChannel> first{{2412, 20, std::nullopt}};
    const std::vector<SweepChannel> second{{5180, 20, std::nullopt}};
    s.runTick({Command::Sweep{Radio::capB, first}, Command::Sweep{Radio::capB, second}});
    ASSERT_EQ(runner.sweeps.size(), 1U);
    EXPECT_EQ(runner.sweeps.at(Radio::capB).generation, 2);
    EXPECT_EQ(runner.sweeps.at(Radio::capB).channels, second);

    LivePlan plan(runner.session.options, {Radio::capA, Radio::capB}, {}, {});
    plan.discovery.reset();
    LiveSession::Runner::LoopState state;
    runner.handle(Message::SweepEnded{Radio::capB, 1, "old"}, plan, state);
    runner.handle(Message::SweepEnded{Radio::capA, 2, std::nullopt}, plan, state);
    EXPECT_EQ(runner.sweeps.size(), 1U);
    runner.handle(Message::SweepEnded{Radio::capB, 2, std::nullopt}, plan, state);
    EXPECT_TRUE(runner.sweeps.empty());

    s.runTick({Command::Sweep{Radio::capA, first}, Command::StopSweep{Radio::capA}, Command::StopSweep{Radio::capB}});
    EXPECT_TRUE(runner.sweeps.empty());
    EXPECT_EQ(runner.generation, 3);
}

TEST(PlanStepping, FailuresThatEndTheStep) {
    struct Case {
        const char* name;
        std::vector<Command> batch;
        std::string error; ///< what() of the failure
    };
    const SensorCommand::RadioUp up{Radio::capB};
    const std::string refusedB = SensorError::commandFailed(shellLine(tuneOf(Radio::capB, 5500)), 1, "no").what();
    const std::string upFailed = SensorError::commandFailed(shellLine(up), 1, "no").what();
    const LiveError failure(LiveError::SensorIncomplete{});
    const std::vector<Case> cases{
        {"a second refused tune", {tuneCommand(Radio::capA, 5180), tuneCommand(Radio::capB, 5500)}, refusedB},
        {"a failing tune of no channel", {Command::Tune{up, SessionMetadata::Tune::Reason::serving()}}, upFailed},
        {"the plan's failure", {Command::Fail{failure}, tuneCommand(Radio::capB, 2437)}, failure.what()},
        {"the plan's finish", {Command::Finish{}, tuneCommand(Radio::capB, 2437)}, "The plan finished the session."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stepping s;
        s.refuses(tuneOf(Radio::capA, 5180), "no");
        s.refuses(tuneOf(Radio::capB, 5500), "no");
        s.refuses(up, "no");
        s.answers(tuneOf(Radio::capB, 2437));
        std::string error = "none";
        try {
            s.runTick(c.batch);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // Neither the refusal nor anything after the failure reached the plan or the sensor.
        EXPECT_EQ(s.plan.seen.size(), 1U);
        for (const auto& line : s.sensor.started()) EXPECT_NE(line, s.sent(tuneOf(Radio::capB, 2437)));
    }
}

TEST(PlanStepping, FollowUpsAreAnsweredBeforeTheNextCommand) {
    Stepping s;
    s.answers(tuneOf(Radio::capA, 2412));
    s.answers(tuneOf(Radio::capB, 2437));
    s.plan.answer = [](const PlanEvent& event) -> std::vector<Command> {
        if (std::holds_alternative<PlanEvent::Reached>(event.value)) return {tuneCommand(Radio::capA, 2412)};
        return {};
    };
    s.runTick({Command::Mark{LivePlan::Milestone::discovery}, tuneCommand(Radio::capB, 2437)});
    EXPECT_EQ(s.plan.seen, (std::vector<PlanEvent>{PlanEvent::Tick{}, PlanEvent::Reached{LivePlan::Milestone::discovery}}));
    EXPECT_EQ(s.sensor.started(), (std::vector<std::string>{s.sent(tuneOf(Radio::capA, 2412)),
                                                            s.sent(tuneOf(Radio::capB, 2437))}));
}

TEST(PlanStepping, ASilentSensorIsNoAnswerUnlessTheSessionStopped) {
    {
        Stepping s;
        Gate never;
        s.sensor.answers["date +%s.%N"] = [&never](std::stop_token stop) {
            never.wait(stop);
            return std::string("1.0\n");
        };
        auto done = std::async(std::launch::async, [&] { s.runTick({Command::CheckSensor{Radio::capB}}); });
        s.sensor.clock.waitForSleepers(1);
        s.sensor.clock.advance(7.9);
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        s.sensor.clock.advance(0.1);
        done.get();
        EXPECT_EQ(s.plan.seen,
                  (std::vector<PlanEvent>{PlanEvent::Tick{}, PlanEvent::SensorAnswered{Radio::capB, false}}));
    }
    {
        Stepping s;
        s.sensor.answers["date +%s.%N"] = [](std::stop_token stop) {
            Gate().wait(stop);
            return std::string("1.0\n");
        };
        auto done = std::async(std::launch::async, [&] { s.runTick({Command::CheckLink{}}); });
        s.sensor.clock.waitForSleepers(1);
        s.runner.session.control->stop();
        EXPECT_THROW(done.get(), LiveSession::Stopped);
        EXPECT_EQ(s.plan.seen.size(), 1U);
    }
}

TEST(PlanStepping, TheStepIsLoggedEventFirstWithoutHopsAndAFailureAsAnError) {
    Stepping s;
    SweepHop hop;
    hop.radio = Radio::capA;
    const Command warning = Command::Update{LivePlan::Update::Warning{"capB is busy"}};
    const Command fail = Command::Fail{LiveError(LiveError::SensorIncomplete{})};
    const auto mark = lastLogID();
    EXPECT_THROW(s.runTick({Command::Update{LivePlan::Update::Hop{hop}}, warning, fail}), LiveError);
    EXPECT_EQ(logLinesSince(mark, "plan"),
              (std::vector<std::string>{"notice event " + PlanEvent(PlanEvent::Tick{}).logText(),
                                        "notice command " + *warning.logText(), "error command " + *fail.logText()}));
    // The hop and the warning still reached the live run.
    const auto updates = s.session.taken();
    ASSERT_EQ(updates.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Hop>(updates[0].value));
    EXPECT_EQ(std::get<LiveUpdate::Warning>(updates[1].value).text, "capB is busy");
}

TEST(PlanStepping, SearchesDeafRadiosAndRadiosOutAreRecorded) {
    Stepping s;
    auto& runner = s.runner;
    s.sensor.clock.set(1'700'000'100);
    SessionMetadata::Search started;
    started.lost = 10;
    started.started = 12;
    SessionMetadata::Search found = started;
    found.found = 30;
    SessionAnalyzer::ClientSearch search{10, 12, std::nullopt, std::nullopt, false};
    SessionMetadata::DeafRadio deaf;
    deaf.radio = Radio::capB;
    deaf.start = 100;
    deaf.end = 102.5;
    SessionAnalyzer::DeafStretch stretch{Radio::capB, {200, 202.5}, true};
    runner.tunedPrimary[Radio::capB] = 5180;

    const auto mark = lastLogID();
    s.runTick({Command::SearchEnded{found, search}, Command::SearchStarted{started, search},
               Command::SearchEnded{found, search}, Command::Deaf{deaf, stretch},
               Command::Update{LivePlan::Update::RadioOut{Radio::capB, "gone"}}});

    EXPECT_EQ(runner.metadata.searches, (std::vector<SessionMetadata::Search>{found}));
    EXPECT_FALSE(runner.openSearch);
    EXPECT_EQ(runner.analyzer.searches.size(), 1U); // one search, kept as it last stood
    EXPECT_EQ(runner.metadata.deafRadios, (std::vector<SessionMetadata::DeafRadio>{deaf}));
    ASSERT_EQ(runner.analyzer.deaf.size(), 1U);
    EXPECT_EQ(runner.analyzer.deaf[0], stretch);
    EXPECT_EQ(runner.metadata.radiosOut,
              (std::vector<SessionMetadata::RadioOut>{{Radio::capB, 1'700'000'100, "gone"}}));
    EXPECT_TRUE(runner.tunedPrimary.empty());
    EXPECT_EQ(logLinesSince(mark, "capture"),
              (std::vector<std::string>{"error capB deaf for 2.5 s, heard again after a probe",
                                        "error capB out of the session: gone"}));
    const auto updates = s.session.taken();
    ASSERT_EQ(updates.size(), 1U);
    EXPECT_EQ(std::get<LiveUpdate::RadioOut>(updates[0].value).reason, "gone");
}

TEST(PlanStepping, TheSurveyFollowsASweepARadioOutAndATuneBack) {
    Stepping s;
    auto& runner = s.runner;
    s.answers(tuneOf(Radio::capA, 5180));
    runner.tunedPrimary = {{Radio::capA, 5180}, {Radio::capB, 2437}};
    runner.followSurvey();
    ASSERT_TRUE(runner.survey);
    struct Case {
        const char* name;
        Command command;
        std::vector<int> surveyed; ///< MHz; empty: no survey runs
    };
    const std::vector<Case> cases{
        {"capB sweeps", Command::Sweep{Radio::capB, {{2412, 20, std::nullopt}, {2462, 20, std::nullopt}}}, {5180}},
        {"capA is out", Command::Update{LivePlan::Update::RadioOut{Radio::capA, "gone"}}, {}},
        {"capA is tuned back", tuneCommand(Radio::capA, 5180), {5180}},
    };
    // One after another: each starts from what the one before left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.runTick({c.command});
        EXPECT_EQ(runner.survey ? runner.survey->channels : std::vector<int>{}, c.surveyed);
    }
}
