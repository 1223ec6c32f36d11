/*
 * Checks the client and metrics sections of the report as lists of Markdown lines. Most tests tell
 * a SectionStory as frames, let its analyzer build the client, and hand s.prepared() to the
 * section's function; others fill the structs by hand and call the table builders directly.
 * Configuration and facts are set on the story before prepared() is called, since the lines are
 * made from what it returns. Many checks find a heading or header line first and then count rows
 * from it, so they also fix the blank and separator lines between.
 */
#include "capturefiles/report/ReportClient.hpp"

#include "SectionStory.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using SessionReport::clientLines;
using SessionReport::delayLines;
using SessionReport::linkRows;
using SessionReport::metricsLines;
using SessionReport::powerSaveLines;
using SessionReport::profilePairs;
using SessionReport::txopLines;

namespace {

// Gives the first pair with the key, or nullopt when there is none. A test can thus tell a missing
// row from one with an empty value.
std::optional<std::string> value(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return std::nullopt;
}

// Looks for the text anywhere within a line, for sentences whose other parts a test does not fix.
bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

// Data frames alone make a client but no profile, since no association request was heard. The
// section must then stop after its heading and the blank line.
TEST(ReportClient, AClientWithoutRequestsHasTheHeadingAlone) {
    SectionStory s;
    for (double t = 1.0; t < 2.0; t += 0.1) s.data(t, storyClient, storyAP1, storyAP1);
    // The client is dereferenced on the next line, so its absence has to end the test here.
    ASSERT_TRUE(s.analyzer.client);
    EXPECT_EQ(clientLines(s.prepared(), *s.analyzer.client), (std::vector<std::string>{"## Client", ""}));
}

// A join and a later reassociation to the other AP give two profiles, and their tables must come
// in that order. The join's request is dated S1.002, 2 ms after the join begins; the reassociation
// request comes at its given time, S4.000.
TEST(ReportClient, EachRequestGetsItsProfileTable) {
    SectionStory s;
    s.beacons(0.0, 1.0, -50, -70);
    s.join(1.0, storyAP1);
    s.reassociate(4.0, storyAP2, storyAP1);
    const auto& profiles = s.analyzer.client->profiles();
    ASSERT_EQ(profiles.size(), 2u);
    const auto lines = clientLines(s.prepared(), *s.analyzer.client);
    const auto first = indexOf(lines, fmt::format("### Profile from the association request (frame capA.pcap {}, S1.002)",
                                                  profiles[0].frame));
    const auto second = indexOf(
        lines, fmt::format("### Profile from the reassociation request (frame capA.pcap {}, S4.000)", profiles[1].frame));
    // indexOf gives -1 for a missing line. Without this stop the cast below would turn it into a
    // huge index.
    ASSERT_NE(first, -1);
    EXPECT_GT(second, first);
    // Counted from the heading: a blank line, the empty table header at +2, the separator, and the
    // first row at +4.
    EXPECT_EQ(lines[static_cast<std::size_t>(first) + 2], "|  |  |");
    EXPECT_EQ(lines[static_cast<std::size_t>(first) + 4],
              "| Address | " + storyClient.description() + " → " + storyAP1.description() + " |");
    EXPECT_EQ(pairValue(lines, "AKM"), "2 (PSK)");
    EXPECT_EQ(indexOf(lines, "### MLO mapping"), -1);
}

TEST(ReportClient, ARetryingClientGetsOneSectionPerDistinctProfile) {
    SectionStory s;
    s.beacons(0.0, 40.0, -50, -70);
    // 300 equal joins 0.1 s apart: the last begins at 1.0 + 0.1 × 299 = 30.9 s, which gives the
    // S30.902 in the heading below.
    for (int i = 0; i < 300; ++i) s.join(1.0 + 0.1 * i, storyAP1);
    s.reassociate(35.0, storyAP2, storyAP1);
    const auto& profiles = s.analyzer.client->profiles();
    // The analyzer still keeps a profile for every request, 300 + 1. The grouping happens when the
    // lines are written, so indices 0 and 299 are the first and last frames of the group and 300
    // is the reassociation.
    ASSERT_EQ(profiles.size(), 301u);
    const auto lines = clientLines(s.prepared(), *s.analyzer.client);
    std::vector<std::string> headings;
    for (const auto& line : lines)
        if (line.starts_with("### Profile")) headings.push_back(line);
    EXPECT_EQ(headings,
              (std::vector<std::string>{
                  fmt::format("### Profile from 300 association requests (first frame capA.pcap {}, S1.002; last frame "
                              "capA.pcap {}, S30.902)",
                              profiles[0].frame, profiles[299].frame),
                  fmt::format("### Profile from the reassociation request (frame capA.pcap {}, S35.000)",
                              profiles[300].frame)}));
    EXPECT_LT(lines.size(), 60u) << "two tables, not three hundred";
}

TEST(ReportClient, ProfileRowsForPMFAndMultiLink) {
    // A profile filled by hand, with the AKM and PMKID left unset to see what their rows say then.
    ClientProfile profile;
    profile.address = storyClient;
    profile.bssid = storyAP1;
    profile.phy = PHY::vht;
    profile.spatialStreams = 2;
    profile.maxWidth = 80;
    profile.bssTransition = true;
    profile.powerCapability = PowerCapability{-3, 20};

    struct Case {
        const char* name;
        bool capable, required;
        const char* pmf;
    };
    // Required outranks capable: a client that sets the required flag without the capable one
    // still reads as required.
    for (const auto& c : {Case{"neither", false, false, "no"}, Case{"capable", true, false, "capable"},
                          Case{"required alone", false, true, "required"}, Case{"both", true, true, "required"}}) {
        SCOPED_TRACE(c.name);
        profile.mfpCapable = c.capable;
        profile.mfpRequired = c.required;
        EXPECT_EQ(value(profilePairs(profile), "PMF"), c.pmf);
    }
    auto pairs = profilePairs(profile);
    EXPECT_EQ(value(pairs, "PHY"), "VHT, 2 spatial streams, up to 80 MHz");
    // An AKM that was not seen shows as a question mark, while a missing PMKID reads as no.
    EXPECT_EQ(value(pairs, "AKM"), "?");
    EXPECT_EQ(value(pairs, "11k / 11v / 11r"), "no / yes / no");
    EXPECT_EQ(value(pairs, "PMKID"), "no");
    EXPECT_EQ(value(pairs, "Power Capability"), "−3 to 20 dBm");
    // Without multi-link data there is no MLO row at all, and Power Capability closes the table.
    // The rows checked further down are appended after it.
    EXPECT_FALSE(value(pairs, "MLO"));
    EXPECT_EQ(pairs.back().first, "Power Capability");

    MLOCapabilities mlo;
    mlo.mldAddress = mac("02:00:00:00:00:d0");
    mlo.mode = MLOCapabilities::Mode::emlsr;
    // The first link has no link ID and is named after the association; the second has ID 1 but no
    // width, so its row ends at the band.
    mlo.links = {ClientLink{std::nullopt, storyClient, true, PHY::eht, 2, Band::ghz5, 160},
                 ClientLink{1, mac("02:00:00:00:00:c2"), false, PHY::eht, 2, Band::ghz6, std::nullopt}};
    profile.mlo = mlo;
    pairs = profilePairs(profile);
    // Guards the step back of three from end(): one MLO row and two link rows.
    ASSERT_GE(pairs.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> tail(pairs.end() - 3, pairs.end());
    EXPECT_EQ(tail, (std::vector<std::pair<std::string, std::string>>{
                        {"MLO", "emlsr, MLD 02:00:00:00:00:d0"},
                        {"Link association", storyClient.description() + ", EHT, 5 GHz, up to 160 MHz"},
                        {"Link 1", "02:00:00:00:00:c2, EHT, 6 GHz"}}));
}

// The same phrases must follow the configured share and the judged span wherever they occur. A
// share of 0.75 must read as 75% in each of the paragraphs, and a window must replace "over the
// whole session" in all of them.
TEST(ReportMetrics, TheCaptureShareAndTheSpanPhraseReachTheParagraphs) {
    struct Case {
        const char* name;
        double minimumCaptureShare;
        std::optional<TimeWindow> window;
        const char* below;
        const char* phrase;
    };
    for (const auto& c : {Case{"defaults", 0.9, std::nullopt, "Below 90% ", "over the whole session"},
                          Case{"a window", 0.75, TimeWindow{1.0, 3.0}, "Below 75% ", "over the window S1.000 to S3.000"}}) {
        SCOPED_TRACE(c.name);
        SectionStory s;
        s.beacons(0.0, 1.0, -50, -70);
        s.join(1.0, storyAP1);
        s.configuration.minimumCaptureShare = c.minimumCaptureShare;
        s.facts.window = c.window;
        // The story holds no data traffic to measure, so the carried figures are put into the
        // facts to make that paragraph and its table appear.
        s.facts.downlinkCarried = HintFacts::Carried{12.5, 0.95, 0.25, std::nullopt};
        const auto lines = metricsLines(s.prepared(), *s.analyzer.client);
        EXPECT_EQ(lines[0], "## Metrics");
        EXPECT_TRUE(lines[2].starts_with("BA success is an estimate."));
        EXPECT_NE(lines[2].find(std::string(c.below) + "the retry bit and the rates"), std::string::npos);
        EXPECT_TRUE(contains(lines, std::string("Block Acks ") + c.phrase + "."));
        EXPECT_TRUE(mentions(lines, std::string("Carried at layer 2 ") + c.phrase + " counts"));
        EXPECT_TRUE(mentions(lines, std::string(c.below) + "decoded it is an estimate."));
        EXPECT_TRUE(contains(lines, std::string("Frames per link ") + c.phrase + "."));
        EXPECT_TRUE(
            contains(lines, "| Direction | Carried | Decoded | Airtime | On the air | Of the rate |"));
        // No RTS and no power save in this story.
        EXPECT_FALSE(mentions(lines, "TXOPs that start with an RTS"));
        EXPECT_FALSE(contains(lines, "### Power save"));
    }
}

// Rows come sorted by frequency and then with the downlink first, whatever the order of insertion:
// 5180 is added before 2437 and the uplink before the downlink, yet row 0 is the downlink on
// channel 6.
TEST(ReportMetrics, FramesPerLinkRows) {
    DirectionMetrics quiet;
    quiet.frames = 3;
    // Airtime is in microseconds: 12000 gives 12 ms, and the 1250 below gives 1.2 ms.
    quiet.airtime = 12000;
    DirectionMetrics busy;
    busy.frames = 40;
    busy.dataFrames = 8;
    // The retry share is taken of the data frames, 1 / 8 = 12.5%, not of all 40 frames. The quiet
    // link has no data frames, so its cell stays empty.
    busy.retries = 1;
    busy.airtime = 1250;
    busy.sequenceGaps = 2;
    busy.signal.count = 2;
    // The mean is -121.5 / 2 = -60.75, shown as −61 dBm. With a signal count of 0 the cell is
    // empty.
    busy.signal.sum = -121.5;
    std::map<std::int64_t, LinkInterval> totals;
    totals[5180].directions = {{Direction::downlink, quiet}};
    totals[2437].directions = {{Direction::uplink, busy}, {Direction::downlink, busy}};
    const auto rows = linkRows(totals);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2.4 GHz ch 6", "downlink", "40", "8", "12.5%", "1.2 ms", "2",
                                                 "−61 dBm", ""}));
    EXPECT_EQ(rows[1][1], "uplink");
    EXPECT_EQ(rows[2], (std::vector<std::string>{"5 GHz ch 36", "downlink", "3", "0", "", "12 ms", "0", "", ""}));
}

