/*
 * Turns one link's event list into sorted lists of positions in a single forward pass, then
 * answers questions about the list by binary search over them. Since the pass appends rising
 * indexes, no list of positions needs sorting, and each search relies on that order. Time
 * questions go to a separate search over the events' times. The constructor that also takes
 * profiles and requests first runs the plain one, because working out the reauthentication series
 * needs the finished joins and AP disconnects. Searches and walks report their steps to
 * JudgingWork, so the cost of a judgement can be counted.
 */
#include "hints/facts/EventPositions.hpp"

#include "events/KeyHandshakes.hpp"
#include "hints/facts/Disconnects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace veltrane {

namespace {

using Kind = Event::Kind;
using Index = EventPositions::Index;

// The first position at or after `from`, counted as the probes of its search.
std::optional<Index> firstAtOrAfter(const std::vector<Index>& positions, Index from) {
    // The search is only right on a rising list. With positions 2, 5 and 9 and `from` 5 it stops
    // at 5 itself, so the bound is inclusive.
    const auto found = std::partition_point(positions.begin(), positions.end(), [&](Index at) {
        JudgingWork::count();
        return at < from;
    });
    if (found == positions.end()) return std::nullopt;
    return *found;
}

// The index into `positions` of the last position before `before`; none when there is none.
std::optional<std::size_t> lastSlotBefore(const std::vector<Index>& positions, Index before) {
    const auto found = std::partition_point(positions.begin(), positions.end(), [&](Index at) {
        JudgingWork::count();
        return at < before;
    });
    if (found == positions.begin()) return std::nullopt;
    // The search stops at the first position not before the bound, so the wanted one is a slot
    // earlier. For positions 2, 5, 9 and `before` 6 it stops at slot 2 and the answer is slot 1,
    // position 5. The check above keeps the subtraction from wrapping below zero.
    return static_cast<std::size_t>(found - positions.begin()) - 1;
}

std::optional<Index> lastBeforeIn(const std::vector<Index>& positions, Index before) {
    const auto slot = lastSlotBefore(positions, before);
    if (!slot) return std::nullopt;
    return positions[*slot];
}

// Hands out positions from the nearest one back to the first, and stops as soon as the visitor
// returns false, so a caller pays only for what it looks at.
void nearestFirst(const std::vector<Index>& positions, Index before, const std::function<bool(Index)>& visit) {
    const auto slot = lastSlotBefore(positions, before);
    if (!slot) return;
    // The index is unsigned, so it is tested before it is lowered: the first round sees `*slot`,
    // the last sees 0, and the loop ends without relying on a negative value.
    for (std::size_t k = *slot + 1; k-- > 0;) {
        JudgingWork::count();
        if (!visit(positions[k])) return;
    }
}

bool isClientJoin(const Event& event) { return isJoinRequest(event); }

} // namespace

