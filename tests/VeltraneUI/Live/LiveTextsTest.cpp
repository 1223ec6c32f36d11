// What the live views say, without a display: the progress page's steps and details, the strip's
// lines in each state of the sensor, its power and this computer's radios, and the toolbar's
// controls with their help texts in every phase.

#include "LiveTexts.hpp"

#include "LossyStory.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

using Phase = LiveState::Phase;

// Parsing gives an optional, and the star takes its value unchecked, which holds because the
// literal is a well-formed address. This is the client every state built by the helper below
// starts with; tests that need a found client set the discovered address separately.
const MACAddress client = *MACAddress::parse("02:00:00:00:00:c1");
// The zone is passed in rather than taken from the computer, so that the clock times in the
// expected strip texts come out the same wherever the tests run.
constexpr std::string_view zone = "UTC";

// Builds a session that started at 1000 and has no sensor report, lock or power yet, so a case
// sets just what it is about. The start matters to the elapsed-time test, which counts from it.
// The record path decides whether a finished session can be opened and which note it gets.
LiveState state(Phase phase = Phase::Connecting{}, std::optional<std::filesystem::path> record = std::nullopt) {
    LiveState live(client, std::nullopt, "lab-pi", false, std::move(record), 1000);
    live.phase = std::move(phase);
    return live;
}

// Presence and type are separate on purpose: a radio that is present but of type "managed" still
// counts as missing, since the texts ask for monitor mode.
SensorStatus::RadioLine radioLine(Radio radio, bool present, std::optional<std::string> type) {
    SensorStatus::RadioLine line;
    line.radio = radio;
    line.present = present;
    line.type = std::move(type);
    return line;
}

// Without a link speed the speed stays unknown, which must not be taken for a slow link: 100 gives
// the cable warning, while 1000 and an unknown speed give none.
SensorStatus status(std::vector<SensorStatus::RadioLine> radios, std::optional<int> linkSpeed = std::nullopt) {
    SensorStatus s;
    s.radios = std::move(radios);
    s.linkSpeed = linkSpeed;
    return s;
}

// Both values may be unknown. Unknown mains is not the same as no mains: a cell at 3.3 V warns
// when mains is false and stays silent when mains is not given.
SensorPower battery(std::optional<double> cell, std::optional<bool> mains) {
    SensorPower power;
    SensorPower::Battery b;
    b.cell = cell;
    b.mains = mains;
    power.battery = b;
    return power;
}

