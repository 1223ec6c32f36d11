// The daily release check in virtual time: a scripted feed, a recording notifier, a manual clock
// and a sensor the test holds or frees.

#include "CheckerRig.hpp"
#include "ReleaseURL.hpp"
#include "support/FakeDesktopOpener.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using updatetest::CheckerRig;
using updatetest::release;

// Checks when UpdateChecker fetches, what state it reports and what it announces, without real
// waiting or network. Each test scripts the feed, starts the checker and moves the manual clock by
// hand; busy stands for a held sensor, and hold() keeps a fetch in flight until release(). Waiting
// for a sleeper or a fetch count comes before the assertions, because a look finishes
// asynchronously. The last tests cover openReleaseURL(), which decides whether a release's URL is
// opened.
struct VersionCase {
    const char* name;
    std::string running;
    std::string offered;
    UpdateChecker::State state;
    int notifications;
};

// GoogleTest finds this by its name and prints a failing row by it, instead of dumping the
// members.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class UpdateCheckerVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UpdateCheckerVersions, TheFirstLookSetsTheStateAndTheNextDayAnnouncesNothingMore) {
    const auto& c = GetParam();
    CheckerRig rig(c.running);
    rig.feed->script({release(c.offered)});
    rig.checker->start();
    // The daily wait begins only after the look is over, so state, log and notifications are
    // settled from here on.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.feed->calls(), 1);
    EXPECT_EQ(rig.checker->state(), c.state);
    EXPECT_EQ(rig.log.lines(), std::vector<std::string>{"latest release " + c.offered + ", this app " + c.running});
    ASSERT_EQ(rig.notifier->notified.size(), static_cast<std::size_t>(c.notifications));
    if (c.notifications > 0) {
        EXPECT_EQ(rig.notifier->notified[0], release(c.offered));
        // The release is stored as the feed wrote it, so v1.5 keeps its v.
        EXPECT_EQ(rig.settings.notifiedRelease().toStdString(), c.offered);
        EXPECT_EQ(rig.notifier->announcedWhenNotified[0], c.offered) << "recorded before the notification";
    } else {
        EXPECT_EQ(rig.settings.notifiedRelease(), QString());
    }

    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(rig.fetched(2));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.checker->state(), c.state);
    EXPECT_EQ(rig.notifier->notified.size(), static_cast<std::size_t>(c.notifications));
}

// Versions compare number by number: 1.10 follows 1.9 because 10 > 9, though as text it would sort
// before it, and 1.4.0 equals 1.4. UpToDate carries the running version, even when the offered one
// is older or cannot be read; Available carries the offered release.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateCheckerVersions,
    ::testing::Values(
        VersionCase{"TrailingZeroIsTheSameVersion", "1.4", "1.4.0", UpdateChecker::UpToDate{"1.4"}, 0},
        VersionCase{"LeadingVNewerIsAnnouncedAsWritten", "1.4", "v1.5", UpdateChecker::Available{release("v1.5")}, 1},
        VersionCase{"OlderReleaseKeepsTheRunningVersion", "2.0", "1.9", UpdateChecker::UpToDate{"2.0"}, 0},
        VersionCase{"PrereleaseDoesNotRead", "1.4", "1.5-beta", UpdateChecker::UpToDate{"1.4"}, 0},
        VersionCase{"EmptyVersionDoesNotRead", "1.4", "", UpdateChecker::UpToDate{"1.4"}, 0},
        VersionCase{"TenIsAfterNine", "1.9", "1.10", UpdateChecker::Available{release("1.10")}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateChecker, CheckingOffAtTheFirstWindowFetchesOnlyWhenTurnedOnAndTheSensorIsFree) {
    CheckerRig rig;
    rig.feed->script({release("1.5")});
    rig.settings.setCheckForUpdates(false);
    rig.checker->start();
    // The daily loop runs even with checking off; it just does not fetch.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.feed->calls(), 0);

    rig.busy = true;
    // An hour of the daily wait is used up before the setting changes. The remainder at the end,
    // dailyWait - 3600 - busyWait, shows that the extra look did not restart that wait.
    rig.clock->advance(3600);
    rig.settings.setCheckForUpdates(true);
    rig.checker->settingChanged();
    // Two waits now: the loop's daily one and that of the look begun by settingChanged(), which
    // tries the sensor again after busyWait.
    ASSERT_TRUE(rig.waiting(2, UpdateChecker::busyWait));
    EXPECT_EQ(rig.feed->calls(), 0) << "not while a window holds the sensor";
    rig.busy = false;
    rig.clock->advance(UpdateChecker::busyWait);
    ASSERT_TRUE(rig.fetched(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.notifier->notified.size() == 1; }, 10000));
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Available{release("1.5")}));
    // Only the daily wait is left, begun at the start.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait - 3600 - UpdateChecker::busyWait));
}

