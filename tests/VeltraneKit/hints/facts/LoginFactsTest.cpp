// The login and key facts of a window. Join attempts are told as frames through the analyzer;
// handshakes, EAP exchanges and SAE outcomes are set in the link's History directly, since their
// own building is tested with the History.

#include "hints/facts/History.hpp"
#include "MistViewEdit.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using M = EapolKeyMessage;

// The handshake is marked ended, so a shorter message list stands for one that stopped there: M1
// and M2 alone is a stall after M2, all four is a completed login. The flags eapBefore and
// pmkidAssociation keep their defaults; a test that needs them sets them on the result.
KeyHandshake handshake(double start, std::vector<EapolKeyMessage> messages, std::optional<std::int64_t> akm = 2) {
    KeyHandshake h;
    h.start = start;
    h.messages = std::move(messages);
    h.akm = akm;
    h.ended = true;
    return h;
}

// An empty end stands for an exchange whose finish is not known. Waits, alerts and the client-left
// flags are not parameters, so tests set those on the returned value before putting it into the
// link.
EAPExchange exchange(double start, std::optional<double> end, EAPExchange::Outcome outcome,
                     std::vector<double> latencies = {}) {
    EAPExchange e;
    e.start = start;
    e.end = end;
    e.outcome = outcome;
    e.radiusLatencies = std::move(latencies);
    return e;
}

Event clientJoin(double time) {
    Event e;
    e.time = time;
    e.fromClient = true;
    e.kind = Event::Kind::AssociationRequest{};
    return e;
}

// A window's login facts over a link history made by hand; `events` stand for the link's events.
struct Login {
    // The hand-made link replaces the client link of the history, while the events list replaces
    // the frames of the feed. The two are independent: a handshake put into the link adds no
    // event.
    HintFacts::LinkHistory link;
    std::vector<Event> events;
    std::optional<TimeWindow> window;
    std::optional<MistView> mist;
    ClockModel clock;

    // The feed here is told no frames; it only supplies an analyzer and a base history. The
    // history is copied so that its client link can be swapped before collect receives it.
    HintFacts::Context context() const {
        SessionFeed feed;
        auto history = std::make_shared<HintFacts::History>(feed.history());
        history->client = link;
        auto context = HintFacts::Context::collect(feed.analyzer, window, veltrane::testing::sharedMist(mist), HintConfiguration::defaults(), clock,
                                                   history);
        // The event list is replaced after collect, so whatever indexes into it must be rebuilt
        // from the new list: first the positions, then the candidate range, which spans all events
        // whatever the window is.
        context.events = ChunkedList<Event>();
        for (const auto& event : events) context.events.push_back(event);
        context.eventPositions = std::make_shared<const EventPositions>(context.events);
        context.candidates = {0, events.size()};
        return context;
    }
    // Runs the login collector alone on default facts. Each call builds a new context, so a test
    // can change the link or the window between two calls and see the effect.
    HintFacts facts() const {
        HintFacts facts;
        HintFacts::collectLogin(context(), facts);
        return facts;
    }
};

} // namespace

// Comparing with a default HintFacts checks that the collector leaves the facts untouched, rather
// than checking single fields.
TEST(LoginFacts, WithoutAClientLinkNothingIsSet) {
    SessionFeed feed(std::nullopt);
    feed.beacon(1, storyAP1, -50);
    HintFacts facts;
    HintFacts::collectLogin(feed.context(), facts);
    EXPECT_EQ(facts, HintFacts{});
}

TEST(LoginFacts, HandshakesBelongToTheWindowOfTheirStart) {
    Login login;
    login.window = TimeWindow{10, 20};
    // With the window 10 to 20, the start at 9.5 is left out and three remain. The one at 12 stops
    // after M2, and its AKM 8 makes it an afterSAE stall; the one at 14 stops after M3; the one at
    // 16 completes and gives connected.
    login.link.handshakes = {handshake(9.5, {M::m1, M::m2}), handshake(12, {M::m1, M::m2}, 8),
                             handshake(14, {M::m1, M::m2, M::m3}), handshake(16, {M::m1, M::m2, M::m3, M::m4})};
    const auto facts = login.facts();
    EXPECT_EQ(facts.keyHandshakes, 3);
    EXPECT_TRUE(facts.stalledAfterM2);
    EXPECT_EQ(facts.stallTime, 12.0);
    EXPECT_EQ(facts.stall, HintFacts::Stall::afterSAE);
    ASSERT_EQ(facts.m3Stalls.size(), 1u);
    EXPECT_EQ(facts.m3Stalls[0].time, 14.0);
    EXPECT_TRUE(facts.loginCaptured);
    EXPECT_TRUE(facts.connected);

    // The one stalled before the window is not this window's.
    login.window = TimeWindow{9.6, 11};
    const auto earlier = login.facts();
    EXPECT_FALSE(earlier.stalledAfterM2);
    EXPECT_EQ(earlier.keyHandshakes, 0);
}

