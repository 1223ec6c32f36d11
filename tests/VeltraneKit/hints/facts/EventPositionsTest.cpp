// The look-ups of the disconnect, BSS transition and join facts against the walks they replace,
// kept here as they were: on random event lists, in time order and out of it, both give the same
// answer for every event.

#include "hints/facts/Disconnects.hpp"
#include "hints/facts/EventPositions.hpp"

#include "events/KeyHandshakes.hpp"

#include "../../events/ReauthSeriesWalk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace veltrane;

namespace {

using Kind = Event::Kind;
using Disconnect = HintFacts::Disconnect;
using Order = Disconnect::Order;

// ---- the walks as they were

namespace walks {

// The event at the index itself is not looked at, and index 0 has nothing before it. "Latest"
// means latest in the list, which differs from latest in time when the list is out of order.
std::optional<std::size_t> latestJoinRequest(const ChunkedList<Event>& events, std::size_t index) {
    for (std::size_t i = index; i-- > 0;)
        if (isJoinRequest(events[i])) return i;
    return std::nullopt;
}

// Tells whether a connection had been set up before the event. With no join request to be found,
// the connection is taken to have begun before the list, and the answer is true. With one, the
// join must have been completed between the request and the event.
bool endsConnectionAt(const ChunkedList<Event>& events, std::size_t index) {
    if (index == 0) return true;
    const auto ap = events[index].ap;
    std::optional<std::size_t> join;
    for (std::size_t i = index; i-- > 0;) {
        if (!isJoinRequest(events[i])) continue;
        // A disconnect that names its AP needs a request to the same AP; one without an AP takes
        // the nearest request to any.
        if (!ap || events[i].ap == ap) {
            join = i;
            break;
        }
    }
    if (!join) return true;
    bool fastTransition = false;
    for (std::size_t i = *join; i < index; ++i) {
        const auto& event = events[i];
        if (const auto* request = event.kind.as<Kind::AssociationRequest>()) {
            // A fast transition sets up its keys during the reassociation, so the successful
            // response completes it and no four-way handshake follows. Only a reassociation
            // changes the flag; one without an AKM clears it.
            if (event.fromClient && request->reassociation) fastTransition = request->akm && AKM::isFT(*request->akm);
        } else if (const auto* response = event.kind.as<Kind::AssociationResponse>()) {
            if (!event.fromClient && response->status == 0) {
                if (fastTransition) return true;
                fastTransition = false;
            }
        } else if (const auto* key = event.kind.as<Kind::EapolKey>()) {
            // In other joins the fourth message of the handshake completes the connection. A
            // successful association response alone is not enough.
            if (key->message == EapolKeyMessage::m4) return true;
        }
    }
    return false;
}

// pmfInUse without a BSS entry: true, or none.
std::optional<bool> protectionSeen(const ChunkedList<Event>& events, std::size_t index) {
    const double time = events[index].time;
    const std::size_t from = latestJoinRequest(events, index).value_or(0);
    // The walk also covers events up to lookBack after the event, because a protected frame
    // shortly after it is evidence too. Written as "not later", the condition lets a time that is
    // not a number pass without ending the walk.
    for (std::size_t i = from; i < events.size() && !(events[i].time > time + Order::lookBack); ++i) {
        const auto& kind = events[i].kind;
        if (kind.is<Kind::ProtectedAction>() || kind.is<Kind::EncryptedSAQuery>() || kind.is<Kind::EncryptedBlockAckSetup>())
            return true;
        // The event itself is among those looked at, so an unreadable disconnect proves its own
        // protection.
        if (const auto frame = disconnectFrame(events[i]); frame && frame->unreadable()) return true;
    }
    // Seeing no protected frame proves nothing, so the answer is empty and not false.
    return std::nullopt;
}

// The checks go from sure to weak: the sender itself, then the client's frames shortly before,
// then what the AP's frame reveals. A broadcast gives no order, since it was not meant for this
// client alone.
Order find(const ChunkedList<Event>& events, std::size_t index, std::optional<bool> pmf) {
    const auto& event = events[index];
    if (event.fromClient) return {Initiator::client, Order::Sign::fromClient, std::nullopt};
    if (event.broadcast) return {};
    for (std::size_t i = index; i-- > 0;) {
        const auto& earlier = events[i];
        const double before = event.time - earlier.time;
        // There are two limits. An event beyond lookBack is skipped and the walk goes on, as a
        // later time may stand before it in a list out of order; beyond lookBackLimit the walk
        // gives up.
        if (before > Order::lookBackLimit) break;
        // An event earlier in the list but later in time has a negative distance and is skipped. A
        // distance that is not a number fails these comparisons, so such an event is still
        // examined and its distance can end up in the result.
        if (!earlier.fromClient || before < 0 || before > Order::lookBack) continue;
        // The client's own join request separates connections: a logoff before it ended the
        // previous one.
        if (isJoinRequest(earlier)) break;
        if (earlier.kind.is<Kind::EapolLogoff>() || earlier.kind.is<Kind::EncryptedLogoff>())
            return {Initiator::client, Order::Sign::logoff, before};
        if (disconnectFrame(earlier)) return {Initiator::client, Order::Sign::clientDisconnect, before};
    }
    const auto frame = disconnectFrame(event);
    if (!frame) return {};
    if (frame->reason) {
        // A reason that can be read although protection is in use means the AP had no keys for the
        // client any more. This holds only if there was a connection whose keys could be dropped,
        // and it leaves open who began.
        if (pmf == true && endsConnectionAt(events, index)) return {std::nullopt, Order::Sign::keysDropped, std::nullopt};
        return {};
    }
    // Being heard for at least lookBack before the frame rules out that the AP had merely lost the
    // client, so the AP began.
    if (frame->unreadable() && event.heard && event.heard->since <= event.time - Order::lookBack)
        return {Initiator::ap, Order::Sign::protectedWhileHeard, std::nullopt};
    return {};
}

// Disconnects of either side count, but only those after the latest join request. Without a
// request there is no known start to count from, and the answer is false.
bool followsEarlierDisconnect(const ChunkedList<Event>& events, std::size_t index) {
    const auto join = latestJoinRequest(events, index);
    if (!join) return false;
    for (std::size_t i = *join + 1; i < index; ++i)
        if (disconnectFrame(events[i])) return true;
    return false;
}

// Without a table, vendor or Mist, an earlier AP frame resolves to the client by its order alone.
bool isRestOfLeaving(const ChunkedList<Event>& events, std::size_t index) {
    const double time = events[index].time;
    for (std::size_t i = index; i-- > 0;) {
        const auto& earlier = events[i];
        const double before = time - earlier.time;
        // One limit is enough here: the first event too far back ends the walk, even if the list
        // is out of order and a nearer one stands before it.
        if (before > Order::lookBack) break;
        if (earlier.fromClient || earlier.broadcast || before < 0) continue;
        if (!disconnectFrame(earlier)) continue;
        // The earlier frame is judged with the protection seen around it, not around the client's
        // later disconnect. If it does not point to the client, the walk goes on to the one
        // before.
        const auto order = find(events, i, protectionSeen(events, i));
        if (order.initiator && order.sign && *order.initiator == Initiator::client) return true;
    }
    return false;
}

bool answersQuery(const ChunkedList<Event>& events, std::size_t request) {
    for (std::size_t i = request; i-- > 0;) {
        const auto& event = events[i];
        if (!event.fromClient) continue;
        // A protected action counts like a query, because its content cannot be read and may be
        // one. The nearest of them settles the answer, so an older one is not tried when it lies
        // outside the window.
        if (event.kind.is<Kind::ProtectedAction>() || event.kind.is<Kind::BtmQuery>())
            return events[request].time - event.time <= HintFacts::BTM::queryWindow;
    }
    return false;
}

std::optional<std::size_t> requestFor(std::size_t response, const ChunkedList<Event>& events, double window) {
    const auto& answer = events[response];
    for (std::size_t i = response; i-- > 0;) {
        const auto& event = events[i];
        if (answer.time - event.time > window) break;
        // Two missing tokens compare equal, so a response without a token pairs with a request
        // without one from the same AP.
        if (event.ap != answer.ap || event.dialogToken != answer.dialogToken) continue;
        // Another response with the same AP and token in between has already used up the request,
        // so this one gets none.
        if (event.kind.is<Kind::BtmResponse>()) return std::nullopt;
        if (event.kind.is<Kind::BtmRequest>()) return i;
    }
    return std::nullopt;
}

bool leftAfter(const ChunkedList<Event>& events, std::size_t response) {
    const auto& answer = events[response];
    for (std::size_t i = response + 1; i < events.size(); ++i) {
        const auto& event = events[i];
        if (event.time - answer.time > HintFacts::BTM::leaveWindow) break;
        if (!event.fromClient) continue;
        if (disconnectFrame(event)) return true;
        // Joining the same AP again is not leaving it. For the client's disconnects the AP is not
        // compared.
        if (isJoinRequest(event) && event.ap != answer.ap) return true;
    }
    return false;
}

bool joinAnswered(std::size_t index, const ChunkedList<Event>& events) {
    const double time = events[index].time;
    for (std::size_t next = index + 1; next < events.size(); ++next) {
        const Event& event = events[next];
        // A frame exactly 1.0 s later still counts. The first event beyond that ends the search,
        // even in a list out of order.
        if (event.time - time > 1.0) break;
        if (event.fromClient) continue;
        // A refusal is an answer as well: a deauthentication or disassociation from the AP shows
        // that it heard the client.
        if (event.kind.is<Kind::Authentication>() || event.kind.is<Kind::AssociationResponse>() ||
            event.kind.is<Kind::Deauthentication>() || event.kind.is<Kind::Disassociation>())
            return true;
    }
    return false;
}

// Returns the last profile in list order that is not later than the time, which in an unsorted
// list need not be the one with the latest time. The result points into the caller's list. A
// profile whose time is not a number is never chosen.
const ClientProfile* profileBefore(const std::vector<ClientProfile>& profiles, double time) {
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it)
        if (it->time <= time) return &*it;
    return nullptr;
}

std::optional<ReauthRequests::Series> reauthenticationSeries(const ChunkedList<Event>& events, std::size_t index,
                                                             const std::vector<ReauthRequests::Request>& requests) {
    const auto& event = events[index];
    if (!event.ap) return std::nullopt;
    const auto join = latestJoinRequest(events, index);
    // Requests before the latest join belong to an earlier connection. Without a join the lower
    // bound is minus infinity, so it excludes no finite time.
    const double from = join ? events[*join].time : -std::numeric_limits<double>::infinity();
    return veltrane::testing::walkedReauthSeries(*event.ap, requests, event.time, from);
}

} // namespace walks

