// The checks view end to end: a model checking a real sshd with the sensor's own radio command on
// its fake sysfs (tests/VeltraneKit/sensor/support/) and the pinned tshark. The sensor keeps two
// finished recordings made of the test kit's frames, one of this computer's sessions and one of
// another computer's; the first check fetches the one and offers to remove the other.

#include "NewSessionChecks.hpp"
#include "SheetParts.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "SettingsBackend.hpp"
#include "Theme/Screens.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "kit/TestKit.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/RecordListing.hpp"
#include "support/SensorSshd.hpp"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using sshtest::SensorSshd;

const std::string mine = "20261227-100000-0001";
const std::string other = "20261227-100000-0002";

// A few beacons on channel 36, as a capture radio of the sensor records them.
std::string beacons(int first) {
    tk::PcapWriter writer;
    for (int i = first; i < first + 5; ++i)
        writer.add(1'700'000'000.0 + i * 0.1024,
                   tk::packet(tk::Radiotap().tsft(std::uint64_t(i) * 102'400).channel(5180),
                              tk::beacon(tk::mac("02:aa:00:00:00:01"), {tk::ssid("Lab")}).seq(std::uint16_t(i))));
    const auto bytes = writer.bytes();
    return std::string(bytes.begin(), bytes.end());
}

struct ChecksOverSshd : ::testing::Test {
    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        const auto found = testing::pinnedTshark();
        if (!found) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        tshark = *found;
        applyAppearance(Appearance::light);
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        recordings = sshd->folder() / "recordings";
        std::filesystem::create_directories(recordings);
        settings = std::make_unique<AppSettings>(std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                                                     {"recordingFolder", QString::fromStdString(recordings.string())}}),
                                                 ArgumentDomain());
        link = sshd->link();
        NewSessionModel::Operations operations;
        operations.sensor = [this] { return NewSessionSensor{link, "sensor", false}; };
        operations.localNetworkDenied = [] { return std::optional<bool>(false); };
        port = std::make_shared<HeldStorePort>();
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(1'700'000'100), port);
        // The fake sensor's own software as the carried one, so that its fit is current.
        SensorSources sources = SensorSources::carried();
        sources.version = "v0.9-test";
        sources.interface = 7;
        sources.minimum = 1;
        model->setSources(sources);
    }
    void TearDown() override {
        model.reset();
        if (port) {
            port->drop();
            port->pauses.clear();
        }
        QCoreApplication::processEvents();
        sshd.reset();
    }

    // A recording the sensor's recorder finished: one file a radio, stopped.
    void keptOnSensor(const std::string& session, int first) const {
        const auto folder = sshd->home() / "record" / session;
        std::filesystem::create_directories(folder);
        for (const char* radio : {"capA", "capB"})
            std::ofstream(folder / (std::string(radio) + "-1700000000.pcap"), std::ios::binary) << beacons(first);
        std::ofstream(folder / "record.end") << "stop 1700000060\n";
    }
    // This computer's session folder whose record names the sensor's session and a stretch away.
    std::filesystem::path local(const std::string& name, const std::string& session) const {
        const auto path = recordings / name;
        std::filesystem::create_directories(path);
        const std::string header = beacons(0).substr(0, 24);
        for (const auto radio : allRadios) std::ofstream(SessionDirectory(path).pcapURL(radio), std::ios::binary) << header;
        auto metadata = SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1'700'000'000);
        metadata.sensorSession = session;
        metadata.detachments = {SessionMetadata::Detachment::beginning(1'700'000'010, 0)};
        SessionDirectory(path).writeMetadata(metadata);
        return path;
    }
    std::set<std::string> onSensor() const {
        std::set<std::string> names;
        for (const auto& [name, state] : RecordListing::parseSessions(link->run(SensorCommand::RecordSessions{})))
            names.insert(name);
        return names;
    }
    // Releases the port's jobs (each blocks on the sensor) until the model has nothing left.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            port->releaseAll();
            QCoreApplication::processEvents();
        }
    }

    std::string tshark;
    std::unique_ptr<SensorSshd> sshd;
    std::filesystem::path recordings;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<SSHSensorLink> link;
    std::shared_ptr<HeldStorePort> port;
    std::shared_ptr<NewSessionModel> model;
};

