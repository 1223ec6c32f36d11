/*
 * Feeds report texts to the parsers for a sensor's status, power supply and software, and compares
 * the parsed fields and the answers to queries on them. The last test drives checkRadios with a
 * StatusScript, a link that hands out prepared answers or errors in a fixed order, so each case
 * pins down both the result and the commands that lead to it. The report constants after that
 * class are shared by its cases. All input is text in the code, so no sensor is needed.
 */
#include "sensor/SensorStatus.hpp"

#include "host/Error.hpp"
#include "sensor/SensorLink.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <variant>

namespace veltrane {
namespace {

using Line = SensorStatus::RadioLine;
using Check = SensorStatus::Check;

// capA is up as a monitor, capB is present but has iface=none. Two checks fail: rfkill with a soft
// block, which bringing a radio up mends, and regdomain, which it does not. The survey-radio line
// must not add a radio, as the test expects exactly two.
const char* const fullReport =
    "sensor version=2.3.1 interface=7 kernel=6.6.51+rpt-rpi-2712 firmware=20230210-5\n"
    "claim held=1 session=20250101-120000-abcd host=mac-1 since=1700000000.000\n"
    "radio role=capA mac=00:0a:52:00:00:01 present=1 phy=phy0 usb=2-1 speed=5000 controller=xhci-hcd.0 "
    "iface=capA type=monitor addr=00:0a:52:00:00:01 freq=5180 width=80 center1=5210\n"
    "radio role=capB mac=00:0a:52:00:00:02 present=1 phy=phy1 usb=3-1 speed=480 controller=xhci-hcd.1 iface=none\n"
    "survey-radio present=1 phy=phy2 driver=iwlwifi firmware=none survey=idle\n"
    "link iface=eth0 speed=100 duplex=full\n"
    "power undervoltage=0 throttled=0x0 ext5v=5.12 battery=0\n"
    "check name=only-monitor ok=1\n"
    "check name=nm-unmanaged ok=1\n"
    "check name=rfkill ok=0 blocked=capA:soft\n"
    "check name=regdomain ok=0 country=DE self_managed=capA:DE\n"
    "check name=no-ntp ok=1 ntp=no\n"
    "check name=separate-controllers ok=1 controllers=xhci-hcd.0,xhci-hcd.1\n";

TEST(SensorStatusTest, FullReport) {
    const SensorStatus status(fullReport);
    // The sensor line has no install field, so the third member stays empty. The version is kept
    // as text, the interface as a number.
    EXPECT_EQ(status.software, (SensorSoftware{"2.3.1", 7, std::nullopt, "6.6.51+rpt-rpi-2712", "20230210-5"}));
    ASSERT_TRUE(status.holder);
    EXPECT_EQ(status.holder->session, "20250101-120000-abcd");
    // capB's line ends at iface=none with no type, freq or width, so those three are empty while
    // its USB speed is still read.
    EXPECT_EQ(status.radios, (std::vector<Line>{{Radio::capA, true, "monitor", 5180, 80, 5000},
                                                {Radio::capB, true, std::nullopt, std::nullopt, std::nullopt, 480}}));
    EXPECT_EQ(status.linkSpeed, 100);
    // The speed is repeated for 100 and empty for 1000, as the end of the next test shows.
    EXPECT_EQ(status.slowLinkSpeed(), 100);
    // throttled is read as a hexadecimal number, so 0x0 gives 0, and battery=0 gives no battery at
    // all rather than one with empty values.
    EXPECT_EQ(status.power, (SensorPower{false, 0, 5.12, std::nullopt}));
    ASSERT_EQ(status.checks.size(), 6u);
    // The detail is the whole rest of the line after ok, so several fields stay together in one
    // text. A check with nothing after ok has no detail.
    EXPECT_EQ(status.checks[2], (Check{"rfkill", false, "blocked=capA:soft"}));
    EXPECT_EQ(status.checks[3], (Check{"regdomain", false, "country=DE self_managed=capA:DE"}));
    EXPECT_EQ(status.checks[0], (Check{"only-monitor", true, std::nullopt}));

    // A present radio is not missing, whatever its interface. capB is therefore not up and not
    // ready, but not missing.
    EXPECT_EQ(status.missingRadios(), std::vector<Radio>{});
    EXPECT_EQ(status.radiosNotUp(), std::vector<Radio>{Radio::capB});
    EXPECT_EQ(status.radiosNotReady(), std::vector<Radio>{Radio::capB});
    EXPECT_FALSE(status.ready());
    EXPECT_FALSE(status.onlyNeedsUp()); // regdomain is not mended by up
    EXPECT_FALSE(status.capAOnly());
    EXPECT_EQ(status.usbSpeeds(), (std::map<Radio, int>{{Radio::capA, 5000}, {Radio::capB, 480}}));
}

TEST(SensorStatusTest, EmptyAndOddLines) {
    const SensorStatus empty("");
    EXPECT_EQ(empty, SensorStatus{});
    // With no radio listed and no failed check there is nothing against being ready, so ready()
    // alone does not tell that a sensor has any radios.
    EXPECT_TRUE(empty.ready());
    EXPECT_FALSE(empty.capAOnly());
    EXPECT_FALSE(empty.onlyNeedsUp());

    // Role names must match exactly, case included, so capC and capa add no radio. Values that
    // cannot be read, such as present=yes or speed=?, leave the line in place with false or an
    // empty value, and repeated spaces between fields do no harm.
    const SensorStatus odd("\n   \nradio role=capC present=1\nradio role=capa present=1\n"
                           "radio role=capA present=yes speed=?\nradio role=capA  present=1  speed=480 type=monitor\n"
                           "check ok=0\ncheck name=x ok=true\nhello world\nlink speed=none\n"
                           "sensor version=none interface=7 install=incomplete kernel=none firmware=unknown\n");
    EXPECT_EQ(odd.radios, (std::vector<Line>{{Radio::capA, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                             {Radio::capA, true, "monitor", std::nullopt, std::nullopt, 480}}));
    // The first capA line has no speed, so only the 480 of the second reaches the map.
    EXPECT_EQ(odd.usbSpeeds(), (std::map<Radio, int>{{Radio::capA, 480}}));
    // The check without a name is dropped. The one with ok=true is kept as failed, because the
    // value is not 1.
    EXPECT_EQ(odd.checks, (std::vector<Check>{{"x", false, std::nullopt}}));
    EXPECT_EQ(odd.linkSpeed, std::nullopt);
    // The words none and unknown count as absent values, while install=incomplete sets the flag.
    EXPECT_EQ(odd.software, (SensorSoftware{std::nullopt, 7, true, std::nullopt, std::nullopt}));
    // One capA line that is not present is enough to list capA as missing, even though another
    // line has it present.
    EXPECT_EQ(odd.missingRadios(), std::vector<Radio>{Radio::capA});
    EXPECT_FALSE(odd.capAOnly()); // capA twice

    // A later line of a kind replaces the earlier, absent values too.
    const SensorStatus later("link speed=1000\nsensor version=1 install=yes\nlink speed=none\nsensor interface=+3\n");
    EXPECT_EQ(later.linkSpeed, std::nullopt);
    // A leading plus sign is accepted, so +3 is read as 3.
    EXPECT_EQ(later.software, (SensorSoftware{std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt}));
    // An install value other than incomplete leaves the flag empty rather than false, so
    // comparisons must expect nullopt.
    EXPECT_EQ(SensorStatus("sensor version=1 install=yes").software->incompleteInstall, std::nullopt);
    EXPECT_EQ(SensorStatus("link speed=1000").slowLinkSpeed(), std::nullopt);
}

TEST(SensorStatusTest, RadioQueries) {
    struct Case {
        const char* report;
        std::vector<Radio> missing, notUp, notReady;
        bool capAOnly;
    };
    // A radio with present=0 is missing and not ready, but is not listed as not up. capAOnly goes
    // by which radios have a line: the first row lists capB, though absent, and gives false, while
    // the rows with capA alone give true even when it is not up. A radio without a line is not
    // missing either, as the last row shows for capA.
    const Case cases[] = {
        {"radio role=capA present=1 iface=capA type=monitor\nradio role=capB mac=02 present=0\n",
         {Radio::capB}, {}, {Radio::capB}, false},
        {"radio role=capA present=1 iface=none\n", {}, {Radio::capA}, {Radio::capA}, true},
        {"radio role=capA present=1 iface=capA type=managed\n", {}, {Radio::capA}, {Radio::capA}, true},
        {"radio role=capB present=1 iface=capB type=monitor\n", {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const SensorStatus status(c.report);
        EXPECT_EQ(status.missingRadios(), c.missing);
        EXPECT_EQ(status.radiosNotUp(), c.notUp);
        EXPECT_EQ(status.radiosNotReady(), c.notReady);
        EXPECT_EQ(status.capAOnly(), c.capAOnly);
    }
    // This needs a present radio that is not up, and failed checks that bringing it up mends. Here
    // capA has no interface, and both failed checks are of that kind.
    EXPECT_TRUE(SensorStatus("radio role=capA present=1 iface=none\ncheck name=only-monitor ok=0 not_monitor=wlan0\n"
                             "check name=rfkill ok=0 blocked=capA:soft,capB:soft\n")
                    .onlyNeedsUp());
    EXPECT_FALSE(SensorStatus("radio role=capA present=1 iface=capA type=monitor\ncheck name=only-monitor ok=0\n")
                     .onlyNeedsUp()); // nothing to bring up
}

TEST(SensorStatusTest, FixedByUp) {
    struct Case {
        Check check;
        bool fixed;
    };
    // An rfkill failure is mended only if its blocked field names no hard block:
    // capA:soft,capB:hard is refused for its second entry. Empty entries are passed over, so a
    // lone comma still counts as mended. The field may stand behind others, but without it, or
    // without any detail, the answer is false.
    const Case cases[] = {
        {{"only-monitor", false, "not_monitor=wlan0"}, true},
        {{"rfkill", false, "blocked=capA:soft,capB:soft"}, true},
        {{"rfkill", false, "blocked=capA:soft,capB:hard"}, false},
        {{"rfkill", false, "other=1 blocked=,"}, true},
        {{"rfkill", false, "other=capA:soft"}, false},
        {{"rfkill", false, std::nullopt}, false},
        {{"no-ntp", false, "ntp=yes"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check.detail.value_or("-"));
        EXPECT_EQ(c.check.fixedByUp(), c.fixed);
    }
}

TEST(SensorPowerTest, Parse) {
    struct Case {
        const char* line;
        // Empty when the line is not a power line at all. A power line whose values cannot be read
        // gives a SensorPower with empty members instead.
        std::optional<SensorPower> power;
    };
    using Battery = SensorPower::Battery;
    // 0x50005 is 5 * 65536 + 5 = 327685. A value must be readable to its end, so 0x, 0xzz, 5.1x
    // and a hexadecimal number too large to hold become empty rather than partly read. With
    // battery=0 a cell value is ignored, and the first word must be exactly power, which powerful
    // is not.
    const Case cases[] = {
        {"power undervoltage=none throttled=0x50005 ext5v=5.08 battery=1 cell=3.612 soc=none mains=unknown",
         SensorPower{std::nullopt, 327685, 5.08, Battery{3.612, std::nullopt, std::nullopt}}},
        {"power undervoltage=1 throttled=none ext5v=none battery=1 cell=none soc=81 mains=0",
         SensorPower{true, std::nullopt, std::nullopt, Battery{std::nullopt, 81, false}}},
        {"power undervoltage=0 throttled=0x ext5v=5.1x battery=0 cell=3.9", SensorPower{false, std::nullopt, std::nullopt, std::nullopt}},
        {"power throttled=0xzz battery=unknown", SensorPower{}},
        {"power throttled=0xffffffffffffffffff", SensorPower{}},
        {"held session=a", std::nullopt},
        {"", std::nullopt},
        {"powerful undervoltage=1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SensorPower::parse(c.line), c.power);
    }
}

TEST(SensorPowerTest, SupplyTexts) {
    using Battery = SensorPower::Battery;
    struct Case {
        std::optional<Battery> battery;
        bool onBattery, low;
        std::optional<std::string> warning, summary;
    };
    // Only mains known to be off counts as running on the battery, unknown mains does not. Low is
    // judged by the cell voltage: 3.35 V is low, 3.40 V at 12 % is not, and without a voltage
    // there is no warning. The summary shows the charge only beside a voltage, so 50 % alone is
    // left out, and 3.999 is rounded to 4.00.
    const Case cases[] = {
        {Battery{3.35, std::nullopt, false}, true, true, "Sensor battery low (3.35 V). Plug in its supply",
         "on its battery, 3.35 V"},
        {Battery{3.35, std::nullopt, std::nullopt}, false, false, std::nullopt, "battery 3.35 V, mains not known"},
        {Battery{std::nullopt, std::nullopt, true}, false, false, std::nullopt, "on mains, battery present"},
        {Battery{3.4, 12, false}, true, false, std::nullopt, "on its battery, 3.40 V (12 %)"},
        {Battery{std::nullopt, 50, false}, true, false, std::nullopt, "on its battery"},
        {Battery{3.999, 100, true}, false, false, std::nullopt, "on mains, battery 4.00 V (100 %)"},
        {Battery{std::nullopt, std::nullopt, std::nullopt}, false, false, std::nullopt, "battery present, mains not known"},
        {std::nullopt, false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary.value_or("-"));
        const SensorPower power{std::nullopt, std::nullopt, std::nullopt, c.battery};
        EXPECT_EQ(power.onBattery(), c.onBattery);
        EXPECT_EQ(power.batteryLow(), c.low);
        EXPECT_EQ(power.batteryWarning(), c.warning);
        EXPECT_EQ(power.summary(), c.summary);
    }
}

TEST(SensorSoftwareTest, DescriptionAndJSON) {
    EXPECT_EQ(SensorSoftware{}.description(), "version unknown");
    // The install note appears only when the flag is set, and absent parts are left out together
    // with their comma.
    EXPECT_EQ((SensorSoftware{"2025.06.1", 7, true, std::nullopt, std::nullopt}.description()),
              "version 2025.06.1, interface 7, install cut off");
    const SensorSoftware all{"1.2", 3, std::nullopt, "6.6.51", "20230210-5"};
    EXPECT_EQ(all.description(), "version 1.2, interface 3, kernel 6.6.51, firmware-mediatek 20230210-5");

    // Absent members are left out of the JSON instead of being written as null, so an empty value
    // is an empty object.
    EXPECT_EQ(nlohmann::json(SensorSoftware{}), nlohmann::json::object());
    const SensorSoftware cut{"1.2", 7, true, "6.6", "fw"};
    const nlohmann::json j = cut;
    EXPECT_EQ(j, nlohmann::json::parse(
                     R"({"version":"1.2","interface":7,"incompleteInstall":true,"kernel":"6.6","firmware":"fw"})"));
    EXPECT_EQ(j.get<SensorSoftware>(), cut);
    // Unknown keys are ignored and absent keys stay empty, so a text with more or fewer keys still
    // decodes.
    EXPECT_EQ(nlohmann::json::parse(R"({"kernel":"6.6","other":1})").get<SensorSoftware>(),
              (SensorSoftware{std::nullopt, std::nullopt, std::nullopt, "6.6", std::nullopt}));
    // A value of the wrong type is refused, not converted: 1 is no version text, "7" and 7.5 are
    // no interface number, and 1 is no flag. A value that is not an object fails with the same
    // error type.
    for (const char* bad : {R"({"version":1})", R"({"interface":"7"})", R"({"interface":7.5})",
                            R"({"incompleteInstall":1})", R"("x")"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<SensorSoftware>(), JSONDecodingError);
    }
}

// Answers status commands from a script, in order, and notes every command line it was given.
class StatusScript final : public SensorLink {
public:
    using Answer = std::variant<std::string, SensorError>;
    explicit StatusScript(std::deque<std::pair<std::string, Answer>> script) : script_(std::move(script)) {}

    using SensorLink::run;
    // The line is noted before it is compared, so seen() also lists commands that were refused. A
    // command that is out of order or beyond the end of the script throws notRecorded and leaves
    // the script as it was.
    std::string run(const SensorCommand& command, std::stop_token) const override {
        std::lock_guard lock(mutex_);
        const auto line = shellLine(command);
        seen_.push_back(line);
        if (script_.empty() || script_.front().first != line) throw SensorError::notRecorded(line);
        // The answer is moved out first, because pop_front destroys the entry it came from.
        auto answer = std::move(script_.front().second);
        script_.pop_front();
        if (auto* error = std::get_if<SensorError>(&answer)) throw *error;
        return std::get<std::string>(answer);
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // The interface makes run const although each call uses up an answer, so the script, the notes
    // and their lock are mutable.
    mutable std::mutex mutex_;
    mutable std::deque<std::pair<std::string, Answer>> script_;
    mutable std::vector<std::string> seen_;
};

const std::string statusLine = "veltrane-radio status";
const std::string up = "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=1 iface=capB type=monitor\n";
const std::string capBMissing = "radio role=capA present=1 iface=capA type=monitor\nradio role=capB present=0\n";
const std::string capANotUp = "radio role=capA present=1 iface=none\nradio role=capB present=1 iface=capB type=monitor\n";

// A failed status still carries its report as the command's output, and from that report
// checkRadios chooses its next step.
SensorError failed(const std::string& line, const std::string& output) { return SensorError::commandFailed(line, 1, output); }

TEST(CheckRadiosTest, Paths) {
    const std::string capAStatus = "veltrane-radio status capA";
    {
        SCOPED_TRACE("ready at once");
        StatusScript link({{statusLine, up}});
        EXPECT_EQ(checkRadios(link), (RadioCheck{up, {Radio::capA, Radio::capB}}));
    }
    {
        SCOPED_TRACE("capB unplugged: capA alone after a status of capA");
        // The answer returned is that of the second command, not the first report, so the two
        // texts differ.
        StatusScript link({{statusLine, failed(statusLine, capBMissing)}, {capAStatus, "radio role=capA present=1\n"}});
        EXPECT_EQ(checkRadios(link), (RadioCheck{"radio role=capA present=1\n", {Radio::capA}}));
        EXPECT_EQ(link.seen(), (std::vector<std::string>{statusLine, capAStatus}));
    }
    {
        SCOPED_TRACE("capA brought up once, its failure ignored");
        // The status is asked again whatever became of up, and only that second answer decides.
        StatusScript link({{statusLine, failed(statusLine, capANotUp)},
                           {"sudo veltrane-radio up capA", failed("sudo veltrane-radio up capA", "x")},
                           {statusLine, up}});
        EXPECT_EQ(checkRadios(link), (RadioCheck{up, {Radio::capA, Radio::capB}}));
        EXPECT_EQ(link.seen().size(), 3u);
    }
    {
        SCOPED_TRACE("still not up after up: the second failure");
        // The extra check line makes this failure differ from the first, so the comparison below
        // shows which of the two was thrown.
        const auto second = failed(statusLine, capANotUp + "check name=rfkill ok=0 blocked=capA:hard\n");
        StatusScript link({{statusLine, failed(statusLine, capANotUp)}, {"sudo veltrane-radio up capA", "ok"},
                           {statusLine, second}});
        try {
            checkRadios(link);
            ADD_FAILURE() << "no failure";
        } catch (const SensorError& error) {
            EXPECT_EQ(error, second);
        }
    }
    {
        SCOPED_TRACE("a failed check with both radios up");
        // Nothing here is mended by up, so the failure comes back unchanged. The script has no
        // second entry, so a further command would end in a different error.
        const auto failure = failed(statusLine, up + "check name=no-ntp ok=0 ntp=yes\n");
        StatusScript link({{statusLine, failure}});
        try {
            checkRadios(link);
            ADD_FAILURE() << "no failure";
        } catch (const SensorError& error) {
            EXPECT_EQ(error, failure);
        }
    }
    {
        SCOPED_TRACE("no answer is passed on at once");
        StatusScript link({{statusLine, SensorError::noAnswer(statusLine, 15)}});
        EXPECT_THROW(checkRadios(link), SensorError);
        // The script's own notRecorded is a SensorError too, so only the count proves that no
        // second command was tried.
        EXPECT_EQ(link.seen().size(), 1u);
    }
}

} // namespace
} // namespace veltrane