// ---- random lists

const MACAddress apA(0x020000000a01);
const MACAddress apB(0x020000000b02);

// Says how a random list departs from the ordinary one: inOrder off swaps some times, and withNaN
// puts in times that are not ordinary numbers. The tests use the second only together with the
// first.
struct Shape {
    bool inOrder = true;
    bool withNaN = false;
};

ChunkedList<Event> randomEvents(std::mt19937& random, std::size_t count, Shape shape) {
    // Gives 0 to n - 1, so n must not be zero; the callers below keep to that.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Steps around every limit the walks compare with: 0.5, 1, 2, 5 and 10 s.
    const double steps[] = {0, 0, 0.05, 0.3, 0.5, 0.6, 0.9, 1.0, 1.2, 1.9, 2.5, 4.0, 6.0};
    // The events are first made in a vector, because their times are still swapped and overwritten
    // after all of them exist. Only the finished ones move into the list.
    std::vector<Event> made;
    double time = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // Two of the thirteen steps are zero, so several events often share a time and their order
        // in the list has to decide.
        time += steps[pick(static_cast<int>(std::size(steps)))];
        Event e;
        e.time = time;
        e.fromClient = pick(2) == 0;
        const std::optional<MACAddress> aps[] = {std::nullopt, apA, apB};
        e.ap = aps[pick(3)];
        const std::optional<std::int64_t> tokens[] = {std::nullopt, 1, 2};
        e.dialogToken = tokens[pick(3)];
        const std::optional<std::int64_t> akms[] = {std::nullopt, 2, 4, 8, 9};
        // Deauthentications take two of the sixteen numbers and so come up twice as often as the
        // other kinds. The last number falls to the default, an event that none of the walks looks
        // for.
        switch (pick(16)) {
        case 0: e.kind = Kind::Authentication{0, 1, pick(2) ? std::optional<std::int64_t>(0) : std::optional<std::int64_t>(17)}; break;
        case 1: e.kind = Kind::AssociationRequest{pick(2) == 0, akms[pick(5)], false}; break;
        case 2: e.kind = Kind::AssociationResponse{pick(2) == 0, pick(3) ? std::optional<std::int64_t>(0) : std::optional<std::int64_t>(30), 1}; break;
        case 3:
        case 4: {
            Kind::Deauthentication d;
            // Three cases matter: a reason that can be read, a reason known to be absent, and
            // neither of the two, which the walks may treat as unreadable.
            const int reason = pick(3);
            if (reason == 0) d.reason = 3;
            else if (reason == 1) d.reasonAbsent = true;
            e.kind = d;
            // Only the AP's frames are made broadcast, in about one of four cases.
            e.broadcast = !e.fromClient && pick(4) == 0;
            if (pick(2)) e.heard = Event::Heard{time - steps[pick(static_cast<int>(std::size(steps)))], std::nullopt};
            break;
        }
        case 5: {
            Kind::Disassociation d;
            if (pick(2)) d.reason = 8;
            e.kind = d;
            break;
        }
        case 6: e.kind = Kind::EapolKey{pick(2) ? EapolKeyMessage::m4 : EapolKeyMessage::m1, std::nullopt}; break;
        case 7: e.kind = Kind::ProtectedAction{}; break;
        case 8: e.kind = Kind::EncryptedSAQuery{}; break;
        case 9: e.kind = Kind::EncryptedBlockAckSetup{}; break;
        case 10: e.kind = Kind::BtmQuery{}; break;
        case 11: e.kind = Kind::BtmRequest{}; break;
        case 12: e.kind = Kind::BtmResponse{pick(3) ? std::optional<std::int64_t>(pick(2) * 6) : std::nullopt, std::nullopt}; break;
        case 13: e.kind = Kind::EapolLogoff{}; break;
        case 14: e.kind = Kind::EncryptedLogoff{}; break;
        default: e.kind = Kind::EapolStart{}; break;
        }
        made.push_back(std::move(e));
    }
    // Only the times are exchanged; the events keep their place and content. The partner lies up
    // to five places further on, fewer near the end, and there is at least one left since the loop
    // stops before the last event.
    if (!shape.inOrder)
        for (std::size_t k = 0; k + 1 < made.size(); ++k)
            if (pick(4) == 0) std::swap(made[k].time, made[k + 1 + static_cast<std::size_t>(pick(static_cast<int>(std::min<std::size_t>(made.size() - k - 1, 5))))].time);
    // One such time is enough to make the whole list count as out of order.
    if (shape.withNaN && !made.empty()) made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))].time = std::nan("");
    ChunkedList<Event> events;
    for (auto& e : made) events.push_back(std::move(e));
    return events;
}

