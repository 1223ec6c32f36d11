/*
 * Checks the whole Markdown report and its header, findings, lacks and session parts. A fixture
 * holds the inputs: a story of frames run through the analyzer, metadata, Mist data, a time window
 * and context. A test changes these members, and prepared() then gathers them into the value that
 * the section functions read. Some tests edit that value's verdict afterwards, to put in hints
 * that no frames would produce. Since nothing is kept between calls to prepared(), one test can
 * change an input and look at the report again.
 */
#include "capturefiles/report/ReportDocument.hpp"

#include "capturefiles/report/ReportLacks.hpp"
#include "hints/rules/Lever.hpp"
#include "hints/rules/RuleTable.hpp"
#include "recording/SessionMetadata.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace veltrane {
namespace {

using namespace testing;
using SessionReport::Prepared;
using Rows = std::vector<std::pair<std::string, std::string>>;

// 2026-01-02 03:04:05 UTC.
constexpr double someDay = 1767323045;

// getline yields no extra empty line for a final newline, so the ending of the report has to be
// checked on the raw text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so an expected paragraph must match from its first character to its last.
bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Keeps order and repeated keys, so a comparison fixes the sequence of the rows, with "Sensor
// detached" twice where two rows carry it.
std::vector<std::string> keys(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.first);
    return out;
}

// Gives the first row with the key. A second row of the same name has to be looked for in another
// way.
std::optional<std::string> valueOf(const Rows& rows, const std::string& key) {
    for (const auto& row : rows)
        if (row.first == key) return row.second;
    return std::nullopt;
}

// The report's inputs, with the session told as frames through the real analyzer.
class Report : public ::testing::Test {
protected:
    // Built anew from the current members at each call. The metadata is passed as a pointer into
    // the fixture's optional, null when unset, and the clock is a function that returns someDay,
    // so a report dated "now" has a fixed title.
    Prepared prepared() {
        return SessionReport::prepare(story->analyzer, metadata ? &*metadata : nullptr, mist, window, configuration,
                                      context, exported, "UTC", [] { return someDay; });
    }
    std::string text() { return SessionReport::markdown(prepared()); }

    // A client that joins AP1 at 10 s and exchanges data until 40 s, beside AP2.
    void clientSession() {
        story->beacons(9, 40, -50, -70);
        story->join(10, storyAP1);
        for (double t = 11; t < 40; t += 0.25) {
            story->data(t, storyClient, storyAP1, storyAP1);
            story->data(t + 0.1, storyAP1, storyClient, storyAP1);
        }
    }

    // Starts from fresh metadata of a session of 60 s and returns a reference into the fixture.
    // Changes made through it later show in the next prepared(); a second call would drop them.
    SessionMetadata& withMetadata() {
        metadata.emplace();
        metadata->started = someDay;
        metadata->ended = someDay + 60;
        return *metadata;
    }

    // Held by pointer so that a test can put in a story with other clients, or begin again with no
    // frames.
    std::unique_ptr<SessionStory> story = std::make_unique<SessionStory>();
    std::optional<SessionMetadata> metadata;
    std::optional<MistSeries> mist;
    std::optional<TimeWindow> window;
    HintConfiguration configuration = HintConfiguration::defaults();
    SessionReport::Context context;
    SessionExport::PcapngResult exported;
};

// The same fixture around a story that is given no client and no frames. The tests on it look at
// text that comes from metadata, context or hand-made hints.
class Bare : public Report {
protected:
    Bare() { story = std::make_unique<SessionStory>(std::nullopt); }
};

TEST_F(Bare, WithoutMetadataOrFramesIsDatedNowAndJudgedOverTheWholeSession) {
    const auto report = text();
    const auto lines = linesOf(report);
    ASSERT_GE(lines.size(), 6u);
    // With neither metadata nor frames the date falls back to the clock function, 03:04:05 without
    // its seconds.
    EXPECT_EQ(lines[0], "# Veltrane report: 2026-01-02 03:04");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].starts_with("**Outcome: ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" Judged over the whole session.")) << lines[2];
    EXPECT_TRUE(lines[4].starts_with("Times are in UTC")) << lines[4];
    EXPECT_EQ(lines[6], "## Findings") << "no marks section without marks";
    EXPECT_EQ(lines[8], "No rule found anything. The questions below show what was tested.");
    EXPECT_EQ(lines[10], "## Questions") << "no hint heading";
    EXPECT_FALSE(holds(lines, "## Client"));
    EXPECT_FALSE(holds(lines, "## Source"));
    // Exactly one newline closes the report.
    EXPECT_TRUE(report.ends_with("\n"));
    EXPECT_FALSE(report.ends_with("\n\n"));
}

