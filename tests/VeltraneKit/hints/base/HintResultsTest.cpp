/*
 * Exercises the result types of a hint run and their JSON form. Small builders make hints and
 * answers, from which a report derives its headline and whether it is clear. One fully populated
 * report serves the JSON tests: it is encoded and read back, changed in a single place, given a
 * number JSON cannot hold, or corrupted byte by byte. Reading has to end in an equal report or in
 * a decoding error that tells the path to the bad value.
 */
#include "hints/base/HintResults.hpp"

#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <limits>

using namespace veltrane;
using nlohmann::json;

// Leaves window, severity, time, radius and the lists unset, which the test of absent optionals
// relies on. The result is a real finding on the AP's side unless the caller says otherwise.
static Hint finding(std::string shortText, bool note = false, Outcome outcome = Outcome::apSide) {
    Hint h;
    h.rule = RuleName("ap-disconnect");
    h.outcome = outcome;
    h.title = "The AP ended the connection";
    h.text = "It did.";
    h.shortText = std::move(shortText);
    h.note = note;
    return h;
}

// A grade of nullopt is a question that could not be graded, which the headline treats differently
// from a poor one.
static Answer answer(Question q, std::optional<Grade> grade) {
    Answer a;
    a.question = q;
    a.grade = grade;
    return a;
}

