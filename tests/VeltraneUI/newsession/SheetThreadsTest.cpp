// The new-session sheet's model on the real Qt port with two threads a pool, as on a small laptop:
// a sensor and a Mist that answer at once are read at once while other windows' decodes and calls
// that hang hold every thread they may have, and the sheets opened over a free-space read that
// hangs share that one read. The held work waits at a gate the test opens.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "VeltraneUI/support/Gate.hpp"

#include "mist/MistJSON.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace veltrane {
namespace {

std::string readyStatus() {
    return "sensor version=2.0 interface=2\nradio role=capA present=1 iface=capA type=monitor speed=5000\n"
           "radio role=capB present=1 iface=capB type=monitor speed=5000\nlink iface=eth0 speed=1000 duplex=full\n"
           "check name=only-monitor ok=1\n";
}

class AnsweringLink final : public SensorLink {
public:
    std::string run(const SensorCommand&, std::stop_token) const override { return readyStatus(); }
    CaptureStream capture(Radio, const std::string&) const override { throw SensorError::notRecorded("capture"); }
};

// Answers every request with the chosen client's statistics.
class AnsweringMist final : public MistClient {
public:
    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest&, std::stop_token) const override {
        return *MistJSON::decode(R"({"mac":"02cc00000001","ap_mac":"02aa00000001","band":"5","channel":36})");
    }

private:
    std::string org_ = "org";
};

struct SheetThreads : ::testing::Test {
    AppSettings settings{std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                             {"recordingFolder", QString("/nonexistent/sheet-threads")}, {"findInMist", false}}),
                         ArgumentDomain()};
    std::shared_ptr<StorePort> port = StorePort::qt(StorePort::Threads{2, 2});
    std::shared_ptr<uitest::Gate> gate = std::make_shared<uitest::Gate>();
    NewSessionModel::Operations operations;

    SheetThreads() {
        gate->close();
        operations.sensor = [] { return NewSessionSensor{std::make_shared<AnsweringLink>(), "pi", false}; };
        operations.awdlRunning = [] { return false; };
        operations.macRadios = [] { return std::optional<MacWiFi>(); };
        operations.localNetworkDenied = [] { return std::optional<bool>(false); };
    }
    // Every thread of the port is joined before the test ends: one that posted its answer may
    // still be ending, its Qt data with it, as the process exits.
    ~SheetThreads() override {
        gate->open();
        port->waitForDone();
    }

    std::shared_ptr<NewSessionModel> model() {
        return NewSessionModel::make(settings, operations, std::make_shared<SystemClock>(), port);
    }
    // Two decodes and two calls that hang, as other windows have them.
    void holdEveryThread() {
        for (auto work : {StorePort::Work::decode, StorePort::Work::decode, StorePort::Work::blocking,
                          StorePort::Work::blocking})
            port->background(work, [gate = gate] { gate->pass(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 4; }, 10000));
    }
};

TEST_F(SheetThreads, ASensorAndAMistThatAnswerAtOnceAreReadWhileHeldWorkFillsThePools) {
    holdEveryThread();
    auto m = model();
    m->checkSensor();
    // Well within the round's 8 s: its read did not wait for a thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->sensorLine().ok.has_value(); }, 4000)) << "no answer yet";
    EXPECT_EQ(m->sensorLine().text, "ready, both radios");

    // The chosen client's statistics, well within their 5 s wait.
    m->setUseMist(true);
    m->setMist(std::make_shared<AnsweringMist>());
    m->setSite(MistSite{"s1", "HQ"});
    MistClientSummary client(*MACAddress::parse("02:cc:00:00:00:01"));
    m->choose(client);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->selectedStats().has_value(); }, 3000)) << "Start went on without Mist";
    ASSERT_TRUE(m->selectedStats());
    EXPECT_EQ(m->selectedStats()->channel, 36);
    EXPECT_EQ(m->statsWaitOver(), client.mac);
    EXPECT_EQ(gate->waiting(), 4) << "released before the answers were shown";
}

TEST_F(SheetThreads, SheetsOpenedOverAFreeSpaceReadThatHangsShareIt) {
    std::atomic<int> reads{0};
    operations.freeSpace = [gate = gate, &reads](const std::filesystem::path&) -> std::optional<std::int64_t> {
        ++reads;
        gate->pass();
        return 42;
    };
    std::stop_source sheets;
    std::vector<std::shared_ptr<NewSessionModel>> opened;
    for (int i = 0; i < 5; ++i) {
        opened.push_back(model());
        opened.back()->watchAWDLAndSpace(sheets.get_token());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 1; }, 10000));
    EXPECT_EQ(reads, 1) << "a thread a sheet";
    gate->open();
    for (const auto& m : opened) EXPECT_TRUE(QTest::qWaitFor([&] { return m->recordingSpace() == 42; }, 10000));
    sheets.request_stop();
}

} // namespace
} // namespace veltrane
