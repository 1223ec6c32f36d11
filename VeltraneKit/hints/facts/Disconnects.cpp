// One fact for every deauthentication or disassociation of the client's link: who began it,
// whether it ended an established connection, whether management frames were protected, what
// the AP's vendor and Mist say about it, and whether it may not have come from the AP at all.

#include "hints/facts/Disconnects.hpp"

#include "events/KeyHandshakes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

std::optional<DisconnectFrame> disconnectFrame(const Event& event) {
    if (const auto* deauthentication = event.kind.as<Event::Kind::Deauthentication>())
        return DisconnectFrame{false, deauthentication->reason, deauthentication->reasonAbsent};
    if (const auto* disassociation = event.kind.as<Event::Kind::Disassociation>())
        return DisconnectFrame{true, disassociation->reason, disassociation->reasonAbsent};
    return std::nullopt;
}

bool isJoinRequest(const Event& event) {
    return event.fromClient &&
           (event.kind.is<Event::Kind::Authentication>() || event.kind.is<Event::Kind::AssociationRequest>());
}

namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// The client's latest join request before `index`, to any AP.
std::optional<std::size_t> latestJoinRequest(const ChunkedList<Event>& events, std::size_t index) {
    for (std::size_t i = index; i-- > 0;)
        if (isJoinRequest(events[i])) return i;
    return std::nullopt;
}

bool disconnectEvent(const Event& event) { return disconnectFrame(event).has_value(); }

const ClientProfile* profileBefore(const std::optional<LinkAnalyzer>& link, double time) {
    if (!link) return nullptr;
    const auto& profiles = link->profiles();
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it)
        if (it->time <= time) return &*it;
    return nullptr;
}

const BSSEntry* entryOf(const BSSTable& table, std::optional<MACAddress> ap) {
    if (!ap) return nullptr;
    const auto found = table.entries.find(*ap);
    return found == table.entries.end() ? nullptr : &found->second;
}

