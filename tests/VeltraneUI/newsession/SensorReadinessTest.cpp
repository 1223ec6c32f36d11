/*
 * Feeds hand-written status reports, link errors and channel plans to the functions that word the
 * new-session sheet, and compares their answers with the exact text expected. A status report goes
 * through makeSensorLine, either as the answer of a read or inside the error of a failed one,
 * together with the sensor's identity and the software the app carries. The tests for Mac notes,
 * port advice and the start status need no report: they pass spans, speeds and flags directly.
 * Nothing here opens a connection; the one link that runs is simulated from a scratch folder.
 */
#include "SensorReadiness.hpp"

#include "VeltraneKit/live/plan/run/RunFixture.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "sensor/SensorLink.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace veltrane::newsession {
namespace {

namespace fs = std::filesystem;

// The flag marks a simulated sensor. It is false here, so a report without a software line counts
// against this sensor.
const SensorIdentity pi{"pi", false};

// These numbers fix the verdicts below. Interface 1 is under the minimum and too old, 2 is older
// but still usable, 3 with another version is another build, and 4 is newer.
SensorSources sources() {
    SensorSources s;
    s.version = "2.0";
    s.interface = 3;
    s.minimum = 2;
    return s;
}

// Two capture radios on their USB ports, on a gigabit link, the software `software`.
std::string report(const std::string& software, const std::string& more = "") {
    // The extra lines come last, so a case can add a second line of a kind already present. With
    // "link iface=eth0 speed=100" after the gigabit line, the expected note speaks of 100 Mbit/s,
    // so the later line must win. An empty `software` leaves a blank first line, which stands for
    // a report without a software line.
    return software + "\n"
           "radio role=capA mac=00:0a:52:00:00:01 present=1 phy=phy0 usb=2-1 speed=5000 controller=xhci-hcd.0 "
           "iface=capA type=monitor addr=00:0a:52:00:00:01\n"
           "radio role=capB mac=00:0a:52:00:00:02 present=1 phy=phy1 usb=3-1 speed=480 controller=xhci-hcd.1 "
           "iface=capB type=monitor addr=00:0a:52:00:00:02\n"
           "link iface=eth0 speed=1000 duplex=full\n"
           "check name=only-monitor ok=1\n" +
           more;
}
// Version and interface both equal those of sources(), so a report that starts with this line is
// expected to have no fit at all.
const std::string current = "sensor version=2.0 interface=3 kernel=6.6.51";

// A read that succeeded can still give a line that isn't ok: software under the minimum or a
// cut-off install blocks it even with both radios present. Older, newer and other builds stay
// ready and only carry a verdict.
TEST(SensorLineTest, AnsweredReads) {
    struct Case {
        const char* name;
        std::string status;
        std::string text;
        bool ok;
        std::optional<SensorFit::Verdict> fit;
        std::vector<std::string> notes;
        std::optional<std::string> reset;
    };
    // capB has no line at all here, unlike the failed reads below, where it is listed with
    // present=0. That makes the sensor ready on capA alone, with a reset offered.
    const std::string capAOnly = "sensor version=2.0 interface=3\n"
                                 "radio role=capA present=1 iface=capA type=monitor speed=5000\n";
    // The battery cases differ by charge and mains: 3.35 V with mains=0 asks for the supply, 3.9 V
    // with mains=0 only states the level, and mains=1 or mains=unknown adds no note. The last case
    // leaves out soc and puts its lines in reverse, so the order of the notes can't come from the
    // report: session first, then Ethernet, then battery.
    const Case cases[] = {
        {"current, both radios", report(current), "ready, both radios", true, std::nullopt, {}, std::nullopt},
        {"older", report("sensor version=1.0 interface=2"), "ready, both radios", true, SensorFit::Verdict::older, {}, std::nullopt},
        {"another build", report("sensor version=1.9 interface=3"), "ready, both radios", true, SensorFit::Verdict::otherBuild, {}, std::nullopt},
        {"newer", report("sensor version=3.0 interface=4"), "ready, both radios", true, SensorFit::Verdict::newer, {}, std::nullopt},
        {"too old", report("sensor version=0.9 interface=1"), "software too old for this app", false, SensorFit::Verdict::tooOld, {}, std::nullopt},
        {"no software line", report(""), "software too old for this app", false, SensorFit::Verdict::tooOld, {}, std::nullopt},
        {"install cut off", report("sensor version=2.0 interface=3 install=incomplete"), "software install cut off", false,
         SensorFit::Verdict::incomplete, {}, std::nullopt},
        {"capB missing", capAOnly, "ready, capA only", true, std::nullopt, {},
         "capB not in the sensor. A roam to another channel goes unseen."},
        {"held by another session", report(current, "claim held=1 session=20250101-120000-abcd host=mac-1\n"),
         "ready, both radios", true, std::nullopt,
         {"In use by session 20250101-120000-abcd from mac-1. Start offers to take it over"}, std::nullopt},
        {"Ethernet at 100", report(current, "link iface=eth0 speed=100 duplex=full\n"), "ready, both radios", true, std::nullopt,
         {"Sensor Ethernet at 100 Mbit/s. Check the cable"}, std::nullopt},
        {"battery low", report(current, "power undervoltage=0 throttled=0x0 ext5v=none battery=1 cell=3.35 soc=9 mains=0\n"),
         "ready, both radios", true, std::nullopt, {"Sensor battery low (3.35 V). Plug in its supply"}, std::nullopt},
        {"on battery, mains off", report(current, "power undervoltage=0 throttled=0x0 ext5v=none battery=1 cell=3.9 soc=80 mains=0\n"),
         "ready, both radios", true, std::nullopt, {"Sensor on its battery, 3.90 V (80 %)"}, std::nullopt},
        {"mains unknown", report(current, "power undervoltage=0 throttled=0x0 ext5v=5.1 battery=1 cell=3.9 soc=80 mains=unknown\n"),
         "ready, both radios", true, std::nullopt, {}, std::nullopt},
        {"on mains", report(current, "power undervoltage=0 throttled=0x0 ext5v=5.1 battery=1 cell=3.9 soc=80 mains=1\n"),
         "ready, both radios", true, std::nullopt, {}, std::nullopt},
        {"every note in order",
         report(current, "power undervoltage=0 throttled=0x0 ext5v=none battery=1 cell=3.35 mains=0\n"
                         "link iface=eth0 speed=100 duplex=full\nclaim held=1 session=s1 host=mac-2\n"),
         "ready, both radios", true, std::nullopt,
         {"In use by session s1 from mac-2. Start offers to take it over", "Sensor Ethernet at 100 Mbit/s. Check the cable",
          "Sensor battery low (3.35 V). Plug in its supply"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = makeSensorLine(c.status, pi, sources());
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.ok, c.ok);
        // Only the verdict is compared, and a line without a fit must match a case without one.
        EXPECT_EQ(line.fit ? std::optional(line.fit->verdict) : std::nullopt, c.fit);
        EXPECT_EQ(line.notes, c.notes);
        EXPECT_EQ(line.reset, c.reset);
        if (c.ok) {
            // Every ready case reports capA at 5000, so one value serves the whole table. A new
            // ready case with another speed would fail here.
            EXPECT_EQ(line.usbSpeeds.at(Radio::capA), 5000);
        } else {
            // The reports of these cases do give speeds for both radios, but a line that isn't ok
            // must not pass them on.
            EXPECT_TRUE(line.usbSpeeds.empty());
        }
    }
    // The loop looks at capA alone; this checks the whole map, with each radio keeping its own
    // speed.
    EXPECT_EQ(makeSensorLine(report(current), pi, sources()).usbSpeeds, (std::map<Radio, int>{{Radio::capA, 5000}, {Radio::capB, 480}}));
}

TEST(SensorLineTest, ASimulatedSensorIsReadyByItsName) {
    const testing::ScratchFolder folder;
    testing::kitjoin::writeFolder(folder.path);
    const SimulatedSensorLink link(folder.path, true, std::make_shared<ManualClock>(0));
    const SensorIdentity simulated{"simulated: kit", true};
    // A status command without a radio asks for both; the next one names capA, which must turn the
    // text into "capA only".
    const auto both = link.run(SensorCommand{SensorCommand::RadioStatus{}});
    const auto capA = link.run(SensorCommand{SensorCommand::RadioStatus{Radio::capA}});
    // The whole line is compared, so a simulated sensor must also come without notes, speeds, fit
    // or reset.
    EXPECT_EQ(makeSensorLine(both, simulated, sources()), (SensorLine{"simulated: kit", true, {}, {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(makeSensorLine(capA, simulated, sources()).text, "simulated: kit, capA only");
    // Its report names no software: a real sensor saying the same would be too old.
    EXPECT_EQ(makeSensorLine(both, pi, sources()).text, "software too old for this app");
    // A missing radio of a simulated sensor gets no hint to power the sticks.
    const auto missing = SensorError::commandFailed("status", 1, "radio role=capA present=1 iface=capA type=monitor\n"
                                                                 "radio role=capB present=0\n");
    EXPECT_EQ(makeSensorLine(missing, std::nullopt, simulated, sources()).reset, std::nullopt);
}

// An error with status 1 carries a report, which is read for missing radios and failed checks.
// Status 255, which ssh uses for its own failures, gives "not reachable" with the error's output.
TEST(SensorLineTest, FailedReads) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::optional<bool> localNetwork;
        std::string text;
        std::optional<SensorFit::Verdict> fit;
        std::optional<std::string> reset;
    };
    // capB is listed but absent, so the text can name it and the reset hint applies.
    const std::string radioB = "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=0\n";
    const auto failed = [](std::int32_t status, std::string output) {
        // Held as an exception_ptr so that one table can carry SensorError and std::runtime_error
        // alike without losing their types.
        return std::make_exception_ptr(SensorError::commandFailed("veltrane-radio status", status, std::move(output)));
    };
    const std::string hint = "USB power off and on can bring a missing stick back.";
    const std::string denied = "not reachable: Local Network access is off for Veltrane. Allow it under System Settings > "
                               "Privacy & Security > Local Network";
    // A missing radio goes before the software's age: with both radios gone and no software line
    // the text is "missing: capA, capB", though the verdict is tooOld. Of the checks only those
    // with ok=0 are named, in report order, so only-monitor is left out. The Local Network flag
    // means denied: true replaces ssh's message with the way to the setting, while false or
    // unknown keeps the message, without its line end.
    const Case cases[] = {
        {"capB missing, current software", failed(1, current + "\n" + radioB), std::nullopt, "missing: capB", std::nullopt, hint},
        {"capB missing, older software", failed(1, "sensor version=1 interface=2\n" + radioB), std::nullopt, "missing: capB",
         SensorFit::Verdict::older, hint},
        {"both missing", failed(1, "radio role=capA present=0\nradio role=capB present=0\n"), std::nullopt, "missing: capA, capB",
         SensorFit::Verdict::tooOld, hint},
        {"a failed check", failed(1, current + "\n" + report(current, "check name=rfkill ok=0 blocked=capA:hard\n"
                                                                       "check name=regdomain ok=0 country=00\n")),
         std::nullopt, "not ready: rfkill, regdomain", std::nullopt, std::nullopt},
        {"ssh failed", failed(255, "ssh: connect to host pi port 22: No route to host\n"), std::nullopt,
         "not reachable: ssh: connect to host pi port 22: No route to host", std::nullopt, std::nullopt},
        {"ssh failed, Local Network off", failed(255, "ssh: connect to host pi port 22: No route to host\n"), true, denied,
         std::nullopt, std::nullopt},
        {"ssh failed, Local Network on", failed(255, "kex_exchange_identification: read: Connection reset\n"), false,
         "not reachable: kex_exchange_identification: read: Connection reset", std::nullopt, std::nullopt},
        {"no answer in time", std::make_exception_ptr(SensorError::commandFailed("ssh", 255, "no answer in 8 s")), std::nullopt,
         "not reachable: no answer in 8 s", std::nullopt, std::nullopt},
        {"another error", std::make_exception_ptr(std::runtime_error("the link is gone")), std::nullopt,
         "not reachable: the link is gone", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Thrown again so that makeSensorLine gets the error by its base class with the real
            // type intact, as a caller's catch block would pass it.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            const auto line = makeSensorLine(error, c.localNetwork, pi, sources());
            EXPECT_EQ(line.text, c.text);
            EXPECT_EQ(line.ok, false);
            EXPECT_EQ(line.fit ? std::optional(line.fit->verdict) : std::nullopt, c.fit);
            EXPECT_EQ(line.reset, c.reset);
            EXPECT_TRUE(line.notes.empty());
            EXPECT_TRUE(line.usbSpeeds.empty());
        }
    }
}

// The result of make is dereferenced unchecked, so pass only a primary frequency in MHz and a
// width that make accepts.
ChannelSpan span(int primary, int width) { return *ChannelSpan::make(primary, width); }

TEST(MacNotesTest, NotesNameTheSpanTheMacShares) {
    MacWiFi mac;
    mac.on = true;
    mac.channel = span(5180, 20);
    EXPECT_TRUE(macNotes(std::nullopt, span(5180, 80), std::nullopt).empty());
    // 5180 MHz is channel 36, inside the client's 80 MHz span, while the roam target on 5500 MHz
    // is channel 100. Only the client's channel is named.
    EXPECT_EQ(macNotes(mac, span(5180, 80), span(5500, 20)),
              (std::vector<MacNote>{{"Mac Wi-Fi on 5 GHz ch 36, the client’s channel. Keep its traffic low while recording", false}}));
    // Being busy turns the flag of the note to true. The Mac's 40 MHz from channel 100 now
    // overlaps the roam target instead of the client.
    mac.busy = true;
    mac.channel = span(5500, 40);
    EXPECT_EQ(macNotes(mac, span(5180, 80), span(5500, 20)),
              (std::vector<MacNote>{{"Mac Wi-Fi on 5 GHz ch 100, the roam target’s channel. Keep its traffic low while recording", true}}));
    // Elsewhere and not scanning: nothing to say; AWDL has a row of its own.
    mac.busy = false;
    mac.channel = span(5745, 20);
    mac.awdl = true;
    EXPECT_TRUE(macNotes(mac, span(5180, 80), std::nullopt).empty());
    mac.awdl = false;
    // Wi-Fi stays on without a channel, which gives a note of its own even though no span can be
    // shared.
    mac.channel.reset();
    EXPECT_EQ(macNotes(mac, span(5180, 80), std::nullopt),
              (std::vector<MacNote>{{"Mac Wi-Fi on but not connected, so it scans", false}}));

    // Bluetooth names the span on 2.4 GHz; without one it says nothing.
    MacWiFi bluetooth;
    // Wi-Fi is left off, so any note here comes from Bluetooth alone.
    bluetooth.bluetooth = true;
    EXPECT_EQ(macNotes(bluetooth, span(5180, 80), span(2437, 20)),
              (std::vector<MacNote>{{"Bluetooth on, the roam target on 2.4 GHz. Turn it off", true}}));
    EXPECT_TRUE(macNotes(bluetooth, span(5180, 80), span(5500, 20)).empty());
}

TEST(PortAdviceTest, EachRadioIsJudgedByTheBandItWillHear) {
    RoamTarget low;
    low.channel.primaryMHz = 2437;
    // capA is judged by the client's channel and capB by the roam target. 480 is too slow a port
    // for 80 MHz on 5 GHz, and capB at 5000 would do better on USB 2 because it will hear 2437
    // MHz.
    const auto advice = portAdvice({{Radio::capA, 480}, {Radio::capB, 5000}}, span(5180, 80), low);
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(advice.size(), 2u);
    EXPECT_EQ(advice[0].message(), "capA is on a USB 2 port for 5 GHz. Move it to a blue USB 3 port");
    EXPECT_EQ(advice[1].radio, Radio::capB);
    EXPECT_EQ(advice[1].kind, PortAdvice::Kind::prefersUSB2);
    // Without a channel or a roam target a radio on USB 2 is only told what suits it.
    const auto unknown = portAdvice({{Radio::capA, 480}}, std::nullopt, std::nullopt);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].kind, PortAdvice::Kind::usb2);
}

// The flags are cleared one by one from the left while the fit stays too old, so each line shows
// which reason wins over those still standing.
TEST(StartStatusTest, TheFirstReasonInOrder) {
    const SensorFit tooOld(SensorSoftware{"1", 1, std::nullopt, std::nullopt, std::nullopt}, sources());
    // Interface 2 meets the minimum of 2 but is below the carried 3. Such software doesn't hold up
    // the start, so the status falls through to waiting, the same as with no fit.
    const SensorFit older(SensorSoftware{"1", 2, std::nullopt, std::nullopt, std::nullopt}, sources());
    EXPECT_EQ(startStatus(true, true, true, tooOld), "Another window’s session holds the sensor. Stop it there first.");
    EXPECT_EQ(startStatus(false, true, true, tooOld), "Updating the sensor.");
    EXPECT_EQ(startStatus(false, false, true, tooOld), "Resetting the radios.");
    EXPECT_EQ(startStatus(false, false, false, tooOld), "Update the sensor’s software first.");
    EXPECT_EQ(startStatus(false, false, false, older), "Waiting for the sensor.");
    EXPECT_EQ(startStatus(false, false, false, std::nullopt), "Waiting for the sensor.");
}

} // namespace
} // namespace veltrane::newsession