// Failed is the share of RTS without delivery: one unanswered and one lost after the CTS, of 10,
// make 20.0%.
TEST(ReportMetrics, TXOPTableHasTheNoBlockAckColumnOnlyWhenCounted) {
    TxopCounts down;
    down.rts = 10;
    down.delivered = 8;
    down.unanswered = 1;
    down.lostAfterCTS = 1;
    // Copied before noBlockAck is set on down, so in the second table a single direction has that
    // count, and this is enough to bring the column in for both.
    TxopCounts up = down;

    const auto five = txopLines({{Direction::downlink, down}, {Direction::uplink, up}}, "over the whole session");
    ASSERT_GE(five.size(), 5u);
    EXPECT_TRUE(five[0].starts_with("TXOPs that start with an RTS, over the whole session. Delivered means"));
    EXPECT_EQ(five[0].find("Without the CTS to the AP"), std::string::npos);
    EXPECT_EQ(five[2], "| Direction | RTS | Delivered | Unanswered | CTS without answer | Failed |");
    EXPECT_EQ(five[4], "| downlink | 10 | 8 | 1 | 1 | 20.0% |");

    down.noBlockAck = 2;
    const auto six = txopLines({{Direction::downlink, down}, {Direction::uplink, up}}, "over the whole session");
    ASSERT_GE(six.size(), 5u);
    EXPECT_TRUE(six[0].ends_with(" Without the CTS to the AP in the recording, the AP’s RTS again within 2 ms is "
                                 "unanswered and the rest of the downlink’s failures No Block Ack."));
    EXPECT_EQ(six[2], "| Direction | RTS | Delivered | Unanswered | CTS without answer | No Block Ack | Failed |");

    // A direction whose counts are all zero is treated like no direction: not even the
    // introduction is written.
    EXPECT_TRUE(txopLines({{Direction::downlink, TxopCounts{}}}, "over the whole session").empty());
    EXPECT_TRUE(txopLines({}, "over the whole session").empty());
}