TEST_F(ChecksOverSshd, ReadySensorAndTsharkThenTheLeftoversAndAnOldTshark) {
    keptOnSensor(mine, 10);
    keptOnSensor(other, 20);
    const auto folder = local("2026-12-27 10.00", mine);
    ASSERT_EQ(onSensor(), (std::set<std::string>{mine, other}));

    NewSessionChecks checks(*model);
    checks.resize(720, 300);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    model->checkSensor();
    settle();
    model->setTshark(model->operations().tsharkCheck(tshark));
    QCoreApplication::processEvents();

    const auto text = [&](const char* line) { return checks.findChild<ClampedText*>(QString(line) + ".text"); };
    const auto dot = [&](const char* line) { return checks.findChild<QWidget*>(line)->findChild<StatusDot*>(); };
    ASSERT_TRUE(text("checks.sensor") && text("checks.tshark"));
    EXPECT_EQ(text("checks.sensor")->text(), "ready, both radios");
    EXPECT_EQ(dot("checks.sensor")->color(), QColor(0x0C, 0xA3, 0x0C));
    EXPECT_EQ(text("checks.tshark")->text().toStdString(), "tshark 4.6.9 at " + tshark);
    EXPECT_EQ(dot("checks.tshark")->color(), QColor(0x0C, 0xA3, 0x0C));
    EXPECT_EQ(text("checks.tshark")->color(), resolve(Ink::secondary(), text("checks.tshark")));

    // The first check fetched this computer's recording and counted the other's.
    ASSERT_TRUE(text("checks.leftovers"));
    EXPECT_EQ(text("checks.leftovers")->text(),
              "Fetched 1 recording the sensor kept while away; 1 recording of another Mac on the sensor");
    EXPECT_GT(std::filesystem::file_size(SessionDirectory(folder).pcapURL(Radio::capA)), 24u) << "its frames arrived";
    EXPECT_EQ(onSensor(), (std::set<std::string>{other})) << "what was fetched whole left the sensor";
    testing::saveShot(testing::grabbed(checks), "newsession-checks-sensor.png");

    auto* remove = checks.findChild<QPushButton*>("checks.remove");
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_TRUE(onSensor().empty()) << "the other computer's recording is gone from the sensor";
    EXPECT_FALSE(checks.findChild<QPushButton*>("checks.remove"));
    ASSERT_TRUE(text("checks.leftovers"));
    EXPECT_EQ(text("checks.leftovers")->text(), "Fetched 1 recording the sensor kept while away");

    // A tshark too old for the decoder, in the pinned one's place.
    const auto old = sshd->folder() / "old-tshark";
    {
        std::ofstream script(old);
        script << "#!/bin/sh\necho 'TShark (Wireshark) 4.0.17 (Git v4.0.17 packaged as 4.0.17-0+deb12u1)'\n";
    }
    std::filesystem::permissions(old, std::filesystem::perms::owner_all);
    const TsharkCheck tooOld = model->operations().tsharkCheck(old.string());
    ASSERT_TRUE(tooOld.problem());
    model->setTshark(tooOld);
    QCoreApplication::processEvents();
    ASSERT_TRUE(text("checks.tshark"));
    EXPECT_EQ(dot("checks.tshark")->color(), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(text("checks.tshark")->color(), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(text("checks.tshark")->text().toStdString(), *tooOld.problem());
    EXPECT_NE(text("checks.tshark")->text().indexOf("4.0.17"), -1) << text("checks.tshark")->text().toStdString();
    testing::saveShot(testing::grabbed(checks), "newsession-checks-old-tshark.png");
}

} // namespace
} // namespace veltrane
