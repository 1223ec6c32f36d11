// The one-line verdict texts, the verdict of a judged session, and the JSON form: strict reading,
// refused writing of a number that is not finite, and damaged texts that fail cleanly.

#include "session/summary/SessionSummary.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"
#include "sensor/ClockModel.hpp"

#include "../../hints/facts/SessionFeed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace veltrane {
namespace {

using namespace veltrane::testing;

// Checks the text forms of a summary: the single lines made from a hint or an answer, the verdict
// that init adds to the result of describe, and the JSON form. The line tests use values built by
// hand, while the judged session is fed with frames and judged a second time outside the summary
// for comparison. The JSON tests start from one fully filled summary and write it, read it back,
// or damage a copy of it. A failed write throws JSONEncodingError and a failed read
// JSONDecodingError.
TEST(SessionSummaryText, HintLines) {
    struct Case {
        const char* name;
        Hint hint;
        std::string line;
    };
    const auto hint = [](Outcome outcome, bool note, std::optional<TimeWindow> window, std::optional<double> time) {
        Hint h;
        h.rule = RuleName("roam-refused");
        h.outcome = outcome;
        h.note = note;
        h.window = window;
        h.time = time;
        return h;
    };
    // The word after the rule is the outcome, and a note puts its own word in that place. Window
    // and time are added only when set, with one decimal: 12.04 reads 12.0 and 3.96 reads 4.0. The
    // window's end of 70.25 lies exactly between two values and goes to the even digit, 70.2.
    const std::vector<Case> cases{
        {"bare", hint(Outcome::apSide, false, std::nullopt, std::nullopt), "roam-refused ap"},
        {"note", hint(Outcome::apSide, true, std::nullopt, std::nullopt), "roam-refused note"},
        {"window and time", hint(Outcome::rfEnvironment, false, TimeWindow{10, 70.25}, 12.04),
         "roam-refused rf window=10.0-70.2 time=12.0"},
        {"time only", hint(Outcome::measurementLimit, false, std::nullopt, 3.96), "roam-refused measurement time=4.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionSummary::hintLine(c.hint), c.line);
    }
}

TEST(SessionSummaryText, AnswerLines) {
    struct Case {
        const char* name;
        Answer answer;
        std::string line;
    };
    // The lists are taken by value so that their texts can be moved into the answer.
    const auto answer = [](Question question, std::optional<Grade> grade, std::vector<std::string> rules,
                           std::vector<std::string> untested) {
        Answer a;
        a.question = question;
        a.grade = grade;
        for (auto& rule : rules) a.rules.emplace_back(std::move(rule));
        a.untested = std::move(untested);
        // Every case carries this note, and no expected line contains it: a note that reached the
        // text would fail all of them.
        a.notes = {RuleName("never-written")};
        return a;
    };
    // Without a grade the word untested takes its place; with one, the reasons follow after a
    // comma. Rules are joined by commas and reasons by semicolons.
    const std::vector<Case> cases{
        {"ungraded with reasons", answer(Question::coverage, std::nullopt, {}, {"a", "b"}), "coverage untested: a; b"},
        {"graded with reasons", answer(Question::coverage, Grade::fair, {}, {"a", "b"}), "coverage fair, untested: a; b"},
        {"rules", answer(Question::uplink, Grade::poor, {"uplink-loss", "drops"}, {}), "uplink poor uplink-loss,drops"},
        {"bare", answer(Question::connection, Grade::good, {}, {}), "connection good"},
        {"ungraded alone", answer(Question::channel, std::nullopt, {}, {}), "channel untested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionSummary::answerLine(c.answer), c.line);
    }
}

// The expected verdict is not written out. The test makes the facts and the report itself from the
// same analyzer, configuration and clock, then renders them with the line functions checked above.
TEST(SessionSummaryText, AJudgedSessionCarriesTheReportOfTheWholeSession) {
    SessionFeed session;
    session.beacons(0.0, 30.0, -60, -70);
    session.join(1.0, storyAP1);
    // Data from AP1 to the client every 0.1 s fills the time between the join and the disconnect.
    for (double t = 2; t < 28; t += 0.1) session.data(t, storyClient, storyAP1, storyAP1);
    session.disconnect(28.0, false, 1);

    const auto configuration = HintConfiguration::defaults();
    const ClockModel clock;
    const auto summary = SessionSummary::init(session.analyzer, configuration, std::nullopt, clock);
    // These must be the same arguments that init received, or the two verdicts would rest on
    // different facts and could differ for that reason alone.
    const auto facts = SessionSummary::sessionFacts(session.analyzer, configuration, std::nullopt, clock);
    const auto report = HintEngine::judgeSession(facts, session.analyzer, configuration, clock, false);

    EXPECT_EQ(summary.outcome, std::string(rawValue(report.outcome)));
    std::vector<std::string> hints, answers;
    for (const auto& hint : report.hints) hints.push_back(SessionSummary::hintLine(hint));
    for (const auto& answer : report.answers) answers.push_back(SessionSummary::answerLine(answer));
    EXPECT_EQ(summary.hints, hints);
    EXPECT_EQ(summary.answers, answers);
    EXPECT_EQ(summary.answers.size(), 6u) << "every question is answered";
    // The AP's disconnect gives a note: the comparison is not one of empty lists.
    EXPECT_FALSE(summary.hints.empty());

    // Apart from the verdict, judging changes nothing.
    auto plain = SessionSummary::describe(session.analyzer);
    // A plain description given the separately made report must equal the judged summary in every
    // compared field, not just in the verdict.
    plain.setVerdict(report);
    EXPECT_EQ(summary, plain);
    // Without a configuration there is no judging, and init gives the same as describe.
    EXPECT_EQ(SessionSummary::init(session.analyzer, std::nullopt, std::nullopt, clock),
              SessionSummary::describe(session.analyzer));
}

// Every record and every optional present.
SessionSummary fullSummary() {
    // The figures are set by hand, not computed from frames. The tests below reach into the first
    // capture and client, and into that client's first profile, block ack entry and link, so these
    // lists must keep at least one element.
    SessionSummary s;
    s.captures = {{.radio = "capA", .frames = 12, .dropped = 1, .interfaceDropped = 0, .written = 11}};
    s.bss = {{.bssid = "02:00:00:00:0a:01", .ssid = "x/y", .channel = "5 GHz 36", .phy = "VHT",
              .mld = "02:00:00:00:0e:01", .linkID = 1, .transmittedBSSID = "02:00:00:00:0a:00",
              .duplicateBeacon = false, .signal = -61.5, .sources = {"beacon", "probeResponse"}}};
    s.apMLDs = {"02:00:00:00:0e:01 1:02:00:00:00:0a:01"};
    SessionSummary::Client c;
    c.role = "client";
    c.addresses = {"02:00:00:00:00:c1"};
    c.aid = 3;
    c.profiles = {{.frame = 4, .reassociation = true, .address = "02:00:00:00:00:c1", .bssid = "02:00:00:00:0a:01",
                   .phy = "EHT", .spatialStreams = 2, .maxWidth = 160, .sixGHz = true, .akm = 8, .pmf = "required",
                   .rrm = true, .btm = true, .ft = false, .pmkid = true, .saeH2E = true, .powerMax = 20,
                   .mloMode = "emlsr", .mld = "02:00:00:00:0f:01", .links = {"assoc 02:00:00:00:00:c1 EHT 5 160"}}};
    c.mlo = SessionSummary::MLO{.clientMLD = "02:00:00:00:0f:01", .apMLD = "02:00:00:00:0e:01",
                                .links = {"1 02:00:00:00:00:c1 02:00:00:00:0a:01 0 association"}};
    c.blockAcks = {{.direction = "downlink", .blockAcks = 9, .delivered = 80, .failed = 2, .confirmedByRetry = 1,
                    .empty = 0, .captured = 70, .tailLost = 1, .success = 0.976, .intervals = 2, .intervalsWithRate = 1}};
    c.txops = {{.direction = "uplink", .rts = 5, .delivered = 4, .unanswered = 1, .lostAfterCTS = 0, .noBlockAck = 0}};
    c.delays = {{.kind = "retry", .direction = "downlink", .count = 3, .p95Ms = 2.8, .longestMs = 2.5}};
    c.links = {{.frequency = 5180, .direction = "downlink", .frames = 90, .dataFrames = 80, .retries = 3,
                .airtimeMs = 12.345, .sequenceGaps = 1, .signal = -55.2, .rates = {"VHT MCS 9=80"}}};
    c.powerSave = {{.frequency = 5180, .framesWithPM = 2, .dozeTransitions = 1, .nullFrames = 2, .psPolls = 0,
                    .triggers = 4, .multiSTAAcks = 1}};
    c.handshakes = {{.frame = 7, .messages = {"m1", "m2"}, .completed = false, .stalledAfterM2 = true, .m1Count = 1,
                     .akm = 2, .eapSkipped = false, .endedByDisconnect = true}};
    c.eap = {{.frame = 5, .outcome = "incomplete", .method = 25, .identity = "ab12", .radiusMs = {12, 40},
              .retransmissions = 1, .unanswered = SessionSummary::EAP::Unanswered{.ms = 3000, .end = "apDisconnect"}}};
    // The event names its sender while the anomalies and the roam leave it unset, so one round
    // trip covers both the written and the omitted field.
    c.events = {{.time = 1.25, .frame = 3, .from = "ap", .what = "association response status=0 aid=3"}};
    c.anomalies = {{.time = 2.0, .frame = 9, .from = std::nullopt, .what = "probe storm"}};
    c.roams = {{.time = 3.5, .frame = 11, .from = std::nullopt, .what = "roam"}};
    s.clients = {c};
    s.anomalies = {{.time = 4.0, .frame = 20, .from = std::nullopt, .what = "channel switch"}};
    s.outcome = "ap";
    s.hints = {"roam-refused ap"};
    s.answers = {"roaming poor roam-refused"};
    return s;
}

// Equality after reading back covers every field that the comparison looks at, so a new field
// should also be filled in the full summary to be tested here.
TEST(SessionSummaryJSON, AFullSummaryReadsBackEqual) {
    const auto summary = fullSummary();
    const auto text = summary.json();
    EXPECT_EQ(SessionSummary::fromText(text), summary);
    EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
    EXPECT_NE(text.find("\"x/y\""), std::string::npos);
    // Sorted keys: the top level reads in alphabetical order.
    std::vector<std::size_t> places;
    // The line feed and exactly two spaces in front of the key tie the search to the top level.
    // The client has an anomalies key too, but it is indented deeper and does not match.
    for (const char* key : {"anomalies", "answers", "apMLDs", "bss", "captures", "clients", "hints", "outcome"})
        places.push_back(text.find(fmt::format("\n  \"{}\":", key)));
    EXPECT_TRUE(std::ranges::is_sorted(places));
    // A key that is not found yields npos, the largest value, which at the end of the list would
    // still count as sorted. This check closes that gap.
    EXPECT_EQ(std::ranges::count(places, std::string::npos), 0);
}

// Reading is strict about what it knows and tolerant about the rest: a required key must exist and
// each value must have its exact type, but an absent optional or an unknown key is accepted.
TEST(SessionSummaryJSON, StrictReading) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> damage;
        bool fails;
    };
    // Each case makes one change to an otherwise valid summary, so a failure can only come from
    // that change. A frame count of 1.5, for example, must be refused and not cut to 1.
    const std::vector<Case> cases{
        {"missing required top key", [](auto& j) { j.erase("bss"); }, true},
        {"missing required nested key", [](auto& j) { j["clients"][0]["blockAcks"][0].erase("direction"); }, true},
        {"text as number", [](auto& j) { j["captures"][0]["radio"] = 1; }, true},
        {"integer with a fraction", [](auto& j) { j["captures"][0]["frames"] = 1.5; }, true},
        {"array as object", [](auto& j) { j["hints"] = nlohmann::json::object(); }, true},
        {"boolean as text", [](auto& j) { j["clients"][0]["profiles"][0]["rrm"] = "yes"; }, true},
        {"missing optional", [](auto& j) { j["clients"][0].erase("mlo"); }, false},
        {"unknown key", [](auto& j) { j["extra"] = 1; }, false},
    };
    const auto encoded = nlohmann::json::parse(fullSummary().json());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh copy; otherwise the changes would add up and the cases that
        // must succeed would fail.
        auto j = encoded;
        c.damage(j);
        if (c.fails) {
            EXPECT_THROW(SessionSummary::fromJSON(j), JSONDecodingError);
        } else {
            EXPECT_NO_THROW(SessionSummary::fromJSON(j));
        }
    }
    auto j = encoded;
    j["clients"][0].erase("mlo");
    // The absent key has to come back as an unset optional, not as a default record with empty
    // fields.
    EXPECT_EQ(SessionSummary::fromJSON(j).clients[0].mlo, std::nullopt);
}