TEST_F(Bare, SessionTableWithoutMetadataHoldsOnlyTheContextRows) {
    // These rows are there with an empty context as well; the names and the build add theirs in
    // front.
    EXPECT_EQ(keys(SessionReport::sessionRows(prepared())),
              (std::vector<std::string>{"Recording incomplete", "Time zone", "Clock offset Pi \u2212 Mac"}));

    context.client = "Anna’s laptop";
    context.user = "anna";
    context.app = AppBuild{"2.0", std::nullopt};
    const auto rows = SessionReport::sessionRows(prepared());
    EXPECT_EQ(keys(rows), (std::vector<std::string>{"Client name", "User", "Veltrane", "Recording incomplete",
                                                     "Time zone", "Clock offset Pi \u2212 Mac"}));
    // Without metadata the row gives the reason and what is missing with it; the time zone and
    // clock rows are still written.
    EXPECT_EQ(valueOf(rows, "Recording incomplete"), "no session.json, so no clock model, clients, captures or searches");
    EXPECT_EQ(valueOf(rows, "Clock offset Pi \u2212 Mac"), "not measured, times are Pi time");
}

TEST_F(Bare, TitleNamesTheClientAndAPWithTheirMarkupEscaped) {
    context.client = "<img src=x onerror=alert(1)>";
    context.ap = "Hall *2*";
    // Names are escaped and set between U+2068 and U+2069, the Unicode isolates, so that a name
    // written right to left cannot reorder the rest of the title.
    EXPECT_EQ(linesOf(text())[0],
              "# Veltrane report: \u2068\\<img src\\=x onerror\\=alert\\(1\\)\\>\u2069 on \u2068Hall \\*2\\*\u2069, 2026-01-02 03:04");

    // Clears both names, so the title has to fall back to the client in the metadata and, with no
    // AP known, leave out the "on" part.
    context = {};
    auto& m = withMetadata();
    SessionMetadata::Client client;
    client.address = storyClient;
    m.clients.push_back(client);
    EXPECT_EQ(linesOf(text())[0], "# Veltrane report: 02:00:00:00:00:c1, 2026-01-02 03:04")
        << "the metadata's client without a name; no AP known";
}

// Goes through the sources of the AP's name from the weakest to the strongest: the network name
// with the BSSID from the frames, then the metadata's AP whose BSSID matches, then the name in the
// context.
TEST_F(Report, TitleNamesTheServingAPByItsNameElseItsBSS) {
    clientSession();
    EXPECT_EQ(linesOf(text())[0], "# Veltrane report: on \u2068lab\u2069 (02:00:00:00:0a:01), 1970-01-01 00:00")
        << "no metadata: dated by the first frame";
    auto& m = withMetadata();
    SessionMetadata::AP hall;
    // The entry is matched by this BSSID, the one the client joined in clientSession. The start in
    // the metadata now also dates the title in place of the first frame.
    hall.bssid = storyAP1;
    hall.name = "Hall_1";
    m.aps = std::vector<SessionMetadata::AP>{hall};
    EXPECT_EQ(linesOf(text())[0], "# Veltrane report: on \u2068Hall\\_1\u2069, 2026-01-02 03:04");
    context.ap = "Mist AP";
    EXPECT_EQ(linesOf(text())[0], "# Veltrane report: on \u2068Mist AP\u2069, 2026-01-02 03:04");
}

