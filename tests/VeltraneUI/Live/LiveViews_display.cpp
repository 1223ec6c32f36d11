// The live views on a store whose live session runs on a scripted run: what each shows as the
// phases move, that every action reaches the run through the store, and the mark popover's
// opening, words and closing.

#include "InkText.hpp"
#include "LiveControls.hpp"
#include "LiveProgress.hpp"
#include "LiveStrip.hpp"

#include "LiveWidgets.hpp"
#include "SharedViews.hpp"
#include "Theme/Screens.hpp"
#include "ViewFixture.hpp"
#include "support/QtPrinters.hpp"

#include "kit/HangGuard.hpp"
#include "kit/MuteClaimLink.hpp"
#include "library/RecordingLibrary.hpp"
#include "snapshot/Format.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;
using Strings = std::vector<std::string>;

// Finds a button by its object name. The result may be null when no such child exists, and
// visible() counts null as not visible, so a "not visible" check passes both for a hidden button
// and for one never made. Where a test goes on to use the button, it asserts on it first.
QPushButton* button(const QWidget& parent, const char* name) { return child<QPushButton>(parent, name); }

// Shown, as the person at the window sees it.
bool visible(const QWidget* widget) { return widget && widget->isVisible(); }

// A focusing session with a fixed start, so times can be worked out by hand: 36000 is ten hours in
// seconds and shows as 10:00:00. With no refusal given, Detach is allowed; with one, its text
// becomes the reason in Detach's tooltip.
LiveRun::State focusing(std::optional<std::string> refusal = std::nullopt) {
    auto state = runState(Phase::Focusing{});
    state.live.detachRefusal = std::move(refusal);
    state.live.started = 36000;
    return state;
}

// Takes one LiveControls through the phases in turn. The list of sent commands is never cleared,
// so each check names everything sent so far, which also catches a command sent twice or by a mere
// change of phase.
TEST(LiveControlsView, FollowsThePhasesAndSendsEachActionThroughTheStore) {
    ViewFixture f;
    auto& run = f.startLive();
    auto& controls = f.add<LiveControls>();
    f.showHost({900, 60});
    EXPECT_EQ(controls.objectName(), "LiveControls");

    // Connecting: the spinner, the word and Stop alone.
    ASSERT_TRUE(controls.shown());
    EXPECT_TRUE(visible(child(controls, "spinner")));
    EXPECT_EQ(labelText(*child(controls, "status"), "title"), "Connecting");
    EXPECT_EQ(child<SymbolMark>(controls, "symbol")->symbol(), "cable.connector");
    for (const char* hidden : {"detach", "reattach", "mark", "openAsReplay"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(visible(button(controls, hidden)));
    }
    EXPECT_FALSE(visible(child(controls, "mistWait")));
    ASSERT_TRUE(visible(button(controls, "stop")));
    EXPECT_EQ(button(controls, "stop")->toolTip(), plainToolTip("End the focus. The session stays on screen."));
    // The press only leaves a command with the scripted run. The phase moves when the test shows
    // the next state, so a press and its outcome are checked apart.
    QTest::mouseClick(button(controls, "stop"), Qt::LeftButton);
    EXPECT_EQ(ViewFixture::sent(run), Strings{"stop"});

    // Focusing with a refusal: the dot, and Detach disabled with the reason.
    f.show(focusing("the radios are not locked on the client yet"));
    EXPECT_FALSE(visible(child(controls, "spinner")));
    EXPECT_TRUE(visible(child(controls, "recordingDot")));
    EXPECT_TRUE(visible(child(controls, "recording")));
    EXPECT_FALSE(visible(child(controls, "status")));
    // The pointer is kept through the later phases: the button is hidden, disabled and given new
    // help in place, not made anew for each state.
    auto* detach = button(controls, "detach");
    ASSERT_TRUE(visible(detach));
    EXPECT_FALSE(detach->isEnabled());
    EXPECT_EQ(detach->toolTip(), plainToolTip("Not now: the radios are not locked on the client yet"));
    EXPECT_TRUE(visible(button(controls, "mark")));

    // The refusal goes: the help text follows, and a press detaches.
    f.show(focusing());
    EXPECT_TRUE(detach->isEnabled());
    EXPECT_EQ(detach->toolTip(), plainToolTip(QString::fromUtf8(ControlTexts::detachHelp)));
    QTest::mouseClick(detach, Qt::LeftButton);
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"stop", "detach"}));

    // Detached: Reattach, Mark and Stop with the detached help text.
    auto detached = runState(Phase::Detached{});
    f.show(detached);
    EXPECT_FALSE(visible(detach));
    EXPECT_EQ(labelText(*child(controls, "status"), "title"), "Sensor detached");
    auto* reattach = button(controls, "reattach");
    ASSERT_TRUE(visible(reattach));
    EXPECT_EQ(reattach->toolTip(), plainToolTip(QString::fromUtf8(ControlTexts::reattachHelp)));
    EXPECT_TRUE(visible(button(controls, "mark")));
    // Stop carries other help here than while connecting, because a detached sensor may still have
    // a recording to hand over.
    EXPECT_EQ(button(controls, "stop")->toolTip(),
              plainToolTip("End the session. A sensor that answers hands over its recording first."));
    QTest::mouseClick(reattach, Qt::LeftButton);
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"stop", "detach", "reattach"}));

    // Failed: the word and nothing to press.
    f.show(runState(Phase::failed("sensor not reachable: gone")));
    EXPECT_EQ(labelText(*child(controls, "status"), "title"), "Stopped");
    // Stop is in this list, unlike in the connecting check above: a failed session has nothing
    // left to end.
    for (const char* hidden : {"detach", "reattach", "mark", "stop", "openAsReplay"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(visible(button(controls, hidden)));
    }
}

