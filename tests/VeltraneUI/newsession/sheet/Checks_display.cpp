// The checks view and the sensor update button, found by object name: what shows for the model's
// states, which buttons are there and whether they can be pressed.

#include "NewSessionChecks.hpp"
#include "Palette.hpp"
#include "SheetFixture.hpp"
#include "SheetParts.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Theme/Screens.hpp"
#include "support/QtPrinters.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Fixture for the checks view and for the update button on its own. The tests change the shared
// model and its updater through setters, then read the result from the widgets. Where a click
// starts work, that work sits in the fixture's port until releaseAll, which lets a test look at
// the state in between. The view can replace its lines when the state changes, so tests look
// widgets up again after a change instead of keeping old pointers.
struct ChecksTest : sheettest::SheetFixture {
    // The base set-up runs first, as it provides the model. The light appearance is then fixed
    // because the tests compare with literal colours such as 0xD03B3B.
    void SetUp() override {
        SheetFixture::SetUp();
        applyAppearance(Appearance::light);
    }
    // Keeps the order of lineWidgets(), so a comparison checks the sequence of the lines as well
    // as which ones exist.
    static std::vector<QString> names(const NewSessionChecks& checks) {
        std::vector<QString> out;
        for (QWidget* line : checks.lineWidgets()) out.push_back(line->objectName());
        return out;
    }
    // Changes a copy of the sensor line and hands it back through the setter, which leaves its
    // other fields as they were. The reset text is what the reset button test relies on to have a
    // button to find.
    void withReset() {
        auto line = model->sensorLine();
        line.reset = "capB not in the sensor. A roam to another channel goes unseen.";
        model->setSensorLine(line);
    }
};

// One view lives through both halves: first the untouched model, then a failed sensor check set
// while the view is on screen. The second half therefore also tests that an open view follows the
// model.
TEST_F(ChecksTest, TheStartingStateDrawsThreeChildren) {
    NewSessionChecks checks(*model);
    // The 520 pixels matter further down: the text beside the caption must get more than 300 of
    // them and still be too narrow for the long message.
    checks.resize(520, 200);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    // The whole list is compared, so a stray note, button or result line in the starting state
    // fails here too.
    EXPECT_EQ(names(checks), (std::vector<QString>{"checks.sensor", "checks.divider", "checks.tshark"}));
    for (const char* line : {"checks.sensor", "checks.tshark"}) {
        SCOPED_TRACE(line);
        auto* dot = checks.findChild<QWidget*>(line)->findChild<StatusDot*>();
        ASSERT_TRUE(dot);
        // While a check is pending the dot has the text's secondary colour at half opacity. Both
        // are resolved against the widget itself.
        EXPECT_EQ(dot->color(), withAlpha(resolve(Ink::secondary(), dot), 0.5));
        auto* text = checks.findChild<ClampedText*>(QString(line) + ".text");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->shownLines(), QStringList{"checking"});
        EXPECT_EQ(text->color(), resolve(Ink::secondary(), text));
    }
    EXPECT_EQ(checks.findChild<QLabel*>("checks.sensor.caption")->text(), "Sensor");
    EXPECT_GE(checks.findChild<QWidget*>("checks.sensor")->height(), 40);

    // A failed check paints dot and text red, a long text is cut in the middle with the whole as tooltip.
    auto line = model->sensorLine();
    // This is a local copy, so nothing changes on screen until setSensorLine is called.
    line.ok = false;
    line.text = "No answer from pi within 8 s. Check that it has power and that its cable reaches this Mac, then wait";
    model->setSensorLine(line);
    // Looked up anew, since the label found in the loop above may have been replaced when the line
    // changed.
    auto* text = checks.findChild<ClampedText*>("checks.sensor.text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->color(), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(checks.findChild<QWidget*>("checks.sensor")->findChild<StatusDot*>()->color(), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(text->toolTip(), plainToolTip(QString::fromUtf8(line.text)));
    // Once laid out: the room beside the caption, too little for the whole text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->width() > 300; }));
    // A status text stays on one line however long it is, unlike a note, which may take two.
    ASSERT_EQ(text->shownLines().size(), 1);
    // 0x2026 is the ellipsis character. Together with the next two checks it shows that the start
    // and the end both survive and the cut lies between them.
    EXPECT_TRUE(text->shownLines()[0].contains(QChar(0x2026)));
    EXPECT_TRUE(text->shownLines()[0].startsWith("No answer")) << "cut in the middle";
    EXPECT_TRUE(text->shownLines()[0].endsWith("wait"));
}

