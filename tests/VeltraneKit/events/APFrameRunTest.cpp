/*
 * Checks how a disconnect frame is compared with the frames an AP sent before it. Tests feed
 * frames to add, which tracks sequence numbers and recent beacon signals, then ask
 * disconnectSender how far a deauthentication lies from that run. The answer holds one step from
 * the AP's last frame, one from its last frame to the client, and the signal's offset from the
 * median beacon. The order of calls matters, since an answer reflects only what was added before
 * it.
 */
#include "events/APFrameRun.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
// The set passed to add names the stations whose frames from the AP are also tracked separately,
// for clientStep.
const std::set<MACAddress> clients{client};

Frame apBeacon(double time, std::int64_t sequence, std::optional<std::int64_t> dBm) {
    return FrameBuilder::beacon(ap).time(time).sequence(sequence).signal(dBm);
}

// Subtype 12 is a deauthentication; the addresses are receiver, transmitter and BSSID in that
// order, so the frame claims to come from the AP.
Frame deauth(double time, std::optional<std::int64_t> sequence, std::optional<std::int64_t> dBm) {
    return FrameBuilder::management(12, client, ap, ap).time(time).sequence(sequence).signal(dBm).reasonCode(7);
}

} // namespace

TEST(APFrameRun, SequenceStepsWrapAroundTheTwelveBitSpace) {
    struct Case {
        std::int64_t run, frame, step;
    };
    // Steps are taken modulo 4096 and folded into -2048 to 2047. From 10 to 2057 is 2047, still
    // forward, while from 0 to 2048 is exactly half the space and counts as -2048.
    const std::vector<Case> cases = {
        {4095, 0, 1}, {4095, 4095, 0}, {100, 99, -1}, {0, 2048, -2048}, {0, 2047, 2047}, {10, 9 + 2048, 2047},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.run << " -> " << c.frame);
        APFrameRun runs;
        // This action frame goes to the client, so it sets both reference points and the two steps
        // must agree.
        runs.add(FrameBuilder::management(13, client, ap, ap).sequence(c.run), clients, Radio::capA);
        const auto sender = runs.disconnectSender(deauth(1, c.frame, std::nullopt), ap, Radio::capA);
        EXPECT_EQ(sender.runStep, c.step);
        EXPECT_EQ(sender.clientStep, c.step);
        EXPECT_EQ(sender.sequence, c.frame);
    }
}

TEST(APFrameRun, ForgedDisconnectsRetriesAndTheClientNeverMoveTheRun) {
    APFrameRun runs;
    runs.add(apBeacon(1.0, 500, -60), clients, Radio::capA);
    // A probe response to the client moves both references to 501; the broadcast beacon after it
    // moves only the AP's run, to 502. That is why the two steps below differ by one.
    runs.add(FrameBuilder::management(5, client, ap, ap).time(1.1).sequence(501), clients, Radio::capA);
    runs.add(apBeacon(1.2, 502, -60), clients, Radio::capA);

    const auto forged = deauth(1.3, 3000, -40);
    const auto first = runs.disconnectSender(forged, ap, Radio::capA);
    // Adding the disconnect after asking about it must leave no trace: the second answer is still
    // measured from 502 and 501.
    runs.add(forged, clients, Radio::capA);
    // A retry repeats an earlier number out of order, so neither its sequence 900 nor its signal
    // may count. Had it counted, there would be three beacons below.
    runs.add(FrameBuilder::beacon(ap).time(1.25).sequence(900).signal(-60).retry(), clients, Radio::capA);
    // The client's own management frame in the AP's BSS, and a frame whose TA is not its BSSID.
    runs.add(FrameBuilder::management(13, ap, client, ap).time(1.26).sequence(901), clients, Radio::capA);
    runs.add(FrameBuilder::management(13, client, ap, mac("02:aa:00:00:00:02")).time(1.27).sequence(902), clients,
             Radio::capA);
    const auto second = runs.disconnectSender(deauth(1.4, 3001, -40), ap, Radio::capA);

    // 3000 - 502 is 2498, beyond 2047, so the step folds to -1598.
    EXPECT_EQ(first.runStep, APFrameRun::sequenceStep(3000, 502));
    EXPECT_EQ(first.clientStep, APFrameRun::sequenceStep(3000, 501));
    EXPECT_EQ(second.runStep, APFrameRun::sequenceStep(3001, 502));
    EXPECT_EQ(second.clientStep, APFrameRun::sequenceStep(3001, 501));
    EXPECT_EQ(second.beacons, 2);
    EXPECT_EQ(second.signalOffset, 20.0);
    EXPECT_FALSE(second.saQueryAnswered);
}

