// The second pass over a window's facts: what needs the whole session or facts that other
// builders wrote first — traffic of the session, overlaps with gaps in listening, the client's
// stay on 2.4 GHz, rejoin times, silences, corrections by a later connection, and the Mist facts of
// the serving radio and AP.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "hints/facts/History.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// How far around the span an AP event still tells about the span, s.
constexpr double apEventMargin = 600;

// A single given-up frame can settle it alone: the floor of 1 keeps a setting of 0 from passing an
// empty count. Otherwise both minimums must hold, so with 20 block acks and 200 MPDUs asked for,
// 25 block acks over 150 MPDUs are still too little.
bool enoughTraffic(const BlockAckCounts& counts, const HintConfiguration& configuration) {
    if (counts.givenUp >= std::max<std::int64_t>(configuration.minimumGivenUp, 1)) return true;
    return counts.blockAcks >= configuration.minimumBlockAcks &&
           counts.delivered + counts.failed >= std::max<std::int64_t>(configuration.minimumMPDUs, 1);
}

// Both comparisons are strict, so spans that only touch do not overlap: 0–10 against 10–20 fails
// on 10 > 10.
bool overlaps(const TimeWindow& span, const TimeWindow& window) {
    return span.start < window.end && span.end > window.start;
}

// Text outside these spellings gives nullopt, which collectAPEvents takes as an unknown band and
// not as a mismatch.
std::optional<Band> bandText(std::string_view text) {
    if (text == "24" || text == "2.4") return Band::ghz24;
    if (text == "5") return Band::ghz5;
    if (text == "6") return Band::ghz6;
    return std::nullopt;
}

// The client's events that can lie in the window: found by binary search when they are in order.
IndexRange windowEvents(const ChunkedList<Event>& events, const std::optional<TimeWindow>& window,
                        const HintFacts::History& history) {
    // Without a window, or when the order is not vouched for, the whole list is the range. Callers
    // must therefore still check times themselves, because the result may hold events outside the
    // window.
    if (!window || !history.client || !history.client->eventsInOrder) return {0, events.size()};
    const auto lower = std::partition_point(events.begin(), events.end(),
                                            [&](const Event& event) { return event.time < window->start; });
    // The window's end is inclusive here: an event at exactly window->end stays in, and the
    // returned upper index is one past it.
    const auto upper = std::partition_point(events.begin(), events.end(),
                                            [&](const Event& event) { return event.time <= window->end; });
    const auto lowerIndex = std::size_t(lower - events.begin());
    // The maximum keeps the range from running backwards should the window end before it starts;
    // it is then empty.
    return {lowerIndex, std::max(lowerIndex, std::size_t(upper - events.begin()))};
}

// Whether the frame's event is a deauthentication (false) or a disassociation (true).
std::optional<bool> disassociationOf(const Event& event) {
    if (event.kind.is<Event::Kind::Deauthentication>()) return false;
    if (event.kind.is<Event::Kind::Disassociation>()) return true;
    return std::nullopt;
}