// Times spread over the same span as the events', in `shape`'s order; with odd times, one each
// that is not a number and infinite either way.
std::vector<double> randomTimes(std::mt19937& random, std::size_t count, double span, Shape shape) {
    std::vector<double> times;
    // Rounding down to quarter seconds makes repeated times common: with a span of 10, a draw of
    // 337 gives 3.37 and then 3.25.
    for (std::size_t k = 0; k < count; ++k) times.push_back(std::floor(static_cast<double>(random() % 1000) / 1000 * span * 4) / 4);
    if (shape.inOrder) std::sort(times.begin(), times.end());
    if (shape.withNaN && !times.empty()) {
        const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        // The places are drawn independently, so a later odd time can replace an earlier one. In a
        // list with a single entry, only minus infinity remains.
        for (const double t : odd) times[random() % times.size()] = t;
    }
    return times;
}

// Reauthentication requests from both APs of the events, in bursts whose gaps straddle the 1 s and
// 60 s limits of their runs, mostly acknowledged and unanswered.
std::vector<ReauthRequests::Request> randomRequests(std::mt19937& random, std::size_t count, Shape shape) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const double steps[] = {0, 0.2, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 8.0, 61.0};
    const std::optional<std::int64_t> tids[] = {std::nullopt, 0, 5};
    std::vector<ReauthRequests::Request> requests;
    double time = 0;
    for (std::size_t k = 0; k < count; ++k) {
        time += steps[pick(static_cast<int>(std::size(steps)))];
        // One request in three is from the other AP, five of six are acknowledged and one of eight
        // is answered. The draws inside the braces are made from left to right, so a seed gives
        // the same requests with any compiler.
        requests.push_back({time, pick(3) == 0 ? apB : apA, tids[pick(3)], pick(5) == 0 ? 38 : 40, std::nullopt,
                            pick(6) != 0, pick(8) == 0});
    }
    if (!shape.inOrder)
        for (std::size_t k = 0; k + 1 < requests.size(); ++k)
            if (pick(4) == 0) std::swap(requests[k].time, requests[k + 1 + static_cast<std::size_t>(pick(static_cast<int>(std::min<std::size_t>(requests.size() - k - 1, 4))))].time);
    if (shape.withNaN && !requests.empty()) {
        const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        // These overwrite times only after the swaps, so the odd values stay where they were put.
        for (const double t : odd) requests[static_cast<std::size_t>(pick(static_cast<int>(requests.size())))].time = t;
    }
    return requests;
}