TEST(APFrameRun, BeaconSignalsWithinFiveSecondsGiveTheOffset) {
    APFrameRun runs;
    runs.add(apBeacon(1.0, 1, -90), clients, Radio::capA); // dropped by the beacon at 6.5
    runs.add(apBeacon(6.0, 2, -60), clients, Radio::capA);
    runs.add(apBeacon(6.5, 3, -70), clients, Radio::capA);
    runs.add(apBeacon(7.0, 4, std::nullopt), clients, Radio::capA); // no signal: not a beacon sample
    // Looks into the stored state directly, because the pruning of old samples could not be told
    // from the age check made in disconnectSender.
    ASSERT_EQ(runs.runs.begin()->second.beacons.size(), 2u);

    // Two recent beacons at -60 and -70 dBm: the median is -65.
    const auto sender = runs.disconnectSender(deauth(8.0, 5, -40), ap, Radio::capA);
    EXPECT_EQ(sender.beacons, 2);
    // -40 less the median of -65 gives 25 dB: the frame is that much stronger than the AP's
    // beacons.
    EXPECT_EQ(sender.signalOffset, 25.0);
    // The beacon without a signal still advanced the run to 4, so sequence 5 is one step on.
    EXPECT_EQ(sender.runStep, 1);
    EXPECT_EQ(sender.clientStep, std::nullopt); // no frame of the run went to the client

    // Beacons more than 5 s before the frame, or after it, do not count.
    const auto late = runs.disconnectSender(deauth(11.2, 5, -40), ap, Radio::capA);
    // At 11.2 s the beacon of 6.0 is 5.2 s old and drops out; the one of 6.5 remains, and -40 less
    // -70 is 30.
    EXPECT_EQ(late.beacons, 1);
    EXPECT_EQ(late.signalOffset, 30.0);
    const auto early = runs.disconnectSender(deauth(6.2, 5, -40), ap, Radio::capA);
    EXPECT_EQ(early.beacons, 1);
    EXPECT_EQ(early.signalOffset, 20.0);

    // Heard without a signal: no beacons counted, still the steps.
    const auto silent = runs.disconnectSender(deauth(8.0, 5, std::nullopt), ap, Radio::capA);
    EXPECT_EQ(silent.beacons, 0);
    EXPECT_EQ(silent.signalOffset, std::nullopt);
    EXPECT_EQ(silent.runStep, 1);
}

TEST(APFrameRun, RunsAreKeptPerCaptureRadio) {
    APFrameRun runs;
    runs.add(apBeacon(1.0, 10, -60), clients, Radio::capB);
    const auto sender = runs.disconnectSender(deauth(1.5, 11, -60), ap, Radio::capA);
    // The only run was heard by another radio, so just the frame's own sequence number is filled
    // in. Each radio has its own reception conditions, and signals of two radios are not compared.
    EXPECT_EQ(sender, (DisconnectSender{11, std::nullopt, std::nullopt, std::nullopt, 0, false}));
    const auto unknown = runs.disconnectSender(deauth(1.5, 11, -60), ap, std::nullopt);
    // An unknown radio matches no run of a known one.
    EXPECT_EQ(unknown.runStep, std::nullopt);
    EXPECT_EQ(runs.disconnectSender(deauth(1.5, 11, -60), ap, Radio::capB).runStep, 1);
}

TEST(APFrameRun, DuplicateBeaconsAdvanceTheRunWithoutASignalSample) {
    Elements sixGHz;
    sixGHz.heOperation = HEOperation{};
    // Both nested optionals must be filled before the flag can be set.
    sixGHz.heOperation->sixGHz = SixGHzOperation{};
    sixGHz.heOperation->sixGHz->duplicateBeacon = true;
    APFrameRun runs;
    runs.add(FrameBuilder::beacon(ap, sixGHz).time(1.0).sequence(40).signal(-70), clients, Radio::capA);
    const auto sender = runs.disconnectSender(deauth(1.5, 41, -50), ap, Radio::capA);
    EXPECT_EQ(sender.runStep, 1);
    // The beacon does carry a signal of -70 dBm; the duplicate flag alone keeps it out of the
    // samples.
    EXPECT_EQ(sender.beacons, 0);
    EXPECT_EQ(sender.signalOffset, std::nullopt);
}