EventPositions::EventPositions(const ChunkedList<Event>& events) {
    std::vector<double> times;
    times.reserve(events.size());
    // The latest client reassociation request or accepted answer of the AP, and whether that was
    // a request for a fast transition: only an answer right after such a request completes one.
    // A flag beside the index rather than an optional: GCC cannot follow an optional through the
    // loop and warns of an uninitialised read.
    bool fastPending = false;
    // Only meaningful while `fastPending` is true.
    Index fastRequest = 0;
    for (Index i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        const double time = event.time;
        times.push_back(time);
        const auto& kind = event.kind;
        const auto frame = disconnectFrame(event);

        if (isClientJoin(event)) {
            joins_.push_back(i);
            joinAPs_.push_back(event.ap);
            if (event.ap) joinsByAP_[*event.ap].push_back(i);
        }
        // Each client reassociation request replaces the pending one, and one that is not for a
        // fast transition clears it. A refused answer leaves it pending: a fast request at 4, a
        // refusal at 5 and an acceptance at 6 give the pair (4, 6).
        if (const auto* request = kind.as<Kind::AssociationRequest>(); request && event.fromClient && request->reassociation) {
            fastPending = request->akm && AKM::isFT(*request->akm);
            fastRequest = i;
        } else if (const auto* response = kind.as<Kind::AssociationResponse>();
                   response && !event.fromClient && response->status == 0) {
            if (fastPending) fastTransitions_.emplace_back(fastRequest, i);
            // Any accepted answer uses up the request, so a repeated acceptance adds no second
            // pair. This keeps both members of the pairs strictly rising, which `establishedIn`
            // depends on.
            fastPending = false;
        } else if (const auto* key = kind.as<Kind::EapolKey>(); key && key->message == EapolKeyMessage::m4) {
            m4s_.push_back(i);
        }
        if (kind.is<Kind::ProtectedAction>() || kind.is<Kind::EncryptedSAQuery>() ||
            kind.is<Kind::EncryptedBlockAckSetup>() || (frame && frame->unreadable()))
            protection_.push_back(i);
        // A broadcast disconnect of the AP is entered in `disconnects_` but not in
        // `apDisconnects_`, which holds only those addressed to the client alone. The
        // reauthentication series are stored per entry of the latter.
        if (frame) {
            disconnects_.push_back(i);
            if (event.fromClient) clientDisconnects_.push_back(i);
            else if (!event.broadcast) apDisconnects_.push_back(i);
        }
        if (event.fromClient && (kind.is<Kind::ProtectedAction>() || kind.is<Kind::BtmQuery>())) queries_.push_back(i);
        if (!event.fromClient && (kind.is<Kind::Authentication>() || kind.is<Kind::AssociationResponse>() || frame))
            answers_.push_back(i);
        if (event.fromClient && (isClientJoin(event) || kind.is<Kind::EapolLogoff>() ||
                                 kind.is<Kind::EncryptedLogoff>() || frame))
            deciders_.push_back(i);
        // A missing AP or token is a key value of its own, so a frame without a token is found
        // only by a look-up without one.
        if (kind.is<Kind::BtmRequest>() || kind.is<Kind::BtmResponse>())
            transitions_[{event.ap, event.dialogToken}].push_back(i);
        // Unlike `apDisconnects_`, this list takes the AP's broadcast disconnects too.
        if (!event.fromClient && (frame || kind.is<Kind::BtmRequest>() || kind.is<Kind::ProtectedAction>()))
            steering_.push_back(i);
    }
    // The number of joins stands for "none". The last join keeps it, since nothing follows it.
    nextJoinElsewhere_.assign(joins_.size(), joins_.size());
    for (std::size_t k = joins_.size(); k-- > 0;) {
        if (k + 1 == joins_.size()) continue;
        // Filled from the back, so that a run of joins to one AP shares the answer of its last
        // member. Joins to A, A, B, A give 2, 2, 3 and 4, where 4 means none.
        nextJoinElsewhere_[k] = joinAPs_[k + 1] != joinAPs_[k] ? k + 1 : nextJoinElsewhere_[k + 1];
    }
    search_ = TimeSearch(std::move(times));
}

EventPositions::EventPositions(const ChunkedList<Event>& events, const std::vector<ClientProfile>& profiles,
                               const std::vector<ReauthRequests::Request>& requests)
    : EventPositions(events) {
    // Tells positions made with empty lists from positions made without lists. Without it an empty
    // request list would match the default `requests_` of 0, and `reauthenticationSeries` would
    // index results that were never filled.
    withLink_ = true;
    std::vector<double> times;
    times.reserve(profiles.size());
    for (const auto& profile : profiles) times.push_back(profile.time);
    JudgingWork::count(std::int64_t(profiles.size()));
    profileTimes_ = TimeSearch(std::move(times));
    requests_ = requests.size();
    findReauthentications(events, requests);
}

