// The readiness lines as values: which lines show in which order for the model's states, with
// their marks, colours, texts and buttons; and what the update button shows.

#include "CheckLines.hpp"

#include "Palette.hpp"
#include "SheetFixture.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Kind = CheckLine::Kind;
using Mark = CheckLine::Mark;
using Button = CheckLine::Button;
using sheettest::SheetFixture;

// Reduces the lines to their kinds, so that a test can compare presence and order in one step
// before it looks at single lines by index.
std::vector<Kind> kinds(const std::vector<CheckLine>& lines) {
    std::vector<Kind> out;
    for (const auto& line : lines) out.push_back(line.kind);
    return out;
}

// Also demands that the kind occurs exactly once, so it does not suit dividers or notes, which may
// repeat. The line is returned by value because callers pass the temporary list from checkLines(),
// which is gone after the full expression.
CheckLine only(const std::vector<CheckLine>& lines, Kind kind) {
    const auto found = std::find_if(lines.begin(), lines.end(), [kind](const CheckLine& l) { return l.kind == kind; });
    EXPECT_NE(found, lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [kind](const CheckLine& l) { return l.kind == kind; }), 1);
    return *found;
}

// A check without a problem, which shows as a green dot. The version line names the version three
// times, while the text built from it says it once: "tshark 4.6.9 at /opt/tshark".
TsharkCheck cleanTshark() {
    TsharkCheck check;
    check.path = "/opt/tshark";
    check.versionLine = "TShark (Wireshark) 4.6.9 (Git v4.6.9 packaged as 4.6.9-1)";
    return check;
}

using CheckLinesTest = SheetFixture;

// Before any result has come in, both checks show the same neutral look. An empty dot value means
// "not known yet" and is different from false, which is a failure.
TEST_F(CheckLinesTest, TheStartingStateIsTheSensorTheDividerAndTshark) {
    const auto lines = checkLines(*model);
    ASSERT_EQ(kinds(lines), (std::vector<Kind>{Kind::sensor, Kind::divider, Kind::tshark}));
    // Index 1 is the divider, which has no check to show, so it is left out.
    for (const auto& line : {lines[0], lines[2]}) {
        SCOPED_TRACE(line.caption);
        EXPECT_EQ(line.mark, Mark::dot);
        EXPECT_EQ(line.dot, std::nullopt) << "a grey dot";
        EXPECT_EQ(line.text, "checking");
        EXPECT_EQ(line.textInk, Ink::secondary());
        EXPECT_EQ(line.maxLines, 1);
        EXPECT_TRUE(line.elideMiddle);
    }
    EXPECT_EQ(lines[0].caption, "Sensor");
    EXPECT_EQ(lines[2].caption, "tshark");
    EXPECT_EQ(lines[2].help, "") << "no tooltip while tshark is checked";
}

TEST_F(CheckLinesTest, SensorAndTsharkResultsColourDotAndText) {
    struct Case {
        const char* name;
        std::optional<bool> ok;
        Ink dot, text;
    };
    // A failure colours the dot and the text red. A pass colours the dot alone, and its text stays
    // in the secondary ink.
    for (const Case& c : {Case{"failed", false, Palette::fixedRed, Palette::fixedRed},
                          Case{"passed", true, Palette::fixedGreen, Ink::secondary()}}) {
        SCOPED_TRACE(c.name);
        // The pattern used throughout these tests: take a copy of the model's sensor line, change
        // some fields and set the whole line again, so that the other fields keep their values.
        auto line = model->sensorLine();
        line.ok = c.ok;
        line.text = c.ok == true ? "ready, both radios" : "no answer from pi";
        model->setSensorLine(line);
        const CheckLine sensor = checkLines(*model).front();
        EXPECT_EQ(sensor.dot, c.ok);
        EXPECT_EQ(sensor.markInk, c.dot);
        EXPECT_EQ(sensor.textInk, c.text);
        // The text is limited to one line and elided in the middle, so the tooltip carries it in
        // full.
        EXPECT_EQ(sensor.help, line.text);
    }

    model->setTshark(cleanTshark());
    auto tshark = only(checkLines(*model), Kind::tshark);
    EXPECT_EQ(tshark.dot, true);
    EXPECT_EQ(tshark.text, "tshark 4.6.9 at /opt/tshark");
    EXPECT_EQ(tshark.textInk, Ink::secondary());
    EXPECT_EQ(tshark.help, tshark.text);
    TsharkCheck old = cleanTshark();
    // A version that the check turns down. The expected text is taken from problem(), so the test
    // ties the line to the check's verdict and not to its wording.
    old.versionLine = "TShark (Wireshark) 4.0.17";
    model->setTshark(old);
    tshark = only(checkLines(*model), Kind::tshark);
    EXPECT_EQ(tshark.dot, false);
    EXPECT_EQ(tshark.markInk, Ink(Palette::fixedRed));
    EXPECT_EQ(tshark.textInk, Ink(Palette::fixedRed));
    EXPECT_EQ(tshark.text, *old.problem());
}

