/*
 * Runs whole stories through the chain of facts, report, inputs and readouts, with no value set by
 * hand in between. `judged` does this for a story and keeps every stage, and `of` picks one
 * question's readout. Each test then compares what the user would read, so a failure can come from
 * any stage of the chain. The stories cover a failed login, a healthy session and a busy channel.
 */
#include "hints/engine/Readout.hpp"

#include "hints/engine/Judging.hpp"

#include "SessionStories.hpp"

#include <gtest/gtest.h>

#include <functional>

// Whole sessions told on the air, judged as the report judges them, and their six readouts as the
// user reads them beside the verdict.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The same thresholds go to the facts, the report and the readouts; with different ones a grade
// and the text explaining it could disagree.
const HintConfiguration configuration = HintConfiguration::defaults();
// No Mist series is given, which is why the healthy session's coverage note reads "no Mist".
const std::optional<MistSeries> noMist;

struct Judged {
    SessionTraffic s;
    HintFacts facts;
    HintReport report;
    std::vector<Readout> readouts;
};

Judged judged(const std::function<void(SessionTraffic&)>& story) {
    Judged j;
    story(j.s);
    // The order is fixed by the data: the facts need the finished story, the report needs the
    // facts, and the readouts need both. No window is given, so the facts cover the whole session.
    j.facts = HintFacts::forWindow(j.s.analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
    j.report = HintEngine::judgeSession(j.facts, j.s.analyzer, configuration, ClockModel{}, false);
    auto inputs = Readout::Inputs::fromFacts(j.facts, ServingLink::derive(j.s.analyzer));
    j.readouts = Readout::Maker::readouts(j.report, j.facts, std::move(inputs), j.s.analyzer, noMist, configuration,
                                          ClockModel{});
    return j;
}

// Uses the enum's value as the index, which holds as long as the readouts come in question order.
// `at` throws if one is missing.
const Readout& of(const Judged& j, Question question) { return j.readouts.at(static_cast<std::size_t>(question)); }

// A join attempt every 5 s with a PSK suite: the handshake's first two messages three times over,
// then the AP's deauthentication.
void wrongPassword(SessionTraffic& s) { s.joinAttempts(0, 2, false); }

void healthy(SessionTraffic& s) {
    // The beacon's first level, −50, is the one the coverage readout shows later; the join and the
    // traffic follow it in time.
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 120);
}

} // namespace

TEST(ReadoutSessions, AWrongPasswordFailsTheLogin) {
    const auto j = judged(wrongPassword);
    // Fatal, because the lookups below index into the readouts.
    ASSERT_EQ(j.readouts.size(), 6u);
    const Readout& connection = of(j, Question::connection);
    EXPECT_EQ(connection.grade, Grade::poor);
    EXPECT_EQ(connection.value, "WPA2");
    EXPECT_EQ(connection.note, "Login failed");
    // The network name stands between a first-strong isolate and its closing mark, so its writing
    // direction cannot spill into the text around it.
    EXPECT_EQ(connection.detail, "\u2068lab\u2069");
    EXPECT_EQ(connection.gradeLabel(), "poor");
    // Nothing flowed, so neither direction is graded.
    for (const Question q : {Question::downlink, Question::uplink}) {
        EXPECT_TRUE(of(j, q).untested);
        EXPECT_EQ(of(j, q).value, "\u2013");
    }
}

TEST(ReadoutSessions, AHealthySessionReadsGoodEverywhereItIsGraded) {
    const auto j = judged(healthy);
    EXPECT_TRUE(j.report.hints.empty());
    const Readout& connection = of(j, Question::connection);
    EXPECT_EQ(connection.grade, Grade::good);
    EXPECT_EQ(connection.value, "WPA2");
    // Both directions are captured well enough here for the sensor's own count, so even 0% is
    // shown and the basis includes the frames sent again.
    for (const Question q : {Question::downlink, Question::uplink}) {
        const Readout& link = of(j, q);
        EXPECT_EQ(link.grade, Grade::good);
        EXPECT_EQ(link.value, "100.0% delivered");
        EXPECT_EQ(link.note, "0% sent again");
        EXPECT_EQ(link.basis, Readout::Basis::deliveryAndSentAgain);
        ASSERT_TRUE(link.detail);
        // The basis line closes the help, after the carried line.
        EXPECT_EQ(link.help.back(), "Graded on delivery and the frames sent again.");
        EXPECT_FALSE(link.window);
    }
    const Readout& coverage = of(j, Question::coverage);
    EXPECT_EQ(coverage.grade, Grade::good);
    EXPECT_EQ(coverage.value, "\u221250 dBm");
    EXPECT_EQ(coverage.note, "no Mist");
    EXPECT_EQ(of(j, Question::roaming).value, "No roam");
    // The channel's detail comes from the serving link derived from the session, not from a
    // finding.
    EXPECT_EQ(of(j, Question::channel).detail, "5 GHz, 80 MHz");
}

TEST(ReadoutSessions, ABusyChannelReadsPoorWithTheFramesSentAgainBothWays) {
    const auto j = judged([](SessionTraffic& s) { s.busyChannel(); });
    const Readout& channel = of(j, Question::channel);
    EXPECT_EQ(channel.grade, Grade::poor);
    EXPECT_EQ(channel.value, "36");
    EXPECT_EQ(channel.note, "Busy channel");
    EXPECT_EQ(channel.detail, "5 GHz, 80 MHz");
    // A graded readout is not untested, even when its grade is poor.
    EXPECT_FALSE(channel.untested);

    // The loss both ways is a note of each direction: its text leads the help and the share sent
    // again is the note, graded fair.
    for (const Question q : {Question::downlink, Question::uplink}) {
        const Readout& link = of(j, q);
        // 20% sent again is over the 15% limit, so it gives Fair in both directions, while the
        // channel itself is poor.
        EXPECT_EQ(link.grade, Grade::fair);
        EXPECT_EQ(link.note, "20% sent again");
        EXPECT_EQ(link.noteGrade, Grade::fair);
        // Fatal, since `front` on an empty help would be undefined.
        ASSERT_FALSE(link.help.empty());
        EXPECT_TRUE(link.help.front().starts_with("Sent again both ways: ")) << link.help.front();
        EXPECT_EQ(link.basis, Readout::Basis::sentAgain);
        EXPECT_EQ(link.gradeLabel(), "fair, by the frames sent again");
    }
}