// Each case changes a fresh connecting state and names the three details it expects, where nullopt
// means that the step has nothing to say yet. The details are checked by themselves and again
// through the page built from them.
TEST(ProgressTexts, RadiosClockAndClientDetails) {
    struct Case {
        std::string name;
        std::function<void(LiveState&)> set;
        // The clock text rounds the offset to milliseconds and gives the uncertainty in its own
        // unit: -0.0123 s with 0.0004 s reads as −0.012 s ± 0.4 ms. An offset that is not a number
        // shows a dash in place of the figure and keeps the rest of the line.
        std::optional<std::string> radios, clock, client;
    } cases[] = {
        {"nothing yet", [](LiveState&) {}, std::nullopt, std::nullopt, std::nullopt},
        {"capB present but not monitor",
         [](LiveState& l) { l.sensor = status({radioLine(Radio::capA, true, "monitor"), radioLine(Radio::capB, true, "managed")}); },
         "missing: capB", std::nullopt, std::nullopt},
        {"both missing, in report order",
         [](LiveState& l) { l.sensor = status({radioLine(Radio::capB, false, std::nullopt), radioLine(Radio::capA, false, std::nullopt)}); },
         "missing: capB, capA", std::nullopt, std::nullopt},
        {"one capA line", [](LiveState& l) { l.sensor = status({radioLine(Radio::capA, true, "monitor")}); },
         "capA only in monitor mode", std::nullopt, std::nullopt},
        {"both radios",
         [](LiveState& l) { l.sensor = status({radioLine(Radio::capA, true, "monitor"), radioLine(Radio::capB, true, "monitor")}); },
         "both radios in monitor mode", std::nullopt, std::nullopt},
        {"clock offset", [](LiveState& l) { l.clock = ClockOffset{-0.0123, 0.0004, 0}; }, std::nullopt,
         "Pi \u2212 Mac \u22120.012 s \u00b1 0.4 ms", std::nullopt},
        {"clock offset not a number",
         [](LiveState& l) { l.clock = ClockOffset{std::numeric_limits<double>::quiet_NaN(), 0.0004, 0}; }, std::nullopt,
         "Pi \u2212 Mac \u2013 s \u00b1 0.4 ms", std::nullopt},
        {"client without channel", [](LiveState& l) { l.discovered = *MACAddress::parse("02:aa:bb:cc:dd:ee"); },
         std::nullopt, std::nullopt, "02:aa:bb:cc:dd:ee"},
        {"client on its channel",
         [](LiveState& l) {
             // A hop is set here as well as the found client, to show which one wins: once the
             // client is discovered, the detail names its address and channel and says nothing of
             // the sweep.
             l.discovered = *MACAddress::parse("02:aa:bb:cc:dd:ee");
             l.discoveredChannel = ChannelInfo::make(Band::ghz5, 36, 80);
             l.hop = SweepHop{};
         },
         std::nullopt, std::nullopt, "02:aa:bb:cc:dd:ee on " + ChannelInfo::make(Band::ghz5, 36, 80).description()},
        {"sweeping",
         [](LiveState& l) {
             // No client is discovered, so the detail falls back to the sweep. The hop's frequency
             // of 5180 MHz is turned into its band and channel, 5 GHz ch 36, beside the count of 7
             // hops.
             l.hops = 7;
             l.hop = SweepHop{};
             l.hop->frequency = 5180;
         },
         std::nullopt, std::nullopt, "7 hops, now 5 GHz ch 36"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so nothing one case sets can reach the next.
        auto live = state();
        c.set(live);
        EXPECT_EQ(ProgressTexts::radiosDetail(live), c.radios);
        EXPECT_EQ(ProgressTexts::clockDetail(live), c.clock);
        EXPECT_EQ(ProgressTexts::clientDetail(live), c.client);
        // The page must agree with the single details. For the radios, done means that there is a
        // detail and not that all is well: "missing: capB" also completes the step.
        const auto page = ProgressTexts::page(live);
        EXPECT_EQ(page.steps[0].done, c.radios.has_value());
        EXPECT_EQ(page.steps[1].done, c.clock.has_value());
        // The client step is the exception, as its done flag follows the discovered address and
        // not the detail. In the sweeping case the detail reads "7 hops, now 5 GHz ch 36" while
        // the step is still open.
        EXPECT_EQ(page.steps[2].done, live.discovered.has_value());
        // A step without a detail shows an em dash, so its text is never empty.
        EXPECT_EQ(page.steps[2].detail, c.client.value_or("\u2014"));
        EXPECT_EQ(page.steps[0].detail, c.radios.value_or("\u2014"));
    }
}

// The failure text comes from the phase, while the two recoveries come from other fields: the
// radio reset from the kind of sensor failure, the takeover from the session that holds the
// sensor.
TEST(ProgressTexts, TheFailurePartOnlyInAFailedPhaseWithTheRecoveriesThatFit) {
    const SensorHolder holder{"other", "lab", std::nullopt, false};
    auto radios = state(Phase::failed("the radios are not ready: capB"));
    radios.sensorFailure = SensorFailure::radios({Radio::capB});
    radios.heldBy = holder;
    const auto page = ProgressTexts::page(radios);
    EXPECT_EQ(page.failure, "the radios are not ready: capB");
    EXPECT_TRUE(page.resetRadios);
    EXPECT_TRUE(page.takeOver);

    // A lost connection gives no radios to reset, and no holder is set here, so the failure stands
    // without either recovery.
    auto connection = state(Phase::failed("sensor not reachable: gone"));
    connection.sensorFailure = SensorFailure::connection("gone");
    const auto alone = ProgressTexts::page(connection);
    EXPECT_EQ(alone.failure, "sensor not reachable: gone");
    EXPECT_FALSE(alone.resetRadios);
    EXPECT_FALSE(alone.takeOver);

    // The copy keeps the sensor failure and the holder, and only its phase differs. What is left
    // over from an earlier failure must therefore not bring back the text or the buttons once the
    // session runs.
    auto focusing = radios;
    focusing.phase = Phase::Focusing{};
    const auto running = ProgressTexts::page(focusing);
    EXPECT_EQ(running.failure, std::nullopt);
    EXPECT_FALSE(running.resetRadios);
    EXPECT_FALSE(running.takeOver);
}

TEST(StripTexts, TheSensorsLinesWhileTheSessionRuns) {
    // 10:00:05 UTC.
    static constexpr double since = 36005;
    // The time used by the cases is seconds since the epoch: 36005 = 10 × 3600 + 5, hence 10:00:05
    // in the texts. A case without a detach row expects nullopt there, and the warnings are
    // compared in their order.
    struct Case {
        std::string name;
        std::function<void(LiveState&)> set;
        std::optional<StripTexts::DetachRow> detach;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a slow link", [](LiveState& l) { l.sensor = status({}, 100); }, std::nullopt,
         {"Sensor Ethernet at 100 Mbit/s. Check the cable"}},
        {"a gigabit link", [](LiveState& l) { l.sensor = status({}, 1000); }, std::nullopt, {}},
        {"an unknown speed", [](LiveState& l) { l.sensor = status({}); }, std::nullopt, {}},
        {"detached and reachable",
         [](LiveState& l) {
             // The two flags after the time choose the sentence. Both false means still reachable,
             // so the row asks to unplug the sensor, and the cell voltage is added because the
             // power is known.
             l.phase = Phase::Detached{};
             l.detached = LiveState::Detached{since, false, false};
             l.power = battery(3.91, false);
         },
         StripTexts::DetachRow{"Sensor detached since 10:00:05 \u00b7 cells 3.91 V. Unplug it and walk with the user", false,
                               true},
         {}},
        {"detached and gone, no battery",
         [](LiveState& l) {
             // With the first flag set the sensor is out of reach, so the row asks for the cable
             // again. No power was reported, and the part about the cells is left out rather than
             // shown empty.
             l.phase = Phase::Detached{};
             l.detached = LiveState::Detached{since, true, false};
         },
         StripTexts::DetachRow{"Sensor detached since 10:00:05. Plug its cable in again to fetch its recording", false, true},
         {}},
        {"connection dropped",
         [](LiveState& l) {
             // The second flag marks a connection that dropped instead of a chosen detach, which
             // changes the wording to "lost at". The voltage stays out of this row even though a
             // battery reading is there.
             l.phase = Phase::Detached{};
             l.detached = LiveState::Detached{since, true, true};
             l.power = battery(3.91, true);
         },
         StripTexts::DetachRow{"Sensor connection lost at 10:00:05. The sensor keeps recording for up to 10 min. Plug its "
                               "cable in again to fetch the recording",
                               false, true},
         {}},
        {"fetching after a reattach",
         [](LiveState& l) {
             // The fetching flag alone makes the row, in a running phase and with no detach time
             // set. Both of the row's flags are the reverse of those in the detached cases.
             l.phase = Phase::Focusing{};
             l.fetching = true;
         },
         StripTexts::DetachRow{"Fetching the sensor\u2019s recording", true, false}, {}},
        {"a low battery, mains unknown", [](LiveState& l) { l.power = battery(3.3, std::nullopt); }, std::nullopt, {}},
        {"a low battery on battery", [](LiveState& l) { l.power = battery(3.3, false); }, std::nullopt,
         {*battery(3.3, false).batteryWarning()}},
        {"undervoltage before the battery",
         [](LiveState& l) {
             // Both warnings apply at once, and the order is part of the expectation: the
             // undervoltage comes first, the battery second.
             l.undervoltage = since;
             l.power = battery(3.3, false);
         },
         std::nullopt,
         {"Sensor undervoltage at 10:00:05. Its supply is too weak and the capture may drop frames",
          *battery(3.3, false).batteryWarning()}},
        {"finished: the running lines vanish",
         [](LiveState& l) {
             // Everything that made a row or warning in the cases above is set again, and the
             // finished phase alone must silence it.
             l.phase = Phase::Finished{};
             l.sensor = status({}, 100);
             l.detached = LiveState::Detached{since, false, false};
             l.undervoltage = since;
             l.power = battery(3.3, false);
         },
         std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running phase is the starting point, so a case sets a phase just where it needs
        // another one.
        auto live = state(Phase::Focusing{});
        c.set(live);
        const auto lines = StripTexts::lines(live, nullptr, false, zone);
        EXPECT_EQ(lines.detach, c.detach);
        std::vector<std::string> texts;
        for (const auto& w : lines.warnings) {
            texts.push_back(w.text);
            // These sensor warnings carry no command to copy; the awdl0 row in the next test does.
            EXPECT_EQ(w.command, std::nullopt);
        }
        EXPECT_EQ(texts, c.warnings);
        // The strip must count as empty exactly when the case expects neither a detach row nor a
        // warning, so that it takes no room without something to say.
        EXPECT_EQ(lines.empty(), !c.detach && c.warnings.empty());
    }
}

// A radio of this computer matters when it transmits where a sensor radio is locked, so each check
// pairs a state of the computer's Wi-Fi with a known lock.
TEST(StripTexts, OnlyTheMacsRadiosThatDisturbTheCaptureMakeRows) {
    auto lockedOn5GHz = [](MacWiFi mac) {
        auto live = state(Phase::Focusing{});
        live.lock = LockProposal{};
        // Channel 36 at 80 MHz covers 5170 to 5250 MHz, that is channels 36 to 48. The awdl check
        // below needs this width: channel 44 lies at 5220 MHz, inside the lock although it is not
        // the lock's primary channel.
        live.lock->capA = LockProposal::Lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz5, 36, 80),
                                             LockProposal::Reason::Serving{});
        live.macWiFi = mac;
        return live;
    };
    // This one sits on the sensor's channel but is not busy, and being associated there is not
    // enough for a row. The busy copy differs in that one flag, so the flag alone accounts for its
    // warning.
    MacWiFi same;
    same.on = true;
    same.channel = ChannelSpan::make(5180, 20);
    MacWiFi busy = same;
    busy.busy = true;
    MacWiFi scanning;
    scanning.on = true;
    MacWiFi awdl;
    awdl.awdl = true;
    EXPECT_TRUE(StripTexts::macWiFiWarnings(lockedOn5GHz(same), nullptr).empty()) << "on the channel, no traffic";
    EXPECT_TRUE(StripTexts::macWiFiWarnings(lockedOn5GHz(scanning), nullptr).empty()) << "scanning";

    const auto traffic = StripTexts::macWiFiWarnings(lockedOn5GHz(busy), nullptr);
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_NE(traffic[0].text.find("carries traffic on 5 GHz ch 36, where the sensor listens"), std::string::npos)
        << traffic[0].text;
    EXPECT_EQ(traffic[0].command, std::nullopt);

    // Neither a channel nor traffic is set here; the awdl flag is enough, because the row is about
    // channel 44 and not about the channel the computer is joined on.
    const auto peer = StripTexts::macWiFiWarnings(lockedOn5GHz(awdl), nullptr);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer[0].text, "AirDrop and Handoff transmit on ch 44, where the sensor listens. Take awdl0 down in Terminal, "
                            "with an admin password.");
    EXPECT_EQ(peer[0].command, "sudo ifconfig awdl0 down");

    // Bluetooth is held against the 2.4 GHz band. With capA alone on 5 GHz there is no row;
    // locking capB on channel 6 brings exactly one, so both radios' locks have to be looked at.
    auto bluetooth = lockedOn5GHz(MacWiFi{});
    bluetooth.macWiFi->bluetooth = true;
    EXPECT_TRUE(StripTexts::macWiFiWarnings(bluetooth, nullptr).empty()) << "the sensor is not on 2.4 GHz";
    bluetooth.lock->capB = LockProposal::Lock(Radio::capB, std::nullopt, ChannelInfo::make(Band::ghz24, 6, 20),
                                              LockProposal::Reason::Serving{});
    ASSERT_EQ(StripTexts::macWiFiWarnings(bluetooth, nullptr).size(), 1u);
    // The same warning has to reach the whole strip too, not just the function that makes it.
    EXPECT_EQ(StripTexts::lines(bluetooth, nullptr, false, zone).warnings.size(), 1u);

    // The lock and the Bluetooth flag stay as they were, so the phase is the one reason for the
    // row to go.
    bluetooth.phase = Phase::Finished{};
    EXPECT_TRUE(StripTexts::macWiFiWarnings(bluetooth, nullptr).empty()) << "only while running";
}

