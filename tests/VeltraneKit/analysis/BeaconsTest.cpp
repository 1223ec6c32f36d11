/*
 * Checks how beacons become three results: a record per BSS of interval, airtime and protection,
 * the gaps between beacons, and the share of a channel's airtime that beacons take. Synthetic
 * frames go in through BSSTable::add in order of arrival, and the tests read the table's entry or
 * the silence since the last beacon. Ordinary frames matter as much as beacons there, since they
 * prove that the radio was listening. The airtime tests skip the frames: measured() builds
 * finished entries, which BeaconAirtime::measure groups by radio and sums.
 */
#include "analysis/Beacons.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress bss = mac("02:11:22:33:44:50");
const MACAddress station = mac("02:00:00:00:00:01");

// Channel 36 is centred on 5180 MHz, so these elements agree with the default frequency of the
// frames below.
Elements channel36() {
    Elements e;
    e.htOperation = HTOperation{36, 0, false};
    return e;
}

// An absent argument stays absent in the details, so a case can announce ERP, HT or both. The
// details themselves are set either way, unlike in channel36() alone.
Elements withProtection(std::optional<ERPInformation> erp, std::optional<HTProtection> ht) {
    Elements e = channel36();
    ElementDetails details;
    details.erp = erp;
    details.htProtection = ht;
    e.setDetails(details);
    return e;
}

// Gap steps are differences of these sequence numbers, so the cases choose them together with the
// times.
Frame beaconAt(double time, std::optional<std::int64_t> sequence, std::int64_t frequency = 5180) {
    return FrameBuilder::beacon(bss, channel36()).time(time).sequence(sequence).frequency(frequency).signal(-60);
}

// Some other frame the radio heard on the frequency.
Frame heardAt(double time, std::int64_t frequency = 5180) {
    // Sent by the station and not by the BSS: it shows that the radio was hearing this frequency
    // but leaves the last beacon where it was.
    return FrameBuilder::data(station, bss, bss).time(time).frequency(frequency);
}

} // namespace

// A probe response refreshes interval, capabilities and the frame reference, but rate and airtime
// come from beacons alone. Mixing in its 24 Mbit/s would distort the beacons' share of the
// airtime.
TEST(BeaconRecord, BeaconsCountAirtimeAndProbeResponsesDoNot) {
    BSSTable table;
    // 104 bytes on the air at 6 Mbit/s OFDM in 5 GHz: 20 + 4 × ⌈(832 + 22) / 24⌉ = 164 µs.
    table.add(FrameBuilder::beacon(bss, channel36()).time(1.0).number(4).frequency(5180).phy(5).dataRate(6.0)
                  .radiotapLength(0).length(100).capabilities(0x0411),
              Radio::capA);
    // The length of 100 gains four FCS bytes, so 832 bits plus 22 service and tail bits make 854.
    // At 24 bits a symbol that rounds up to 36 symbols: 20 + 4 × 36 = 164.
    auto record = table.entry(bss)->beacon();
    EXPECT_EQ(record.airtimeTotal, 164);
    EXPECT_EQ(record.airtimeBeacons, 1);
    EXPECT_EQ(record.rate, 6.0);
    EXPECT_EQ(record.interval, 100);
    EXPECT_EQ(record.capabilities, 0x0411);
    EXPECT_EQ(record.frame, (FrameReference{Radio::capA, 4}));
    EXPECT_EQ(record.meanAirtime(), 164.0);

    table.add(FrameBuilder::management(FrameType::probeResponse, station, bss, bss, channel36())
                  .time(1.05).number(5).frequency(5180).phy(5).dataRate(24.0).beaconInterval(200).capabilities(0x0401),
              Radio::capB);
    record = table.entry(bss)->beacon();
    EXPECT_EQ(record.airtimeTotal, 164);
    EXPECT_EQ(record.airtimeBeacons, 1);
    EXPECT_EQ(record.rate, 6.0);
    EXPECT_EQ(record.interval, 200);
    EXPECT_EQ(record.capabilities, 0x0401);
    EXPECT_EQ(record.frame, (FrameReference{Radio::capB, 5}));

    // A beacon from an unknown radio keeps the frame reference; an HE beacon has no airtime.
    table.add(FrameBuilder::beacon(bss, channel36()).time(1.1).number(6).frequency(5180).he(0), std::nullopt);
    record = table.entry(bss)->beacon();
    EXPECT_EQ(record.frame, (FrameReference{Radio::capB, 5}));
    // Counting the HE beacon without adding airtime would halve the mean to 82 µs.
    EXPECT_EQ(record.airtimeBeacons, 1);
}

