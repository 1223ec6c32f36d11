/*
 * Pins the rule table of HintEngine and the lists that have to agree with it. The first tests
 * state relations: rows follow RuleNames::evaluationOrder, and a row grades exactly when its name
 * is not in noteRules(). Later tests check groups of rows by name, and the last one compares the
 * whole table by position. Adding, moving or regrading a rule therefore usually means changing
 * several expectations here together, such as the set of notes and the full list of rows.
 */
#include "hints/rules/RuleTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace veltrane;

// The order may name rules that have no row, but each row must be named in the order, and the rows
// must keep its sequence.
TEST(RuleTableTest, PresentRowsFollowTheEvaluationOrderOfAllRules) {
    const auto& order = RuleNames::evaluationOrder;
    // A set drops duplicates, so equal sizes prove that each name occurs once. With a duplicate,
    // the search below would stop at the first place and the order check would mean little.
    EXPECT_EQ(std::set<std::string_view>(order.begin(), order.end()).size(), order.size());

    std::size_t last = 0;
    // The first row has no predecessor. Without this flag, a first row at place 0 would be
    // compared with the initial 0 and fail the strict check.
    bool first = true;
    for (const auto& row : HintEngine::rules()) {
        const auto at = std::find(order.begin(), order.end(), row.name.rawValue);
        ASSERT_NE(at, order.end()) << row.name.rawValue;
        const auto place = static_cast<std::size_t>(at - order.begin());
        // Strictly greater, so a rule listed twice in the table fails as well as one out of order.
        if (!first) { EXPECT_GT(place, last) << row.name.rawValue << " out of order"; }
        last = place;
        first = false;
        EXPECT_NE(row.judge, nullptr) << row.name.rawValue;
        // Ties two separate sources together: a new note rule has to be entered in noteRules() and
        // also have its grading turned off in the table.
        EXPECT_EQ(row.grades, !HintEngine::noteRules().contains(row.name)) << row.name.rawValue;
    }
}

// Having no question does not make a row a note: these four answer none and still grade.
TEST(RuleTableTest, SensorRowsLeadTheTableAndAnswerNoQuestion) {
    const auto& rows = HintEngine::rules();
    // Ends the test before the loop indexes a table with fewer than four rows.
    ASSERT_GE(rows.size(), 4u);
    const RuleName expected[] = {RuleNames::drops, RuleNames::usbPort, RuleNames::notHeard, RuleNames::otherSite};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].name, expected[i]);
        EXPECT_TRUE(rows[i].questions.empty());
        EXPECT_TRUE(rows[i].grades);
    }
}

