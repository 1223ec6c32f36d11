/*
 * Pins the sentences that LiveError gives its user, character for character, and the way its
 * values compare and travel as exceptions. A table pairs errors with their full text and checks
 * both what() and description() against it. Further tests cover a holder whose start is known,
 * equality by case and by members, and a catch through the base class Error that still reaches the
 * case inside.
 */
#include "live/runner/values/LiveError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veltrane {
namespace {

using E = LiveError;

TEST(LiveError, Sentences) {
    // This holder has no start time, so its description is only the session and the host and can
    // be spelled out in the table.
    const SensorHolder holder{"20250101-120000-ab12", "lab-mac", std::nullopt, false};
    // The expected text is the failure's own description, so the row shows that LiveError passes
    // it on with nothing added.
    const SensorFailure failure = SensorFailure::connection("ssh: connect to host pi port 22: Connection refused");
    struct Case {
        LiveError error;
        std::string text;
    };
    // Seconds lose their fraction and are not rounded: 59.9 reads 59, and -0.5 reads 0 with no
    // minus sign. The 1e30 row prints the double's exact digits, far beyond a 64-bit integer, and
    // infinity reads inf. For SensorOutdated the advice depends on the number: 0 and -3 ask for an
    // install by hand, 1 points to Update Sensor.
    const Case cases[] = {
        {E::Sensor{failure}, failure.description()},
        {E::ClientNotFound{59.9},
         "The client was not seen in 59 s. Check the MAC, or ask the user to make traffic"},
        {E::ClientNotFound{60}, "The client was not seen in 60 s. Check the MAC, or ask the user to make traffic"},
        {E::ClientNotFound{-0.5}, "The client was not seen in 0 s. Check the MAC, or ask the user to make traffic"},
        {E::ClientNotFound{1e30},
         "The client was not seen in 1000000000000000019884624838656 s. Check the MAC, or ask the user to make traffic"},
        {E::ClientNotFound{std::numeric_limits<double>::infinity()},
         "The client was not seen in inf s. Check the MAC, or ask the user to make traffic"},
        {E::NoChannel{MACAddress(0x02AB'CDEF'0001)},
         "No beacon of 02:ab:cd:ef:00:01 was heard. Its channel and width are unknown"},
        {E::ConnectionDropped{Radio::capA}, "The sensor connection dropped (capA)"},
        {E::ConnectionDropped{Radio::capB}, "The sensor connection dropped (capB)"},
        {E::CaptureEnded{Radio::capB, "no such device"},
         "The capture on capB ended again after a restart: no such device"},
        {E::TuneRefused{"veltrane-radio tune capA 5180 80", "not in monitor mode"},
         "The sensor refused 'veltrane-radio tune capA 5180 80': not in monitor mode"},
        {E::SweepEnded{Radio::capA, "exit 1"}, "The sweep on capA ended again after a restart: exit 1"},
        {E::Held{holder},
         "The sensor is in use by session 20250101-120000-ab12 from lab-mac. Taking it over ends that session"},
        {E::ClaimLost{holder}, "Another session took the sensor over: session 20250101-120000-ab12 from lab-mac"},
        {E::ClaimLost{std::nullopt},
         "The session lost its hold on the sensor. The connection dropped, or another session took it over"},
        {E::SensorOutdated{0},
         "The sensor\u2019s software is too old for this app (interface 0, needs 1) and for Update Sensor. Install its "
         "sources once by hand (Install Veltrane, in Build a sensor)"},
        {E::SensorOutdated{-3},
         "The sensor\u2019s software is too old for this app (interface -3, needs 1) and for Update Sensor. Install its "
         "sources once by hand (Install Veltrane, in Build a sensor)"},
        {E::SensorOutdated{1},
         "The sensor\u2019s software is too old for this app (interface 1, needs 1). Update Sensor in New Session or "
         "Settings brings it up to date"},
        {E::SensorIncomplete{},
         "The sensor\u2019s last install was cut off. Update Sensor in New Session or Settings installs this app\u2019s "
         "sources again"},
    };
    for (const auto& c : cases) {
        // The trace names the row by its text, since a failure inside the loop would otherwise not
        // tell which one it was.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.error.what()), c.text);
        EXPECT_EQ(c.error.description(), c.text);
    }
}

TEST(LiveError, HolderWithItsStart) {
    // With a start time the description also says since when. The test looks only for " since "
    // and takes the rest from the holder, so the wording of the time is not fixed here.
    const SensorHolder holder{"s1", "lab", 1700000000.0, true};
    EXPECT_EQ(LiveError(E::Held{holder}).description(),
              "The sensor is in use by " + holder.description() + ". Taking it over ends that session");
    EXPECT_NE(holder.description().find(" since "), std::string::npos);
}

TEST(LiveError, MemberwiseEquality) {
    // A ClaimLost made without a holder is the same value as one given an explicit nullopt.
    EXPECT_EQ(LiveError(E::ClaimLost{}), LiveError(E::ClaimLost{std::nullopt}));
    EXPECT_NE(LiveError(E::ClaimLost{}), LiveError(E::ClaimLost{SensorHolder{"s", "h", std::nullopt, false}}));
    EXPECT_NE(LiveError(E::ConnectionDropped{Radio::capA}), LiveError(E::ConnectionDropped{Radio::capB}));
    // The members are the same here, so only the case tells the two apart.
    EXPECT_NE(LiveError(E::CaptureEnded{Radio::capA, "x"}), LiveError(E::SweepEnded{Radio::capA, "x"}));
    // The two failures are built separately, so they are equal by content and not by identity.
    EXPECT_EQ(LiveError(E::Sensor{SensorFailure::radios({Radio::capB})}),
              LiveError(E::Sensor{SensorFailure::radios({Radio::capB})}));
    EXPECT_NE(LiveError(E::Sensor{SensorFailure::radios({Radio::capB})}),
              LiveError(E::Sensor{SensorFailure::radios({Radio::capA})}));

    // Thrown and caught as the system's error, the case still tells what happened.
    try {
        // The catch takes the error by reference, which keeps the whole LiveError for the
        // dynamic_cast. Caught by value as Error, it would lose its case.
        throw LiveError(E::NoChannel{MACAddress(1)});
    } catch (const Error& error) {
        const auto* live = dynamic_cast<const LiveError*>(&error);
        // A failed cast must end the test here, because the next line dereferences the pointer.
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(std::holds_alternative<E::NoChannel>(live->value()));
    }
}

} // namespace
} // namespace veltrane
