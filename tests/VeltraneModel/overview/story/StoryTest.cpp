// Stories of whole sessions: frames through the real session analyzer, facts and report from the
// hint engine, Mist from mist.json, compared line by line as the story's plain text.

#include "overview/story/Story.hpp"

#include "overview/story/StoryBuilder.hpp"

#include "StorySession.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using SessionFeed = testing::TimedFeed;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;
using Lines = std::vector<std::string>;
using testing::beaconsOfAP1;
using testing::joinedLines;
using testing::joinedUntil;
using testing::plus;
using testing::traffic;

// Each test tells its frames into a feed in whatever order suits it. storyOf then sorts them by
// time, passes them to the analyzer, builds the snapshot and returns the story's lines, after
// checking that they read the same under a German locale. The printed times count from the first
// frame on capA, here a beacon at 0, so +1.000 is the frame told at 1.0. The end of the story
// defaults to the time of the last frame, which is often a beacon and not the client's traffic.
// Changing how long an AP beacons can therefore change the expected lines.
class StoryOfASession : public testing::StoryTest {};

// AP2 of the same network on channel 44.
Elements channel44() {
    // The DS channel and the HT operation's primary channel are replaced together, so that the
    // beacon does not name two different channels.
    Elements e = testing::networkElements();
    e.dsChannel = 44;
    e.htOperation = HTOperation{44, 1, true};
    return e;
}

// Beacons of AP1 and of AP2 on channel 44 every half second over [from, to).
void beaconsOfBoth(SessionFeed& s, double from, double to) {
    // Steps of 0.5 are exact in binary, so the end needs no slack. With to = 7 the last round is
    // at 6.5, and AP2's beacon at 6.51 becomes the last frame of the session.
    for (double t = from; t < to; t += 0.5) {
        s.beacon(t, storyAP1, -50);
        // This beacon is built by hand because it needs its own elements and frequency: channel 44
        // lies at 5000 + 5 * 44 = 5220 MHz.
        s.add(FrameBuilder::beacon(storyAP2, channel44()).time(t + 0.01).signal(-45).frequency(5220));
    }
}

// Open authentication of the client with AP1 and the AP's answer.
void openAuthentication(SessionFeed& s, double t) {
    // The feed's authentication() takes the sender first, whereas FrameBuilder's management() and
    // data() take the receiver first, then the sender and the BSSID. Swapped addresses would still
    // compile.
    s.authentication(t, storyClient, storyAP1, 1);
    s.authentication(t + 0.001, storyAP1, storyClient, 2);
}

void associationResponse(SessionFeed& s, double t, std::int64_t status, MACAddress ap = storyAP1, bool re = false) {
    // The AP is both sender and BSSID. An association ID is set whatever the status, so a refusal
    // differs from an acceptance in its status code alone.
    s.add(FrameBuilder::management(re ? FrameType::reassociationResponse : FrameType::associationResponse, storyClient,
                                   ap, ap)
              .statusCode(status)
              .aid(1)
              .time(t));
}

TEST_F(StoryOfASession, WPA3Join) {
    SessionFeed s;
    beaconsOfAP1(s, 0, 3);
    // SAE takes two frames each way, the commits as transaction 1 and the confirms as 2. The flag
    // is true for the client's frames, and only the AP's carry a status here.
    s.sae(1.0, true, 1, std::nullopt);
    s.sae(1.001, false, 1, 0);
    s.sae(1.002, true, 2, std::nullopt);
    s.sae(1.003, false, 2, 0);
    Elements request;
    // AKM 8 is SAE. The request names it in its RSN element and again through akmSuites(), and the
    // login line reads WPA3 where the PSK joins read WPA2.
    request.rsn = RSN{4, {4}, {8}, std::nullopt, true, false, 0};
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1, request)
              .akmSuites({8})
              .time(1.004));
    associationResponse(s, 1.005, 0);
    s.fourWay(1.010, storyClient, storyAP1);
    traffic(s, 1.1, 2.0);
    // The first phase runs from the first SAE frame at 1.000 to the end of the four-way handshake
    // at 1.019. The second lasts until the beacon at 2.5, since the one at 3 is excluded.
    EXPECT_EQ(storyOf(s), (Lines{
                  "Connected, +1.000 to +1.019",
                  "  +1.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
                  "  +1.010 Logged in with WPA3 [success]",
                  "While connected, +1.019 to +2.500, ongoing",
                  "  +2.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
              }));
}

