// The facts of the window's roams: which roams, the AP's steering signs before each, a fall-back
// after a refused fast transition, the fast-transition offer and the two APs' signals. The APs'
// signals come from beacons through the analyzer; roams and events are set in the context.

#include "hints/facts/History.hpp"
#include "MistViewEdit.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Checks the facts that HintFacts::collectRoams and RoamFact::make derive from a session's roams.
// Most tests fill a Roaming with roams, events, table entries and a Mist view; its context() puts
// them over a copy of the feed's analyzer, and facts() or only() collects from that. The two
// randomized tests instead compare the prepared lookups, RefusedTransitions and the History's roam
// index, with plain walks over every roam, which serve as the expected answer. Roams made here run
// from storyAP1 to storyAP2 and are completed unless a test changes them.
Roam roam(double start, MACAddress from = storyAP1, MACAddress to = storyAP2) {
    Roam r;
    r.from = from;
    r.to = to;
    r.start = start;
    r.outcome = Roam::Outcome::completed();
    return r;
}

// The AP defaults to storyAP1, the AP that roam() leaves, so an event counts as coming from the
// old AP unless a test names another one.
Event event(double time, bool fromClient, Event::Kind kind, MACAddress ap = storyAP1) {
    Event e;
    e.time = time;
    e.fromClient = fromClient;
    e.kind = std::move(kind);
    e.ap = ap;
    return e;
}

// Holds a test's inputs and builds a fresh session and context from them at each call, so a test
// may change a field and collect again. The feed itself is never altered.
struct Roaming {
    SessionFeed feed;
    std::vector<Roam> roams;
    std::optional<Roam> pending;
    std::vector<Event> events;
    std::optional<TimeWindow> window;
    std::optional<MistView> mist;
    ClockModel clock = ClockModel({ClockOffset{-1.5, 0.01, 0}});
    std::vector<BSSEntry> table; // put into the session's table, over the feed's entries

    // The feed's session with the roams and entries above, judged against the feed's own History.
    // A context reads its session in place: the one made last holds until the next is made.
    mutable std::optional<SessionAnalyzer> session;

    HintFacts::Context context() const {
        session = feed.analyzer;
        session->clientRoams.roams = roams;
        session->clientRoams.pending = pending;
        // Assigning by BSSID replaces an entry that the feed's beacons made for the same AP and
        // adds one where there was none.
        for (const BSSEntry& entry : table) session->table.entries[entry.bssid] = entry;
        auto context = HintFacts::Context::collect(*session, window, veltrane::testing::sharedMist(mist), HintConfiguration::defaults(), clock,
                                                   std::make_shared<const HintFacts::History>(feed.history()));
        // Throws away the events collected from the feed, so that only the test's own events
        // count. The positions are rebuilt afterwards because they have to describe the new list,
        // not the one collect() saw.
        context.events = ChunkedList<Event>();
        for (const auto& e : events) context.events.push_back(e);
        context.eventPositions = std::make_shared<const EventPositions>(context.events);
        return context;
    }
    HintFacts facts() const {
        HintFacts facts;
        // Cleared first, so that a test that later reads 6 knows that collectRoams wrote it.
        facts.weakerRoamMargin = 0;
        HintFacts::collectRoams(context(), facts);
        return facts;
    }
    HintFacts::RoamFact only() const {
        const auto all = facts().roams;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns one. The default fact keeps front() from being
        // called on an empty list.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? HintFacts::RoamFact{} : all.front();
    }
};

// The fall-back test as it was: every roam of the session against the roam.
bool walkedFallback(const Roam& roam, const std::vector<Roam>& all) {
    const auto attempt = [](const Roam& q) {
        if (q.authAlgorithm == 2) return true;
        return q.reassociation && q.akm && AKM::ftSuites().contains(*q.akm);
    };
    return std::any_of(all.begin(), all.end(), [&](const Roam& q) {
        return q.outcome.kind == Roam::Outcome::Case::refused && q.to == roam.to && q.start < roam.start &&
               roam.start - q.start <= HintFacts::RoamFact::lookBack && attempt(q);
    });
}

} // namespace