// Sharing the AP takes two things: this computer's own address, and a snapshot in which that
// address was served by the client's AP. The test first has both, then takes away one at a time.
TEST(StripTexts, TheMacSharesTheClientsAPOnlyWithASnapshotThatSawItServed) {
    testing::SessionTraffic s;
    testing::tellLossy(s, 2, 30);
    const SessionSnapshot snapshot(s.analyzer, nullptr, true);
    auto live = state(Phase::Focusing{});
    live.lock = LockProposal{};
    live.lock->capA = LockProposal::Lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz5, 36, 20),
                                         LockProposal::Reason::Serving{});
    MacWiFi mac;
    mac.on = true;
    mac.busy = true;
    mac.channel = ChannelSpan::make(5180, 20);
    // This computer is the station the client's AP served.
    mac.address = testing::storyClient;
    // The state gets its own copy, so the address removed further down is removed from the state
    // and not from the local value.
    live.macWiFi = mac;
    const auto shared = StripTexts::macWiFiWarnings(live, &snapshot);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_NE(shared[0].text.find("carries traffic on the client\u2019s AP, 5 GHz ch 36,"), std::string::npos)
        << shared[0].text;
    // The row itself stays, since the computer is still busy on the sensor's channel; without a
    // snapshot just the wording about the client's AP is dropped.
    const auto alone = StripTexts::macWiFiWarnings(live, nullptr);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].text.find("client\u2019s AP"), std::string::npos) << "no snapshot, no sharing";
    live.macWiFi->address.reset();
    EXPECT_EQ(StripTexts::macWiFiWarnings(live, &snapshot)[0].text.find("client\u2019s AP"), std::string::npos)
        << "no address, no sharing";
}

