#include "capturefiles/report/ReportTimeline.hpp"

#include "SectionStory.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using SessionReport::captureQualityLines;
using SessionReport::channelContextLines;
using SessionReport::timelineLines;

namespace {

// The rows of the table whose header line is `header`, up to the empty line after it.
std::vector<std::string> tableAfter(const std::vector<std::string>& lines, const std::string& header) {
    const auto at = indexOf(lines, header);
    if (at < 0) return {};
    std::vector<std::string> rows;
    for (auto i = static_cast<std::size_t>(at) + 2; i < lines.size() && !lines[i].empty(); ++i) rows.push_back(lines[i]);
    return rows;
}

// A client on AP1 with its beacons, an open join and some data.
struct JoinedSession : SectionStory {
    JoinedSession() {
        beacons(0.0, 3.0, -50, -70);
        join(1.0, storyAP1);
        for (double t = 1.5; t < 2.5; t += 0.1) data(t, storyClient, storyAP1, storyAP1);
        serving = storyAP1;
        facts.serving = storyAP1.description();
    }
};

Anomaly probeStorm(double time) {
    return Anomaly{time, 99, Anomaly::ProbeStorm{30, 10.0}, Radio::capA};
}

} // namespace

TEST(ReportTimeline, EventsTableListsEventsAndAnomaliesInTimeOrderOrTheContextLines) {
    JoinedSession s;
    const auto& events = s.analyzer.client->events();
    ASSERT_GE(events.size(), 2u);
    // An anomaly at the time of the second event sorts after it; one before every event comes first.
    const double tie = events[1].time;
    s.analyzer.anomalies.push_back(probeStorm(tie));
    s.analyzer.anomalies.push_back(probeStorm(0.5));

    const auto lines = timelineLines(s.prepared(), *s.analyzer.client);
    EXPECT_EQ(lines.front(), "## Timeline");
    EXPECT_EQ(indexOf(lines, "### Story"), -1);
    EXPECT_EQ(indexOf(lines, "### Events"), -1);
    EXPECT_EQ(lines[2], "| Time | Frame | From | Event |");
    const auto rows = tableAfter(lines, "| Time | Frame | From | Event |");
    ASSERT_EQ(rows.size(), events.size() + 2);
    EXPECT_TRUE(rows[0].starts_with("| S0.500 | capA.pcap 99 | anomaly | "));
    EXPECT_TRUE(rows[1].starts_with(fmt::format("| S{:.3f} | ", events[0].time)));
    EXPECT_TRUE(rows[2].starts_with(fmt::format("| S{:.3f} | ", tie)));
    EXPECT_TRUE(rows[3].starts_with(fmt::format("| S{:.3f} | capA.pcap 99 | anomaly | ", tie)));

    // Event lines from the context replace both lists, with their detail column.
    s.context.events = {{3.0, 0, std::nullopt, "operator", "Mark", "look here"},
                        {4.0, 12, Radio::capB, "client", "Roam", "to AP2"}};
    const auto withLines = timelineLines(s.prepared(), *s.analyzer.client);
    EXPECT_EQ(tableAfter(withLines, "| Time | Frame | From | Event | Detail |"),
              (std::vector<std::string>{"| S3.000 |  | operator | Mark | look here |",
                                        "| S4.000 | capB.pcap 12 | client | Roam | to AP2 |"}));
}

TEST(ReportTimeline, StoryPhasesGetTheirHeadingsAndOneTimeWhenStartAndEndReadAlike) {
    JoinedSession s;
    s.context.story = {{"Joining", 1.2, 1.4, {{1.2, "Associated", std::nullopt, SessionReport::StoryLine::Severity::normal, false}}},
                       {"On *AP1*", 2.0, 9.0, {}}};
    const auto lines = timelineLines(s.prepared(), *s.analyzer.client);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 12);
    EXPECT_EQ(head, (std::vector<std::string>{"## Timeline", "", "### Story", "", "**Joining**, C1", "",
                                               "- C1 Associated", "", "**On \\*AP1\\***, C2 to C9", "",
                                               "### Events", ""}));
}

