// The sensor test's result from status reports as the sensor writes them, the destination the
// host setting gives, and the race of the status command against its time-out on a manual clock.

#include "SettingsSensor.hpp"

#include "SettingsFixture.hpp"

#include "AppSettings.hpp"

#include "host/Reaper.hpp"
#include "probes/LocalNetwork.hpp"
#include "sensor/SSHSensorLink.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace veltrane {
namespace {

using SettingsSensor::Outcome;
using Result = SettingsSensor::Test;
using settingstest::ScriptedSensor;

// Its commit differs from the version in sources on purpose. The sensor is judged by the sources
// the app carries, so a sensor can be up to date while the two differ; the app's own build only
// fills the "This app" detail.
const AppBuild app{"1.4 (212)", "v0.5-32-g4473fa9"};
const SensorSources sources{"v0.5-10-gf8e7402", 7, 1, std::string("archive")};

// Version and interface equal those in sources, so a report that contains this line is judged
// current. Rows about other software replace it with a sensor line of their own.
const std::string current = "sensor version=v0.5-10-gf8e7402 interface=7 kernel=6.6.51+rpt-rpi-2712 firmware=20230210-5\n";
// Both radios are plugged in and already in monitor mode, the state that counts as ready.
const std::string up = "radio role=capA mac=00:0a:52:00:00:01 present=1 phy=phy0 usb=2-1 speed=5000 iface=capA type=monitor freq=5180 width=80\n"
                       "radio role=capB mac=00:0a:52:00:00:02 present=1 phy=phy1 usb=3-1 speed=5000 iface=capB type=monitor freq=2412 width=20\n";
// Both radios are plugged in but not set up: capA has no interface and capB is in managed mode. A
// new session can cure this, unlike a radio that is missing.
const std::string notUp = "radio role=capA mac=00:0a:52:00:00:01 present=1 phy=phy0 usb=2-1 speed=5000 iface=none\n"
                          "radio role=capB mac=00:0a:52:00:00:02 present=1 phy=phy1 usb=3-1 speed=5000 iface=capB type=managed\n";
// capA stays usable here, so the verdict has to name capB alone.
const std::string capBMissing = "radio role=capA mac=00:0a:52:00:00:01 present=1 iface=capA type=monitor\nradio role=capB present=0\n";
const std::string bothMissing = "radio role=capA present=0\nradio role=capB present=0\n";
const std::string checks = "check name=only-monitor ok=1\ncheck name=nm-unmanaged ok=1\ncheck name=rfkill ok=1\ncheck name=no-ntp ok=1 ntp=no\n";
const std::string gigabit = "link iface=eth0 speed=1000 duplex=full\n";
// The since field counts seconds since 1970: 1766829600 is 20449 whole days and 36000 seconds,
// which is 10:00 UTC, the time that heldBy expects.
const std::string holder = "claim held=1 session=20261227-100000-0002 host=lab-mac since=1766829600\n";
const std::string heldBy = "session 20261227-100000-0002 from lab-mac since 10:00";

Outcome answered(const std::string& output) { return output; }
// Builds the error the link throws when a command exits with a failure, with the printed text
// inside it. The command's name tells the two kinds of rows apart: the default is the sensor's own
// command, while "ssh" stands for a connection that failed.
Outcome failed(int status, const std::string& output, const std::string& command = "veltrane-radio status") {
    return std::make_exception_ptr(SensorError::commandFailed(command, status, output));
}

// The fields up to notes are compared in every row. A row that leaves out held or notes therefore
// still demands a sensor that is not held and an empty list.
struct ReportCase {
    const char* name;
    Outcome outcome;
    std::string status;
    // Not the same as the command's exit status. In OnlyNeedUp the command exits with 1, but the
    // checks that failed are only the monitor mode and a soft block, which a new session cures, so
    // the sensor counts as ready. With capA:hard in place of capA:soft it does not.
    bool ok;
    // Set only for a sensor that is ready and in use, where Start can offer to take it over. When
    // it is not ready, the holder moves into the notes and this stays false.
    bool held = false;
    std::vector<std::string> notes = {};
    std::optional<std::string> software = std::nullopt; // checked when set
    std::optional<SensorFit::Verdict> verdict = std::nullopt; // checked when set
};
// GoogleTest finds this by its name and prints the row's name in failures; for a type it cannot
// print it would dump raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class SensorReports : public ::testing::TestWithParam<ReportCase> {};

// Judges one report and checks the short line, the notes and the software apart from each other.
// The local network's answer is left empty because these rows all got a report, so the connection
// is not in question.
TEST_P(SensorReports, GiveTheirVerdictNotesAndSoftwareLine) {
    const auto& c = GetParam();
    const Result test = Result::make(c.outcome, app, sources, std::nullopt);
    EXPECT_EQ(test.status, c.status);
    EXPECT_EQ(test.ok, c.ok);
    EXPECT_EQ(test.held, c.held);
    EXPECT_EQ(test.notes, c.notes);
    if (c.software) {
        EXPECT_EQ(test.software, c.software);
    }
    // An assertion that ends the test, since the fit is read through the optional right after it.
    ASSERT_TRUE(test.fit) << "every report is judged for its software";
    if (c.verdict) {
        EXPECT_EQ(test.fit->verdict, *c.verdict);
    }
    // What the command printed goes to the details, also when it exited with a failure.
    const auto* error = std::get_if<std::exception_ptr>(&c.outcome);
    // The content of an exception_ptr can be read only by throwing it again. An exception of
    // another type passes the catch below and fails the test, so a row cannot hold a wrong error
    // unnoticed.
    std::string printed;
    if (error) {
        try {
            std::rethrow_exception(*error);
        } catch (const SensorError& e) {
            printed = e.output();
        }
    } else {
        printed = std::get<std::string>(c.outcome);
    }
    EXPECT_EQ(test.output, printed);
}

const std::string upToDate = "Software: up to date (v0.5-10-gf8e7402)";

// The status follows an order. A missing radio or a failed check that a session cannot cure comes
// first and stays even when the software is too old. Next come software that is too old and an
// install that was cut off, which turn a good report into "Not ready". An older interface that
// still works, or another build, changes the software line only. The names become part of the test
// names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorReports,
    ::testing::Values(
        ReportCase{"ReadyBothRadios", answered(current + up + checks + gigabit), "Ready: both radios, all checks passed", true, false,
                   {}, upToDate, SensorFit::Verdict::current},
        ReportCase{"CapAAlone", answered(current + "radio role=capA present=1 iface=capA type=monitor\n" + checks),
                   "Ready: capA only, all checks passed", true, false, {}, upToDate},
        ReportCase{"CapBMissing", failed(1, current + capBMissing + checks), "Not ready: capB not plugged in", false},
        ReportCase{"BothMissing", failed(1, current + bothMissing + checks), "Not ready: capA, capB not plugged in", false},
        ReportCase{"OnlyNeedUp",
                   failed(1, current + notUp + "check name=only-monitor ok=0 not_monitor=wlan0\ncheck name=rfkill ok=0 blocked=capA:soft,capB:soft\n"),
                   "Ready: the radios are not up yet, New Session sets them up", true, false, {}, upToDate},
        ReportCase{"HardRfkill", failed(1, current + notUp + "check name=only-monitor ok=1\ncheck name=rfkill ok=0 blocked=capA:hard,capB:soft\n"),
                   "Not ready, checks failed: rfkill", false},
        ReportCase{"TwoChecksInReportOrder",
                   failed(1, current + up + "check name=regdomain ok=0 country=DE\ncheck name=rfkill ok=1\ncheck name=no-ntp ok=0 ntp=yes\n"),
                   "Not ready, checks failed: regdomain, no-ntp", false},
        ReportCase{"FailedWithNothingFailed", failed(1, current + up + checks), "Not ready: see the output of veltrane-radio status", false},
        ReportCase{"TooOld", answered("sensor version=v0.1 interface=0\n" + up + checks),
                   "Not ready: the sensor\u2019s software is too old for this app", false, false, {},
                   "Software: sensor v0.1 (interface 0), this app v0.5-10-gf8e7402 (interface 7)", SensorFit::Verdict::tooOld},
        ReportCase{"CutOff", answered("sensor version=v0.5-10-gf8e7402 interface=7 install=incomplete\n" + up + checks),
                   "Not ready: the sensor\u2019s last install was cut off", false, false, {},
                   "Software: sensor v0.5-10-gf8e7402 (interface 7), this app v0.5-10-gf8e7402 (interface 7)",
                   SensorFit::Verdict::incomplete},
        // A "Not ready" of the report stays when the software is too old as well.
        ReportCase{"MissingAndTooOld", failed(1, capBMissing + checks), "Not ready: capB not plugged in", false, false, {},
                   "Software: sensor without a version, this app v0.5-10-gf8e7402 (interface 7)", SensorFit::Verdict::tooOld},
        ReportCase{"OlderInterfaceStaysReady", answered("sensor version=v0.4 interface=5\n" + up + checks),
                   "Ready: both radios, all checks passed", true, false, {},
                   "Software: sensor v0.4 (interface 5), this app v0.5-10-gf8e7402 (interface 7)", SensorFit::Verdict::older},
        ReportCase{"SensorWithoutVersion", answered("sensor interface=7\n" + up + checks), "Ready: both radios, all checks passed", true,
                   false, {}, "Software: sensor without a version, this app v0.5-10-gf8e7402 (interface 7)",
                   SensorFit::Verdict::otherBuild},
        ReportCase{"HeldWhileReady", answered(current + holder + up + checks),
                   "Ready, in use by " + heldBy + ". Start offers to take it over.", true, true, {}},
        ReportCase{"HeldWhileNotReady", failed(1, current + holder + capBMissing + checks), "Not ready: capB not plugged in", false,
                   false, {"In use by " + heldBy + "."}},
        ReportCase{"SlowEthernet", answered(current + up + checks + "link iface=eth0 speed=100 duplex=full\n"),
                   "Ready: both radios, all checks passed", true, false, {"Ethernet at 100 Mbit/s. Check the cable."}},
        ReportCase{"BatteryLow", answered(current + up + checks + "power undervoltage=0 ext5v=5.1 battery=1 cell=3.3 soc=12 mains=0\n"),
                   "Ready: both radios, all checks passed", true, false, {"Sensor battery low (3.30 V). Plug in its supply."}},
        ReportCase{"OnBattery", answered(current + up + checks + "power undervoltage=0 ext5v=5.1 battery=1 cell=3.9 soc=80 mains=0\n"),
                   "Ready: both radios, all checks passed", true, false, {"Supply: on its battery, 3.90 V (80 %)."}},
        ReportCase{"NoBatteryNoNote", answered(current + up + checks + "power undervoltage=0 throttled=0x0 ext5v=5.12 battery=0\n"),
                   "Ready: both radios, all checks passed", true, false, {}},
        // Notes come as holder, Ethernet, power, whatever the report's order.
        ReportCase{"NotesInTheirOrder",
                   failed(1, "power battery=1 cell=3.2 mains=0\nlink iface=eth0 speed=10\n" + current + capBMissing + holder + checks),
                   "Not ready: capB not plugged in", false, false,
                   {"In use by " + heldBy + ".", "Ethernet at 10 Mbit/s. Check the cable.", "Sensor battery low (3.20 V). Plug in its supply."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first result is compared as a whole, so the fields not set in expected, such as held and
// notes, have to be at their defaults too. The other results look at the details that change when
// the report or the sources leave something out.
TEST(SensorReport, DetailsOfAFullReportAndOfOneWithoutASoftwareLine) {
    const Result ready = Result::make(answered(current + up + checks + gigabit), app, sources, std::nullopt);
    Result expected;
    expected.status = "Ready: both radios, all checks passed";
    expected.ok = true;
    expected.software = upToDate;
    // The order counts, as the list is compared row by row. Kernel and Firmware are there only
    // because the sensor's line gave them.
    expected.details = {{"Kernel", "6.6.51+rpt-rpi-2712"},
                        {"Firmware", "firmware-mediatek 20230210-5"},
                        {"Sensor", "version v0.5-10-gf8e7402, interface 7"},
                        {"This app", "1.4 (212), commit v0.5-32-g4473fa9"},
                        {"Sensor sources", "this app carries v0.5-10-gf8e7402 (interface 7)"}};
    expected.output = current + up + checks + gigabit;
    expected.fit = SensorFit(SensorSoftware{"v0.5-10-gf8e7402", 7, std::nullopt, "6.6.51+rpt-rpi-2712", "20230210-5"}, sources);
    EXPECT_EQ(ready, expected);

    // Without a sensor line there is no kernel, firmware or version to show, so three rows remain.
    // The radios and checks are fine, and the missing version and interface alone make the
    // software too old.
    const Result old = Result::make(answered(up + checks), app, sources, std::nullopt);
    EXPECT_EQ(old.status, "Not ready: the sensor\u2019s software is too old for this app");
    EXPECT_EQ(old.details, (std::vector<std::pair<std::string, std::string>>{
                               {"Sensor", "no version, installed before 2026-10-24"},
                               {"This app", "1.4 (212), commit v0.5-32-g4473fa9"},
                               {"Sensor sources", "this app carries v0.5-10-gf8e7402 (interface 7)"}}));

    const Result cut = Result::make(answered("sensor interface=7 install=incomplete\n" + up + checks), app,
                                SensorSources{std::nullopt, 7, 1, std::nullopt}, std::nullopt);
    // The first row is the sensor's because this report names no kernel or firmware, which would
    // come before it.
    EXPECT_EQ(cut.details[0], (std::pair<std::string, std::string>{"Sensor", "no version, interface 7, install cut off"}));
    EXPECT_EQ(cut.details.back(), (std::pair<std::string, std::string>{"Sensor sources", "this app carries interface 7"}));

    // Sources without a version fit any sensor of their interface.
    const Result plain = Result::make(answered("sensor interface=7\n" + up + checks), app,
                                      SensorSources{std::nullopt, 7, 1, std::nullopt}, std::nullopt);
    EXPECT_EQ(plain.software, "Software: up to date (interface 7)");
}

struct UnreachableCase {
    const char* name;
    Outcome outcome;
    // What the system says about access to the local network. Only true changes the text: the
    // denial message then replaces ssh's own words. False and no answer both keep them.
    std::optional<bool> localNetworkDenied;
    std::string status;
};
void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

class UnreachableSensor : public ::testing::TestWithParam<UnreachableCase> {};

// Apart from the status, expected keeps its defaults, so no fit, software line, details, notes or
// output may be filled in from a sensor that gave no report.
TEST_P(UnreachableSensor, SaysWhyAndNothingElse) {
    const auto& c = GetParam();
    Result expected;
    expected.status = c.status;
    EXPECT_EQ(Result::make(c.outcome, app, sources, c.localNetworkDenied), expected);
}

// The reason is the last line of the output that is not empty: in the first row the warning before
// it and the blank line after it are skipped. Without output the command's name has to do, as in
// "ssh failed". Exit status 127 shows that the connection itself may have worked; without a report
// the sensor still counts as not reachable. The refused host is an error of another type and
// starts with a dash, which ssh would take for an option.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreachableSensor,
    ::testing::Values(
        UnreachableCase{"SshsLastLine",
                        failed(255, "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\n"
                                    "ssh: connect to host 127.0.0.1 port 2222: Connection refused\n\n", "ssh"),
                        false, "Not reachable: ssh: connect to host 127.0.0.1 port 2222: Connection refused"},
        UnreachableCase{"SshWithoutWords", failed(255, "", "ssh"), std::nullopt, "Not reachable: ssh failed"},
        UnreachableCase{"TimeOut", failed(255, "no answer in 10 s", "ssh"), std::nullopt, "Not reachable: no answer in 10 s"},
        UnreachableCase{"AnswerWithoutAReport", failed(127, "sh: 1: veltrane-radio: not found"), false,
                        "Not reachable: sh: 1: veltrane-radio: not found"},
        UnreachableCase{"RefusedHost", std::make_exception_ptr(SensorHostError(QStringLiteral("-oProxyCommand=touch x"))),
                        std::nullopt, "Not reachable: The sensor host \u201C\u2068-oProxyCommand=touch x\u2069\u201D is not a host name."},
        UnreachableCase{"LocalNetworkDenied", failed(255, "ssh: connect to host sensor port 22: No route to host", "ssh"), true,
                        "Not reachable: " + std::string(LocalNetwork::deniedMessage)}),
    [](const auto& info) { return std::string(info.param.name); });

// The trimming sessions take too: Unicode white space at the ends, none inside.
TEST(SensorDestination, TrimsWhiteSpaceAtTheEndsAndFallsBackToSensor) {
    EXPECT_EQ(SettingsSensor::destination(""), "sensor");
    EXPECT_EQ(SettingsSensor::destination(" \t "), "sensor");
    EXPECT_EQ(SettingsSensor::destination("  pi@sensor.local\t"), "pi@sensor.local");
    EXPECT_EQ(SettingsSensor::destination("sensor\n"), "sensor");
    EXPECT_EQ(SettingsSensor::destination("a b"), "a b") << "left for the host check to refuse";
}

TEST(SensorDestination, TheStandardLinkIsSshWithTheLinksOptionsAndNoSession) {
    // The maker returns the general link type, so the cast is what proves that it is the ssh one.
    // It needs no window, as it is called on the class.
    const auto link = std::dynamic_pointer_cast<const SSHSensorLink>(SettingsView::standardSensorLink("pi@sensor"));
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, SSHSensorLink("pi@sensor", "/usr/bin/ssh", SSHSensorLink::defaultOptions()));
    EXPECT_EQ(link->session, std::nullopt);
}

// ---- the race --------------------------------------------------------------------------------------

struct Probe : ::testing::Test {
    std::shared_ptr<ScriptedSensor> sensor = std::make_shared<ScriptedSensor>();
    // Time moves only when a test advances it, so a time-out ends exactly when the test says and
    // no test waits for real seconds.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    void TearDown() override {
        // Opened before the drain, so that a command still waiting at the gate after a failed test
        // can come to its end.
        sensor->gate.open();
        Reaper::shared().drain();
    }
};

// The clock is not advanced here, so the 10 seconds cannot run out and only the command can decide
// the race. A failure of the command comes back as a value, not as a throw.
TEST_F(Probe, TheCommandsAnswerOrFailureWins) {
    sensor->status = [] { return std::string("radio role=capA present=1\n"); };
    const Outcome answer = SettingsSensor::probe(sensor, 10, clock);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), "radio role=capA present=1\n");

    sensor->status = []() -> std::string { throw SensorError::commandFailed("ssh", 255, "ssh: Could not resolve hostname sensor"); };
    const Outcome failure = SettingsSensor::probe(sensor, 10, clock);
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(failure));
    EXPECT_TRUE(SettingsSensor::connectionFailed(failure));
    EXPECT_EQ(Result::make(failure, app, sources, std::nullopt).status, "Not reachable: ssh: Could not resolve hostname sensor");
    // Neither command may have been told to stop, since both ended by themselves.
    EXPECT_EQ(sensor->stopped, 0);
    EXPECT_FALSE(SettingsSensor::connectionFailed(answer));
    // Exit status 1 together with a report means that the command did run on the sensor, so this
    // is not a failed connection.
    EXPECT_FALSE(SettingsSensor::connectionFailed(failed(1, current + capBMissing)));
}

