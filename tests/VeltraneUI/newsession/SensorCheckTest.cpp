// The sensor check's rounds, the sheet's loops and the checks view's actions on the held port: every
// job and pause waits for the test, so each race is decided by the order the test chooses.

#include "NewSessionModel.hpp"

#include "SessionStore.hpp"
#include "SettingsBackend.hpp"

#include "kit/HangGuard.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// Answers each command with what the test scripts for its kind; records what it was asked and
// whether the read's stop had been requested when it ran.
class ScriptedLink final : public SensorLink {
public:
    std::function<std::string(std::stop_token)> status = [](std::stop_token) { return std::string(); };
    std::function<std::string()> sessions = [] { return std::string(); };
    // Each recording's removal; it throws for one the sensor does not remove.
    std::function<void(const std::string&)> removal = [](const std::string&) {};
    mutable std::vector<SensorCommand> seen;
    mutable std::vector<bool> stoppedWhenRun;

    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        seen.push_back(command);
        if (std::holds_alternative<SensorCommand::RadioStatus>(command.value)) {
            stoppedWhenRun.push_back(stop.stop_requested());
            return status(stop);
        }
        if (std::holds_alternative<SensorCommand::RecordSessions>(command.value)) return sessions();
        if (const auto* remove = std::get_if<SensorCommand::RecordRemove>(&command.value)) removal(remove->session);
        return {};
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

    template <class Kind>
    std::size_t count() const {
        return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const SensorCommand& c) {
            return std::holds_alternative<Kind>(c.value);
        }));
    }
};

std::string ready(int interface) {
    return "sensor version=2.0 interface=" + std::to_string(interface) +
           "\nradio role=capA present=1 iface=capA type=monitor speed=5000\n"
           "radio role=capB present=1 iface=capB type=monitor speed=5000\n"
           "link iface=eth0 speed=1000 duplex=full\ncheck name=only-monitor ok=1\n";
}

struct CheckFixture : ::testing::Test {
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(
        std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{{"recordingFolder", QString("/nonexistent/rec")}}),
        ArgumentDomain());
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
    bool simulated = false;
    int localNetworkAsked = 0;
    std::optional<bool> localNetwork;
    std::shared_ptr<NewSessionModel> model;

    void SetUp() override {
        link = std::make_shared<ScriptedLink>();
        NewSessionModel::Operations operations;
        operations.sensor = [this] { return NewSessionSensor{link, "pi", simulated}; };
        operations.localNetworkDenied = [this] {
            ++localNetworkAsked;
            return localNetwork;
        };
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
        SensorSources sources;
        sources.version = "2.0";
        sources.interface = 3;
        sources.minimum = 2;
        model->setSources(sources);
    }
    static void deliver() { QCoreApplication::processEvents(); }
    // The model's link, which it makes once, at its first use and off the main thread: made now, so
    // that the jobs a test counts are its rounds' own.
    void linked() {
        bool made = false;
        model->withSensor([&](NewSessionModel&, const NewSessionSensor* sensor, std::exception_ptr) { made = sensor; });
        ASSERT_EQ(port->jobs.size(), 1u);
        port->release();
        deliver();
        ASSERT_TRUE(made);
    }
    // Runs the held jobs and what they post, until nothing is left to run.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            port->releaseAll();
            deliver();
        }
    }
};

TEST_F(CheckFixture, AnAnswerBeforeTheDeadlineDecides) {
    linked();
    link->status = [](std::stop_token) { return ready(2); };
    bool ended = false;
    model->checkSensor([&] { ended = true; });
    ASSERT_EQ(port->jobs.size(), 1u);
    ASSERT_EQ(port->pauses.size(), 1u);
    EXPECT_EQ(port->pauses.front().seconds, 8);
    port->clock = 1;
    port->release();
    EXPECT_EQ(model->sensorLine().text, "checking") << "written before the main thread took the answer";
    deliver();
    EXPECT_TRUE(ended);
    EXPECT_EQ(model->sensorLine().text, "ready, both radios");
    EXPECT_EQ(model->sensorLine().ok, true);
    // The pause that comes later changes nothing and the read was never stopped.
    port->wake(7);
    deliver();
    EXPECT_EQ(model->sensorLine().text, "ready, both radios");
    EXPECT_EQ(link->stoppedWhenRun, std::vector<bool>{false});
    EXPECT_EQ(localNetworkAsked, 0);
    EXPECT_TRUE(port->jobs.empty()) << "interface 2 fetches no leftovers";
    EXPECT_FALSE(model->leftoversRead());
}

