// The Sensor section offscreen, by object name: "Test connection" with its testing line and the
// result block over a sensor whose status command waits at a gate, the updater's lines from
// updates and restarts whose work the test releases, and a host edited while a test runs.

#include "SettingsFixture.hpp"

#include "SensorResultBlock.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "NewSessionChecks.hpp"
#include "SymbolMark.hpp"

#include "probes/LocalNetwork.hpp"
#include "sensor/SSHSensorLink.hpp"

#include <QLineEdit>
#include <QPushButton>

namespace veltrane {
namespace {

using settingstest::SettingsWindow;

// The exact colours the sensor dot, the warning mark and failed lines are compared with. An ink
// that follows the palette is compared through resolve() instead.
const QColor red(0xD0, 0x3B, 0x3B);
const QColor amber(0xFA, 0xB2, 0x19);
const QColor green(0x0C, 0xA3, 0x0C);

// The software line of a sensor that runs what this build carries.
std::string carriedLine() {
    // Built from what this build carries, so the line matches in a build with a version and in one
    // without. With version v0.5 and interface 7 it reads "sensor version=v0.5 interface=7
    // kernel=6.6.51"; with no version the version= word is left out altogether.
    const auto& carried = SensorSources::carried();
    return "sensor " + (carried.version ? "version=" + *carried.version + " " : std::string()) +
           "interface=" + std::to_string(carried.interface) + " kernel=6.6.51\n";
}
// Each piece ends in a newline, so pieces can be joined in any test without running two status
// lines together.
const std::string radiosUp = "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=1 iface=capB type=monitor\n";
const std::string checksOk = "check name=only-monitor ok=1\ncheck name=rfkill ok=1\n";
// Initialised before the tests run, in order of definition within this source, so it has to stay
// below radiosUp and checksOk. Above them it would be joined from strings not yet constructed.
const std::string ready = carriedLine() + radiosUp + checksOk + "link iface=eth0 speed=1000\n";
// The interface number is the build's own and the radios and checks are good, so none of these
// accounts for the red warning; install=incomplete is what marks the install as cut off.
const std::string cutOff = "sensor version=v0.5 interface=" + std::to_string(SensorSources::carried().interface) +
                           " install=incomplete\n" + radiosUp + checksOk;

// The steps the tests below share. sensor->status gives the answer, a closed sensor->gate holds
// the status command back, and port keeps the updater's jobs until they are released. The usual
// order is an answer or a failure, then the window, then test(). A later answer() or fail()
// applies to the next status command of the same window.
struct SensorSection : SettingsWindow {
    // Shown, with the sensor answering `status` at once.
    void open(std::string status = ready) {
        answer(std::move(status));
        show();
    }
    void answer(std::string status) {
        // The closure owns its text and returns a copy, so the same answer serves as many status
        // commands as follow until it is replaced.
        sensor->status = [status = std::move(status)] { return status; };
    }
    void fail(SensorError error) {
        // The return type is spelled out because a body that only throws would be deduced as void,
        // which does not convert to a callable yielding a string.
        sensor->status = [error]() -> std::string { throw error; };
    }
    // Presses "Test connection" and waits for the result.
    void test() {
        // Needs an open gate: with a closed one the status command never answers and the wait
        // below gives up after 10 seconds.
        QTest::mouseClick(find<QPushButton>("testSensor"), Qt::LeftButton);
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // next checks still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
        // Handles events still queued when the flag falls, so the checks on texts and visibility
        // that follow see the block after them.
        QCoreApplication::processEvents();
    }
    // A widget of the result block by name, when it is on screen.
    template <class T>
    T* shownInResult(const char* name) const {
        // isVisible() is true only when the ancestors are shown too, so nothing is found before
        // the window is on screen. A null result therefore serves the tests as "not shown",
        // whether the widget is missing or merely hidden.
        auto* block = view->findChild<SensorResultBlock*>("sensorResult");
        if (!block || !block->isVisible()) return nullptr;
        // Goes through every widget of that name, since a plain findChild could stop at a hidden
        // one while another is on screen.
        for (auto* found : block->findChildren<T*>(QString::fromLatin1(name)))
            if (found->isVisible()) return found;
        return nullptr;
    }
    // Empty both for a label that is not shown and for one without text. Comparing with a sentence
    // thus also proves that the label is on screen.
    QString text(const char* name) const {
        auto* label = shownInResult<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Runs the updater's held jobs and what they post back.
    void releaseUpdater() {
        // Until this call the updater stays in Running or Restarting, which lets a test look at
        // the state between the click and the outcome.
        port->releaseAll();
        QCoreApplication::processEvents();
    }
};

TEST_F(SensorSection, TestConnectionShowsTheTestingLineThenTheResult) {
    settings.setSensorHost(QStringLiteral(" \tpi@sensor.local  "));
    // A simulated session does not change where the settings' test goes.
    settings.setSimulatedSession(QStringLiteral("/recordings/2026-01-01-1000-lab"));
    // Closed before the click, so the test is sure to be underway while the testing line and the
    // disabled button are checked.
    sensor->gate.close();
    open();
    auto* button = find<QPushButton>("testSensor");
    EXPECT_EQ(button->text(), "Test connection");
    EXPECT_EQ(find<QLineEdit>("sensorHost")->placeholderText(), "sensor");
    EXPECT_FALSE(find<QWidget>("testingLine")->isVisible());
    EXPECT_FALSE(find<QWidget>("sensorResult")->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->testingSensor());
    EXPECT_FALSE(button->isEnabled()) << "one test at a time from the button";
    EXPECT_TRUE(find<QWidget>("testingLine")->isVisible());
    EXPECT_TRUE(find<ActivityIndicator>("testingSpinner")->isVisible());
    EXPECT_EQ(find<QLabel>("testingText")->text(), QString::fromUtf8("Testing pi@sensor.local\u2026"));
    // The whole list is compared: exactly one link was asked for, with the white space trimmed,
    // and the simulated recording did not take its place.
    EXPECT_EQ(destinations, std::vector<std::string>{"pi@sensor.local"});

    sensor->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(find<QWidget>("testingLine")->isVisible());
    ASSERT_TRUE(view->sensorTest());
    EXPECT_EQ(text("sensorStatus"), "Ready: both radios, all checks passed");
    // For a ready sensor the colour is in the dot alone; the sentence keeps the primary ink.
    EXPECT_EQ(shownInResult<ResultDot>("sensorDot")->color(), green);
    EXPECT_EQ(shownInResult<InkLabel>("sensorStatus")->inkColor(), resolve(Ink::primary(), view.get()));
    EXPECT_TRUE(shownInResult<QLabel>("sensorStatus")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text("sensorSoftware").toStdString(), *view->sensorTest()->software);
    EXPECT_TRUE(text("sensorSoftware").startsWith("Software: up to date ("));
    EXPECT_FALSE(shownInResult<QLabel>("sensorNote"));
    EXPECT_FALSE(shownInResult<QWidget>("fitWarning")) << "current software gets no warning";
    EXPECT_FALSE(shownInResult<QWidget>("updaterLine")) << "nothing was updated in this window";
    // The local network check belongs to a failed connection, so a test that got its answer leaves
    // the count at 0.
    EXPECT_EQ(localNetworkAsked, 0);

    // The details are closed until opened, then the rows, the heading and the output.
    auto* details = shownInResult<HouseDisclosure>("sensorDetails");
    ASSERT_TRUE(details);
    EXPECT_FALSE(shownInResult<QLabel>("statusOutput"));
    details->setExpanded(true);
    EXPECT_EQ(text("statusHeading"), "veltrane-radio status");
    EXPECT_EQ(text("statusOutput").toStdString(), ready);
    // Either sign of a monospaced font will do, because the font resolved on a given machine may
    // have a Mono family without reporting a fixed pitch.
    EXPECT_TRUE(shownInResult<QLabel>("statusOutput")->font().fixedPitch() ||
                shownInResult<QLabel>("statusOutput")->font().family().contains("Mono"));
    QStringList labels;
    for (auto* label : details->findChildren<QLabel*>("detailLabel")) labels << label->text();
    // Compares the order as well as the labels, so a row added, dropped or moved in the details
    // shows up here.
    EXPECT_EQ(labels, (QStringList{"Kernel", "Sensor", "This app", "Sensor sources"}));

    // An empty host goes to "sensor".
    settings.setSensorHost(QString());
    // The gate was left open by the first test and is closed again so that the testing text can be
    // read before the result replaces it.
    sensor->gate.close();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("testingText")->text(), QString::fromUtf8("Testing sensor\u2026"));
    sensor->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
    // Only the last entry counts here, as the first test's destination is still in the list.
    EXPECT_EQ(destinations.back(), "sensor");
}

TEST_F(SensorSection, HeldIsAmberAndPrimaryTooOldAndCutOffAreRedWarnings) {
    // The session and host of the claim line reappear in the sentence. Radios and checks are good,
    // so being in use is the one thing that turns the dot from green to amber.
    open(carriedLine() + "claim held=1 session=20261227-100000-0002 host=lab-mac\n" + radiosUp + checksOk);
    test();
    EXPECT_EQ(text("sensorStatus"), "Ready, in use by session 20261227-100000-0002 from lab-mac. Start offers to take it over.");
    EXPECT_EQ(shownInResult<ResultDot>("sensorDot")->color(), amber);
    EXPECT_EQ(shownInResult<InkLabel>("sensorStatus")->inkColor(), resolve(Ink::primary(), view.get()));

    // Radios and checks are the same good ones as before, so only the software line can turn the
    // result to not ready. Unlike the amber case, red colours the sentence as well as the dot.
    answer("sensor version=v0.1 interface=0\n" + radiosUp + checksOk);
    test();
    EXPECT_EQ(text("sensorStatus"), QString::fromUtf8("Not ready: the sensor\u2019s software is too old for this app"));
    EXPECT_EQ(shownInResult<ResultDot>("sensorDot")->color(), red);
    EXPECT_EQ(shownInResult<InkLabel>("sensorStatus")->inkColor(), red);
    ASSERT_TRUE(shownInResult<QWidget>("fitWarning"));
    EXPECT_EQ(shownInResult<SymbolMark>("fitWarningMark")->color(), red);
    EXPECT_EQ(shownInResult<SymbolMark>("fitWarningMark")->accessibleName(), "warning");
    // The fit's message carries no full stop; the view adds it.
    EXPECT_EQ(text("fitMessage").toStdString(), *view->sensorTest()->fit->message() + ".");
    // Compared with the fit's own flag rather than with a fixed answer, so the check holds whether
    // or not this build can offer an update.
    EXPECT_EQ(shownInResult<QPushButton>("updateButton.button") != nullptr, view->sensorTest()->fit->updatable);

    // The skip stands here and not at the top, so the held and the too-old cases are still checked
    // in a build without the package.
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package: nothing to update with";
    answer(cutOff);
    test();
    EXPECT_EQ(shownInResult<SymbolMark>("fitWarningMark")->color(), red);
    auto* update = shownInResult<QPushButton>("updateButton.button");
    ASSERT_TRUE(update) << "a cut-off install can be installed again";
    EXPECT_EQ(update->text(), "Update Sensor");

    // Another build's software warns in amber.
    answer("sensor version=v0.0-other interface=" + std::to_string(SensorSources::carried().interface) + "\n" + radiosUp + checksOk);
    test();
    // Without a version of its own the build has nothing to tell the other version from, so the
    // amber warning is only expected when one is carried.
    if (SensorSources::carried().version) {
        EXPECT_EQ(shownInResult<SymbolMark>("fitWarningMark")->color(), amber);
        EXPECT_TRUE(shownInResult<QPushButton>("updateButton.button"));
    }
}

TEST_F(SensorSection, AnUnreachableSensorShowsItsLineAloneAndAsksTheLocalNetwork) {
    // 255 is the status ssh exits with for its own errors, as opposed to the exit status of the
    // remote command. open() is not used here, since it would replace the failure with an answer.
    fail(SensorError::commandFailed("ssh", 255, "ssh: connect to host 127.0.0.1 port 2222: Connection refused"));
    show();
    test();
    EXPECT_EQ(text("sensorStatus"), "Not reachable: ssh: connect to host 127.0.0.1 port 2222: Connection refused");
    EXPECT_EQ(localNetworkAsked, 1);
    EXPECT_FALSE(shownInResult<QWidget>("sensorDetails")) << "no output, no details";
    EXPECT_FALSE(shownInResult<QWidget>("fitWarning"));
    EXPECT_FALSE(shownInResult<QLabel>("sensorSoftware"));

    // With access denied, the same ssh failure is explained by the denial, which takes the place
    // of ssh's text. The check is asked again for the second failure, so the count goes from 1 to
    // 2.
    localNetworkDenied = true;
    test();
    EXPECT_EQ(text("sensorStatus").toStdString(), "Not reachable: " + std::string(LocalNetwork::deniedMessage));
    EXPECT_EQ(localNetworkAsked, 2);

    // A report of a command that ran is no connection failure: the check is not asked.
    fail(SensorError::commandFailed("veltrane-radio status", 1, carriedLine() + "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=0\n"));
    // The command ran and exited with 1, so its output is read as a report and present=0 for capB
    // gives the sentence. Access is still set to denied: had the check been asked, the denial
    // would show and the count would be 3.
    test();
    EXPECT_EQ(text("sensorStatus"), "Not ready: capB not plugged in");
    EXPECT_EQ(localNetworkAsked, 2);
    EXPECT_TRUE(shownInResult<QWidget>("sensorDetails"));
}

TEST_F(SensorSection, AHostSshWouldReadAsAnOptionMakesNoLink) {
    // ssh reads an argument that starts with a hyphen as an option, and ProxyCommand names a
    // command to run locally. Such a host has to be refused before a link is made.
    settings.setSensorHost(QStringLiteral("-oProxyCommand=touch /tmp/owned"));
    show();
    test();
    EXPECT_TRUE(destinations.empty()) << "ssh was never handed the host";
    EXPECT_EQ(sensor->statusRuns, 0);
    // The host is quoted between the Unicode isolates U+2068 and U+2069, which keep right-to-left
    // characters in it from reordering the sentence around it. The expected text must contain
    // both.
    EXPECT_EQ(text("sensorStatus"), QString::fromUtf8("Not reachable: The sensor host \u201C\u2068-oProxyCommand=touch "
                                                      "/tmp/owned\u2069\u201D is not a host name."));
    // A refused host is no failed connection, although the sentence starts with the same words, so
    // the local network is not asked about.
    EXPECT_EQ(localNetworkAsked, 0);
    // sensorLink() itself throws; pressing the button turned the same refusal into a result line.
    // The hosts below, with an inner space and a control character, are refused the same way.
    EXPECT_THROW(view->sensorLink(), SensorHostError);
    settings.setSensorHost(QStringLiteral("sen sor"));
    EXPECT_THROW(view->sensorLink(), SensorHostError);
    settings.setSensorHost(QStringLiteral("sensor\x01"));
    EXPECT_THROW(view->sensorLink(), SensorHostError);
}

// A host pasted with white space at its ends: one trimming, Unicode's white space, for the window's
// Test and for the link a session starts with.
TEST_F(SensorSection, TestAndTheSessionTakeOneHostFromThePastedText) {
    show();
    struct Case {
        const char* name;
        QString host;
        std::string destination;
    };
    // The no-break space and the line separator lie outside ASCII, so trimming only ASCII white
    // space would leave them on the host. The last case trims to nothing and then falls back to
    // "sensor", as an empty host does.
    const std::vector<Case> cases{
        {"a no-break space", QString::fromUtf8("sensor\u00A0"), "sensor"},
        {"a newline", QStringLiteral("sensor\n"), "sensor"},
        {"a line separator", QString::fromUtf8("\u2028sensor"), "sensor"},
        {"a tab", QStringLiteral("\tlab-pi "), "lab-pi"},
        {"nothing but white space", QString::fromUtf8("\u00A0\n"), "sensor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setSensorHost(c.host);
        // Cleared for each case, so that a size of 1 below means this case's link and not an
        // earlier one.
        destinations.clear();
        ASSERT_NO_THROW(view->sensorLink());
        ASSERT_EQ(destinations.size(), 1u);
        EXPECT_EQ(destinations.front(), c.destination) << "Test";
        // The session's link does not go through the recorded destinations, so its host is read
        // from the concrete link. The cast has to succeed before the destination can be compared.
        const auto made = settings.makeSensorLink();
        const auto* ssh = dynamic_cast<const SSHSensorLink*>(made.link.get());
        ASSERT_NE(ssh, nullptr);
        EXPECT_EQ(ssh->destination, c.destination) << "the session";
        // The shared function is checked directly as well, so a difference between the three ways
        // to a destination shows which one departs.
        EXPECT_EQ(SettingsSensor::destination(c.host.toStdString()), c.destination);
    }
    // White space inside is no host name, for both.
    settings.setSensorHost(QString::fromUtf8("sen\u00A0sor"));
    EXPECT_THROW(view->sensorLink(), SensorHostError);
    EXPECT_THROW(settings.makeSensorLink(), SensorHostError);
}

TEST_F(SensorSection, AHostEditedDuringATestDropsItsResult) {
    open();
    test();
    ASSERT_TRUE(view->sensorTest());
    const auto firstUpdater = view->updater();
    // Gives the first updater a state other than Idle, so the Idle found after the edit can only
    // come from a fresh updater.
    firstUpdater->setState(SensorUpdater::Restarted{"The sensor is restarting. It answers again in about half a minute.", true});

    sensor->gate.close();
    QTest::mouseClick(find<QPushButton>("testSensor"), Qt::LeftButton);
    // Waits until the status command has reached the gate. Editing earlier could change the host
    // before the test was really underway.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    // The field now reads "sensor2" while the stored host is still "sensor": the result goes with
    // the typed text, the setting only with the end of the editing.
    QTest::keyClicks(find<QLineEdit>("sensorHost"), "2");
    EXPECT_EQ(settings.sensorHost(), "sensor") << "stored when the editing ends";
    EXPECT_FALSE(view->sensorTest()) << "the former host's result goes at the first keystroke";
    // Return ends the editing and stores the host. The updater belongs to a host, so it is
    // replaced too.
    QTest::keyClick(find<QLineEdit>("sensorHost"), Qt::Key_Return);
    EXPECT_EQ(settings.sensorHost(), "sensor2");
    EXPECT_FALSE(view->sensorTest()) << "the former host's result goes at the first keystroke";
    EXPECT_NE(view->updater(), firstUpdater);
    EXPECT_EQ(view->updater()->state(), SensorUpdater::State(SensorUpdater::Idle{}));
    EXPECT_TRUE(find<QWidget>("testingLine")->isVisible()) << "the test still runs";
    // The answer now arriving was asked of "sensor" while the host is "sensor2", so it is dropped
    // and neither the result block nor the testing line stays.
    sensor->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
    EXPECT_FALSE(view->sensorTest());
    EXPECT_FALSE(find<QWidget>("sensorResult")->isVisible());
    EXPECT_FALSE(find<QWidget>("testingLine")->isVisible());

    // Edited and restored to the very same text: the result is the host's after all.
    sensor->gate.close();
    QTest::mouseClick(find<QPushButton>("testSensor"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    // No Return here, so the stored host remains "sensor2" throughout. The field reads "sensor2x"
    // for a moment and is back to "sensor2" before the answer comes, and the result is kept.
    QTest::keyClicks(find<QLineEdit>("sensorHost"), "x");
    QTest::keyClick(find<QLineEdit>("sensorHost"), Qt::Key_Backspace);
    EXPECT_EQ(settings.sensorHost(), "sensor2");
    sensor->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
    // There was no result left before this test, so one found here must be the new one.
    ASSERT_TRUE(view->sensorTest());
    EXPECT_EQ(text("sensorStatus"), "Ready: both radios, all checks passed");
}

TEST_F(SensorSection, AWindowClosedDuringATestEndsItsCommand) {
    sensor->gate.close();
    open();
    QTest::mouseClick(find<QPushButton>("testSensor"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    // The gate is never opened, so the command cannot end by answering; it ends because the window
    // that started it is gone.
    view.reset();
    // Lets the teardown handed to the reaper finish before the count of stopped commands is read.
    Reaper::shared().drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(sensor->stopped, 1);
}

// A state to give the updater and what the result block must then show. An empty line or output
// means that the widget is absent, not that its text is blank; failed picks red over the secondary
// ink.
struct UpdaterCase {
    const char* name;
    SensorUpdater::State state;
    std::optional<std::string> line; // none: no updater line
    bool failed = false;
    bool restart = false;
    std::optional<std::string> output = std::nullopt;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const UpdaterCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface and not TestWithParam, because the fixture already derives from the test
// class and a second such base would be ambiguous.
class UpdaterLines : public SensorSection, public ::testing::WithParamInterface<UpdaterCase> {};

TEST_P(UpdaterLines, FollowTheUpdatersState) {
    const auto& c = GetParam();
    open();
    // The updater's line is inside the result block, so a finished test has to put the block on
    // screen before any state can show.
    test();
    // Set directly, with no job run, so the lines are also checked in a build that has no package
    // to update with.
    view->updater()->setState(c.state);
    QCoreApplication::processEvents();
    auto* line = shownInResult<InkLabel>("updaterText");
    // Has to be an ASSERT: past it, a line on screen means that the case has a text, so *c.line
    // below can be read.
    ASSERT_EQ(line != nullptr, c.line.has_value());
    if (line) {
        EXPECT_EQ(line->text().toStdString(), *c.line);
        EXPECT_EQ(line->inkColor(), c.failed ? red : resolve(Ink::secondary(), view.get()));
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(shownInResult<QPushButton>("restartSensor") != nullptr, c.restart);
    auto* output = shownInResult<HouseDisclosure>("updateOutput");
    ASSERT_EQ(output != nullptr, c.output.has_value());
    if (output) {
        EXPECT_EQ(output->header()->text(), "Output of the update");
        output->setExpanded(true);
        EXPECT_EQ(text("outputText").toStdString(), *c.output);
    }
}

const std::string compiler = "make: *** [Makefile:12: veltrane-cap] Error 1\nveltrane-cap.c:12:10: fatal error: pcap.h: No such file\n";

// In Updated the third value asks for a restart and the fourth says nothing was installed.
// {nullopt, 7, true, false} thus gives "this app's sources" in place of a version, the restart
// sentence and the button. A Failed message gains a full stop, while a Restarted one is shown as
// it is. The case names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    States, UpdaterLines,
    ::testing::Values(
        UpdaterCase{"Idle", SensorUpdater::Idle{}, std::nullopt},
        UpdaterCase{"Running", SensorUpdater::Running{SensorUpdate::Step::building}, std::nullopt},
        UpdaterCase{"Restarting", SensorUpdater::Restarting{}, std::nullopt},
        UpdaterCase{"Unchanged", SensorUpdater::Updated{{"v0.5-10-gf8e7402", 7, false, true}},
                    "The sensor already runs this app\u2019s sources (v0.5-10-gf8e7402). Nothing to install."},
        UpdaterCase{"Updated", SensorUpdater::Updated{{"v0.5-10-gf8e7402", 7, false, false}}, "Updated to v0.5-10-gf8e7402."},
        UpdaterCase{"UpdatedNeedsARestart", SensorUpdater::Updated{{std::nullopt, 7, true, false}},
                    "Updated to this app\u2019s sources. The new boot settings take effect after a restart.", false, true},
        UpdaterCase{"FailedBuild", SensorUpdater::Failed{"Building veltrane-cap failed: make: ***", compiler},
                    "Building veltrane-cap failed: make: ***.", true, false, compiler},
        UpdaterCase{"FailedWithoutOutput", SensorUpdater::Failed{"The update failed: broken pipe", std::nullopt},
                    "The update failed: broken pipe.", true},
        UpdaterCase{"Restarted", SensorUpdater::Restarted{"The sensor is restarting. It answers again in about half a minute.", true},
                    "The sensor is restarting. It answers again in about half a minute."},
        UpdaterCase{"NotRestarted", SensorUpdater::Restarted{"The sensor did not restart: sudo: a password is required", false},
                    "The sensor did not restart: sudo: a password is required", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorSection, UpdateSensorRunsTheUpdateThenTheTestAgainAndOffersTheRestart) {
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package: nothing to update with";
    open(cutOff);
    test();
    auto* update = shownInResult<QPushButton>("updateButton.button");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->toolTip(),
              plainToolTip(QString::fromUtf8("Install this app\u2019s sensor sources on the sensor, over the cable")));
    std::vector<SensorUpdate::Step> stepsSeen;
    // Stands in for the update: it reports one step, then an outcome that asks for a restart. It
    // does not run at the click but when the port's job is released.
    updateWork = [](const std::function<void(SensorUpdate::Step)>& progress) {
        progress(SensorUpdate::Step::building);
        return SensorUpdate::Outcome{SensorSources::carried().version, SensorSources::carried().interface, true, false};
    };
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_EQ(port->jobs.size(), 1u);
    // The click itself sets the state to sending; the building step is reported only once the job
    // runs.
    EXPECT_EQ(view->updater()->state(), SensorUpdater::State(SensorUpdater::Running{SensorUpdate::Step::sending}));
    EXPECT_FALSE(shownInResult<QPushButton>("updateButton.button")) << "the progress takes the button's place";
    EXPECT_EQ(text("updateButton.step"), QString::fromUtf8("Sending the sources\u2026"));
    EXPECT_EQ(sensor->statusRuns, 1);

    // The update ends; the test runs again and reads the sensor as the update left it.
    answer(ready);
    // Both the new answer and the closed gate have to be in place before the release, because the
    // end of the update starts the next test by itself.
    sensor->gate.close();
    releaseUpdater();
    ASSERT_TRUE(std::holds_alternative<SensorUpdater::Updated>(view->updater()->state()));
    // The updater already stands at Updated while the follow-up test waits, so the two are seen to
    // run one after the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    EXPECT_TRUE(view->testingSensor());
    sensor->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(sensor->statusRuns, 2);
    EXPECT_TRUE(text("sensorSoftware").startsWith("Software: up to date"));
    EXPECT_FALSE(shownInResult<QWidget>("fitWarning"));
    // Only the end is compared, as the start names a version or "this app's sources" depending on
    // the build. The line also outlasts the test that followed the update.
    EXPECT_TRUE(text("updaterText").endsWith(". The new boot settings take effect after a restart."));

    // Restart: the line and its button go while the command runs, then the outcome shows; no test.
    auto* restart = shownInResult<QPushButton>("restartSensor");
    ASSERT_TRUE(restart);
    QTest::mouseClick(restart, Qt::LeftButton);
    EXPECT_EQ(view->updater()->state(), SensorUpdater::State(SensorUpdater::Restarting{}));
    EXPECT_FALSE(shownInResult<QWidget>("updaterLine"));
    releaseUpdater();
    EXPECT_EQ(text("updaterText"), "The sensor is restarting. It answers again in about half a minute.");
    EXPECT_EQ(shownInResult<InkLabel>("updaterText")->inkColor(), resolve(Ink::secondary(), view.get()));
    EXPECT_FALSE(shownInResult<QPushButton>("restartSensor"));
    // One more round of events gives a follow-up test the chance to start, so the unchanged count
    // of 2 means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(sensor->statusRuns, 2) << "a restart is not followed by a test";
}

// reboot is a callable and not a text, so a case can fail by throwing as the real command would.
struct RestartCase {
    const char* name;
    std::function<std::string()> reboot;
    std::string line;
    bool ok;
};
void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class RestartOutcomes : public SensorSection, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartOutcomes, ShowTheirSentence) {
    open();
    test();
    // Reaches the restart button without an update, so these cases need no carried package.
    view->updater()->setState(SensorUpdater::Updated{{"v1", 7, true, false}});
    sensor->reboot = GetParam().reboot;
    auto* restart = shownInResult<QPushButton>("restartSensor");
    ASSERT_TRUE(restart);
    QTest::mouseClick(restart, Qt::LeftButton);
    releaseUpdater();
    EXPECT_EQ(text("updaterText").toStdString(), GetParam().line);
    EXPECT_EQ(shownInResult<InkLabel>("updaterText")->inkColor(), GetParam().ok ? resolve(Ink::secondary(), view.get()) : red);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, RestartOutcomes,
    ::testing::Values(
        RestartCase{"Zero", [] { return std::string(); }, "The sensor is restarting. It answers again in about half a minute.", true},
        RestartCase{"One",
                    []() -> std::string { throw SensorError::commandFailed("sudo veltrane-radio reboot", 1, "sudo: a password is required"); },
                    "The sensor did not restart: sudo: a password is required", false},
        RestartCase{"SshGone",
                    []() -> std::string {
                        // Reported under the name ssh with status 255, the failure is ssh's own,
                        // so the sentence adds "sensor not reachable:" and a full stop. The
                        // failure of the sudo command, with status 1, is shown in its own words.
                        throw SensorError::commandFailed("ssh", 255, "ssh: connect to host sensor port 22: Connection refused");
                    },
                    "The sensor did not restart: sensor not reachable: ssh: connect to host sensor port 22: Connection refused.", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorSection, AFailedBuildShowsItsOutputAndTheTestStillFollows) {
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package: nothing to update with";
    open(cutOff);
    test();
    // Throws on the port's job, where the updater has to turn it into the Failed state with the
    // compiler's output attached.
    updateWork = [](const auto&) -> SensorUpdate::Outcome { throw SensorUpdate::Failure::failed(SensorUpdate::Step::building, compiler); };
    QTest::mouseClick(shownInResult<QPushButton>("updateButton.button"), Qt::LeftButton);
    releaseUpdater();
    ASSERT_TRUE(std::holds_alternative<SensorUpdater::Failed>(view->updater()->state()));
    // The count is part of the condition because testingSensor() can still be false before the
    // follow-up test has begun; the flag alone could end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor() && sensor->statusRuns == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownInResult<InkLabel>("updaterText")->inkColor(), red);
    auto* output = shownInResult<HouseDisclosure>("updateOutput");
    ASSERT_TRUE(output);
    output->setExpanded(true);
    EXPECT_EQ(text("outputText").toStdString(), compiler);
    // The answer was left at cutOff, so the second test finds the install still incomplete and the
    // button comes back beside the failure.
    EXPECT_TRUE(shownInResult<QPushButton>("updateButton.button")) << "still cut off: Update Sensor again";
}

TEST_F(SensorSection, AnUpdateUnderwayWhenTheHostChangesEndsUnseenThenTestsTheNewHost) {
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package: nothing to update with";
    open(cutOff);
    test();
    QTest::mouseClick(shownInResult<QPushButton>("updateButton.button"), Qt::LeftButton);
    const auto updating = view->updater();
    // Changed in the settings and not through the field, while the update's job is still held. The
    // view takes a new updater at once and the old one goes on without it.
    settings.setSensorHost(QStringLiteral("lab-sensor"));
    EXPECT_NE(view->updater(), updating);
    answer(ready);
    releaseUpdater();
    // Both conditions are needed: before the new test starts none is running, but there is no
    // result for the new host either.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor() && view->sensorTest(); }, 10000));
    EXPECT_EQ(destinations.back(), "lab-sensor");
    // The finished update reported to the updater it began with, so the new host's updater was
    // never touched, yet the end of the update still started a test.
    EXPECT_EQ(view->updater()->state(), SensorUpdater::State(SensorUpdater::Idle{})) << "the old update's outcome is not shown";
    EXPECT_FALSE(shownInResult<QWidget>("updaterLine"));
}

} // namespace
} // namespace veltrane
