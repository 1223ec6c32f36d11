// The sensor's own radio command on the fake sensor behind the test sshd: what its sweep, survey
// and up print reaches the application's parsers in the forms they read.

#include "sensor/SSHSensorLink.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorStatus.hpp"
#include "sensor/Survey.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace veltrane {
namespace {

using sshtest::SensorSshd;

// A file that cannot be opened gives an empty string, so a missing log shows up as a count of 0 in
// the checks below.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Receives until the end; the lines, and whether the stream ended with an error.
std::pair<std::vector<std::string>, bool> drain(const Channel<std::string>& stream) {
    std::vector<std::string> lines;
    // Lines received before the failure are kept, which lets a test examine what a failing command
    // printed first. Exceptions other than SensorError pass through and fail the test.
    try {
        while (auto line = stream.receive()) lines.push_back(*line);
    } catch (const SensorError&) {
        return {lines, true};
    }
    return {lines, false};
}

int countOf(const std::string& text, const std::string& line) {
    int count = 0;
    std::istringstream in(text);
    // Compares whole lines, so a command that merely contains the wanted text is not counted.
    for (std::string each; std::getline(in, each);) count += each == line;
    return count;
}

// Gives each test its own server with a fake sensor and a link to it. The link is declared after
// the server, so the fixture lets go of it first.
class SensorPackageOverSshd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may use sshd and
        // link without checking them for null.
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        if (::geteuid() != 0) GTEST_SKIP() << "the radio command's changes need root";
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        link = sshd->link();
    }

    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<SSHSensorLink> link;
};

TEST_F(SensorPackageOverSshd, ASweepsLinesGiveItsHops) {
    // Two channels in two rounds, the first without a width and the second 80 MHz wide.
    const SensorCommand sweep =
        SensorCommand::Sweep{Radio::capB, 150, {SweepChannel{5180, {}, {}}, SweepChannel{5500, 80, {}}}, 2};
    const auto [lines, failed] = drain(link->lines(sweep));
    EXPECT_FALSE(failed);
    std::vector<SweepHop> hops;
    // Lines that are not hops, such as state lines, do not parse and are passed over.
    for (const auto& line : lines)
        if (auto hop = SweepHop::parse(line)) hops.push_back(*hop);
    // 2 channels times 2 rounds. The loop below relies on the order: even entries are 5180, odd
    // ones 5500.
    ASSERT_EQ(hops.size(), 4u) << lines.size();
    for (std::size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(hops[i].radio, Radio::capB);
        EXPECT_EQ(hops[i].frequency, i % 2 ? 5500 : 5180);
        // A channel sent without a width is reported as 20 MHz wide.
        EXPECT_EQ(hops[i].width, i % 2 ? 80 : 20);
        // For 20 MHz the centre is the channel itself. The 80 MHz block holding 5500 spans 5490 to
        // 5570, so its centre is 5530.
        EXPECT_EQ(hops[i].center1, i % 2 ? 5530 : 5180);
        EXPECT_TRUE(hops[i].ok);
        ASSERT_TRUE(hops[i].time);
        // A lower bound that tells Unix time from zero or from seconds since boot.
        EXPECT_GT(*hops[i].time, 1.7e9);
    }

    // A hop iw refuses: the hop says why, and the stream ends with the sweep's failure.
    sshd->writeHomeFile("fake/iw/capB.refuse", "command failed: Invalid argument (-22)\n");
    const auto [refused, refusedFailed] =
        drain(link->lines(SensorCommand::Sweep{Radio::capB, 110, {SweepChannel{5180, {}, {}}}, 1}));
    // The hop line and the failure are both needed: the line gives the reason, the failed stream
    // tells the caller that the sweep did not succeed.
    EXPECT_TRUE(refusedFailed);
    ASSERT_FALSE(refused.empty());
    std::optional<SweepHop> hop;
    // Keeps the first hop found and ignores later ones.
    for (const auto& line : refused)
        if (!hop) hop = SweepHop::parse(line);
    ASSERT_TRUE(hop);
    EXPECT_FALSE(hop->ok);
    // The fields of a hop line are separated by spaces, so the spaces of iw's message arrive as
    // underscores.
    EXPECT_EQ(hop->error, "command_failed:_Invalid_argument_(-22)");
}