TEST_F(Report, WithAClientTheSectionsFollowTheSkeleton) {
    clientSession();
    auto& m = withMetadata();
    m.marks = std::vector<SessionMetadata::Mark>{{someDay + 20, "slow here"}};
    CaptureSource source;
    source.file = "air.pcapng";
    m.source = source;
    const auto lines = linesOf(text());

    std::vector<std::string> headings;
    for (const auto& line : lines)
        if (line.starts_with("## ")) headings.push_back(line);
    const std::vector<std::string> order{"## Marks", "## Findings", "## Questions", "## What the recording lacks",
                                         "## Source", "## Session"};
    // The search goes on from the heading found last, so a section that comes too early is not
    // found. Other sections may stand between the listed ones without failing the test.
    auto at = headings.begin();
    for (const auto& heading : order) {
        at = std::find(at, headings.end(), heading);
        ASSERT_NE(at, headings.end()) << heading << " missing or out of order";
    }
    EXPECT_EQ(std::count(headings.begin(), headings.end(), "## Source"), 1) << "one source section";
}

// Facts and report for the whole session are made beside the window's when there is a window.
// Without one the main judgement already covers the session, and both stay empty.
TEST_F(Report, AWindowIsJudgedOverItAndTheWholeSessionBesideIt) {
    clientSession();
    window = TimeWindow{15, 35};
    const auto p = prepared();
    EXPECT_TRUE(p.wholeFacts.has_value());
    EXPECT_TRUE(p.wholeReport.has_value());
    EXPECT_EQ(p.spanPhrase, "over the window " + p.texts.span(15, 35));
    const auto outcome = SessionReport::headerLines(p)[2];
    EXPECT_TRUE(outcome.ends_with(" Judged over the window " + p.texts.span(15, 35) + ".")) << outcome;

    // The same story without the window: the phrase changes, and the outcome line gives the span
    // from the first beacon at 9 s to the last data frame.
    window.reset();
    const auto whole = prepared();
    EXPECT_FALSE(whole.wholeFacts.has_value());
    EXPECT_EQ(whole.spanPhrase, "over the whole session");
    EXPECT_TRUE(SessionReport::headerLines(whole)[2].ends_with(" Judged over the whole session, " +
                                                                 whole.texts.span(9, 39.85) + "."));
}

// ---- findings ----

Hint hintOf(std::string rule, Outcome outcome) {
    // A hint with just the parts that the paragraph needs. Tests add times, windows or evidence,
    // and the rule name need not exist in the rule table.
    Hint hint;
    hint.rule = RuleName(std::move(rule));
    hint.outcome = outcome;
    hint.title = "Something found";
    hint.text = "It happened.";
    return hint;
}

TEST_F(Bare, FindingParagraphs) {
    auto p = prepared();
    // The verdict is set by hand after prepared(). Hints with the AP side then agree with it, and
    // those with the client side are marked as against it.
    p.verdict.outcome = Outcome::apSide;
    // Spans and times in the expected text come from the report's own formatter, so the test fixes
    // the sentences and not the time format.
    const auto span = [&](double a, double b) { return p.texts.span(a, b); };

    struct Case {
        std::string name;
        Hint hint;
        std::string paragraph;
    };
    auto timed = hintOf("no-such-rule", Outcome::apSide);
    timed.time = 12;
    auto one = hintOf("no-such-rule", Outcome::apSide);
    one.windows = {{1, 2}};
    // Has both a window and a list of stretches. Each gets its sentence, the window first; the
    // single stretch of the case before is not listed.
    auto three = hintOf("no-such-rule", Outcome::apSide);
    three.window = TimeWindow{1, 2};
    three.windows = {{1, 2}, {5, 6}, {9, 10}};
    auto note = hintOf("no-such-rule", Outcome::clientSide);
    // A note keeps its client-side outcome in the struct, but the text must not speak of an
    // outcome or call it against the verdict.
    note.note = true;
    auto other = hintOf("no-such-rule", Outcome::clientSide);
    auto undecided = hintOf("no-such-rule", Outcome::undecided);
    auto untold = hintOf("no-such-rule", Outcome::apSide);
    // Without text the paragraph starts directly with the rule, with no leading space.
    untold.text.clear();
    const std::vector<Case> cases{
        // The hint's text is escaped, every full stop with it; the report's own parts are not.
        {"timed", timed, "It happened\\. At " + p.texts.time(12) + ". Rule `no-such-rule`, outcome AP side."},
        {"one stretch", one, "It happened\\. Rule `no-such-rule`, outcome AP side."},
        {"three stretches", three,
         "It happened\\. Found in the window " + span(1, 2) + ". Found in 3 stretches: " + span(1, 2) + "; " +
             span(5, 6) + "; " + span(9, 10) + ". Rule `no-such-rule`, outcome AP side."},
        {"note", note, "It happened\\. Rule `no-such-rule`, a note that sets no outcome."},
        {"against the verdict", other, "It happened\\. Rule `no-such-rule`, outcome client side, against the verdict."},
        {"undecided", undecided, "It happened\\. Rule `no-such-rule`, outcome undecided."},
        {"no text", untold, "Rule `no-such-rule`, outcome AP side."},
    };
    for (const auto& c : cases) {
        // Replaces the hint of the case before, so the title at index 2 and the paragraph at index
        // 4 belong to this case.
        p.verdict.hints = {c.hint};
        const auto lines = SessionReport::findingsLines(p);
        ASSERT_GE(lines.size(), 6u) << c.name;
        EXPECT_EQ(lines[2], "### Something found") << c.name;
        EXPECT_EQ(lines[4], c.paragraph) << c.name;
        EXPECT_FALSE(holds(lines, "No rule found anything. The questions below show what was tested.")) << c.name;
    }
}