TEST(LiveControlsView, OpensTheRecordingOnlyOnceMistsLateEventsAreIn) {
    Folder folder("live");
    // The folder has to hold a recording, since the end of this test really opens it and waits for
    // the store to be ready.
    folder.recording(std::nullopt);
    ViewFixture f;
    f.startLive();
    auto& controls = f.add<LiveControls>();
    f.showHost({900, 60});

    auto polled = mistState();
    polled.polling = true;
    polled.stopped = 5;
    auto finished = runState(Phase::Finished{}, folder.path);
    finished.mist = polled;
    f.show(finished);
    // Everything below rests on the store naming Mist as what it waits for, so the test stops here
    // if it does not.
    ASSERT_EQ(f.store->leaveWait(), LiveRun::Wait::mist);
    EXPECT_EQ(labelText(*child(controls, "status"), "title"), "Finished");
    EXPECT_FALSE(visible(child(controls, "spinner"))) << "the phase's spinner is gone";
    auto* wait = child(controls, "mistWait");
    ASSERT_TRUE(visible(wait));
    EXPECT_EQ(labelText(*wait, "waitingForMist"), "Waiting for Mist");
    // Two widgets go by the name "spinner". Searching inside the wait picks its own one, while the
    // search from the controls above is for the phase's.
    EXPECT_TRUE(visible(child(*wait, "spinner")));
    EXPECT_EQ(wait->toolTip(), plainToolTip(QString::fromUtf8(ControlTexts::mistHelp)));
    auto* open = button(controls, "openAsReplay");
    ASSERT_TRUE(visible(open));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(open->toolTip(), plainToolTip("Available once Mist\u2019s late events are in. Opening now would leave them out."));

    // Polling ends: the wait goes and the recording can be opened.
    auto cutOff = polled;
    // Only the polling flag differs from the state before; the rest of the Mist state is copied.
    // The change in the button therefore comes from the polling alone.
    cutOff.polling = false;
    finished.mist = cutOff;
    f.show(finished);
    EXPECT_FALSE(visible(wait));
    EXPECT_TRUE(open->isEnabled());
    EXPECT_EQ(open->toolTip(), plainToolTip("Open the recording to play it back from the start"));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(f.store->opening(), std::nullopt) << "opened in a step of its own";
    // The press only schedules the opening. Until the pending step is delivered here, opening()
    // stays empty, as the check above shows.
    ViewFixture::deliver();
    EXPECT_EQ(f.store->opening(), folder.path);
    EXPECT_FALSE(controls.shown()) << "the live session gave way to the recording";
    EXPECT_FALSE(visible(open));
    // The opening is under way but not done at this point. Waiting for ready sees the load through
    // instead of ending the test in the middle of it.
    EXPECT_TRUE(f.releaseUntil([&] { return f.store->state() == SessionStore::State::ready(); }));
}

