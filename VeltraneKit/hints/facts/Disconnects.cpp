// One fact for every deauthentication or disassociation of the client's link: who began it,
// whether it ended an established connection, whether management frames were protected, what
// the AP's vendor and Mist say about it, and whether it may not have come from the AP at all.

#include "hints/facts/Disconnects.hpp"

#include "events/KeyHandshakes.hpp"
#include "hints/facts/EventPositions.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// Brings both frame types into one shape, with the flag true for a disassociation. None for any
// other event, which callers use as their test for a disconnect.
std::optional<DisconnectFrame> disconnectFrame(const Event& event) {
    if (const auto* deauthentication = event.kind.as<Event::Kind::Deauthentication>())
        return DisconnectFrame{false, deauthentication->reason, deauthentication->reasonAbsent};
    if (const auto* disassociation = event.kind.as<Event::Kind::Disassociation>())
        return DisconnectFrame{true, disassociation->reason, disassociation->reasonAbsent};
    return std::nullopt;
}

// The sender matters because authentication frames travel both ways; an AP's answer is not a
// request to join.
bool isJoinRequest(const Event& event) {
    return event.fromClient &&
           (event.kind.is<Event::Kind::Authentication>() || event.kind.is<Event::Kind::AssociationRequest>());
}

namespace {

const ClientProfile* profileBefore(const EventPositions& positions, const std::optional<LinkAnalyzer>& link,
                                   double time) {
    if (!link) return nullptr;
    return positions.profileBefore(link->profiles(), time);
}

const BSSEntry* entryOf(const BSSTable& table, std::optional<MACAddress> ap) {
    if (!ap) return nullptr;
    const auto found = table.entries.find(*ap);
    return found == table.entries.end() ? nullptr : &found->second;
}

// Tries the evidence in a fixed order: what the events before the frame show, then the reason
// code, then how the vendor uses that code. None means that none of them settles who began it.
std::optional<Initiator> resolvedInitiator(const HintFacts::Disconnect& fact) {
    if (fact.order.initiator && fact.order.sign) return fact.order.initiator;
    if (!fact.reason) return std::nullopt;
    const auto& table = ReasonCode::table();
    // A deciding reason of kind policy ends the search with no initiator, and one of kind leaving
    // names whoever sent the frame. Other kinds go on to the vendor lookup.
    if (const auto row = table.find(*fact.reason); row != table.end() && row->second.decides) {
        if (row->second.kind == ReasonCode::Kind::policy) return std::nullopt;
        if (row->second.kind == ReasonCode::Kind::leaving) return fact.fromClient ? Initiator::client : Initiator::ap;
    }
    if (!fact.vendor) return std::nullopt;
    const auto use = ReasonUse::lookup(fact.vendor, fact.reason, fact.endsConnection, fact.reasonFromMist, fact.pmf);
    if (!use) return std::nullopt;
    return use->initiator;
}

} // namespace

// ---- the single steps ----

bool HintFacts::Disconnect::endsConnectionAt(const ChunkedList<Event>& events, const EventPositions& positions,
                                             std::size_t index) {
    // With no event before it, or no join request to this AP, the connection is taken to have
    // existed before the capture began. Once a join was seen, the connection must also have been
    // established between that join and the disconnect.
    if (index == 0) return true;
    // A join request without an AP matches only a disconnect whose AP is unknown too.
    const auto join = positions.latestJoinTo(index, events[index].ap);
    if (!join) return true;
    return positions.establishedIn(*join, index);
}

// Answers in three values: true, false, or none when the evidence is missing. A sign of protection
// seen on the air outweighs what the two sides announce.
std::optional<bool> HintFacts::Disconnect::pmfInUse(const ChunkedList<Event>& events, const EventPositions& positions,
                                                    std::size_t index, const ClientProfile* profile,
                                                    const BSSEntry* entry) {
    const double limit = events[index].time + Order::lookBack;
    // The search starts at the latest join, so protection from an earlier connection doesn't
    // count. It runs to lookBack past the disconnect, so a sign that follows shortly after it
    // still does.
    const std::size_t from = positions.latestJoinBefore(index).value_or(0);
    const std::size_t end = positions.firstFrom(from, [limit](double time) { return time > limit; });
    if (const auto sign = positions.firstProtectionFrom(from); sign && *sign < end) return true;
    if (!entry || !entry->rsn) return std::nullopt;
    // Management frame protection needs both sides. An AP that can't do it settles the matter as
    // false even when the client's profile is unknown; if the AP can, the client's own capability
    // decides.
    if (!entry->rsn->mfpCapable) return false;
    if (!profile) return std::nullopt;
    return profile->mfpCapable;
}

