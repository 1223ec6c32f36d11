// A sheet shown with open() and a menu shown with popup() run no loop of their own, yet the user is
// in the middle of them: while one is up it holds its window as a dialog's loop does, and what would
// close the window meanwhile (WindowLoops::after) waits until it has gone, by closing or deletion.

#include "WindowLoops.hpp"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace veltrane {
namespace {

TEST(WindowLoops, AShownSheetOrPopupHoldsItsWindowUntilItGoes) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> show; // shows one on the window, held
        std::function<void(QWidget*)> end;      // takes it away
    };
    const auto sheet = [](QWidget* window) {
        auto* dialog = new QDialog(window);
        WindowLoops::hold(dialog, window);
        dialog->open();
        return static_cast<QWidget*>(dialog);
    };
    const auto popup = [](QWidget* window) {
        auto* menu = new QMenu(window);
        menu->addAction(QStringLiteral("Copy"));
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        WindowLoops::hold(menu, window);
        return static_cast<QWidget*>(menu);
    };
    const std::vector<Case> cases{
        {"a sheet that closes", sheet, [](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); }},
        {"a sheet deleted", sheet, [](QWidget* shown) { delete shown; }},
        {"a popup that closes", popup, [](QWidget* shown) { shown->close(); }},
        {"a popup deleted", popup, [](QWidget* shown) { delete shown; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_FALSE(WindowLoops::running(&window));
        QWidget* shown = c.show(&window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }));
        EXPECT_TRUE(WindowLoops::running(&window));
        bool closed = false;
        WindowLoops::after(&window, [&] { closed = true; });
        QTest::qWait(0);
        EXPECT_FALSE(closed) << "the window's close ran with the sheet or popup up";
        c.end(shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000)) << "the close never ran once it had gone";
        EXPECT_FALSE(WindowLoops::running(&window));
    }
}

// Held only while shown: a sheet made but not yet up holds nothing, one shown again holds again.
TEST(WindowLoops, OnlyAVisibleSheetHolds) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* dialog = new QDialog(&window);
    WindowLoops::hold(dialog, &window);
    EXPECT_FALSE(WindowLoops::running(&window));
    dialog->open();
    EXPECT_TRUE(WindowLoops::running(&window));
    dialog->hide();
    EXPECT_FALSE(WindowLoops::running(&window));
    dialog->open();
    EXPECT_TRUE(WindowLoops::running(&window));
    // The window goes with its sheet up: what waited goes with it, unrun.
    bool ran = false;
    auto* held = new QWidget;
    held->show();
    auto* sheet = new QDialog(held);
    WindowLoops::hold(sheet, held);
    sheet->open();
    WindowLoops::after(held, [&] { ran = true; });
    delete held;
    QTest::qWait(10);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace veltrane