std::optional<Initiator> resolvedInitiator(const HintFacts::Disconnect& fact) {
    if (fact.order.initiator && fact.order.sign) return fact.order.initiator;
    if (!fact.reason) return std::nullopt;
    const auto& table = ReasonCode::table();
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

bool HintFacts::Disconnect::endsConnectionAt(const ChunkedList<Event>& events, std::size_t index) {
    if (index == 0) return true;
    const auto ap = events[index].ap;
    // A join request without an AP matches only a disconnect whose AP is unknown too.
    std::optional<std::size_t> join;
    for (std::size_t i = index; i-- > 0;) {
        if (!isJoinRequest(events[i])) continue;
        if (!ap || events[i].ap == ap) {
            join = i;
            break;
        }
    }
    if (!join) return true;
    bool fastTransition = false;
    for (std::size_t i = *join; i < index; ++i) {
        const auto& event = events[i];
        if (const auto* request = event.kind.as<Event::Kind::AssociationRequest>()) {
            if (event.fromClient && request->reassociation) fastTransition = request->akm && AKM::isFT(*request->akm);
        } else if (const auto* response = event.kind.as<Event::Kind::AssociationResponse>()) {
            if (!event.fromClient && response->status == 0) {
                if (fastTransition) return true;
                fastTransition = false;
            }
        } else if (const auto* key = event.kind.as<Event::Kind::EapolKey>()) {
            if (key->message == EapolKeyMessage::m4) return true;
        }
    }
    return false;
}

std::optional<bool> HintFacts::Disconnect::pmfInUse(const ChunkedList<Event>& events, std::size_t index,
                                                    const ClientProfile* profile, const BSSEntry* entry) {
    const double time = events[index].time;
    const std::size_t from = latestJoinRequest(events, index).value_or(0);
    for (std::size_t i = from; i < events.size() && !(events[i].time > time + Order::lookBack); ++i) {
        const auto& kind = events[i].kind;
        if (kind.is<Event::Kind::ProtectedAction>() || kind.is<Event::Kind::EncryptedSAQuery>() ||
            kind.is<Event::Kind::EncryptedBlockAckSetup>())
            return true;
        if (const auto frame = disconnectFrame(events[i]); frame && frame->unreadable()) return true;
    }
    if (!entry || !entry->rsn) return std::nullopt;
    if (!entry->rsn->mfpCapable) return false;
    if (!profile) return std::nullopt;
    return profile->mfpCapable;
}

HintFacts::Disconnect::Order HintFacts::Disconnect::Order::find(const ChunkedList<Event>& events, std::size_t index,
                                                                std::optional<bool> pmf) {
    const auto& event = events[index];
    if (event.fromClient) return {Initiator::client, Sign::fromClient, std::nullopt};
    if (event.broadcast) return {};
    for (std::size_t i = index; i-- > 0;) {
        const auto& earlier = events[i];
        const double before = event.time - earlier.time;
        if (before > lookBackLimit) break;
        if (!earlier.fromClient || before < 0 || before > lookBack) continue;
        if (isJoinRequest(earlier)) break;
        if (earlier.kind.is<Event::Kind::EapolLogoff>() || earlier.kind.is<Event::Kind::EncryptedLogoff>())
            return {Initiator::client, Sign::logoff, before};
        if (disconnectEvent(earlier)) return {Initiator::client, Sign::clientDisconnect, before};
    }
    const auto frame = disconnectFrame(event);
    if (!frame) return {};
    if (frame->reason) {
        if (pmf == true && endsConnectionAt(events, index)) return {std::nullopt, Sign::keysDropped, std::nullopt};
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
    if (mistBSSIDs.contains(*ap)) return APVendor::mist;
    const auto* entry = entryOf(table, ap);
    if (!entry) return std::nullopt;
    return apVendorFromOUIs({entry->vendorOUIs.begin(), entry->vendorOUIs.end()});
}

bool HintFacts::Disconnect::isRestOfLeaving(const ChunkedList<Event>& events, std::size_t index,
                                            const std::optional<LinkAnalyzer>& link, const BSSTable& table,
                                            const std::set<MACAddress>& mistBSSIDs) {
    const double time = events[index].time;
    for (std::size_t i = index; i-- > 0;) {
        const auto& earlier = events[i];
        const double before = time - earlier.time;
        if (before > Order::lookBack) break;
        if (earlier.fromClient || earlier.broadcast || before < 0) continue;
        const auto fact = fromEvent(events, i, link, table, mistBSSIDs);
        if (fact && resolvedInitiator(*fact) == Initiator::client) return true;
    }
    return false;
}

bool HintFacts::Disconnect::followsEarlierDisconnect(const ChunkedList<Event>& events, std::size_t index) {
    const auto join = latestJoinRequest(events, index);
    if (!join) return false;
    for (std::size_t i = *join + 1; i < index; ++i)
        if (disconnectEvent(events[i])) return true;
    return false;
}

std::optional<ReauthRequests::Series> HintFacts::Disconnect::reauthenticationSeries(
    const ChunkedList<Event>& events, std::size_t index, const std::optional<LinkAnalyzer>& link,
    const BSSTable& table) {
    const auto& event = events[index];
    const auto* entry = entryOf(table, event.ap);
    if (!entry || !entry->rsn || !link) return std::nullopt;
    const auto& akms = entry->rsn->akms;
    if (std::none_of(akms.begin(), akms.end(), [](std::int64_t akm) { return AKM::isEnterprise(akm); })) return std::nullopt;
    const auto join = latestJoinRequest(events, index);
    const double from = join ? events[*join].time : minusInfinity;
    return ReauthRequests::series(*event.ap, *link->reauthRequests().requests, event.time, from);
}

std::optional<HintFacts::Disconnect::NotFromAP> HintFacts::Disconnect::NotFromAP::judge(
    const std::optional<DisconnectSender>& sender, std::optional<std::int64_t> reason,
    const HintConfiguration& configuration) {
    if (!sender) return std::nullopt;
    const auto sign = [&]() -> std::optional<Sign> {
        if (sender->saQueryAnswered) return Sign::saQueryAnswered;
        if (sender->signalOffset && sender->beacons >= signalBeacons &&
            std::abs(*sender->signalOffset) > configuration.senderSignalMargin)
            return Sign::signal;
        const bool stateReason = reason && ReasonCode(*reason).kind == ReasonCode::Kind::state;
        if (sender->sequence && sender->runStep && sender->clientStep && *sender->sequence > lowSequence &&
            !stateReason && std::abs(*sender->runStep) > configuration.senderSequenceSteps &&
            std::abs(*sender->clientStep) > configuration.senderSequenceSteps)
            return Sign::sequence;
        return std::nullopt;
    }();
    if (!sign) return std::nullopt;
    return NotFromAP{*sign, *sender};
}

std::optional<HintFacts::Disconnect> HintFacts::Disconnect::fromEvent(const ChunkedList<Event>& events,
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
    fact.endsConnection = frame->unreadable() || endsConnectionAt(events, index);
    fact.pmf = pmfInUse(events, index, profileBefore(link, event.time), entryOf(table, event.ap));
    fact.order = Order::find(events, index, fact.pmf);
    fact.vendor = vendorOf(events, index, table, mistBSSIDs);
    fact.restOfLeaving = event.fromClient && isRestOfLeaving(events, index, link, table, mistBSSIDs);
    return fact;
}

std::optional<HintFacts::Disconnect> HintFacts::disconnectFact(const std::vector<Disconnect>& facts, double time) {
    for (const auto& fact : facts)
        if (fact.notFromAP && fact.time && std::abs(*fact.time - time) < 1e-6) return fact;
    return std::nullopt;
}

// ---- the pass over one window's disconnects ----

namespace {

double macTime(const ClockModel& clock, double sensorTime) {
    return sensorTime - clock.offsetAtSensorTime(sensorTime).value_or(0);
}

bool near(const std::vector<double>& times, double at) {
    return std::any_of(times.begin(), times.end(),
                       [&](double time) { return std::abs(time - at) <= HintFacts::Disconnect::mistNear; });
}

std::optional<ClientActivity::Second> activityBefore(const HintFacts::Context& context, double time) {
    const auto& client = context.session.client;
    const double start = time - context.configuration.inactivityWindow;
    if (!client || start < context.first) return std::nullopt;
    const auto [sent, acknowledged] = client->activity().totals(start, time);
    return ClientActivity::Second{sent, acknowledged};
}

bool sameAPForMist(const HintFacts::Context& context, std::optional<MACAddress> ours, std::optional<MACAddress> theirs) {
    if (!ours || !theirs) return true;
    if (*ours == *theirs) return true;
    const auto& entries = context.session.table.entries;
    const auto a = entries.find(*ours);
    const auto b = entries.find(*theirs);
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

void addDisconnect(HintFacts& facts, const HintFacts::Context& context, std::size_t index) {
    const auto& events = context.events;
    const auto& event = events[index];
    const auto& session = context.session;
    const auto& mist = context.mist;
    static const std::set<MACAddress> none;
    auto fact = HintFacts::Disconnect::fromEvent(events, index, session.client, session.table,
                                                 mist ? mist->bssids : none);
    if (!fact) return;
    const auto frame = disconnectFrame(event);
    if (frame->unreadable()) facts.btm.encrypted = true;
    const double at = macTime(context.clock, event.time);

    if (!event.fromClient) {
        fact->notFromAP = HintFacts::Disconnect::NotFromAP::judge(event.sender, fact->reason, context.configuration);
        fact->radiusTimeout = mist && near(mist->radiusTimeouts, at);
        fact->before = activityBefore(context, event.time);
        if (!event.broadcast) {
            const auto& noted = session.groupKeyRequests.beforeDisconnect();
            if (const auto found = noted.find(event.time); found != noted.end()) fact->groupKey = found->second;
            fact->reauthentication =
                HintFacts::Disconnect::reauthenticationSeries(events, index, session.client, session.table);
            if (fact->reauthentication) fact->beforeReauthentication = activityBefore(context, fact->reauthentication->first);
        }
    }

    fact->mistReauthFailure = mist && near(mist->reauthFailures, at);
    if (!fact->reason && frame->unreadable() && mist) {
        std::optional<std::int64_t> nearest;
        double distance = 0;
        for (const auto& reported : mist->disconnects) {
            if (reported.disassociation != fact->disassociation || !reported.reason) continue;
            const double d = std::abs(reported.time - at);
            if (d > HintFacts::Disconnect::mistNear || !sameAPForMist(context, event.ap, reported.bssid)) continue;
            if (!nearest || d < distance) {
                nearest = reported.reason;
                distance = d;
            }
        }
        if (nearest) {
            fact->reason = nearest;
            fact->reasonFromMist = true;
        }
    }
    if (!event.fromClient && !event.broadcast && fact->reason) {
        const auto& table = ReasonCode::table();
        const auto row = table.find(*fact->reason);
        fact->followsDisconnect = row != table.end() && row->second.kind == ReasonCode::Kind::state &&
                                  HintFacts::Disconnect::followsEarlierDisconnect(events, index);
    }
    if (fact->notFromAP) facts.disconnectsNotFromAP.push_back(std::move(*fact));
    else facts.disconnects.push_back(std::move(*fact));
}

} // namespace veltrane