TEST(ReportTimeline, NoAnswerColumnOnlyWhenAnExchangeWentUnanswered) {
    struct Case {
        const char* name;
        bool serverAnswers;
        const char* header;
    };
    for (const auto& c : {Case{"answered", true, "| EAP from frame | Outcome | Method | RADIUS latency | Identity (hash) |"},
                          Case{"unanswered", false,
                               "| EAP from frame | Outcome | Method | RADIUS latency | No answer | Identity (hash) |"}}) {
        SCOPED_TRACE(c.name);
        SectionStory s;
        s.beacons(0.0, 1.0, -50, -70);
        if (c.serverAnswers) {
            s.enterpriseJoin(1.0, 0.05);
        } else {
            const auto toClient = [](double at) { return FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).time(at); };
            const auto fromClient = [](double at) { return FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).time(at); };
            s.add(toClient(1.0).eap(1, 1, 1));
            s.add(fromClient(1.1).eap(2, 1, 1));
            s.add(toClient(1.6).eap(1, 2, 25));
            s.add(fromClient(1.7).eap(2, 2, 25));
            s.disconnect(6.7, true, 3);
        }
        const auto lines = timelineLines(s.prepared(), *s.analyzer.client);
        ASSERT_NE(indexOf(lines, "| EAP from frame |"), -1);
        EXPECT_EQ(lines[static_cast<std::size_t>(indexOf(lines, "| EAP from frame |"))], c.header);
    }
}

TEST(ReportTimeline, IPServicesAndRoamsOnlyWhenTheFactsHoldSome) {
    MistView::IPService dhcp;
    dhcp.time = 2.0;
    dhcp.latency = 0.04;
    HintFacts::RoamFact roam;
    roam.time = 3.0;
    roam.from = storyAP1.description();
    roam.to = "Hall";
    roam.outcome = "completed";
    struct Case {
        const char* name;
        std::optional<std::vector<MistView::IPService>> services;
        std::vector<HintFacts::RoamFact> roams;
        bool ipTable, roamTable;
    };
    const std::vector<Case> cases{
        {"neither", std::nullopt, {}, false, false},
        {"an empty service list", std::vector<MistView::IPService>{}, {}, false, false},
        {"both", std::vector<MistView::IPService>{dhcp}, {roam}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedSession s;
        s.facts.ipServices = c.services;
        s.facts.roams = c.roams;
        const auto lines = timelineLines(s.prepared(), *s.analyzer.client);
        const auto services = tableAfter(lines, "| Time | Service | Result | Latency | After the association |");
        EXPECT_EQ(services.size(), c.ipTable ? 1u : 0u);
        EXPECT_EQ(indexOf(lines, "IP services as the AP saw them (Mist): ") != -1, c.ipTable);
        EXPECT_EQ(contains(lines, "### Roams"), c.roamTable);
        const auto roams = tableAfter(lines, "| Time | From | To | Method | Outcome | Without connection | Off the air | "
                                             "Waited for | Signal |");
        ASSERT_EQ(roams.size(), c.roamTable ? 1u : 0u);
        if (c.roamTable) {
            EXPECT_TRUE(roams[0].starts_with("| S3.000 | 02\\:00\\:00\\:00\\:0a\\:01 | Hall | ")) << roams[0];
        }
    }
}

// The process locale is the user's; a decimal comma must not reach the report.
TEST(ReportTimeline, LatenciesKeepTheirDecimalPointUnderALocaleWithADecimalComma) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    MistView::IPService dhcp;
    dhcp.time = 2.0;
    dhcp.latency = 1.5;
    dhcp.sinceAssociation = 0.0125;
    JoinedSession s;
    s.facts.ipServices = std::vector<MistView::IPService>{dhcp};
    const auto lines = timelineLines(s.prepared(), *s.analyzer.client);
    std::setlocale(LC_ALL, before.c_str());
    const auto services = tableAfter(lines, "| Time | Service | Result | Latency | After the association |");
    ASSERT_EQ(services.size(), 1u);
    EXPECT_TRUE(services[0].ends_with(" | 1.5 s | 12 ms |")) << services[0];
}