TEST_F(Bare, AFindingWithoutEvidenceStillHasTheTableHeaderAndItsLever) {
    auto p = prepared();
    const auto& levers = Lever::byRule();
    ASSERT_FALSE(levers.empty());
    // Takes whichever rule the lever table has first, so the test does not depend on a certain
    // rule staying in it.
    const auto& [rule, advice] = *levers.begin();
    // A lever may be limited to certain outcomes. The hint then takes one of these, as it would
    // otherwise not show the advice.
    auto hint = hintOf(rule.rawValue, advice.outcomes ? *advice.outcomes->begin() : Outcome::apSide);
    p.verdict.hints = {hint};
    const auto lines = SessionReport::findingsLines(p);
    EXPECT_TRUE(holds(lines, "Lever on the network side: " + advice.text));
    // Whether this rule is confirmed depends on the entry picked, so the line is compared with
    // what the engine says.
    EXPECT_EQ(holds(lines, "Rule not yet confirmed in a recording."), HintEngine::isUnconfirmed(hint));
    const auto header = std::find(lines.begin(), lines.end(), "| Metric | Value | Threshold | Source |");
    // Each step past the header is checked against end() before it is read, since the table could
    // be the last thing in the list.
    ASSERT_NE(header, lines.end());
    ASSERT_NE(header + 1, lines.end());
    EXPECT_EQ(*(header + 1), "|---|---|---|---|");
    ASSERT_NE(header + 2, lines.end());
    EXPECT_EQ(*(header + 2), "") << "no rows";

    hint.evidence = {{"Retries", "12%", "\u2265 10%", Evidence::Source::sensor}};
    // The verdict holds a copy of the hint made before the evidence was added, so it has to be
    // assigned again.
    p.verdict.hints = {hint};
    EXPECT_TRUE(holds(SessionReport::findingsLines(p), "| Retries | 12% | \u2265 10% | sensor |"));
}

// ---- the WLAN's rate limit ----

TEST_F(Bare, RateLimitParagraphOnlyForAnUpstreamVerdict) {
    // An empty paragraph means that none is expected, as for the AP side even though both limits
    // are set.
    struct Case {
        Outcome outcome;
        std::optional<MistWLANSettings::Limit> client, wlan;
        std::optional<std::string> paragraph;
    };
    MistWLANSettings::Limit up;
    up.up = 1000;
    // The limit's wording comes from the type's own text(), so the cases fix just the sentence
    // around it.
    const auto upText = *up.text();
    const std::vector<Case> cases{
        {Outcome::apSide, up, up, std::nullopt},
        {Outcome::upstream, std::nullopt, std::nullopt, "The WLAN sets no rate limit in Mist, per client or per WLAN."},
        {Outcome::upstream, up, std::nullopt, "The WLAN limits each client to " + upText + " in Mist, which the air does not show."},
        {Outcome::upstream, up, up,
         "The WLAN limits each client to " + upText + " and the WLAN to " + upText + " in Mist, which the air does not show."},
    };
    for (const auto& c : cases) {
        MistWLANSettings read;
        read.time = someDay;
        read.clientLimit = c.client;
        read.wlanLimit = c.wlan;
        // A series without samples is enough: the paragraph is made from the WLAN settings read
        // beside it.
        mist = MistSeries::of({});
        mist->wlanReads = std::vector<MistWLANSettings>{read};
        auto p = prepared();
        p.verdict.outcome = c.outcome;
        const auto lines = SessionReport::headerLines(p);
        ASSERT_GE(lines.size(), 5u);
        // The paragraph stands at index 4 and pushes the line about the time zone down. When there
        // is none, that line takes its place, which shows that nothing was written.
        if (c.paragraph)
            EXPECT_EQ(lines[4], *c.paragraph);
        else
            EXPECT_TRUE(lines[4].starts_with("Times are in ")) << lines[4];
    }
}