HintFacts::Disconnect::Order HintFacts::Disconnect::Order::find(const ChunkedList<Event>& events,
                                                                const EventPositions& positions, std::size_t index,
                                                                std::optional<bool> pmf) {
    const auto& event = events[index];
    if (event.fromClient) return {Initiator::client, Sign::fromClient, std::nullopt};
    // A broadcast is not addressed to this client, so the client's earlier frames are not read as
    // its cause.
    if (event.broadcast) return {};
    const double time = event.time;
    // Nothing at or before the latest event more than the limit before the disconnect is looked at.
    const auto beyond = positions.lastBefore(index, [time](double earlier) { return time - earlier > lookBackLimit; });
    std::optional<Order> decided;
    // The callback returns true to go on to the next older event and false to stop. The first
    // event that decides is therefore the latest one before the disconnect.
    positions.clientDecidersBefore(index, [&](std::size_t i) {
        if (beyond && i <= *beyond) return false;
        const auto& earlier = events[i];
        const double before = time - earlier.time;
        // In a list out of time order, an event placed earlier can carry a later time. It is
        // passed over, since it can't have led to this disconnect.
        if (before < 0) return true;
        // In an ordered list all remaining events are older still, so the walk can stop. Otherwise
        // a recent one may yet follow, and the walk goes on until `beyond` ends it.
        if (before > lookBack) return !positions.inOrder();
        // Whatever the client sent before it asked to join belongs to an earlier connection and
        // explains nothing about this one.
        if (isJoinRequest(earlier)) return false;
        // Anything that is neither a join request nor a logoff is recorded as a disconnect by the
        // client. This relies on clientDecidersBefore handing over no other kinds of event.
        if (earlier.kind.is<Event::Kind::EapolLogoff>() || earlier.kind.is<Event::Kind::EncryptedLogoff>())
            decided = Order{Initiator::client, Sign::logoff, before};
        else
            decided = Order{Initiator::client, Sign::clientDisconnect, before};
        return false;
    });
    if (decided) return *decided;
    const auto frame = disconnectFrame(event);
    if (!frame) return {};
    if (frame->reason) {
        // A readable reason on a protected connection shows that the frame went out without the
        // keys. That says something about the AP's state but not who began it, so the sign is set
        // without an initiator and the reason is left to decide.
        if (pmf == true && endsConnectionAt(events, positions, index)) return {std::nullopt, Sign::keysDropped, std::nullopt};
        return {};
    }
    // Only a frame whose reason protection hid says the AP kept its keys while the sensor heard it.
    if (frame->unreadable() && event.heard && event.heard->since <= event.time - lookBack)
        return {Initiator::ap, Sign::protectedWhileHeard, std::nullopt};
    return {};
}

std::optional<APVendor> HintFacts::Disconnect::vendorOf(const ChunkedList<Event>& events, std::size_t index,
                                                        const BSSTable& table, const std::set<MACAddress>& mistBSSIDs) {
    const auto ap = events[index].ap;
    if (!ap) return std::nullopt;
    // The BSSIDs known from Mist come before the vendor OUIs in the table, and they settle the
    // vendor even for an AP the table doesn't hold.
    if (mistBSSIDs.contains(*ap)) return APVendor::mist;
    const auto* entry = entryOf(table, ap);
    if (!entry) return std::nullopt;
    return apVendorFromOUIs({entry->vendorOUIs.begin(), entry->vendorOUIs.end()});
}

