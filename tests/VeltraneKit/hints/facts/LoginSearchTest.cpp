// A window's login facts found through the History's index of the login lists equal those of
// walking the whole lists and picking what the window holds (and so does whether the client
// connected after a time): on random lists in and out of time order, with equal times and times
// that are not numbers, and windows before, inside and after them. And a window's work stays what
// it holds however long the session's lists grow.

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using M = EapolKeyMessage;
using LinkHistory = HintFacts::LinkHistory;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// ---- the walk every window did before the lists were indexed, kept as the reference ----

double failureTime(const EAPExchange& exchange) { return exchange.end ? *exchange.end : exchange.start; }

HintFacts::M3Stall m3Stall(const KeyHandshake& handshake) {
    HintFacts::M3Stall stall;
    stall.time = handshake.start;
    stall.m1Acknowledged = handshake.m1Acknowledged > 0;
    stall.m3Attempts = handshake.m3Attempts;
    stall.m3Acknowledged = handshake.m3Acknowledged > 0;
    return stall;
}

template <typename Seconds>
std::optional<double> protectedAtOrBefore(const Seconds& seconds, double time) {
    const double floored = std::floor(time);
    const auto after = std::partition_point(seconds.begin(), seconds.end(), [&](const auto& second) {
        return static_cast<double>(second.second) <= floored;
    });
    const auto index = static_cast<std::size_t>(after - seconds.begin());
    if (index == 0) return std::nullopt;
    const auto& entry = seconds[index - 1];
    if (time >= entry.last) return entry.last;
    if (time >= entry.first) return entry.first;
    if (index == 1) return std::nullopt;
    return seconds[index - 2].last;
}

bool isJoinAttempt(const Event& event) {
    return event.fromClient && (event.kind.is<Event::Kind::Authentication>() ||
                                event.kind.is<Event::Kind::AssociationRequest>());
}

std::vector<double> walkedFailuresInWindow(const LinkHistory& link, const HintFacts::Context& context) {
    std::vector<double> times;
    for (const auto& handshake : link.handshakes)
        if (context.inWindow(handshake.start) && handshake.stoppedAfterM2()) times.push_back(handshake.start);
    for (const auto& exchange : link.exchanges)
        if (context.inWindow(exchange.start) && exchange.outcome == EAPExchange::Outcome::failure)
            times.push_back(failureTime(exchange));
    for (const auto& failure : link.saeFailures)
        if (context.inWindow(failure.time)) times.push_back(failure.time);
    return times;
}

LinkHistory::LoginOutcome walkedLoginOutcome(const LinkHistory& link, std::optional<double> windowEnd,
                                             const HintFacts::Context& context) {
    std::optional<double> up;
    const auto noteUp = [&](double time) { up = up ? std::max(*up, time) : time; };
    for (const auto& handshake : link.handshakes)
        if (context.inWindow(handshake.start) && handshake.completed()) noteUp(handshake.start);
    const auto lastProtected =
        windowEnd ? protectedAtOrBefore(link.protectedSeconds, *windowEnd) : link.lastProtectedData;
    if (lastProtected) noteUp(*lastProtected);

    std::optional<double> down;
    const auto noteDown = [&](double time) { down = down ? std::max(*down, time) : time; };
    for (const double time : walkedFailuresInWindow(link, context)) noteDown(time);
    for (const double time : link.saeConfirmFailures)
        if (context.inWindow(time)) noteDown(time);

    LinkHistory::LoginOutcome outcome;
    if (!up) {
        outcome.failedToConnect = down.has_value();
    } else if (!down) {
        outcome.connected = true;
    } else {
        outcome.connected = *up > *down;
        outcome.failedToConnect = !outcome.connected;
    }
    return outcome;
}