TEST(ReportChannelContext, ServingTableWithTheSurveyAndTheAPsOnTheChannel) {
    struct Case {
        const char* name;
        SurveyScan scan;
        std::vector<double> coChannel;
        const char* load;
        const char* noise;
        const char* others;
    };
    const auto scan = [](std::optional<std::int64_t> active, std::optional<std::int64_t> busy) {
        SurveyScan value;
        value.frequency = 5180;
        value.noise = -95;
        value.active = active;
        value.busy = busy;
        value.scan = 1;
        value.time = 1.0;
        return value;
    };
    const std::vector<Case> cases{
        {"a quiet floor", scan(100, 10), {-60, -82, -83, -90, -95, -99}, "10%", "−95 dBm, the quieter chain",
         "2 at −82 dBm or stronger, 4 weaker"},
        {"too busy for a floor", scan(100, 90), {-60, -70}, "90%", "the channel too busy to read a floor",
         "2 at −82 dBm or stronger"},
        {"no busy share", scan(std::nullopt, std::nullopt), {}, "–", "the channel too busy to read a floor",
         "0 at −82 dBm or stronger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedSession s;
        s.analyzer.addSurveyScan(c.scan);
        s.facts.coChannelSignals = c.coChannel;
        const auto lines = channelContextLines(s.prepared());
        EXPECT_EQ(lines[0], "## Channel context");
        EXPECT_EQ(pairValue(lines, "Serving BSS"), "02\\:00\\:00\\:00\\:0a\\:01 \u2068lab\u2069");
        EXPECT_EQ(pairValue(lines, "Channel"), "5 GHz ch 36, 80 MHz, center 5210");
        EXPECT_EQ(pairValue(lines, "Load (at the sensor)"), c.load);
        EXPECT_EQ(pairValue(lines, "Noise (at the sensor)"), c.noise);
        EXPECT_EQ(pairValue(lines, "Other APs on the channel"), c.others);
        EXPECT_FALSE(pairValue(lines, "QBSS (from the AP)"));
        EXPECT_FALSE(pairValue(lines, "Strongest neighbor with the same SSID"));
    }

    // Without a scan of the channel the two survey rows are left out; a named neighbour is labelled.
    JoinedSession s;
    s.apNames = apNames({SessionMetadata::AP{storyAP2, "Hall <b>", std::nullopt, {}}});
    s.facts.neighbor = HintFacts::Neighbor{storyAP2.description(), -3.5};
    const auto lines = channelContextLines(s.prepared());
    EXPECT_FALSE(pairValue(lines, "Load (at the sensor)"));
    EXPECT_FALSE(pairValue(lines, "Noise (at the sensor)"));
    EXPECT_EQ(pairValue(lines, "Strongest neighbor with the same SSID"),
              "02\\:00\\:00\\:00\\:0b\\:02 \\(\u2068Hall \\<b\\>\u2069\\), 3.5 dB weaker");
}

TEST(ReportChannelContext, AnUnknownServingBSSGetsNoServingTableButTheRestStays) {
    JoinedSession s;
    s.serving = mac("02:00:00:00:0f:0f");
    const auto prepared = s.prepared();
    ASSERT_EQ(prepared.servingEntry, nullptr);
    const auto lines = channelContextLines(prepared);
    EXPECT_EQ(indexOf(lines, "| Serving BSS |"), -1);
    const auto bss = tableAfter(lines, "| BSSID | SSID | Channel | PHY | Signal (raw) | AP MLD (link) |");
    EXPECT_EQ(bss.size(), 2u);
    EXPECT_EQ(captureQualityLines(prepared)[0], "## Capture quality");
}

TEST(ReportChannelContext, BSSListHeaderStandsWithoutAnyBSS) {
    SectionStory s;
    s.data(1.0, storyClient, storyAP1, storyAP1);
    const auto lines = channelContextLines(s.prepared());
    EXPECT_EQ(lines, (std::vector<std::string>{"## Channel context", "",
                                               "| BSSID | SSID | Channel | PHY | Signal (raw) | AP MLD (link) |",
                                               "|---|---|---|---|---|---|", ""}));
}

TEST(ReportChannelContext, APReadIsDatedAndGetsTheSwitchOnlyForTheSameAP) {
    const auto apMAC = mac("5c:5b:35:00:00:01");
    const auto other = mac("5c:5b:35:00:00:02");
    struct Case {
        const char* name;
        std::optional<MACAddress> readMAC;
        std::optional<MACAddress> contextMAC;
        std::optional<double> lastSeen;
        bool switchShown;
        const char* dated;
    };
    const std::vector<Case> cases{
        {"same AP", apMAC, apMAC, 50.0, true, "M50.000"},
        {"another AP", apMAC, other, 50.0, false, "M50.000"},
        {"neither named", std::nullopt, std::nullopt, std::nullopt, true, "M40.000"},
        {"only the context named", std::nullopt, apMAC, std::nullopt, false, "M40.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedSession s;
        s.context.apMAC = c.contextMAC;
        s.context.apSwitch = "sw-1 <ge-0/0/1>";
        MistAPRead older;
        older.time = 10;
        MistAPRead read;
        read.time = 40;
        read.mac = c.readMAC;
        read.lastSeen = c.lastSeen;
        read.version = "0.14.29";
        s.facts.apReads = std::vector<MistAPRead>{older, read};
        // A restart of no named AP, one of this AP and one of another.
        s.facts.apRestarts = {{30.0, 5.0, std::nullopt}, {31.0, 5.0, apMAC}, {32.0, 5.0, other}};
        const auto lines = channelContextLines(s.prepared());
        EXPECT_TRUE(contains(lines, std::string("The AP’s wired side as Mist last heard it, at ") + c.dated + "."));
        EXPECT_EQ(pairValue(lines, "AP"), c.readMAC ? std::optional(c.readMAC->description()) : std::nullopt);
        EXPECT_EQ(pairValue(lines, "Switch"),
                  c.switchShown ? std::optional<std::string>("sw\\-1 \\<ge\\-0/0/1\\>") : std::nullopt);
        EXPECT_EQ(pairValue(lines, "Firmware"), "0\\.14\\.29");
        EXPECT_TRUE(contains(lines, "| AP restarted | S30.000 |"));
        EXPECT_EQ(contains(lines, "| AP restarted | S31.000 |"), c.readMAC.has_value());
        EXPECT_FALSE(contains(lines, "| AP restarted | S32.000 |"));
    }
}

TEST(ReportChannelContext, WLANSettingsOfTheLastRead) {
    JoinedSession s;
    MistSeries series;
    MistWLANSettings first;
    first.time = 5;
    MistWLANSettings last;
    last.time = 60;
    last.roamMode = "11r";
    last.clientLimit = MistWLANSettings::Limit{1000, 2000};
    series.addWLANRead(first);
    series.addWLANRead(last);
    s.mist = series;
    const auto lines = channelContextLines(s.prepared());
    EXPECT_TRUE(contains(lines, "The client’s WLAN and the site’s radio settings in Mist, read at M60.000. They changed "
                                "during the session; these are the last read’s. Channels and power are the RF "
                                "template’s, which an AP’s own page can override."));
    EXPECT_EQ(pairValue(lines, "Fast Roaming"), "\\.11r") << "Mist's text, escaped";

    s.mist = MistSeries{};
    EXPECT_EQ(indexOf(channelContextLines(s.prepared()), "The client’s WLAN"), -1);
}

TEST(ReportCaptureQuality, ExportNoteOnlyWithAnExportAndEvenForNoFrames) {
    struct Case {
        const char* name;
        bool exported;
        std::int64_t frames, shortened, left;
        const char* note;
    };
    const std::vector<Case> cases{
        {"no export", false, 0, 0, 0, nullptr},
        {"an export of 0 frames", true, 0, 0, 0,
         "Export: capture.pcapng holds 0 frames, 0 of them truncated and 0 left out. A frame in this report is its "
         "number in capture.pcapng, with its record in the radio’s pcap of the recording beside it."},
        {"frames", true, 40, 3, 2,
         "Export: capture.pcapng holds 40 frames, 3 of them truncated and 2 left out. A frame in this report is its "
         "number in capture.pcapng, with its record in the radio’s pcap of the recording beside it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedSession s;
        s.exported.frames = c.frames;
        s.exported.shortened = c.shortened;
        s.exported.left = c.left;
        if (c.exported) s.exported.numbers.emplace();
        const auto lines = captureQualityLines(s.prepared());
        ASSERT_GE(lines.size(), 2u);
        const std::string kept = "capture.pcapng keeps management and control frames whole, and with them key "
                                 "handshakes (enough for an offline guess of a PSK network’s passphrase) and EAP "
                                 "identities (the login, in clear); other frames end after their headers. Share it only "
                                 "where the network’s passphrase and its users’ logins may go.";
        if (c.note) {
            ASSERT_GE(lines.size(), 4u);
            EXPECT_EQ(lines[lines.size() - 4], c.note);
            EXPECT_EQ(lines[lines.size() - 2], kept) << "what the capture keeps, told beside it";
        } else {
            EXPECT_EQ(indexOf(lines, "Export:"), -1);
            EXPECT_EQ(indexOf(lines, kept), -1);
        }
    }
}

TEST(ReportCaptureQuality, RadiosLagsAndSequenceGaps) {
    JoinedSession s;
    SessionMetadata metadata;
    metadata.decodeLags = std::vector<SessionMetadata::DecodeLag>{{Radio::capB, 12.4}, {Radio::capA, 3.6}};
    s.metadata = &metadata;
    s.facts.sequenceGapFraction = 0.25;
    const auto lines = captureQualityLines(s.prepared());
    EXPECT_EQ(lines[2], "| Radio | Frames | Drops | Interface drops |");
    EXPECT_TRUE(lines[4].starts_with("| capA | "));
    const auto capA = indexOf(lines, "The live decode of capA ran up to 4 s behind its capture.");
    const auto capB = indexOf(lines, "The live decode of capB ran up to 12 s behind its capture.");
    ASSERT_NE(capA, -1);
    EXPECT_GT(capB, capA);
    EXPECT_TRUE(contains(lines, "25.0% of the data frames sent missed by their sequence numbers (frames the sensor "
                                "did not decode, or UL OFDMA, which a sniffer does not decode)."));
}