TEST(BeaconRecord, ProtectionLogHoldsOneEntryPerChange) {
    struct Case {
        std::string name;
        Elements elements;
        std::optional<Protection> value;
    };
    // The second ERP flag decides, even where the first is false as in the HT mode 3 case. HT mode
    // 0 is kept only when non-HT stations are present.
    const std::vector<Case> cases = {
        {"ERP protection alone", withProtection(ERPInformation{true, true, false}, std::nullopt),
         Protection{true, std::nullopt}},
        {"ERP without use-protection", withProtection(ERPInformation{true, false, false}, std::nullopt), std::nullopt},
        {"HT mode 0 without non-HT stations", withProtection(std::nullopt, HTProtection{0, false}), std::nullopt},
        {"HT mode 0 with non-HT stations", withProtection(std::nullopt, HTProtection{0, true}),
         Protection{false, HTProtection{0, true}}},
        {"HT mode 3 with ERP", withProtection(ERPInformation{false, true, false}, HTProtection{3, false}),
         Protection{true, HTProtection{3, false}}},
        {"no details", channel36(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeaconRecord record;
        record.update(FrameBuilder::beacon(bss, c.elements).time(2.0), Radio::capA, c.elements, std::nullopt,
                      std::nullopt);
        EXPECT_EQ(record.protectionAt(std::nullopt), c.value);
        // A first beacon without protection leaves the log empty: with nothing said before, none
        // is not a change.
        EXPECT_EQ(record.protection.size(), c.value ? 1u : 0u);
    }

    const Protection erp{true, std::nullopt};
    BeaconRecord record;
    // Six calls leave four entries. The repeats at 2.0 and 3.5 are dropped, while the value at 4.0
    // is logged again because a stretch without protection came before it.
    record.noteProtection(erp, 1.0);
    record.noteProtection(erp, 2.0);
    record.noteProtection(std::nullopt, 3.0);
    record.noteProtection(std::nullopt, 3.5);
    record.noteProtection(erp, 4.0);
    record.noteProtection(Protection{true, HTProtection{2, false}}, 5.0);
    const std::vector<BeaconRecord::Said> log = {
        {1.0, erp}, {3.0, std::nullopt}, {4.0, erp}, {5.0, Protection{true, HTProtection{2, false}}}};
    EXPECT_EQ(record.protection, log);

    struct At {
        std::optional<double> time;
        std::optional<Protection> value;
    };
    // A lookup takes the last entry at or before the time, so 1.0 already finds the first one and
    // 3.2 falls in the stretch opened at 3.0. Nothing is known at 0.5, and without a time the
    // newest entry answers.
    const std::vector<At> times = {
        {0.5, std::nullopt}, {1.0, erp}, {3.2, std::nullopt}, {4.5, erp}, {std::nullopt, log.back().value}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.time.value_or(-1));
        EXPECT_EQ(record.protectionAt(t.time), t.value);
    }
    // The newest entry can itself be the end of protection. The lookup must return that none and
    // not fall back to the last value that was set.
    BeaconRecord ending;
    ending.noteProtection(erp, 1.0);
    ending.noteProtection(std::nullopt, 2.0);
    EXPECT_EQ(ending.protectionAt(std::nullopt), std::nullopt);
}

TEST(BeaconRecord, BeaconsPerSecondNeedAPositiveInterval) {
    BeaconRecord record;
    EXPECT_EQ(record.beaconsPerSecond(), std::nullopt);
    EXPECT_EQ(record.meanAirtime(), std::nullopt);
    record.interval = 0;
    EXPECT_EQ(record.beaconsPerSecond(), std::nullopt);
    record.interval = 100;
    EXPECT_NEAR(*record.beaconsPerSecond(), 9.765625, 1e-12);
}

// Time counts only while the radio that heard the last beacon stays on the frequency and keeps
// hearing frames. Tuning away or a long silence moves the start forward to the next frame heard
// there. Stretches from 0.5 s on are listed as gaps; shorter ones can only become the largest.
TEST(BeaconGaps, MeasuredOnlyWhileTheRadioListened) {
    struct Case {
        std::string name;
        // The last frame has to be a beacon, because the checks below take the expected end,
        // sequence and radio from it.
        std::vector<std::pair<Frame, std::optional<Radio>>> frames;
        // None means that no interval could be measured, which differs from a measured one too
        // short to be a gap.
        std::optional<double> largest;
        std::vector<BeaconGap> gaps;
        std::optional<std::int64_t> largestStep;
    };
    const auto capA = std::optional<Radio>(Radio::capA);
    const auto capB = std::optional<Radio>(Radio::capB);
    // Frames 1.0 s apart still pass as continuous listening, 2.0 s of silence do not. Steps wrap
    // at 4096: from 4094 to 3 is (3 − 4094) mod 4096 = 5. After a restart of listening no step is
    // given, since it would span the whole time since the last beacon while the length covers only
    // part of it. With frames at 10.2 and 13.0 the 2.8 s between them drop out, and 14.0 − 13.0 =
    // 1.0 remains.
    const std::vector<Case> cases = {
        {"an ordinary interval", {{beaconAt(10.0, 1), capA}, {heardAt(10.05), capA}, {beaconAt(10.1024, 2), capA}},
         0.1024, {}, 1},
        {"two seconds without beacons across the sequence wrap",
         {{beaconAt(10.0, 4094), capA}, {heardAt(11.0), capA}, {beaconAt(12.0, 3), capA}},
         2.0, {BeaconGap{12.0, 2.0, 5}}, 5},
        {"the radio went to another frequency and came back at 11",
         {{beaconAt(10.0, 4094), capA},
          {heardAt(10.5, 5500), capA},
          {heardAt(11.0), capA},
          {heardAt(11.5), capA},
          {beaconAt(12.0, 3), capA}},
         1.0, {BeaconGap{12.0, 1.0, std::nullopt}}, std::nullopt},
        {"the radio heard nothing in between", {{beaconAt(10.0, 4094), capA}, {beaconAt(12.0, 3), capA}},
         std::nullopt, {}, std::nullopt},
        {"the radio heard nothing at all for a while: only the time after counts",
         {{beaconAt(10.0, 1), capA}, {heardAt(10.2), capA}, {heardAt(13.0), capA}, {heardAt(13.5), capA},
          {beaconAt(14.0, 3), capA}},
         1.0, {BeaconGap{14.0, 1.0, std::nullopt}}, std::nullopt},
        {"nor a stretch of silence that the beacon itself ends",
         {{beaconAt(10.0, 1), capA}, {heardAt(10.5), capA}, {beaconAt(14.0, 3), capA}}, std::nullopt, {}, std::nullopt},
        {"the next beacon heard by the other radio",
         {{beaconAt(10.0, 4094), capA}, {heardAt(11.0), capA}, {heardAt(11.0), capB}, {beaconAt(12.0, 3), capB}},
         std::nullopt, {}, std::nullopt},
        {"exactly half a second", {{beaconAt(10.0, 1), capA}, {heardAt(10.2), capA}, {beaconAt(10.5, 2), capA}},
         0.5, {BeaconGap{10.5, 0.5, 1}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Listening state carries over from one add to the next, so each case needs a fresh table.
        BSSTable table;
        for (const auto& [frame, radio] : c.frames) table.add(frame, radio);
        const auto entry = *table.entry(bss);
        if (c.largest) {
            ASSERT_TRUE(entry.largestBeaconGap);
            // The length is a difference of doubles and needs a tolerance; the end is the closing
            // beacon's own time and must match exactly.
            EXPECT_NEAR(*entry.largestBeaconGap, *c.largest, 1e-9);
            EXPECT_EQ(entry.largestBeaconGapEnd, c.frames.back().first.time);
        } else {
            EXPECT_EQ(entry.largestBeaconGap, std::nullopt);
        }
        ASSERT_EQ(entry.beaconGaps().size(), c.gaps.size());
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            EXPECT_EQ(entry.beaconGaps()[i].end, c.gaps[i].end);
            EXPECT_NEAR(entry.beaconGaps()[i].length, c.gaps[i].length, 1e-9);
            EXPECT_EQ(entry.beaconGaps()[i].sequenceStep, c.gaps[i].sequenceStep);
        }
        EXPECT_EQ(entry.beacon().largestGapSequenceStep, c.largestStep);
        EXPECT_EQ(entry.lastBeacon, c.frames.back().first.time);
        EXPECT_EQ(entry.beacon().lastSequence, c.frames.back().first.sequence);
        // Listening follows the last beacon even when it closed no measurable gap, so that the
        // next interval is judged against the right radio.
        EXPECT_EQ(table.beaconListening->at(bss).radio, c.frames.back().second);
    }
}

TEST(BeaconGaps, ShortInterruptionsCountOnlyAsTheLargest) {
    BSSTable table;
    const auto capA = std::optional<Radio>(Radio::capA);
    table.add(beaconAt(1.0, 1), capA);
    table.add(heardAt(1.2), capA);
    table.add(beaconAt(1.45, 2), capA); // 0.45: the first interval is the largest
    table.add(heardAt(1.6), capA);
    table.add(beaconAt(2.05, 3), capA); // 0.6: a gap, and the largest
    table.add(heardAt(2.1), capA);
    table.add(beaconAt(2.45, 4), capA); // 0.4: neither
    table.add(heardAt(2.6), capA);
    // A copy of the table shares where the beacons were heard until a beacon moves it.
    const BSSTable copy = table;
    // Radio and frequency are the same as before, so the listening state is not written and both
    // tables still share one box.
    table.add(beaconAt(2.85, 5), capA);
    EXPECT_TRUE(copy.beaconListening.sharesBoxWith(table.beaconListening));
    table.add(beaconAt(3.05, 6), std::nullopt); // another radio key: no gap, listening moves
    EXPECT_FALSE(copy.beaconListening.sharesBoxWith(table.beaconListening));
    // The write above detaches the shared box instead of changing it in place, so the copy keeps
    // the old radio.
    EXPECT_EQ(copy.beaconListening->at(bss), (BSSTable::Listening{capA, 5180}));
    const auto entry = *table.entry(bss);
    EXPECT_DOUBLE_EQ(*entry.largestBeaconGap, 0.6);
    EXPECT_EQ(entry.largestBeaconGapEnd, 2.05);
    ASSERT_EQ(entry.beaconGaps().size(), 1u);
    EXPECT_DOUBLE_EQ(entry.beaconGaps()[0].length, 0.6);
    EXPECT_EQ(entry.beaconGaps()[0].sequenceStep, 1);
    EXPECT_EQ(table.beaconListening->at(bss), (BSSTable::Listening{std::nullopt, 5180}));
}

// Beacon times decide, not arrival. Had the beacon from 11.0 replaced the one from 12.0, the last
// step would be 4 − 2 = 2 instead of 4 − 3 = 1.
TEST(BeaconGaps, ALateBeaconEndsNoGapAndMovesNothingBack) {
    BSSTable table;
    const auto capA = std::optional<Radio>(Radio::capA);
    table.add(beaconAt(10.0, 1), capA);
    table.add(heardAt(11.0), capA);
    table.add(beaconAt(12.0, 3), capA); // a gap of 2 s
    table.add(beaconAt(11.0, 2), capA); // heard at 11, arriving after 12
    table.add(heardAt(12.5), capA);
    table.add(beaconAt(13.0, 4), capA); // a gap of 1 s from 12, not of 2 from the late one
    const auto entry = *table.entry(bss);
    ASSERT_EQ(entry.beaconGaps().size(), 2u);
    EXPECT_EQ(entry.beaconGaps()[0], (BeaconGap{12.0, 2.0, 2}));
    EXPECT_EQ(entry.beaconGaps()[1], (BeaconGap{13.0, 1.0, 1}));
    EXPECT_EQ(entry.largestBeaconGap, 2.0);
    EXPECT_EQ(entry.largestBeaconGapEnd, 12.0);
    EXPECT_EQ(entry.lastBeacon, 13.0);
    EXPECT_EQ(entry.beacon().lastSequence, 4);
}

// The silence runs from the last beacon, or from a later restart of listening, to the last frame
// the radio heard.
TEST(BeaconGaps, SilenceSinceTheLastBeacon) {
    BSSTable table;
    table.add(beaconAt(10.0, 1), Radio::capA);
    // The beacon is the only frame so far, so start and end coincide and there is no silence to
    // report.
    EXPECT_EQ(table.beaconSilence(bss), std::nullopt);
    // Steps of 0.5 are exact in binary, so the loop does reach 13.0 and the pair compares equal
    // without a tolerance.
    for (double t = 10.5; t <= 13.0; t += 0.5) table.add(heardAt(t), Radio::capA);
    EXPECT_EQ(table.beaconSilence(bss), std::make_pair(10.0, 13.0));
    EXPECT_EQ(table.beaconSilenceLength(bss), 3.0);
    // A deaf stretch that ended at 12 moves the start of the silence.
    table.restartListening(Radio::capA, 12.0);
    // The end stays at 13.0, so 13.0 − 12.0 leaves 1.0.
    EXPECT_EQ(table.beaconSilenceLength(bss), 1.0);
    // So does a stretch in which the radio heard nothing at all: the silence is the capture's.
    table.add(heardAt(20.0), Radio::capA);
    // Nothing was heard between 13.0 and 20.0, so the start jumps to 20.0 and has no length until
    // the next frame arrives.
    EXPECT_EQ(table.beaconSilence(bss), std::nullopt);
    table.add(heardAt(20.5), Radio::capA);
    EXPECT_EQ(table.beaconSilence(bss), std::make_pair(20.0, 20.5));

    // A BSS only heard in probe responses never beacons, so it has no silence.
    const MACAddress quiet = mac("02:11:22:33:99:50");
    table.add(FrameBuilder::management(FrameType::probeResponse, station, quiet, quiet, channel36()).time(14.0)
                  .frequency(5180),
              Radio::capA);
    table.add(heardAt(20.0), Radio::capA);
    EXPECT_EQ(table.beaconSilence(quiet), std::nullopt);
    EXPECT_EQ(table.beaconSilence(mac("02:11:22:33:aa:50")), std::nullopt);
}

namespace {

// A BSS heard directly on 5 GHz channel 36 with a measured beacon record.
BSSEntry measured(const char* bssid, std::optional<int> dBm, std::int64_t beacons = 10, std::int64_t total = 4400,
                  std::optional<double> rate = 6.0) {
    BSSEntry entry(mac(bssid), 0);
    entry.sources = {BSSEntry::Source::beacon};
    entry.channel = ChannelInfo::make(Band::ghz5, 36, 20, 5180);
    if (dBm) entry.signal.record(*dBm);
    // The defaults give 4400 / 10 = 440 µs a beacon. With 0 beacons, a total of 0 and no rate, the
    // entry stands for a BSS whose beacons were not measured.
    BeaconRecord record;
    record.interval = 100;
    record.airtimeBeacons = beacons;
    record.airtimeTotal = total;
    record.rate = rate;
    entry.setBeacon(record);
    return entry;
}

} // namespace

// Entries are grouped into radios, here by addresses that differ only in the last byte. The floor
// of −82 dBm is applied to the group, not to its members one by one.
TEST(BeaconAirtime, MeasuresTheRadiosAboveTheFloor) {
    const auto configuration = EngineConfiguration::defaults();
    const BSSTable empty;

    // Two BSSs of one radio, each beaconing every 100 TU at 440 µs a beacon.
    const auto two = BeaconAirtime::measure({measured("02:11:22:33:44:51", -60), measured("02:11:22:33:44:50", -70)},
                                            configuration, -82, empty);
    ASSERT_TRUE(two);
    // Each BSS takes 9.765625 × 440 = 4296.875 µs a second, so two take 8593.75 of 1,000,000 µs.
    EXPECT_NEAR(two->share, 2 * 9.765625 * 440 / 1e6, 1e-12);
    EXPECT_EQ(two->bsss, 2);
    EXPECT_EQ(two->radios, 1);
    EXPECT_EQ(two->lowestRate, 6.0);
    EXPECT_EQ(two->unmeasured, 0);

    // The radio's strongest member decides: one weak radio is left out with all its members.
    const auto oneKept = BeaconAirtime::measure(
        {measured("02:11:22:33:44:50", -90), measured("02:11:22:33:44:51", std::nullopt, 0, 0, std::nullopt),
         measured("02:11:22:33:55:50", -85), measured("02:11:22:33:55:51", -75, 10, 4400, 1.0)},
        configuration, -82, empty);
    // The first radio peaks at −90 and drops out. The second peaks at −75, so its member at −85 is
    // counted too.
    ASSERT_TRUE(oneKept);
    EXPECT_EQ(oneKept->radios, 1);
    EXPECT_EQ(oneKept->bsss, 2);
    EXPECT_EQ(oneKept->lowestRate, 1.0);

    // A member without a usable measurement counts as unmeasured.
    auto noInterval = measured("02:11:22:33:44:52", -60);
    auto record = noInterval.beacon();
    record.interval = 0;
    noInterval.setBeacon(record);
    const auto partly = BeaconAirtime::measure(
        {measured("02:11:22:33:44:50", -60), measured("02:11:22:33:44:51", -60, 0, 0, std::nullopt), noInterval},
        configuration, -82, empty);
    // One member has no mean airtime (0 beacons), the other no beacons per second (interval 0).
    // Both still count as BSSs.
    ASSERT_TRUE(partly);
    EXPECT_EQ(partly->bsss, 3);
    EXPECT_EQ(partly->unmeasured, 2);

    // A signal 1 dB under the floor, no signal and no entries each give none, not a result with a
    // share of 0.
    EXPECT_EQ(BeaconAirtime::measure({measured("02:11:22:33:44:50", -83)}, configuration, -82, empty), std::nullopt);
    EXPECT_EQ(BeaconAirtime::measure({measured("02:11:22:33:44:50", std::nullopt)}, configuration, -82, empty),
              std::nullopt);
    EXPECT_EQ(BeaconAirtime::measure({}, configuration, -82, empty), std::nullopt);

    // The signal offset lifts a BSS over the floor.
    auto lifted = configuration;
    // The offset applies before the comparison: −83 + 3 = −80, which clears −82.
    lifted.rssiOffset = {{"5", 3.0}};
    EXPECT_TRUE(BeaconAirtime::measure({measured("02:11:22:33:44:50", -83)}, lifted, -82, empty));
}

// A nontransmitted BSS is announced inside its transmitter's beacon, so that beacon's airtime may
// enter the share only once.
TEST(BeaconAirtime, NontransmittedBSSsAreCountedButNotMeasuredTwice) {
    BSSTable table;
    auto transmitter = measured("02:11:22:33:44:50", -60);
    table.entries.emplace(transmitter.bssid, transmitter);
    auto second = measured("02:11:22:33:44:51", -60, 0, 0, std::nullopt);
    second.transmittedBSSID = transmitter.bssid;
    auto third = measured("02:11:22:33:44:52", -60, 0, 0, std::nullopt);
    third.transmittedBSSID = transmitter.bssid;
    table.entries.emplace(second.bssid, second);
    table.entries.emplace(third.bssid, third);

    const auto airtime = table.beaconAirtime(5180, EngineConfiguration::defaults(), -82);
    ASSERT_TRUE(airtime);
    EXPECT_EQ(airtime->bsss, 3);
    EXPECT_EQ(airtime->radios, 1);
    // Two of the three have no beacons of their own, yet they do not count as unmeasured because
    // their transmitter is in the table.
    EXPECT_EQ(airtime->unmeasured, 0);
    EXPECT_NEAR(airtime->share, 9.765625 * 440 / 1e6, 1e-12);

    // A nontransmitted BSS whose transmitter is not in the table is measured on its own.
    BSSTable alone;
    alone.entries.emplace(second.bssid, second);
    EXPECT_EQ(alone.beaconAirtime(5180, EngineConfiguration::defaults(), -82)->unmeasured, 1);
}

// A channel becomes a key only when measuring it gives a result. 2412 drops out because −95 is
// under the floor, 5975 because its BSS is known only from a reduced neighbor report despite −50
// dBm, and the entry without a channel has no frequency to go under.
TEST(BeaconAirtime, ByChannelOverBSSsHeardDirectly) {
    BSSTable table;
    table.entries.emplace(mac("02:11:22:33:44:50"), measured("02:11:22:33:44:50", -60));
    auto other = measured("02:aa:22:33:44:50", -60);
    other.channel = ChannelInfo::make(Band::ghz5, 149, 20, 5745);
    table.entries.emplace(other.bssid, other);
    auto weak = measured("02:bb:22:33:44:50", -95);
    weak.channel = ChannelInfo::make(Band::ghz24, 1, 20, 2412);
    table.entries.emplace(weak.bssid, weak);
    auto announced = measured("02:cc:22:33:44:50", -50);
    announced.channel = ChannelInfo::make(Band::ghz6, 5, 20, 5975);
    announced.sources = {BSSEntry::Source::reducedNeighborReport};
    table.entries.emplace(announced.bssid, announced);
    auto unplaced = measured("02:dd:22:33:44:50", -50);
    unplaced.channel.reset();
    table.entries.emplace(unplaced.bssid, unplaced);

    const auto byChannel = table.beaconAirtimeByChannel(EngineConfiguration::defaults(), -82);
    std::vector<std::int64_t> frequencies;
    for (const auto& [frequency, airtime] : byChannel) frequencies.push_back(frequency);
    EXPECT_EQ(frequencies, (std::vector<std::int64_t>{5180, 5745}));
    EXPECT_EQ(byChannel.at(5745).bsss, 1);
}

TEST(BeaconAirtime, Texts) {
    struct Case {
        BeaconAirtime airtime;
        std::string summary;
        std::string text;
    };
    // The percentage keeps one decimal, so 0.00859 gives 0.9%, and is not capped at 100. Rates
    // drop a trailing zero: 24.04 prints as 24, while 5.5 stays. NaN becomes an en dash and a
    // negative share takes the minus sign U+2212. A missing rate or 0 unmeasured leaves that part
    // out.
    const std::vector<Case> cases = {
        {{1, 1, 0.0123, std::nullopt, 0}, "1 BSS of 1 radio", "1.2% of the airtime: 1 BSS of 1 radio"},
        {{3, 2, 0.00859, 6.0, 1}, "3 BSSs of 2 radios, lowest rate 6 Mbit/s, 1 without a beacon decoded",
         "0.9% of the airtime: 3 BSSs of 2 radios, lowest rate 6 Mbit/s, 1 without a beacon decoded"},
        {{2, 1, 1.5, 5.5, 2}, "2 BSSs of 1 radio, lowest rate 5.5 Mbit/s, 2 without a beacon decoded",
         "150.0% of the airtime: 2 BSSs of 1 radio, lowest rate 5.5 Mbit/s, 2 without a beacon decoded"},
        {{0, 0, std::nan(""), 24.04, 0}, "0 BSSs of 0 radios, lowest rate 24 Mbit/s",
         "\u2013 of the airtime: 0 BSSs of 0 radios, lowest rate 24 Mbit/s"},
        {{1, 1, -0.001, std::nullopt, 0}, "1 BSS of 1 radio", "\u22120.1% of the airtime: 1 BSS of 1 radio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(c.airtime.summary(), c.summary);
        EXPECT_EQ(c.airtime.text(), c.text);
    }
}