HintFacts walkedLoginFacts(const HintFacts::Context& context) {
    HintFacts facts;
    const LinkHistory* history = (*context.history).client ? &*(*context.history).client : nullptr;
    std::vector<const KeyHandshake*> hs;
    std::vector<const EAPExchange*> ex;
    if (history) {
        for (const auto& handshake : history->handshakes)
            if (context.inWindow(handshake.start)) hs.push_back(&handshake);
        for (const auto& exchange : history->exchanges)
            if (context.inWindow(exchange.start)) ex.push_back(&exchange);

        for (const auto& failure : history->saeFailures)
            if (context.inWindow(failure.time)) {
                facts.saeStatuses.push_back(failure.status);
                facts.saeTime = failure.time;
            }
        for (const double time : history->saeConfirmFailures)
            if (context.inWindow(time)) {
                ++facts.saeConfirmFailures;
                facts.saeConfirmFailureTime = time;
            }
    }

    for (auto it = hs.rbegin(); it != hs.rend(); ++it)
        if ((*it)->stoppedAfterM2()) {
            facts.stalledAfterM2 = true;
            facts.stallTime = (*it)->start;
            facts.stall = HintFacts::stallOf(**it);
            break;
        }
    facts.keyHandshakes = static_cast<std::int64_t>(hs.size());
    for (const auto* handshake : hs)
        if (handshake->stoppedAfterM3()) facts.m3Stalls.push_back(m3Stall(*handshake));

    const EAPExchange* lastFailed = nullptr;
    for (const auto* exchange : ex)
        if (exchange->outcome == EAPExchange::Outcome::failure) lastFailed = exchange;
    if (lastFailed) {
        facts.eapFailure = true;
        facts.eapFailureWait = lastFailed->failureWait;
        facts.eapClientAlert = lastFailed->clientAlert;
    }
    if (!ex.empty() && ex.back()->end && ex.back()->clientLeft) {
        facts.eapClientLeft = ex.back()->end;
        facts.eapClientHeard = ex.back()->clientHeard;
    }
    if (lastFailed) facts.eapFailureTime = failureTime(*lastFailed);

    const std::optional<double> windowEnd = context.window ? std::optional(context.window->end) : std::nullopt;
    facts.connected = history && walkedLoginOutcome(*history, windowEnd, context).connected;

    const auto& events = context.events;
    std::vector<std::size_t> attempts;
    for (std::size_t index = context.candidates.lower; index < context.candidates.upper; ++index)
        if (isJoinAttempt(events[index]) && context.inWindow(events[index].time)) attempts.push_back(index);

    facts.loginCaptured = !hs.empty() || !ex.empty() || !attempts.empty();

    std::size_t first = 0;
    for (std::size_t k = attempts.size(); k-- > 0;)
        if (HintFacts::joinAnswered(attempts[k], events, context.positions())) {
            first = k + 1;
            break;
        }
    const auto failures = history && first < attempts.size() ? history->failureTimes() : LinkHistory::FailureTimes{};
    for (std::size_t k = first; k < attempts.size(); ++k) {
        const double time = events[attempts[k]].time;
        if (history && LinkHistory::followsFailure(failures, time)) continue;
        if (facts.unansweredJoins == 0) facts.unansweredJoinTime = time;
        ++facts.unansweredJoins;
    }

    std::optional<double> latencyMax;
    const EAPExchange::Unanswered* longest = nullptr;
    const EAPExchange* worst = nullptr;
    double worstWait = 0;
    for (const auto* exchange : ex) {
        double wait = 0;
        for (const double latency : exchange->radiusLatencies) {
            latencyMax = latencyMax ? std::max(*latencyMax, latency) : latency;
            wait = std::max(wait, latency);
        }
        if (exchange->unanswered) {
            if (!longest || exchange->unanswered->wait > longest->wait) longest = &*exchange->unanswered;
            wait = std::max(wait, exchange->unanswered->wait);
        }
        if (!worst || wait > worstWait) {
            worst = exchange;
            worstWait = wait;
        }
    }
    facts.radiusLatencyMax = latencyMax;
    if (longest) facts.radiusUnanswered = *longest;
    if (worst) facts.radiusTime = worst->start;
    return facts;
}

// ---- fixtures ----