TEST_F(ChecksTest, NotesAreCutToTwoLinesButMacNotesShowWhole) {
    std::string longText;
    // Twelve times 40 characters plus the 7 of the ending make 487, far more than two lines hold
    // at this width.
    for (int i = 0; i < 12; ++i) longText += "the sensor's Ethernet runs at 100 Mb/s, ";
    longText += "the end";
    auto line = model->sensorLine();
    // Set before the view exists, so the view must pick the note up when it is built and not just
    // on a later change.
    line.notes = {longText};
    model->setSensorLine(line);
    NewSessionChecks checks(*model);
    checks.resize(520, 400);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    auto* note = checks.findChild<ClampedText*>("checks.sensorNote.text");
    ASSERT_TRUE(note);
    // The number of lines and the place of the cut depend on the width, so they are read after the
    // layout has given the label its room.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->width() > 300; }));
    const QStringList shown = note->shownLines();
    ASSERT_EQ(shown.size(), 2);
    // A note loses its end, where the one-line status text loses its middle.
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_EQ(note->toolTip(), plainToolTip(QString::fromUtf8(longText))) << "the whole text as its tooltip";

    // A Mac note takes the lines it needs, without a tooltip.
    ClampedText whole(QString::fromStdString(longText), Ink::secondary(), 0);
    // The last constructor argument, 0, lifts the limit on lines. The height is taken from
    // heightForWidth for the same 400 pixels, so the widget is as tall as its wrapped text needs.
    whole.resize(400, whole.heightForWidth(400));
    EXPECT_GT(whole.shownLines().size(), 2);
    // The lines are joined with blanks because the closing words could be wrapped apart. Finding
    // them at the end shows that nothing was cut there.
    EXPECT_TRUE(whole.shownLines().join(' ').endsWith("the end"));
}

TEST_F(ChecksTest, ResetRadiosFollowsResettingAndTheUpdater) {
    linked();
    withReset();
    NewSessionChecks checks(*model);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    // A lookup on each call instead of a stored pointer, since a state change can replace the
    // button.
    const auto reset = [&] { return checks.findChild<QPushButton*>("checks.resetRadios"); };
    ASSERT_TRUE(reset());
    EXPECT_TRUE(reset()->isEnabled());
    struct Case {
        const char* name;
        SensorUpdater::State state;
        bool resetting;
        bool enabled;
    };
    // The button is off while a reset, an update or a restart is under way. A finished state,
    // failed or restarted, gives it back.
    const Case cases[] = {
        {"resetting", SensorUpdater::Idle{}, true, false},
        {"updating", SensorUpdater::Running{SensorUpdate::Step::sending}, false, false},
        {"restarting", SensorUpdater::Restarting{}, false, false},
        {"after a failed update", SensorUpdater::Failed{"Building failed", std::nullopt}, false, true},
        {"after a restart", SensorUpdater::Restarted{"The sensor is restarting.", true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so both values are set each time. Otherwise the resetting
        // flag of the first case would keep the button off in the later ones.
        model->updater()->setState(c.state);
        model->setResetting(c.resetting);
        ASSERT_TRUE(reset());
        EXPECT_EQ(reset()->isEnabled(), c.enabled);
    }

    // A press starts the model's reset, which disables its own button.
    model->updater()->setState(SensorUpdater::Idle{});
    QTest::mouseClick(reset(), Qt::LeftButton);
    // The model reports the reset straight after the click, while the button is polled for below.
    // The null check there covers a moment in which no button is found.
    EXPECT_TRUE(model->resetting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return reset() && !reset()->isEnabled(); }));
}