TEST(LiveControlsView, TheElapsedTimeMovesWithTheStoreClockOnceASecond) {
    ViewFixture f;
    f.startLive();
    auto& controls = f.add<LiveControls>();
    f.showHost({900, 60});
    f.show(focusing());
    auto* elapsed = child<QLabel>(controls, "elapsed");
    // The fixture's clock still reads the session's start, 36000, so the difference is nothing.
    EXPECT_EQ(elapsed->text(), "0:00");
    EXPECT_EQ(controls.elapsedTimer().interval(), 1000);
    // No change of the store: only the timer can move it.
    f.clock->set(36000 + 3599);
    // 3599 seconds are 59 minutes and 59 seconds, the last value without an hours part. The
    // retrying compare keeps the event loop running, without which the timer could not fire; five
    // seconds leave room for several ticks.
    QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QStringLiteral("59:59"), 5000);
    // One second more is 3600, where the hours part appears and the minutes get two digits.
    f.clock->set(36000 + 3600);
    QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QStringLiteral("1:00:00"), 5000);
    // Finished: the snapshot's duration, whatever the clock says.
    f.show(runState(Phase::Finished{}));
    // The clock still stands at 39600, so 0:42 has to come from the duration. The half second of
    // 42.5 is not shown, and the label follows at once, without waiting for a tick of the timer.
    f.store->setDuration(42.5);
    EXPECT_EQ(elapsed->text(), "0:42");
}

TEST(MarkButtonView, ThePopoverNamesTheMarkAndClosesHoweverItIsLeft) {
    ViewFixture f;
    auto& run = f.startLive();
    auto& controls = f.add<LiveControls>();
    f.showHost({900, 60});
    f.show(focusing());
    auto* mark = controls.markButton();
    auto* popover = mark->popover();
    auto* field = popover->field();
    EXPECT_EQ(mark->toolTip(), plainToolTip("Mark this moment (Ctrl+Shift+M)")) << "the key in this platform's text";
    EXPECT_FALSE(popover->isVisible());

    // A press marks the moment; the store names it and the popover opens under the button with the
    // clock's time, since the run has not listed the mark yet.
    f.clock->set(36000 + 65);
    QTest::mouseClick(mark, Qt::LeftButton);
    // naming() holds the index of the mark being named, counted from zero. It is set by the press
    // itself, before any state has listed the mark.
    EXPECT_EQ(f.store->naming(), 0);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // 36065 seconds are 10 hours, 1 minute and 5 seconds.
    EXPECT_EQ(popover->time()->text(), "Marked at 10:01:05");
    EXPECT_EQ(field->placeholderText(), "Describe the issue");
    EXPECT_EQ(field->width(), 320);
    // The popover is a window of its own, so its geometry is in screen coordinates. The button's
    // lower edge has to be mapped to the same ones before the two can be compared.
    const QPoint under = mark->mapToGlobal(QPoint(0, mark->height()));
    EXPECT_EQ(popover->geometry().top(), under.y()) << "it hangs from the button";
    // Listed: the mark's own time.
    auto listed = focusing();
    // The listed time is four seconds before the clock's 36065, so the text tells which of the two
    // it was taken from.
    listed.live.marks = {{36000 + 61, std::nullopt}};
    f.show(listed);
    EXPECT_EQ(popover->time()->text(), "Marked at 10:01:01");

    // Typing sends nothing; Return sends the words as typed.
    QTest::keyClicks(field, "  door");
    EXPECT_EQ(ViewFixture::sent(run), Strings{"mark"});
    QTest::keyClick(field, Qt::Key_Return);
    // The command is the verb, the mark's index and the words. The three spaces are the separator
    // and the two typed before "door", so nothing was trimmed.
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"mark", "markText 0   door"}));
    EXPECT_EQ(f.store->naming(), std::nullopt);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(field->text().isEmpty());

    // Blank words from the menu's mark: nothing sent, closed by Done, and the field empty next time.
    f.store->markMoment();
    // The index goes up with each mark of the session, so words typed now would belong to the
    // second mark and not the one named before.
    EXPECT_EQ(f.store->naming(), 1);
    ASSERT_TRUE(popover->isVisible());
    QTest::keyClicks(field, " \t ");
    QTest::mouseClick(popover->done(), Qt::LeftButton);
    // The second "mark" is the moment itself. No "markText 1" follows it: blank words leave the
    // mark in place but unnamed.
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"mark", "markText 0   door", "mark"}));
    EXPECT_FALSE(popover->isVisible());
    f.store->markMoment();
    ASSERT_TRUE(popover->isVisible());
    // The blanks were never sent, yet they are cleared too; otherwise they would stand before the
    // words for this next mark.
    EXPECT_TRUE(field->text().isEmpty());

    // A click outside the popover commits too.
    QTest::keyClicks(field, "lift");
    // The position is relative to the popover, so the negative values lie above and to the left of
    // it. An open popup receives presses outside its own area, which is why the click is sent to
    // the popover itself.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(run.commands().back(), "markText 2 lift");
    EXPECT_EQ(f.store->naming(), std::nullopt);

    // Words for a session that is no longer live go nowhere.
    f.store->markMoment();
    ASSERT_TRUE(popover->isVisible());
    QTest::keyClicks(field, "late");
    // Taken after the mark was made, so that command is already counted and only what leaving
    // sends can add to it.
    const auto before = run.commands().size();
    f.store->leaveNow();
    // Puts the index of the fourth mark back after the session has gone. commitWords then has a
    // mark to commit for, so it is the lack of a live session that holds the words back.
    f.store->setNaming(3);
    mark->commitWords();
    EXPECT_EQ(run.commands().size(), before + 1) << "only the run's end";
    EXPECT_EQ(run.commands().back(), "end");
    EXPECT_FALSE(popover->isVisible());
}