// Field by field, a time between two frames that is not a number equal to another such.
bool sameOrder(const Order& a, const Order& b) {
    // NaN does not equal itself, so a plain comparison would call two identical answers different
    // whenever an event's time was NaN.
    const bool sameAfter = a.after.has_value() == b.after.has_value() &&
                           (!a.after || *a.after == *b.after || (std::isnan(*a.after) && std::isnan(*b.after)));
    return a.initiator == b.initiator && a.sign == b.sign && sameAfter;
}

} // namespace

TEST(EventPositions, LookUpsGiveWhatTheWalksGave) {
    std::mt19937 random(103);
    const Shape shapes[] = {{true, false}, {false, false}, {false, true}};
    const HintConfiguration configuration = HintConfiguration::defaults();
    // The empty table matches the walks, which judge without any BSS entry. The null pointers and
    // the missing Mist view passed below serve the same end.
    const BSSTable table;
    for (const Shape shape : shapes) {
        for (int round = 0; round < 150; ++round) {
            // Lists grow with the round, from 20 events to 467.
            const auto events = randomEvents(random, 20 + static_cast<std::size_t>(round) * 3, shape);
            const EventPositions positions(events);
            // For the two shapes with swapped times the expected value is plainly false, so each
            // of those lists must really have come out of order. Equal neighbours still count as
            // in order.
            EXPECT_EQ(positions.inOrder(), shape.inOrder && !shape.withNaN && std::is_sorted(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; }));
            for (std::size_t i = 0; i < events.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "shape " << shape.inOrder << shape.withNaN << ", round " << round
                                                  << ", event " << i);
                EXPECT_EQ(positions.latestJoinBefore(i), walks::latestJoinRequest(events, i));
                EXPECT_EQ(Disconnect::endsConnectionAt(events, positions, i), walks::endsConnectionAt(events, i));
                EXPECT_EQ(Disconnect::pmfInUse(events, positions, i, nullptr, nullptr), walks::protectionSeen(events, i));
                // Unknown, on and off are all tried, whatever the list itself shows: only "on" may
                // lead to the keysDropped sign.
                for (const auto pmf : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)})
                    EXPECT_TRUE(sameOrder(Order::find(events, positions, i, pmf), walks::find(events, i, pmf)));
                EXPECT_EQ(Disconnect::followsEarlierDisconnect(positions, i), walks::followsEarlierDisconnect(events, i));
                // The question only makes sense for a disconnect sent by the client, so other
                // events are left out. The look-ups around it are asked for each event, even of a
                // kind they would not normally be asked about.
                if (disconnectFrame(events[i]) && events[i].fromClient) {
                    EXPECT_EQ(Disconnect::isRestOfLeaving(events, positions, i, std::nullopt, table, {}),
                              walks::isRestOfLeaving(events, i));
                }
                EXPECT_EQ(HintFacts::BTM::answersQuery(events, positions, i), walks::answersQuery(events, i));
                EXPECT_EQ(HintFacts::BTM::requestFor(i, events, positions, configuration),
                          walks::requestFor(i, events, configuration.btmResponseWindow));
                EXPECT_EQ(HintFacts::BTM::leftAfter(events, positions, i), walks::leftAfter(events, i));
                EXPECT_EQ(HintFacts::joinAnswered(i, events, positions), walks::joinAnswered(i, events));
            }
        }
    }
}