TEST(UpdateChecker, ASensorHeldForHoursDelaysTheLookInStepsAndTheDayCountsFromItsEnd) {
    CheckerRig rig;
    rig.feed->script({release("1.5")});
    rig.busy = true;
    rig.checker->start();
    // Eighteen full waits pass with the sensor held. Each ends in another wait of the same length,
    // never in a fetch.
    for (int step = 0; step < 18; ++step) {
        ASSERT_TRUE(rig.waiting(1, UpdateChecker::busyWait)) << "step " << step;
        rig.clock->advance(UpdateChecker::busyWait);
    }
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::busyWait));
    EXPECT_EQ(rig.feed->calls(), 0);
    // Freed just after a wait began: the look comes when it ends.
    rig.clock->advance(1);
    rig.busy = false;
    // Keeps the fetch in flight, so that virtual time can pass while it runs.
    rig.feed->hold();
    rig.clock->advance(UpdateChecker::busyWait - 1);
    ASSERT_TRUE(rig.fetched(1));
    // The fetch takes its time; the day is counted from the end of the look.
    rig.clock->advance(15);
    rig.feed->release();
    // Counted from the start of the fetch, only dailyWait - 15 would be left here.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Available{release("1.5")}));
}

TEST(UpdateChecker, TurningCheckingOffDuringAFetchDropsWhatItBrings) {
    CheckerRig rig;
    rig.feed->script({release("1.5")});
    rig.feed->hold();
    QSignalSpy changes(rig.checker.get(), &UpdateChecker::stateChanged);
    rig.checker->start();
    // The fetch has to be running before the setting changes; otherwise the look might see
    // checking off and not fetch at all.
    ASSERT_TRUE(rig.fetched(1));
    rig.settings.setCheckForUpdates(false);
    rig.checker->settingChanged();
    rig.feed->release();
    // The result is dropped but the loop goes on to its next daily wait, so turning checking on
    // later still finds it running.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Unknown{}));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(rig.log.lines().empty());
    EXPECT_TRUE(rig.notifier->notified.empty());
    EXPECT_EQ(rig.settings.notifiedRelease(), QString());
}

TEST(UpdateChecker, WithoutARunningVersionNothingIsEverFetched) {
    CheckerRig rig(std::nullopt);
    rig.feed->script({release("1.5")});
    rig.checker->start();
    rig.checker->settingChanged();
    // Gives a loop started by mistake the chance to show itself before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.clock->sleepers(), 0u) << "no loop, no wait";
    EXPECT_EQ(rig.feed->calls(), 0);
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Unknown{}));
}

TEST(UpdateChecker, StartFromEveryWindowRunsOneLoop) {
    CheckerRig rig;
    rig.feed->script({release("1.4")});
    for (int window = 0; window < 3; ++window) rig.checker->start();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.feed->calls(), 1);
    // A start during the daily wait adds neither a fetch nor a second wait, so the next day brings
    // exactly one more fetch.
    rig.checker->start();
    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(rig.fetched(2));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.feed->calls(), 2);
}

TEST(UpdateChecker, ObserversHearOnlyOfADifferentState) {
    CheckerRig rig;
    // One entry for each of four looks. The first turns Unknown into UpToDate, the second changes
    // nothing, the third makes 1.5 available and the fourth differs only in its notes, which are
    // part of the state.
    rig.feed->script({release("1.4"), release("1.4"), release("1.5"), release("1.5", "Other notes")});
    QSignalSpy changes(rig.checker.get(), &UpdateChecker::stateChanged);
    rig.checker->start();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(changes.count(), 1);
    const std::vector<int> expected{1, 2, 3}; // the same, a newer release, the same with other notes
    for (std::size_t day = 0; day < expected.size(); ++day) {
        rig.clock->advance(UpdateChecker::dailyWait);
        // The first look came before the loop, so day 0 waits for fetch 2.
        ASSERT_TRUE(rig.fetched(static_cast<int>(day) + 2));
        ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
        EXPECT_EQ(changes.count(), expected[day]) << "day " << day;
    }
    EXPECT_EQ(rig.notifier->notified.size(), 1u) << "other notes are the same release";
    rig.settings.setCheckForUpdates(false);
    rig.checker->settingChanged();
    rig.checker->settingChanged();
    // Two calls with checking off give one change, from Available to Unknown, on top of the three
    // before.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Unknown{}));
}