TEST(StripTexts, TheFailureRowDefersToTheProgressPageAndTheNoteTellsWhatWasKept) {
    // The third argument of the lines call tells whether the progress page is on screen. When it
    // is, the strip leaves the failure to that page, so the same text does not show twice.
    auto failed = state(Phase::failed("the radios are not ready: capA"));
    EXPECT_TRUE(StripTexts::lines(failed, nullptr, true, zone).empty()) << "the progress page shows the failure";
    failed.sensorFailure = SensorFailure::radios({Radio::capA});
    failed.heldBy = SensorHolder{"other", "lab", std::nullopt, false};
    const auto shown = StripTexts::lines(failed, nullptr, false, zone);
    // The row carries the phase's text and both recoveries, from the same fields the progress page
    // uses. A failed phase gives a row and no note; the loop below shows the reverse for a
    // finished one.
    EXPECT_EQ(shown.failure, (StripTexts::FailureRow{"the radios are not ready: capA", true, true}));
    EXPECT_EQ(shown.note, std::nullopt);

    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "with a recording" : "without one");
        // A session that ended early is finished, not failed: the reason sits in its failure field
        // and goes into the note. The record path picks the second sentence, so a recording is
        // mentioned only where there is one.
        auto ended = state(Phase::Finished{}, recorded ? std::optional<std::filesystem::path>("/tmp/s") : std::nullopt);
        ended.failure = "the sensor stopped answering";
        // A slow link would warn in a running session. It is set here to show that an ended one
        // gives the note alone.
        ended.sensor = status({}, 100);
        const auto lines = StripTexts::lines(ended, nullptr, false, zone);
        EXPECT_EQ(lines.detach, std::nullopt);
        EXPECT_TRUE(lines.warnings.empty());
        EXPECT_EQ(lines.failure, std::nullopt);
        EXPECT_EQ(lines.note, (StripTexts::Note{"the sensor stopped answering",
                                                recorded ? "The session up to here is on screen and in its recording."
                                                         : "The session up to here is on screen."}));
    }
}