TEST(EventPositions, TimesAreSearchedInAndOutOfOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> times(1 + random() % 40);
        // Forty times at most from just twenty values give many ties. The limit is drawn from a
        // slightly wider range, so at times nothing lies above it; at 0 nothing lies below.
        for (auto& time : times) time = static_cast<double>(random() % 20) / 2;
        if (round % 2 == 0) std::sort(times.begin(), times.end());
        ChunkedList<Event> events;
        for (const double time : times) {
            Event e;
            e.time = time;
            events.push_back(e);
        }
        const EventPositions positions(events);
        const double limit = static_cast<double>(random() % 22) / 2;
        // The start may equal the size of the list: then there is nothing to search forwards, and
        // the size itself comes back as "not found".
        for (std::size_t from = 0; from <= times.size(); ++from) {
            std::size_t first = from;
            while (first < times.size() && !(times[first] > limit)) ++first;
            EXPECT_EQ(positions.firstFrom(from, [&](double t) { return t > limit; }), first);
            // The whole stretch is scanned and the last hit kept. In an unsorted list a hit can
            // follow times that fail the test, so stopping at the first failure would give another
            // answer.
            std::optional<std::size_t> last;
            for (std::size_t k = 0; k < from; ++k)
                if (times[k] < limit) last = k;
            EXPECT_EQ(positions.lastBefore(from, [&](double t) { return t < limit; }), last);
        }
    }
}

