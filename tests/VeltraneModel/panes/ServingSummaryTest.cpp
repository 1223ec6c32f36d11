// The serving card's figures: the signal and QBSS load of the serving BSS, Mist's radio, the
// longest beacon gap with what its sequence numbers say, the load chart's points and the
// co-located AP test, over BSS tables fed with frames.

#include "panes/ServingSummary.hpp"

#include "panes/MistAP.hpp"

#include "PaneFixtures.hpp"
#include "VeltraneKit/analysis/FrameBuilder.hpp"
#include "session/SessionAnalyzer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <set>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using Figure = ServingSummary::Figure;

// The names are file-wide so that frames, links and expectations agree on the same addresses.
// `bss` is the AP the link serves from in most tests, `other` a second AP to roam from or to tell
// apart, and `station` the client.
const MACAddress bss = panes_test::mac("02:11:22:33:44:50");
const MACAddress other = panes_test::mac("06:11:22:33:44:60");
const MACAddress station = panes_test::mac("02:00:00:00:00:01");

// Gives a beacon just the elements these tests read: the primary channel and, if asked, a QBSS
// load. Without `load` the figure for the AP's own load falls back to the dash of `noLoad`.
Elements channel(int primary, std::optional<BSSLoad> load = std::nullopt) {
    Elements e;
    e.htOperation = HTOperation{primary, 0, false};
    e.bssLoad = load;
    return e;
}

// The frequency agrees with the primary channel, 5000 + 5 × 36 = 5180 MHz. The sequence number is
// passed explicitly because the gap figure compares the numbers on both sides of a gap.
Frame beaconAt(double time, std::int64_t sequence, std::int64_t signal = -60, std::optional<BSSLoad> load = {}) {
    return FrameBuilder::beacon(bss, channel(36, load)).time(time).sequence(sequence).frequency(5180).signal(signal);
}

// A data frame from the BSS to the station. It moves the table's time forward without being a
// beacon, which is how a case can hold a silence that no later beacon has ended.
Frame heardAt(double time) { return FrameBuilder::data(station, bss, bss).time(time).frequency(5180); }