TEST(LiveProgressView, StepsFillInAndAFailedStartOffersItsRecoveries) {
    ViewFixture f;
    auto& run = f.startLive();
    auto& progress = f.add<LiveProgress>();
    f.showHost();
    EXPECT_EQ(progress.objectName(), "LiveProgress");
    EXPECT_EQ(labelText(progress, "progressTitle"), "Starting the session");

    auto state = runState(Phase::Discovering{});
    SensorStatus::RadioLine capA;
    capA.radio = Radio::capA;
    capA.present = true;
    capA.type = "monitor";
    state.live.sensor = SensorStatus();
    state.live.sensor->radios = {capA};
    // The offset and its error are both in seconds. The detail shows -0.0123 to three decimals as
    // 0.012 s with a true minus sign, and the error of 0.0004 in milliseconds as 0.4 ms.
    state.live.clock = ClockOffset{-0.0123, 0.0004, 0};
    f.show(state);
    const auto step = [&](const char* name) { return child(progress, name); };
    EXPECT_EQ(child(*step("stepRadios"), "mark")->accessibleName(), "done");
    EXPECT_EQ(labelText(*step("stepRadios"), "title"), "Radios");
    EXPECT_EQ(labelText(*step("stepRadios"), "detail"), "capA only in monitor mode");
    EXPECT_EQ(child(*step("stepClock"), "mark")->accessibleName(), "done");
    EXPECT_EQ(labelText(*step("stepClock"), "detail"), "Pi \u2212 Mac \u22120.012 s \u00b1 0.4 ms");
    // The state says nothing about the client yet, so that step stays pending with a dash in place
    // of a detail.
    EXPECT_EQ(child(*step("stepClient"), "mark")->accessibleName(), "pending");
    EXPECT_EQ(labelText(*step("stepClient"), "detail"), "\u2014");
    EXPECT_EQ(child<QLabel>(*step("stepClient"), "title")->width(), 140);
    EXPECT_FALSE(visible(child(progress, "failure")));
    EXPECT_FALSE(visible(button(progress, "resetRadios")));
    EXPECT_FALSE(visible(button(progress, "takeOver")));

    // Failed in the radios while another session holds the sensor: both recoveries.
    auto failed = state;
    failed.live.phase = Phase::failed("the radios are not ready: capB");
    // The message comes from the phase's text, while the offers come from other fields: the failed
    // radios bring the reset, and the holder below brings the take-over.
    failed.live.sensorFailure = SensorFailure::radios({Radio::capB});
    failed.live.heldBy = SensorHolder{"other", "lab", std::nullopt, false};
    f.show(failed);
    ASSERT_TRUE(visible(child(progress, "failure")));
    EXPECT_EQ(child<SymbolLabel>(progress, "failure")->text(), "the radios are not ready: capB");
    auto* reset = button(progress, "resetRadios");
    auto* takeOver = button(progress, "takeOver");
    ASSERT_TRUE(visible(reset));
    ASSERT_TRUE(visible(takeOver));
    // The reset has no tooltip on this page, unlike the strip's button of the same name.
    EXPECT_TRUE(reset->toolTip().isEmpty());
    EXPECT_EQ(takeOver->toolTip(), plainToolTip("Start again, ending the other session\u2019s hold on the sensor"));
    QTest::mouseClick(takeOver, Qt::LeftButton);
    QTest::mouseClick(reset, Qt::LeftButton);
    // Lets pending work run before the commands are read. They must still arrive in the order of
    // the presses.
    f.settle();
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"takeOver", "resetRadios"}));

    // A failed connection shows the message alone.
    auto connection = failed;
    connection.live.phase = Phase::failed("sensor not reachable: gone");
    connection.live.sensorFailure = SensorFailure::connection("gone");
    // The state is a copy of the one before, so the holder has to be taken out or the take-over
    // would still have its reason.
    connection.live.heldBy.reset();
    f.show(connection);
    EXPECT_EQ(child<SymbolLabel>(progress, "failure")->text(), "sensor not reachable: gone");
    EXPECT_FALSE(visible(reset));
    EXPECT_FALSE(visible(takeOver));
}