// The table appears when either the AP's hold or a retry figure is known. A count of wakes alone
// has no column here, so it must give no lines rather than an empty table.
TEST(ReportMetrics, DelayTableNeedsSomeFigures) {
    const DelayFacts::Figures figures{0.012, 0.05, 7};
    DelayFacts holdOnly;
    holdOnly.powerSave = figures;
    DelayFacts retryOnly;
    retryOnly.retry = {{Direction::uplink, figures}};
    DelayFacts wakesOnly;
    wakesOnly.wakes = 3;
    struct Case {
        const char* name;
        std::optional<DelayFacts> delays;
        bool written;
    };
    for (const auto& c : {Case{"AP hold alone", holdOnly, true}, Case{"a retry figure", retryOnly, true},
                          Case{"wakes without figures", wakesOnly, false}, Case{"none", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        const auto lines = delayLines(c.delays, "over the whole session");
        EXPECT_EQ(contains(lines, "| Direction | AP’s hold | Later attempt | Gaps |"), c.written);
        if (!c.written) {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// The link table is tied to the links that count power save, and the split after a wake is
// appended to it when there are wakes.
TEST(ReportMetrics, PowerSaveTableAndTheWakeSplitWhenThereAreWakes) {
    std::map<std::int64_t, LinkInterval> totals;
    totals[5180].powerSave = {12, 3, 2, 0};
    totals[2437].directions = {{Direction::downlink, DirectionMetrics{}}}; // no power-save counts
    WakeSplit none;
    WakeSplit two;
    two.wakes = 2;
    two.withDownlink = 1;
    // In the order of the columns: 2 of 10 gives the 20.0% in the row below, then 9 and 1.
    two.bursts = {10, 2, 9, 1};
    two.otherwise = {30, 0, 30, 0};

    const auto withoutWakes = powerSaveLines(totals, none, "over the whole session");
    EXPECT_EQ(withoutWakes,
              (std::vector<std::string>{"### Power save", "",
                                        "Per link over the whole session: the frames with PM, the doze announcements "
                                        "(the PM bit from 0 to 1), Null and PS-Poll.",
                                        "", "| Link | Frames with PM | Doze announcements | Null | PS-Poll |",
                                        "|---|---|---|---|---|", "| 5 GHz ch 36 | 12 | 3 | 2 | 0 |", ""}));

    const auto withWakes = powerSaveLines(totals, two, "over the whole session");
    // The split only adds lines after the first table: the sentence at +0, its rows at +4 and +5,
    // and seven lines in all with blanks, header and separator.
    ASSERT_EQ(withWakes.size(), withoutWakes.size() + 7);
    EXPECT_EQ(withWakes[withoutWakes.size()],
              "2 wakes, 1 with downlink. The table sets the AP’s downlink right after a wake against the rest.");
    EXPECT_EQ(withWakes[withoutWakes.size() + 4], "| Right after a wake | 10 | 2 | 20.0% | 9 | 1 |");
    EXPECT_EQ(withWakes[withoutWakes.size() + 5], "| Otherwise | 30 | 0 | 0.0% | 30 | 0 |");

    // Wakes alone, without a link that counts power save, write nothing.
    totals.erase(5180);
    EXPECT_TRUE(powerSaveLines(totals, two, "over the whole session").empty());
}

// The join brings no data frame with a rate, so the paragraph is absent at first. Data sent with
// MCS 7 on two streams then fills one direction.
TEST(ReportMetrics, RatesOnlyForDirectionsWhoseFramesGaveARate) {
    SectionStory s;
    s.beacons(0.0, 1.0, -50, -70);
    s.join(1.0, storyAP1);
    EXPECT_FALSE(mentions(metricsLines(s.prepared(), *s.analyzer.client), "The rates of the data frames"));

    for (double t = 2.0; t < 3.0; t += 0.05)
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).vht(7, 2).time(t));
    const auto lines = metricsLines(s.prepared(), *s.analyzer.client);
    EXPECT_TRUE(contains(lines, "The rates of the data frames over the whole session, as shares of the frames that give "
                                "each. The median rate is the median PHY rate, for the downlink beside the highest the "
                                "client and its BSS allow."));
    const auto header = indexOf(lines, "| Direction | Median rate | MCS | Spatial streams | Width | Legacy rate | No MCS |");
    ASSERT_NE(header, -1);
    const auto at = static_cast<std::size_t>(header);
    EXPECT_TRUE(lines[at + 2].starts_with("| downlink | "));
    EXPECT_NE(lines[at + 2].find("| 7: 100% | 2: 100% |"), std::string::npos);
    // The line after the downlink's row is blank: the uplink gave no rate and gets no row.
    EXPECT_TRUE(lines[at + 3].empty());
}

// Both paragraphs depend on optional facts and are left out while these are unset. The story is
// the same both times; the lines are made again after the facts change.
TEST(ReportMetrics, TheAPsOtherStationsAndTheRadiosClientsInMist) {
    SectionStory s;
    s.beacons(0.0, 1.0, -50, -70);
    s.join(1.0, storyAP1);
    auto lines = metricsLines(s.prepared(), *s.analyzer.client);
    EXPECT_FALSE(mentions(lines, "From the AP’s Block Acks to each"));
    EXPECT_FALSE(mentions(lines, "Each client’s share"));

    s.facts.others = HintFacts::Others({0.9, 0.95}, 1, std::nullopt);
    s.facts.radioClients = HintFacts::RadioClients(4, 2, {0.1, 0.3}, {});
    s.facts.mistSentAgain = 0.125;
    lines = metricsLines(s.prepared(), *s.analyzer.client);
    // The opening words come from the same helper that the report uses, so this test fixes the
    // sentence added after them and not the helper's own wording.
    EXPECT_TRUE(contains(lines, othersUplinkText(std::nullopt, *s.facts.others) +
                                    " From the AP’s Block Acks to each, as the client’s uplink, over the whole session. "
                                    "Their Block Ack Requests are not in the capture, so nothing counts as given up for "
                                    "them."));
    EXPECT_TRUE(contains(lines, radioClientsText(*s.facts.radioClients) +
                                    " To the client 12.5%. Each client’s share is over a refresh of Mist’s counts, about "
                                    "a minute, from 100 of the AP’s frames, over the whole session."));
}
