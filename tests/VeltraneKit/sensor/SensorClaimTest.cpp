/*
 * Checks the text forms a sensor claim takes: the key=value line that names a holder, the sentence
 * shown to a user, and the host name and session ID that go into a new claim. Most tests are
 * tables of input and expected value, with the input as the trace so that a failing row names
 * itself. Two tests print wall-clock time and hold a zone guard for their whole body, because the
 * result depends on the process-wide TZ variable.
 */
#include "sensor/SensorClaim.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <string>

namespace veltrane {
namespace {

// Runs the test body under TZ=UTC and restores the zone afterwards.
class UTCZone {
public:
    UTCZone() {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        // The C library keeps its own zone state, so it has to read TZ again after the change.
        tzset();
    }
    ~UTCZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, in which case the destructor removes the variable instead
    // of setting it to an empty string.
    std::optional<std::string> saved_;
};

TEST(SensorHolderTest, Parse) {
    struct Case {
        const char* line;
        std::optional<SensorHolder> expected;
    };
    // The session is required, while a missing host becomes "unknown" and an unreadable time
    // becomes nullopt. For the recorder flag, "1" means true and "yes" does not.
    const Case cases[] = {
        {"claim held=1 session=20250101-120000-00ff host=lab-mac since=1760000000.5",
         SensorHolder{"20250101-120000-00ff", "lab-mac", 1760000000.5, false}},
        {"claim held=1 session=s host=h since=1 recorder=1", SensorHolder{"s", "h", 1, true}},
        {"claim held=1 session=s host=h since=1 recorder=yes", SensorHolder{"s", "h", 1, false}},
        {"claim held=1 session=s since=later", SensorHolder{"s", "unknown", std::nullopt, false}},
        {"claim held=1 host=h since=1", std::nullopt},
        {"claim held=0", std::nullopt},
        {"held session=s ts=1760000000.123", std::nullopt},
        {"release session=s held=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SensorHolder::parse(c.line), c.expected);
    }
}

TEST(SensorHolderTest, FromOutputTakesTheFirstLineThatNamesAHolder) {
    EXPECT_EQ(SensorHolder::fromOutput("held session=a ts=1.000\n\nclaim held=1 session=b host=h\n"
                                       "claim held=1 session=c host=h\n"),
              (SensorHolder{"b", "h", std::nullopt, false}));
    EXPECT_EQ(SensorHolder::fromOutput("claim held=0\n"), std::nullopt);
    EXPECT_EQ(SensorHolder::fromOutput(""), std::nullopt);
}

TEST(SensorHolderTest, DescriptionInTheLocalZone) {
    UTCZone utc;
    EXPECT_EQ((SensorHolder{"s1", "lab", std::nullopt, false}.description()), "session s1 from lab");
    // 1760000000 is 2025-10-09 08:53:20 UTC.
    EXPECT_EQ((SensorHolder{"s1", "lab", 1760000000.9, false}.description()), "session s1 from lab since 08:53");
}

TEST(SensorClaimTest, HostName) {
    struct Case {
        std::string computerName;
        std::string expected;
    };
    // Characters outside the permitted set become dashes one for one: 70 spaces give 64 dashes
    // after the cut, so runs are not merged, and the é counts once although UTF-8 stores it in two
    // bytes.
    const Case cases[] = {
        {"Anna's MacBook Pro", "Anna-s-MacBook-Pro"},
        {"lab.example_1:2-3", "lab.example_1:2-3"},
        {"Café", "Caf-"},
        {"", "mac"},
        {std::string(80, 'x'), std::string(64, 'x')},
        {std::string(70, ' '), std::string(64, '-')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.computerName);
        EXPECT_EQ(SensorClaim::hostName(c.computerName), c.expected);
    }
    // Without an argument the name depends on the machine running the test, so its form is checked
    // instead of its value.
    const auto own = SensorClaim::hostName();
    EXPECT_TRUE(std::regex_match(own, std::regex("[A-Za-z0-9._:-]{1,64}"))) << own;
}

TEST(SensorClaimTest, NewSessionIDHasTheSensorsForm) {
    UTCZone utc;
    const std::regex form("20251009-085320-[0-9a-f]{4}");
    std::set<std::string> suffixes;
    for (int i = 0; i < 20; ++i) {
        // The .75 is dropped, not rounded up: the ID says 085320, not 085321.
        const auto id = SensorClaim::newSessionID(1760000000.75);
        EXPECT_EQ(id.size(), 20u);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        // The date, the time and their two dashes fill positions 0 to 15, so the four hex digits
        // start at 16.
        suffixes.insert(id.substr(16));
    }
    // Single repeats among 20 draws are allowed, so the test asks for more than one distinct
    // suffix, not for 20.
    EXPECT_GT(suffixes.size(), 1u) << "the suffix is random";
}

} // namespace
} // namespace veltrane
