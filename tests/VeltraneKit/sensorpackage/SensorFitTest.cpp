/*
 * Checks how a sensor's reported software compares with the sources the app carries: the verdict,
 * whether the app can update it, and the text shown for it. Two builders make the two sides, the
 * carried one defaulting to interface 7 and minimum 1, so a case names little more than what
 * differs. A table pins verdicts with their exact messages, and smaller tests cover the short
 * reasons and copied fields. The last test sends random text through SensorStatus into SensorFit.
 */
#include "sensorpackage/SensorFit.hpp"

#include <gtest/gtest.h>

#include <random>

namespace veltrane {
namespace {

using Verdict = SensorFit::Verdict;

// Leaving out the archive keeps the verdict and turns updatable false: interface 5 against 7 is
// older either way, but there is nothing to install.
SensorSources sources(std::optional<std::string> version = "v0.5-10-gf8e7402", bool archive = true) {
    return SensorSources{std::move(version), 7, 1, archive ? std::optional<std::string>("archive") : std::nullopt};
}

// An absent interface stays absent in the struct and shows as 0 in the messages. incompleteInstall
// is set when asked for and otherwise keeps the type's own default.
SensorSoftware software(std::optional<int> interface, std::optional<std::string> version = std::nullopt,
                        bool incomplete = false) {
    SensorSoftware made;
    made.interface = interface;
    made.version = std::move(version);
    if (incomplete) {
        made.incompleteInstall = true;
    }
    return made;
}

struct FitCase {
    const char* name;
    std::optional<SensorSoftware> software;
    SensorSources sources;
    Verdict verdict;
    bool updatable;
    std::optional<std::string> message;
};

TEST(SensorFitTest, VerdictsAndMessages) {
    // The mixed cases fix which check wins. A cut-off install beats a newer interface: 8 with
    // incomplete is incomplete, not newer. With a minimum of 2, interfaces 0 and 1 are both too
    // old, yet 1 can be updated from the app and 0 cannot. Versions count once the interfaces are
    // equal, and a missing carried version then gives current.
    const std::vector<FitCase> cases = {
        {"no software line", std::nullopt, sources(), Verdict::tooOld, false,
         "Sensor software too old for this app (interface 0, needs 1) and for Update Sensor. "
         "Install its sources by hand once (Install Veltrane, in Build a sensor)"},
        {"current", software(7, "v0.5-10-gf8e7402"), sources(), Verdict::current, false, std::nullopt},
        {"other build", software(7, "v0.4"), sources(), Verdict::otherBuild, true,
         "Sensor software from another build (v0.4, this app carries v0.5-10-gf8e7402). "
         "Update Sensor installs this app\u2019s"},
        {"other build without a version", software(7), sources(), Verdict::otherBuild, true,
         "Sensor software from another build (no version, this app carries v0.5-10-gf8e7402). "
         "Update Sensor installs this app\u2019s"},
        {"older", software(5, "v0.3"), sources(), Verdict::older, true,
         "Sensor software older than this app\u2019s (interface 5, this app 7). Update Sensor brings it up to date"},
        {"newer", software(8, "v0.9"), sources(), Verdict::newer, false,
         "Sensor software newer than this app (interface 8, this app 7). Update the app"},
        {"newer and cut off", software(8, "v0.9", true), sources(), Verdict::incomplete, false,
         "The sensor\u2019s last install was cut off, of software newer than this app (interface 8, this app 7). "
         "Update the app"},
        {"cut off", software(7, "v0.5-10-gf8e7402", true), sources(), Verdict::incomplete, true,
         "The sensor\u2019s last install was cut off (interface 7). Update Sensor installs this app\u2019s sources again"},
        {"cut off without an interface", software(std::nullopt, std::nullopt, true), sources(), Verdict::incomplete,
         false,
         "The sensor\u2019s last install was cut off (interface 0). Install its sources by hand "
         "(Install Veltrane, in Build a sensor)"},
        {"older, no archive", software(5), sources("v1", false), Verdict::older, false,
         "Sensor software older than this app\u2019s (interface 5, this app 7). Update Sensor brings it up to date"},
        {"too old with an interface", software(0), SensorSources{"v1", 7, 2, "a"}, Verdict::tooOld, false,
         "Sensor software too old for this app (interface 0, needs 2) and for Update Sensor. "
         "Install its sources by hand once (Install Veltrane, in Build a sensor)"},
        {"too old but updatable", software(1), SensorSources{"v1", 7, 2, "a"}, Verdict::tooOld, true,
         "Sensor software too old for this app (interface 1, needs 2): Update Sensor brings it up to date"},
        {"no carried version", software(7, "anything"), sources(std::nullopt), Verdict::current, false, std::nullopt},
        {"other build, no carried archive", software(7, "v0.4"), sources("v1", false), Verdict::otherBuild, false,
         "Sensor software from another build (v0.4, this app carries v1). Update Sensor installs this app\u2019s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SensorFit fit(c.software, c.sources);
        EXPECT_EQ(fit.verdict, c.verdict);
        EXPECT_EQ(fit.updatable, c.updatable);
        EXPECT_EQ(fit.message(), c.message);
        EXPECT_EQ(fit.own, c.sources.interface);
        EXPECT_EQ(fit.minimum, c.sources.minimum);
        EXPECT_EQ(fit.ownVersion, c.sources.version);
        // Derived from the verdict, not listed per case: older, newer and otherBuild leave a
        // session possible. A new blocking verdict has to be added here too.
        const bool blocks = c.verdict == Verdict::tooOld || c.verdict == Verdict::incomplete;
        EXPECT_EQ(fit.blocksSession(), blocks);
    }
}

TEST(SensorFitTest, ShortReasons) {
    EXPECT_EQ(SensorFit(std::nullopt, sources()).shortReason(), "software too old for this app");
    EXPECT_EQ(SensorFit(software(7, "x", true), sources()).shortReason(), "software install cut off");
    // Interfaces 5 and 8 against 7 are older and newer, which do not block a session, so there is
    // no short reason to show.
    EXPECT_EQ(SensorFit(software(5), sources()).shortReason(), std::nullopt);
    EXPECT_EQ(SensorFit(software(8), sources()).shortReason(), std::nullopt);
}

TEST(SensorFitTest, CopiesTheSensorsSoftware) {
    const SensorFit fit(software(5, "v0.3"), sources());
    EXPECT_EQ(fit.interface, 5);
    EXPECT_EQ(fit.version, "v0.3");
}

// Status reports of random lines: the report's parser and the fit take whatever comes.
TEST(SensorFitTest, RandomReportsNeverFail) {
    // The fixed seed gives the same 2000 reports on each run, so a failing round can be repeated.
    std::mt19937 random(37);
    // The numbers include a negative one and one beyond 64 bits, and the newline splits a report
    // into several lines.
    const std::vector<std::string> words = {"sensor", "version=", "interface=", "install=incomplete", "=", "none",
                                            "-3", "99999999999999999999", "7", "v1 ", "\n", "install=", "x=y"};
    for (int round = 0; round < 2000; ++round) {
        std::string report;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            report += words[random() % words.size()];
            if (random() % 3 == 0) {
                report += ' ';
            }
        }
        const SensorStatus status(report);
        const SensorFit fit(status.software, sources());
        // No message means current and nothing else: a verdict without a text, or a text on a
        // current sensor, breaks this.
        EXPECT_EQ(fit.message().has_value(), fit.verdict != Verdict::current);
    }
}

} // namespace
} // namespace veltrane