// All members but the BSSID stay at their defaults. Passing nullopt gives a link that names no AP,
// for which the lookups below must return nothing.
ServingLink linkTo(std::optional<MACAddress> bssid) {
    ServingLink link;
    link.bssid = bssid;
    return link;
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stand in `veltrane` itself,
// which is why the unnamed namespace closes before it and opens again after it. Inside the unnamed
// namespace the lookup would miss it, and a failed comparison would print raw bytes instead of the
// three texts.
void PrintTo(const ServingSummary::Figure& figure, std::ostream* out) {
    *out << '{' << figure.label << " | " << figure.value << " | " << figure.note << '}';
}

namespace {

// The figures expected when there is nothing to show. The value is an en dash, while negative
// readings elsewhere use the minus sign U+2212. The comparisons are exact, so neither may be
// replaced by an ASCII hyphen.
const Figure noLoad{"Load, from the AP", "–", "no QBSS element"};
const Figure noGap{"Longest beacon gap", "–", "none seen"};

// A text that does not decode fails the test with the text in the message, and the empty JSON then
// lets the helper return normally instead of reading an empty optional.
MistRadioStats mistRadio(const std::string& text) {
    const auto json = MistJSON::decode(text);
    EXPECT_TRUE(json) << text;
    return MistRadioStats("band_5", json.value_or(MistJSON()));
}

// Whole vectors are compared, so the order of the figures and the absence of extra ones are
// checked too. A missing Mist utilization keeps its row with a dash, while a missing Mist noise
// floor drops the row altogether.
TEST(ServingSummary, CardFigures) {
    struct Case {
        const char* name;
        std::vector<std::pair<Frame, std::optional<Radio>>> frames;
        // Serves both as the link's BSSID and as the key of the table lookup, so nullopt means a
        // link without an AP and a null entry at once.
        std::optional<MACAddress> linkBSSID;
        std::optional<MistRadioStats> mist;
        std::vector<Figure> figures;
    };
    const auto capA = Radio::capA;
    // Worked numbers: signals of −60 and −71 dBm average to −65.5 in dB, shown as −66. A QBSS
    // utilization of 51 is 51/255 = 20%. From 1.0 to 1.31 s is 0.31 / 0.1024 ≈ 3 intervals, so 2
    // beacons are missed. With the data frame at 2.0 the open silence is 2.0 − 1.31 = 0.69 s,
    // about 7 intervals and 6 missed. That silence has no closing beacon, hence no sequence step
    // in its note.
    const std::vector<Case> cases{
        {"no entry and no BSSID", {}, std::nullopt, std::nullopt,
         {{"AP at the sensor", "–", "no beacon heard"}, noLoad, noGap}},
        {"a signal whose minimum equals its maximum",
         {{beaconAt(1.0, 1), capA}, {beaconAt(1.1024, 2), capA}}, bss, std::nullopt,
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"}, noLoad,
          noGap}}, // beacons at their interval leave no gap
        {"a range of signals and a QBSS load of one station",
         {{beaconAt(1.0, 1, -60), capA}, {beaconAt(1.1024, 2, -71, BSSLoad{1, 51, 0}), capA}}, bss, std::nullopt,
         {{"AP at the sensor", "−66 dBm", "raw mean of the session, −71 dBm to −60 dBm"},
          {"Load, from the AP", "20%", "QBSS of the last beacon, 1 station"}, noGap}},
        {"zero stations", {{beaconAt(1.0, 1, -60, BSSLoad{0, 0, 0}), capA}}, bss, std::nullopt,
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"},
          {"Load, from the AP", "0%", "QBSS of the last beacon, 0 stations"}, noGap}},
        {"a gap of three intervals with a sequence step of three",
         {{beaconAt(1.0, 1), capA}, {heardAt(1.2), capA}, {beaconAt(1.31, 4), capA}}, bss, std::nullopt,
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"}, noLoad,
          {"Longest beacon gap", "0.31 s",
           "2 beacons missed, interval 102.4 ms, sequence +3, so the sensor missed them"}}},
        {"a silence longer than the largest gap uses no sequence step",
         {{beaconAt(1.0, 1), capA}, {heardAt(1.2), capA}, {beaconAt(1.31, 4), capA}, {heardAt(2.0), capA}}, bss,
         std::nullopt,
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"}, noLoad,
          {"Longest beacon gap", "0.69 s", "6 beacons missed, interval 102.4 ms"}}},
        {"Mist's radio with its noise floor",
         {{beaconAt(1.0, 1), capA}}, bss,
         mistRadio(R"({"channel": 36, "util_all": 35, "util_non_wifi": 4, "num_clients": 1, "noise_floor": -95})"),
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"}, noLoad,
          {"Load, from Mist", "35%", "Mist’s last poll, non-Wi-Fi 4%, 1 client"},
          {"Noise floor", "−95 dBm", "Mist’s last poll, the AP’s radio"}, noGap}},
        {"Mist's radio without readings",
         {{beaconAt(1.0, 1), capA}}, bss, mistRadio(R"({"channel": 36, "num_clients": 3})"),
         {{"AP at the sensor", "−60 dBm", "raw mean of the session"}, noLoad,
          {"Load, from Mist", "–", "Mist’s last poll, 3 clients"}, noGap}},
    };
    // Held in a lambda so the same cases can run a second time under a German locale, where a
    // decimal comma would turn "0.31 s" into "0,31 s" and fail the comparison.
    const auto run = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A new table for each case, since signals, loads and gaps accumulate in it and would
            // otherwise carry over to the next case and to the second run.
            BSSTable table;
            for (const auto& [frame, radio] : c.frames) table.add(frame, radio);
            // Kept in a local because the call below takes a pointer into it. An empty result
            // becomes a null pointer, the situation of the first case.
            const auto entry = c.linkBSSID ? table.entry(*c.linkBSSID) : std::nullopt;
            EXPECT_EQ(ServingSummary::cardFigures(linkTo(c.linkBSSID), entry ? &*entry : nullptr,
                                                  c.mist ? &*c.mist : nullptr, table),
                      c.figures);
        }
    };
    run();
    panes_test::underGermanLocale(run);
}