// True when an AP disconnect shortly before this one already traces back to the client, which
// makes this frame the tail of the same leaving. The walk goes on past AP disconnects that don't,
// until lookBack is used up.
bool HintFacts::Disconnect::isRestOfLeaving(const ChunkedList<Event>& events, const EventPositions& positions,
                                            std::size_t index, const std::optional<LinkAnalyzer>& link,
                                            const BSSTable& table, const std::set<MACAddress>& mistBSSIDs) {
    const double time = events[index].time;
    const auto beyond = positions.lastBefore(index, [time](double earlier) { return time - earlier > Order::lookBack; });
    bool rest = false;
    positions.apDisconnectsBefore(index, [&](std::size_t i) {
        if (beyond && i <= *beyond) return false;
        if (time - events[i].time < 0) return true;
        // Builds the full fact for the earlier frame. The recursion ends there, because fromEvent
        // asks isRestOfLeaving only about frames sent by the client, and this walk is over those
        // of the AP.
        const auto fact = fromEvent(events, positions, i, link, table, mistBSSIDs);
        rest = fact && resolvedInitiator(*fact) == Initiator::client;
        return !rest;
    });
    return rest;
}

bool HintFacts::Disconnect::followsEarlierDisconnect(const EventPositions& positions, std::size_t index) {
    // Without an earlier join there is no connection attempt to place the earlier disconnect in,
    // so the answer is false.
    const auto join = positions.latestJoinBefore(index);
    return join && positions.disconnectBetween(*join, index);
}

std::optional<ReauthRequests::Series> HintFacts::Disconnect::reauthenticationSeries(
    const ChunkedList<Event>& events, const EventPositions& positions, std::size_t index,
    const std::optional<LinkAnalyzer>& link, const BSSTable& table) {
    const auto& event = events[index];
    const auto* entry = entryOf(table, event.ap);
    if (!entry || !entry->rsn || !link) return std::nullopt;
    const auto& akms = entry->rsn->akms;
    // One enterprise AKM among those the AP offers is enough to look for a series. A network
    // without one yields none.
    if (std::none_of(akms.begin(), akms.end(), [](std::int64_t akm) { return AKM::isEnterprise(akm); })) return std::nullopt;
    return positions.reauthenticationSeries(events, index, *link->reauthRequests().requests);
}

std::optional<HintFacts::Disconnect::NotFromAP> HintFacts::Disconnect::NotFromAP::judge(
    const std::optional<DisconnectSender>& sender, std::optional<std::int64_t> reason,
    const HintConfiguration& configuration) {
    if (!sender) return std::nullopt;
    // The signs are tried in order and the first that holds is the one reported, so a frame with
    // both an answered SA Query and an odd signal is filed under the SA Query.
    const auto sign = [&]() -> std::optional<Sign> {
        if (sender->saQueryAnswered) return Sign::saQueryAnswered;
        // The offset counts in both directions, but only when it rests on enough beacons. With a
        // margin of 10, offsets of 12 and -12 are a sign and exactly 10 is not.
        if (sender->signalOffset && sender->beacons >= signalBeacons &&
            std::abs(*sender->signalOffset) > configuration.senderSignalMargin)
            return Sign::signal;
        const bool stateReason = reason && ReasonCode(*reason).kind == ReasonCode::Kind::state;
        // The number must be off from both the run and the client's own sequence, since fitting
        // either one explains it. A reason of kind state rules out this sign but not the two
        // above.
        if (sender->sequence && sender->runStep && sender->clientStep && *sender->sequence > lowSequence &&
            !stateReason && std::abs(*sender->runStep) > configuration.senderSequenceSteps &&
            std::abs(*sender->clientStep) > configuration.senderSequenceSteps)
            return Sign::sequence;
        return std::nullopt;
    }();
    if (!sign) return std::nullopt;
    return NotFromAP{*sign, *sender};
}

// Fills what the events, the table and the profile can tell. Sender checks, Mist reports and
// activity are added later by addDisconnect, so facts built here for isRestOfLeaving are judged
// without them.
std::optional<HintFacts::Disconnect> HintFacts::Disconnect::fromEvent(const ChunkedList<Event>& events,
                                                                      const EventPositions& positions,
                                                                      std::size_t index,
                                                                      const std::optional<LinkAnalyzer>& link,
                                                                      const BSSTable& table,
                                                                      const std::set<MACAddress>& mistBSSIDs) {
    const auto& event = events[index];
    const auto frame = disconnectFrame(event);
    if (!frame) return std::nullopt;
    Disconnect fact;
    fact.time = event.time;
    fact.fromClient = event.fromClient;
    fact.broadcast = event.broadcast;
    fact.disassociation = frame->disassociation;
    fact.reason = frame->reason;
    // A hidden reason means the keys were in place; a frame that simply had none says nothing.
    fact.endsConnection = frame->unreadable() || endsConnectionAt(events, positions, index);
    fact.pmf = pmfInUse(events, positions, index, profileBefore(positions, link, event.time), entryOf(table, event.ap));
    // Reads the protection found on the line before, so the two can't be swapped.
    fact.order = Order::find(events, positions, index, fact.pmf);
    fact.vendor = vendorOf(events, index, table, mistBSSIDs);
    fact.restOfLeaving = event.fromClient && isRestOfLeaving(events, positions, index, link, table, mistBSSIDs);
    return fact;
}

