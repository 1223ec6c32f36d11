// The client's joins and leavings in one window: the joins that completed near it, the AP's BSS
// transition requests and the client's answers, protected management frames, the disconnects,
// the AP's refusals, a probe storm, the AKM in use and the client's highest transmit power.

#include "hints/facts/Disconnects.hpp"

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/EventPositions.hpp"
#include "hints/facts/History.hpp"
#include "hints/facts/WindowParts.hpp"

#include <algorithm>

namespace veltrane {

namespace {

using Kind = Event::Kind;

// A refusal this soon after a refused roam with the same status belongs to that roam, s.
constexpr double refusedRoamWindow = 5.0;

std::vector<HintFacts::Refusal> refusalsOf(const HintFacts::Context& context) {
    std::optional<HintFacts::History::RoamIndex> own;
    const auto& roams = HintFacts::History::RoamIndex::of(context, own);
    std::vector<HintFacts::Refusal> refusals;
    const auto& events = context.events;
    for (std::size_t i = context.candidates.lower; i < context.candidates.upper; ++i) {
        JudgingWork::count();
        const auto& event = events[i];
        if (event.fromClient || (context.window && !context.window->contains(event.time))) continue;
        std::optional<HintFacts::Refusal> refusal;
        if (const auto* auth = event.kind.as<Kind::Authentication>()) {
            if (auth->status && *auth->status != 0 && auth->algorithm != 3)
                refusal = HintFacts::Refusal{event.time, *auth->status, false};
        } else if (const auto* response = event.kind.as<Kind::AssociationResponse>()) {
            if (response->status && *response->status != 0 && *response->status != 30)
                refusal = HintFacts::Refusal{event.time, *response->status, true};
        }
        if (!refusal) continue;
        if (!roams.refusedWithin(refusal->time, refusal->status, refusedRoamWindow)) refusals.push_back(*refusal);
    }
    return refusals;
}

// A join that completed between `earliest` and `latest`, both included; a `done` that is not a
// number fails both comparisons and so counts as near every window.
bool completedNear(const ConnectionTracker::Join& join, double earliest, double latest) {
    if (!join.done || join.end) return false;
    return !(*join.done < earliest || *join.done > latest);
}

} // namespace

std::optional<HintFacts::Joins> HintFacts::Joins::collect(const ChunkedList<ConnectionTracker::Join>& joins,
                                                          const HintConfiguration& configuration, double start,
                                                          double end, double interval) {
    return collect(joins, nullptr, configuration, start, end, interval);
}

std::optional<HintFacts::Joins> HintFacts::Joins::collect(const ChunkedList<ConnectionTracker::Join>& joins,
                                                          const LinkHistory* history,
                                                          const HintConfiguration& configuration, double start,
                                                          double end, double interval) {
    if (!(end - start <= configuration.windowLength)) return std::nullopt;
    const double earliest = start - configuration.joinStart;
    const double latest = end - interval;
    Joins result;
    std::optional<double> last;
    const auto take = [&](const ConnectionTracker::Join& join) {
        result.kinds.push_back(join.from ? Joins::Kind::roam : join.connectedBefore ? Joins::Kind::reconnect : Joins::Kind::login);
        last = join.done;
    };
    if (const auto* index = history ? history->joinsIndexed(joins) : nullptr) {
        // The index holds every completed join but the last, which may have changed since.
        std::int64_t probes = 0;
        const auto& times = index->done.times;
        const auto lower = std::partition_point(times.begin(), times.end(), [&](double done) {
            ++probes;
            return done < earliest;
        });
        const auto upper = std::partition_point(lower, times.end(), [&](double done) {
            ++probes;
            return !(done > latest);
        });
        std::vector<std::size_t> chosen;
        for (auto it = lower; it != upper; ++it) {
            const auto k = std::size_t(it - times.begin());
            chosen.push_back(index->joins[index->done.inOrder ? k : index->done.positions[k]]);
        }
        chosen.insert(chosen.end(), index->doneNotANumber.begin(), index->doneNotANumber.end());
        if (!joins.empty() && completedNear(joins.back(), earliest, latest)) chosen.push_back(joins.size() - 1);
        JudgingWork::count(probes + std::int64_t(chosen.size()));
        // Met in list order, as the walk meets them: the last one met gives `since`.
        if (!index->done.inOrder) std::sort(chosen.begin(), chosen.end());
        for (const auto position : chosen) take(joins[position]);
    } else {
        for (const auto& join : joins) {
            JudgingWork::count();
            if (completedNear(join, earliest, latest)) take(join);
        }
    }
    if (!last) return std::nullopt;
    result.since = end - *last;
    if (start > *last) result.startsAfter = start - *last;
    return result;
}

bool HintFacts::BTM::answersQuery(const ChunkedList<Event>& events, const EventPositions& positions,
                                  std::size_t request) {
    const auto query = positions.latestQueryBefore(request);
    return query && events[request].time - events[*query].time <= queryWindow;
}

std::optional<std::size_t> HintFacts::BTM::requestFor(std::size_t response, const ChunkedList<Event>& events,
                                                      const EventPositions& positions,
                                                      const HintConfiguration& configuration) {
    const auto& answer = events[response];
    const double time = answer.time;
    const double window = configuration.btmResponseWindow;
    const auto beyond = positions.lastBefore(response, [&](double earlier) { return time - earlier > window; });
    const auto found = positions.latestTransitionBefore(response, answer.ap, answer.dialogToken);
    if (!found || (beyond && *found <= *beyond)) return std::nullopt;
    // An earlier response with the same AP and token already answered whatever came before it.
    if (events[*found].kind.is<Kind::BtmResponse>()) return std::nullopt;
    return found;
}

bool HintFacts::BTM::leftAfter(const ChunkedList<Event>& events, const EventPositions& positions, std::size_t response) {
    const auto& answer = events[response];
    const double time = answer.time;
    const auto end = positions.firstFrom(response + 1, [time](double later) { return later - time > leaveWindow; });
    if (const auto left = positions.firstClientDisconnectAfter(response); left && *left < end) return true;
    const auto away = positions.firstJoinAwayAfter(response, answer.ap);
    return away && *away < end;
}

void HintFacts::collectConnection(const Context& context) {
    const auto& session = context.session;
    const auto& client = session.client;
    const auto& window = context.window;
    const auto& events = context.events;

    if (window && client)
        joins = Joins::collect(client->connection().joins,
                               context.history->client ? &*context.history->client : nullptr, context.configuration,
                               window->start, window->end, session.configuration.interval);

    const auto& positions = context.positions();
    for (std::size_t i = context.candidates.lower; i < context.candidates.upper; ++i) {
        JudgingWork::count();
        const auto& event = events[i];
        if (window && !window->contains(event.time)) continue;
        const auto& kind = event.kind;
        if (disconnectFrame(event)) {
            addDisconnect(*this, context, i);
        } else if (kind.is<Kind::BtmRequest>()) {
            if (!BTM::answersQuery(events, positions, i)) ++btm.requests;
        } else if (const auto* response = kind.as<Kind::BtmResponse>()) {
            if (!response->status) continue;
            const auto request = BTM::requestFor(i, events, positions, context.configuration);
            if (request && BTM::answersQuery(events, positions, *request)) continue;
            BTM::Response listed;
            listed.time = event.time;
            listed.status = *response->status;
            if (request) {
                const auto* asked = events[*request].kind.as<Kind::BtmRequest>();
                listed.imminent = asked->disassociationImminent.value_or(false);
                listed.candidates = asked->candidates;
            }
            listed.left = BTM::leftAfter(events, positions, i);
            btm.responses.push_back(listed);
        } else if (kind.is<Kind::ProtectedAction>()) {
            if (!event.fromClient) ++btm.protectedActions;
            btm.encrypted = true;
        } else if (kind.is<Kind::EncryptedSAQuery>() || kind.is<Kind::EncryptedBlockAckSetup>()) {
            btm.encrypted = true;
        }
    }

    const ClientProfile* profile = profileAt(context);
    if (profile) {
        const auto entry = session.table.entries.find(profile->bssid);
        if (entry != session.table.entries.end() && entry->second.rsn && entry->second.rsn->mfpCapable &&
            profile->mfpCapable)
            btm.encrypted = true;
    }

    refusals = refusalsOf(context);

    probeStorm = false;
    probeStormCount.reset();
    probeStormWindow.reset();
    probeStormTime.reset();
    probeStormThreshold.reset();
    if (client) {
        for (const auto& anomaly : client->anomalies()) {
            const auto* storm = std::get_if<Anomaly::ProbeStorm>(&anomaly.kind);
            if (!storm || (window && !window->contains(anomaly.time))) continue;
            probeStorm = true;
            probeStormCount = storm->count;
            probeStormWindow = storm->window;
            probeStormTime = anomaly.time;
            probeStormThreshold = session.configuration.probeStormCount;
            break;
        }
    }

    akm.reset();
    if (const auto& history = context.history->client) {
        const auto& requests = history->requests;
        const auto after = window ? std::partition_point(requests.begin(), requests.end(),
                                                         [&](const auto& request) { return request.time <= window->end; })
                                  : requests.end();
        if (after != requests.begin()) akm = std::prev(after)->akm;
    }

    powerCapabilityMax.reset();
    if (client) {
        const auto& profiles = client->profiles();
        const ClientProfile* powered = nullptr;
        if (window) {
            const auto& history = context.history->client;
            powered = LinkHistory::poweredNotAfter(profiles, history ? &*history : nullptr, window->end);
        } else {
            const auto last = std::find_if(profiles.rbegin(), profiles.rend(), [](const ClientProfile& profile) {
                return profile.powerCapability.has_value();
            });
            if (last != profiles.rend()) powered = &*last;
        }
        if (powered) powerCapabilityMax = powered->powerCapability->maximum;
    }
}

} // namespace veltrane