// An entry known from a neighbour's report must read as unheard even if its signal statistics hold
// a value. The −50 is recorded on purpose, to show that the figure depends on whether the BSS was
// heard and not on whether a number exists.
TEST(ServingSummary, OnlyReportedBSSHasNoSignal) {
    auto entry = panes_test::reportedEntry("02:11:22:33:44:50", ChannelInfo::make(Band::ghz5, 36, 20));
    entry.signal.record(-50); // a report carries no signal the sensor measured
    const auto figures = ServingSummary::cardFigures(linkTo(bss), &entry, nullptr, BSSTable{});
    // Stops the test before the index below would read from an empty vector.
    ASSERT_FALSE(figures.empty());
    EXPECT_EQ(figures[0], (Figure{"AP at the sensor", "–", "no beacon heard"}));
}

// The gap is counted in beacon intervals and rounded to a whole number n, of which n − 1 beacons
// were missed. The sequence step then tells who is at fault: a step of 1 means the AP sent nothing
// in between, a step of n means it sent them and the sensor did not hear them, and any other step
// is stated without a conclusion.
TEST(ServingSummary, BeaconGapNote) {
    struct Case {
        const char* name;
        // In time units of 1.024 ms, as beacons carry it, so 100 is 102.4 ms. Missing values and
        // values below 1 cannot divide the gap and lead to the plain note "between beacons".
        std::optional<std::int64_t> interval;
        std::optional<std::int64_t> step;
        // In seconds, unlike the interval.
        double gap;
        std::string note;
    };
    // Traced: 0.1 / 0.1024 rounds to 1, so none is missed and the step of 5 goes unmentioned. 0.2
    // / 0.1024 ≈ 1.95 rounds to 2, one missed. An interval of 3 is 3.072 ms, and 0.0123 / 0.003072
    // ≈ 4 gives three missed. An infinite gap has no whole number of intervals, so the note must
    // claim no missed beacon and leave the step out.
    const std::vector<Case> cases{
        {"no interval", std::nullopt, 3, 0.31, "between beacons"},
        {"an interval below 1", 0, 3, 0.31, "between beacons"},
        {"no beacon missed, no step described", 100, 5, 0.1, "no beacon missed, interval 102.4 ms"},
        {"one missed", 100, std::nullopt, 0.2, "1 beacon missed, interval 102.4 ms"},
        {"step 1 with one missed", 100, 1, 0.2, "1 beacon missed, interval 102.4 ms, sequence +1, so the AP sent none"},
        {"step equal to n with one missed", 100, 2, 0.2,
         "1 beacon missed, interval 102.4 ms, sequence +2, so the sensor missed it"},
        {"step 3 at 0.31 s", 100, 3, 0.31, "2 beacons missed, interval 102.4 ms, sequence +3, so the sensor missed them"},
        {"another step", 100, 7, 0.31, "2 beacons missed, interval 102.4 ms; sequence +7"},
        {"an odd interval", 3, std::nullopt, 0.0123, "3 beacons missed, interval 3.1 ms"},
        {"a gap beyond counting", 100, 3, std::numeric_limits<double>::infinity(), "no beacon missed, interval 102.4 ms"},
    };
    const auto run = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ServingSummary::beaconGapNote(c.interval, c.step, c.gap), c.note);
        }
    };
    run();
    panes_test::underGermanLocale(run);
}

