#pragma once

// Where in one link's event list lie the events that the disconnect, BSS transition and steering
// facts look back or ahead for: the client's join requests (also by AP), the signs of protected
// management frames, the connections that came up, the client's own frames that decide who began a
// disconnect, the client's queries, and the BSS transition frames by AP and dialog token. Built
// once per History from the list, so that every look-up is a binary search over positions and
// times, however many frames the air forged since the client's latest join.
// Made with the link's client profiles and reauthentication requests as well, it also finds the
// profile in force at a disconnect by a search, and the reauthentication series before each of the
// AP's disconnects in one pass over the requests.
//
// Every answer equals what walking the list would give, also for a list out of time order (a
// late frame of a live capture): the times are then searched through a tree of their extremes.

#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"
#include "decode/base/TimeSearch.hpp"
#include "events/ClientProfile.hpp"
#include "events/Event.hpp"
#include "events/ReauthRequests.hpp"
#include "hints/base/JudgingWork.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

class EventPositions {
public:
    using Index = std::size_t;
    // A test on an event's time that holds for every later time once it holds (an upper test),
    // or for every earlier time once it holds (a lower test); never for a time that is not a number.
    using TimeTest = TimeSearch::Test;

    EventPositions() = default;
    explicit EventPositions(const ChunkedList<Event>& events);
    // The same with the lists of the link the events are of.
    EventPositions(const ChunkedList<Event>& events, const std::vector<ClientProfile>& profiles,
                   const std::vector<ReauthRequests::Request>& requests);

    std::size_t size() const { return search_.size(); }
    bool inOrder() const { return search_.inOrder(); }

    // The first index at or after `from` whose time passes the upper test `test`; size() for none.
    Index firstFrom(Index from, const TimeTest& test) const;
    // The last index before `before` whose time passes the lower test `test`.
    std::optional<Index> lastBefore(Index before, const TimeTest& test) const;

    // The client's latest join request (authentication or (re)association request) before `index`.
    std::optional<Index> latestJoinBefore(Index index) const;
    // The same to `ap`; to any AP when `ap` is unknown. A join request without an AP matches only then.
    std::optional<Index> latestJoinTo(Index index, std::optional<MACAddress> ap) const;
    // A connection came up in [from, to): an M4, or the AP's accepted answer to a reassociation
    // that asked for a fast transition with no other reassociation or accepted answer between.
    bool establishedIn(Index from, Index to) const;
    // The first sign of protected management frames at or after `from`: a protected action, an
    // encrypted SA query or block-ack setup, or a disconnect whose reason protection hid.
    std::optional<Index> firstProtectionFrom(Index from) const;
    // A deauthentication or disassociation strictly between `after` and `before`.
    bool disconnectBetween(Index after, Index before) const;
    // The client's latest BTM query or protected action before `index`.
    std::optional<Index> latestQueryBefore(Index index) const;
    // The client's frames before `index` that can decide who began a disconnect (join requests,
    // logoffs, its own disconnects), nearest first: `visit` gets each until it returns false.
    void clientDecidersBefore(Index index, const std::function<bool(Index)>& visit) const;
    // The AP's disconnects addressed to the client alone before `index`, nearest first, as above.
    void apDisconnectsBefore(Index index, const std::function<bool(Index)>& visit) const;
    // The latest BTM request or response before `index` with this AP and dialog token.
    std::optional<Index> latestTransitionBefore(Index index, std::optional<MACAddress> ap,
                                                std::optional<std::int64_t> dialogToken) const;
    // The client's first disconnect after `index`, and its first join request after `index` to an
    // AP other than `ap` (a known AP that differs, or exactly one of the two unknown).
    std::optional<Index> firstClientDisconnectAfter(Index index) const;
    // The first answer of an AP to a join after `index`: its authentication, (re)association
    // response or disconnect.
    std::optional<Index> firstAnswerAfter(Index index) const;
    std::optional<Index> firstJoinAwayAfter(Index index, std::optional<MACAddress> ap) const;
    // The AP's frames that may have steered the client away (its disconnects, BTM requests and
    // protected actions) at indexes in [from, to), in list order: `visit` gets each.
    void apSteeringIn(Index from, Index to, const std::function<void(Index)>& visit) const;

    // The last of `profiles` in list order whose time is at or before `time`: searched when these
    // positions were made with a list of as many profiles (the link's), else walked back.
    const ClientProfile* profileBefore(const std::vector<ClientProfile>& profiles, double time) const;
    // ReauthRequests::series of the disconnect `events[index]`'s AP among `requests`, from the
    // client's latest join request before it up to its time (from minus infinity without one); none
    // without an AP. Looked up for the AP's disconnects addressed to the client alone when these
    // positions were made with a list of as many requests (the link's), else walked.
    std::optional<ReauthRequests::Series> reauthenticationSeries(const ChunkedList<Event>& events, Index index,
                                                                 const std::vector<ReauthRequests::Request>& requests) const;

private:
    void findReauthentications(const ChunkedList<Event>& events, const std::vector<ReauthRequests::Request>& requests);

    TimeSearch search_;

    std::vector<Index> joins_;
    std::vector<std::optional<MACAddress>> joinAPs_;
    std::vector<Index> nextJoinElsewhere_; ///< per join: the first later join to another AP, or joins_.size()
    std::map<MACAddress, std::vector<Index>> joinsByAP_;
    std::vector<Index> m4s_;
    std::vector<std::pair<Index, Index>> fastTransitions_; ///< (reassociation request, accepted answer)
    std::vector<Index> protection_;
    std::vector<Index> disconnects_;
    std::vector<Index> clientDisconnects_;
    std::vector<Index> apDisconnects_;
    std::vector<Index> queries_;
    std::vector<Index> answers_;
    std::vector<Index> deciders_;
    std::vector<Index> steering_;
    std::map<std::pair<std::optional<MACAddress>, std::optional<std::int64_t>>, std::vector<Index>> transitions_;

    bool withLink_ = false;
    TimeSearch profileTimes_;
    std::size_t requests_ = 0;
    std::vector<std::optional<ReauthRequests::Series>> reauthentications_; ///< per entry of apDisconnects_
};

} // namespace veltrane