// Mist's disconnect of the same kind, with a reason, within 3 s of the frame's Mac time and of
// the frame's AP: the reason the frame hid arrived with a later poll.
bool reasonInLaterPoll(const HintFacts::Disconnect& disconnect, const ChunkedList<Event>& events, IndexRange range,
                       bool inOrder, const MistView& everyPoll, const SessionAnalyzer& session,
                       const ClockModel& clock) {
    // Seconds, compared in Mac time, after the clock offset has been taken off the frame's sensor
    // time.
    constexpr double near = 3;
    const Event* frame = nullptr;
    std::optional<bool> disassociation;
    // In time order the frame lies among the events of its very time: a flood of protected
    // disconnects must not make every one of them walk the window.
    if (inOrder) {
        const auto from = std::partition_point(events.begin() + static_cast<std::ptrdiff_t>(range.lower),
                                               events.begin() + static_cast<std::ptrdiff_t>(range.upper),
                                               [&](const Event& event) {
                                                   JudgingWork::count();
                                                   return event.time < *disconnect.time;
                                               });
        // Moves the lower end up to the first event not earlier than the disconnect. The binary
        // search is valid only because the caller vouches for the order of the list.
        range.lower = static_cast<std::size_t>(from - events.begin());
    }
    for (std::size_t i = range.lower; i < range.upper && !frame; ++i) {
        JudgingWork::count();
        // In an ordered list nothing after a later time can match; in an unordered one the scan
        // has to go on to the end of the range.
        if (inOrder && events[i].time > *disconnect.time) break;
        const Event& event = events[i];
        // The exact comparison of times expects the disconnect to carry its event's own time
        // unchanged. The direction tells apart two frames that share that time.
        if (event.time != *disconnect.time || event.fromClient != disconnect.fromClient) continue;
        // The condition tests whether the optional holds a value, not the value itself: a
        // deauthentication holds false and still counts as found.
        if ((disassociation = disassociationOf(event))) frame = &event;
    }
    if (!frame) return false;
    // With a frame at 1000 s and an offset of 2 s, the Mac time is 998, so a report at 1000.5 is
    // 2.5 s away and matches. An unknown offset counts as 0.
    const double mac = *disconnect.time - clock.offsetAtSensorTime(*disconnect.time).value_or(0);
    const auto& entries = session.table.entries;
    const MLOMapping* mapping = session.client && session.client->mlo() ? &*session.client->mlo() : nullptr;
    // Two addresses count as one AP when the table gives both the same MLD, or when both are links
    // of the client's own mapping. An MLO client may be reported under another link's BSSID than
    // the one the frame was heard on.
    const auto oneAP = [&](MACAddress a, MACAddress b) {
        const auto ea = entries.find(a);
        const auto eb = entries.find(b);
        // The check that an MLD is present matters: two entries without one would otherwise
        // compare equal and make unrelated APs look like one.
        if (ea != entries.end() && eb != entries.end() && ea->second.mld && ea->second.mld == eb->second.mld)
            return true;
        const auto onLinks = [&](MACAddress address) {
            return mapping && std::any_of(mapping->links.begin(), mapping->links.end(),
                                          [&](const MLOMapping::Link& link) { return link.ap == address; });
        };
        return onLinks(a) && onLinks(b);
    };
    return std::any_of(everyPoll.disconnects.begin(), everyPoll.disconnects.end(), [&](const auto& reported) {
        if (reported.disassociation != *disassociation || !reported.reason) return false;
        if (!(std::abs(reported.time - mac) <= near)) return false;
        // An address missing on either side does not rule the report out; only two known,
        // different addresses have to pass oneAP.
        return !(reported.bssid && frame->ap && *reported.bssid != *frame->ap) || oneAP(*reported.bssid, *frame->ap);
    });
}

// The roams the searches found without the capture following: the History's when it was made
// from these searches, since finding them looks up the serving change at every search.
std::vector<SessionAnalyzer::UnseenRoam> unseenRoamsOf(const SessionAnalyzer& session,
                                                       const HintFacts::History* history) {
    // Equal numbers of searches are the test that the History was made from this session's present
    // searches. Otherwise the roams are worked out anew, which costs more but gives the session's
    // current answer.
    if (history && history->beyond.searches.size() == session.searches.size()) return history->beyond.unseenRoams;
    return session.unseenRoams();
}

} // namespace

bool HintFacts::connectedAfter(const LinkAnalyzer* client, const History& history, double time) {
    // Protected data is the cheapest evidence and is tried first. The comparison is strict, so
    // data at the very moment asked about does not prove a later connection.
    if (client && client->lastProtectedData() && *client->lastProtectedData() > time) return true;
    if (!history.client) return false;
    // Asked of every window that saw the client leave: the latest completed handshake answers it.
    if (const auto* login = history.client->login()) {
        // Reading only the last success relies on the list being in time order. When this login
        // summary exists, the handshakes below are not consulted.
        const auto& successes = login->failureTimes.successes;
        return !successes.empty() && successes.back() > time;
    }
    const auto& handshakes = history.client->handshakes;
    return std::any_of(handshakes.begin(), handshakes.end(),
                       [&](const KeyHandshake& handshake) { return handshake.completed() && handshake.start > time; });
}

