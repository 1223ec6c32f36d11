// The settings window as a person sees it, rendered off screen on a real X server: settings.png
// (and its dark twin) in the build folder, 600 wide and as tall as the form; and the lines a
// failed Save and a tshark that did not run leave (settings-failures.png); and the Sensor section
// with a test's result, its fit warning and a failed update (settings-sensor.png).

#include "SettingsView.hpp"

#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SensorUpdater.hpp"
#include "SnapshotRenderer.hpp"

#include "host/Reaper.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>

namespace veltrane {
namespace {

// Pixels close to one colour: the cores of glyphs drawn in it, past the smoothing of their edges.
int pixelsNear(const QImage& image, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - r) < 24 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40) ++n;
        }
    return n;
}

// The window drawn off screen at the size it asks for, in the light appearance.
QImage rendered(std::unique_ptr<SettingsView> view) {
    const QSize size = SnapshotRenderer::fittingSize(*view);
    view->hide();
    const auto png = SnapshotRenderer::render(std::move(view), false, false, size.width(), size.height(), 0.6);
    QImage image;
    if (!png || !image.loadFromData(*png, "PNG")) ADD_FAILURE() << "the window was not rendered";
    return image;
}

// Answers the status command with a report of a sensor that needs attention.
class ReportingSensor final : public SensorLink {
public:
    using SensorLink::run;
    std::string run(const SensorCommand&, std::stop_token) const override {
        throw SensorError::commandFailed(
            "veltrane-radio status", 1,
            "sensor version=v0.4-2-g0a1b2c3 interface=5 kernel=6.6.51+rpt-rpi-2712 firmware=20230210-5\n"
            "claim held=1 session=20261227-100000-0002 host=lab-mac since=1766829600\n"
            "radio role=capA present=1 iface=capA type=monitor freq=5180 width=80\nradio role=capB present=0\n"
            "link iface=eth0 speed=100 duplex=full\n"
            "power undervoltage=0 ext5v=5.1 battery=1 cell=3.9 soc=80 mains=0\n"
            "check name=only-monitor ok=1\ncheck name=rfkill ok=1\n");
    }
    CaptureStream capture(Radio, const std::string&) const override { throw SensorError::notRecorded("capture"); }
};

TEST(SettingsScreenshot, TheWindowAsItOpens) {
    if (const char* skip = std::getenv("VELTRANE_XVFB_SKIP")) GTEST_SKIP() << skip;
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    for (const auto& [dark, name] : {std::pair{false, "settings.png"}, std::pair{true, "settings-dark.png"}}) {
        SCOPED_TRACE(name);
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        settings.setMistAPIURL("https://api.eu.mist.com");
        settings.setMistOrgID("6f4bf402-45f9-11e6-a5a6-0242ac110002");
        settings.setReferenceFlowURL("http://192.168.1.10/file.bin");
        settings.setRecordingFolder("/home/ana/Documents/Veltrane");
        settings.setSimulatedSession("/home/ana/Documents/Veltrane/2026-01-01-1000-lab/");
        auto parts = SettingsView::Parts::application();
        const auto found = [](const KeychainQuery&) { return KeychainAnswer{keychainSuccess, std::nullopt, std::string("observer")}; };
        parts.keychain = KeychainMistTokenStore(
            "nl.veltrane.test", false,
            KeychainCalls{found, [](const KeychainQuery&, const KeychainQuery&) { return KeychainAnswer{}; }, found, found});
        parts.tsharkCheck = [] {
            TsharkCheck check;
            check.path = "/opt/veltrane/wireshark/bin/tshark";
            check.versionLine = "TShark (Wireshark) 4.6.9 (Git v4.6.9 packaged as 4.6.9-1)";
            return check;
        };
        parts.home = "/home/ana";
        auto view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
        // Laid out once as a window that no screen shows, so that the size asked for is the form's as
        // drawn, with the check results in.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->tshark().has_value() && view->tokenSaved(); }, 10000));
        QTest::qWait(50);
        const QSize size = SnapshotRenderer::fittingSize(*view);
        EXPECT_EQ(view->size(), size);
        view->hide();
        EXPECT_EQ(size.width(), 600);
        EXPECT_GT(size.height(), 400);
        EXPECT_LE(size.height(), 860);
        const auto png = SnapshotRenderer::render(std::move(view), dark, false, size.width(), size.height(), 0.6);
        ASSERT_TRUE(png);
        QImage image;
        ASSERT_TRUE(image.loadFromData(*png, "PNG"));
        EXPECT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QString::fromLatin1(name)));
        Reaper::shared().drain();
    }
}

TEST(SettingsScreenshot, TheLinesOfFailures) {
    if (const char* skip = std::getenv("VELTRANE_XVFB_SKIP")) GTEST_SKIP() << skip;
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
    settings.setReferenceFlowURL("server/file");
    auto parts = SettingsView::Parts::application();
    const auto locked = [](const KeychainQuery&) {
        return KeychainAnswer{-25308, std::string("the login keyring is locked"), std::nullopt};
    };
    parts.keychain = KeychainMistTokenStore(
        "nl.veltrane.test", false,
        KeychainCalls{locked, [](const KeychainQuery&, const KeychainQuery&) { return KeychainAnswer{-25308, std::nullopt, std::nullopt}; },
                      locked, locked});
    parts.tsharkCheck = [] {
        TsharkCheck check;
        check.path = "/usr/bin/tshark";
        return check;
    };
    auto view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tshark().has_value(); }, 10000));
    view->findChild<QLineEdit*>(QStringLiteral("token"))->insert("typed token");
    view->saveToken();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->mistLine().has_value(); }, 10000));
    QTest::qWait(50);
    const QImage image = rendered(std::move(view));
    // The problem is drawn in the fixed red (its glyphs' cores, past the smoothing of their edges).
    EXPECT_GT(pixelsNear(image, 0xD0, 0x3B, 0x3B), 20);
    EXPECT_EQ(image.size(), QSize(600, 860)) << "two more lines make the form taller than the cap";
    ASSERT_TRUE(image.save(QStringLiteral("settings-failures.png")));
    Reaper::shared().drain();
}