// The cases also fix precedence. AKM 6 gives passphrase and 24 gives afterSAE even with an EAP
// exchange before, and AKM 1 gives login even with a PMKID. With no AKM the PMKID alone leads to
// cachedKey, while AKM 5 with neither flag gives no kind at all.
TEST(LoginFacts, StallKindByAKM) {
    struct Case {
        std::optional<std::int64_t> akm;
        bool eapBefore;
        bool pmkid;
        std::optional<HintFacts::Stall> kind;
    };
    const Case cases[] = {
        {6, true, true, HintFacts::Stall::passphrase},   {24, true, false, HintFacts::Stall::afterSAE},
        {18, false, false, HintFacts::Stall::afterSAE},  {1, true, true, HintFacts::Stall::login},
        {std::nullopt, false, true, HintFacts::Stall::cachedKey}, {5, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        Login login;
        auto h = handshake(1, {M::m1, M::m2}, c.akm);
        h.eapBefore = c.eapBefore;
        h.pmkidAssociation = c.pmkid;
        login.link.handshakes = {h};
        EXPECT_EQ(login.facts().stall, c.kind) << "akm " << c.akm.value_or(-1);
    }
}

TEST(LoginFacts, UnansweredJoinsFromFrames) {
    struct Case {
        double answer; // after the first attempt at 10 s
        std::int64_t unanswered;
        std::optional<double> time;
    };
    // The second attempt, 0.5 s after the first, is never answered.
    const Case cases[] = {{1.0, 0, std::nullopt}, {1.01, 1, 10.0}};
    for (const auto& c : cases) {
        SessionFeed s;
        s.authentication(10, storyClient, storyAP1, 1);
        s.authentication(10 + c.answer, storyAP1, storyClient, 2);
        HintFacts facts;
        HintFacts::collectLogin(s.context(TimeWindow{0, 30}), facts);
        EXPECT_EQ(facts.unansweredJoins, c.unanswered) << "answer after " << c.answer;
        EXPECT_EQ(facts.unansweredJoinTime, c.time);
        EXPECT_TRUE(facts.loginCaptured);
    }
    // The answer at 10.2 precedes the second request at 10.5, so it can only settle the first. One
    // join stays unanswered, and its time is that of the second request.
    SessionFeed s;
    s.authentication(10, storyClient, storyAP1, 1);
    s.authentication(10.2, storyAP1, storyClient, 2);
    s.authentication(10.5, storyClient, storyAP1, 1);
    HintFacts facts;
    HintFacts::collectLogin(s.context(TimeWindow{0, 30}), facts);
    EXPECT_EQ(facts.unansweredJoins, 1);
    EXPECT_EQ(facts.unansweredJoinTime, 10.5);
}

TEST(LoginFacts, AJoinSoonAfterAFailedLoginIsTheClientTryingAgain) {
    struct Case {
        double after;
        bool successBetween;
        std::int64_t unanswered;
    };
    // The failure ends at 10, so the joins fall at 100, 131, 100 and 10. A join 90 s later, or at
    // the very moment of the failure, is a retry and not counted; 121 s later it is. A completed
    // handshake at 50 in between ends the link to the failure, so the join at 100 counts again.
    const Case cases[] = {{90, false, 0}, {121, false, 1}, {90, true, 1}, {0, false, 0}};
    for (const auto& c : cases) {
        Login login;
        login.link.exchanges = {exchange(5, 10, EAPExchange::Outcome::failure)};
        if (c.successBetween) login.link.handshakes = {handshake(50, {M::m1, M::m2, M::m3, M::m4})};
        login.events = {clientJoin(10 + c.after)};
        EXPECT_EQ(login.facts().unansweredJoins, c.unanswered) << c.after << " s after";
    }
}

TEST(LoginFacts, EAPFailureAndTheRADIUSReject) {
    struct Case {
        std::optional<double> end;
        double reject; // Mac clock
        double failureTime;
        bool rejected;
    };
    // The sensor clock is 2 s ahead: a failure at 50 s is 48 s on the Mac.
    const Case cases[] = {{50, 51.0, 50, true}, {50, 51.1, 50, false}, {50, 45, 50, true},
                          {std::nullopt, 39.5, 40, true}};
    for (const auto& c : cases) {
        Login login;
        login.clock = ClockModel({ClockOffset{2.0, 0.01, 0}});
        auto failed = exchange(40, c.end, EAPExchange::Outcome::failure);
        failed.failureWait = 1.5;
        failed.clientAlert = true;
        // The earlier failure carries no wait and no alert, so the expected values show that the
        // latest failure is the one reported.
        login.link.exchanges = {exchange(30, 31, EAPExchange::Outcome::failure), failed};
        login.mist = MistView{};
        login.mist->radiusRejects = {c.reject};
        const auto facts = login.facts();
        EXPECT_TRUE(facts.eapFailure);
        EXPECT_EQ(facts.eapFailureTime, c.failureTime);
        EXPECT_EQ(facts.eapFailureWait, 1.5);
        EXPECT_TRUE(facts.eapClientAlert);
        EXPECT_EQ(facts.eapRejectedByRADIUS, c.rejected) << "reject at " << c.reject;
        EXPECT_FALSE(facts.connected);
    }
    // Without a Mist view there are no rejects to compare with, so the failure is never called
    // rejected by RADIUS.
    Login noMist;
    noMist.link.exchanges = {exchange(40, 50, EAPExchange::Outcome::failure)};
    EXPECT_FALSE(noMist.facts().eapRejectedByRADIUS);
}

TEST(LoginFacts, ClientLeftTheLastExchange) {
    Login login;
    auto left = exchange(20, 25, EAPExchange::Outcome::incomplete);
    left.clientLeft = true;
    left.clientHeard = true;
    login.link.exchanges = {exchange(10, 11, EAPExchange::Outcome::success), left};
    EXPECT_EQ(login.facts().eapClientLeft, 25.0);
    EXPECT_TRUE(login.facts().eapClientHeard);
    // Once a later exchange follows, here a success at 30, the departure is no longer the last
    // word and both facts stay unset.
    login.link.exchanges = {left, exchange(30, 31, EAPExchange::Outcome::success)};
    EXPECT_FALSE(login.facts().eapClientLeft);
    EXPECT_FALSE(login.facts().eapClientHeard);
}

TEST(LoginFacts, ConnectedAtTheWindowsEnd) {
    // Protected data before the window still shows the connection standing.
    Login before;
    before.window = TimeWindow{10, 20};
    before.link.protectedSeconds.push_back({5, 5.1, 5.9});
    EXPECT_TRUE(before.facts().connected);
    before.link.protectedSeconds = {};
    // Data seen only after the window's end at 20 says nothing about the state at that end.
    before.link.protectedSeconds.push_back({25, 25.1, 25.9});
    EXPECT_FALSE(before.facts().connected);

    // A completed handshake and then an SAE confirm failure: the failure is the latest word.
    Login later;
    later.window = TimeWindow{10, 20};
    later.link.handshakes = {handshake(12, {M::m1, M::m2, M::m3, M::m4})};
    later.link.saeConfirmFailures = {15};
    const auto context = later.context();
    // The outcome is asked for at 20, the window's end, and the collected facts must agree with
    // it.
    const auto outcome = later.link.loginOutcome(20, context);
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(outcome.failedToConnect);
    EXPECT_FALSE(later.facts().connected);
    EXPECT_EQ(later.facts().saeConfirmFailures, 1);
    EXPECT_EQ(later.facts().saeConfirmFailureTime, 15.0);

    // The two flags are not opposites: a link with no evidence is neither connected nor failed.
    Login nothing;
    const auto none = nothing.link.loginOutcome(std::nullopt, nothing.context());
    EXPECT_FALSE(none.connected);
    EXPECT_FALSE(none.failedToConnect);
}

TEST(LoginFacts, WorstRADIUSWaits) {
    Login login;
    auto first = exchange(10, 12, EAPExchange::Outcome::success, {0.2, 0.5});
    auto second = exchange(20, 22, EAPExchange::Outcome::success, {0.5});
    auto cut = exchange(30, 33, EAPExchange::Outcome::incomplete, {0.1});
    cut.unanswered = EAPExchange::Unanswered{0.4, EAPExchange::Unanswered::End::apDisconnect};
    // The worst waits are 0.5, 0.5 and 0.4. The unanswered wait is still reported, although the
    // time belongs to the first exchange.
    login.link.exchanges = {first, second, cut};
    auto facts = login.facts();
    // Equal worst waits: the earlier exchange.
    EXPECT_EQ(facts.radiusTime, 10.0);
    EXPECT_EQ(facts.radiusLatencyMax, 0.5);
    EXPECT_EQ(facts.radiusUnanswered, cut.unanswered);

    // An unanswered wait of 2.0 now outranks 0.5 and moves the time to 30, but radiusLatencyMax
    // covers answered requests only and stays 0.5.
    cut.unanswered->wait = 2.0;
    login.link.exchanges = {first, cut};
    facts = login.facts();
    EXPECT_EQ(facts.radiusTime, 30.0);
    EXPECT_EQ(facts.radiusLatencyMax, 0.5);

    // With no waits at all the time falls back to the first exchange, and the maximum stays empty.
    login.link.exchanges = {exchange(40, 41, EAPExchange::Outcome::success), exchange(50, 51, EAPExchange::Outcome::success)};
    EXPECT_EQ(login.facts().radiusTime, 40.0);
    EXPECT_FALSE(login.facts().radiusLatencyMax);
}

TEST(LoginFacts, SAEFailuresOfTheWindow) {
    Login login;
    login.window = TimeWindow{10, 20};
    // Each entry is a time and a status. The window keeps 12 and 18, with statuses in order and
    // the time of the later one, whereas credentialFailures takes no window and returns all four
    // times.
    login.link.saeFailures = {{5, 1}, {12, 15}, {18, 77}, {25, 1}};
    const auto facts = login.facts();
    EXPECT_EQ(facts.saeStatuses, (std::vector<std::int64_t>{15, 77}));
    EXPECT_EQ(facts.saeTime, 18.0);
    EXPECT_EQ(login.link.credentialFailures(), (std::vector<double>{5, 12, 18, 25}));
}