TEST_F(StoryOfASession, FastRoam) {
    SessionFeed s;
    beaconsOfBoth(s, 0, 7);
    s.join(1.0, storyAP1);
    traffic(s, 1.1, 5.0);
    // The client's last data through AP1 starts the roam's clock: 5.035 - 4.995 gives the 40 ms of
    // the expected line, although the phase itself starts only with the authentication at 5.000.
    s.data(4.995, storyAP1, storyClient, storyAP1);
    // Algorithm 2 is fast BSS transition. All four frames of the roam carry AP2's frequency, as
    // they are sent on the new AP's channel.
    s.add(FrameBuilder::management(FrameType::authentication, storyAP2, storyClient, storyAP2)
              .authentication(2, 1)
              .statusCode(0)
              .time(5.000)
              .frequency(5220));
    s.add(FrameBuilder::management(FrameType::authentication, storyClient, storyAP2, storyAP2)
              .authentication(2, 2)
              .statusCode(0)
              .time(5.010)
              .frequency(5220));
    Elements elements;
    // AKM 4 is FT with a PSK. No four-way handshake is told after the roam, because 802.11r
    // settles the keys within the authentication and reassociation frames.
    elements.rsn = RSN{4, {4}, {4}, std::nullopt, false, false, 0};
    // The current AP field names the AP being left, AP1, while the frame itself goes to AP2.
    s.add(FrameBuilder::management(FrameType::reassociationRequest, storyAP2, storyClient, storyAP2, elements)
              .akmSuites({4})
              .currentAP(storyAP1)
              .time(5.020)
              .frequency(5220));
    s.add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, storyAP2, storyAP2)
              .statusCode(0)
              .aid(1)
              .time(5.035)
              .frequency(5220));
    // traffic() sets no frequency, so the data through AP2 is told here. Rounding may let in a
    // pair close to 6.0, which changes no expected line because the beacon at 6.51 stays the last
    // frame.
    for (double t = 5.1; t < 6.0; t += 0.1) {
        s.add(FrameBuilder::data(storyAP2, storyClient, storyAP2).time(t).frequency(5220));
        s.add(FrameBuilder::data(storyClient, storyAP2, storyAP2).time(t + 0.005).frequency(5220));
    }
    EXPECT_EQ(storyOf(s), plus(joinedLines, {
                  "Moved, +5.000 to +5.035",
                  "  +5.000 Moved to 02:00:00:00:0b:02 (802.11r in 40 ms, 5 GHz ch 44)",
                  "While connected, +5.035 to +6.510, ongoing",
                  "  +6.510 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0b:02, 5 GHz ch 44)",
              }));
}

// The Mist report moves into the phase the deauthentication opens and joins its line; a report
// without a reason code describes no disconnect and stays a line of its own.
TEST_F(StoryOfASession, MistReportOfTheAPsDeauthentication) {
    // With reason 1 the phase and its line start at Mist's 3.2, not at the frame's 4.0. With
    // reason 0 the report stays in the connected phase, which then lasts up to the frame.
    const std::map<int, Lines> expected{
        {1,
         plus(joinedLines, {
             "Disconnected, +3.200 to +4.000",
             "  +3.200 Disconnected by the AP (reason 1: unspecified, Mist: the same) [failure]",
         })},
        {0,
         plus(joinedLines, {
             "While connected, +1.019 to +4.000",
             "  +3.200 AP deauthentication [notice] [Mist]",
             "Disconnected, +4.000 to +4.000",
             "  +4.000 Disconnected by the AP (reason 1: unspecified) [failure]",
         })},
    };
    // Each reason gets a feed of its own, since the analyzer inside a feed keeps the frames it was
    // given.
    for (const int reason : {1, 0}) {
        SCOPED_TRACE(reason);
        SessionFeed s;
        // AP1 goes on beaconing until 4.5, yet the disconnected phase ends at 4.0: beacons alone
        // do not extend it.
        joinedUntil(s, 4.0);
        s.disconnect(4.0, false, 1);
        const auto mist = fmt::format(
            R"({{"type": "CLIENT_DEAUTHENTICATION", "reason_code": {}, "timestamp": 3.2, "bssid": "02:00:00:00:0a:01"}})",
            reason);
        EXPECT_EQ(storyOf(s, {.mist = mist}), expected.at(reason));
    }
}