// Fills every sensor-side line at once to fix their order. They follow the sensor line directly,
// and the first divider comes after the last of them, before tshark. Each note gets a line of its
// own, so two notes push the radio reset to index 3 and the port advice to index 7.
TEST_F(CheckLinesTest, SensorSideLinesInOrderWithoutDividers) {
    auto line = model->sensorLine();
    line.ok = true;
    line.text = "ready, capA only";
    line.notes = {"Ethernet at 100 Mb/s", "On battery"};
    line.reset = "capB not in the sensor. A roam to another channel goes unseen.";
    line.fit = fit("1.0", 2);
    line.usbSpeeds = {{Radio::capA, 480}};
    model->setSensorLine(line);
    // The first list holds fetched recordings, each with an optional problem; the second holds
    // those of another Mac that are still on the sensor. One entry in each gives the two halves of
    // the text, joined by a semicolon.
    model->setLeftovers(SensorLeftovers::Report{{{"/rec/a", std::nullopt}}, {"other"}});
    model->updater()->setState(SensorUpdater::Failed{"The update failed: no route", std::nullopt});
    model->setChannel("36");
    model->setMac("02:cc:dd:ee:00:01");

    const auto lines = checkLines(*model);
    EXPECT_EQ(kinds(lines), (std::vector<Kind>{Kind::sensor, Kind::sensorNote, Kind::sensorNote, Kind::radioReset, Kind::leftovers,
                                               Kind::softwareFit, Kind::updateResult, Kind::usbPort, Kind::divider, Kind::tshark}));
    EXPECT_EQ(lines[1].text, "Ethernet at 100 Mb/s");
    EXPECT_EQ(lines[1].mark, Mark::warning);
    EXPECT_EQ(lines[1].markInk, Ink(Palette::fixedAmber));
    EXPECT_EQ(lines[1].maxLines, 2);
    EXPECT_EQ(lines[1].help, lines[1].text);
    EXPECT_EQ(lines[3].button, Button::resetRadios);
    EXPECT_TRUE(lines[3].buttonEnabled) << "enabled after a failed update";
    EXPECT_EQ(lines[4].mark, Mark::drive);
    EXPECT_EQ(lines[4].text, "Fetched 1 recording the sensor kept while away; 1 recording of another Mac on the sensor");
    EXPECT_EQ(lines[4].button, Button::remove);
    EXPECT_EQ(lines[5].button, Button::update);
    EXPECT_EQ(lines[5].markInk, Ink(Palette::fixedAmber)) << "an older sensor is a warning";
    EXPECT_EQ(lines[5].textInk, Ink::secondary());
    EXPECT_EQ(lines[6].mark, Mark::failed);
    EXPECT_EQ(lines[6].markInk, Ink(Palette::fixedRed));
    // The state's text has no full stop; the updater's message adds it.
    EXPECT_EQ(lines[6].text, "The update failed: no route.");
    EXPECT_EQ(lines[6].button, Button::none);
    // capA on USB 2 for a 5 GHz client.
    EXPECT_EQ(lines[7].markInk, Ink(Palette::fixedRed));
    EXPECT_EQ(lines[7].textInk, Ink::primary());
    EXPECT_EQ(lines[7].maxLines, 1);
}