// The rows show the precedence: a finding that is no note gives the headline, then poor grades,
// then notes, then the all-clear. A report is clear when something was graded, nothing graded is
// poor and no real finding exists.
TEST(HintReportTest, HeadlineAndClearness) {
    struct Case {
        const char* name;
        std::vector<Hint> hints;
        std::vector<Answer> answers;
        const char* headline;
        bool clear;
    };
    // In the first row the note stands ahead of the finding and is still passed over. In the row
    // without a finding, the ungraded connection is left out and the two poor questions are joined
    // in the order of their answers. A note alone does not make a report clear: with no grade at
    // all it stays "Too little data".
    const std::vector<Case> cases = {
        {"a finding leads", {finding("note one", true), finding("AP ended it")}, {answer(Question::downlink, Grade::good)},
         "AP ended it", false},
        {"notes only", {finding("n", true)}, {answer(Question::downlink, Grade::good), answer(Question::uplink, Grade::fair)},
         "No finding, only notes", true},
        {"nothing at all", {}, {answer(Question::downlink, Grade::good)}, "Nothing abnormal found", true},
        {"poor without finding",
         {},
         {answer(Question::connection, std::nullopt), answer(Question::coverage, Grade::poor),
          answer(Question::channel, Grade::poor)},
         "Coverage, Channel poor without a finding",
         false},
        {"nothing graded", {finding("n", true)}, {answer(Question::connection, std::nullopt)}, "Too little data", false},
        {"no answers", {}, {}, "Too little data", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintReport report;
        report.hints = c.hints;
        report.answers = c.answers;
        EXPECT_EQ(report.headline(), c.headline);
        EXPECT_EQ(report.isClear(), c.clear);
    }
}

// Differing outcomes count as another cause when both are decided: apSide against clientSide does,
// while undecided on either side gives false.
TEST(HintReportTest, OtherCauseNeedsTwoDecidedSides) {
    HintReport report;
    report.outcome = Outcome::clientSide;
    EXPECT_TRUE(report.isOtherCause(finding("x", false, Outcome::apSide)));
    EXPECT_FALSE(report.isOtherCause(finding("x", false, Outcome::clientSide)));
    EXPECT_FALSE(report.isOtherCause(finding("x", false, Outcome::undecided)));
    report.outcome = Outcome::undecided;
    EXPECT_FALSE(report.isOtherCause(finding("x", false, Outcome::apSide)));
}

TEST(RuleNameTest, OrderIsByteOrderAndJSONIsABareString) {
    // A name that is a prefix of another sorts first, and "ap-disconnect-all" precedes "ap-power"
    // because 'd' is below 'p' at the first differing byte.
    EXPECT_LT(RuleName("ap-disconnect"), RuleName("ap-disconnect-all"));
    EXPECT_LT(RuleName("ap-disconnect-all"), RuleName("ap-power"));
    EXPECT_LT(RuleName("two-way-loss"), RuleName("uplink-loss"));
    EXPECT_EQ(json(RuleName("drops")).dump(), "\"drops\"");
    // An unknown rule name still reads, so a stored report may name a rule this build does not
    // have; a value that is no text is refused.
    EXPECT_EQ(json::parse("\"no-such-rule\"").get<RuleName>(), RuleName("no-such-rule"));
    EXPECT_THROW(json::parse("12").get<RuleName>(), JSONDecodingError);
}

TEST(HintJSONTest, AbsentOptionalsAreLeftOutAndListsAlwaysWritten) {
    const json j = finding("s");
    EXPECT_FALSE(j.contains("window"));
    EXPECT_FALSE(j.contains("severity"));
    EXPECT_FALSE(j.contains("time"));
    EXPECT_FALSE(j.contains("radius"));
    // Since at() throws on a missing key, these lines also prove that the empty lists are written.
    // The outcome below is stored as "ap", not as the enumerator's name.
    EXPECT_EQ(j.at("windows"), json::array());
    EXPECT_EQ(j.at("times"), json::array());
    EXPECT_EQ(j.at("outcome"), "ap");
}

// Pairs set with unset: the first hint fills the optionals and the second leaves them empty, one
// answer is graded and one is not, and the checks cover found, passed and untested. Later tests
// address these entries by index, so reordering them changes the paths they expect.
static HintReport fullReport() {
    HintReport report;
    Hint h = finding("AP ended it");
    h.evidence = {{"Reason", "3", "≥ 1", Evidence::Source::sensor}, {"Mist reason", "2", std::nullopt, Evidence::Source::mist}};
    h.window = TimeWindow{10, 30};
    h.windows = {{10, 30}, {40, 60}};
    h.severity = 0.2;
    h.time = 12.5;
    h.times = {12.5, 44};
    h.radius = RadiusWait{RadiusWait::Kind::notAnswering, 5.5};
    report.hints = {h, finding("n", true)};
    report.outcome = Outcome::apSide;
    report.reason = "The AP ended it.";
    report.window = TimeWindow{0, 60};
    Answer a = answer(Question::connection, Grade::poor);
    a.rules = {RuleName("ap-disconnect")};
    a.untested = {"no login captured"};
    a.notes = {RuleName("client-dozes")};
    report.answers = {a, answer(Question::downlink, std::nullopt)};
    report.checks = {Check{RuleName("ap-disconnect"), {Question::connection}, h},
                     Check{RuleName("drops"), {Question::downlink, Question::uplink}, Check::Passed{}},
                     Check{RuleName("credentials"), {Question::connection}, Check::Untested{"no login captured"}}};
    report.windowGrades = ChunkedList<WindowGrades>({WindowGrades{{0, 20}, {{Question::downlink, Grade::good}}}});
    return report;
}

TEST(HintJSONTest, AStoredReportReadsBackEqualButForWindowGrades) {
    const HintReport report = fullReport();
    const json j = report;
    EXPECT_FALSE(j.contains("windowGrades"));
    // A result is an object with one key naming its case. The passed case holds an empty object,
    // the untested one its reason under "_0".
    EXPECT_EQ(j.at("checks").at(1).at("result"), json::parse(R"({"passed":{}})"));
    EXPECT_EQ(j.at("checks").at(2).at("result"), json::parse(R"({"untested":{"_0":"no login captured"}})"));
    // Reads from dumped text rather than from j, so the fractions and the non-ASCII "≥ 1" have to
    // survive printing and parsing too.
    auto back = json::parse(j.dump()).get<HintReport>();
    EXPECT_TRUE(back.windowGrades.empty());
    // Window grades are not stored, so they are copied over before comparing; otherwise the two
    // reports would differ there.
    back.windowGrades = report.windowGrades;
    EXPECT_EQ(back, report);
}

TEST(HintJSONTest, ResultCasesAreReadStrictly) {
    const auto read = [](const char* text) { return json::parse(text).get<Check>(); };
    const char* prefix = R"({"rule":"drops","questions":["downlink"],"result":)";
    // Unknown keys are ignored both beside the case and inside it: "other" does not count as a
    // second case.
    EXPECT_EQ(read((std::string(prefix) + R"({"passed":{"x":1},"other":2}})").c_str()).result,
              Check::Result(Check::Passed{}));
    // Two known cases and none at all give the same message. The empty "found" object would not
    // read as a hint either, yet the number of keys is what gets reported.
    for (const char* bad : {R"({"passed":{},"found":{"_0":{}}})", R"({})"}) {
        SCOPED_TRACE(bad);
        try {
            read((std::string(prefix) + bad + "}").c_str());
            ADD_FAILURE() << "read";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), JSONDecodingError::Kind::typeMismatch);
            EXPECT_EQ(std::string(error.what()), "result: Invalid number of keys found, expected one.");
        }
    }
    // With a single known case its content still counts: passed needs an object, and untested
    // needs its "_0".
    EXPECT_THROW(read((std::string(prefix) + R"({"passed":true}})").c_str()), JSONDecodingError);
    EXPECT_THROW(read((std::string(prefix) + R"({"untested":{}}})").c_str()), JSONDecodingError);
}