TEST_F(StoryOfASession, ForgedDeauthenticationUnderPMF) {
    SessionFeed s;
    Elements network = testing::networkElements();
    // PMF is announced on both sides, here in the beacons and below in the client's request. The
    // dereference relies on networkElements() holding an RSN element.
    network.rsn->mfpCapable = true;
    beaconsOfAP1(s, 0, 5, network);
    openAuthentication(s, 1.0);
    Elements request;
    request.rsn = RSN{4, {4}, {2}, std::nullopt, true, false, 0};
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1, request)
              .akmSuites({2})
              .time(1.002));
    associationResponse(s, 1.003, 0);
    s.fourWay(1.01, storyClient, storyAP1);
    traffic(s, 1.1, 4.0);
    // Two things set this frame apart from the AP's own: it is not protected although PMF is in
    // use, and its -85 dBm against the beacons' -50 gives the -35 dB in the expected line.
    s.add(FrameBuilder::management(FrameType::deauthentication, storyClient, storyAP1, storyAP1)
              .reasonCode(7)
              .signal(-85)
              .time(4.0));
    // Data in both directions after the deauthentication shows that the connection survived, so no
    // disconnected phase may open.
    traffic(s, 4.1, 4.5);
    EXPECT_EQ(storyOf(s), plus(joinedLines, {
                  "While connected, +1.019 to +4.500, ongoing",
                  "  +4.000 Disconnect with the AP’s address, which the AP did not send (-35 dB from the AP’s "
                  "beacons, reason 7: class 3 frame from a non-associated station) [notice]",
                  "  +4.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
              }));
}

TEST_F(StoryOfASession, RADIUSServerNeverAnswers) {
    SessionFeed s;
    beaconsOfAP1(s, 0, 8);
    openAuthentication(s, 1.0);
    // AKM 1 is 802.1X, so an EAP login is expected after the association instead of a four-way
    // handshake.
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1)
              .akmSuites({1})
              .time(1.002));
    associationResponse(s, 1.003, 0);
    const auto toClient = [](double at) { return FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).time(at); };
    const auto fromClient = [](double at) { return FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).time(at); };
    // The first argument of eap() is the EAP code: 1 request, 2 response, 4 failure. The client
    // answers at 1.02 and nothing follows until the failure at 7.02, which gives the 6.0 s in the
    // line. The line itself is stamped with the first request at 1.01.
    s.add(toClient(1.01).eap(1, 1, 1));
    s.add(fromClient(1.02).eap(2, 1, 1, 20));
    s.add(toClient(7.02).eap(4, 1));
    EXPECT_EQ(storyOf(s), (Lines{
                  "Connected, +1.000 to +7.020",
                  "  +1.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
                  "  +1.010 Login failed: no answer from the RADIUS server (EAP failure after 6.0 s) [failure]",
              }));
}

TEST_F(StoryOfASession, ConnectedAtTheStart) {
    SessionFeed s;
    beaconsOfAP1(s, 0, 4);
    // No join is told, only data from 0.1 on, so the client counts as connected from the session's
    // start.
    traffic(s, 0.1, 3.0);
    // The timestamp is in seconds but time_since_assoc in milliseconds: 302000 is 5 min 2 s. The
    // association thus lies at 2 - 302 = -300, which is 5 min 0 s before the start.
    const auto mist = R"({"type": "CLIENT_AUTH_ASSOCIATION", "timestamp": 2, "time_since_assoc": 302000,
                          "bssid": "02:00:00:00:0a:01"})";
    EXPECT_EQ(storyOf(s, {.mist = mist}), (Lines{
                  "While connected, +0.000 to +3.500, ongoing",
                  "  +0.000 Connected at the start (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36, Mist: associated 5 min 0 "
                  "s before)",
                  "  +2.000 Authorized and associated (logged in 5 min 2 s after the association) [Mist]",
                  "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
              }));
}

TEST_F(StoryOfASession, AssociationRefused) {
    SessionFeed s;
    beaconsOfAP1(s, 0, 3);
    openAuthentication(s, 1.0);
    s.associationRequest(1.002);
    // The refusal ends the phase at 1.003, while its line carries the time of the first
    // authentication frame, 1.000. The later beacons open no further phase.
    associationResponse(s, 1.003, 17);
    EXPECT_EQ(storyOf(s), (Lines{
                  "Not connected, +1.000 to +1.003",
                  "  +1.000 Association refused (status 17: AP cannot handle more stations) [failure]",
              }));
}

TEST_F(StoryOfASession, EncryptedLogoffAnsweredByTheAP) {
    SessionFeed s;
    joinedUntil(s, 4.0);
    // An encrypted logoff can be told only by its length, so the radiotap length is set to 0 to
    // make the 54 bytes count for the 802.11 frame alone. The traffic before it stops short of
    // 4.0, so no other data shares its time.
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).isProtected().radiotapLength(0).length(54).time(4.0));
    // The AP's frame comes 50 ms later and has no readable reason code, which the story words as
    // an encrypted reason.
    s.disconnect(4.05, false, std::nullopt, false, true);
    EXPECT_EQ(storyOf(s), plus(joinedLines, {
                  "Disconnected, +4.000 to +4.050",
                  "  +4.000 The client logged off, then the AP ended the session (the logoff encrypted, by its size, "
                  "reason encrypted (PMF)) [notice]",
              }));
}

} // namespace
} // namespace veltrane
