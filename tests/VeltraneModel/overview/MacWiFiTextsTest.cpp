// The words for this computer's Wi-Fi, byte for byte, where the sensor listens for a snapshot and
// a live run, and whether this computer shares the client's AP in a real analyzer.

#include "overview/MacWiFiTexts.hpp"

#include "snapshot/build/SnapshotBuild.hpp"

#include "live/plan/run/LiveState.hpp"

#include "VeltraneKit/session/SessionStory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::mac;
using testing::storyAP1;
using testing::storyClient;

// Small builders make the inputs: spans from a primary and width in MHz, snapshots whose metadata
// holds little but tunes, and live runs with a lock proposal. sensorSpans is given these to show
// which source wins, the channel and warning texts are held to exact strings, and the last test
// sends frames through an analyzer to see how recently the client's AP served this computer. The
// span builder dereferences what ChannelSpan::make returns, so it takes only values that give a
// span.
ChannelSpan span(std::int64_t primary, std::int64_t width) { return *ChannelSpan::make(primary, width); }

// The argument is spliced into the JSON as text, so it must be a complete array. Even "[]" yields
// a snapshot with metadata, unlike a default SessionSnapshot, and the tests need both kinds.
SessionSnapshot withTunes(const std::string& tunes) {
    SessionSnapshot snapshot;
    snapshot.metadata = std::optional<SessionMetadata>(
        nlohmann::json::parse(R"({"started": 0, "clients": [], "clock": {"measurements": []}, "captures": [],
            "configuration": {}, "tunes": )" + tunes + "}")
            .get<SessionMetadata>());
    return snapshot;
}

LiveState lockedOn(std::optional<LockProposal::Lock> capA, std::optional<LockProposal::Lock> capB) {
    LiveState live(storyClient, std::nullopt, "lab-pi", false, std::nullopt, 0);
    // The proposal has to exist before the next lines write through it; a radio passed as nullopt
    // then leaves a proposal without a lock for that radio.
    live.lock = LockProposal{};
    live.lock->capA = std::move(capA);
    live.lock->capB = std::move(capB);
    return live;
}

// The primary is a channel number here, not a frequency as in span: channel 36 on 5 GHz comes out
// of sensorSpans as 5180 MHz.
LockProposal::Lock lock(Radio radio, Band band, int primary, int width) {
    return LockProposal::Lock(radio, std::nullopt, ChannelInfo::make(band, primary, width),
                              LockProposal::Reason::Serving{});
}

TEST(MacWiFiTexts, TheSensorListensOnItsLastTunesElseOnTheLiveLocks) {
    const auto live = lockedOn(lock(Radio::capA, Band::ghz5, 36, 80), lock(Radio::capB, Band::ghz24, 6, 20));
    // capB's last tune alone, though the lock proposal names both radios.
    const auto tunedB = withTunes(R"([
        {"time": 1, "radio": "capB", "primaryMHz": 2437, "widthMHz": 20},
        {"time": 2, "radio": "capB", "primaryMHz": 5500, "widthMHz": 40, "center1MHz": 5510}])");
    // The tune at time 2 replaces the one at time 1, and its recorded centre of 5510 goes into the
    // span. One tuned radio is enough to set the locks aside, so capA does not appear.
    EXPECT_EQ(sensorSpans(&tunedB, &live), std::vector<ChannelSpan>{*ChannelSpan::make(5500, 40, 5510)});
    // capA before capB; a primary outside the bands gives no span and no fallback to the locks.
    const auto both = withTunes(R"([
        {"time": 1, "radio": "capB", "primaryMHz": 2437, "widthMHz": 20},
        {"time": 2, "radio": "capA", "primaryMHz": 5180, "widthMHz": 80}])");
    // capB was tuned first, so this order comes from the radios and not from the times.
    EXPECT_EQ(sensorSpans(&both, &live), (std::vector<ChannelSpan>{span(5180, 80), span(2437, 20)}));
    const auto outside = withTunes(R"([{"time": 1, "radio": "capA", "primaryMHz": 4920, "widthMHz": 20}])");
    EXPECT_TRUE(sensorSpans(&outside, &live).empty());

    // No metadata, or none with a tune: the locks, at their monitor width and centre.
    const auto capAOnly = lockedOn(lock(Radio::capA, Band::ghz5, 36, 80), std::nullopt);
    const SessionSnapshot unrecorded;
    EXPECT_EQ(sensorSpans(&unrecorded, &capAOnly), std::vector<ChannelSpan>{*ChannelSpan::make(5180, 80, 5210)});
    const auto untuned = withTunes("[]");
    // Metadata with an empty tune list counts like no metadata, so both locks come through.
    EXPECT_EQ(sensorSpans(&untuned, &live).size(), 2u);
    EXPECT_EQ(sensorSpans(nullptr, &live), (std::vector<ChannelSpan>{span(5180, 80), span(2437, 20)}));
    EXPECT_TRUE(sensorSpans(nullptr, nullptr).empty());
    EXPECT_TRUE(sensorSpans(&untuned, nullptr).empty());
}

TEST(MacWiFiTexts, ChannelTexts) {
    // Channel 14 lies off the 5 MHz grid of the other 2.4 GHz channels: (2484 - 2407) / 5 is 15.4,
    // so it needs a case of its own.
    EXPECT_EQ(text(span(2484, 20)), "2.4 GHz ch 14");
    // Channel 2 sits below the 5950 MHz base from which the other 6 GHz channels are counted, so
    // that formula would give -3.
    EXPECT_EQ(text(span(5935, 20)), "6 GHz ch 2");
    // Only the primary channel is named; the width of 80 MHz does not show in the text.
    EXPECT_EQ(text(span(5180, 80)), "5 GHz ch 36");
    // A span made by hand outside the channel plan.
    EXPECT_EQ(text(ChannelSpan{Band::ghz5, 4920, 20, 4910, 4930}), "5 GHz 4920 MHz");
}

