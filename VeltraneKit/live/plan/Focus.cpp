// The focus step: capA follows the client's serving BSS. It keeps when and where the client was
// last heard, follows it when capB hears it elsewhere, switches to the reconnect filter for a client
// that never sends from its own address, learns new addresses, searches for a client gone quiet,
// ends the session after its duration, and detaches and reattaches the sensor.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "analysis/RateInfo.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane {

using planrules::Overloaded;

// capA follows capB's word only with more than this many client frames on one BSS.
static constexpr std::int64_t fewestElsewhere = 2;

void LivePlan::stepFocus(const Event& event, Focus& focus, Step& s) {
    if (detached) return stepDetached(event, focus, s);
    std::visit(
        Overloaded{
            [&](const Event::Frame& e) {
                newest = newest ? std::max(*newest, e.frame.time) : e.frame.time;
                noteFrameGap(e.frame, e.radio, focus, s);
                noteClientFrame(e.frame, e.radio, s);
                reconnectOff(focus, s);
            },
            [&](const Event::Analyzed& e) {
                focus.arrival.capB =
                    focus.arrival.capB || (e.radio == Radio::capB && e.frame.management.has_value());
                if (focus.search && !focus.arrival.found) focus.arrival.found = arrivalCandidate(e.frame, focus, s);
            },
            [&](const Event::CaptureStats& e) { noteStats(e.radio, e.stats, focus, s); },
            [&](const Event::Hop& e) {
                if (!e.hop.radio) return;
                if (*e.hop.radio == Radio::capB) return contextRound(focus, s);
                if (!focus.search) return;
                s.update(Update::Hop{e.hop});
                searchHop(focus, s);
            },
            [&](const Event::Mist& e) { mist = e.location; },
            [&](const Event::Target& e) {
                target = e.target;
                if (focus.search) return;
                const auto channel = tableChannel(s, focus.serving);
                if (!channel) return;
                planCapB(focus.serving, *channel, s);
                restartCaptures(focus, s);
            },
            [&](const Event::CaptureEnded& e) { captureEnded(e.radio, e.error, s); },
            [&](const Event::SensorAnswered& e) { sensorAnswered(e.radio, e.ok, s); },
            [&](const Event::RadioUp& e) { radioUpAnswered(e.radio, e.error, s); },
            [&](const Event::TuneRefused& e) { tuneRefused(e.radio, e.command, e.reason, &focus, s); },
            [&](const Event::SweepEnded& e) {
                std::optional<std::vector<SweepChannel>> channels;
                if (e.radio == Radio::capA) {
                    if (focus.search && !focus.search->onMist && !focus.search->swept.empty())
                        channels = focus.search->swept;
                } else if (context) {
                    channels = context->channels;
                }
                sweepEnded(e.radio, e.error, channels, s);
            },
            [&](const Event::Reached& e) {
                switch (e.milestone) {
                case Milestone::discovery:
                    break;
                case Milestone::focus:
                    focus.started = s.now;
                    if (!heard) heard = Heard{s.now, s.sensorTime(s.now)};
                    break;
                case Milestone::mistChannel:
                    if (focus.search) focus.search->onMist = s.now;
                    break;
                }
            },
            [&](const Event::FramesTaken&) { framesTaken(focus, s); },
            [&](const Event::Woke&) {
                deafWatch.reset();
                // The time asleep does not count as the client being quiet.
                if (heard) heard = Heard{s.now, s.sensorTime(s.now)};
                s.add(Command::CheckLink{});
            },
            [&](const Event::LinkChecked& e) {
                if (!e.ok) s.add(Command::Fail{LiveError::ConnectionDropped{Radio::capA}});
            },
            [&](const Event::Tick&) { tick(focus, s); },
            [&](const Event::Detached&) {
                if (notReadyReason(&focus, s.analyzer)) return;
                detached = true;
                deafWatch.reset();
                s.add(Command::StopCaptures{});
            },
            [&](const Event::Dropped&) {
                detached = true;
                deafWatch.reset();
                s.add(Command::StopCaptures{});
            },
            [&](const Event::AddressesChanged&) {
                if (!focus.search) learnAddresses(focus, s);
            },
            [&](const Event::Start&) {},
            [&](const Event::Reattached&) {},
        },
        event.value);
}

void LivePlan::stepDetached(const Event& event, Focus& focus, Step& s) {
    if (const auto* e = std::get_if<Event::Mist>(&event.value)) {
        mist = e->location;
    } else if (const auto* e = std::get_if<Event::Target>(&event.value)) {
        target = e->target;
        retargetAtReattach = true;
    } else if (std::holds_alternative<Event::Tick>(event.value)) {
        if (options.duration && s.now - focus.started >= *options.duration) s.add(Command::Finish{});
    } else if (std::holds_alternative<Event::Reattached>(event.value)) {
        detached = false;
        heard = Heard{s.now, s.sensorTime(s.now)};
        // The drop cut the search's sweep and captures off; it goes on where it was. A roam target
        // chosen meanwhile waits for the focus the search ends in.
        if (focus.search) {
            retargetAtReattach = false;
            return resumeSearch(*focus.search, s);
        }
        if (retargetAtReattach) {
            if (const auto channel = tableChannel(s, focus.serving)) {
                retargetAtReattach = false;
                planCapB(focus.serving, *channel, s);
            }
        }
        if (!learnAddresses(focus, s)) restartCaptures(focus, s);
    }
}

// Not known to be a legacy rate: an HT or later PHY, a frame without a rate, or a rate that is not
// legacy.
static bool notLegacy(const veltrane::Frame& frame) {
    if (frame.rate.phy && *frame.rate.phy > 6) return true;
    const auto rate = RateInfo::fromRate(frame.rate);
    return !rate || rate->phy != PHY::legacy;
}