// Works out the series for each disconnect in `apDisconnects_` beforehand. Requests are grouped by
// AP, disconnects by AP and latest join, and each group then takes its requests in one sweep where
// their times allow it.
void EventPositions::findReauthentications(const ChunkedList<Event>& events,
                                           const std::vector<ReauthRequests::Request>& requests) {
    // One slot per AP disconnect must exist before the early return, as look-ups index this list
    // even when the link has no requests.
    reauthentications_.assign(apDisconnects_.size(), std::nullopt);
    if (requests.empty()) return;
    struct OfAP {
        std::vector<std::size_t> requests; ///< indexes into the link's requests, in list order
        bool inOrder = true;               ///< their times rise and are all numbers
    };
    std::map<MACAddress, OfAP> byAP;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        JudgingWork::count();
        auto& of = byAP[requests[r].ap];
        const double time = requests[r].time;
        // A time that is not a number compares false with everything, so it needs its own test.
        // Equal times still count as in order.
        if (std::isnan(time) || (!of.requests.empty() && time < requests[of.requests.back()].time)) of.inOrder = false;
        of.requests.push_back(r);
    }

    // The disconnects after one join to one AP see the same requests from its start on, each up to
    // its own time: taken in the order of their times, they share one pass over them.
    struct Query {
        MACAddress ap;
        std::optional<Index> join;
        double until = 0;
        std::size_t slot = 0; ///< into apDisconnects_
    };
    std::vector<Query> queries;
    for (std::size_t k = 0; k < apDisconnects_.size(); ++k) {
        JudgingWork::count();
        const Index index = apDisconnects_[k];
        const Event& event = events[index];
        // No request lies before a time that is not a number.
        if (!event.ap || std::isnan(event.time) || !byAP.contains(*event.ap)) continue;
        // The join is the client's latest to any AP, not just to this one, the same choice the
        // walk in `reauthenticationSeries` makes. Slots that get no query stay empty.
        queries.push_back({*event.ap, latestJoinBefore(index), event.time, k});
    }
    // A query without a join sorts before those with one. Times that are not numbers were left out
    // above; they would break the strict ordering that sorting requires.
    const auto earlier = [](const Query& a, const Query& b) {
        JudgingWork::count();
        return std::tie(a.ap, a.join, a.until) < std::tie(b.ap, b.join, b.until);
    };
    // A list in time order with one AP brings its disconnects in this order already.
    if (!std::is_sorted(queries.begin(), queries.end(), earlier)) std::sort(queries.begin(), queries.end(), earlier);

    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    for (std::size_t begin = 0; begin < queries.size();) {
        const Query& first = queries[begin];
        std::size_t end = begin + 1;
        while (end < queries.size() && queries[end].ap == first.ap && queries[end].join == first.join) ++end;
        const auto& of = byAP.at(first.ap);
        const double from = first.join ? events[*first.join].time : minusInfinity;
        if (!of.inOrder) {
            // Out of order, the requests between two times lie anywhere in the list.
            for (std::size_t q = begin; q < end; ++q) {
                // The series is worked out over the whole request list for each query, so the full
                // length is counted each time.
                JudgingWork::count(std::int64_t(requests.size()));
                reauthentications_[queries[q].slot] = ReauthRequests::series(first.ap, requests, queries[q].until, from);
            }
        } else {
            // Skips the requests up to and including the join's time. The negated comparison also
            // skips them all when the join's time is not a number, so such a group gets no
            // requests.
            auto next = std::partition_point(of.requests.begin(), of.requests.end(), [&](std::size_t r) {
                JudgingWork::count();
                return !(requests[r].time > from);
            });
            ReauthRequests::Runs runs;
            // `next` and `runs` carry over between queries, which works because `until` never
            // falls within a group. With a join at 10, requests at 10, 11 and 12 and disconnects
            // at 12 and 15, the first disconnect sees only 11 and the second adds 12.
            for (std::size_t q = begin; q < end; ++q) {
                JudgingWork::count();
                const double until = queries[q].until;
                for (; next != of.requests.end() && requests[*next].time < until; ++next) {
                    JudgingWork::count();
                    runs.add(requests[*next]);
                }
                reauthentications_[queries[q].slot] = runs.latest(until);
            }
        }
        begin = end;
    }
}

// ---- times

Index EventPositions::firstFrom(Index from, const TimeTest& test) const {
    std::int64_t probes = 0;
    const Index found = search_.firstFrom(from, test, &probes);
    JudgingWork::count(probes);
    return found;
}

std::optional<Index> EventPositions::lastBefore(Index before, const TimeTest& test) const {
    std::int64_t probes = 0;
    const auto found = search_.lastBefore(before, test, &probes);
    JudgingWork::count(probes);
    return found;
}

// ---- positions

std::optional<Index> EventPositions::latestJoinBefore(Index index) const { return lastBeforeIn(joins_, index); }

std::optional<Index> EventPositions::latestJoinTo(Index index, std::optional<MACAddress> ap) const {
    if (!ap) return latestJoinBefore(index);
    const auto found = joinsByAP_.find(*ap);
    if (found == joinsByAP_.end()) return std::nullopt;
    return lastBeforeIn(found->second, index);
}

// Looks for an M4 first, then for a fast transition. A pair counts only if its request lies in the
// range as well as its answer: with pairs (3, 5) and (8, 9), the range from 4 to 8 holds none,
// though the answer at 5 lies inside it.
bool EventPositions::establishedIn(Index from, Index to) const {
    if (const auto m4 = firstAtOrAfter(m4s_, from); m4 && *m4 < to) return true;
    // Pairs are in the order of both their members: the first whose request lies in the range
    // has the earliest answer of all of them.
    const auto pair = std::partition_point(fastTransitions_.begin(), fastTransitions_.end(), [&](const auto& p) {
        JudgingWork::count();
        return p.first < from;
    });
    return pair != fastTransitions_.end() && pair->second < to;
}