TEST_F(CheckFixture, NoAnswerInEightSecondsStopsTheReadAndWaitsForIt) {
    linked();
    link->status = [](std::stop_token stop) -> std::string {
        if (stop.stop_requested()) throw CancellationError();
        return ready(3);
    };
    bool ended = false;
    model->checkSensor([&] { ended = true; });
    port->wake(8);
    deliver();
    // Decided, but the round ends only when the read's job has returned.
    EXPECT_FALSE(ended);
    EXPECT_EQ(model->sensorLine().text, "checking");
    port->release();
    deliver();
    EXPECT_EQ(link->stoppedWhenRun, std::vector<bool>{true}) << "the read's stop was not requested";
    ASSERT_EQ(port->jobs.size(), 1u) << "a connection failure of a real sensor asks for Local Network";
    port->release();
    deliver();
    EXPECT_TRUE(ended);
    EXPECT_EQ(model->sensorLine().text, "not reachable: no answer in 8 s");
    EXPECT_EQ(model->sensorLine().ok, false);
    EXPECT_EQ(localNetworkAsked, 1);
}

TEST_F(CheckFixture, ConnectionFailures) {
    struct Case {
        const char* name;
        bool simulated;
        std::optional<bool> localNetwork;
        std::string text;
        int asked;
    };
    const Case cases[] = {
        {"Local Network off", false, true,
         "not reachable: Local Network access is off for Veltrane. Allow it under System Settings > Privacy & Security > Local Network", 1},
        {"Local Network unknown", false, std::nullopt, "not reachable: ssh: connect to host pi port 22: No route to host", 1},
        {"simulated sensor never probes", true, true, "not reachable: ssh: connect to host pi port 22: No route to host", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        link->status = [](std::stop_token) -> std::string {
            throw SensorError::commandFailed("veltrane-radio status", 255, "ssh: connect to host pi port 22: No route to host\n");
        };
        simulated = c.simulated;
        localNetwork = c.localNetwork;
        localNetworkAsked = 0;
        model->checkSensor();
        settle();
        EXPECT_EQ(model->sensorLine().text, c.text);
        EXPECT_EQ(localNetworkAsked, c.asked);
    }
    // A sensor the settings cannot make shows why, and is tried again at the next round.
    NewSessionModel::Operations broken;
    int tried = 0;
    broken.sensor = [&]() -> NewSessionSensor {
        ++tried;
        throw SensorHostError("-x");
    };
    auto other = NewSessionModel::make(*settings, broken, std::make_shared<ManualClock>(0), port);
    for (int round = 1; round <= 2; ++round) {
        other->checkSensor();
        settle();
        EXPECT_EQ(other->sensorLine().ok, false);
        EXPECT_EQ(other->sensorLine().text, SensorHostError("-x").what());
        EXPECT_EQ(tried, round);
    }
}

TEST_F(CheckFixture, LeftoversAreFetchedOnceFromASensorThatKeepsThem) {
    struct Case {
        const char* name;
        std::string status;
        bool simulated;
        bool fetches;
    };
    const Case cases[] = {
        {"no software line", "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=1 iface=capB type=monitor\n",
         false, false},
        {"interface 2", ready(2), false, false},
        {"interface 3", ready(3), false, true},
        {"simulated", ready(3), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        simulated = c.simulated;
        link->status = [status = c.status](std::stop_token) { return status; };
        link->sessions = [] { return std::string("record session=zeta state=ended reason=stopped ended=2.5\n"); };
        model->checkSensor();
        settle();
        EXPECT_EQ(model->leftoversRead(), c.fetches);
        EXPECT_EQ(link->count<SensorCommand::RecordSessions>(), c.fetches ? 1u : 0u);
        if (c.fetches) {
            ASSERT_TRUE(model->leftovers());
            EXPECT_EQ(model->leftovers()->unknown, std::vector<std::string>{"zeta"});
            // Once read, a later round fetches nothing more.
            model->checkSensor();
            settle();
            EXPECT_EQ(link->count<SensorCommand::RecordSessions>(), 1u);
        }
    }
}

// "Remove" takes off the line only the recordings the sensor did remove: whatever it still holds,
// because ssh is down or it refused one, stays listed.
TEST_F(CheckFixture, RemoveKeepsListedWhatTheSensorStillHolds) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> removal;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"every removal done", [](const std::string&) {}, {}},
        {"ssh down",
         [](const std::string&) { throw SensorError::commandFailed("ssh", 255, "Connection refused"); },
         {"alpha", "beta"}},
        {"one refused",
         [](const std::string& name) {
             if (name == "alpha") throw SensorError::commandFailed("record remove", 1, "busy");
         },
         {"alpha"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        link->removal = c.removal;
        model->setLeftovers(SensorLeftovers::Report{{}, {"alpha", "beta"}});
        model->removeOtherRecordings();
        settle();
        EXPECT_EQ(link->count<SensorCommand::RecordRemove>(), 2u);
        ASSERT_TRUE(model->leftovers());
        EXPECT_EQ(model->leftovers()->unknown, c.listed);
    }
}

TEST_F(CheckFixture, AFailedListingIsFetchedAgainAfterTheNextSuccess) {
    link->status = [](std::stop_token) { return ready(3); };
    int listings = 0;
    link->sessions = [&]() -> std::string {
        if (++listings == 1) throw SensorError::commandFailed("record sessions", 1, "busy");
        return "";
    };
    model->checkSensor();
    settle();
    EXPECT_FALSE(model->leftoversRead());
    EXPECT_FALSE(model->leftovers());
    model->checkSensor();
    settle();
    EXPECT_EQ(listings, 2);
    EXPECT_TRUE(model->leftoversRead());
    ASSERT_TRUE(model->leftovers());
    EXPECT_EQ(*model->leftovers(), SensorLeftovers::Report{});
}

TEST_F(CheckFixture, AFetchThatOutlivesTheModelWritesNothing) {
    linked();
    link->status = [](std::stop_token) { return ready(3); };
    model->checkSensor();
    port->release();
    deliver();
    ASSERT_EQ(port->jobs.size(), 1u) << "the fetch";
    bool destroyed = false;
    QObject::connect(model.get(), &QObject::destroyed, [&] { destroyed = true; });
    model.reset();
    EXPECT_TRUE(destroyed) << "the fetch held the model";
    port->releaseAll();
    deliver();
    EXPECT_EQ(link->count<SensorCommand::RecordSessions>(), 1u);
}

TEST_F(CheckFixture, TheSensorLoopGoesOnOnceReady) {
    linked();
    link->status = [](std::stop_token) { return ready(2); };
    std::stop_source sheet;
    model->watchSensor(sheet.get_token());
    for (int round = 1; round <= 3; ++round) {
        port->release();
        deliver();
        EXPECT_EQ(model->sensorLine().ok, true);
        // The round's own 8 s pause, then the pause before the next round.
        ASSERT_EQ(port->pauses.size(), 2u);
        EXPECT_EQ(port->pauses.back().seconds, 5);
        port->wake(8);
        port->wake(5);
        deliver();
    }
    EXPECT_EQ(link->count<SensorCommand::RadioStatus>(), 3u);
    sheet.request_stop();
    port->releaseAll();
    deliver();
    while (!port->pauses.empty()) {
        port->wake(0);
        deliver();
    }
    EXPECT_TRUE(port->jobs.empty());
    EXPECT_EQ(link->count<SensorCommand::RadioStatus>(), 4u) << "the round running at the stop ends; no new one starts";
}

TEST_F(CheckFixture, TheSpaceIsReadOffTheMainThreadOneReadAtATime) {
    int reads = 0;
    NewSessionModel::Operations operations;
    operations.freeSpace = [&](const std::filesystem::path& folder) -> std::optional<std::int64_t> {
        EXPECT_EQ(folder, "/nonexistent/rec");
        return 1000 * ++reads;
    };
    operations.awdlRunning = [] { return true; };
    operations.macRadios = [] {
        MacWiFi state;
        state.on = true;
        return std::optional<MacWiFi>(state);
    };
    model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
    std::stop_source sheet;
    model->watchAWDLAndSpace(sheet.get_token());
    EXPECT_TRUE(model->awdl());
    EXPECT_EQ(model->recordingSpace(), std::nullopt);
    // A read that hangs: the next rounds start none of their own.
    port->wake(2);
    deliver();
    port->wake(2);
    deliver();
    EXPECT_EQ(port->jobs.size(), 1u);
    port->release();
    deliver();
    EXPECT_EQ(model->recordingSpace(), 1000);
    port->wake(2);
    deliver();
    port->releaseAll();
    deliver();
    EXPECT_EQ(model->recordingSpace(), 2000);

    model->watchMacRadios(sheet.get_token());
    port->releaseAll();
    deliver();
    ASSERT_TRUE(model->macState());
    EXPECT_TRUE(model->macState()->on);
}

TEST_F(CheckFixture, AHungSpaceReadIsOneForEverySheetOverItsFolder) {
    int reads = 0;
    NewSessionModel::Operations operations;
    operations.freeSpace = [&](const std::filesystem::path&) -> std::optional<std::int64_t> { return 1000 * ++reads; };
    operations.awdlRunning = [] { return false; };
    std::stop_source sheets;
    // Each opening of the sheet is a model of its own; the first read hangs while five are opened.
    std::vector<std::shared_ptr<NewSessionModel>> opened;
    for (int i = 0; i < 5; ++i) {
        opened.push_back(NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port));
        opened.back()->watchAWDLAndSpace(sheets.get_token());
        port->wake(2); // and each round of the earlier ones asks again
        deliver();
    }
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u) << "one read for the folder, whoever asks";
    // A sheet closed meanwhile is not waited for.
    opened.front().reset();
    port->release();
    deliver();
    EXPECT_EQ(reads, 1);
    for (std::size_t i = 1; i < opened.size(); ++i) EXPECT_EQ(opened[i]->recordingSpace(), 1000) << i;
    // Once answered, the next round reads again.
    port->wake(2);
    deliver();
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
    sheets.request_stop();
    port->releaseAll();
    deliver();
    EXPECT_EQ(reads, 2);
}

