/*
 * Pins the cells that the row builders make from session facts: wording, rounding, escaping, and
 * what stands in for a missing value. Most tests build the facts by hand and pass in the text
 * functions of texts(), so that times and frame numbers read the same whatever the time zone or
 * export. The builders return plain rows of strings, some paired with a time so that rows from
 * different sources can be merged. The last test takes its facts from an analyzer that has been
 * fed a whole join, and checks that the same builders work on those.
 */
#include "capturefiles/report/ReportRows.hpp"

#include "capturefiles/report/ReportLines.hpp"

#include "analysis/AnomalyText.hpp"
#include "analysis/BSSEntry.hpp"
#include "events/EventWords.hpp"
#include "hints/rules/RoamRules.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>

namespace veltrane::testing {
namespace {

namespace report = veltrane::SessionReport;
using report::Row;

report::TextFunctions texts() {
    report::TextFunctions text;
    text.time = [](double t) { return "t" + Notation::decimal(t, 3); };
    text.frame = [](std::int64_t frame, std::optional<Radio> radio) {
        return radio ? std::string(rawValue(*radio)) + ".pcap " + Notation::integer(frame) : Notation::integer(frame);
    };
    return text;
}

TEST(ReportRowsTest, StoryLinesWrapTheirBodyBySeverity) {
    using Severity = report::StoryLine::Severity;
    // Severity picks the wrapping: bold for a failure, italics for a notice, none for normal. The
    // body goes in parentheses inside it and is left out when absent, while the Mist tag stays
    // outside.
    const std::vector<report::StoryLine> lines{
        {1, "Login failed", "RADIUS silent", Severity::failure, true},
        {2, "Roamed", std::nullopt, Severity::notice, false},
        {3.5, "Joined", "PSK", Severity::normal, false},
    };
    EXPECT_EQ(report::storyLines(lines, texts()),
              (std::vector<std::string>{"- t1 **Login failed (RADIUS silent)** [Mist]", "- t2 *Roamed*",
                                        "- t3.5 Joined (PSK)"}));
}

TEST(ReportRowsTest, EventsAnomaliesAndEventLines) {
    const auto text = texts();
    Event fromClient;
    fromClient.time = 4;
    fromClient.frame = 12;
    fromClient.fromClient = true;
    fromClient.radio = Radio::capB;
    fromClient.kind = Event::Kind::Deauthentication{};
    // A copy that differs in time, direction and radio only. It is earlier than the first event
    // but stays second in eventRows, which keeps the order it was given.
    Event fromAP = fromClient;
    fromAP.time = 2;
    fromAP.fromClient = false;
    fromAP.radio.reset();
    const auto events = report::eventRows(std::vector<Event>{fromClient, fromAP}, text);
    ASSERT_EQ(events.size(), 2u);
    // Cells come back already escaped for Markdown, hence the backslash before the equals sign.
    // The time sits beside the row as a number, for sorting.
    EXPECT_EQ(events[0], (report::TimedRow{4, {"t4", "capB.pcap 12", "client", "deauthentication reason\\=encrypted"}}));
    EXPECT_EQ(events[1].second[1], "12"); // no radio: the number alone
    EXPECT_EQ(events[1].second[2], "AP");

    const Anomaly anomaly{3, 7, Anomaly::ProbeStorm{40, 10}, Radio::capA};
    const auto anomalies = report::anomalyRows(std::vector<Anomaly>{anomaly}, text);
    ASSERT_EQ(anomalies.size(), 1u);
    EXPECT_EQ(anomalies[0],
              (report::TimedRow{3, {"t3", "capA.pcap 7", "anomaly", "probe\\-storm count\\=40 window\\=10\\.0"}}));
    // Rows of both kinds merge into one list by their times, here 2 and 3, and only the cells come
    // out.
    EXPECT_EQ(report::timeOrderedRows({events[1], anomalies[0]}), (std::vector<Row>{events[1].second, anomalies[0].second}));

    // Frame numbers start at 1. The lines with 0 and -1 have no frame to point to and get an empty
    // cell, even where a radio is given.
    const std::vector<report::EventLine> lines{{5, 0, Radio::capA, "sensor", "Radio deaf", "capB"},
                                               {6, 3, Radio::capB, "client", "Joined", ""},
                                               {7, -1, std::nullopt, "operator", "Mark", "x"}};
    EXPECT_EQ(report::eventLineRows(lines, text),
              (std::vector<Row>{{"t5", "", "sensor", "Radio deaf", "capB"},
                                {"t6", "capB.pcap 3", "client", "Joined", ""},
                                {"t7", "", "operator", "Mark", "x"}}));
}

TEST(ReportRowsTest, LoginRows) {
    const auto text = texts();
    // Two of the four messages give "no" in the third cell, all four give "yes". An unset akm
    // reads "?", and 2 is shown as the bare number.
    KeyHandshake half;
    half.firstFrame = 20;
    half.radio = Radio::capA;
    half.messages = {EapolKeyMessage::m1, EapolKeyMessage::m2};
    KeyHandshake whole = half;
    whole.messages = {EapolKeyMessage::m1, EapolKeyMessage::m2, EapolKeyMessage::m3, EapolKeyMessage::m4};
    whole.akm = 2;
    EXPECT_EQ(report::keyHandshakeRows({half, whole}, text),
              (std::vector<Row>{{"capA.pcap 20", "m1 m2", "no", "yes", "?"},
                                {"capA.pcap 20", "m1 m2 m3 m4", "yes", "no", "2"}}));

    // Nothing but the unanswered wait is set here, so outcome and method fall back to "incomplete"
    // and "?". The wait of 0.25 s reads as 250 ms, followed by what ended it.
    EAPExchange silent;
    silent.firstFrame = 30;
    silent.radio = Radio::capB;
    silent.unanswered = EAPExchange::Unanswered{0.25, EAPExchange::Unanswered::End::apRestart};
    EAPExchange done;
    done.firstFrame = 40;
    done.outcome = EAPExchange::Outcome::success;
    done.method = 25;
    // Latencies are in seconds and shown in whole milliseconds, so 0.3004 becomes 300 ms.
    done.radiusLatencies = {0.012, 0.3004};
    done.identityHash = "ab12";
    EXPECT_EQ(report::eapRows({silent, done}, text, true),
              (std::vector<Row>{{"capB.pcap 30", "incomplete", "?", "", "250 ms, until the AP started over", ""},
                                {"40", "success", "25", "12 ms, 300 ms", "", "ab12"}}));
    // The flag decides whether the identity column exists at all: five cells without it, six with
    // it. It has to match the header that the rows are put under.
    EXPECT_EQ(report::eapRows({silent}, text, false), (std::vector<Row>{{"capB.pcap 30", "incomplete", "?", "", ""}}));

    // Durations choose their unit by size: 0.0123 s reads as 12 ms, 1.5 s stays in seconds. The
    // event's name appears only for the blocked service, with its underscores escaped.
    MistView::IPService ok{MistView::IPService::Kind::dhcp, 8, false, 0.0123, 1.5, "MARVIS_EVENT_CLIENT_DHCP_OK"};
    MistView::IPService blocked{MistView::IPService::Kind::dns, 9, true, std::nullopt, std::nullopt,
                                "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED"};
    EXPECT_EQ(report::ipServiceRows({ok, blocked}, text),
              (std::vector<Row>{{"t8", "DHCP", "ok", "12 ms", "1.5 s"},
                                {"t9", "DNS", "blocked \\(MARVIS\\_EVENT\\_CLIENT\\_STATIC\\_DNS\\_BLOCKED\\)", "", ""}}));
}

TEST(ReportRowsTest, RoamRows) {
    APNames names;
    // Only AP2 gets a name. AP1 has none, so its address must stand alone in the second row.
    names.byRadio[APNames::radioKey(storyAP2)] = "Desk";
    HintFacts::RoamFact refused;
    refused.time = 10;
    refused.from = "Hall"; // an AP name already
    refused.to = storyAP2.description();
    refused.method = Roam::Method::ft;
    refused.outcome = "refused";
    // A status without a known text shows as its number alone. 17 further down gets its meaning
    // after a colon.
    refused.status = 999;
    HintFacts::RoamFact done = refused;
    done.from = storyAP1.description();
    done.outcome = "completed";
    done.status = 17;
    done.duration = 0.0424;
    // A negative gap is printed as it is, with the real minus sign U+2212 instead of a hyphen:
    // -0.001 s becomes −1 ms.
    done.offAir = -0.001;
    done.signalChange = -6.5;
    const auto rows = report::roamRows({refused, done}, texts(), names);
    ASSERT_EQ(rows.size(), 2u);
    // The method and wait cells are compared with the functions that word them, so this pins their
    // place in the row and leaves the wording to those functions.
    EXPECT_EQ(rows[0], (Row{"t10", "Hall", "02\\:00\\:00\\:00\\:0b\\:02 \\(\u2068Desk\u2069\\)",
                            roamMethodText(Roam::Method::ft, std::nullopt), "refused \\(status 999\\)", "", "",
                            refused.waitText(), ""}));
    EXPECT_EQ(rows[1][1], "02\\:00\\:00\\:00\\:0a\\:01");
    EXPECT_EQ(rows[1][4], "completed \\(status 17\\: AP cannot handle more stations\\)");
    EXPECT_EQ(rows[1][5], "42 ms");
    EXPECT_EQ(rows[1][6], "\u22121 ms");
    EXPECT_EQ(rows[1][8], signalDifferenceWords(-6.5));
}

TEST(ReportRowsTest, LinkAndAirRows) {
    SessionAnalyzer analyzer(std::set<MACAddress>{storyClient}, std::nullopt);
    BSSEntry entry(storyAP1, 0);
    entry.channel = ChannelInfo::make(Band::ghz6, 37, 160, 6185);
    // Written straight into the table, without frames, so the channel can be looked up by address.
    // AP2 has no entry, and its link below gets "?" for the channel.
    analyzer.table.entries[storyAP1] = entry;
    // The first link knows nothing but that it carried the association, so each cell falls back to
    // "?". Status 0 is worded as success, while 999 stays a bare number.
    const std::vector<MLOMapping::Link> links{
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
        {2, storyClient, storyAP1, 0, false},
        {3, storyClient, storyAP2, 999, false},
    };
    EXPECT_EQ(report::mloLinkRows(links, analyzer),
              (std::vector<Row>{{"? (association)", "?", "?", "?", "?"},
                                {"2", storyClient.description(), storyAP1.description(), entry.channel->description(), "0 (success)"},
                                {"3", storyClient.description(), storyAP2.description(), "?", "999"}}));

    EXPECT_EQ(report::apRestartRows(std::vector<double>{5}, texts()), (std::vector<Row>{{"AP restarted", "t5"}}));
    // The overload for Mist's restarts uses the first value, 8, as the time of the row.
    EXPECT_EQ(report::apRestartRows(std::vector<MistAPRead::Restart>{{8, 3, std::nullopt}}, texts()),
              (std::vector<Row>{{"AP restarted", "t8"}}));
    MistAPEvent restart;
    restart.time = 6;
    restart.ap = storyAP1;
    EXPECT_EQ(report::apEventRows({restart}, texts()), (std::vector<Row>{{"t6", storyAP1.description(), "AP restarted"}}));

    BSSEntry hidden(storyAP2, 0);
    hidden.ssid = SSID{};
    hidden.phy = PHY::he;
    // Readings of -60 and -63 come out as −62 dBm, which is their mean of -61.5 rounded away from
    // zero.
    hidden.signal.record(-60);
    hidden.signal.record(-63);
    hidden.mld = mac("02:00:00:00:0f:00");
    BSSEntry odd(mac("02:00:00:00:0c:01"), 0);
    // The control byte is written out as \x1f, and that backslash is then escaped for Markdown, so
    // the cell holds two. Four in the literal below are two in the string.
    odd.ssid = SSID{{'n', 'e', 't', 0x1f}};
    odd.mld = mac("02:00:00:00:0f:01");
    odd.linkID = 1;
    APNames names;
    names.byRadio[APNames::radioKey(storyAP2)] = "Desk";
    // The flag adds the column with the AP's name as second cell, which makes seven cells instead
    // of six. The last cell is the MLD address with the link's number, or "?" when that isn't
    // known.
    EXPECT_EQ(report::bssRows({&hidden, &odd}, true, names),
              (std::vector<Row>{{storyAP2.description(), "Desk", "hidden", "", "HE", "\u221262 dBm", "02:00:00:00:0f:00 (?)"},
                                {"02:00:00:00:0c:01", "", "net\\\\x1f", "", "", "", "02:00:00:00:0f:01 (1)"}}));
    EXPECT_EQ(report::bssRows({&entry}, false, names),
              (std::vector<Row>{{storyAP1.description(), "", entry.channel->description(), "", "", ""}}));
}

TEST(ReportRowsTest, MistSampleRows) {
    const auto text = texts();
    MistSample full;
    full.time = 50;
    full.clientRSSI = -61.4;
    // Exactly halfway between two tenths. The expected 24.2 shows that the tie goes to the even
    // digit.
    full.clientSNR = 24.25;
    full.txRetryFraction = 0.125;
    full.rxRetryFraction = 0.05;
    full.utilAll = 62;
    full.utilNonWiFi = 12.4;
    full.noiseFloor = -95;
    // Before the first measurement: moved by the first measurement's offset.
    const ClockModel clock({{2, 0.001, 100}, {4, 0.001, 200}});
    EXPECT_EQ(report::mistSampleRow(full, text, clock),
              (Row{"t52", "\u221261 dBm", "24.2 dB", "12.5% / 5.0%", MistView::RadioLoad{62, std::nullopt}.text(), "12%",
                   "\u221295 dBm"}));
    // Time 300 lies after the last measurement, at 200, so that one's offset of 4 applies. Time 50
    // above lies before the first and gets its offset of 2, hence t52. An empty model moves
    // nothing.
    EXPECT_EQ(report::mistSensorTime(300, clock), 304);
    EXPECT_EQ(report::mistSensorTime(300, ClockModel()), 300);

    MistSample sparse;
    sparse.time = 7;
    sparse.rxRetryFraction = 0.5;
    // A value that is present but not a number reads as a dash, while an absent one leaves its
    // cell empty.
    sparse.clientSNR = std::nan("");
    // With one retry share known, the other half of the cell gets a dash. With neither known, as
    // in the next check, the whole cell is empty.
    EXPECT_EQ(report::mistSampleRow(sparse, text, ClockModel()), (Row{"t7", "", "\u2013", "\u2013 / 50.0%", "", "", ""}));
    sparse.rxRetryFraction.reset();
    EXPECT_EQ(report::mistSampleRow(sparse, text, ClockModel())[3], "");
}

TEST(ReportRowsTest, EvidenceAndPairRows) {
    const std::vector<Evidence> evidence{{"Delivery", "80%", "\u2265 90%", Evidence::Source::sensor},
                                         {"RSSI", "\u221270 dBm", std::nullopt, Evidence::Source::mist}};
    EXPECT_EQ(report::evidenceRows(evidence),
              (std::vector<Row>{{"Delivery", "80%", "\u2265 90%", "sensor"}, {"RSSI", "\u221270 dBm", "", "mist"}}));
    // Pairs pass through unchanged, so any escaping or code markup has to be in the value before
    // it gets here.
    EXPECT_EQ(report::pairRows({{"Label", "lab `x`"}}), (std::vector<Row>{{"Label", "lab `x`"}}));
}

} // namespace
} // namespace veltrane::testing