// With the link's profiles and requests, the profile before a disconnect and the reauthentication
// series before it are what walking the lists gave: lists in time order or out of it, times
// repeated, not numbers or infinite, and asked at times before, among and after theirs. Made
// without the lists, or asked with other lists, the positions walk them.
TEST(EventPositions, TheLinksListsGiveWhatTheWalksGave) {
    std::mt19937 random(211);
    const Shape shapes[] = {{true, false}, {false, false}, {false, true}};
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The counters show at the end that the comparisons were not merely of empty results with
    // empty results.
    int profilesFound = 0;
    int seriesFound = 0;
    for (const Shape shape : shapes) {
        for (int round = 0; round < 80; ++round) {
            const auto events = randomEvents(random, 20 + static_cast<std::size_t>(round) * 3, shape);
            // The order of the arguments matters. If the last time is NaN, std::max returns its
            // first argument, so the span becomes 1 and stays a usable number.
            const double span = events.empty() ? 1 : std::max(1.0, events[events.size() - 1].time);
            std::vector<ClientProfile> profiles;
            // The number of profiles runs from 0 to 24 and starts over, so empty lists are among
            // those tried.
            for (const double time : randomTimes(random, static_cast<std::size_t>(round % 25), span, shape)) {
                ClientProfile profile;
                profile.time = time;
                profiles.push_back(profile);
            }
            const auto requests = randomRequests(random, 10 + static_cast<std::size_t>(round) * 4, shape);
            const EventPositions withLists(events, profiles, requests);
            const EventPositions without(events);
            // Lists other than the ones the positions were made with: one request short.
            const std::vector<ReauthRequests::Request> fewer(requests.begin(), requests.end() - 1);

            // These lie before, after and outside the lists' own times; the times of the profiles
            // and events themselves follow, to test the limits exactly.
            std::vector<double> probes{-infinity, infinity, std::nan(""), -1, span + 1};
            for (const auto& profile : profiles) probes.push_back(profile.time);
            for (std::size_t i = 0; i < events.size(); ++i) probes.push_back(events[i].time);
            for (const double time : probes) {
                SCOPED_TRACE(::testing::Message() << "shape " << shape.inOrder << shape.withNaN << ", round " << round
                                                  << ", time " << time);
                const auto* expected = walks::profileBefore(profiles, time);
                // Addresses are compared, not contents, so of two profiles with the same time the
                // very same one must be found.
                EXPECT_EQ(withLists.profileBefore(profiles, time), expected);
                EXPECT_EQ(without.profileBefore(profiles, time), expected);
                profilesFound += expected ? 1 : 0;
            }
            for (std::size_t i = 0; i < events.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "shape " << shape.inOrder << shape.withNaN << ", round " << round
                                                  << ", event " << i);
                const auto expected = walks::reauthenticationSeries(events, i, requests);
                EXPECT_EQ(withLists.reauthenticationSeries(events, i, requests), expected);
                EXPECT_EQ(without.reauthenticationSeries(events, i, requests), expected);
                // The answer has to come from the list handed in. Positions that used what they
                // had prepared for the longer list could report a series with the missing request
                // in it.
                EXPECT_EQ(withLists.reauthenticationSeries(events, i, fewer), walks::reauthenticationSeries(events, i, fewer));
                seriesFound += expected ? 1 : 0;
            }
        }
    }
    // The bounds guard the test itself: if a change to the random lists made profiles or series
    // rare, the checks above would still pass while proving little.
    EXPECT_GT(profilesFound, 1000);
    EXPECT_GT(seriesFound, 300) << "series do form before the events";
}
