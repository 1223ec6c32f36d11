#include "SessionFixture.hpp"

#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/values/LiveError.hpp"
#include "sensor/SensorFailure.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace veltrane;
using namespace veltrane::testing;

TEST(LiveSessionStart, ReportsRadiosClockAndChannelsInOrderAndWritesTheFirstSessionFile) {
    Sensor sensor;
    sensor.answers[channels("6")] = [](std::stop_token) { return std::string("5955\n\n6015\nx\n"); };
    sensor.link->claimStream.send("claim held=1 session=s-1 host=mac since=1.0");
    TempFolder folder;
    auto options = optionsFor("s-1");
    options.record = RecordingReservation::create(folder.path / "rec");
    options.reference = *MACAddress::parse("aa:bb:cc:00:00:02");
    options.referenceIsThisMac = true;
    Session session(sensor, options);

    LivePlan plan = session.runner->start();
    EXPECT_EQ(plan.sixGHz, (std::set<int>{5955, 6015}));
    EXPECT_TRUE(session.runner->holding);
    EXPECT_TRUE(session.runner->recording);
    EXPECT_EQ(session.runner->recorders.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "rec" / "session.json"));
    EXPECT_EQ(session.runner->persisted, session.runner->metadata);
    const auto& metadata = session.runner->metadata;
    EXPECT_FALSE(metadata.tshark);
    EXPECT_EQ(metadata.sensorSession, "s-1");
    EXPECT_FALSE(metadata.sensor);
    ASSERT_EQ(metadata.clients.size(), 2u);
    EXPECT_EQ(metadata.clients[1].sessionMac, true);
    ASSERT_EQ(metadata.clock.measurements.size(), 1u);
    EXPECT_NEAR(metadata.clock.measurements[0].offset, 2, 1e-6);

    const auto updates = session.taken();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Radios>(updates[0].value));
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Clock>(updates[1].value));
    ASSERT_TRUE(std::holds_alternative<LiveUpdate::SensorChannels>(updates[2].value));
    EXPECT_EQ(std::get<LiveUpdate::SensorChannels>(updates[2].value).frequencies, (std::set<int>{5955, 6015}));

    // Claimed under the session's name; the claim goes back with the release.
    session.runner->release();
    EXPECT_FALSE(session.runner->holding);
    EXPECT_EQ(sensor.started().back(), shellLine(SensorCommand::Release{"s-1"}, "s-1"));
}

TEST(LiveSessionStart, SweepChannelsOfTheOptionsAskOnlyForTheSixGHzList) {
    Sensor sensor;
    sensor.answers[channels("6")] = [](std::stop_token) { return std::string("5975\n"); };
    auto options = optionsFor("s-2");
    options.sweepChannels = {SweepChannel{2437, 20, 2437}, SweepChannel{5180, 20, 5180}};
    Session session(sensor, options, false);

    LivePlan plan = session.runner->start();
    EXPECT_EQ(plan.searchChannels, options.sweepChannels);
    EXPECT_FALSE(session.runner->holding); // no claim stream: nothing held, no fit judged
    EXPECT_FALSE(session.runner->recording);
    int channelCommands = 0;
    for (const auto& line : sensor.started())
        if (line.starts_with("veltrane-radio channels")) {
            ++channelCommands;
            EXPECT_EQ(line, channels("6"));
        }
    EXPECT_EQ(channelCommands, 1);
    const auto updates = session.taken();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(std::get<LiveUpdate::SensorChannels>(updates[2].value).frequencies, (std::set<int>{2437, 5180, 5975}));
}