Event event(double time, bool fromClient, Event::Kind kind) {
    Event e;
    e.time = time;
    e.fromClient = fromClient;
    e.kind = std::move(kind);
    return e;
}

// A window's Context over `link` (made by hand) and `events`, which stand for the link's events.
HintFacts::Context contextOver(const LinkHistory& link, const std::vector<Event>& events,
                               std::optional<TimeWindow> window) {
    SessionFeed feed;
    auto history = std::make_shared<HintFacts::History>(feed.history());
    history->client = link;
    auto context = HintFacts::Context::collect(feed.analyzer, window, nullptr, HintConfiguration::defaults(),
                                               ClockModel{}, history);
    context.events = ChunkedList<Event>();
    for (const auto& e : events) context.events.push_back(e);
    context.eventPositions = std::make_shared<const EventPositions>(context.events);
    context.candidates = {0, events.size()};
    return context;
}

HintFacts searchedLoginFacts(const HintFacts::Context& context) {
    HintFacts facts;
    HintFacts::collectLogin(context, facts);
    return facts;
}

// Random login lists over [0, 30] s. Times come from a coarse grid, so that many are equal, and
// every entry is told apart by a value of its own (an AKM, a count, a wait, a status), so that an
// entry taken out of list order changes the facts.
struct RandomLink {
    std::mt19937 random;
    bool inOrder = true;
    bool withNaN = false;

    double time() {
        if (withNaN && std::uniform_int_distribution<int>(0, 9)(random) == 0) return notANumber;
        return std::uniform_int_distribution<int>(0, 60)(random) / 2.0;
    }
    int upTo(int n) { return std::uniform_int_distribution<int>(0, n)(random); }

    template <typename T, typename Key>
    void order(std::vector<T>& list, Key key) {
        // NaN breaks any order, as late frames do.
        if (inOrder && !withNaN)
            std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    }

    LinkHistory make() {
        LinkHistory link;
        const std::vector<std::vector<M>> messageSets = {
            {M::m1}, {M::m1, M::m2}, {M::m1, M::m2, M::m3}, {M::m1, M::m2, M::m3, M::m4}, {M::m1, M::m2, M::m4}};
        const std::vector<std::optional<std::int64_t>> akms = {2, 8, 1, std::nullopt};
        for (int i = 0, n = upTo(12); i < n; ++i) {
            KeyHandshake h;
            h.start = time();
            h.messages = messageSets[std::size_t(upTo(int(messageSets.size()) - 1))];
            h.akm = akms[std::size_t(upTo(int(akms.size()) - 1))];
            h.eapBefore = upTo(1) == 1;
            h.pmkidAssociation = upTo(1) == 1;
            h.ended = upTo(3) > 0;
            h.m1Acknowledged = upTo(1);
            h.m3Attempts = i + 1;
            h.m3Acknowledged = upTo(1);
            link.handshakes.push_back(h);
        }
        order(link.handshakes, [](const KeyHandshake& h) { return h.start; });

        const std::vector<EAPExchange::Outcome> outcomes = {
            EAPExchange::Outcome::success, EAPExchange::Outcome::failure, EAPExchange::Outcome::incomplete};
        for (int i = 0, n = upTo(10); i < n; ++i) {
            EAPExchange e;
            e.start = time();
            if (upTo(3) > 0) e.end = std::isnan(e.start) ? 1.0 : e.start + upTo(4) / 2.0;
            e.outcome = outcomes[std::size_t(upTo(2))];
            for (int k = 0, latencies = upTo(2); k < latencies; ++k) e.radiusLatencies.push_back(upTo(4) / 4.0);
            if (upTo(2) == 0)
                e.unanswered = EAPExchange::Unanswered{upTo(4) / 4.0, EAPExchange::Unanswered::End::apRestart};
            e.failureWait = 0.01 * (i + 1);
            e.clientAlert = upTo(1) == 1;
            e.clientLeft = upTo(1) == 1;
            e.clientHeard = upTo(1) == 1;
            link.exchanges.push_back(e);
        }
        order(link.exchanges, [](const EAPExchange& e) { return e.start; });

        for (int i = 0, n = upTo(8); i < n; ++i) link.saeFailures.push_back({time(), 100 + i});
        order(link.saeFailures, [](const LinkHistory::SAEFailure& f) { return f.time; });
        for (int i = 0, n = upTo(6); i < n; ++i) link.saeConfirmFailures.push_back(time());
        order(link.saeConfirmFailures, [](double t) { return t; });

        // Protected data in a few seconds, ascending as the analyzer keeps them.
        for (std::int64_t second = 0; second <= 30; second += 1 + upTo(12)) {
            const double first = double(second) + upTo(4) / 10.0;
            link.protectedSeconds.push_back({second, first, first + 0.5});
            link.lastProtectedData = first + 0.5;
        }
        return link;
    }