// Through the store's own live run: a sensor that never answers the claim, then Stop. The session
// ended before it recorded anything, so nothing of it is kept (the folder it made goes and the
// library lists nothing), and the window says so where a failed start says why.
TEST(LiveProgressView, AStopBeforeTheSensorAnsweredKeepsNothingAndSaysSo) {
    // The claim is never answered, so any step that waited for it without a limit would never
    // return. The guard's text names that case.
    const testkit::HangGuard guard("a live session whose claim never answers");
    Folder recordings("recordings");
    StoreFixture f;
    // Declared after the fixture so that it is destroyed first: the views in its layout become its
    // children and hold a reference to the fixture's store.
    QWidget host;
    auto* stack = new QVBoxLayout(&host);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* controls = new LiveControls(*f.store);
    auto* progress = new LiveProgress(*f.store);
    stack->addWidget(controls);
    stack->addWidget(progress);
    host.resize(820, 420);
    host.show();

    const auto sensor = std::make_shared<testkit::MuteClaimLink>();
    LiveOptions options(liveClient());
    options.channel = SweepChannel{5180, std::nullopt, std::nullopt};
    SessionStart start(options, sensor, "lab-pi", false, std::nullopt);
    start.record = recordings.path / "session";
    f.store->startLive(start);
    // Stop has to arrive while the claim is out and unanswered, so the test goes on only once the
    // claim has been made.
    ASSERT_TRUE(sensor->claimed(std::chrono::seconds(10)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.store->live() && f.store->live()->phase.is<Phase::Connecting>(); }, 10000));

    f.store->stop();
    // The session ends as failed and not as finished, which is what brings up the progress page's
    // failure line with the reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->live() && f.store->live()->phase.failure(); }, 10000));
    EXPECT_EQ(f.store->live()->phase, Phase::failed(LiveRun::unrecordedText));
    QApplication::processEvents();
    ASSERT_TRUE(visible(child(*progress, "failure")));
    EXPECT_EQ(child<SymbolLabel>(*progress, "failure")->text(), QString::fromUtf8(LiveRun::unrecordedText));
    EXPECT_FALSE(f.store->snapshot()) << "no verdict is built for a session that recorded nothing";
    EXPECT_TRUE(f.port->jobs.empty());
    EXPECT_FALSE(std::filesystem::exists(recordings.path / "session")) << "the folder made for nothing stayed";
    EXPECT_TRUE(RecordingLibrary().load(recordings.path).empty());
    saveShot(grabbed(host), "live-ended-unrecorded.png");
}