// Covers the choice between the last 10 s and the whole session. Recent scans win when there are
// any, with the session's share added to the load's note; otherwise both figures fall back to the
// session and say so.
TEST(ServingSummary, SensorFigures) {
    using panes_test::ten;
    // Builds the scan from a line of text, so the parser is exercised as well. With `active` fixed
    // at 100, `busy` reads directly as a percentage.
    const auto scan = [](int frequency, int noise, int busy, int number, double time) {
        const auto line = fmt::format("survey freq={} noise={} active=100 busy={} rx=0 tx=0 scan={} ts={:.3f}",
                                      frequency, noise, busy, number, time);
        const auto parsed = SurveyScan::parse(line);
        EXPECT_TRUE(parsed) << line;
        return parsed.value_or(SurveyScan{});
    };
    struct Case {
        const char* name;
        std::vector<SurveyScan> scans;
        std::vector<Figure> figures;
    };
    // `ten` is the snapshot's present: a scan at exactly `ten` counts, one a second later does
    // not. In the recent case the load is (10 + 20) / 2 = 15% and the session's (90 + 10 + 20) / 3
    // = 40%. The noise is the lowest reading among scans at most 50% busy, −96 of −93 and −96. A
    // single scan at 80% leaves none to read, so the noise is a dash while the load still shows.
    const std::vector<Case> cases{
        {"no scan of the frequency", {scan(5200, -92, 10, 1, ten - 1)}, {}},
        {"a scan after now does not count", {scan(5180, -92, 10, 1, ten + 1)}, {}},
        {"scans only older than 10 s use the session",
         {scan(5180, -92, 10, 1, ten - 30), scan(5180, -95, 30, 2, ten - 20)},
         {{"Load, at the sensor", "20%", "the sensor’s survey, the session"},
          {"Noise, at the sensor", "−95 dBm", "the quieter chain, scans at most 50% busy, the session"}}},
        {"recent scans, with the session's share",
         {scan(5180, -92, 90, 1, ten - 30), scan(5180, -93, 10, 1, ten - 5), scan(5180, -96, 20, 2, ten)},
         {{"Load, at the sensor", "15%", "the sensor’s survey, last 10 s, session 40%"},
          {"Noise, at the sensor", "−96 dBm", "the quieter chain, scans at most 50% busy, last 10 s"}}},
        {"a channel too busy for a floor", {scan(5180, -70, 80, 1, ten - 2)},
         {{"Load, at the sensor", "80%", "the sensor’s survey, last 10 s, session 80%"},
          {"Noise, at the sensor", "–", "the channel too busy to read a floor, last 10 s"}}},
    };
    const auto run = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Starts from an empty snapshot each time, so the session average covers just the
            // scans of this case.
            auto snapshot = panes_test::snapshotOf({});
            for (const auto& s : c.scans) snapshot.analyzer.mutate().addSurveyScan(s);
            EXPECT_EQ(ServingSummary::sensorFigures(5180, snapshot), c.figures);
        }
    };
    run();
    panes_test::underGermanLocale(run);
}

TEST(ServingSummary, SampleFiguresAndMistRadioRows) {
    using panes_test::ten;
    // 10:02:10 and 10:01:55 UTC; the tests run under TZ=UTC.
    const auto sample = [](const std::string& members) {
        // `members` is pasted in after the events array, so a non-empty text must begin with a
        // comma to keep the JSON valid.
        return MistSample::decodeFrom(nlohmann::json::parse(R"({"time": 1767261730, "events": [])" + members + "}"),
                                      "samples");
    };
    struct Case {
        const char* name;
        MistSample sample;
        std::vector<Figure> figures;
    };
    // The halves tell rounding modes apart: 62.5, 2.5 and −94.5 become 63, 3 and −95, where
    // rounding to even would give 62, 2 and −94. 1e300 fits no integer type, so the value has to
    // be formatted as a double. −0.2 rounds to zero and must lose its sign. The shares name the
    // minute the radio was seen if that is known, while the noise floor names the poll.
    const std::vector<Case> cases{
        {"no reading", sample(""), {}},
        {"every reading, halves away from zero, the minute Mist saw the radio",
         sample(R"(, "utilAll": 62.5, "utilNonWiFi": 2.5, "noiseFloor": -94.5, "radioSeen": 1767261715)"),
         {{"Load, from Mist", "63%", "the minute to 10:01:55, the AP’s radio"},
          {"Non-Wi-Fi, from Mist", "3%", "the minute to 10:01:55, the AP’s radio"},
          {"Noise floor", "−95 dBm", "Mist’s poll at 10:02:10, the AP’s radio"}}},
        {"a huge share stays a double", sample(R"(, "utilNonWiFi": 1e300)"),
         {{"Non-Wi-Fi, from Mist", fmt::format("{:.0f}%", 1e300), "Mist’s poll at 10:02:10, the AP’s radio"}}},
        {"a share just below zero is no negative zero", sample(R"(, "utilAll": -0.2)"),
         {{"Load, from Mist", "0%", "Mist’s poll at 10:02:10, the AP’s radio"}}},
    };
    const auto run = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ServingSummary::sampleFigures(c.sample), c.figures);
        }
    };
    run();
    panes_test::underGermanLocale(run);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    const auto full = mistRadio(R"({"channel": 36, "bandwidth": 80, "power": 17, "num_clients": 4, "noise_floor": -95,
        "util_all": 40, "util_tx": 20, "util_non_wifi": 5})");
    const auto rows = ServingSummary::mistRadioRows(full);
    // These labels must not appear among the rows. The power is expected under a label that marks
    // it as Mist's setting.
    for (const auto& [label, value] : rows) {
        EXPECT_NE(label, "Clients");
        EXPECT_NE(label, "Noise floor");
        EXPECT_NE(label, "Power");
    }
    // Returns a copy of the first match, and nullopt for a missing label, so a test can tell a row
    // that is absent from one with an empty value.
    const auto find = [](const Rows& rows, const std::string& label) -> std::optional<std::string> {
        for (const auto& [l, v] : rows)
            if (l == label) return v;
        return std::nullopt;
    };
    EXPECT_EQ(find(rows, "Power (Mist setting)"), "17 dBm");
    EXPECT_EQ(find(rows, "Utilization"), "tx 20%, non-Wi-Fi 5%");
    // The total utilization alone does not make a "Utilization" row; that row holds the tx and
    // non-Wi-Fi parts, and neither is present here.
    const auto plain = ServingSummary::mistRadioRows(mistRadio(R"({"channel": 36, "util_all": 40})"));
    EXPECT_EQ(find(plain, "Utilization"), std::nullopt);
}