// Indexes only the facts judged not to come from the AP, for lookup by time. Each entry keeps its
// position in the list given, so the index holds only as long as that list keeps its order.
HintFacts::DisconnectIndex::DisconnectIndex(const std::vector<Disconnect>& facts) {
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const auto& fact = facts[i];
        // A time that is no finite number lies within a microsecond of nothing.
        if (!fact.notFromAP || !fact.time || !std::isfinite(*fact.time)) continue;
        if (!entries_.empty() && *fact.time < entries_.back().time) inListOrder_ = false;
        entries_.push_back({*fact.time, i, fact.pmf == true, fact.endsConnection});
    }
    if (!inListOrder_)
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Equal times are ordered by position, which makes the result the same on each run
            // even though std::sort is not stable.
            return a.time < b.time || (a.time == b.time && a.position < b.position);
        });
    times_.reserve(entries_.size());
    // Runs parallel to the entries, so it has to be filled after the sort; find uses one index for
    // both.
    for (const auto& entry : entries_) times_.push_back(entry.time);
}

const HintFacts::DisconnectIndex::Entry* HintFacts::DisconnectIndex::find(double time) const {
    // Every time within a microsecond of `time` lies within these wider bounds, however the
    // subtractions round; the test itself is the exact one.
    const Entry* found = nullptr;
    for (auto i = static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), time - 2e-6) - times_.begin());
         i < times_.size() && times_[i] <= time + 2e-6; ++i) {
        if (!(std::abs(times_[i] - time) < 1e-6)) continue;
        // Of several matches the one earliest in the list wins. With 5.0000005 at position 1 and
        // 5.0 at position 3, a search for 5.0 returns position 1.
        if (!found || entries_[i].position < found->position) found = &entries_[i];
        // If the list was in time order, the first match also has the lowest position. After a
        // sort it may not, so the remaining candidates are compared as well.
        if (inListOrder_) break;
    }
    return found;
}

// ---- the pass over one window's disconnects ----

namespace {

// Brings a sensor time onto the Mac's clock, on which the Mist times are compared. An offset of 5
// turns 105 into 100; with no offset known the time stays as it is.
double macTimeAt(const ClockModel& clock, double sensorTime) {
    return sensorTime - clock.offsetAtSensorTime(sensorTime).value_or(0);
}

bool near(const std::vector<double>& times, double at) {
    return std::any_of(times.begin(), times.end(),
                       [&](double time) { return std::abs(time - at) <= HintFacts::Disconnect::mistNear; });
}

std::optional<ClientActivity::Second> activityBefore(const HintFacts::Context& context, double time) {
    const auto& client = context.session.client;
    const double start = time - context.configuration.inactivityWindow;
    // If the span would begin before the capture, the totals would cover only part of it and could
    // pass for a quiet client. With a window of 300 and a capture from 1,000, a disconnect at
    // 1,200 gets none.
    if (!client || start < context.first) return std::nullopt;
    const auto [sent, acknowledged] = client->activity().totals(start, time);
    // The type is borrowed to hold the two sums over the whole inactivity window, not the counts
    // of a single second.
    return ClientActivity::Second{sent, acknowledged};
}

// Mist may report another BSSID of the same AP than the one in the frame. Two addresses match when
// they share an MLD or when both are links of the client's multi-link connection; an unknown
// address is not held against a match.
bool sameAPForMist(const HintFacts::Context& context, std::optional<MACAddress> ours, std::optional<MACAddress> theirs) {
    if (!ours || !theirs) return true;
    if (*ours == *theirs) return true;
    const auto& entries = context.session.table.entries;
    const auto a = entries.find(*ours);
    const auto b = entries.find(*theirs);
    // The first MLD must be present, or two APs without one would compare equal and pass as the
    // same device.
    if (a != entries.end() && b != entries.end() && a->second.mld && a->second.mld == b->second.mld) return true;
    const auto& client = context.session.client;
    if (!client || !client->mlo()) return false;
    const auto& links = client->mlo()->links;
    const auto onLinks = [&](MACAddress address) {
        return std::any_of(links.begin(), links.end(), [&](const MLOMapping::Link& link) { return link.ap == address; });
    };
    return onLinks(*ours) && onLinks(*theirs);
}

} // namespace