    // The client's join attempts, some answered by the AP, in time order.
    std::vector<Event> events() {
        std::vector<Event> list;
        for (int i = 0, n = upTo(6); i < n; ++i) {
            const double at = upTo(60) / 2.0;
            list.push_back(event(at, true, Event::Kind::AssociationRequest{}));
            if (upTo(2) == 0) list.push_back(event(at + 0.2, false, Event::Kind::AssociationResponse{}));
        }
        std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
        return list;
    }

    // Windows before every entry, after every entry, on one grid time at both ends, with the start
    // after the end or not a number (holding nothing), open to the past, and anywhere over the lists.
    std::optional<TimeWindow> window() {
        switch (upTo(7)) {
        case 0: return TimeWindow{-20, -5};
        case 1: return TimeWindow{40, 60};
        case 2: {
            const double at = upTo(60) / 2.0;
            return TimeWindow{at, at};
        }
        case 3: return TimeWindow{12, 8};
        case 4: return TimeWindow{notANumber, 10};
        case 5: return TimeWindow{-std::numeric_limits<double>::infinity(), 10};
        default: {
            const double a = upTo(64) / 2.0 - 1;
            const double b = a + upTo(24) / 2.0;
            return TimeWindow{a, b};
        }
        }
    }
};

} // namespace

TEST(LoginSearch, WindowFactsEqualThoseOfWalkingTheLists) {
    struct Case {
        const char* name;
        bool inOrder;
        bool withNaN;
        bool windowed;
    };
    // Without a window a window holds every entry, a NaN one too, and the facts holding a NaN time
    // would not equal themselves: those lists keep their times numbers.
    const Case cases[] = {
        {"in time order", true, false, true},
        {"out of order", false, false, true},
        {"with times that are not numbers", false, true, true},
        {"without a window, in order", true, false, false},
        {"without a window, out of order", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RandomLink make{std::mt19937(17), c.inOrder, c.withNaN};
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE(round);
            const auto walked = make.make();
            auto indexed = walked;
            indexed.indexLogin();
            ASSERT_NE(indexed.login(), nullptr);
            const auto events = make.events();
            const auto window = c.windowed ? make.window() : std::nullopt;
            const std::optional<double> windowEnd = window ? std::optional(window->end) : std::nullopt;

            const auto reference = contextOver(walked, events, window);
            const auto searched = contextOver(indexed, events, window);
            const auto expected = walkedLoginFacts(reference);
            EXPECT_EQ(searchedLoginFacts(searched), expected);
            // A History made by hand has no index; its windows walk the lists to the same facts.
            EXPECT_EQ(searchedLoginFacts(reference), expected);

            const auto outcome = indexed.loginOutcome(windowEnd, searched);
            const auto walkedOutcome = walkedLoginOutcome(walked, windowEnd, reference);
            EXPECT_EQ(outcome.connected, walkedOutcome.connected);
            EXPECT_EQ(outcome.failedToConnect, walkedOutcome.failedToConnect);
            EXPECT_EQ(indexed.failuresInWindow(searched), walkedFailuresInWindow(walked, reference));
            for (const double time : {-1.0, 0.0, 7.5, 15.0, 29.5, 30.0, notANumber}) {
                const bool later = std::any_of(walked.handshakes.begin(), walked.handshakes.end(),
                                               [&](const KeyHandshake& h) { return h.completed() && h.start > time; });
                EXPECT_EQ(HintFacts::connectedAfter(nullptr, *searched.history, time), later) << time;
            }
        }
    }
}