// Holds the command at its gate so that only the clock can end the race, then steps to just before
// the time-out and on to it: 2.4 and 0.1 make the 2.5 seconds asked for.
TEST_F(Probe, TheTimeOutStopsTheCommandAndSaysNoAnswer) {
    sensor->gate.close();
    std::optional<Outcome> outcome;
    // The probe blocks until the race is decided, so it needs a thread of its own while this one
    // moves the clock. The outcome is read only after the join.
    std::jthread probing([&] { outcome = SettingsSensor::probe(sensor, 2.5, clock); });
    // Both sides have to be in place first. If the clock moved before the time-out slept, the
    // sleep would begin at the later time and not end; if the command were not yet at its gate,
    // its stop could not be counted there.
    clock->waitForSleepers(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    clock->advance(2.4);
    EXPECT_EQ(sensor->stopped, 0) << "not before the time-out";
    clock->advance(0.1);
    probing.join();
    ASSERT_TRUE(outcome && std::holds_alternative<std::exception_ptr>(*outcome));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(*outcome));
    } catch (const SensorError& error) {
        // The message gives whole seconds, so 2.5 appears as 2. The time-out takes the form of a
        // failed ssh command, which is why it is later shown as "Not reachable".
        EXPECT_EQ(error, SensorError::commandFailed("ssh", 255, "no answer in 2 s"));
    }
    // The probe can return before the stopped command has ended on its own thread. Draining first
    // makes sure that the count is final.
    Reaper::shared().drain();
    EXPECT_EQ(sensor->stopped, 1) << "the command was ended, not left running";
    EXPECT_EQ(Result::make(*outcome, app, sources, std::nullopt).status, "Not reachable: no answer in 2 s");
}

// A stop from outside is neither an answer nor a failure: the probe throws CancellationError and
// gives no outcome that could be shown as a result.
TEST_F(Probe, AStopBeforeEitherEndsBoth) {
    sensor->gate.close();
    std::stop_source stop;
    // Written on the probing thread and read only after the join, so a plain bool is enough.
    bool cancelled = false;
    std::jthread probing([&] {
        try {
            SettingsSensor::probe(sensor, 10, clock, stop.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Waits until the time-out sleeps and the command is at its gate, so that the stop meets both
    // of them running and not one that has yet to start.
    clock->waitForSleepers(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->gate.waiting() == 1; }, 10000));
    stop.request_stop();
    probing.join();
    EXPECT_TRUE(cancelled);
    Reaper::shared().drain();
    EXPECT_EQ(sensor->stopped, 1);
    // The clock was not advanced, so the sleep of the time-out can have ended only through the
    // stop.
    EXPECT_EQ(clock->sleepers(), 0u);
}

} // namespace
} // namespace veltrane