TEST(MacWiFiTexts, ChipsSentencesAndCommandsOfEveryWarning) {
    using Warning = MacWiFi::Warning;
    // An empty chip means the warning has a sentence but no chip. The command has no column
    // because it follows from the warning's type.
    struct Case {
        std::string name;
        Warning warning;
        std::optional<std::string> chip;
        std::string sentence;
    };
    const auto ch36 = span(5180, 80);
    // The order matters: the end of this test picks rows 4, 6 and 7 by index, so a row inserted
    // before them shifts those expectations. For AWDL the channel is worked out from the
    // frequency, (5220 - 5000) / 5 = 44, and 4000 MHz, which has no channel, reads "ch ?".
    const std::vector<Case> cases{
        {"same channel on the client's AP", Warning::sameChannel(ch36, true),
         "Mac Wi-Fi on the client\u2019s AP, 5 GHz ch 36",
         "This Mac\u2019s Wi-Fi is on the client\u2019s AP, 5 GHz ch 36. Keep this Mac\u2019s traffic light."},
        {"same channel", Warning::sameChannel(ch36, false), "Mac Wi-Fi on 5 GHz ch 36, where the sensor listens",
         "This Mac\u2019s Wi-Fi is on 5 GHz ch 36, where the sensor listens. Keep this Mac\u2019s traffic light."},
        {"traffic on the client's AP", Warning::trafficOnChannel(ch36, true), std::nullopt,
         "This Mac\u2019s Wi-Fi carries traffic on the client\u2019s AP, 5 GHz ch 36, and takes the client\u2019s "
         "airtime. Stop the traffic, move to another band or turn Wi-Fi off."},
        {"traffic", Warning::trafficOnChannel(ch36, false), std::nullopt,
         "This Mac\u2019s Wi-Fi carries traffic on 5 GHz ch 36, where the sensor listens, and takes the client\u2019s "
         "airtime. Stop the traffic, move to another band or turn Wi-Fi off."},
        {"AWDL", Warning::awdl(5220), std::nullopt,
         "AirDrop and Handoff transmit on ch 44, where the sensor listens. Take awdl0 down in Terminal, with an admin "
         "password."},
        {"AWDL off the plan", Warning::awdl(4000), std::nullopt,
         "AirDrop and Handoff transmit on ch ?, where the sensor listens. Take awdl0 down in Terminal, with an admin "
         "password."},
        {"scanning", Warning::scanning(), "Mac Wi-Fi on but not connected, so it scans",
         "This Mac\u2019s Wi-Fi is on but not connected, so it scans every channel."},
        {"Bluetooth", Warning::bluetooth(), std::nullopt,
         "This Mac\u2019s Bluetooth is on, and the sensor listens on 2.4 GHz. Turn it off."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chip(c.warning), c.chip);
        EXPECT_EQ(sentence(c.warning), c.sentence);
        // Both AWDL rows expect the command, even the one without a channel number; the other
        // warnings expect none.
        const bool awdl = std::holds_alternative<Warning::AWDL>(c.warning.value);
        EXPECT_EQ(command(c.warning), awdl ? std::optional<std::string_view>("sudo ifconfig awdl0 down") : std::nullopt);
    }

    // The warnings of a reading, as the live strip words them.
    MacWiFi wifi;
    // Wi-Fi is on with no connection set, which brings the scanning warning.
    wifi.on = true;
    wifi.awdl = true;
    wifi.bluetooth = true;
    std::vector<std::string> sentences;
    // Each span serves one warning: 5220 MHz gives AWDL its channel 44, and 2412 MHz puts the
    // sensor on 2.4 GHz, where Bluetooth matters.
    for (const auto& warning : wifi.warnings({span(2412, 20), span(5220, 20)}, false)) sentences.push_back(sentence(warning));
    // The order is part of the check: scanning, then AWDL, then Bluetooth.
    EXPECT_EQ(sentences, (std::vector<std::string>{cases[6].sentence, cases[4].sentence, cases[7].sentence}));
}

TEST(MacWiFiTexts, ThisComputerServedByTheClientsAPWithinAMinute) {
    const MACAddress thisMac = mac("02:00:00:00:00:d1");
    for (const double before : {59.0, 61.0}) {
        SCOPED_TRACE(before);
        testing::SessionStory s;
        s.beacon(0, storyAP1, -50);
        // The client has to be on the AP first, since the question is whether this computer shares
        // the client's AP.
        s.join(0.5, storyAP1);
        // This block ack from the AP at 10 s is the only frame that names this computer.
        s.add(testing::FrameBuilder(testing::FrameType::blockAck).ra(thisMac).ta(storyAP1).time(10));
        // The later beacon moves the session's end to 69 s or 71 s, so the block ack is 59 s or 61
        // s old; the beacon itself says nothing about this computer.
        s.beacon(10 + before, storyAP1, -50);
        MacWiFi wifi;
        wifi.on = true;
        wifi.address = thisMac;
        EXPECT_EQ(servedByClientsAP(wifi, s.analyzer), before < 60);
        // Without its own address this computer cannot be matched to a frame, so the answer is
        // false even in the 59 s pass, where it was true just before.
        wifi.address.reset();
        EXPECT_FALSE(servedByClientsAP(wifi, s.analyzer));
    }
}

} // namespace
} // namespace veltrane