void LivePlan::noteClientFrame(const veltrane::Frame& frame, Radio radio, Step& s) {
    const auto& clients = clientAddresses(s);
    if (!frame.ta || !clients.contains(*frame.ta) || frame.typeSubtype == 4) return;
    if (*frame.ta == options.client) transmitted = true;
    const auto bssid = bssidOf(frame, clients);
    if (bssid && frame.frequency) {
        const auto frequency = *frame.frequency;
        const auto& entries = s.analyzer.table.entries;
        const auto entry = entries.find(*bssid);
        if (entry != entries.end() && entry->second.channel) {
            // Heard outside its BSS's channel: leakage from a neighbouring channel.
            if (!entry->second.channel->contains(frequency)) return;
        } else if (!notLegacy(frame)) {
            // A legacy rate reaches neighbouring channels too: it counts only where the radio has
            // decoded that BSS at a wider rate on this frequency.
            if (!s.analyzer.client) return;
            const auto& wide = s.analyzer.client->metrics().decodedWide;
            if (!wide.contains(LinkMetrics::Listening{radio, frequency, *bssid})) return;
        }
        if (radio == Radio::capB && context && proposal.capA && !proposal.capA->channel().contains(frequency)) {
            auto [place, added] = elsewhere.try_emplace(*bssid, Elsewhere{1, frame.time});
            if (!added) {
                place->second.frames += 1;
                place->second.time = std::max(place->second.time, frame.time);
            }
            return;
        }
    }
    elsewhere.clear();
    heard = Heard{s.now, heard ? std::max(heard->pi, frame.time) : frame.time};
    if (bssid && (!lastBSS || frame.time >= lastBSS->time)) lastBSS = LastBSS{*bssid, frame.time};
}

bool LivePlan::followElsewhere(Focus& focus, Step& s) {
    const std::pair<const MACAddress, Elsewhere>* best = nullptr;
    std::optional<ChannelInfo> channel;
    for (const auto& candidate : elsewhere) {
        if (candidate.second.frames <= fewestElsewhere) continue;
        if (best && candidate.second.frames <= best->second.frames) continue;
        const auto known = tableChannel(s, candidate.first);
        if (!known) continue;
        best = &candidate;
        channel = known;
    }
    if (!best) return false;
    const auto bssid = best->first;
    const auto time = best->second.time;
    elsewhere.clear();
    s.warn("capB heard the client on " + Notation::frequencyChannelText(channel->primaryMHz) + ". capA follows");
    s.add(Command::StopCaptures{});

    const auto lostPi = heard ? heard->pi : s.sensorTime(focus.started);
    const auto startedPi = newest ? std::max(lostPi, *newest) : lostPi;
    SessionMetadata::Search search;
    search.lost = s.macTime(lostPi);
    search.started = s.now;
    search.followed = true;
    SessionAnalyzer::ClientSearch clientSearch;
    clientSearch.lost = lostPi;
    clientSearch.started = startedPi;
    clientSearch.followed = true;
    s.add(Command::SearchStarted{search, clientSearch});
    search.found = s.macTime(time);
    search.bssid = bssid;
    search.ended = s.now;
    clientSearch.found = time;
    clientSearch.bssid = bssid;
    s.add(Command::SearchEnded{search, clientSearch});

    lastBSS = LastBSS{bssid, time};
    heard = Heard{s.now, time};
    s.update(Update::Discovered{bssid, *channel});
    settleOn(bssid, *channel, focus, s);
    return true;
}

bool LivePlan::learnAddresses(Focus& focus, Step& s) {
    auto addresses = captureAddresses(s);
    std::set<MACAddress> learned;
    std::set_difference(addresses.begin(), addresses.end(), focus.known.begin(), focus.known.end(),
                        std::inserter(learned, learned.end()));
    if (learned.empty()) return false;
    s.update(Update::Learned{std::move(learned)});
    focus.known = std::move(addresses);
    restartCaptures(focus, s);
    return true;
}

void LivePlan::reconnectOff(Focus& focus, Step& s) {
    if (!reconnect || !transmitted) return;
    reconnect = false;
    s.update(Update::Reconnect{false});
    if (!focus.search) restartCaptures(focus, s);
}

void LivePlan::framesTaken(Focus& focus, Step& s) {
    const auto taken = focus.arrival;
    focus.arrival = Arrival{};
    if (taken.found) return endSearch(*taken.found, focus, s);
    if (focus.search) return;
    if (followElsewhere(focus, s)) return;
    if (taken.capB && pendingTarget && resolvePendingTarget(focus.serving, s)) restartCaptures(focus, s);
    if (!learnAddresses(focus, s) && focus.reconnecting && linkMACsKnown(s.analyzer)) restartCaptures(focus, s);
}

void LivePlan::tick(Focus& focus, Step& s) {
    deafWatch.expireProbes(s.now);
    if (options.duration && s.now - focus.started >= *options.duration) return s.add(Command::Finish{});
    if (focus.search) return searchTick(focus, s);
    if (reconnect) {
        // The reconnect filter waits for the link addresses before a search makes sense.
        if (!options.searchAfter || !linkMACsKnown(s.analyzer)) return;
    } else {
        if (!transmitted && options.bssid && options.mldAfter && s.now - focus.started >= *options.mldAfter) {
            reconnect = true;
            s.update(Update::Reconnect{true});
            return restartCaptures(focus, s);
        }
        if (!options.searchAfter) return;
    }
    if (heard && s.now - heard->mac >= *options.searchAfter) startSearch(focus, s);
}

} // namespace veltrane