TEST_F(CheckFixture, TheSheetsLinkIsMadeOnceOffTheMainThreadAndOnlyTheStartMakesAnother) {
    int made = 0;
    NewSessionModel::Operations operations;
    operations.sensor = [&] {
        ++made;
        return NewSessionSensor{link, "pi", false};
    };
    model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
    link->status = [](std::stop_token) { return ready(2); };
    model->checkSensor();
    model->checkSensor();
    EXPECT_EQ(made, 0) << "made on the main thread";
    ASSERT_EQ(port->jobs.size(), 1u) << "a second round waits for the same link";
    EXPECT_EQ(port->jobs.front().work, StorePort::Work::blocking);
    EXPECT_TRUE(port->pauses.empty()) << "a deadline counts before its read has started";
    port->release();
    deliver();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(port->pauses.size(), 2u) << "each round's deadline starts with its read";
    EXPECT_EQ(port->held(StorePort::Work::blocking), 2u);

    // The rounds and every action go on over the same link.
    model->setLeftovers(SensorLeftovers::Report{{}, {"20250101-120000-abcd"}});
    model->resetRadios();
    model->updateSensor();
    model->removeOtherRecordings();
    settle();
    model->restartSensor(); // once the update has ended
    model->checkSensor();
    settle();
    EXPECT_EQ(made, 1);
    EXPECT_GE(link->count<SensorCommand::RadioStatus>(), 4u);
    EXPECT_EQ(link->count<SensorCommand::UsbReset>(), 1u);
    EXPECT_EQ(link->count<SensorCommand::Reboot>(), 1u);
    EXPECT_EQ(link->count<SensorCommand::RecordRemove>(), 1u);
    // The start of a session makes its own once its form is complete; a refused one makes none.
    bool refused = false;
    model->start(0, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr) { refused = !start; });
    EXPECT_TRUE(refused);
    EXPECT_EQ(made, 1);
    model->setMac("02:cc:dd:ee:00:01");
    std::optional<SessionStart> started;
    model->start(0, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr) { started = std::move(start); });
    settle();
    EXPECT_TRUE(started);
    EXPECT_EQ(made, 2);
}