namespace veltrane::testing {
namespace {

// The rows of a join as the real analyzer sees it: the frames of a PSK join to AP1 heard on capB.
struct JoinOnB : SessionStory {
    // The story's helpers hand their frames to this virtual method. Replacing the radio here puts
    // the whole join on capB, which the frame cells must then show.
    void add(const FrameBuilder& builder, Radio) override { SessionStory::add(builder, Radio::capB); }
};

TEST(ReportRowsTest, RowsOfARealJoin) {
    JoinOnB story;
    story.beacons(0, 1, -50, -70);
    story.join(5, storyAP1);
    const auto& analyzer = story.analyzer;
    ASSERT_TRUE(analyzer.client);
    const auto text = texts();

    const auto handshakes = report::keyHandshakeRows(analyzer.client->keyHandshakes(), text);
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0][1], "m1 m2 m3 m4");
    // The cells after the frame and the messages are compared as one row. The frame's number
    // depends on how many frames the story sent before, so only its file name is checked.
    EXPECT_EQ((Row(handshakes[0].begin() + 2, handshakes[0].end())), (Row{"yes", "no", "2"}));
    EXPECT_TRUE(handshakes[0][0].starts_with("capB.pcap ")) << handshakes[0][0];

    const auto events = report::eventRows(analyzer.client->events(), text);
    ASSERT_FALSE(events.empty());
    for (const auto& [time, row] : events) {
        // The number used for sorting and the text in the first cell must come from the same time,
        // or merged rows would look out of order.
        EXPECT_EQ(row[0], "t" + Notation::decimal(time, 3));
        EXPECT_TRUE(row[1].starts_with("capB.pcap ")) << row[1];
        EXPECT_TRUE(row[2] == "client" || row[2] == "AP");
    }
    EXPECT_EQ(events.front().second[2], "client"); // the client's authentication opens the join

    std::vector<const BSSEntry*> entries;
    // The pointers lead into the analyzer's own table, so they are valid only while the story
    // lives and its table isn't changed.
    for (const auto& [bssid, entry] : analyzer.table.entries) entries.push_back(&entry);
    const auto bss = report::bssRows(entries, false, APNames{});
    ASSERT_EQ(bss.size(), 2u);
    EXPECT_EQ(bss[0][0], storyAP1.description());
    // Without the column for the AP's name, cell 1 is the SSID. The signals of -50 and -70 given
    // to beacons() come back in cell 4.
    EXPECT_EQ(bss[0][1], "lab");
    EXPECT_TRUE(bss[0][2].starts_with("5 GHz ch 36")) << bss[0][2];
    EXPECT_EQ(bss[0][3], "VHT");
    EXPECT_EQ(bss[0][4], "\u221250 dBm");
    EXPECT_EQ(bss[1][4], "\u221270 dBm");
}

} // namespace
} // namespace veltrane::testing
