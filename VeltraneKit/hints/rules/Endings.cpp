/*
 * Works out who ended a connection and puts that into sentences and evidence rows. ending() is the
 * core: it tries the captured frames, then the standard's meaning of the reason code, then the
 * vendor's measured use, and records in the basis which one decided. The text functions branch on
 * that basis, so a new basis or sign has to be handled in both endingSentence and whoBeganItem.
 * The endedDisconnects overloads use the same decision to collect the times of disconnects the AP
 * sent but the client brought about.
 */
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/DisconnectShared.hpp"
#include "hints/rules/RuleText.hpp"

#include "hints/base/JudgingWork.hpp"
#include "hints/facts/EventPositions.hpp"

#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include <set>
#include <string_view>
#include <tuple>

namespace veltrane {

// A null result covers both a missing code and a code without a row, so callers need a single
// test. The pointer leads into the table and is not the caller's to free.
const ReasonCode* reasonRow(const std::optional<std::int64_t>& reason) {
    if (!reason) return nullptr;
    const auto& table = ReasonCode::table();
    const auto row = table.find(*reason);
    return row == table.end() ? nullptr : &row->second;
}

// With decides false, any row of the kind matches, whether or not it settles who began.
bool reasonOfKind(const std::optional<std::int64_t>& reason, ReasonCode::Kind kind, bool decides) {
    const auto* row = reasonRow(reason);
    return row && row->kind == kind && (!decides || row->decides);
}

namespace HintEngine {

using Sign = HintFacts::Disconnect::Order::Sign;

// The order is one of trust: what was seen on the air outranks what a code is supposed to mean.
// The frames count only when initiator and sign are both known; a sign without an initiator, as
// keysDropped can be, falls through to the reason code.
std::optional<Ending> ending(const HintFacts::Disconnect& disconnect) {
    const auto& order = disconnect.order;
    if (order.initiator && order.sign) return Ending{*order.initiator, Ending::Frames{*order.sign}};
    if (!disconnect.reason) return std::nullopt;
    if (const auto* row = reasonRow(disconnect.reason); row && row->decides) {
        if (row->kind == ReasonCode::Kind::policy) {
            // A policy code speaks for the AP, so from a client it settles nothing, and the
            // vendor's use is not tried either.
            if (disconnect.fromClient) return std::nullopt;
            return Ending{Initiator::ap, Ending::Standard{}};
        }
        // A leaving code names its own sender. A deciding row of another kind goes on to the
        // vendor step.
        if (row->kind == ReasonCode::Kind::leaving)
            return Ending{disconnect.fromClient ? Initiator::client : Initiator::ap, Ending::Standard{}};
    }
    // The vendor rows describe how APs use the codes, so they are not applied to a client's frame.
    if (disconnect.fromClient || !disconnect.vendor) return std::nullopt;
    const auto use = ReasonUse::lookup(disconnect.vendor, disconnect.reason, disconnect.endsConnection,
                                       disconnect.reasonFromMist, disconnect.pmf);
    if (!use) return std::nullopt;
    return Ending{use->initiator, Ending::Vendor{*use}};
}

std::set<double> endedDisconnects(const std::vector<HintFacts::Disconnect>& disconnects) {
    std::set<double> times;
    for (const auto& disconnect : disconnects) {
        // The times identify the disconnects for the caller, so one without a time cannot be
        // listed. Equal times merge in the set.
        if (disconnect.fromClient || !disconnect.time) continue;
        const auto end = ending(disconnect);
        if (end && end->initiator == Initiator::client) times.insert(*disconnect.time);
    }
    return times;
}

std::set<double> endedDisconnects(const SessionAnalyzer& session, const std::set<MACAddress>& mistBSSIDs) {
    if (!session.client) return {};
    const auto& events = session.client->events();
    // Built once for the whole event list and shared by the loop, in which i must index this same
    // list.
    const EventPositions positions(events, session.client->profiles(), *session.client->reauthRequests().requests);
    std::vector<HintFacts::Disconnect> facts;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The other overload would drop client frames anyway; skipping them here saves building
        // their facts.
        if (events[i].fromClient) continue;
        if (auto fact = HintFacts::Disconnect::fromEvent(events, positions, i, session.client, session.table, mistBSSIDs))
            facts.push_back(std::move(*fact));
    }
    return endedDisconnects(facts);
}

static std::string reasonWords(const HintFacts::Disconnect& disconnect, std::string_view without) {
    return disconnect.reason ? "reason " + Notation::integer(*disconnect.reason) : std::string(without);
}

std::string endingSentence(const HintFacts::Disconnect& disconnect, const Ending& ending) {
    if (const auto* frames = std::get_if<Ending::Frames>(&ending.basis)) {
        switch (frames->sign) {
        case Sign::logoff: return "The client began it. Its EAPOL-Logoff came first.";
        case Sign::clientDisconnect: return "The client began it. Its own disconnect came first.";
        case Sign::protectedWhileHeard:
            return "The AP began it. The disconnect was protected, and the sensor heard the link and no sign of the "
                   "client leaving.";
        case Sign::fromClient:
        case Sign::keysDropped: return "The client sent it.";
        }
        // Reached only by a sign value outside those listed above.
        return "";
    }
    if (const auto* vendor = std::get_if<Ending::Vendor>(&ending.basis))
        return "As " + std::string(displayName(vendor->row.vendor)) + " uses it: " + std::string(vendor->row.situation) +
               ".";
    // Frames and Vendor have returned by now, so the basis is Standard.
    return "The standard ties " + reasonWords(disconnect, "the reason") + " to " +
           (ending.initiator == Initiator::client ? "the client" : "the AP") + ".";
}

// A state code is tested first, since it tells that the association was already gone and the
// vendor's habits would add nothing. Otherwise the sentence joins what is lacking about the code
// with what the frames showed.
std::string unknownEndingSentence(const HintFacts::Disconnect& disconnect) {
    if (reasonOfKind(disconnect.reason, ReasonCode::Kind::state, false))
        return "The AP no longer held the client. The frames do not show what ended the association.";
    const std::string tail = disconnect.order.sign == Sign::keysDropped
                                 ? "the frames show the AP dropped its keys first, but not who began"
                                 : "the frames do not show who began";
    if (!disconnect.vendor) return "Reason codes are not measured for this vendor, and " + tail + ".";
    return std::string(displayName(*disconnect.vendor)) + "\u2019s use of " + reasonWords(disconnect, "this reason") +
           " is not measured, and " + tail + ".";
}

// Calls ending() itself, so the row agrees with the verdict drawn from the same disconnect. With
// no ending it names the most telling obstacle: a state code, then dropped keys, then the vendor,
// which is known to be set by the last branch.
Evidence whoBeganItem(const HintFacts::Disconnect& disconnect) {
    Evidence item{"who began", "", std::nullopt, Evidence::Source::sensor};
    const auto end = ending(disconnect);
    if (!end) {
        if (reasonOfKind(disconnect.reason, ReasonCode::Kind::state, false))
            item.value = "not shown: the AP no longer held the client";
        else if (disconnect.order.sign == Sign::keysDropped)
            item.value = "not shown: in the clear on a connection with its keys and PMF, the AP dropped the keys first";
        else if (!disconnect.vendor)
            item.value = "not shown: reason codes not measured for this vendor";
        else
            item.value = "not shown: " + std::string(displayName(*disconnect.vendor)) +
                         "\u2019s use of the reason not measured";
        return item;
    }
    // The value grows by appending to the name of who began, for example "the client: its
    // EAPOL-Logoff 40 ms before" or "the AP, by the standard: reason" with the code.
    item.value = end->initiator == Initiator::client ? "the client" : "the AP";
    if (const auto* frames = std::get_if<Ending::Frames>(&end->basis)) {
        switch (frames->sign) {
        case Sign::logoff:
        case Sign::clientDisconnect:
            item.value += frames->sign == Sign::logoff ? ": its EAPOL-Logoff" : ": its own disconnect";
            // "%.0f ms" of the lead, or the dash alone when it is not a number.
            if (disconnect.order.after) item.value += " " + Notation::milliseconds(*disconnect.order.after) + " before";
            break;
        case Sign::protectedWhileHeard:
            item.value += ": protected, the link heard through the " +
                          RuleText::whole(HintFacts::Disconnect::Order::lookBack) + " s before, no logoff";
            break;
        case Sign::fromClient:
        case Sign::keysDropped: item.value += ": its own frame"; break;
        }
    } else if (const auto* vendor = std::get_if<Ending::Vendor>(&end->basis)) {
        item.value += ", by " + std::string(displayName(vendor->row.vendor)) + "\u2019s measured use of reason " +
                      Notation::integer(vendor->row.code);
    } else {
        // ending() gives the Standard basis only after finding a reason, so the empty fallback is
        // not used here.
        item.value += ", by the standard: " + reasonWords(disconnect, "");
    }
    return item;
}

// An item repeats another only if metric, value, threshold and source all match, so the same value
// from Mist and from the sensor stays twice.
std::vector<Evidence> uniqueEvidence(const std::vector<Evidence>& evidence) {
    std::vector<Evidence> kept;
    // The views point into the input, which outlives the set. They must not point into kept, whose
    // strings can move when the vector grows.
    std::set<std::tuple<std::string_view, std::string_view, std::optional<std::string_view>, Evidence::Source>,
             JudgingWork::CountedLess>
        seen;
    for (const auto& item : evidence) {
        const auto threshold = item.threshold ? std::optional<std::string_view>(*item.threshold) : std::nullopt;
        if (seen.emplace(item.metric, item.value, threshold, item.source).second) kept.push_back(item);
    }
    return kept;
}

// Disconnects explained in the same words share one row, so three alike give a single item.
std::vector<Evidence> whoBeganEvidence(const std::vector<HintFacts::Disconnect>& disconnects) {
    std::vector<Evidence> items;
    for (const auto& disconnect : disconnects) items.push_back(whoBeganItem(disconnect));
    return uniqueEvidence(items);
}

} // namespace HintEngine
} // namespace veltrane