TEST(UpdateChecker, TwoOverlappingLooksAtOneReleaseAnnounceItOnce) {
    CheckerRig rig;
    rig.feed->script({release("1.5")});
    rig.feed->hold();
    rig.checker->start();
    ASSERT_TRUE(rig.fetched(1));
    // Starts a second look although the first is still in flight. Both then bring 1.5 with neither
    // announced yet.
    rig.checker->settingChanged();
    ASSERT_TRUE(rig.fetched(2));
    rig.feed->release();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    // The daily wait tells only that the loop's own look has ended. The second log line shows the
    // other has ended too, so a double announcement would be seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.log.lines().size() == 2; }, 10000));
    EXPECT_EQ(rig.notifier->notified.size(), 1u);
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Available{release("1.5")}));
}

TEST(UpdateChecker, AFailingFeedIsLoggedAndKeepsWhatWasKnown) {
    CheckerRig rig;
    // The second look throws instead of returning a release; its what() text ends the error line.
    rig.feed->script({release("1.5"), ReleaseFeedError(503)});
    rig.checker->start();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(rig.fetched(2));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Available{release("1.5")}));
    EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{"latest release 1.5, this app 1.4",
                                                         std::string("error: no latest release: ") +
                                                             ReleaseFeedError(503).what()}));
    EXPECT_EQ(rig.notifier->notified.size(), 1u);
}

TEST(UpdateChecker, DestroyingTheCheckerEndsItsWaitsAndFetchesAtOnce) {
    CheckerRig rig;
    rig.feed->script({release("1.5")});
    rig.feed->hold();
    rig.checker->start();
    ASSERT_TRUE(rig.fetched(1));
    // With the sensor held, the second look waits while the first is still fetching, so the
    // checker is destroyed with one of each outstanding.
    rig.busy = true;
    rig.checker->settingChanged();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::busyWait));
    rig.checker.reset();
    Reaper::shared().drain();
    EXPECT_EQ(rig.feed->stopped(), 1);
    EXPECT_EQ(rig.clock->sleepers(), 0u);
    // Runs whatever the ended looks left queued for this thread, so that a late log line would be
    // caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.log.lines().empty()) << "a stopped fetch is no failure";
}

TEST(ReleaseURL, OnlyAnHttpsURLWithAHostIsOpened) {
    struct Case {
        const char* text;
        bool opened;
    };
    // The scheme matches in any case because QUrl lowers it when parsing. The URL with three
    // slashes has the right scheme but an empty host.
    const Case cases[] = {
        {"https://example.org/download/veltrane-1.5", true},
        {"HTTPS://example.org/x", true},
        {"http://example.org/download", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"ssh://example.org", false},
        {"javascript:alert(1)", false},
        {"/download/latest", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<QUrl> opened;
        // The opener always reports success, so a false result can come only from the check before
        // it, and the count shows that the opener was not even called.
        const bool result = openReleaseURL(QString::fromUtf8(c.text), [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        EXPECT_EQ(result, c.opened);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
    }
}

// The release's page opens in the desktop's browser, which gets no Mist token from us.
TEST(ReleaseURL, TheDesktopsOpenerGetsNoToken) {
    testsupport::FakeDesktopOpener opener;
    EXPECT_TRUE(openReleaseURL(QStringLiteral("https://example.org/download/veltrane-1.5")));
    testsupport::FakeDesktopOpener::expectNoToken(opener.environment());
    // The URL stands alone between the newlines: the opener got it as its one argument.
    EXPECT_EQ(opener.arguments(), "\nhttps://example.org/download/veltrane-1.5\n");
}

} // namespace
} // namespace veltrane