// A snapshot whose client joins `ap` at 10.0 and sends data (and, with `roamTo`, reassociates
// there at 25.0), its Mist series holding `samples` and `reads`. The link is to the last AP.
SessionSnapshot joinedSnapshot(MACAddress ap, std::vector<MistSample> samples, std::vector<MistAPRead> reads = {},
                               std::optional<MACAddress> roamTo = std::nullopt) {
    namespace FrameType = testing::FrameType;
    SessionAnalyzer analyzer(std::set<MACAddress>{station}, std::nullopt);
    // Runs across the frames of both APs and the client, so capture numbers keep rising through
    // the roam.
    std::int64_t number = 0;
    const auto add = [&](FrameBuilder builder) {
        auto frame = builder.number(++number).frequency(5180).build();
        analyzer.add(frame, Radio::capA);
    };
    // The beacon comes before the association so that the BSS table has an entry for the AP, which
    // `MistViewOfTheSnapshot` looks up.
    add(FrameBuilder::beacon(ap, channel(36)).time(9.9).sequence(1).signal(-60));
    add(FrameBuilder::management(FrameType::associationRequest, ap, station, ap).time(10.0).sequence(2));
    // Status 0 is success in 802.11. The accepted response, following the request, is what makes
    // this AP the client's serving BSS from about 10.0 on.
    add(FrameBuilder::management(FrameType::associationResponse, station, ap, ap).statusCode(0).aid(1).time(10.001)
            .sequence(3));
    add(FrameBuilder::data(ap, station, ap).time(10.1).sequence(4));
    // The same exchange with the second AP. Samples before about 25.0 then belong to `ap` and
    // later ones to `roamTo`, the boundary the roam cases place their samples around.
    if (roamTo) {
        add(FrameBuilder::beacon(*roamTo, channel(36)).time(24.9).sequence(1).signal(-60));
        add(FrameBuilder::management(FrameType::reassociationRequest, *roamTo, station, *roamTo).time(25.0).sequence(5));
        add(FrameBuilder::management(FrameType::reassociationResponse, station, *roamTo, *roamTo).statusCode(0).aid(2)
                .time(25.001).sequence(6));
        add(FrameBuilder::data(*roamTo, station, *roamTo).time(25.1).sequence(7));
    }
    // Moves the analyzer, which the `add` lambda refers to, so all frames have to be added before
    // this line.
    SessionSnapshot snapshot(std::move(analyzer), nullptr, false);
    ServingLink link;
    link.bssid = roamTo.value_or(ap);
    snapshot.links = {link};
    snapshot.mistSeries = MistSeries::of(std::move(samples), std::nullopt, std::move(reads));
    return snapshot;
}

// The doubled braces are fmt's escape for literal ones. As in the other sample helper, non-empty
// `members` must begin with a comma.
MistSample sampleAt(double time, const std::string& members) {
    return MistSample::decodeFrom(
        nlohmann::json::parse(fmt::format(R"({{"time": {}, "events": []{}}})", time, members)), "samples");
}