TEST(LiveStripView, TakesNoRoomWithoutALineAndShowsTheFailureOnceTheSnapshotDoes) {
    ViewFixture f;
    auto& run = f.startLive();
    auto& strip = f.add<LiveStrip>(!f.store->snapshot());
    f.host->layout()->addWidget(new QLabel("below"));
    // The strip does not look at the snapshot itself; its owner tells it through setProgress, as
    // the test does here. The strip is the connection's context, so the connection ends with it.
    QObject::connect(f.store.get(), &SessionStore::snapshotChanged, &strip,
                     [&] { strip.setProgress(!f.store->snapshot()); });
    f.showHost({900, 300});
    EXPECT_EQ(strip.objectName(), "LiveStrip");
    EXPECT_FALSE(visible(&strip)) << "no line, no strip";

    // A failure before the first snapshot is the progress page's.
    auto failed = runState(Phase::failed("the radios are not ready: capA"));
    failed.live.sensorFailure = SensorFailure::radios({Radio::capA});
    failed.live.heldBy = SensorHolder{"other", "lab", std::nullopt, false};
    f.show(failed);
    EXPECT_FALSE(visible(&strip));

    // Once the panes show, the strip carries it with its recoveries.
    f.store->handleChange(snapshotChange(focusing(), 20), f.store->token());
    f.settle();
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_FALSE(strip.progress());
    // The same state as before, which then left the strip hidden. Only the progress flag has
    // changed since.
    f.show(failed);
    ASSERT_TRUE(visible(&strip));
    auto* row = child(strip, "failureRow");
    ASSERT_TRUE(visible(row));
    EXPECT_EQ(child<SymbolLabel>(*row, "failure")->text(), "the radios are not ready: capA");
    auto* reset = button(*row, "resetRadios");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->toolTip(), plainToolTip(QString::fromUtf8(StripTexts::resetRadiosHelp)));
    QTest::mouseClick(button(*row, "takeOver"), Qt::LeftButton);
    QTest::mouseClick(reset, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(ViewFixture::sent(run), (Strings{"takeOver", "resetRadios"}));

    // A strip made with lines before it has a place waits for one instead of opening a window.
    auto* loose = new LiveStrip(*f.store, false);
    // The failure is still current, so this strip has lines to show. With no parent, showing it
    // would open a window, so it stays hidden until the layout takes it in below.
    EXPECT_TRUE(loose->isHidden());
    EXPECT_FALSE(loose->isWindow() && loose->isVisible());
    f.host->layout()->addWidget(loose);
    EXPECT_TRUE(visible(loose));
    delete loose;

    // Ended early with a recording: only the note.
    auto ended = runState(Phase::Finished{}, "/tmp/live");
    ended.live.failure = "the sensor stopped answering";
    // The session was detached, and yet no detach row may come up: once it is finished there is
    // nothing to reattach.
    ended.live.detached = LiveState::Detached{36000, true, true};
    f.show(ended);
    // Compared with null and not merely checked as hidden: rows that no longer apply are removed
    // from the strip.
    EXPECT_EQ(child(strip, "failureRow"), nullptr);
    EXPECT_EQ(child(strip, "detachRow"), nullptr);
    auto* note = child(strip, "failureNote");
    ASSERT_TRUE(visible(note));
    EXPECT_EQ(child<SymbolLabel>(*note, "failure")->text(), "the sensor stopped answering");
    EXPECT_EQ(labelText(*note, "kept"), "The session up to here is on screen and in its recording.");
}