std::optional<HintFacts::Silence> HintFacts::silence(const ClientSilence::Stretch& stretch,
                                                     const SessionAnalyzer& session,
                                                     const HintConfiguration& configuration, double last,
                                                     const History* history) {
    if (stretch.disconnected || !session.client) return std::nullopt;
    const LinkAnalyzer& client = *session.client;
    const LinkHistory* linkHistory = history && history->client ? &*history->client : nullptr;
    // The serving AP is looked up at the start of the stretch, since the client may be elsewhere
    // by the time this runs. Without a known serving AP there is nothing to compare with, and no
    // silence is reported.
    const auto* change = LinkHistory::servingAt(client, linkHistory, stretch.since);
    if (!change) return std::nullopt;
    const MLOMapping* mapping = client.mlo() ? &*client.mlo() : nullptr;
    if (!isSameAP(session.table, stretch.ap, change->bssid, mapping)) return std::nullopt;
    // The client roamed away where the capture did not follow.
    for (const auto& roam : unseenRoamsOf(session, history))
        if (roam.found >= stretch.since && (!stretch.end || *stretch.end + 1 >= roam.found)) return std::nullopt;

    Silence silence;
    silence.time = stretch.since;
    // The length runs to the last sign within the stretch, while backAfter further down runs to
    // its end, so the two can differ.
    silence.seconds = stretch.last - stretch.since;
    silence.rts = stretch.rts;
    silence.blockAckRequests = stretch.blockAckRequests;
    silence.data = stretch.data;
    // Counting starts one interval after the stretch began, which leaves out exchanges in the
    // interval where the client may still have been answering.
    const auto counts = client.txops().counts(TimeWindow{stretch.since + session.configuration.interval, stretch.last});
    // What was lost after a CTS counts as answered too, because the client must have sent the CTS.
    if (const auto down = counts.find(Direction::downlink); down != counts.end())
        silence.answered = down->second.delivered + down->second.lostAfterCTS;
    if (stretch.signal) {
        std::optional<Band> band;
        if (const auto entry = session.table.entries.find(stretch.ap);
            entry != session.table.entries.end() && entry->second.channel)
            band = entry->second.channel->band;
        // The offset depends on the band, so the AP's channel is looked up first; with no known
        // channel the offset for an unknown band is used.
        silence.clientSignal = static_cast<double>(*stretch.signal) + session.configuration.rssiOffsetFor(band);
    }
    // Exactly one of the two is set: a stretch that ended gives the time until the return, an open
    // one tells whether the rejoin window is still running. With a window of 60 s and a silence
    // since 100, the return is awaited while last is below 160.
    if (stretch.end) silence.backAfter = *stretch.end - stretch.since;
    else silence.awaitingReturn = last - stretch.since < configuration.rejoinWindow;
    return silence;
}

// Sums up several reads of one radio. The two counts are the highest of any single read and may
// come from different reads: reads with 12 and 9 clients, of which 7 and 8 have enough frames,
// give 12 and 8. No reads give nullopt, which differs from a radio read with no clients.
std::optional<HintFacts::RadioClients> HintFacts::collectRadioClients(const std::vector<MistRadioClients>& reads,
                                                                      std::int64_t radioClientFrames) {
    if (reads.empty()) return std::nullopt;
    const auto counts = [&](const MistRadioClients::Client& client) {
        // A client without a frame count passes only when no minimum is asked for, so an unknown
        // count is not taken for a busy client.
        return client.frames ? *client.frames >= radioClientFrames : radioClientFrames <= 0;
    };
    std::int64_t clients = 0;
    std::int64_t counted = 0;
    std::vector<double> sentAgain;
    for (const auto& read : reads) {
        clients = std::max<std::int64_t>(clients, static_cast<std::int64_t>(read.clients.size()));
        std::int64_t n = 0;
        for (const auto& client : read.clients)
            if (counts(client)) {
                ++n;
                // The shares of all reads are pooled, so a client present in three reads can
                // contribute three values.
                if (client.sentAgain) sentAgain.push_back(*client.sentAgain);
            }
        counted = std::max(counted, n);
    }
    std::vector<double> snr;
    // Signal quality is taken from the last read alone, and from every client with a value,
    // whatever its frame count.
    for (const auto& client : reads.back().clients)
        if (client.snr) snr.push_back(*client.snr);
    std::sort(sentAgain.begin(), sentAgain.end());
    std::sort(snr.begin(), snr.end());
    return RadioClients(clients, counted, std::move(sentAgain), std::move(snr));
}