TEST_F(Bare, JudgedOtherwiseParagraph) {
    // The words are escaped like any outside text, so the colons and the full stop in 1.0 get a
    // backslash, while the report's own sentences after them do not.
    context.judgedOtherwise = "At the time: AP side, by Veltrane 1.0; today: client side";
    const auto lines = SessionReport::headerLines(prepared());
    EXPECT_TRUE(holds(lines, "At the time\\: AP side, by Veltrane 1\\.0; today\\: client side. The session was judged "
                             "with that build\u2019s rules and thresholds (`judged.json`). This report judges with "
                             "today\u2019s."));
    // The build's words come from judged.json: they stay text.
    context.judgedOtherwise = "At the time: AP side, by <img src=x onerror=alert(1)>";
    EXPECT_TRUE(holds(SessionReport::headerLines(prepared()),
                      "At the time\\: AP side, by \\<img src\\=x onerror\\=alert\\(1\\)\\>. The session was judged "
                      "with that build\u2019s rules and thresholds (`judged.json`). This report judges with "
                      "today\u2019s."));
}

// ---- what the recording lacks ----

TEST_F(Report, LacksNamesTheMissingCompanions) {
    clientSession();
    const auto lines = SessionReport::lacksLines(prepared());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "## What the recording lacks");
    EXPECT_TRUE(lines[2].starts_with("The recording")) << lines[2];
    // Both companions are named in one sentence. The line on a reference at another AP must be
    // absent, since there is no reference at all.
    EXPECT_TRUE(holds(lines, "Without Mist and a reference client."));
    EXPECT_FALSE(holds(lines, "The reference client was not on the client\u2019s AP."));
}

TEST_F(Report, AReferenceOnAnotherAPIsNamedApart) {
    const MACAddress other = mac("02:00:00:00:00:e1");
    // The second set names the reference clients. The story is replaced before clientSession()
    // fills it, so the analyzer knows both roles from the first frame.
    story = std::make_unique<SessionStory>(std::set<MACAddress>{storyClient}, std::set<MACAddress>{other});
    clientSession();
    // The reference exchanges data with AP2 during the same seconds in which the client is on AP1,
    // between the client's own frames.
    for (double t = 11; t < 40; t += 0.25) {
        story->data(t + 0.05, other, storyAP2, storyAP2);
        story->data(t + 0.15, storyAP2, other, storyAP2);
    }
    auto& m = withMetadata();
    SessionMetadata::Client reference;
    reference.role = SessionMetadata::Role::reference;
    reference.address = other;
    m.clients = {reference};
    // Checks the condition itself first, so a failure below points to the text and not to the
    // analyzer.
    ASSERT_TRUE(story->analyzer.referenceServedApart());
    const auto lines = SessionReport::lacksLines(prepared());
    EXPECT_TRUE(holds(lines, "Without Mist."));
    EXPECT_TRUE(holds(lines, "The reference client was not on the client\u2019s AP."));
}

TEST_F(Bare, TheExportNoteGoesByTheExportsNumbers) {
    EXPECT_EQ(text().find("Export: capture.pcapng"), std::string::npos) << "no export, no note";
    // Numbers that are present but all zero still bring the note; their presence decides, not
    // their values.
    exported.numbers.emplace();
    EXPECT_NE(text().find("Export: capture.pcapng holds 0 frames, 0 of them truncated and 0 left out."),
              std::string::npos);
}