// All reads describe the same device, so only the BSSID and the time can tell them apart in a
// test.
MistAPRead readOf(std::optional<MACAddress> bssid, double time) {
    const auto json = MistJSON::decode(R"({"mac": "5c5b35000001", "name": "ap-1"})");
    EXPECT_TRUE(json);
    return MistAPRead(MistDeviceStats(json.value_or(MistJSON())), bssid, time);
}

// A sample may be shown only if it has a reading, the session has a single serving link, and the
// client was served by the link's AP at the sample's time. Each case without a result breaks one
// of these conditions or removes the client or the series.
TEST(ServingSummary, MistSampleOfTheCard) {
    const auto loaded = sampleAt(20, R"(, "utilAll": 40)");
    const auto empty = sampleAt(30, "");
    struct Case {
        const char* name;
        SessionSnapshot snapshot;
        std::optional<double> sampleTime;
    };
    auto twoLinks = joinedSnapshot(bss, {loaded});
    // A second copy of the same link is enough: the count of links matters here, not their
    // addresses.
    twoLinks.links.push_back(twoLinks.links.front());
    auto noClient = joinedSnapshot(bss, {loaded});
    noClient.analyzer.mutate().client.reset();
    auto noSeries = joinedSnapshot(bss, {loaded});
    noSeries.mistSeries.mutate().reset();
    // Filled by push_back so that the changed snapshots can be moved in; a braced list would copy
    // them.
    std::vector<Case> cases;
    // The later sample at 30 holds no reading, so the one at 20 is expected.
    cases.push_back({"the last sample with a reading while the link's AP served", joinedSnapshot(bss, {loaded, empty}),
                     20.0});
    cases.push_back({"two serving links", std::move(twoLinks), std::nullopt});
    // The first AP counts as serving from the start of the session.
    cases.push_back({"a sample before the first serving BSS counts for it",
                     joinedSnapshot(bss, {sampleAt(5, R"(, "noiseFloor": -90)")}), 5.0});
    // The client joined `other` at 10.0 and came to `bss` at 25.0, so the sample at 20 describes
    // the wrong AP's radio for this link.
    cases.push_back({"a sample before the link's AP served", joinedSnapshot(other, {loaded}, {}, bss), std::nullopt});
    cases.push_back({"a sample after the roam to the link's AP",
                     joinedSnapshot(other, {sampleAt(26, R"(, "utilNonWiFi": 3)")}, {}, bss), 26.0});
    cases.push_back({"no sample with a reading", joinedSnapshot(bss, {empty}), std::nullopt});
    cases.push_back({"no client link", std::move(noClient), std::nullopt});
    cases.push_back({"no Mist series", std::move(noSeries), std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = ServingSummary::mistSample(c.snapshot.links.front(), c.snapshot);
        // Compares the time alone, which is unique among the samples of a case and so identifies
        // the one chosen.
        EXPECT_EQ(sample ? std::optional<double>(sample->time) : std::nullopt, c.sampleTime);
    }
    // Another AP served the client at the sample's time; a client never served.
    const auto elsewhere = joinedSnapshot(other, {loaded});
    EXPECT_EQ(ServingSummary::mistSample(linkTo(bss), elsewhere), std::nullopt);
    auto unserved = joinedSnapshot(bss, {loaded});
    // The new analyzer tracks the same client but has seen no frame, so no AP ever served it. The
    // Mist series still holds its sample, which shows that the series alone is not enough.
    unserved.analyzer.mutate() = SessionAnalyzer(std::set<MACAddress>{station}, std::nullopt);
    EXPECT_EQ(ServingSummary::mistSample(linkTo(bss), unserved), std::nullopt);
    EXPECT_EQ(ServingSummary::mistSample(linkTo(std::nullopt), joinedSnapshot(bss, {loaded})), std::nullopt);
}

// The view must work with pieces absent: first without Mist state, then with Mist state but
// without a client. The BSS table comes through from the analyzer's frames.
TEST(ServingSummary, MistViewOfTheSnapshot) {
    auto snapshot = joinedSnapshot(bss, {});
    auto view = MistAP::fromSnapshot(snapshot);
    EXPECT_EQ(view.state, std::nullopt);
    EXPECT_TRUE(view.table.entry(bss));
    EXPECT_EQ(view.mlo, std::nullopt); // a single-link client has no mapping
    snapshot.mist.mutate() = MistState(MistSite{"site-1", "Lab"}, MistClientSummary{});
    snapshot.analyzer.mutate().client.reset();
    // Taken again after the changes, as the assertions below concern the changed snapshot.
    view = MistAP::fromSnapshot(snapshot);
    ASSERT_TRUE(view.state);
    EXPECT_EQ(view.state->site.name, "Lab");
    EXPECT_EQ(view.mlo, std::nullopt);
}

TEST(ServingSummary, APReadOfTheCard) {
    // The reads of the two APs alternate, so the expected 40 is neither the first read of `bss`
    // nor the last read overall, at 50, which belongs to `other`.
    const auto snapshot = joinedSnapshot(bss, {}, {readOf(bss, 20), readOf(other, 30), readOf(bss, 40), readOf(other, 50)});
    const auto read = ServingSummary::apRead(linkTo(bss), snapshot);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->time, 40);
    EXPECT_EQ(ServingSummary::apRead(linkTo(panes_test::mac("0a:00:00:00:00:01")), snapshot), std::nullopt);
    // A link without a BSSID must find nothing instead of taking the newest read of whatever AP.
    EXPECT_EQ(ServingSummary::apRead(linkTo(std::nullopt), snapshot), std::nullopt);
    EXPECT_EQ(ServingSummary::apRead(linkTo(bss), joinedSnapshot(bss, {})), std::nullopt); // no reads
}