TEST_F(SensorPackageOverSshd, CheckRadiosBringsUpARadioLeftManagedOnce) {
    // The stick's driver made capA a managed interface again.
    sshd->writeHomeFile("sys/class/net/capA/type", "1\n");
    // One call has to notice the wrong interface type, bring the radio up and return the status
    // taken after that.
    const auto check = checkRadios(*link);
    EXPECT_EQ(check.radios, (std::vector<Radio>{Radio::capA, Radio::capB}));
    EXPECT_TRUE(SensorStatus(check.status).ready()) << check.status;
    const auto log = readFile(sshd->home() / "stub.log");
    // Exactly one add for capA shows that the repair ran and was not repeated.
    EXPECT_EQ(countOf(log, "iw phy phy0 interface add capA type monitor flags control otherbss"), 1) << log;
    // capB was already in monitor mode, and recreating it would disturb a working radio.
    EXPECT_EQ(countOf(log, "iw phy phy1 interface add capB type monitor flags control otherbss"), 0) << log;
    // 803 is the Linux link type of a radiotap monitor interface, in place of the 1 written above.
    EXPECT_EQ(readFile(sshd->home() / "sys/class/net/capA/type"), "803\n");
}

TEST_F(SensorPackageOverSshd, ASurveysLinesGiveScansAndAReading) {
    // The entry for 5500 leaves out noise, receive and transmit time, to show that absent values
    // stay absent.
    sshd->writeHomeFile("fake/iw/dump", "Survey data from survey\n"
                                        "\tfrequency:\t\t\t5180 MHz [in use]\n"
                                        "\tnoise:\t\t\t\t-92 dBm\n"
                                        "\tchannel active time:\t\t101 ms\n"
                                        "\tchannel busy time:\t\t12 ms\n"
                                        "\tchannel receive time:\t\t3 ms\n"
                                        "\tchannel transmit time:\t\t0 ms\n"
                                        "Survey data from survey\n"
                                        "\tfrequency:\t\t\t5500 MHz\n"
                                        "\tchannel active time:\t\t98 ms\n"
                                        "\tchannel busy time:\t\t40 ms\n");
    const auto [lines, failed] = drain(link->lines(SensorCommand::Survey{{5180, 5500}, 2}));
    EXPECT_FALSE(failed);
    SurveySeries series;
    for (const auto& line : lines)
        if (auto scan = SurveyScan::parse(line)) series.scans.push_back(*scan);
    // 2 frequencies times 2 rounds, ordered by round: entries 0 and 1 belong to the first, 2 and 3
    // to the second.
    ASSERT_EQ(series.scans.size(), 4u);
    EXPECT_EQ(series.scans[0].frequency, 5180);
    EXPECT_EQ(series.scans[0].noise, -92);
    EXPECT_EQ(series.scans[0].receive, 3);
    EXPECT_EQ(series.scans[1].frequency, 5500);
    // A missing noise line gives nullopt, not 0, which would read as a real level of 0 dBm.
    EXPECT_EQ(series.scans[1].noise, std::nullopt);
    EXPECT_EQ(series.scans[1].transmit, std::nullopt);
    EXPECT_EQ(series.scans[3].scan, 2);
    // Both frequencies of a round come from one dump and share its time stamp.
    EXPECT_EQ(series.scans[0].time, series.scans[1].time);

    // The reading is made for one frequency, so the scans of 5500 are sorted out first.
    std::vector<SurveyScan> of5180;
    for (const auto& scan : series.scans)
        if (scan.frequency == 5180) of5180.push_back(scan);
    const auto reading = SurveyReading::make(5180, of5180, 0.5);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->scans, 2);
    ASSERT_TRUE(reading->busyShare);
    // Busy time over active time, summed across both scans: (12 + 12) / (101 + 101), about 0.119.
    EXPECT_DOUBLE_EQ(*reading->busyShare, 24.0 / 202.0);
    EXPECT_EQ(reading->noise, -92);
    // The survey leaves no interface behind.
    EXPECT_FALSE(std::filesystem::exists(sshd->home() / "sys/class/net/survey"));
}

} // namespace
} // namespace veltrane
