// The exchanges before data: SAE, the 4-way handshake, the EAP login with the RADIUS server behind
// the AP, and join attempts the AP left unanswered; and whether the client was connected at the
// window's end.

#include "hints/facts/HintFacts.hpp"

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/History.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace veltrane {

namespace {

// How long after a credential failure a new join is the client trying again, s.
constexpr double retryAfterFailure = 120;
// How soon the AP must answer a join attempt, s.
constexpr double joinAnswerTime = 1.0;
// How close a Mist RADIUS reject must lie to the EAP failure, s.
constexpr double rejectNear = 3.0;

// An exchange with no recorded end is placed at its start, so a failure still has a time to sort
// and compare by. Both the window's failures and the facts take their time from here and so agree
// on when one exchange failed.
double failureTime(const EAPExchange& exchange) { return exchange.end ? *exchange.end : exchange.start; }

// Meant for handshakes that stopped after M3. Acknowledgement counts shrink to yes or no, while
// the number of M3 attempts is kept as a count.
HintFacts::M3Stall m3Stall(const KeyHandshake& handshake) {
    HintFacts::M3Stall stall;
    stall.time = handshake.start;
    stall.m1Acknowledged = handshake.m1Acknowledged > 0;
    stall.m3Attempts = handshake.m3Attempts;
    stall.m3Acknowledged = handshake.m3Acknowledged > 0;
    return stall;
}


// The last protected frame at or before `time`: the second holding `time` if its frames are not
// later, else the second before.
template <typename Seconds>
std::optional<double> protectedAtOrBefore(const Seconds& seconds, double time) {
    // Needs the entries ascending by second, since the bisection finds the first entry past the
    // second of `time`. Of that second, just the first and last frame times are read. With frames
    // at 12.1 and 12.6 and a `time` of 12.3, the last is too late and 12.1 is returned, so the
    // answer can lie a little before the true latest frame but not after `time`.
    const double floored = std::floor(time);
    const auto after = std::partition_point(seconds.begin(), seconds.end(), [&](const auto& second) {
        return static_cast<double>(second.second) <= floored;
    });
    const auto index = static_cast<std::size_t>(after - seconds.begin());
    if (index == 0) return std::nullopt;
    const auto& entry = seconds[index - 1];
    if (time >= entry.last) return entry.last;
    if (time >= entry.first) return entry.first;
    // The earliest entry begins after `time`, so there is no second before it to fall back on.
    if (index == 1) return std::nullopt;
    return seconds[index - 2].last;
}

// These overloads must stand above the two lambdas below: a plain double brings no namespace of
// its own to search, so a `timeOf(double)` declared later would not be found.
double startOf(const KeyHandshake& handshake) { return handshake.start; }
double startOf(const EAPExchange& exchange) { return exchange.start; }
double timeOf(const HintFacts::LinkHistory::SAEFailure& failure) { return failure.time; }
double timeOf(double time) { return time; }

// The same key has to serve both when indexLogin sorts a list and when eachInWindow reads it. A
// list ordered by one time and searched by another would give the wrong entries.
const auto byStart = [](const auto& item) { return startOf(item); };
const auto byTime = [](const auto& item) { return timeOf(item); };

// The sender matters because an AP's authentication reply is the same kind of event as the
// client's request. Without that test the replies would count as further attempts.
bool isJoinAttempt(const Event& event) {
    return event.fromClient && (event.kind.is<Event::Kind::Authentication>() ||
                                event.kind.is<Event::Kind::AssociationRequest>());
}

} // namespace

// The key suite decides first, and what went before the handshake is consulted only for suites not
// listed. With suite 1, an EAP login before it gives `login`, a PMKID alone gives `cachedKey`, and
// neither gives nothing. The caller still records the stall and its time in that last case, just
// without a cause.
std::optional<HintFacts::Stall> HintFacts::stallOf(const KeyHandshake& handshake) {
    if (handshake.akm) {
        const auto akm = *handshake.akm;
        if (akm == 2 || akm == 4 || akm == 6) return Stall::passphrase;
        if (akm == 8 || akm == 9 || akm == 24 || akm == 25 || akm == 18) return Stall::afterSAE;
    }
    // Tested before the PMKID: when a handshake has both, the login just made is named rather than
    // the cached key.
    if (handshake.eapBefore) return Stall::login;
    if (handshake.pmkidAssociation) return Stall::cachedKey;
    return std::nullopt;
}

// The times come out grouped by source, not in time order, so failureTimes sorts them before
// searching. SAE confirm failures are left out here; loginOutcome takes them into account by
// itself.
std::vector<double> HintFacts::LinkHistory::credentialFailures() const {
    std::vector<double> times;
    for (const auto& exchange : exchanges)
        if (exchange.outcome == EAPExchange::Outcome::failure) times.push_back(failureTime(exchange));
    // An AP drops an M2 whose integrity check fails and sends no M3, so a wrong key shows as a
    // handshake that ends after M2.
    for (const auto& handshake : handshakes)
        if (handshake.stoppedAfterM2()) times.push_back(handshake.start);
    for (const auto& failure : saeFailures) times.push_back(failure.time);
    return times;
}

HintFacts::LinkHistory::FailureTimes HintFacts::LinkHistory::failureTimes() const {
    // Handshakes weigh double because they are walked twice, once for failures and once for
    // successes.
    JudgingWork::count(std::int64_t(exchanges.size() + 2 * handshakes.size() + saeFailures.size()));
    FailureTimes times;
    // NaN has no place in an ordering: leaving one in would break the rule std::sort relies on and
    // make the later bisections meaningless.
    for (const double failure : credentialFailures())
        if (!std::isnan(failure)) times.failures.push_back(failure);
    for (const auto& handshake : handshakes)
        if (handshake.completed() && !std::isnan(handshake.start)) times.successes.push_back(handshake.start);
    std::sort(times.failures.begin(), times.failures.end());
    std::sort(times.successes.begin(), times.successes.end());
    return times;
}

// Run this again whenever the four lists change. The index is completed before it is stored, so
// login() does not see a half-filled one.
void HintFacts::LinkHistory::indexLogin() {
    auto index = std::make_shared<LoginIndex>();
    index->handshakes = TimeOrder::of(handshakes, byStart);
    index->exchanges = TimeOrder::of(exchanges, byStart);
    index->saeFailures = TimeOrder::of(saeFailures, byTime);
    index->saeConfirmFailures = TimeOrder::of(saeConfirmFailures, byTime);
    index->failureTimes = failureTimes();
    loginIndex = std::move(index);
}

// An index counts as current when its four sizes match the lists. Replacing an entry without
// changing a list's length goes unnoticed here, so such a change needs a new indexLogin. On null
// the callers work from the lists themselves.
const HintFacts::LinkHistory::LoginIndex* HintFacts::LinkHistory::login() const {
    const auto* index = loginIndex.get();
    if (!index || index->handshakes.size != handshakes.size() || index->exchanges.size != exchanges.size() ||
        index->saeFailures.size != saeFailures.size() || index->saeConfirmFailures.size != saeConfirmFailures.size())
        return nullptr;
    return index;
}

// Without a current index the times are gathered and sorted again on each call. A caller with many
// times to test should fetch them once and use the other overload, as collectLogin does.
bool HintFacts::LinkHistory::followsFailure(double time) const {
    if (const auto* index = login()) return followsFailure(index->failureTimes, time);
    return followsFailure(failureTimes(), time);
}

bool HintFacts::LinkHistory::followsFailure(const FailureTimes& times, double time) {
    // When some failure of the last two minutes has no success after it, the latest one has none:
    // only that one needs looking at.
    const auto& failures = times.failures;
    // Finds the end of the failures at or before `time`. A NaN `time` fails the comparison
    // throughout, so the search ends at the start and the answer is false.
    const auto after = std::partition_point(failures.begin(), failures.end(), [&](double failure) {
        JudgingWork::count();
        return time - failure >= 0;
    });
    if (after == failures.begin()) return false;
    const double failure = *std::prev(after);
    // The limit is inclusive: after a failure at 100, a join at 220 still follows it and one at
    // 220.5 does not.
    if (!(time - failure <= retryAfterFailure)) return false;
    const auto& successes = times.successes;
    // A success clears the failure only when strictly between it and `time`. With a failure at 100
    // and a join at 130, a success at 110 gives false, while one at 100 or at 130 leaves the
    // answer true.
    const auto success = std::upper_bound(successes.begin(), successes.end(), failure);
    return success == successes.end() || !(*success < time);
}

// Draws on the same three sources as credentialFailures, limited to the window. An EAP exchange is
// picked by its start but reported by its end, so a returned time can lie past the window's end.
std::vector<double> HintFacts::LinkHistory::failuresInWindow(const Context& context) const {
    const auto* index = login();
    std::vector<double> times;
    eachInWindow(handshakes, index ? &index->handshakes : nullptr, byStart, context,
                 [&](const KeyHandshake& handshake) {
                     if (handshake.stoppedAfterM2()) times.push_back(handshake.start);
                 });
    eachInWindow(exchanges, index ? &index->exchanges : nullptr, byStart, context, [&](const EAPExchange& exchange) {
        if (exchange.outcome == EAPExchange::Outcome::failure) times.push_back(failureTime(exchange));
    });
    eachInWindow(saeFailures, index ? &index->saeFailures : nullptr, byTime, context,
                 [&](const SAEFailure& failure) { times.push_back(failure.time); });
    return times;
}

// Compares the latest sign of a standing connection with the latest sign of a failed one. A
// handshake completed at 40 and a failure at 55 mean failed to connect; protected data at 60 turns
// that into connected. With neither sign both flags keep their defaults, so "not connected" does
// not imply "failed".
HintFacts::LinkHistory::LoginOutcome HintFacts::LinkHistory::loginOutcome(std::optional<double> windowEnd,
                                                                          const Context& context) const {
    std::optional<double> up;
    const auto noteUp = [&](double time) { up = up ? std::max(*up, time) : time; };
    const auto* index = login();
    eachInWindow(handshakes, index ? &index->handshakes : nullptr, byStart, context,
                 [&](const KeyHandshake& handshake) {
                     if (handshake.completed()) noteUp(handshake.start);
                 });
    // Data protected by the keys shows the connection stood, even when it came up before the window.
    const auto lastProtected = windowEnd ? protectedAtOrBefore(protectedSeconds, *windowEnd) : lastProtectedData;
    // This time has no lower limit at the window's start, so a failure inside the window still
    // outweighs older data.
    if (lastProtected) noteUp(*lastProtected);

    std::optional<double> down;
    const auto noteDown = [&](double time) { down = down ? std::max(*down, time) : time; };
    for (const double time : failuresInWindow(context)) noteDown(time);
    // Confirm failures weigh against the connection here although failuresInWindow omits them. The
    // entries are plain times, so noteDown takes them directly.
    eachInWindow(saeConfirmFailures, index ? &index->saeConfirmFailures : nullptr, byTime, context, noteDown);

    LoginOutcome outcome;
    if (!up) {
        outcome.failedToConnect = down.has_value();
    } else if (!down) {
        outcome.connected = true;
    } else {
        // On equal times the failure wins, because the sign of a connection must be strictly
        // later.
        outcome.connected = *up > *down;
        outcome.failedToConnect = !outcome.connected;
    }
    return outcome;
}

bool HintFacts::joinAnswered(std::size_t index, const ChunkedList<Event>& events, const EventPositions& positions) {
    const double time = events[index].time;
    // Marks the first position more than a second after the attempt. The answer is then judged by
    // position, so one exactly 1.0 s later still counts.
    const auto end = positions.firstFrom(index + 1, [time](double later) { return later - time > joinAnswerTime; });
    const auto answer = positions.firstAnswerAfter(index);
    return answer && *answer < end;
}

void HintFacts::collectLogin(const Context& context, HintFacts& facts) {
    const LinkHistory* history = (*context.history).client ? &*(*context.history).client : nullptr;
    // These pointers lead into the history's own lists, which must stay unchanged until the
    // function ends.
    std::vector<const KeyHandshake*> hs;
    std::vector<const EAPExchange*> ex;
    const LinkHistory::LoginIndex* indexed = history ? history->login() : nullptr;
    if (history) {
        eachInWindow(history->handshakes, indexed ? &indexed->handshakes : nullptr, byStart, context,
                     [&](const KeyHandshake& handshake) { hs.push_back(&handshake); });
        eachInWindow(history->exchanges, indexed ? &indexed->exchanges : nullptr, byStart, context,
                     [&](const EAPExchange& exchange) { ex.push_back(&exchange); });
        // Statuses pile up, while the time is overwritten and ends as that of the last failure
        // visited.
        eachInWindow(history->saeFailures, indexed ? &indexed->saeFailures : nullptr, byTime, context,
                     [&](const LinkHistory::SAEFailure& failure) {
                         facts.saeStatuses.push_back(failure.status);
                         facts.saeTime = failure.time;
                     });
        eachInWindow(history->saeConfirmFailures, indexed ? &indexed->saeConfirmFailures : nullptr, byTime, context,
                     [&](double time) {
                         ++facts.saeConfirmFailures;
                         facts.saeConfirmFailureTime = time;
                     });
    }

    // Searches from the back so that the last stalled handshake supplies the time and cause. A
    // later completed handshake does not clear the stall; `connected` tells that part.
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
    // The last failure is kept even when a later exchange succeeded.
    for (const auto* exchange : ex)
        if (exchange->outcome == EAPExchange::Outcome::failure) lastFailed = exchange;
    if (lastFailed) {
        facts.eapFailure = true;
        facts.eapFailureWait = lastFailed->failureWait;
        facts.eapClientAlert = lastFailed->clientAlert;
    }
    // Only the final exchange is asked, since a client that left an earlier one came back for
    // another. It needs an end, which becomes the time of leaving.
    if (!ex.empty() && ex.back()->end && ex.back()->clientLeft) {
        facts.eapClientLeft = ex.back()->end;
        facts.eapClientHeard = ex.back()->clientHeard;
    }
    if (lastFailed) {
        const double time = failureTime(*lastFailed);
        facts.eapFailureTime = time;
        if (const auto& mist = context.mist) {
            // The rejects are on the Mac's clock and the capture on the sensor's, so the offset is
            // taken off first. With an offset of 2, a failure at 100 becomes 98 and matches
            // rejects from 95 to 101. An unknown offset counts as zero.
            const double macTime = time - context.clock.offsetAtSensorTime(time).value_or(0);
            facts.eapRejectedByRADIUS = std::any_of(mist->radiusRejects.begin(), mist->radiusRejects.end(),
                                                    [&](double reject) { return std::abs(reject - macTime) <= rejectNear; });
        }
    }

    const std::optional<double> windowEnd = context.window ? std::optional(context.window->end) : std::nullopt;
    facts.connected = history && history->loginOutcome(windowEnd, context).connected;

    const auto& events = context.events;
    std::vector<std::size_t> attempts;
    // The candidate range merely narrows the search; the window test on each event still decides.
    for (std::size_t index = context.candidates.lower; index < context.candidates.upper; ++index) {
        JudgingWork::count();
        if (isJoinAttempt(events[index]) && context.inWindow(events[index].time)) attempts.push_back(index);
    }

    facts.loginCaptured = !hs.empty() || !ex.empty() || !attempts.empty();

    // Only the attempts after the last answered one can have gone unanswered.
    std::size_t first = 0;
    // Walks backwards and stops at the last answered attempt. If the second of four was answered,
    // `first` becomes 2 and two remain to be judged. If none was, it stays 0; if the last was,
    // nothing remains.
    for (std::size_t k = attempts.size(); k-- > 0;)
        if (joinAnswered(attempts[k], events, context.positions())) {
            first = k + 1;
            break;
        }
    // Gathered once with the History; made afresh only for a History made by hand.
    std::optional<LinkHistory::FailureTimes> fresh;
    // `fresh` is declared outside the branch because this pointer may lead into it for the whole
    // loop below.
    const LinkHistory::FailureTimes* failures = nullptr;
    if (history && first < attempts.size())
        failures = indexed ? &indexed->failureTimes : &fresh.emplace(history->failureTimes());
    for (std::size_t k = first; k < attempts.size(); ++k) {
        const double time = events[attempts[k]].time;
        // A join soon after a failed login is the client trying again, not the AP ignoring it.
        if (failures && LinkHistory::followsFailure(*failures, time)) continue;
        // Tested before the count rises, so the time kept is that of the first unanswered join
        // that was not a retry.
        if (facts.unansweredJoins == 0) facts.unansweredJoinTime = time;
        ++facts.unansweredJoins;
    }

    std::optional<double> latencyMax;
    const EAPExchange::Unanswered* longest = nullptr;
    const EAPExchange* worst = nullptr;
    double worstWait = 0;
    // Answered and unanswered waits are reported apart but compete for the worst exchange. With
    // latencies of 0.2 and 1.5 in one exchange and an unanswered wait of 4 in another, the maximum
    // latency is 1.5, the longest unanswered wait is 4, and the second exchange gives the time.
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
        // The first exchange is taken even with no wait at all, so the time is set whenever there
        // was an exchange. On equal waits the earlier visited one stays.
        if (!worst || wait > worstWait) {
            worst = exchange;
            worstWait = wait;
        }
    }
    facts.radiusLatencyMax = latencyMax;
    if (longest) facts.radiusUnanswered = *longest;
    if (worst) facts.radiusTime = worst->start;
}

} // namespace veltrane