TEST(ServingSummary, LoadPlotOfTheBeaconsQBSS) {
    BSSTable table;
    // Seconds 100 and 101 (two beacons in 101), then 105 after a pause of more than 2 s.
    table.add(beaconAt(100.2, 1, -60, BSSLoad{1, 51, 0}), Radio::capA);
    // This beacon and the next share second 101 and are averaged: (102/255 + 0/255) / 2 = 0.2.
    table.add(beaconAt(101.1, 2, -60, BSSLoad{1, 102, 0}), Radio::capA);
    table.add(beaconAt(101.5, 3, -60, BSSLoad{1, 0, 0}), Radio::capA);
    table.add(beaconAt(105.3, 4, -60, BSSLoad{1, 255, 0}), Radio::capA);
    // The second argument is the time of the plot's zero. Points stand at the start of their
    // second: 100 − 100.5 is negative and becomes 0, 101 gives 0.5 and 105 gives 4.5. The pause
    // before 105 starts the series "load-2", which keeps the chart from joining the points across
    // it.
    const auto plot = ServingSummary::loadPlot(*table.entry(bss), 100.5);
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->points, (std::vector<PlotPoint>{{0, 0.2, "load-1", "load"},
                                                    {0.5, 0.2, "load-1", "load"},
                                                    {4.5, 1.0, "load-2", "load"}}));

    // Beacons without a QBSS element give no plot at all, not a plot without points.
    BSSTable quiet;
    quiet.add(beaconAt(100.2, 1), Radio::capA);
    EXPECT_EQ(ServingSummary::loadPlot(*quiet.entry(bss), 0), std::nullopt);

    // Values are paired with run numbers up to the shorter list: the second value has no run here
    // and is dropped, and in the next check the spare run 4 is ignored.
    EXPECT_EQ(ServingSummary::loadPoints({{1, 0.5}, {2, 0.6}}, {7}),
              (std::vector<PlotPoint>{{1, 0.5, "load-7", "load"}}));
    EXPECT_EQ(ServingSummary::loadPoints({{1, 0.5}}, {3, 4}), (std::vector<PlotPoint>{{1, 0.5, "load-3", "load"}}));
}