// Keeps the AP events near the span and returns them with their times changed to sensor time. The
// bounds must be sensor times as well; for 1000 to 1600 the margin admits events from 400 to 2200.
std::vector<MistAPEvent> HintFacts::collectAPEvents(const std::vector<MistAPEvent>& events,
                                                    const std::set<Band>& servingBands, const ClockModel& clock,
                                                    double from, double to) {
    std::vector<MistAPEvent> kept;
    // Every window of a long session reads each event of its APs: only those kept are copied.
    for (const auto& event : events) {
        // An event is dropped only when its band is known, readable and not a serving one. Events
        // without a band concern the whole AP as far as can be told, and stay.
        if (!servingBands.empty() && event.band) {
            const auto band = bandText(*event.band);
            if (band && !servingBands.contains(*band)) continue;
        }
        const double time = clock.sensorTime(event.time);
        // Written as a negated condition so that a time that is not a number is dropped too.
        if (!(time >= from - apEventMargin && time <= to + apEventMargin)) continue;
        kept.push_back(event);
        kept.back().time = time;
    }
    return kept;
}

// Returns the first change in list order that passes every test, so the order of the events
// decides between several. Their times must already be in sensor time, as collectAPEvents leaves
// them, because they are compared with the span and with switches heard on the air.
std::optional<MistAPEvent> HintFacts::findChannelChange(const std::vector<MistAPEvent>& events,
                                                        const std::set<MACAddress>& aps,
                                                        const std::vector<AnnouncedSwitch>& switches, double from,
                                                        double to, double near) {
    for (const auto& event : events) {
        if (event.kind != MistAPEvent::Kind::rrm && event.kind != MistAPEvent::Kind::radar) continue;
        // Both channels must be known and differ; an RRM event that kept the channel is no change.
        if (!event.preChannel || !event.channel || *event.preChannel == *event.channel) continue;
        if (!(event.time >= from && event.time <= to)) continue;
        // An empty set means the APs are unknown and switches this test off; it does not mean that
        // no AP fits.
        if (!aps.empty() && !aps.contains(event.ap)) continue;
        // A switch the AP announced on the air is already a fact of its own.
        const bool announced = std::any_of(switches.begin(), switches.end(), [&](const AnnouncedSwitch& change) {
            // The new channel must agree as well as the time: with near at 30 s, a switch to 36
            // announced at 500 covers an event to 36 at 520, but not one to 44.
            return change.channel == *event.channel && std::abs(change.time - event.time) <= near;
        });
        if (!announced) return event;
    }
    return std::nullopt;
}