TEST(RuleTableTest, NoteRulesAndConfirmations) {
    // The whole set is compared, so an extra note rule fails just as a missing one does. These
    // nine names are the rows marked false in the full table at the end.
    const auto& notes = HintEngine::noteRules();
    const std::set<RuleName> expectedNotes{
        RuleName("not-from-ap"), RuleName("band-choice"),   RuleName("btm-declined"),
        RuleName("protection"),  RuleName("one-stream"),    RuleName("client-dozes"),
        RuleName("call-priority"), RuleName("probe-storm"), RuleName("rate-limit")};
    EXPECT_EQ(notes, expectedNotes);

    // The number of recordings expected for each confirmed rule. Adding or removing a recording
    // for a rule means changing its number here.
    const std::pair<const char*, std::size_t> counts[] = {
        {"usb-port", 1},          {"not-heard", 1},     {"credentials", 8},    {"m3-missed", 2},
        {"sae-compatibility", 1}, {"ap-disconnect-all", 2}, {"reauth-unanswered", 1}, {"ap-disconnect", 9},
        {"beacon-loss", 2},       {"client-disconnect", 7}, {"two-way-loss", 4}, {"client-silent", 1},
        {"radius-latency", 2},    {"ip-services", 1},   {"roam-refused", 1},   {"ping-pong", 1},
        {"sticky-client", 1},     {"channel-switch", 1}, {"congestion", 4},    {"downlink-loss", 1},
        {"uplink-loss", 1},       {"low-mcs", 1}};
    const auto& confirmations = HintEngine::confirmations();
    // The loop looks up just the names listed above. Equal sizes are what reveals a rule that has
    // confirmations but is not in the list.
    EXPECT_EQ(confirmations.size(), std::size(counts));
    for (const auto& [name, count] : counts) {
        const auto at = confirmations.find(RuleName(name));
        ASSERT_NE(at, confirmations.end()) << name;
        EXPECT_EQ(at->second.size(), count) << name;
        for (const auto& recording : at->second) {
            // Checked on its own because all_of is true for an empty string and would let one
            // through.
            EXPECT_FALSE(recording.empty());
            // Recording names are limited to lower-case ASCII letters, digits and hyphens; a
            // capital, a space, a dot or an underscore fails.
            EXPECT_TRUE(std::all_of(recording.begin(), recording.end(),
                                    [](char c) { return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
                << recording;
        }
    }
}

// A finding is unconfirmed when its rule has no confirming recording and it is no note. The list
// above holds no sae-keys but eight recordings for credentials, which is why the two rules answer
// differently.
TEST(RuleTableTest, UnconfirmedFindings) {
    Hint hint;
    hint.rule = RuleNames::saeKeys;
    EXPECT_TRUE(HintEngine::isUnconfirmed(hint));
    // Same rule as before, so the note flag alone turns the answer around.
    hint.note = true;
    EXPECT_FALSE(HintEngine::isUnconfirmed(hint));
    hint.rule = RuleNames::credentials;
    // Cleared again, so that the false below is owed to the rule and not to the flag.
    hint.note = false;
    EXPECT_FALSE(HintEngine::isUnconfirmed(hint));
}

TEST(RuleTableTest, RoamRowsAnswerRoamingAndTheRateLimitNothing) {
    // Returns a pointer into the table, or null when no row has the name. The pointer is used
    // after the loop has ended, so rules() has to refer to a table that outlives the call.
    const auto rowOf = [](const RuleName& name) -> const Rule* {
        for (const auto& row : HintEngine::rules())
            if (row.name == name) return &row;
        return nullptr;
    };
    for (const auto& name : {RuleNames::roamRefused, RuleNames::roamFullLogin, RuleNames::slowRoam, RuleNames::pingPong,
                             RuleNames::weakerRoam, RuleNames::btmDeclined}) {
        const Rule* row = rowOf(name);
        ASSERT_NE(row, nullptr) << name.rawValue;
        EXPECT_EQ(row->questions, std::vector<Question>{Question::roaming}) << name.rawValue;
        // The BTM row answers the roaming question like the others but is a note, so it is the one
        // exception here.
        EXPECT_EQ(row->grades, name != RuleNames::btmDeclined) << name.rawValue;
    }
    const Rule* rateLimit = rowOf(RuleNames::rateLimit);
    ASSERT_NE(rateLimit, nullptr);
    EXPECT_TRUE(rateLimit->questions.empty());
    EXPECT_FALSE(rateLimit->grades);
}

TEST(RuleTableTest, LoginJoinDisconnectAndAPSideRows) {
    const auto& rows = HintEngine::rules();
    // The same lookup by name as in the test before, over the rows already bound above. The end
    // iterator must not be dereferenced, so a missing rule becomes null and the assertion names
    // it.
    auto row = [&rows](const RuleName& name) -> const Rule* {
        const auto at = std::find_if(rows.begin(), rows.end(), [&name](const Rule& r) { return r.name == name; });
        return at == rows.end() ? nullptr : &*at;
    };
    // The sequence of this list does not matter, since each rule is looked up by name; places are
    // checked by the first and the last test.
    const RuleName connection[] = {
        RuleNames::credentials,        RuleNames::cachedKey,           RuleNames::loginKeys,
        RuleNames::saeKeys,            RuleNames::m3Missed,            RuleNames::saeConfig,
        RuleNames::saeCompatibility,   RuleNames::apDisconnectAll,     RuleNames::associationRefused,
        RuleNames::associationIncompatible, RuleNames::joinUnanswered, RuleNames::radiusDisconnect,
        RuleNames::reauthUnanswered,   RuleNames::groupKeyUnanswered,  RuleNames::apDisconnect,
        RuleNames::notFromAP,          RuleNames::beaconLoss,          RuleNames::poorChannel,
        RuleNames::clientDisconnect,   RuleNames::clientSilent,        RuleNames::encryptedDisconnect};
    for (const auto& name : connection) {
        const auto* r = row(name);
        ASSERT_NE(r, nullptr) << name.rawValue;
        EXPECT_EQ(r->questions, std::vector<Question>{Question::connection}) << name.rawValue;
        EXPECT_EQ(r->grades, name != RuleNames::notFromAP) << name.rawValue;
    }
    // Like the sensor rows, these two grade without counting for a question.
    for (const auto& name : {RuleNames::apPower, RuleNames::apUplink}) {
        const auto* r = row(name);
        ASSERT_NE(r, nullptr) << name.rawValue;
        EXPECT_TRUE(r->questions.empty()) << name.rawValue;
        EXPECT_TRUE(r->grades) << name.rawValue;
    }
}

// The whole table as it stands: every row's name, the questions its checks count for and whether a
// passed check grades them, in evaluation order. A row moved to another question, or another place,
// fails here.
TEST(RuleTableTest, TheTableIsPinnedRowByRow) {
    constexpr auto connection = Question::connection;
    constexpr auto downlink = Question::downlink;
    constexpr auto uplink = Question::uplink;
    constexpr auto coverage = Question::coverage;
    constexpr auto roaming = Question::roaming;
    constexpr auto channel = Question::channel;
    struct Row {
        const char* name;
        std::vector<Question> questions;
        bool grades;
    };
    // Rows are compared by index, so one inserted or missing row shifts all that follow and gives
    // many failures; the first one reported marks the spot. The order of questions within a row
    // counts too: two-way-loss, the one row with two, must list downlink before uplink.
    const std::vector<Row> expected = {
        {"drops", {}, true},
        {"usb-port", {}, true},
        {"not-heard", {}, true},
        {"other-site", {}, true},
        {"credentials", {connection}, true},
        {"cached-key", {connection}, true},
        {"login-keys", {connection}, true},
        {"sae-keys", {connection}, true},
        {"m3-missed", {connection}, true},
        {"sae-config", {connection}, true},
        {"sae-compatibility", {connection}, true},
        {"channel-switch", {channel}, true},
        {"ap-disconnect-all", {connection}, true},
        {"association-refused", {connection}, true},
        {"association-incompatible", {connection}, true},
        {"join-unanswered", {connection}, true},
        {"radius-disconnect", {connection}, true},
        {"reauth-unanswered", {connection}, true},
        {"group-key-unanswered", {connection}, true},
        {"ap-disconnect", {connection}, true},
        {"not-from-ap", {connection}, false},
        {"beacon-loss", {connection}, true},
        {"poor-channel", {connection}, true},
        {"client-disconnect", {connection}, true},
        {"client-silent", {connection}, true},
        {"encrypted-disconnect", {connection}, true},
        {"roam-refused", {roaming}, true},
        {"radius-latency", {connection}, true},
        {"ip-services", {connection}, true},
        {"roam-full-login", {roaming}, true},
        {"slow-roam", {roaming}, true},
        {"ping-pong", {roaming}, true},
        {"sticky-client", {roaming}, true},
        {"band-choice", {roaming}, false},
        {"ap-power", {}, true},
        {"weak-coverage", {coverage}, true},
        {"asymmetric-link", {coverage}, true},
        {"weaker-roam", {roaming}, true},
        {"btm-declined", {roaming}, false},
        {"congestion", {channel}, true},
        {"protection", {channel}, false},
        {"uplink-loss", {uplink}, true},
        {"two-way-loss", {downlink, uplink}, true},
        {"downlink-loss", {downlink}, true},
        {"low-mcs", {downlink}, true},
        {"one-stream", {downlink}, false},
        {"client-dozes", {downlink}, false},
        {"call-priority", {}, false},
        {"probe-storm", {roaming}, false},
        {"rate-limit", {}, false},
        {"ap-uplink", {}, true},
    };
    const auto& rows = HintEngine::rules();
    // Guards the list above rather than the table: dropping a rule from both at once would
    // otherwise go unnoticed. The number has to be raised by hand with each new rule.
    ASSERT_EQ(expected.size(), 51u);
    // An assertion and not an expectation, because the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Adds the expected rule's name to each failure in this round, since the comparisons below
        // print no name of their own.
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name.rawValue, expected[i].name);
        EXPECT_EQ(rows[i].questions, expected[i].questions);
        EXPECT_EQ(rows[i].grades, expected[i].grades);
    }
}