// Completes the fact for one event and files it in one of two lists. The order counts: the sender
// is judged on the reason the frame itself carried, then Mist may supply a hidden one, and the
// check for an earlier disconnect uses whichever is there.
void addDisconnect(HintFacts& facts, const HintFacts::Context& context, std::size_t index) {
    const auto& events = context.events;
    const auto& event = events[index];
    const auto& session = context.session;
    const auto& mist = context.mist;
    static const std::set<MACAddress> none;
    const auto& positions = context.positions();
    auto fact = HintFacts::Disconnect::fromEvent(events, positions, index, session.client, session.table,
                                                 mist ? mist->bssids : none);
    if (!fact) return;
    const auto frame = disconnectFrame(event);
    // A single unreadable disconnect is enough to set this for the window, and nothing in this
    // function clears it again.
    if (frame->unreadable()) facts.btm.encrypted = true;
    const double at = macTimeAt(context.clock, event.time);

    if (!event.fromClient) {
        fact->notFromAP = HintFacts::Disconnect::NotFromAP::judge(event.sender, fact->reason, context.configuration);
        fact->radiusTimeout = mist && near(mist->radiusTimeouts, at);
        fact->before = activityBefore(context, event.time);
        // A broadcast keeps the sender, RADIUS and activity findings above, but the group key and
        // reauthentication findings concern an exchange with this one client.
        if (!event.broadcast) {
            const auto& noted = session.groupKeyRequests.beforeDisconnect();
            // Looked up by exact time, so the key must be the very value the event carries; a
            // rounded or converted time would not be found.
            if (const auto found = noted.find(event.time); found != noted.end()) fact->groupKey = found->second;
            fact->reauthentication =
                HintFacts::Disconnect::reauthenticationSeries(events, positions, index, session.client, session.table);
            // Measured up to the first request of the series instead of the disconnect, to show
            // whether the client was active before the AP began asking.
            if (fact->reauthentication) fact->beforeReauthentication = activityBefore(context, fact->reauthentication->first);
        }
    }

    fact->mistReauthFailure = mist && near(mist->reauthFailures, at);
    if (!fact->reason && frame->unreadable() && mist) {
        std::optional<std::int64_t> nearest;
        double distance = 0;
        for (const auto& reported : mist->disconnects) {
            // A report must be for the same frame type and carry a reason. It must also lie within
            // mistNear and fit the AP.
            if (reported.disassociation != fact->disassociation || !reported.reason) continue;
            const double d = std::abs(reported.time - at);
            if (d > HintFacts::Disconnect::mistNear || !sameAPForMist(context, event.ap, reported.bssid)) continue;
            // The nearest report wins: of two at 0.4 and 0.2 the latter is taken. On a tie the one
            // listed first stays.
            if (!nearest || d < distance) {
                nearest = reported.reason;
                distance = d;
            }
        }
        if (nearest) {
            fact->reason = nearest;
            // Marks the reason as borrowed, which the vendor lookup takes into account. The order
            // and protection findings were made before this and still rest on the frame alone.
            fact->reasonFromMist = true;
        }
    }
    if (!event.fromClient && !event.broadcast && fact->reason) {
        const auto& table = ReasonCode::table();
        const auto row = table.find(*fact->reason);
        // Only a reason of kind state can be the echo of an earlier disconnect, so for other kinds
        // the event list isn't searched.
        fact->followsDisconnect = row != table.end() && row->second.kind == ReasonCode::Kind::state &&
                                  HintFacts::Disconnect::followsEarlierDisconnect(positions, index);
    }
    // The fact is moved out, so nothing may read it after this point.
    if (fact->notFromAP) facts.disconnectsNotFromAP.push_back(std::move(*fact));
    else facts.disconnects.push_back(std::move(*fact));
}

} // namespace veltrane