// The sheet's link follows Settings: a sensor host or a simulated session set between two rounds
// gives the next round a link of the settings as they now are, also when the change comes while a
// link is being made, and what the old sensor kept is no longer shown.
TEST_F(CheckFixture, ASettingChangedBetweenRoundsGivesTheNextRoundTheNewSensor) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&, const QString&)> set;
    };
    const std::vector<Case> cases{
        {"the sensor host", [](AppSettings& s, const QString& v) { s.setSensorHost(v); }},
        {"the simulated session", [](AppSettings& s, const QString& v) { s.setSimulatedSession(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> made;
        c.set(*settings, "first");
        NewSessionModel::Operations operations;
        // Named after the setting as it is when the link is made.
        operations.sensor = [&] {
            const auto named = (settings->sensorHost() + " " + settings->simulatedSession()).trimmed().toStdString();
            made.push_back(named);
            return NewSessionSensor{link, named, true};
        };
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
        link->status = [](std::stop_token) { return ready(3); };
        model->checkSensor();
        settle();
        model->checkSensor();
        settle();
        EXPECT_EQ(made.size(), 1u) << "the link is kept between rounds";
        const auto first = model->sensorLine().text;
        model->setLeftoversRead(true);
        model->setLeftovers(SensorLeftovers::Report{{}, {"20250101-120000-abcd"}});

        c.set(*settings, "second");
        EXPECT_FALSE(model->leftovers());
        EXPECT_FALSE(model->leftoversRead());
        model->checkSensor();
        settle();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_NE(model->sensorLine().text, first);
        EXPECT_EQ(model->sensorLine().text, made.back());

        // Changed while the next link is being made: that one is made again for the round.
        model.reset();
        settle();
        made.clear();
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
        model->checkSensor();
        ASSERT_EQ(port->jobs.size(), 1u);
        c.set(*settings, "third");
        settle();
        EXPECT_EQ(made.size(), 2u) << "the link of the settings as they were was kept";
        EXPECT_EQ(model->sensorLine().text, made.back());
        c.set(*settings, "");
        model.reset();
        settle();
    }
    // The settings' own link is made of the settings as they are when it is asked for: a change
    // while it is made gives those waiting for it one of the new settings.
    settings->setSensorHost("first.invalid");
    model = NewSessionModel::make(*settings, {}, std::make_shared<ManualClock>(0), port);
    std::string named;
    model->withSensor([&](NewSessionModel&, const NewSessionSensor* sensor, std::exception_ptr) {
        named = sensor ? sensor->name : "none";
    });
    settings->setSensorHost("second.invalid");
    settle();
    EXPECT_EQ(named, "second.invalid");
}

// A simulated link holds its captures read and sorted, which take a while to free: the sheet's link
// is let go on a blocking thread, when the sheet closes and when the sensor settings change.
TEST_F(CheckFixture, TheSheetsLinkIsLetGoOffTheMainThread) {
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "the sheet closes" : "the sensor host changes");
        SetUp();
        linked();
        const std::weak_ptr<ScriptedLink> held = link;
        link.reset();
        if (closing)
            model.reset();
        else
            settings->setSensorHost("another");
        EXPECT_FALSE(held.expired()) << "let go on the main thread";
        EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
        port->releaseAll();
        EXPECT_TRUE(held.expired());
    }
}

