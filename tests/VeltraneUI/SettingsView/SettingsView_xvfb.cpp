// The settings window as a person sees it, rendered off screen on a real X server: settings.png
// (and its dark twin) in the build folder, 600 wide and as tall as the form; and the lines a
// failed Save and a tshark that did not run leave (settings-failures.png).

#include "SettingsView.hpp"

#include "SnapshotRenderer.hpp"

#include "host/Reaper.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>

namespace veltrane {
namespace {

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
    ASSERT_TRUE(view->mistLine());
    QTest::qWait(50);
    const QSize size = SnapshotRenderer::fittingSize(*view);
    view->hide();
    const auto png = SnapshotRenderer::render(std::move(view), false, false, size.width(), size.height(), 0.6);
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    // The problem is drawn in the fixed red (its glyphs' cores, past the smoothing of their edges).
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0xD0) < 24 && std::abs(c.green() - 0x3B) < 40 && std::abs(c.blue() - 0x3B) < 40) ++red;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(size, QSize(600, 860)) << "two more lines make the form taller than the cap";
    ASSERT_TRUE(image.save(QStringLiteral("settings-failures.png")));
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
