// A later launch on this display reaches the running application: whatever is open, a session
// window comes forward, un-minimised.

#include "VeltraneApp.hpp"
#include "SettingsBackend.hpp"
#include "SettingsView.hpp"
#include "ThresholdsFile.hpp"
#include "kit/HangGuard.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace veltrane {
namespace {

VeltraneApp::Services services() {
    VeltraneApp::Services s;
    s.backend = std::make_shared<MemorySettingsBackend>();
    s.arguments = ArgumentDomain::parse({QStringLiteral("-recordingFolder"), QStringLiteral("/nonexistent/recordings")});
    s.commandLine = QStringList{};
    s.thresholds = std::make_shared<ThresholdsFile>([] { return ThresholdsFile::Loaded{}; });
    s.macWiFi = [] { return std::optional<MacWiFi>(); };
    return s;
}

TEST(LaunchAgain, ALaunchWithoutFoldersShowsASessionWindowWhateverIsOpen) {
    const testkit::HangGuard guard("a later launch", std::chrono::seconds(20));
    VeltraneApp app(services());
    auto* first = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));

    // Only the settings window open: the launch once showed nothing at all.
    auto* settings = app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    first->close();
    QTRY_VERIFY(app.windows().empty());
    app.launchedAgain({});
    ASSERT_EQ(app.windows().size(), 1u);
    auto* shown = app.windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_FALSE(shown->isMinimized());

    // A minimised window comes back, and no second window is made for it.
    shown->showMinimized();
    QTRY_VERIFY(shown->isMinimized());
    app.launchedAgain({});
    QTRY_VERIFY(!shown->isMinimized());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(app.windows().size(), 1u);
}

} // namespace
} // namespace veltrane
