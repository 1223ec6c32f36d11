// The window's own tshark check with the application's parts: the pinned bundle is found and runs.

#include "SettingsView.hpp"

#include "InkText.hpp"

#include "decode/TsharkLocation.hpp"
#include "host/Reaper.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Runs the application's real tshark check in a settings window whose keychain calls all answer
// "not found", then compares the drawn line and its tooltip with the check's own result. Without a
// bundle the test is skipped.
TEST(SettingsTshark, ThePinnedBundleReadsAsItsVersion) {
    if (!locateTshark()) GTEST_SKIP() << "no tshark bundle: run tools/tshark-bundle";
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({}));
    // No secret store is asked: the test is about tshark alone.
    auto parts = SettingsView::Parts::application();
    const auto none = [](const KeychainQuery&) { return KeychainAnswer{keychainItemNotFound, std::nullopt, std::nullopt}; };
    parts.keychain = KeychainMistTokenStore("nl.veltrane.test", false,
                                            KeychainCalls{none, [](const KeychainQuery&, const KeychainQuery&) {
                                                              return KeychainAnswer{keychainItemNotFound, std::nullopt, std::nullopt};
                                                          },
                                                          none, none});
    auto view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
    view->show();
    // Returns as soon as the check has a result; the 240 s are a ceiling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tshark().has_value(); }, 240000));
    auto* line = view->findChild<LineText*>(QStringLiteral("tsharkLine"));
    ASSERT_TRUE(line);
    // Tied to the pinned bundle: another version there needs this text changed too.
    EXPECT_EQ(line->text(), "Version 4.6.9");
    // A check without a path would be compared with the tooltip of an empty text.
    EXPECT_EQ(line->toolTip(), plainToolTip(QString::fromStdString(view->tshark()->path.value_or(""))));
    EXPECT_EQ(view->tshark()->problem(), std::nullopt) << view->tshark()->summary();
    // The view is destroyed while `settings`, which it was built on, still lives, and before the
    // drain.
    view.reset();
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