TEST(LiveStripView, DetachAndWarningRowsActAndKeepTheirWidgetsWhileTheyStayTheSame) {
    ViewFixture f;
    auto& run = f.startLive();
    auto& strip = f.add<LiveStrip>(false);
    f.showHost({900, 300});

    auto detached = runState(Phase::Detached{});
    // 36005 is five seconds past ten, the 10:00:05 of the line below.
    detached.live.detached = LiveState::Detached{36005, false, false};
    SensorPower power;
    power.battery = SensorPower::Battery{3.91, std::nullopt, false};
    detached.live.power = power;
    detached.live.lock = LockProposal{};
    // The warning needs both parts: a radio locked on channel 44 and AWDL up on the Mac. The
    // channel in its text is taken from this lock.
    detached.live.lock->capA = LockProposal::Lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz5, 44, 20),
                                                  LockProposal::Reason::Serving{});
    MacWiFi mac;
    mac.awdl = true;
    detached.live.macWiFi = mac;
    f.show(detached);
    ASSERT_TRUE(visible(&strip));
    auto* detach = child(strip, "detachRow");
    ASSERT_TRUE(visible(detach));
    EXPECT_EQ(child<SymbolLabel>(*detach, "detachLine")->text(),
              "Sensor detached since 10:00:05 \u00b7 cells 3.91 V. Unplug it and walk with the user");
    EXPECT_EQ(child<SymbolLabel>(*detach, "detachLine")->mark()->symbol(), "figure.walk");
    EXPECT_EQ(child(*detach, "spinner"), nullptr);
    auto* reattach = button(*detach, "reattach");
    ASSERT_TRUE(reattach);
    EXPECT_EQ(reattach->toolTip(), plainToolTip("Take the captures back from the sensor now"));
    QTest::mouseClick(reattach, Qt::LeftButton);
    EXPECT_EQ(ViewFixture::sent(run), Strings{"reattach"});

    auto* row = child<WarningRow>(strip, "warningRow");
    ASSERT_TRUE(visible(row));
    EXPECT_EQ(row->text()->text(), "AirDrop and Handoff transmit on ch 44, where the sensor listens. Take awdl0 down in "
                                   "Terminal, with an admin password.");
    auto* command = child<TerminalCommand>(*row, "terminalCommand");
    ASSERT_TRUE(command);
    EXPECT_EQ(labelText(*command, "command"), "sudo ifconfig awdl0 down");
    QTest::mouseClick(command->button(), Qt::LeftButton);
    EXPECT_TRUE(command->copied());

    // A change that leaves the lines as they were keeps the rows (and the copy's "Copied").
    auto busier = detached;
    busier.live.framesPerSecond[Radio::capA] = 900;
    f.show(busier);
    // The same address means the row was not rebuilt. A new one would have lost the "Copied" state
    // that the press left in the widget.
    EXPECT_EQ(child<TerminalCommand>(strip, "terminalCommand"), command);
    EXPECT_TRUE(command->copied());

    // Reattached: fetching, with the spinner and the arrow, and nothing to press.
    auto fetching = runState(Phase::Focusing{});
    fetching.live.fetching = true;
    f.show(fetching);
    // Looked up again, because a row whose line changes may be replaced and the earlier pointer
    // would then be stale.
    detach = child(strip, "detachRow");
    ASSERT_TRUE(visible(detach));
    EXPECT_EQ(child<SymbolLabel>(*detach, "detachLine")->text(), "Fetching the sensor\u2019s recording");
    EXPECT_EQ(child<SymbolLabel>(*detach, "detachLine")->mark()->symbol(), "arrow.down.circle");
    EXPECT_TRUE(visible(child(*detach, "spinner")));
    EXPECT_EQ(button(*detach, "reattach"), nullptr);
    // The new state carries neither the lock nor the Mac's Wi-Fi, so the warning goes along with
    // its reasons.
    EXPECT_EQ(child(strip, "warningRow"), nullptr);

    // The fetch ends: the strip goes.
    f.show(runState(Phase::Focusing{}));
    EXPECT_FALSE(visible(&strip));
}

} // namespace
} // namespace veltrane
