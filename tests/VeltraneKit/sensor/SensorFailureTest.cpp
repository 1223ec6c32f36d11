/*
 * Checks how a failed status command is turned into a reason a user can act on, and which USB port
 * advice follows from link speed and band. The failure is picked from the command's output in a
 * fixed order: radios that are not ready, then failed checks, then a connection problem. The
 * advice tests compare the list built from two maps and then the sentence and warning level of
 * single entries.
 */
#include "sensor/SensorFailure.hpp"

#include "sensor/SensorLink.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltrane {
namespace {

// Fixes the command and exit status, so the cases below differ in their output alone.
SensorError statusFailed(std::string output) {
    return SensorError::commandFailed("veltrane-radio status", 1, std::move(output));
}

TEST(SensorFailureTest, Classification) {
    // The radio lines of a healthy sensor. Cases that start with them get past the radio test and
    // reach the rules after it.
    const std::string bothUp = "radio role=capA present=1 iface=capA type=monitor\n"
                               "radio role=capB present=1 iface=capB type=monitor\n";
    struct Case {
        SensorError error;
        SensorFailure failure;
        std::string text;
    };
    // Radios win over checks: the first case also has a failed check, yet only capB is named. A
    // radio needs present=1 and type=monitor, so capA with iface=none counts as not ready. Checks
    // are listed in output order and those with ok=1 are left out. The last line is the last one
    // that is not blank, trimmed of spaces and the carriage return; with no output at all the text
    // is "ssh failed".
    const Case cases[] = {
        {statusFailed("radio role=capA present=1 iface=capA type=monitor\nradio role=capB mac=02:00:00:00:ee:02 present=0\n"
                      "check name=separate-controllers ok=0 controllers=xhci-hcd.0\n"),
         SensorFailure::radios({Radio::capB}), "the radios are not ready: capB missing or not in monitor mode"},
        {statusFailed("radio role=capA present=1 iface=none\nradio role=capB present=0\n"),
         SensorFailure::radios({Radio::capA, Radio::capB}),
         "the radios are not ready: capA, capB missing or not in monitor mode"},
        {statusFailed(bothUp + "check name=rfkill ok=0 blocked=capA:hard\ncheck name=regdomain ok=1 country=NL\n"
                               "check name=no-ntp ok=0 ntp=yes\n"),
         SensorFailure::checks({"rfkill", "no-ntp"}), "sensor checks failed: rfkill, no-ntp (a USB reset does not fix them)"},
        // Radio lines without a failed check, or failed checks without radio lines: the last line.
        {statusFailed(bothUp + "  something odd  \n\n \t \n"), SensorFailure::connection("something odd"),
         "sensor not reachable: something odd"},
        {statusFailed("check name=no-ntp ok=0\nssh: connect to host pi port 22: Connection refused\r\n"),
         SensorFailure::connection("ssh: connect to host pi port 22: Connection refused"),
         "sensor not reachable: ssh: connect to host pi port 22: Connection refused"},
        {statusFailed(""), SensorFailure::connection("ssh failed"), "sensor not reachable: ssh failed"},
        {SensorError::noAnswer("veltrane-radio status", 15), SensorFailure::connection("'veltrane-radio status' gave no answer within 15 s"),
         "sensor not reachable: 'veltrane-radio status' gave no answer within 15 s"},
        {SensorError::notRecorded("veltrane-radio status"), SensorFailure::connection("'veltrane-radio status' is not in the recording"),
         "sensor not reachable: 'veltrane-radio status' is not in the recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SensorFailure failure(c.error);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(failure.description(), c.text);
        // Code that catches the failure as a plain std::exception sees the same sentence as
        // description() gives.
        EXPECT_STREQ(failure.what(), c.text.c_str());
        EXPECT_EQ(failure.isRadios(), c.failure.kind() == SensorFailure::Kind::radios);
    }
    // An exception of another type has no status output to examine, so its own message becomes the
    // connection reason.
    EXPECT_EQ(SensorFailure(std::runtime_error("Broken pipe")), SensorFailure::connection("Broken pipe"));
}

TEST(PortAdviceTest, Advise) {
    using Bands = std::map<Radio, std::optional<Band>>;
    using Speeds = std::map<Radio, int>;
    using K = PortAdvice::Kind;
    struct Case {
        Speeds speeds;
        Bands bands;
        std::vector<PortAdvice> advice;
    };
    // Speeds are in Mbit/s, and 5000 is where USB 3 begins: 4999 still gets needsUSB3 on 6 GHz. A
    // slow port is fine for 2.4 GHz, while a fast one there yields prefersUSB2. With the band
    // unknown, 480 gives the neutral usb2 note. A radio without a speed gets no advice, even if
    // its band is known.
    const Case cases[] = {
        {{{Radio::capA, 480}, {Radio::capB, 5000}}, {{Radio::capA, Band::ghz5}, {Radio::capB, Band::ghz24}},
         {{K::needsUSB3, Radio::capA, Band::ghz5}, {K::prefersUSB2, Radio::capB, std::nullopt}}},
        {{{Radio::capA, 5000}}, {}, {}},
        {{{Radio::capB, 480}}, {{Radio::capB, std::nullopt}}, {{K::usb2, Radio::capB, std::nullopt}}},
        {{{Radio::capA, 4999}}, {{Radio::capA, Band::ghz6}}, {{K::needsUSB3, Radio::capA, Band::ghz6}}},
        {{{Radio::capA, 480}}, {{Radio::capA, Band::ghz24}}, {}},
        {{{Radio::capA, 10000}}, {{Radio::capA, Band::ghz6}}, {}},
        {{}, {{Radio::capA, Band::ghz5}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PortAdvice::advise(c.speeds, c.bands), c.advice);

    const PortAdvice needs{K::needsUSB3, Radio::capA, Band::ghz5};
    EXPECT_EQ(needs.message(), "capA is on a USB 2 port for 5 GHz. Move it to a blue USB 3 port");
    // Of the three kinds, only needsUSB3 is a warning; the other two are hints.
    EXPECT_TRUE(needs.isWarning());
    const PortAdvice prefers{K::prefersUSB2, Radio::capB, std::nullopt};
    EXPECT_EQ(prefers.message(), "capB is on USB 3 for 2.4 GHz. The black USB 2 port diagonally across hears weak frames better");
    EXPECT_FALSE(prefers.isWarning());
    const PortAdvice usb2{K::usb2, Radio::capB, std::nullopt};
    EXPECT_EQ(usb2.message(), "capB is on a USB 2 port, which suits 2.4 GHz only");
    EXPECT_FALSE(usb2.isWarning());
}

} // namespace
} // namespace veltrane