// Each fact set here is cleared or overwritten instead of added to, so that values from an earlier
// pass do not linger. Disconnects, serving bands, the serving BSS and the AP reads are inputs and
// must be in place before the call.
void HintFacts::finish(const SessionAnalyzer& session, const History& history, const HintConfiguration& configuration,
                       const ClockModel& clock) {
    const LinkAnalyzer* client = session.client ? &*session.client : nullptr;

    if (!window) {
        // Without a window these facts span the whole session, so a success rate in either
        // direction already shows there was traffic.
        sessionTraffic = downlinkSuccess.has_value() || uplinkSuccess.has_value();
    } else {
        sessionTraffic = false;
        // With a window the counts come from the History. This lets a quiet window in a busy
        // session be told from a session that had hardly any traffic; one direction with enough is
        // sufficient.
        if (history.client)
            for (const Direction direction : {Direction::downlink, Direction::uplink})
                if (const auto found = history.client->blockAcks.find(direction);
                    found != history.client->blockAcks.end() && enoughTraffic(found->second, configuration)) {
                    sessionTraffic = true;
                    break;
                }
    }

    if (window) {
        const TimeWindow& w = *window;
        clientSearched = std::any_of(session.searches.begin(), session.searches.end(), [&](const auto& search) {
            // A search still running is taken to last to the window's end. One lost at 50 and
            // never found thus covers a window from 100 to 200, while one lost at 200 or later
            // does not.
            const double end = search.found ? *search.found : std::max(search.lost, w.end);
            return search.lost < w.end && end > w.start;
        });
        macAsleep = std::any_of(session.sleeps.begin(), session.sleeps.end(),
                                [&](const TimeWindow& span) { return overlaps(span, w); });
        sensorAway = std::any_of(session.away.begin(), session.away.end(),
                                 [&](const TimeWindow& span) { return overlaps(span, w); });
        // Only deafness on the serving channel counts, since missing other channels does not hide
        // the client's own traffic.
        radioDeaf = std::any_of(session.deaf.begin(), session.deaf.end(),
                                [&](const auto& stretch) { return stretch.serving && overlaps(stretch.window, w); });
    }

    slowPorts = history.slowPorts;
    usbSpeedKnown = history.usbSpeedKnown;
    clientAddressHeard = history.clientAddressHeard;
    clientBands = history.clientBands;

    // Without a window any roam counts; with one the last roam must not lie before its start. A
    // roam at exactly the start counts.
    const auto roamedSince = [&](const std::optional<double>& last) {
        return last && (!window || *last >= window->start);
    };
    roamed = roamedSince(history.lastRoam);
    if (reference) reference->roamed = roamedSince(history.lastReferenceRoam);

    // Cleared first, because the branch below sets it only when a stay covers the end of the
    // window.
    setBandStay(std::nullopt);
    const double at = window ? window->end : history.last;
    // The set must be exactly 2.4 GHz: a client also served on another band, as with MLO, has no
    // such stay.
    if (servingBands == std::set<Band>{Band::ghz24}) {
        const auto& stays = history.bandStays;
        // Walks from the newest stay to the first that had begun by the moment asked about. The
        // walk ends there whether or not that stay still covers the moment, since older ones ended
        // before it; this relies on the stays being in time order.
        for (auto stay = stays.rbegin(); stay != stays.rend(); ++stay) {
            if (stay->from > at) continue;
            if (!(stay->end && *stay->end <= at)) {
                BandStay found;
                // The start is given only if the change to the band was seen; otherwise the client
                // may have been there earlier.
                if (stay->seen) found.start = stay->from;
                if (stay->end) found.seconds = *stay->end - stay->from;
                found.back = stay->back;
                // An open stay is measured up to the last moment of the history. From 100 with the
                // history at 130 it is 30 s so far, and short when the limit is 60.
                const double length = (stay->end ? *stay->end : history.last) - stay->from;
                found.short_ = stay->seen && length < configuration.shortBandStay;
                setBandStay(found);
            }
            break;
        }
    }

    unseenRoams.clear();
    for (const auto& roam : unseenRoamsOf(session, &history))
        if (!window || (roam.lost < window->end && roam.found > window->start)) unseenRoams.push_back(roam);

    const ChunkedList<Event> noEvents;
    const ChunkedList<Event>& events = client ? client->events() : noEvents;
    const IndexRange candidates = windowEvents(events, window, history);
    const EventPositions* positions = history.client ? history.client->positions.get() : nullptr;
    // The order is trusted only when the index covers exactly as many events as the list has now;
    // an index made before more events arrived says nothing about the new ones.
    const bool inOrder = positions && positions->size() == events.size() && positions->inOrder();
    for (auto& disconnect : disconnects) {
        if (!disconnect.time) continue;
        const double time = *disconnect.time;
        // A broadcast frame is not addressed to this client, so no rejoin time is derived for it
        // and its fields stay as they were.
        if (!disconnect.broadcast) {
            std::optional<double> next;
            if (history.client) {
                const auto& joins = history.client->joins;
                // The first join strictly after the disconnect. The joins must be ascending for
                // this search, and one at the same instant is not taken for a return.
                if (const auto found = std::upper_bound(joins.begin(), joins.end(), time); found != joins.end())
                    next = *found;
            }
            if (next) {
                disconnect.rejoinAfter = *next - time;
                disconnect.awaitingRejoin = false;
            } else {
                // Both fields are written in either branch, so that a rejoin that arrives later
                // replaces the waiting state. With a window of 60 s, a disconnect at 100 is
                // awaited while the history ends before 160.
                disconnect.rejoinAfter = std::nullopt;
                disconnect.awaitingRejoin = history.last - time < configuration.rejoinWindow;
            }
        }
        // Only the view over every poll can hold a reason reported after the window.
        if (!disconnect.reason)
            disconnect.reasonInLaterPoll =
                history.mistEveryPoll &&
                reasonInLaterPoll(disconnect, events, candidates, inOrder, *history.mistEveryPoll, session, clock);
    }

    silences.clear();
    if (client) {
        // Silences that turn out to be explained otherwise come back empty and are left out.
        const auto take = [&](const ClientSilence::Stretch& stretch) {
            if (auto found = silence(stretch, session, configuration, history.last, &history))
                silences.push_back(std::move(*found));
        };
        const auto& stretches = client->silence().stretches();
        if (window)
            LinkHistory::eachSilenceIn(stretches, history.client ? &*history.client : nullptr, *window, take);
        else
            std::for_each(stretches.begin(), stretches.end(), take);
    }

    // A client that completed a connection later did not give up, so the finding is withdrawn
    // together with the flag that goes with it.
    if (eapClientLeft && connectedAfter(client, history, *eapClientLeft)) {
        eapClientLeft = std::nullopt;
        eapClientHeard = false;
    }
    // The same correction for joins without an answer: the count and its time are reset together,
    // so neither stands without the other.
    if (unansweredJoinTime && connectedAfter(client, history, *unansweredJoinTime)) {
        unansweredJoins = 0;
        unansweredJoinTime = std::nullopt;
    }

    const double s0 = window ? window->start : history.first;
    const double s1 = window ? window->end : history.last;
    // Mist's samples are looked up in Mac time, so both ends are converted, each with the offset
    // at its own moment, as the offset may change over a long session. An unknown offset leaves
    // the time unchanged.
    const double m0 = s0 - clock.offsetAtSensorTime(s0).value_or(0);
    const double m1 = s1 - clock.offsetAtSensorTime(s1).value_or(0);
    const MistSeries::Parsed* parsed = history.mist ? &*history.mist : nullptr;
    // The History's parsed series is preferred, then the view of this window, then an empty list.
    const auto samples = parsed ? parsed->sentAgainIn(m0, m1)
                                : mist ? mist->sentAgain : std::vector<MistView::SentAgain>{};
    mistSentAgain = MistView::sentAgainFraction(samples, configuration.minimumMPDUs, m0, m1);

    // The serving radio: the serving BSS's channel at the window's end, and the AP Mist read for
    // it (the latest of the window's reads of the serving AP).
    std::optional<std::int64_t> channel;
    if (const auto bssid = serving ? MACAddress::parse(*serving) : std::nullopt) {
        // The session's table comes first; the History's copy of the entries answers for a BSS the
        // table does not hold.
        const auto* entry = [&]() -> const BSSEntry* {
            if (const auto found = session.table.entries.find(*bssid); found != session.table.entries.end())
                return &found->second;
            const auto found = history.tableEntries.find(*bssid);
            return found != history.tableEntries.end() ? &found->second : nullptr;
        }();
        // If the BSS or its channel is unknown, the channel stays empty and is passed on as such.
        if (entry)
            if (const auto info = entry->channelAt(window ? std::optional<double>(window->end) : std::nullopt))
                channel = info->primary;
    }
    mistLoad = parsed ? MistView::radioLoad(parsed->radioMinutesIn(m0, m1), channel, m0, m1) : std::nullopt;
    std::vector<MistRadioClients> reads;
    if (parsed) {
        // The last read stands for the serving AP at the window's end, in step with the channel
        // chosen above.
        const std::optional<MACAddress> ap = apReads && !apReads->empty() ? apReads->back().mac : std::nullopt;
        // An AP has several radios, so only the reads on the serving channel are kept; clients of
        // its other bands would distort the counts.
        for (auto& read : parsed->radioClientsIn(ap, m0, m1))
            if (read.channel == channel) reads.push_back(std::move(read));
    }
    radioClients = collectRadioClients(reads, configuration.radioClientFrames);
    // Gets the span in sensor time, unlike the Mist lookups above, because the helper converts
    // each event before it compares.
    apEvents = collectAPEvents(parsed ? parsed->apEvents : mist ? mist->apEvents : std::vector<MistAPEvent>{},
                               servingBands, clock, s0, s1);
    clientLimit = parsed && parsed->clientLimit ? parsed->clientLimit : mist ? mist->clientLimit : std::nullopt;

    // Taken from all reads, not just the last, so a change on an AP that served earlier in the
    // window is found too.
    std::set<MACAddress> aps;
    if (apReads)
        for (const auto& read : *apReads)
            if (read.mac) aps.insert(*read.mac);
    std::vector<AnnouncedSwitch> switches;
    for (const auto& anomaly : session.anomalies)
        if (const auto* change = std::get_if<Anomaly::ChannelSwitch>(&anomaly.kind))
            switches.push_back({anomaly.time, change->channel});
    // Must follow the collection of apEvents, whose times are by then sensor times. That list
    // reaches 600 s beyond the span, whereas a channel change counts only within s0 and s1.
    apChannelChange = findChannelChange(apEvents, aps, switches, s0, s1, configuration.apEventNear);
}

} // namespace veltrane