TEST_F(CheckFixture, ResetRunsTheUSBResetThenACheck) {
    linked();
    link->status = [](std::stop_token) { return ready(2); };
    model->resetRadios();
    EXPECT_TRUE(model->resetting());
    EXPECT_EQ(model->startStatus(), "Resetting the radios.");
    model->resetRadios();
    ASSERT_EQ(port->jobs.size(), 1u) << "a second reset while one runs";
    port->release();
    deliver();
    EXPECT_EQ(link->count<SensorCommand::UsbReset>(), 1u);
    EXPECT_TRUE(model->resetting()) << "until the check after it ends";
    port->release();
    deliver();
    EXPECT_FALSE(model->resetting());
    EXPECT_EQ(model->sensorLine().text, "ready, both radios");
    EXPECT_EQ(link->seen.size(), 2u);
}

TEST_F(CheckFixture, AnActionFinishesWhenTheSheetHasLetGo) {
    link->status = [](std::stop_token) { return ready(2); };
    model->resetRadios();
    std::weak_ptr<NewSessionModel> weak = model;
    model.reset();
    settle();
    EXPECT_EQ(link->count<SensorCommand::RadioStatus>(), 1u) << "the reset's check did not run";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CheckFixture, RemovingAnotherComputersRecordings) {
    linked();
    model->removeOtherRecordings();
    EXPECT_TRUE(port->jobs.empty()) << "nothing to remove";
    model->setLeftovers(SensorLeftovers::Report{{}, {"20250101-120000-abcd", "20250102-120000-abcd"}});
    model->removeOtherRecordings();
    port->releaseAll();
    deliver();
    EXPECT_EQ(link->count<SensorCommand::RecordRemove>(), 2u);
    EXPECT_TRUE(model->leftovers()->unknown.empty());
}