std::optional<Index> EventPositions::firstProtectionFrom(Index from) const { return firstAtOrAfter(protection_, from); }

bool EventPositions::disconnectBetween(Index after, Index before) const {
    // Starting at `after + 1` leaves out the event at `after` itself.
    const auto next = firstAtOrAfter(disconnects_, after + 1);
    return next && *next < before;
}

std::optional<Index> EventPositions::latestQueryBefore(Index index) const { return lastBeforeIn(queries_, index); }

void EventPositions::clientDecidersBefore(Index index, const std::function<bool(Index)>& visit) const {
    nearestFirst(deciders_, index, visit);
}

void EventPositions::apDisconnectsBefore(Index index, const std::function<bool(Index)>& visit) const {
    nearestFirst(apDisconnects_, index, visit);
}

std::optional<Index> EventPositions::latestTransitionBefore(Index index, std::optional<MACAddress> ap,
                                                            std::optional<std::int64_t> dialogToken) const {
    const auto found = transitions_.find({ap, dialogToken});
    if (found == transitions_.end()) return std::nullopt;
    return lastBeforeIn(found->second, index);
}

std::optional<Index> EventPositions::firstClientDisconnectAfter(Index index) const {
    return firstAtOrAfter(clientDisconnects_, index + 1);
}

std::optional<Index> EventPositions::firstAnswerAfter(Index index) const { return firstAtOrAfter(answers_, index + 1); }

std::optional<Index> EventPositions::firstJoinAwayAfter(Index index, std::optional<MACAddress> ap) const {
    const auto found = std::partition_point(joins_.begin(), joins_.end(), [&](Index at) {
        JudgingWork::count();
        return at <= index;
    });
    if (found == joins_.end()) return std::nullopt;
    const auto slot = static_cast<std::size_t>(found - joins_.begin());
    // If the next join is already elsewhere, it is the answer. Otherwise it goes to `ap`, so the
    // stored next join to a different AP is also the first one away from `ap`. Two unknown APs
    // compare equal.
    if (joinAPs_[slot] != ap) return joins_[slot];
    const auto elsewhere = nextJoinElsewhere_[slot];
    if (elsewhere == joins_.size()) return std::nullopt;
    return joins_[elsewhere];
}

void EventPositions::apSteeringIn(Index from, Index to, const std::function<void(Index)>& visit) const {
    for (auto at = std::partition_point(steering_.begin(), steering_.end(), [&](Index i) {
             JudgingWork::count();
             return i < from;
         });
         at != steering_.end() && *at < to; ++at) {
        JudgingWork::count();
        visit(*at);
    }
}

// ---- the link's lists

const ClientProfile* EventPositions::profileBefore(const std::vector<ClientProfile>& profiles, double time) const {
    // The list is recognised by its length alone, so a caller must not pass a different list that
    // happens to be as long. The returned pointer points into the caller's vector and lasts no
    // longer than its elements do.
    if (withLink_ && profiles.size() == profileTimes_.size()) {
        std::int64_t probes = 0;
        const auto found = profileTimes_.lastBefore(profiles.size(), [time](double at) { return at <= time; }, &probes);
        JudgingWork::count(probes);
        return found ? &profiles[*found] : nullptr;
    }
    // Walking from the back makes the last match in list order win, even when the times are out of
    // order.
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it) {
        JudgingWork::count();
        if (it->time <= time) return &*it;
    }
    return nullptr;
}

std::optional<ReauthRequests::Series> EventPositions::reauthenticationSeries(
    const ChunkedList<Event>& events, Index index, const std::vector<ReauthRequests::Request>& requests) const {
    if (withLink_ && requests.size() == requests_) {
        const auto found = std::partition_point(apDisconnects_.begin(), apDisconnects_.end(), [&](Index at) {
            JudgingWork::count();
            return at < index;
        });
        // Only the AP's disconnects to the client alone have a stored series. For the client's own
        // or a broadcast one the search lands on another position, and the walk below answers.
        if (found != apDisconnects_.end() && *found == index)
            return reauthentications_[static_cast<std::size_t>(found - apDisconnects_.begin())];
    }
    const auto& event = events[index];
    if (!event.ap) return std::nullopt;
    const auto join = latestJoinBefore(index);
    // The same lower bound as in `findReauthentications`. The two must stay alike, or the stored
    // and the walked answers would differ.
    const double from = join ? events[*join].time : -std::numeric_limits<double>::infinity();
    JudgingWork::count(std::int64_t(requests.size()));
    return ReauthRequests::series(*event.ap, requests, event.time, from);
}

} // namespace veltrane