TEST(LiveSessionStart, FailuresOfTheClaimTheFitAndTheChannelLists) {
    struct Case {
        const char* name;
        std::function<void(Sensor&)> arrange;
        std::string failure;
    };
    const std::string outdated0 = LiveError(LiveError::SensorOutdated{0}).what();
    const std::vector<Case> cases{
        {"claim exits 2",
         [](Sensor& s) {
             s.link->claimStream.finish(std::make_exception_ptr(SensorError::commandFailed("claim", 2, "")));
         },
         outdated0},
        {"claim held by another session",
         [](Sensor& s) { s.link->claimStream.send("claim held=1 session=other host=mac-2"); },
         LiveError(LiveError::Held{*SensorHolder::parse("claim held=1 session=other host=mac-2")}).what()},
        {"claim ends without a line", [](Sensor& s) { s.link->claimStream.finish(); }, outdated0},
        {"claim answers no holder", [](Sensor& s) { s.link->claimStream.send("claim held=0"); }, outdated0},
        {"claimed, software too old",
         [](Sensor& s) {
             s.link->claimStream.send("claim held=1 session=s-3 host=mac");
             s.answers[statusLine()] = [](std::stop_token) { return statusText(0, "0.1"); };
         },
         outdated0},
        {"search list fails after the 6 GHz list failed",
         [](Sensor& s) {
             s.answers.erase(channels("6"));
             s.answers[channels("5")] = [](std::stop_token) -> std::string {
                 throw SensorError::commandFailed("five", 1, "no");
             };
         },
         SensorError::commandFailed("five", 1, "no").what()},
        {"6 GHz list fails alone", [](Sensor& s) { s.answers.erase(channels("6")); },
         SensorError::commandFailed(channels("6"), 127, "unknown").what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sensor sensor;
        c.arrange(sensor);
        const bool claims = std::string(c.name).starts_with("claim");
        Session session(sensor, optionsFor("s-3"), claims);
        EXPECT_EQ(failureOf(session), c.failure);
        if (std::string(c.name).starts_with("claim ")) {
            EXPECT_FALSE(session.runner->holding);
        }
    }

    // Without a claim the same old software is not judged.
    Sensor unclaimed;
    unclaimed.answers[statusLine()] = [](std::stop_token) { return statusText(0, "0.1"); };
    Session session(unclaimed, optionsFor("s-3"), false);
    EXPECT_EQ(failureOf(session), "no failure");
}

TEST(LiveSessionStart, AClaimThatNeverAnswersIsASensorWithoutAnAnswerAfterTheClaimsBound) {
    const testkit::HangGuard guard("a start whose claim never answers");
    Sensor sensor; // its claim command prints nothing
    auto options = optionsFor("s-mute");
    const SensorCommand claim = SensorCommand::Claim{options.claim};
    Session session(sensor, options);
    auto started = std::async(std::launch::async, [&] { return failureOf(session); });
    ASSERT_TRUE(sensor.link->journal()->awaitClaims(1));
    // The tick producer and the claim's bound.
    sensor.clock.waitForSleepers(2);
    sensor.clock.advance(29.9);
    EXPECT_EQ(started.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sensor.clock.advance(0.1);
    EXPECT_EQ(started.get(), LiveError(LiveError::Sensor{SensorFailure(SensorError::noAnswer(shellLine(claim), 30))}).what());
    EXPECT_FALSE(session.runner->holding);
}

TEST(LiveSessionStart, AStopCutsTheStartShort) {
    // Before the runner ran: the radio check, its first bounded command, gives up, and the loop
    // would see stop first.
    {
        Sensor sensor;
        Session session(sensor, optionsFor("s-4"), false);
        session.runner->session.control->stop();
        EXPECT_THROW(session.runner->start(), LiveSession::Stopped);
        auto first = session.runner->messages.receive();
        ASSERT_TRUE(first);
        EXPECT_TRUE(std::holds_alternative<Message::Stop>(first->value));
    }
    // While a channels command waits.
    {
        Sensor sensor;
        veltrane::testing::Gate reached;
        sensor.answers[channels("6")] = [&](std::stop_token stop) {
            reached.open();
            return TestLink::hang(SensorCommand::Channels{"6"}, stop);
        };
        Session session(sensor, optionsFor("s-4"), false);
        std::jthread stopper([&] {
            reached.wait({});
            session.runner->session.control->stop();
        });
        EXPECT_THROW(session.runner->start(), LiveSession::Stopped);
    }
}

TEST(LiveSessionStart, PersistWritesOnlyAChangedMetadata) {
    Sensor sensor;
    TempFolder folder;
    auto options = optionsFor("s-5");
    options.record = RecordingReservation::create(folder.path / "rec");
    Session session(sensor, options, false);
    session.runner->start();
    const auto file = folder.path / "rec" / "session.json";
    ASSERT_TRUE(std::filesystem::remove(file));
    session.runner->persist();
    EXPECT_FALSE(std::filesystem::exists(file));
    session.runner->metadata.label = "changed";
    session.runner->persist();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(LiveSessionStart, TicksKeepASecondGridAndCatchUpOnce) {
    ManualClock clock(100);
    Channel<Message> messages;
    auto ticks = produceTicks(std::shared_ptr<const MacClock>(&clock, [](const MacClock*) {}), messages.sender(), 100);
    const auto tickAt = [&](double time, std::size_t ticksThen) {
        clock.set(time);
        for (std::size_t i = 0; i < ticksThen; ++i) {
            auto message = messages.receive();
            ASSERT_TRUE(message);
            EXPECT_TRUE(std::holds_alternative<Message::Tick>(message->value));
        }
        clock.waitForSleepers(1);
        EXPECT_EQ(clock.earliestDeadline(), std::optional<double>(time + 1));
    };
    tickAt(101, 1);
    // 5 s late: that tick, then the next at once, then the grid from there.
    tickAt(107, 2);
    tickAt(108, 1);
}

TEST(LiveSessionStart, TheOwnersRequestsReachTheLoopThroughTheControl) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-8"), false);
    auto& runner = *session.runner;
    const LiveSession& owner = runner.session;
    owner.setLocation(std::nullopt); // before the run: state only
    ASSERT_FALSE(runner.session.control->install(runner.post));

    owner.mark(12.5, "door");
    owner.markText(0, std::nullopt);
    owner.detach();
    owner.reattach();
    owner.retarget(std::nullopt);
    owner.addReferenceAddress(*MACAddress::parse("aa:bb:cc:00:00:09"));
    owner.stop();
    const auto taken = runner.messages.receiveAll();
    ASSERT_EQ(taken.size(), 7u);
    const auto* mark = std::get_if<Message::Mark>(&taken[0].value);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->mark.time, 12.5);
    EXPECT_EQ(mark->mark.text, "door");
    EXPECT_TRUE(std::holds_alternative<Message::MarkText>(taken[1].value));
    EXPECT_TRUE(std::holds_alternative<Message::Detach>(taken[2].value));
    EXPECT_TRUE(std::holds_alternative<Message::Reattach>(taken[3].value));
    EXPECT_TRUE(std::holds_alternative<Message::Retarget>(taken[4].value));
    EXPECT_TRUE(std::holds_alternative<Message::ReferenceAddress>(taken[5].value));
    EXPECT_TRUE(std::holds_alternative<Message::Stop>(taken[6].value));
    EXPECT_TRUE(runner.session.control->target().second);
    EXPECT_TRUE(runner.session.control->stopped());
}