TEST(RoamFacts, TheWindowsRoamsWithThePendingOneLast) {
    Roaming r;
    r.roams = {roam(5), roam(12), roam(18)};
    r.pending = roam(19);
    r.pending->outcome = Roam::Outcome::incomplete();
    // The window includes its end, so the pending roam at 19 s belongs to it and follows the filed
    // ones at 12 and 18 s; the roam at 5 s is left out.
    r.window = TimeWindow{10, 19};
    const auto facts = r.facts();
    EXPECT_EQ(facts.weakerRoamMargin, 6.0);
    ASSERT_EQ(facts.roams.size(), 3u);
    EXPECT_EQ(facts.roams[0].time, 12.0);
    EXPECT_EQ(facts.roams[2].time, 19.0);
    EXPECT_EQ(facts.roams[2].outcome, "incomplete");
    EXPECT_EQ(facts.roams[0].from, storyAP1.description());
    EXPECT_EQ(facts.roams[0].to, storyAP2.description());
}

TEST(RoamFacts, RecordFieldsOfTheRoam) {
    Roaming r;
    Roam refused = roam(10);
    refused.outcome = Roam::Outcome::refused(17);
    refused.rejoined = 9.0;
    refused.left = 9.5;
    refused.pmkid = true;
    refused.akm = 2;
    refused.clientSignal = -61;
    r.roams = {refused};
    auto fact = r.only();
    EXPECT_EQ(fact.outcome, "refused");
    EXPECT_EQ(fact.status, 17);
    // The plain difference, 9.0 - 9.5, would be -0.5 s; time off the air does not go below 0.
    EXPECT_EQ(fact.offAir, 0.0); // rejoined before left
    EXPECT_FALSE(fact.duration);
    EXPECT_TRUE(fact.pmkid);
    EXPECT_EQ(fact.clientSignal, -61.0); // no band known: no offset

    Roam done = roam(10);
    done.done = 10.25;
    r.roams = {done};
    fact = r.only();
    EXPECT_FALSE(fact.offAir);
    EXPECT_EQ(fact.duration, 0.25); // from the start without `left`
    EXPECT_FALSE(fact.status);
}