TEST_F(ChecksTest, RemoveAndRestartShowOnlyWhenTheyApply) {
    linked();
    // The first list of the report is empty and the second names one recording; that second entry
    // is what brings up the Remove button.
    model->setLeftovers(SensorLeftovers::Report{{}, {"20261227-100000-0002"}});
    NewSessionChecks checks(*model);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    auto* remove = checks.findChild<QPushButton*>("checks.remove");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), "Remove");
    EXPECT_FALSE(checks.findChild<QPushButton*>("checks.restart"));
    // The third value decides about the restart button: with true it is there, and with false, a
    // few lines down, the same result shows none.
    model->updater()->setState(SensorUpdater::Updated{{"2.0", 3, true, false}});
    auto* restart = checks.findChild<QPushButton*>("checks.restart");
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->text(), "Restart Sensor");
    auto* mark = checks.findChild<QWidget*>("checks.updateResult")->findChild<SymbolMark*>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(mark->color(), QColor(0x0C, 0xA3, 0x0C));
    model->updater()->setState(SensorUpdater::Updated{{"2.0", 3, false, false}});
    EXPECT_FALSE(checks.findChild<QPushButton*>("checks.restart"));

    // Remove runs the model's removal on the port; its end takes the button away.
    QTest::mouseClick(checks.findChild<QPushButton*>("checks.remove"), Qt::LeftButton);
    // The removal waits in the port until this call, so the button can disappear only from here
    // on.
    port->releaseAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !checks.findChild<QPushButton*>("checks.remove"); }));
    // Searches all the commands the link has seen, because others may have gone over it as well.
    EXPECT_TRUE(std::any_of(link->seen.begin(), link->seen.end(), [](const SensorCommand& c) {
        return std::holds_alternative<SensorCommand::RecordRemove>(c.value);
    }));
}