TEST(HintJSONTest, BadValuesFailNamingTheirPath) {
    json j = fullReport();
    struct Case {
        const char* name;
        std::function<void(json&)> damage;
        const char* message;
    };
    // Messages start with the path from the root, dotted for keys and bracketed for indices, then
    // the reason. Stored words are matched exactly, so a capital letter or an enumerator's name is
    // refused.
    const std::vector<Case> cases = {
        {"capital question", [](json& d) { d["answers"][0]["question"] = "Coverage"; },
         "answers[0].question: not a question: \"Coverage\""},
        {"source Mist", [](json& d) { d["hints"][0]["evidence"][1]["source"] = "Mist"; },
         "hints[0].evidence[1].source: not an evidence source: \"Mist\""},
        {"case name as outcome", [](json& d) { d["outcome"] = "apSide"; }, "outcome: not an outcome: \"apSide\""},
        {"missing note", [](json& d) { d["hints"][1].erase("note"); }, "hints[1].note: the key is missing"},
        {"number as rule", [](json& d) { d["checks"][0]["rule"] = 7; }, "checks[0].rule: expected a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Damages a copy, so each row has exactly one fault to report.
        json damaged = j;
        c.damage(damaged);
        try {
            damaged.get<HintReport>();
            ADD_FAILURE() << "read";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Null stands for an absent optional.
    json nulls = j;
    // Both fields hold values in the full report, 0.2 and a poor grade, so the empty optionals
    // below come from the nulls.
    nulls["hints"][0]["severity"] = nullptr;
    nulls["answers"][0]["grade"] = nullptr;
    const auto back = nulls.get<HintReport>();
    EXPECT_FALSE(back.hints[0].severity);
    EXPECT_FALSE(back.answers[0].grade);
}

TEST(HintJSONTest, ANumberThatIsNotFiniteFailsTheEncoding) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        HintReport report = fullReport();
        // The hint already holds two times, so the bad one lands at index 2, the path expected
        // below. The library itself would print such a number as null without complaint.
        report.hints[0].times.push_back(bad);
        try {
            json j = report;
            ADD_FAILURE() << "encoded " << j.dump();
        } catch (const JSONEncodingError& error) {
            EXPECT_NE(std::string(error.what()).find("hints[0].times[2]"), std::string::npos) << error.what();
        }
    }
}

// A damaged verdict file ends in a report or the decoding error, never anything else.
TEST(HintJSONTest, DamagedStoredReportsGiveAReportOrTheError) {
    const std::string good = json(fullReport()).dump();
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) text[random() % text.size()] = static_cast<char>(random() % 256);
        // About a quarter of the rounds are also cut short, possibly to nothing, as the remainder
        // is below the current size.
        if (random() % 4 == 0) text.resize(random() % text.size());
        json parsed;
        try {
            parsed = json::parse(text);
        } catch (const json::exception&) {
            // Text that is no longer JSON says nothing about reading reports, so the round ends
            // here.
            continue;
        }
        try {
            (void)parsed.get<HintReport>();
        } catch (const JSONDecodingError&) {
        }
    }
}