TEST(RoamFacts, SteeringSignsBeforeTheRoam) {
    using K = Event::Kind;
    // No reason could be read from the frame. The flag is false here; the case of an unprotected
    // frame that lacked a reason sets it to true, and there Mist's reason 3 does not overrule the
    // sign.
    const auto protectedDeauth = K::Deauthentication{std::nullopt, false};
    // Makes a Mist view with a single disconnect at storyAP1, 2.5 s from the deauthentication's
    // time on the Mac, close enough for the two to be matched.
    const auto mistReason = [](std::int64_t reason) {
        MistView view;
        MistView::Disconnect d;
        // The roam starts at 100 s; the deauthentication at 98 s is 99.5 s on the Mac.
        d.time = 102;
        d.reason = reason;
        d.bssid = storyAP1;
        view.disconnects = {d};
        return view;
    };
    struct Case {
        std::string name;
        std::vector<Event> events;
        std::optional<MistView> mist;
        bool steered;
        bool sentByAP;
    };
    // Steered means that there was a sign of steering, sentByAP that the sign is plainly the AP's.
    // A request 0.4 s after the client's query is only its answer; at 0.6 s it counts by itself.
    // The look-back includes exactly 5 s. For a protected deauthentication Mist's reason decides:
    // 12 confirms steering, 3 rules it out, and with no report for that AP the sign stays, but
    // unconfirmed.
    const std::vector<Case> cases{
        {"a BTM request 0.4 s after the client's query",
         {event(98, true, K::BtmQuery{}), event(98.4, false, K::BtmRequest{})}, std::nullopt, false, false},
        {"a BTM request 0.6 s after the client's query",
         {event(98, true, K::BtmQuery{}), event(98.6, false, K::BtmRequest{})}, std::nullopt, true, true},
        {"a protected action of the AP", {event(99, false, K::ProtectedAction{})}, std::nullopt, true, false},
        {"a BTM request 5.0 s before", {event(95, false, K::BtmRequest{})}, std::nullopt, true, true},
        {"a BTM request 5.01 s before", {event(94.99, false, K::BtmRequest{})}, std::nullopt, false, false},
        {"a BTM request after the start", {event(100.01, false, K::BtmRequest{})}, std::nullopt, false, false},
        {"the client's own request", {event(99, true, K::BtmRequest{})}, std::nullopt, false, false},
        {"a protected deauthentication, Mist reason 12", {event(98, false, protectedDeauth)}, mistReason(12), true,
         true},
        {"a protected deauthentication, Mist reason 3", {event(98, false, protectedDeauth)}, mistReason(3), false,
         false},
        {"a protected deauthentication without Mist", {event(98, false, protectedDeauth)}, std::nullopt, true, false},
        {"an unprotected deauthentication that lacked a reason",
         {event(98, false, K::Deauthentication{std::nullopt, true})}, mistReason(3), true, false},
        {"a disassociation with reason 12", {event(98, false, K::Disassociation{12, false})}, std::nullopt, true, true},
        {"Mist's report of another AP",
         {event(98, false, protectedDeauth, storyAP2)}, mistReason(3), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Roaming r;
        r.roams = {roam(100)};
        r.events = c.events;
        r.mist = c.mist;
        const auto fact = r.only();
        EXPECT_EQ(fact.steered, c.steered);
        EXPECT_EQ(fact.sentByAP, c.sentByAP);
    }
}

TEST(RoamFacts, FallbackAfterARefusedFastTransition) {
    struct Case {
        double before;
        std::optional<std::int64_t> algorithm;
        bool fallback;
    };
    // Algorithm 2 is fast transition and 0 is open authentication, which is no such attempt. A
    // refusal 5 s earlier still counts and one 6 s earlier doesn't; at 0 s the two starts are
    // equal, so neither roam comes before the other.
    const Case cases[] = {{3, 2, true}, {5, 2, true}, {6, 2, false}, {3, 0, false}, {0, 2, false}};
    for (const auto& c : cases) {
        Roaming r;
        Roam refused = roam(100 - c.before);
        refused.outcome = Roam::Outcome::refused(53);
        refused.authAlgorithm = c.algorithm;
        Roam full = roam(100);
        r.roams = {refused, full};
        // Leaves out the refused roam unless both start at 100 s, hence one fact or two. The
        // fall-back must still be found, so the search has to cover the session's roams and not
        // just the window's.
        r.window = TimeWindow{99.5, 101};
        const auto facts = r.facts();
        ASSERT_EQ(facts.roams.size(), c.before == 0 ? 2u : 1u);
        EXPECT_EQ(facts.roams.back().fallback, c.fallback) << c.before << " s before";
    }
    // A reassociation with an FT suite is a fast-transition attempt too.
    Roaming r;
    // No authentication algorithm is set here, so only the reassociation with suite 4 can mark
    // this as an attempt.
    Roam refused = roam(97);
    refused.outcome = Roam::Outcome::refused(53);
    refused.reassociation = true;
    refused.akm = 4;
    r.roams = {refused, roam(100)};
    EXPECT_TRUE(r.facts().roams.back().fallback);
}

TEST(RoamFacts, FastTransitionOfferedByTheOldAPWhenTheNewOneIsUnknown) {
    Roaming r;
    BSSEntry old(storyAP1, 0);
    old.rsn = RSN{};
    // Suite 2 is PSK and 4 its fast-transition counterpart. A roam that used 2 could therefore
    // have used 4 at the old AP, which gives true; the new AP is not in the table and can't
    // answer.
    old.rsn->akms = {2, 4};
    old.mobilityDomain = MobilityDomain{1, false};
    Roam unknown = roam(100, storyAP1, *MACAddress::parse("02:00:00:00:0e:0e"));
    unknown.akm = 2;
    r.roams = {unknown};
    r.table = {old};
    // Both make() calls below share this context, so nothing may call r.context() again in
    // between.
    const auto context = r.context();
    EXPECT_EQ(HintFacts::RoamFact::make(unknown, context).offersFT, true);
    // A full login without an AKM is 802.1X, whose FT suite the old AP does not list.
    Roam login = unknown;
    login.akm = std::nullopt;
    login.eap = true;
    EXPECT_EQ(login.method(), Roam::Method::fullLogin);
    EXPECT_EQ(HintFacts::RoamFact::make(login, context).offersFT, false);
}

TEST(RoamFacts, SignalChangeAndItsAge) {
    struct Case {
        double heard; // start of the second of the last beacons, before the roam
        std::optional<double> heardBefore;
    };
    // Heard 8 s before, the beacons fall at 192.2 and 192.3 s, in the second that ends at 193 s,
    // which is 7 s before the roam at 200 s. With 3 the second ends only 2 s before, recent enough
    // for no age to be given.
    const Case cases[] = {{8, 7.0}, {3, std::nullopt}};
    for (const auto& c : cases) {
        Roaming r;
        r.feed.beacon(200 - c.heard + 0.2, storyAP1, -60);
        r.feed.beacon(200 - c.heard + 0.3, storyAP2, -53);
        r.roams = {roam(200)};
        const auto fact = r.only();
        ASSERT_TRUE(fact.signalChange) << c.heard;
        // The new AP's -53 less the old AP's -60 gives +7 dB; a positive change means a stronger
        // new AP.
        EXPECT_DOUBLE_EQ(*fact.signalChange, 7.0);
        EXPECT_EQ(fact.signalHeardBefore, c.heardBefore) << c.heard;
        EXPECT_TRUE(fact.sameBand);
    }
    Roaming r;
    r.feed.beacon(195.2, storyAP1, -60);
    r.roams = {roam(200)};
    // With beacons from the old AP alone there is no second signal to subtract and no band to
    // compare.
    EXPECT_FALSE(r.only().signalChange);
    EXPECT_FALSE(r.only().sameBand);
}

// The refused attempts gathered once give every roam the fall-back the walk over all roams gave:
// roams filed in time order or not, starts repeated, not numbers or infinite, asked about at and
// around the 5 s limit.
TEST(RoamFacts, RefusedTransitionsAreFoundAsTheWalkFoundThem) {
    // A fixed seed and a plain remainder give the same lists on every platform; the results of the
    // standard distributions may differ between libraries.
    std::mt19937 random(59);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The double 0 makes equal starts common, and 4.9, 5 and 5.1 put neighbours on either side of
    // the limit.
    const double steps[] = {0, 0, 0.5, 1, 2.5, 4.9, 5, 5.1, 7};
    int fellBack = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Roam> all;
        double start = 100;
        for (int k = 0; k < 1 + round % 40; ++k) {
            start += steps[pick(static_cast<int>(std::size(steps)))];
            Roam r = roam(start, storyAP1, pick(3) == 0 ? storyAP1 : storyAP2);
            if (pick(3) != 0) r.outcome = Roam::Outcome::refused(53);
            const std::optional<std::int64_t> algorithms[] = {std::nullopt, 0, 2};
            r.authAlgorithm = algorithms[pick(3)];
            r.reassociation = pick(2) == 0;
            r.akm = pick(2) == 0 ? 4 : 2;
            all.push_back(r);
        }
        // Two rounds in three swap starts with later roams, which breaks the time order. Half of
        // those also get NaN and both infinities, where a search that relies on sorted starts
        // could go astray.
        if (round % 3 != 0)
            for (std::size_t k = 0; k + 1 < all.size(); ++k)
                if (pick(3) == 0) std::swap(all[k].start, all[k + 1 + static_cast<std::size_t>(pick(static_cast<int>(all.size() - k - 1)))].start);
        if (round % 3 == 2)
            for (const double odd : {std::nan(""), infinity, -infinity}) all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))].start = odd;
        const HintFacts::RoamFact::RefusedTransitions refused(all);

        // Asks about the roams themselves and about made-up ones at, just beyond and inside the
        // limit, to both APs, so that the target is tested as well as the time.
        std::vector<Roam> asked = all;
        for (const auto& r : all)
            for (const double shift : {0.0, 5.0, 5.0000001, -0.5, 0.25})
                for (const MACAddress to : {storyAP1, storyAP2}) asked.push_back(roam(r.start + shift, storyAP1, to));
        for (const double odd : {std::nan(""), infinity, -infinity}) asked.push_back(roam(odd));
        for (const auto& r : asked) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", roam at " << r.start);
            const bool expected = walkedFallback(r, all);
            EXPECT_EQ(refused.before(r), expected);
            fellBack += expected ? 1 : 0;
        }
    }
    // Guards against an empty success: if hardly any roam fell back, a lookup that always said no
    // could agree with the walk.
    EXPECT_GT(fellBack, 1000);
}