TEST(LoginSearch, TheWindowsEntriesAreMetInListOrder) {
    // Lists out of time order: the facts take the last entry in list order, not the latest in
    // time, and keep list order among equal times.
    LinkHistory link;
    const auto stalled = [](double start, std::optional<std::int64_t> akm) {
        KeyHandshake h;
        h.start = start;
        h.messages = {M::m1, M::m2};
        h.akm = akm;
        h.ended = true;
        return h;
    };
    link.handshakes = {stalled(16, 8), stalled(15, 2), stalled(15, std::nullopt)};
    link.handshakes[2].eapBefore = true;
    link.saeFailures = {{14, 1}, {14, 15}, {12, 77}};
    link.indexLogin();
    ASSERT_FALSE(link.login()->handshakes.inOrder);
    const auto facts = searchedLoginFacts(contextOver(link, {}, TimeWindow{10, 20}));
    EXPECT_EQ(facts.stallTime, 15.0);
    EXPECT_EQ(facts.stall, HintFacts::Stall::login);
    EXPECT_EQ(facts.keyHandshakes, 3);
    EXPECT_EQ(facts.saeStatuses, (std::vector<std::int64_t>{1, 15, 77}));
    EXPECT_EQ(facts.saeTime, 12.0);
}

TEST(LoginSearch, AnIndexIsDisownedWhenItsListsChange) {
    LinkHistory link;
    link.saeFailures = {{5, 1}};
    link.indexLogin();
    ASSERT_NE(link.login(), nullptr);
    // A failure added after the index: the window walks the lists and still finds it.
    link.saeFailures.push_back({15, 15});
    EXPECT_EQ(link.login(), nullptr);
    const auto facts = searchedLoginFacts(contextOver(link, {}, TimeWindow{10, 20}));
    EXPECT_EQ(facts.saeStatuses, (std::vector<std::int64_t>{15}));
}

// One window of 100 entries of every list in a session of 10,000 or 40,000: the window's work is
// its entries and the probes of its searches, the same for both sessions. With one late entry in
// every list the lists are out of order, and the window still costs what it holds.
TEST(LoginSearch, AWindowCostsWhatItHolds) {
    const auto session = [](int count, bool late) {
        LinkHistory link;
        for (int k = 0; k < count; ++k) {
            const double t = k / 100.0;
            KeyHandshake h;
            h.start = t;
            h.messages = {M::m1, M::m2, M::m3, M::m4};
            link.handshakes.push_back(h);
            EAPExchange e;
            e.start = t;
            e.end = t + 0.005;
            e.outcome = EAPExchange::Outcome::failure;
            link.exchanges.push_back(e);
            link.saeFailures.push_back({t, 1});
            link.saeConfirmFailures.push_back(t);
        }
        if (late) {
            link.handshakes.back().start = 0.5;
            link.exchanges.back().start = 0.5;
            link.saeFailures.back().time = 0.5;
            link.saeConfirmFailures.back() = 0.5;
        }
        link.indexLogin();
        return link;
    };
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "one late entry" : "in order");
        const auto work = [&](const LinkHistory& link) {
            const auto context = contextOver(link, {}, TimeWindow{50, 50.995});
            const auto before = JudgingWork::steps;
            const auto facts = searchedLoginFacts(context);
            const auto spent = JudgingWork::steps - before;
            EXPECT_EQ(facts.keyHandshakes, 100);
            EXPECT_EQ(facts.saeConfirmFailures, 100);
            return spent;
        };
        const auto small = work(session(10'000, late));
        const auto large = work(session(40'000, late));
        EXPECT_GE(small, 400) << "every entry of the window is looked at";
        // Two more probes per search for four times the entries; well under one entry per list.
        EXPECT_LE(large, small + 40) << small << " then " << large;
    }
}