TEST(ControlTexts, EachPhaseShowsItsControlsWithTheirHelpTexts) {
    using C = ControlTexts::Controls;
    const std::string stop(ControlTexts::stopHelp);
    const std::string stopDetached(ControlTexts::stopDetachedHelp);
    // A refusal keeps the detach control visible but disabled, and its reason follows "Not now:"
    // in the help text. Without a refusal the same control is enabled and has its normal help.
    auto refusing = state(Phase::Focusing{});
    refusing.detachRefusal = "the radios are not locked on the client yet";
    auto focusing = state(Phase::Focusing{});
    // Cleared explicitly, so the case does not depend on what a new state holds in this field.
    focusing.detachRefusal.reset();
    // A failure text beside the finished phase turns "Finished" into "Ended early", while the
    // recording can still be opened. The failed state below gets the same words instead of
    // "Stopped", but has nothing to open.
    auto endedEarly = state(Phase::Finished{}, "/tmp/s");
    endedEarly.failure = "lost";
    auto failedEarly = state(Phase::failed("x"));
    failedEarly.failure = "lost";
    struct Case {
        std::string name;
        LiveState live;
        // What the run is still waiting for, or nullopt once nothing is awaited. After the finish,
        // waiting for Mist keeps the open control disabled with its own help text; without a
        // recording there is no open control and no help at all.
        std::optional<LiveRun::Wait> wait;
        // The expected values are filled by position, so a change in the order of the fields would
        // silently give these flags another meaning.
        C controls;
    } cases[] = {
        {"connecting", state(), LiveRun::Wait::capture,
         C{true, false, "Connecting", "cable.connector", false, false, "", false, false, true, stop, false, false, false, ""}},
        {"discovering", state(Phase::Discovering{}), LiveRun::Wait::capture,
         C{true, false, "Looking for the client", "magnifyingglass", false, false, "", false, true, true, stop, false, false,
           false, ""}},
        {"searching", state(Phase::Searching{}), LiveRun::Wait::capture,
         C{true, false, "Searching again", "magnifyingglass", false, false, "", false, true, true, stop, false, false, false,
           ""}},
        {"focusing", focusing, LiveRun::Wait::capture,
         C{false, true, "Recording", "", true, true, std::string(ControlTexts::detachHelp), false, true, true, stop, false,
           false, false, ""}},
        {"focusing with a refusal", refusing, LiveRun::Wait::capture,
         C{false, true, "Recording", "", true, false, "Not now: the radios are not locked on the client yet", false, true,
           true, stop, false, false, false, ""}},
        {"detached", state(Phase::Detached{}), LiveRun::Wait::capture,
         C{false, false, "Sensor detached", "figure.walk", false, false, "", true, true, true, stopDetached, false, false,
           false, ""}},
        {"finished while Mist is awaited", state(Phase::Finished{}, "/tmp/s"), LiveRun::Wait::mist,
         C{false, false, "Finished", "checkmark.circle", false, false, "", false, false, false, "", true, true, false,
           std::string(ControlTexts::openWaitingHelp)}},
        {"finished, Mist is in", state(Phase::Finished{}, "/tmp/s"), std::nullopt,
         C{false, false, "Finished", "checkmark.circle", false, false, "", false, false, false, "", false, true, true,
           std::string(ControlTexts::openHelp)}},
        {"finished without a recording", state(Phase::Finished{}), LiveRun::Wait::mist,
         C{false, false, "Finished", "checkmark.circle", false, false, "", false, false, false, "", true, false, false, ""}},
        {"finished early", endedEarly, std::nullopt,
         C{false, false, "Ended early", "exclamationmark.triangle", false, false, "", false, false, false, "", false, true,
           true, std::string(ControlTexts::openHelp)}},
        {"failed", state(Phase::failed("x")), std::nullopt,
         C{false, false, "Stopped", "exclamationmark.triangle", false, false, "", false, false, false, "", false, false,
           false, ""}},
        {"failed after an early end", failedEarly, std::nullopt,
         C{false, false, "Ended early", "exclamationmark.triangle", false, false, "", false, false, false, "", false, false,
           false, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole set of controls is compared, so one that appears in a phase where it does not
        // belong fails the case as surely as a missing one.
        EXPECT_EQ(ControlTexts::controls(c.live, c.wait), c.controls);
    }
}

TEST(ControlTexts, ElapsedTimeMarkTimeAndWords) {
    auto running = state(Phase::Focusing{});
    // A running session counts from its start at 1000 to the given clock time and ignores the
    // duration of 5: 4599 − 1000 = 3599 s is 59:59, and one second more brings in the hours.
    EXPECT_EQ(ControlTexts::elapsedText(running, 1000 + 3599, 5), "59:59");
    EXPECT_EQ(ControlTexts::elapsedText(running, 1000 + 3600, 5), "1:00:00");
    EXPECT_EQ(ControlTexts::elapsedText(running, 990, 5), "0:00") << "a clock behind the start counts 0";
    // Once finished, the clock no longer counts: 3600 s have passed, yet the text comes from the
    // duration, with 42.9 cut to 42 and not rounded up. A negative duration counts as 0.
    const auto finished = state(Phase::Finished{});
    EXPECT_EQ(ControlTexts::elapsedText(finished, 1000 + 3600, 42.9), "0:42") << "the snapshot's duration";
    EXPECT_EQ(ControlTexts::elapsedText(finished, 0, -3), "0:00");

    // The index is zero-based and may point one past the list, when a mark was asked for and is
    // not in the state yet. Index 1 with one mark gives the current time, 1234; after the second
    // mark is added it gives 1200.
    auto live = state(Phase::Focusing{});
    live.marks = {{1100, std::nullopt}};
    EXPECT_EQ(ControlTexts::markTime(live, 1, 1234), 1234) << "not listed yet: the clock's now";
    live.marks.push_back({1200, std::nullopt});
    EXPECT_EQ(ControlTexts::markTime(live, 1, 1234), 1200) << "listed: its own time";
    // Without an index there is no mark to look up, so the current time stands even though the
    // list has marks.
    EXPECT_EQ(ControlTexts::markTime(live, std::nullopt, 1234), 1234);

    // Text of nothing but spaces and tabs counts as no words, as does empty text, while leading
    // spaces before a word do no harm.
    EXPECT_FALSE(ControlTexts::hasWords(""));
    EXPECT_FALSE(ControlTexts::hasWords("   "));
    EXPECT_FALSE(ControlTexts::hasWords(" \t "));
    EXPECT_TRUE(ControlTexts::hasWords("  door"));
    EXPECT_TRUE(ControlTexts::hasWords("\u00a0")) << "only spaces and tabs are trimmed";
}

} // namespace
} // namespace veltrane