// A fetched recording with a problem is counted as partly fetched, so the first report reads as
// one and one, not as two fetched. Remove is offered when the second list has entries; fetched
// recordings alone do not bring the button.
TEST_F(CheckLinesTest, LeftoversWithAndWithoutRemoveAndAReportWithoutText) {
    model->setLeftovers(SensorLeftovers::Report{{{"/rec/a", std::nullopt}, {"/rec/b", "cut"}}, {}});
    auto line = only(checkLines(*model), Kind::leftovers);
    EXPECT_EQ(line.text, "Fetched 1 recording the sensor kept while away; 1 recording only partly fetched from the sensor");
    EXPECT_EQ(line.button, Button::none);
    model->setLeftovers(SensorLeftovers::Report{{}, {"x", "y"}});
    EXPECT_EQ(only(checkLines(*model), Kind::leftovers).button, Button::remove);
    model->setLeftovers(SensorLeftovers::Report{});
    // The three are the starting lines: sensor, divider and tshark.
    EXPECT_EQ(kinds(checkLines(*model)).size(), 3u) << "a report without text shows no line";
}

// Red with primary ink marks a sensor that is too old or incomplete; amber with secondary ink
// marks a newer one. Interface 1 is too old here, while interface 2 in the order test above gives
// an amber line.
TEST_F(CheckLinesTest, SoftwareFitByVerdict) {
    struct Case {
        const char* name;
        SensorFit fit;
        std::optional<Ink> mark; // none: no line
        Ink text;
    };
    const Case cases[] = {
        {"current", fit("2.0", 3), std::nullopt, Ink::secondary()},
        {"too old", fit("0.9", 1), Ink(Palette::fixedRed), Ink::primary()},
        {"incomplete", fit("2.0", 3, true), Ink(Palette::fixedRed), Ink::primary()},
        {"newer", fit("3.0", 4), Ink(Palette::fixedAmber), Ink::secondary()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = model->sensorLine();
        line.fit = c.fit;
        model->setSensorLine(line);
        // Kept in a variable because the iterator found below points into it.
        const auto lines = checkLines(*model);
        const auto found = std::find_if(lines.begin(), lines.end(), [](const CheckLine& l) { return l.kind == Kind::softwareFit; });
        if (!c.mark) {
            EXPECT_EQ(found, lines.end()) << "a current fit has no line, so no update button";
            continue;
        }
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(found->markInk, *c.mark);
        EXPECT_EQ(found->textInk, c.text);
        EXPECT_EQ(found->text, *c.fit.message());
    }
}

// The reset button is off while an update or a restart runs, and on again after either has ended,
// well or badly. The result line appears for ended requests alone: running, restarting and idle
// give none. Its Restart button needs an outcome that asks for a reboot.
TEST_F(CheckLinesTest, UpdaterStatesGiveTheResultLineAndTheResetButtonsState) {
    auto sensor = model->sensorLine();
    sensor.reset = "capB not in the sensor.";
    model->setSensorLine(sensor);
    struct Case {
        const char* name;
        SensorUpdater::State state;
        std::optional<Mark> result; // none: no result line
        Button button;
        bool resetEnabled;
    };
    // The third value says that a restart is needed. It is the one difference from the plain
    // "updated" row, so it alone brings the Restart button.
    const SensorUpdate::Outcome reboot{"2.0", 3, true, false};
    const Case cases[] = {
        {"running", SensorUpdater::Running{SensorUpdate::Step::building}, std::nullopt, Button::none, false},
        {"restarting", SensorUpdater::Restarting{}, std::nullopt, Button::none, false},
        {"updated, reboot needed", SensorUpdater::Updated{reboot}, Mark::passed, Button::restart, true},
        {"updated", SensorUpdater::Updated{{"2.0", 3, false, false}}, Mark::passed, Button::none, true},
        {"failed", SensorUpdater::Failed{"Building failed", "make: error"}, Mark::failed, Button::none, true},
        {"cancelled after the install had ended",
         SensorUpdater::Updated{{"2.0", std::nullopt, false, false},
                                "The install had ended when the update was cancelled: the sensor runs 2.0"},
         Mark::passed, Button::none, true},
        {"restarted", SensorUpdater::Restarted{"The sensor is restarting.", true}, Mark::passed, Button::none, true},
        {"restarted not ok", SensorUpdater::Restarted{"The sensor did not restart: busy", false}, Mark::failed, Button::none, true},
        {"idle", SensorUpdater::Idle{}, std::nullopt, Button::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->updater()->setState(c.state);
        const auto lines = checkLines(*model);
        EXPECT_EQ(only(lines, Kind::radioReset).buttonEnabled, c.resetEnabled);
        const auto found = std::find_if(lines.begin(), lines.end(), [](const CheckLine& l) { return l.kind == Kind::updateResult; });
        if (!c.result) {
            EXPECT_EQ(found, lines.end());
            continue;
        }
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(found->mark, *c.result);
        EXPECT_EQ(found->markInk, *c.result == Mark::passed ? Ink(Palette::fixedGreen) : Ink(Palette::fixedRed));
        EXPECT_EQ(found->button, c.button);
        EXPECT_EQ(found->text, *model->updater()->message());
    }
    // Back to idle first, a state in which the button was enabled above, so that the resetting
    // flag is the sole reason for it to be off.
    model->updater()->setState(SensorUpdater::Idle{});
    model->setResetting(true);
    EXPECT_FALSE(only(checkLines(*model), Kind::radioReset).buttonEnabled) << "disabled while resetting";
}

// On the computer's side each line is preceded by a divider, even between two Mac notes. Hence the
// texts sit at the even indexes: free space at 4, awdl0 at 6 and the notes at 8 and 10.
TEST_F(CheckLinesTest, ComputerSideLinesBringTheirOwnDividers) {
    model->setRecordingSpace(5'000'000'000);
    model->setAwdl(true);
    MacWiFi wifi;
    wifi.on = true; // not associated: it scans
    wifi.bluetooth = true;
    model->setMacState(wifi);
    model->setChannel("6");
    model->setChannelBand(Band::ghz24);
    model->setMac("02:cc:dd:ee:00:01");

    const auto lines = checkLines(*model);
    EXPECT_EQ(kinds(lines), (std::vector<Kind>{Kind::sensor, Kind::divider, Kind::tshark, Kind::divider, Kind::freeSpace,
                                               Kind::divider, Kind::awdl, Kind::divider, Kind::macNote, Kind::divider, Kind::macNote}));
    // Tests the first character alone, since 5,000,000,000 bytes read as 5 and a unit; how the
    // rest is written is left open.
    EXPECT_EQ(lines[4].text.rfind("5", 0), 0u) << lines[4].text;
    EXPECT_EQ(lines[4].maxLines, 2);
    // The command is kept apart from the text, which ends in "with" so that it reads on into the
    // command.
    EXPECT_EQ(lines[6].command, "sudo ifconfig awdl0 down");
    EXPECT_EQ(lines[6].text, "AirDrop and Handoff (awdl0) are on. Turn them off in Terminal with");
    EXPECT_EQ(lines[6].maxLines, 1);
    // The scanning note is no warning: a grey dot; Bluetooth is.
    EXPECT_EQ(lines[8].text, "Mac Wi-Fi on but not connected, so it scans");
    EXPECT_EQ(lines[8].mark, Mark::dot);
    EXPECT_EQ(lines[8].dot, std::nullopt);
    EXPECT_EQ(lines[10].mark, Mark::warning);
    EXPECT_EQ(lines[10].text, "Bluetooth on, the client on 2.4 GHz. Turn it off");
    // Zero means no limit on the number of lines, unlike the 1 and 2 above. As the text is shown
    // whole, a tooltip would add nothing.
    EXPECT_EQ(lines[8].maxLines, 0) << "a Mac note is never cut";
    EXPECT_EQ(lines[8].help, "") << "nor has it a tooltip";
}

// The same port can be right for one band and wrong for the other. A speed of 5000 Mb/s is USB 3
// and 480 is USB 2, so the test swaps speed and band together and expects the colour to go from
// amber to red.
TEST_F(CheckLinesTest, PortAdviceColours) {
    auto sensor = model->sensorLine();
    sensor.usbSpeeds = {{Radio::capA, 5000}};
    model->setSensorLine(sensor);
    model->setMac("02:cc:dd:ee:00:01");
    model->setChannelBand(Band::ghz24);
    model->setChannel("6");
    auto line = only(checkLines(*model), Kind::usbPort);
    EXPECT_EQ(line.markInk, Ink(Palette::fixedAmber)) << "USB 3 for 2.4 GHz: a preference";
    EXPECT_EQ(line.textInk, Ink::secondary());
    sensor.usbSpeeds = {{Radio::capA, 480}};
    model->setSensorLine(sensor);
    model->setChannelBand(Band::ghz5);
    model->setChannel("36");
    line = only(checkLines(*model), Kind::usbPort);
    EXPECT_EQ(line.markInk, Ink(Palette::fixedRed)) << "USB 2 for 5 GHz: needed";
    EXPECT_EQ(line.textInk, Ink::primary());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(line.text, (PortAdvice{PortAdvice::Kind::needsUSB3, Radio::capA, Band::ghz5}.message()));
}

// Needs no fixture, because the look depends on the two values passed in. A request in progress
// decides first: building shows its progress even without a fit. In the other states tried here
// the fit decides, so a failed update offers the button again as long as the sensor can be
// updated.
TEST(UpdateButtonLook, ByStateAndFit) {
    SensorSources sources;
    sources.version = "2.0";
    sources.interface = 3;
    sources.minimum = 2;
    sources.archive = "tar";
    SensorSoftware older;
    older.version = "1.0";
    older.interface = 2;
    // The sensor's interface 2 is behind the sources' 3 but not below their minimum of 2, which
    // makes this fit updatable. The assertion stops the test early if that changes, as the rows
    // below rest on it.
    const SensorFit updatable(older, sources);
    ASSERT_TRUE(updatable.updatable);
    // The same fit with just the flag cleared, which shows that the button follows the flag and
    // not the versions. The default look in those rows means that nothing is shown.
    SensorFit stuck = updatable;
    stuck.updatable = false;
    using K = UpdateButtonLook::Kind;
    struct Case {
        const char* name;
        SensorUpdater::State state;
        std::optional<SensorFit> fit;
        UpdateButtonLook look;
    };
    const Case cases[] = {
        {"idle, updatable", SensorUpdater::Idle{}, updatable, {K::button, "Update Sensor"}},
        {"no fit", SensorUpdater::Idle{}, std::nullopt, {}},
        {"not updatable", SensorUpdater::Idle{}, stuck, {}},
        {"updated, not updatable", SensorUpdater::Updated{}, stuck, {}},
        {"failed, not updatable", SensorUpdater::Failed{"x", std::nullopt}, stuck, {}},
        {"failed, updatable", SensorUpdater::Failed{"x", std::nullopt}, updatable, {K::button, "Update Sensor"}},
        {"sending", SensorUpdater::Running{SensorUpdate::Step::sending}, updatable, {K::progress, "Sending the sources…"}},
        {"building", SensorUpdater::Running{SensorUpdate::Step::building}, std::nullopt, {K::progress, "Building veltrane-cap…"}},
        {"installing", SensorUpdater::Running{SensorUpdate::Step::installing}, updatable, {K::progress, "Installing…"}},
        {"restarting", SensorUpdater::Restarting{}, updatable, {K::indicator, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateButtonLook(c.state, c.fit), c.look);
    }
}

} // namespace
} // namespace veltrane