TEST_F(ChecksTest, TheUpdateButtonByStateAndFit) {
    const SensorFit updatable = fit("1.0", 2);
    // The table below needs an updatable fit. If the fixture's values stopped giving one, the test
    // ends here instead of failing in case after case.
    ASSERT_TRUE(updatable.updatable);
    // Differs from the other fit in the one flag, so a difference between their cases comes from
    // that flag alone.
    SensorFit stuck = updatable;
    stuck.updatable = false;
    struct Case {
        const char* name;
        std::optional<SensorFit> fit;
        SensorUpdater::State state;
        bool button, indicator;
        QString step; // with Cancel beside it
    };
    // The button needs an updatable fit and an updater at rest, and a cancelled update counts as
    // at rest. Running states show the indicator with a step text, while restarting has the
    // indicator but an empty step, hence no Cancel.
    const Case cases[] = {
        {"no fit", std::nullopt, SensorUpdater::Idle{}, false, false, {}},
        {"not updatable", stuck, SensorUpdater::Idle{}, false, false, {}},
        {"not updatable, updated", stuck, SensorUpdater::Updated{}, false, false, {}},
        {"updatable", updatable, SensorUpdater::Idle{}, true, false, {}},
        {"sending", updatable, SensorUpdater::Running{SensorUpdate::Step::sending}, false, true, "Sending the sources…"},
        {"building", updatable, SensorUpdater::Running{SensorUpdate::Step::building}, false, true, "Building veltrane-cap…"},
        {"installing", updatable, SensorUpdater::Running{SensorUpdate::Step::installing}, false, true, "Installing…"},
        {"restarting", updatable, SensorUpdater::Restarting{}, false, true, {}},
        {"cancelled", updatable, SensorUpdater::Failed{SensorUpdater::cancelledText, std::nullopt}, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the state is set, so each button has to follow the updater's change. The
        // callback is empty because nothing is pressed in this loop.
        SensorUpdateButton button(model->updater(), c.fit, [] {});
        model->updater()->setState(c.state);
        button.resize(240, 30);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        // isVisible() is true only if the parents are shown too, so these checks come after the
        // window is exposed.
        EXPECT_EQ(button.button()->isVisible(), c.button);
        EXPECT_EQ(button.indicator()->isVisible(), c.indicator);
        EXPECT_EQ(button.step()->isVisible(), !c.step.isEmpty()) << "the indicator alone while restarting";
        EXPECT_EQ(button.cancel()->isVisible(), !c.step.isEmpty()) << "an update can be stopped, a restart is a moment";
        if (!c.step.isEmpty()) {
            EXPECT_EQ(button.step()->text(), c.step);
            EXPECT_EQ(button.cancel()->text(), "Cancel");
        }
        if (c.button) {
            EXPECT_EQ(button.button()->text(), "Update Sensor");
            EXPECT_EQ(button.button()->toolTip(),
                      plainToolTip("Install this app’s sensor sources on the sensor, over the cable"));
        }
    }

    // In the checks view: pressing it starts the model's update.
    linked();
    // The last case of the table left the updater in a cancelled state, which is cleared before
    // the view is built.
    model->updater()->setState(SensorUpdater::Idle{});
    auto line = model->sensorLine();
    line.fit = updatable;
    model->setSensorLine(line);
    NewSessionChecks checks(*model);
    checks.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&checks));
    auto* press = checks.findChild<QPushButton*>("updateButton.button");
    ASSERT_TRUE(press);
    QTest::mouseClick(press, Qt::LeftButton);
    // Read without waiting: the click itself moves the updater to its first step, and the job
    // behind it is still held by the port.
    EXPECT_EQ(model->updater()->state(), (SensorUpdater::State{SensorUpdater::Running{SensorUpdate::Step::sending}}));
    EXPECT_TRUE(checks.findChild<SensorUpdateButton*>()->step()->isVisible());
    // The update ends (the quiet link answers nothing an install can use) and the button is back.
    port->releaseAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<SensorUpdater::Failed>(model->updater()->state()); }));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* again = checks.findChild<QPushButton*>("updateButton.button");
        return again && again->isVisible();
    }));
    // Sets a failure of the update itself apart from a cancelled one, since both end in the same
    // Failed state.
    EXPECT_NE(model->updater()->message(), "The update was cancelled.");

    // Cancel while it runs: the button stays off until the update has ended, which says so. The
    // view makes its lines anew as the state changes: the buttons are those shown now.
    const auto shown = [&checks](const char* name) -> QPushButton* {
        // Goes through all the buttons of that name, as a replaced line may still be a child of
        // the view though hidden. A plain findChild could return that one.
        for (auto* button : checks.findChildren<QPushButton*>(name))
            if (button->isVisible()) return button;
        return nullptr;
    };
    QTest::mouseClick(shown("updateButton.button"), Qt::LeftButton);
    ASSERT_TRUE(std::holds_alternative<SensorUpdater::Running>(model->updater()->state()));
    // A QPointer becomes null if the view deletes the button, where a raw pointer would dangle.
    QPointer<QPushButton> cancel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cancel = shown("updateButton.cancel")) != nullptr; }));
    EXPECT_TRUE(cancel->isEnabled());
    testing::saveShot(testing::grabbed(checks), "checks-update-running.png");
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancelling is a state between the click and the end: the job is still held, so the request
    // can be seen before releaseAll lets the update finish.
    EXPECT_TRUE(model->updater()->cancelling());
    EXPECT_FALSE(cancel->isEnabled());
    port->releaseAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<SensorUpdater::Failed>(model->updater()->state()); }));
    EXPECT_EQ(model->updater()->message(), "The update was cancelled.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("updateButton.cancel") == nullptr; }));
    testing::saveShot(testing::grabbed(checks), "checks-update-cancelled.png");
}

} // namespace
} // namespace veltrane