// ---- the session table ----

TEST_F(Bare, SessionTableOfARecording) {
    auto& m = withMetadata();
    // Without an end the row "Ended early" takes the place of "End", and the recording counts as
    // incomplete.
    m.ended.reset();
    // The bar stays unescaped in the rows, since that is left to the step that renders the table.
    m.label = "Desk | 3";
    m.tshark = "4.6.9";
    m.sensor = "pi-7";
    m.failure = "the sensor went away";
    SessionMetadata::Tune tune;
    tune.radio = Radio::capB;
    tune.primaryMHz = 5180;
    tune.widthMHz = 80;
    tune.center1MHz = 5210;
    tune.reason = SessionMetadata::Tune::Reason::serving();
    m.tunes = {tune};
    // Three detachments, three forms: one that dropped and could not be fetched, one without an
    // end that has frames and a gap, and one that ended without any frames. The first is named
    // "Sensor connection lost", the others "Sensor detached".
    SessionMetadata::Detachment failed;
    failed.start = someDay + 1;
    failed.end = someDay + 2;
    failed.failure = "fetch failed";
    failed.cause = "dropped";
    SessionMetadata::Detachment fetched;
    fetched.start = someDay + 3;
    fetched.radios = std::vector<SessionMetadata::Detachment::Fetched>{{Radio::capA, 1, 5, 0}, {Radio::capB, 1, 1, 0}};
    fetched.gaps = std::vector<SessionMetadata::Detachment::Gap>{{Radio::capA, 1, 2}};
    SessionMetadata::Detachment empty;
    empty.start = someDay + 4;
    empty.end = someDay + 5;
    m.detachments = std::vector<SessionMetadata::Detachment>{failed, fetched, empty};
    // The two differ in the flag: where it is true, the row adds that windows spanning the time
    // judge no loss.
    m.deafRadios = std::vector<SessionMetadata::DeafRadio>{{Radio::capA, someDay + 6, someDay + 7, false, std::nullopt},
                                                          {Radio::capB, someDay + 8, someDay + 9, true, std::nullopt}};
    SessionMetadata::Client client;
    client.address = storyClient;
    client.mld = mac("02:00:00:00:00:d0");
    // The row lists just d1 as a link: d0 is already named as the MLD, and d2 as the address that
    // the client changed to.
    client.linkAddresses = {mac("02:00:00:00:00:d0"), mac("02:00:00:00:00:d1"), mac("02:00:00:00:00:d2")};
    client.addresses = std::vector<SessionMetadata::Client::Address>{{mac("02:00:00:00:00:d2"), someDay + 10, std::nullopt}};
    SessionMetadata::Client reference;
    reference.role = SessionMetadata::Role::reference;
    reference.address = mac("02:00:00:00:00:e1");
    m.clients = {client, reference};
    // The row shows the offset of the first measurement, 0.25 s, with the larger uncertainty, the
    // 0.002 s of the second.
    m.clock = ClockModel({{0.25, 0.001, someDay}, {0.5, 0.002, someDay + 30}});

    const auto p = prepared();
    const auto rows = SessionReport::sessionRows(p);
    const auto t = [&](double offset) { return p.timeText(someDay + offset); };
    EXPECT_EQ(keys(rows),
              (std::vector<std::string>{"Label", "Veltrane at recording", "Start", "Ended early", "Recording incomplete",
                                        "Time zone", "Sensor", "tshark", "Lock capB", "Sensor connection lost",
                                        "Sensor detached", "Sensor detached", "capA deaf", "capB deaf",
                                        "Clock offset Pi \u2212 Mac", "Client", "Reference client"}));
    const Rows expected{
        {"Label", "Desk | 3"},
        {"Veltrane at recording", "not recorded"},
        {"Recording incomplete",
         "the session did not end in it, so what came after its last write is not in session.json"},
        {"Lock capB", "5180 MHz, 80 MHz, center1 5210 \\(serving\\)"},
        {"Sensor connection lost", "from " + t(1) + " to " + t(2) + ", fetch failed"},
        {"Sensor detached", "from " + t(3) + " until the end, its own recording, capA 5 frames, capB 1 frame, 1 gap in its captures"},
        {"capA deaf", "from " + t(6) + " to " + t(7) + ", heard again after a tune away and back"},
        {"capB deaf", "from " + t(8) + " to " + t(9) + ", heard again after a tune away and back, windows that span it judge no loss"},
        {"Clock offset Pi \u2212 Mac", "0.250000 s \u00b1 0.002000 s, 2 measurements"},
        {"Client", "02:00:00:00:00:c1, then 02:00:00:00:00:d2 from " + t(10) + ", MLD 02:00:00:00:00:d0, links 02:00:00:00:00:d1"},
        {"Reference client", "02:00:00:00:00:e1"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(valueOf(rows, key), value) << key;
    // valueOf stops at the first "Sensor detached", so the second such row is counted as a whole
    // pair.
    EXPECT_EQ(std::count(rows.begin(), rows.end(),
                         std::pair<std::string, std::string>{"Sensor detached", "from " + t(4) + " to " + t(5) +
                                                                                   ", its own recording, no frames"}),
              1);
}

// A tune's reason is read from session.json as any text.
TEST_F(Bare, ATuneReasonFromTheFileStaysText) {
    auto& m = withMetadata();
    SessionMetadata::Tune tune;
    tune.radio = Radio::capA;
    tune.primaryMHz = 2412;
    tune.widthMHz = 20;
    // The angle brackets, equals sign and asterisks must come out escaped, and so do the report's
    // brackets around the reason. No center is set, so the row goes from the width straight to the
    // reason.
    tune.reason = SessionMetadata::Tune::Reason("<img src=x> *away*");
    m.tunes = {tune};
    EXPECT_EQ(valueOf(SessionReport::sessionRows(prepared()), "Lock capA"),
              "2412 MHz, 20 MHz \\(\\<img src\\=x\\> \\*away\\*\\)");
}

TEST_F(Bare, SessionTableBuildsAndTheImportedClock) {
    auto& m = withMetadata();
    // The versions differ but the commit is the same, and the commit decides, so no row on the
    // recording build is expected until the context gets another commit.
    m.app = AppBuild{"2.0", "abc"};
    context.app = AppBuild{"2.1", "abc"};
    CaptureSource source;
    source.file = "air_[1].pcapng";
    m.source = source;
    m.place = CapturePlace::unknown;
    auto rows = SessionReport::sessionRows(prepared());
    EXPECT_FALSE(valueOf(rows, "Veltrane at recording")) << "the same commit is the same build";
    EXPECT_EQ(valueOf(rows, "Imported from"), "air\\_\\[1\\]\\.pcapng");
    EXPECT_EQ(valueOf(rows, "Capture\u2019s place"), "unknown");
    EXPECT_EQ(valueOf(rows, "Clock"), "the capture\u2019s own, not measured");
    // withMetadata() sets an end, so this recording is complete and has no row on being
    // incomplete.
    EXPECT_TRUE(valueOf(rows, "End"));
    EXPECT_FALSE(valueOf(rows, "Recording incomplete"));

    context.app = AppBuild{"2.1", "def"};
    rows = SessionReport::sessionRows(prepared());
    EXPECT_EQ(valueOf(rows, "Veltrane at recording"), "2\\.0, commit abc");
}

// The client joined, then joined again: a day later, the story's times carry their dates; within
// the day they stay bare clock times.
TEST_F(Report, AStoryPastMidnightDatesItsTimes) {
    constexpr double day = 86'400;
    struct Case {
        const char* name;
        double rejoin;
        std::string connected;
        std::string reconnected;
    };
    const std::vector<Case> cases = {
        {"a day later", day + 10, "**Connected**, 1970-01-01 00:00:10", "**Reconnected**, 1970-01-02 00:00:10"},
        {"20 s later", 30, "**Connected**, 00:00:10", "**Reconnected**, 00:00:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own frames, because the span from the first to the last frame
        // differs: about a day in one and half a minute in the other.
        story = std::make_unique<SessionStory>();
        story->beacons(9, 20, -50, -70);
        story->join(10, storyAP1);
        story->beacons(c.rejoin - 1, c.rejoin + 10, -50, -70);
        story->join(c.rejoin, storyAP1);
        const auto joined = [](double t) {
            SessionReport::StoryLine line;
            line.time = t;
            line.text = "Joined AP1";
            return line;
        };
        // The chapters are given by hand with the same times as the joins in the frames. Their
        // text stays the same in both cases; only the form of the times may change.
        context.story = {{"Connected", 10, 10, {joined(10)}}, {"Reconnected", c.rejoin, c.rejoin, {joined(c.rejoin)}}};
        const auto lines = linesOf(text());
        EXPECT_TRUE(holds(lines, c.connected)) << ::testing::PrintToString(lines);
        EXPECT_TRUE(holds(lines, c.reconnected)) << ::testing::PrintToString(lines);
    }
}

// Two stretches of the same traffic a day apart: each carried what one alone does, and the report
// says that the day between them is left out of the rates. A minute between them is no gap.
TEST_F(Report, RatesOverTwoStretchesADayApartAreEachStretchsOwn) {
    constexpr double day = 86'400;
    // The AP's data numbered apart from its beacons, so that no sequence number seems missed.
    std::int64_t sequence = 0;
    // Sequence numbers run on across calls through the captured counter and wrap at 4096, as the
    // 12-bit field of 802.11 does. A stretch sends 120 data frames, the last 29.95 s after its
    // start.
    const auto traffic = [&sequence](SessionStory& s, double from) {
        s.beacons(from, from + 30, -50, -70);
        for (double t = from + 0.2; t < from + 30; t += 0.25)
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).sequence(++sequence % 4096).time(t));
    };
    const auto outcome = [](const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            if (line.starts_with("**Outcome")) return line;
        return std::string();
    };
    // Cuts the clause on the carried rate out of the outcome line, up to the next full stop. It
    // gives an empty string when the clause is missing.
    const auto carried = [&](const std::vector<std::string>& lines) {
        const auto line = outcome(lines);
        const auto from = line.find("The link carried ");
        return from == std::string::npos ? std::string() : line.substr(from, line.find('.', from) - from);
    };
    story = std::make_unique<SessionStory>();
    story->join(9, storyAP1);
    traffic(*story, 10);
    const auto one = linesOf(text());
    // Every MPDU heard: the rate is no estimate.
    EXPECT_EQ(carried(one).find("about"), std::string::npos) << carried(one);
    // Two missing clauses would compare as equal further down, so the baseline must have one.
    ASSERT_FALSE(carried(one).empty()) << outcome(one);
    EXPECT_EQ(outcome(one).find("leave out"), std::string::npos);

    struct Case {
        const char* name;
        double second;
        bool apart;
    };
    // The first stretch ends near 40 s. Starting the second at 100 s leaves a minute between them,
    // and starting it at 10 s plus a day leaves almost the whole day.
    for (const Case c : {Case{"a day later", 10 + day, true}, Case{"a minute later", 100, false}}) {
        SCOPED_TRACE(c.name);
        // Starts the numbering again as in the single stretch, so that the first stretch of each
        // case has the same frames as the baseline.
        sequence = 0;
        story = std::make_unique<SessionStory>();
        story->join(9, storyAP1);
        traffic(*story, 10);
        traffic(*story, c.second);
        const auto lines = linesOf(text());
        if (c.apart) {
            EXPECT_EQ(carried(lines), carried(one));
            // The silence lasts from 39.95 s to 86,410 s, which is 23 h 59 min 30 s, and the
            // seconds are dropped. The span itself still runs from the join at 9 s to the last
            // data frame.
            EXPECT_TRUE(outcome(lines).ends_with(
                "Judged over the whole session, 1970-01-01 00:00:09.000 to 1970-01-02 00:00:39.950; its rates leave "
                "out the 23 h 59 min in which no radio heard a frame."))
                << outcome(lines);
        } else {
            // The minute between the stretches counts: 60 s of traffic over 120 s carry less.
            EXPECT_NE(carried(lines), carried(one)) << outcome(lines);
            EXPECT_EQ(outcome(lines).find("leave out"), std::string::npos);
        }
    }
}

} // namespace
} // namespace veltrane