// The History's index of the client's roams gives each window the roams a walk over every roam of
// the session gave, in the same order, and the refusals it tells from refused roams are the walk's:
// random lists in order and out of it, with equal starts, starts that are not numbers, and window
// edges and refusal times on a roam's start and exactly its 5 s after.
TEST(RoamFacts, TheIndexedRoamsAreTheWalksRoams) {
    std::mt19937 random(61);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const double steps[] = {0, 0.5, 1, 2.5, 5, 7};
    constexpr double within = 5;
    int found = 0;
    int refusedNear = 0;
    for (int round = 0; round < 120; ++round) {
        SessionFeed feed;
        std::vector<Roam> all;
        double start = 10;
        for (int k = 0; k < 1 + round % 30; ++k) {
            start += steps[pick(static_cast<int>(std::size(steps)))];
            Roam r = roam(start, storyAP1, pick(2) == 0 ? storyAP1 : storyAP2);
            if (pick(2) == 0) r.outcome = Roam::Outcome::refused(pick(2) == 0 ? 53 : 17);
            r.authAlgorithm = pick(2) == 0 ? std::optional<std::int64_t>(2) : std::nullopt;
            all.push_back(r);
        }
        if (round % 3 == 1)
            for (std::size_t k = 0; k + 1 < all.size(); ++k)
                if (pick(3) == 0) std::swap(all[k].start, all[k + 1].start);
        if (round % 3 == 2) all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))].start = std::nan("");
        // In even rounds the last roam is filed as the pending one, in odd rounds all are filed as
        // finished. Either way the session holds the same roams in the same order as the list that
        // is walked.
        feed.analyzer.clientRoams.roams.assign(all.begin(), all.end() - (round % 2 == 0 ? 1 : 0));
        if (round % 2 == 0) feed.analyzer.clientRoams.pending = all.back();
        // Made after the roams are in place, because the index has to cover them.
        const auto history = std::make_shared<const HintFacts::History>(feed.history());
        ASSERT_NE(history->clientRoams(feed.analyzer.clientRoams), nullptr);

        const HintFacts::RoamFact::RefusedTransitions refused(all);
        for (const Roam& edge : all) {
            // One window starts and the other ends exactly on a roam's start, so a wrong choice at
            // either edge would show.
            for (const TimeWindow window : {TimeWindow{edge.start, edge.start + 10}, TimeWindow{edge.start - 10, edge.start}}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", window " << window.start);
                const auto context =
                    HintFacts::Context::collect(feed.analyzer, window, nullptr, HintConfiguration::defaults(), {}, history);
                std::vector<HintFacts::RoamFact> walked;
                // Walks in the list's own order, not by time, so collectRoams must keep the filed
                // order even where starts are swapped.
                for (const Roam& r : all)
                    if (context.inWindow(r.start)) walked.push_back(HintFacts::RoamFact::make(r, context, refused));
                HintFacts facts;
                HintFacts::collectRoams(context, facts);
                EXPECT_EQ(facts.roams, walked);
                found += static_cast<int>(walked.size());
            }
            for (const double time : {edge.start, edge.start + within, edge.start + 2, edge.start - 0.5, std::nan("")})
                for (const std::int64_t status : {53, 17}) {
                    // Both ends count: a refusal at 20 s holds for times from 20 to 25 s. The
                    // status must match too, and a time or start that is NaN matches nothing.
                    const bool expected = std::any_of(all.begin(), all.end(), [&](const Roam& r) {
                        return r.outcome.kind == Roam::Outcome::Case::refused && r.outcome.status == status &&
                               r.start <= time && time <= r.start + within;
                    });
                    EXPECT_EQ(history->clientRoamIndex->refusedWithin(time, status, within), expected)
                        << "round " << round << ", at " << time << ", status " << status;
                    refusedNear += expected ? 1 : 0;
                }
        }
    }
    // Both counts show that the comparisons met enough real matches, not just empty lists and
    // refusals that were never there.
    EXPECT_GT(found, 1000);
    EXPECT_GT(refusedNear, 500);
}
