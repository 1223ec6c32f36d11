#include "hints/facts/EventPositions.hpp"

#include "events/KeyHandshakes.hpp"
#include "hints/facts/Disconnects.hpp"

#include <algorithm>
#include <utility>

namespace veltrane {

namespace {

using Kind = Event::Kind;
using Index = EventPositions::Index;

// The first position at or after `from`, counted as the probes of its search.
std::optional<Index> firstAtOrAfter(const std::vector<Index>& positions, Index from) {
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
    return static_cast<std::size_t>(found - positions.begin()) - 1;
}

std::optional<Index> lastBeforeIn(const std::vector<Index>& positions, Index before) {
    const auto slot = lastSlotBefore(positions, before);
    if (!slot) return std::nullopt;
    return positions[*slot];
}

void nearestFirst(const std::vector<Index>& positions, Index before, const std::function<bool(Index)>& visit) {
    const auto slot = lastSlotBefore(positions, before);
    if (!slot) return;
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
        if (const auto* request = kind.as<Kind::AssociationRequest>(); request && event.fromClient && request->reassociation) {
            fastPending = request->akm && AKM::isFT(*request->akm);
            fastRequest = i;
        } else if (const auto* response = kind.as<Kind::AssociationResponse>();
                   response && !event.fromClient && response->status == 0) {
            if (fastPending) fastTransitions_.emplace_back(fastRequest, i);
            fastPending = false;
        } else if (const auto* key = kind.as<Kind::EapolKey>(); key && key->message == EapolKeyMessage::m4) {
            m4s_.push_back(i);
        }
        if (kind.is<Kind::ProtectedAction>() || kind.is<Kind::EncryptedSAQuery>() ||
            kind.is<Kind::EncryptedBlockAckSetup>() || (frame && frame->unreadable()))
            protection_.push_back(i);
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
        if (kind.is<Kind::BtmRequest>() || kind.is<Kind::BtmResponse>())
            transitions_[{event.ap, event.dialogToken}].push_back(i);
    }
    nextJoinElsewhere_.assign(joins_.size(), joins_.size());
    for (std::size_t k = joins_.size(); k-- > 0;) {
        if (k + 1 == joins_.size()) continue;
        nextJoinElsewhere_[k] = joinAPs_[k + 1] != joinAPs_[k] ? k + 1 : nextJoinElsewhere_[k + 1];
    }
    search_ = TimeSearch(std::move(times));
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
    if (joinAPs_[slot] != ap) return joins_[slot];
    const auto elsewhere = nextJoinElsewhere_[slot];
    if (elsewhere == joins_.size()) return std::nullopt;
    return joins_[elsewhere];
}

} // namespace veltrane