// The window over the reporting sensor, its test done.
std::unique_ptr<SettingsView> testedSensorView(AppSettings& settings) {
    settings.setSensorHost("pi@sensor.local");
    auto parts = SettingsView::Parts::application();
    const auto none = [](const KeychainQuery&) { return KeychainAnswer{}; };
    parts.keychain = KeychainMistTokenStore(
        "nl.veltrane.test", false, KeychainCalls{none, [](const KeychainQuery&, const KeychainQuery&) { return KeychainAnswer{}; }, none, none});
    parts.tsharkCheck = [] {
        TsharkCheck check;
        check.path = "/opt/veltrane/wireshark/bin/tshark";
        check.versionLine = "TShark (Wireshark) 4.6.9 (Git v4.6.9 packaged as 4.6.9-1)";
        return check;
    };
    parts.sensorLink = [](const std::string&) -> std::shared_ptr<const SensorLink> { return std::make_shared<ReportingSensor>(); };
    auto view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->tshark().has_value(); }, 10000));
    view->testSensor();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->sensorTest().has_value(); }, 10000));
    return view;
}

TEST(SettingsScreenshot, TheSensorSectionWithAResult) {
    if (const char* skip = std::getenv("VELTRANE_XVFB_SKIP")) GTEST_SKIP() << skip;
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
    auto view = testedSensorView(settings);
    view->updater()->setState(SensorUpdater::Failed{
        "Building veltrane-cap failed: make: *** [Makefile:12: veltrane-cap] Error 1",
        std::string("make: *** [Makefile:12: veltrane-cap] Error 1\nveltrane-cap.c:12:10: fatal error: pcap.h: No such file")});
    for (auto* disclosure : view->findChildren<HouseDisclosure*>()) disclosure->setExpanded(true);
    QTest::qWait(200);
    const QImage image = rendered(std::move(view));
    // The red status and the amber warning of an older sensor are drawn.
    EXPECT_GT(pixelsNear(image, 0xD0, 0x3B, 0x3B), 20);
    EXPECT_GT(pixelsNear(image, 0xFA, 0xB2, 0x19), 10);
    ASSERT_TRUE(image.save(QStringLiteral("settings-sensor.png")));
    Reaper::shared().drain();
}

// Cancelled at its install: the whole sentence of what the sensor did with it shown, wrapped, in
// the result's line; in the failure colour while the sensor goes on with the install
// (settings-sensor-install-goes-on.png), not once the install had ended, which is an update
// (settings-sensor-install-had-ended.png).
TEST(SettingsScreenshot, TheSensorSectionAfterACancelDuringTheInstall) {
    if (const char* skip = std::getenv("VELTRANE_XVFB_SKIP")) GTEST_SKIP() << skip;
    using Failure = SensorUpdate::Failure;
    const Failure running = Failure::cancelledInstall(Failure::InstallAfterStop::running);
    const Failure ended = Failure::cancelledInstall(Failure::InstallAfterStop::finished, "v0.6-1-g5d2e0aa");
    const struct {
        const char* png;
        SensorUpdater::State state;
        std::string text;
        bool failed;
    } cases[] = {
        {"settings-sensor-install-goes-on.png", SensorUpdater::Failed{running.what(), std::nullopt}, running.what(), true},
        {"settings-sensor-install-had-ended.png",
         SensorUpdater::Updated{{ended.version(), std::nullopt, false, false}, std::string(ended.what())}, ended.what(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
        auto view = testedSensorView(settings);
        view->updater()->setState(c.state);
        QTest::qWait(200);
        auto* line = view->findChild<InkLabel*>("updaterText");
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_EQ(line->text(), QString::fromStdString(c.text + ".")) << "the sentence is not shown whole";
        EXPECT_EQ(line->ink() == Ink(Palette::fixedRed), c.failed);
        const QImage image = rendered(std::move(view));
        ASSERT_TRUE(image.save(QString::fromLatin1(c.png)));
        Reaper::shared().drain();
    }
}

// An update at its install: the step and Cancel beside it (settings-sensor-updating.png).
TEST(SettingsScreenshot, TheSensorSectionWhileAnUpdateRuns) {
    if (const char* skip = std::getenv("VELTRANE_XVFB_SKIP")) GTEST_SKIP() << skip;
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
    auto view = testedSensorView(settings);
    view->updater()->setState(SensorUpdater::Running{SensorUpdate::Step::installing});
    QTest::qWait(200);
    auto* cancel = view->findChild<QPushButton*>("updateButton.cancel");
    ASSERT_TRUE(cancel && cancel->isVisible() && cancel->isEnabled());
    EXPECT_EQ(cancel->text(), "Cancel");
    const QImage image = rendered(std::move(view));
    ASSERT_TRUE(image.save(QStringLiteral("settings-sensor-updating.png")));
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
