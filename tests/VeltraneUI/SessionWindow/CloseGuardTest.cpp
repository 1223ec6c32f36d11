/*
 * Checks a guard that stands between a window and its closing by letting windows note what reaches
 * them, in order. A close first goes to the guard's question; only if that allows it does the
 * window's own closeEvent run, and only if the window accepts too does the closed function follow.
 * The other cases cover installing twice, deleting the guard, and events that are not closes.
 */
#include "WindowCloseGuard.hpp"

#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// A window that notes its own close and resize events and accepts or refuses closes.
class NotingWindow : public QWidget {
public:
    // Keeps a reference to the notes, so the list has to be declared before the window and outlive
    // it.
    explicit NotingWindow(std::vector<std::string>& notes, bool accepts) : notes_(notes), accepts_(accepts) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Noted before the answer, so a close that the window refuses still shows that it was
        // asked.
        notes_.push_back("closeEvent");
        if (accepts_)
            event->accept();
        else
            event->ignore();
    }
    void resizeEvent(QResizeEvent*) override { notes_.push_back("resize"); }

private:
    std::vector<std::string>& notes_;
    bool accepts_;
};

TEST(WindowCloseGuard, AllowOrRefuseAgainstTheWindowsOwnAnswer) {
    struct Case {
        const char* name;
        bool allows;
        bool accepts;
        bool closes;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases{
        {"allowed and accepted", true, true, true, {"asked window", "closeEvent", "closed visible"}},
        {"allowed, the window refuses", true, false, false, {"asked window", "closeEvent"}},
        {"refused, the window is not asked", false, true, false, {"asked window"}},
        {"refused and the window would refuse", false, false, false, {"asked window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        NotingWindow window(notes, c.accepts);
        window.show();
        // Showing the window has already noted a resize; what is compared below begins with the
        // close.
        notes.clear();
        WindowCloseGuard::install(
            window,
            [&](const WindowCloseGuard::Closing& closing) {
                EXPECT_EQ(closing.window, &window);
                notes.push_back(closing.kind == WindowCloseGuard::Closing::Kind::window ? "asked window" : "asked quit");
                return c.allows;
            },
            [&] { notes.push_back(window.isVisible() ? "closed visible" : "closed hidden"); });
        EXPECT_EQ(window.close(), c.closes);
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(WindowCloseGuard, OneGuardAWindowThatTakesTheLatestFunctions) {
    std::vector<std::string> notes;
    NotingWindow window(notes, true);
    window.show();
    auto* first = WindowCloseGuard::install(window, [](const auto&) { return false; }, {});
    // Puts its functions in place of the first ones on the same guard, which is why "closed" is
    // noted later although the first call gave no such function.
    auto* second = WindowCloseGuard::install(window, [](const auto&) { return false; }, [&] { notes.push_back("closed"); });
    EXPECT_EQ(first, second);
    EXPECT_EQ(WindowCloseGuard::of(window), first);
    EXPECT_FALSE(window.close());
    // The question can also be put directly, as for a quit, without any close event being sent.
    EXPECT_FALSE(first->shouldClose(WindowCloseGuard::Closing::quit()));
    // The later functions answer without a second guard.
    second->setShouldClose([](const auto&) { return true; });
    EXPECT_TRUE(window.close());
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "closed"), 1);
    // Two closes were tried, but the refused one never reached the window, so only the second is
    // noted.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "closeEvent"), 1);
}

TEST(WindowCloseGuard, WithoutAGuardOrOnceItIsGoneClosesPass) {
    std::vector<std::string> notes;
    NotingWindow plain(notes, true);
    plain.show();
    EXPECT_EQ(WindowCloseGuard::of(plain), nullptr);
    EXPECT_TRUE(plain.close());

    NotingWindow guarded(notes, true);
    guarded.show();
    QPointer<WindowCloseGuard> guard = WindowCloseGuard::install(guarded, [](const auto&) { return false; }, {});
    EXPECT_FALSE(guarded.close());
    // The guard would have refused for ever; deleting it must also end its hold on the window's
    // closes.
    delete guard.data();
    EXPECT_EQ(WindowCloseGuard::of(guarded), nullptr);
    EXPECT_TRUE(guarded.close());
}

TEST(WindowCloseGuard, OtherEventsReachTheWindowUnchanged) {
    std::vector<std::string> notes;
    NotingWindow window(notes, true);
    window.resize(200, 100);
    window.show();
    int asked = 0;
    // Counts each question and then refuses, so a resize mistaken for a close would show in
    // `asked`.
    WindowCloseGuard::install(window, [&](const auto&) { return ++asked, false; }, {});
    notes.clear();
    window.resize(300, 150);
    // The new size may arrive only after events have run, so it is awaited before the notes are
    // compared.
    QTRY_COMPARE(window.size(), QSize(300, 150));
    EXPECT_EQ(notes, (std::vector<std::string>{"resize"}));
    EXPECT_EQ(asked, 0);
}

} // namespace
} // namespace veltrane