// The reset and the removal asked just before a quit are in its wait: the quit ends once the reset
// has been sent, within its bound. The removal, stopped by the quit as it began, sends nothing it
// had not begun, and what it did not remove stays listed.
TEST_F(CheckFixture, TheQuitWaitsForTheResetAndStopsTheRemovalsNotBegun) {
    const testkit::HangGuard guard("a quit waiting for the sensor's actions", std::chrono::seconds(60));
    // The held job let go on another thread once the quit waits, as the port's threads would run
    // it; `after` sees what was sent as the quit's wait ended.
    const auto quitAsTheJobIsLetGo = [&](const std::function<void()>& after) {
        ASSERT_EQ(port->jobs.size(), 1u);
        std::atomic<bool> quitting{false};
        std::thread running([&] {
            while (!quitting) std::this_thread::yield();
            port->release();
        });
        SessionStore::stopAtQuit();
        quitting = true;
        SessionStore::awaitQuit({}, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        after();
        running.join();
        SessionStore::reopenAfterQuit();
    };
    linked();
    link->status = [](std::stop_token) { return ready(2); };
    model->resetRadios();
    quitAsTheJobIsLetGo(
        [&] { EXPECT_EQ(link->count<SensorCommand::UsbReset>(), 1u) << "the quit did not wait for the reset"; });
    deliver();
    port->drop(); // the check after the reset

    model->setLeftovers(SensorLeftovers::Report{{}, {"alpha", "beta"}});
    model->removeOtherRecordings();
    quitAsTheJobIsLetGo([] {});
    EXPECT_EQ(link->count<SensorCommand::RecordRemove>(), 0u) << "a removal was begun after the quit's stop";
    deliver();
    ASSERT_TRUE(model->leftovers());
    EXPECT_EQ(model->leftovers()->unknown, (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(CheckFixture, AnUpdateIsFollowedByACheck) {
    linked();
    link->status = [](std::stop_token) { return ready(2); };
    model->updateSensor();
    EXPECT_TRUE(std::holds_alternative<SensorUpdater::Running>(model->updater()->state()));
    model->updateSensor();
    settle();
    // The scripted sensor cannot be installed on; whatever the outcome, the line is read again.
    EXPECT_FALSE(std::holds_alternative<SensorUpdater::Running>(model->updater()->state()));
    EXPECT_EQ(link->count<SensorCommand::RadioStatus>(), 1u);
    EXPECT_EQ(model->sensorLine().text, "ready, both radios");
}

TEST_F(CheckFixture, ASimulatedSensorIsNeitherUpdatedNorRestarted) {
    simulated = true;
    linked();
    model->updateSensor();
    model->restartSensor();
    EXPECT_TRUE(port->jobs.empty());
    EXPECT_EQ(model->updater()->state(), SensorUpdater::State(SensorUpdater::Idle{}));
    // A real one is restarted by the updater.
    simulated = false;
    model.reset();
    port->releaseAll(); // the old model's link, let go
    SetUp();
    linked();
    model->restartSensor();
    EXPECT_EQ(model->updater()->state(), SensorUpdater::State(SensorUpdater::Restarting{}));
    port->releaseAll();
    deliver();
    EXPECT_EQ(link->count<SensorCommand::Reboot>(), 1u);
}

} // namespace
} // namespace veltrane