TEST(SessionSummaryJSON, ANumberThatIsNotFiniteFailsTheWriteNamingItsField) {
    auto summary = fullSummary();
    // JSON has no way to write NaN. The error must carry the path to the field, including the list
    // indexes, so that the value can be found in a large summary.
    summary.clients[0].links[0].airtimeMs = std::numeric_limits<double>::quiet_NaN();
    try {
        (void)summary.json();
        // Reached only if the write did not throw. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "written";
    } catch (const JSONEncodingError& error) {
        EXPECT_NE(std::string(error.what()).find("clients[0].links[0].airtimeMs"), std::string::npos) << error.what();
    }
}

TEST(SessionSummaryJSON, DamagedTextsGiveAnErrorOrAValue) {
    const auto text = fullSummary().json();
    // The seed is fixed and the standard defines the sequence of mt19937, so every run makes the
    // same damages. The plain remainder keeps it so, since the results of the standard
    // distributions may differ between libraries.
    std::mt19937 random(33);
    // Mostly characters with a meaning in JSON, so that the edits hit its structure. The 0-9 is no
    // range here but the three characters 0, minus and 9.
    const std::string replacements = "{}[]\":,0-9.eE\\ nt";
    for (int round = 0; round < 400; ++round) {
        auto damaged = text;
        // Between one and four edits, each applied to the result of the one before.
        const auto edits = 1 + random() % 4;
        for (unsigned k = 0; k < edits; ++k) {
            const auto at = random() % damaged.size();
            switch (random() % 3) {
            case 0: damaged[at] = replacements[random() % replacements.size()]; break;
            // The position lies inside the text, so erase cannot throw, and a count that reaches
            // past the end is cut to what is left.
            case 1: damaged.erase(at, 1 + random() % 8); break;
            default: damaged.resize(at); break;
            }
            // Leaves the loop over the edits, as it stands outside the switch. Another edit on an
            // empty text would take a remainder by zero. The empty text itself still goes to the
            // reader.
            if (damaged.empty()) break;
        }
        // Some damage leaves a readable summary, for instance one digit replaced by another, so
        // returning a value is fine. Only the decoding error is caught; any other exception leaves
        // the test and fails it.
        try {
            (void)SessionSummary::fromText(damaged);
        } catch (const JSONDecodingError&) {
        }
    }
}

} // namespace
} // namespace veltrane