// An entry is expected if its BSSID or its MLD address was kept and its channel is the one tuned
// for another band of the client's AP. The 2437 MHz of the tune is channel 6, 2407 + 5 × 6.
TEST(ServingSummary, OtherBandKept) {
    using panes_test::mac;
    using Reason = SessionMetadata::Tune::Reason;
    auto onOtherBand = panes_test::heardEntry("02:00:00:00:00:24", ChannelInfo::make(Band::ghz24, 6, 20));
    auto byMLD = panes_test::heardEntry("02:00:00:00:00:25", ChannelInfo::make(Band::ghz24, 6, 20));
    // The kept lists hold this address and not the entry's own BSSID, so the entry can be found
    // through its MLD alone.
    byMLD.mld = mac("0e:00:00:00:00:01");
    auto notKept = panes_test::heardEntry("02:00:00:00:00:26", ChannelInfo::make(Band::ghz24, 6, 20));
    // Its address was kept, but it is on channel 1 and not on the tuned channel 6, so it must be
    // left out.
    auto elsewhere = panes_test::heardEntry("02:00:00:00:00:27", ChannelInfo::make(Band::ghz24, 1, 20));
    auto noChannel = panes_test::heardEntry("02:00:00:00:00:28", ChannelInfo::make(Band::ghz24, 6, 20));
    // Also kept by address. Without a channel it cannot be matched to the tune and must be left
    // out.
    noChannel.channel.reset();
    const std::vector<const BSSEntry*> entries{&onOtherBand, &byMLD, &notKept, &elsewhere, &noChannel};
    // The two expected addresses come from different spans, so the result has to combine them.
    const std::vector<SensorListening::Kept> kept{
        {0, 10, {mac("02:00:00:00:00:24"), mac("02:00:00:00:00:27")}},
        {10, 20, {mac("0e:00:00:00:00:01"), mac("02:00:00:00:00:28")}}};
    // The tune's reason is what marks it as a visit to the other band. The last check uses the
    // same radio and frequency with other reasons and expects an empty set.
    const auto otherBand = panes_test::tune(panes_test::ten, Radio::capB, 2437,
                                            Reason("another band of the client's AP, 2.4 GHz"));
    EXPECT_EQ(ServingSummary::otherBandKept(entries, kept, {otherBand}),
              (std::set<MACAddress>{mac("02:00:00:00:00:24"), mac("02:00:00:00:00:25")}));
    // No tune for the other band: nothing, whatever was kept.
    EXPECT_EQ(ServingSummary::otherBandKept(entries, kept,
                                            {panes_test::tune(panes_test::ten, Radio::capB, 2437, Reason::serving()),
                                             panes_test::tune(panes_test::ten, Radio::capB, 2437)}),
              std::set<MACAddress>{});
}

// Two BSSs count as sharing when both report the same neighbour BSSID and both flag it as a
// co-located AP. Their own addresses differ in every case, so the match can come only from the
// reports.
TEST(ServingSummary, SharesColocatedAP) {
    const auto neighbour = [](std::string_view bssid, bool colocated) {
        ReducedNeighbor n;
        n.bssid = panes_test::mac(bssid);
        n.colocatedAP = colocated;
        return n;
    };
    // Band, channel and width are the same for all entries, which leaves the neighbour reports as
    // the thing under test.
    const auto reporting = [](std::string_view bssid, std::vector<ReducedNeighbor> neighbours) {
        auto entry = panes_test::heardEntry(bssid, ChannelInfo::make(Band::ghz5, 36, 20));
        entry.elements.mutate().reducedNeighbors = std::move(neighbours);
        return entry;
    };
    const auto a = reporting("02:00:00:00:00:0a", {neighbour("02:00:00:00:00:99", true)});
    struct Case {
        const char* name;
        BSSEntry b;
        bool shares;
    };
    const std::vector<Case> cases{
        {"both report one co-located AP", reporting("02:00:00:00:00:0b", {neighbour("02:00:00:00:00:99", true)}), true},
        {"b's report is not co-located", reporting("02:00:00:00:00:0b", {neighbour("02:00:00:00:00:99", false)}), false},
        {"another AP", reporting("02:00:00:00:00:0b", {neighbour("02:00:00:00:00:98", true)}), false},
        {"no report", reporting("02:00:00:00:00:0b", {}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServingSummary::sharesColocatedAP(a, c.b), c.shares);
    }
    // The mirror of the second case: the flag is now missing on the first argument's side. It
    // relies on `cases[0]` staying the matching entry, so a new case must not be put before it.
    const auto aNotColocated = reporting("02:00:00:00:00:0a", {neighbour("02:00:00:00:00:99", false)});
    EXPECT_FALSE(ServingSummary::sharesColocatedAP(aNotColocated, cases[0].b));
}

} // namespace
} // namespace veltrane
