// The lines of a connected or disconnected phase, and of the inputs of a joining phase that are
// neither the join nor the login: disconnects with who sent them, logoffs, anomalies, move
// requests, SA Queries, measurements, encrypted action frames and key renewals.

#include "overview/story/StoryBuilder.hpp"

#include "overview/story/StoryPieces.hpp"

#include "snapshot/Format.hpp"
#include "snapshot/MistEventKind.hpp"

#include "analysis/BSSTable.hpp"
#include "events/CodeTables.hpp"
#include "events/EAPExchanges.hpp"
#include "events/EventWords.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory_resource>
#include <span>
#include <utility>

namespace veltrane {

namespace {

using EK = Event::Kind;
using Severity = TimelineEntry::Severity;
using Line = StoryBuilder::Line;
using storypieces::channelText;
using storypieces::entryOf;
using storypieces::joined;

std::optional<SharedText> unlessEmpty(const SharedText& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::string apText(MACAddress ap, const StoryContext& context) { return storypieces::apInSentence(ap, context); }

// The reason a deauthentication or disassociation carried.
std::optional<std::int64_t> disconnectReason(const Event& event) {
    if (const auto* k = event.kind.as<EK::Deauthentication>()) return k->reason;
    if (const auto* k = event.kind.as<EK::Disassociation>()) return k->reason;
    return std::nullopt;
}

bool isDeauthOrDisassoc(const Event& event) {
    return event.kind.is<EK::Deauthentication>() || event.kind.is<EK::Disassociation>();
}

// The kinds of frame a Mist disconnect report can describe.
bool mayBeSeenDisconnect(const Event& event) {
    return isDeauthOrDisassoc(event) || event.kind.is<EK::StaleDisconnect>();
}

std::vector<const Event*> eventsOf(const std::vector<StoryInput>& inputs) {
    std::vector<const Event*> out;
    for (const auto& input : inputs)
        if (const Event* event = input.event()) out.push_back(event);
    return out;
}

std::vector<Event> eventValues(const std::vector<StoryInput>& inputs) {
    std::vector<Event> out;
    for (const auto& input : inputs)
        if (const Event* event = input.event()) out.push_back(*event);
    return out;
}

std::string upperFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

Line disconnectLine(const std::vector<StoryInput>& inputs, const Event& event, const StoryContext& context) {
    Line line;
    if (context.logoffs.contains(event.time)) {
        line.text = "The client logged off, then the AP ended the session";
        line.note = StoryBuilder::disconnectNote(inputs, true, true);
        return line;
    }
    const HintFacts::Disconnect* fact = event.fromClient ? nullptr : context.disconnectFact(event.time);
    if (!fact || !fact->notFromAP) {
        auto reason = disconnectReason(event);
        if (!reason) {
            const auto mist = StoryBuilder::mistEventTimes(inputs);
            if (const auto* match = MistEventKind::matchingDisconnect(event, mist)) reason = match->reasonCode;
        }
        if (event.fromClient)
            line.text = "Disconnected by the client";
        else if (event.broadcast)
            line.text = "Disconnected by the AP, with every client";
        else if (reason && ReasonCode(*reason).kind == ReasonCode::Kind::state)
            line.text = "The AP no longer held the client";
        else
            line.text = "Disconnected by the AP";
        line.note = StoryBuilder::disconnectNote(inputs, false, true);
        return line;
    }
    line.text = std::string("Disconnect") + (event.broadcast ? " of every client" : "") +
                " with the AP\u2019s address, which the AP did not send";
    std::vector<std::string> pieces{StoryBuilder::notFromAPText(*fact->notFromAP)};
    const bool saQuery = fact->notFromAP->sign != HintFacts::Disconnect::NotFromAP::Sign::saQueryAnswered;
    if (auto note = StoryBuilder::disconnectNote(inputs, false, saQuery)) pieces.push_back(std::move(*note));
    line.note = joined(pieces, ", ");
    line.severity = Severity::notice;
    return line;
}

Line authenticationLine(const std::vector<StoryInput>& inputs, const Event& first, const StoryContext& context) {
    const auto events = eventsOf(inputs);
    const bool answered = std::any_of(events.begin(), events.end(), [](const Event* e) { return !e->fromClient; });
    const auto sent = std::count_if(events.begin(), events.end(), [](const Event* e) { return e->fromClient; });
    Line line;
    line.text = answered ? "Authentication, no association" : "Authentication, no answer";
    std::vector<std::string> pieces;
    if (first.ap) pieces.push_back(apText(*first.ap, context));
    if (sent >= 2) pieces.push_back(std::to_string(sent) + " times");
    line.note = joined(pieces, ", ");
    return line;
}

Line btmLine(const std::vector<StoryInput>& inputs, const StoryContext& context) {
    std::optional<std::string> response;
    const Event* request = nullptr;
    for (const Event* event : eventsOf(inputs)) {
        if (event->kind.is<EK::BtmRequest>() && !request) request = event;
        const auto* answer = event->kind.as<EK::BtmResponse>();
        if (!answer) continue;
        if (!answer->status)
            response = "answered";
        else if (*answer->status != 0)
            response = StoryBuilder::codeText(*answer->status, "status ", Codes::btmStatusName);
        else if (answer->target)
            response = "accepted, to " + apText(*answer->target, context);
        else
            response = "accepted";
    }
    Line line;
    line.text = request ? "The AP asked the client to move" : "The client answered a move request";
    std::vector<std::string> pieces;
    if (request)
        if (auto piece = StoryBuilder::btmRequestText(*request, context)) pieces.push_back(std::move(*piece));
    if (response)
        pieces.push_back(*response);
    else if (request)
        pieces.push_back("no answer");
    line.note = joined(pieces, "; ");
    return line;
}

Line protectedActionLine(const std::vector<StoryInput>& inputs, const Event& first) {
    const std::size_t n = inputs.size();
    const std::string sender = first.fromClient ? "the client" : "the AP";
    Line line;
    line.text = n == 1 ? "Encrypted action frame from " + sender
                       : std::to_string(n) + " encrypted action frames from " + sender;
    // Sizes a BTM request can have once encrypted; an unknown size may be one too.
    const bool mayBeBTM = !first.fromClient && std::any_of(inputs.begin(), inputs.end(), [](const StoryInput& input) {
        const Event* event = input.event();
        const auto* action = event ? event->kind.as<EK::ProtectedAction>() : nullptr;
        return !action || !action->body || *action->body == 7 || *action->body >= 19;
    });
    const auto* firstAction = first.kind.as<EK::ProtectedAction>();
    if (mayBeBTM)
        line.note = "may be a BTM request (PMF)";
    else if (n == 1 && firstAction && firstAction->body)
        line.note = unlessEmpty(inputs.front().entry->detail);
    else
        line.note = "content encrypted (PMF)";
    return line;
}

Line actionLine(const std::vector<StoryInput>& inputs, const Event& first) {
    const auto* action = first.kind.as<EK::Action>();
    const bool blockAck = first.kind.is<EK::EncryptedBlockAckSetup>() || (action && action->category == 3);
    const std::string name = blockAck ? "Block Ack setup" : "action frame";
    Line line;
    line.text = inputs.size() == 1 ? upperFirst(name) : std::to_string(inputs.size()) + " " + name + "s";
    return line;
}

Line keyLine(const std::vector<StoryInput>& inputs) {
    const auto events = eventValues(inputs);
    const auto handshakes = Handshakes::keyHandshakes(events, {});
    const auto exchanges = Handshakes::eapExchanges(events, {});
    const bool failed =
        std::any_of(exchanges.begin(), exchanges.end(),
                    [](const EAPExchange& e) { return e.outcome == EAPExchange::Outcome::failure; }) ||
        std::any_of(handshakes.begin(), handshakes.end(), [](const KeyHandshake& h) { return h.stoppedAfterM2(); });
    const bool completed =
        std::any_of(handshakes.begin(), handshakes.end(), [](const KeyHandshake& h) { return h.completed(); });
    Line line;
    if (failed) {
        line.text = "Key renewal failed";
        line.severity = Severity::failure;
    } else {
        line.text = completed ? "Keys renewed" : "Key exchange";
    }
    return line;
}

Line anomalyLine(const Anomaly& anomaly, const StoryContext& context) {
    Line line;
    if (const auto* storm = std::get_if<Anomaly::ProbeStorm>(&anomaly.kind)) {
        line.text = std::to_string(storm->count) + " probe requests in " + Format::number(storm->window) + " s";
    } else if (const auto* weaker = std::get_if<Anomaly::WeakerRoam>(&anomaly.kind)) {
        line.text = "Moved to " + apText(weaker->to, context);
        if (storypieces::nearWeakerRoamFinding(anomaly.time, context))
            line.text += fmt::format(", {:.0f} dB weaker here", weaker->difference);
    } else if (const auto* change = std::get_if<Anomaly::ChannelSwitch>(&anomaly.kind)) {
        line.text = "The AP moves to channel " + std::to_string(change->channel);
        if (change->mode == 1 && change->from && change->from->primaryMHz >= 5260 && change->from->primaryMHz <= 5720)
            line.note = "radar on a DFS channel";
        line.severity = Severity::notice;
    }
    return line;
}

Line eventLine(const std::vector<StoryInput>& inputs, const Event& event, const StoryContext& context) {
    const TimelineEntry& entry = *inputs.front().entry;
    const auto& kind = event.kind;
    const auto words = [&] { return EventWords(kind, APNames{}); };
    Line line;
    if (kind.is<EK::Authentication>()) return authenticationLine(inputs, event, context);
    if (isDeauthOrDisassoc(event)) return disconnectLine(inputs, event, context);
    if (kind.is<EK::BtmRequest>() || kind.is<EK::BtmResponse>()) return btmLine(inputs, context);
    if (kind.is<EK::ProtectedAction>()) return protectedActionLine(inputs, event);
    if (kind.is<EK::Action>() || kind.is<EK::EncryptedBlockAckSetup>()) return actionLine(inputs, event);
    if (kind.is<EK::StaleDisconnect>()) {
        line.text = words().story;
        line.note = channelText(event.ap, event.time, context);
        return line;
    }
    if (kind.is<EK::NeighborReportRequest>() || kind.is<EK::NeighborReportResponse>()) {
        line.text = words().story;
        for (const Event* other : eventsOf(inputs)) {
            const auto* response = other->kind.as<EK::NeighborReportResponse>();
            if (!response || !response->candidates) continue;
            line.note = *response->candidates == 1 ? std::string("1 candidate")
                                                   : std::to_string(*response->candidates) + " candidates";
        }
        return line;
    }
    if (kind.is<EK::SaQuery>() || kind.is<EK::EncryptedSAQuery>()) {
        line.text = words().story;
        const auto events = eventsOf(inputs);
        const bool answered = std::any_of(events.begin(), events.end(), [](const Event* e) {
            if (const auto* query = e->kind.as<EK::SaQuery>()) return query->action == 1;
            if (const auto* query = e->kind.as<EK::EncryptedSAQuery>()) return !query->request;
            return false;
        });
        if (answered)
            line.note = "answered";
        else if (context.end - event.time > context.saQueryTimeout)
            line.note = "unanswered";
        return line;
    }
    if (kind.is<EK::FtAction>()) {
        line.text = words().story;
        line.note = unlessEmpty(entry.detail);
        return line;
    }
    if (kind.is<EK::EncryptedLogoff>()) {
        const auto w = words();
        line.text = w.story;
        line.note = unlessEmpty(w.detail);
        return line;
    }
    if (kind.is<EK::AssociationRequest>() || kind.is<EK::AssociationResponse>()) {
        line.text = entry.title;
        line.note = unlessEmpty(entry.detail);
        return line;
    }
    if (const auto* key = kind.as<EK::EapolKey>();
        key && (key->message == EapolKeyMessage::group1 || key->message == EapolKeyMessage::group2)) {
        line.text = words().story;
        return line;
    }
    if (kind.is<EK::EapolKey>() || kind.is<EK::EapRequest>() || kind.is<EK::EapResponse>() ||
        kind.is<EK::EapSuccess>() || kind.is<EK::EapFailure>() || kind.is<EK::EapolStart>())
        return keyLine(inputs);
    // Measurements, operating-mode changes, BTM queries and EAPOL-Logoffs.
    line.text = words().story;
    return line;
}

// The inputs of a line that an earlier line took, shared with it to read it, leave it. The line
// keeps the severity and the time they gave it: the highest severity of a notice or failure among
// them raises its own, as it would have raised the finished line, and its time is the earliest of
// all it was told.
void leaveShared(Line& line, std::span<const std::size_t> indices, const std::vector<std::size_t>& shared,
                 const StoryBuilder::Attachments& attachments) {
    // The places of the line's inputs: the group's indices, then each one's attachments.
    std::vector<bool> sharedAt;
    sharedAt.reserve(line.inputs.size());
    const auto isShared = [&](std::size_t index) { return std::binary_search(shared.begin(), shared.end(), index); };
    for (const std::size_t index : indices) sharedAt.push_back(isShared(index));
    for (const std::size_t index : indices)
        for (std::size_t k = 0; k < attachments[index].size(); ++k) sharedAt.push_back(isShared(index));
    if (!line.time) line.time = StoryBuilder::earliestTime(line.inputs);
    Severity highest = Severity::normal;
    std::vector<StoryInput> kept;
    kept.reserve(line.inputs.size());
    for (std::size_t p = 0; p < line.inputs.size(); ++p) {
        if (!sharedAt[p]) {
            kept.push_back(std::move(line.inputs[p]));
            continue;
        }
        if (rawValue(line.inputs[p].severity) > rawValue(highest)) highest = line.inputs[p].severity;
    }
    if (rawValue(highest) > rawValue(Severity::normal) && rawValue(highest) > rawValue(line.severity))
        line.severity = highest;
    line.inputs = std::move(kept);
}

} // namespace

std::string StoryBuilder::codeText(std::int64_t code, std::string_view prefix,
                                   const std::function<std::optional<std::string_view>(std::int64_t)>& name) {
    std::string out = std::string(prefix) + std::to_string(code);
    if (const auto text = name(code)) out.append(": ").append(*text);
    return out;
}

std::string StoryBuilder::notFromAPText(const HintFacts::Disconnect::NotFromAP& notFromAP) {
    using Sign = HintFacts::Disconnect::NotFromAP::Sign;
    switch (notFromAP.sign) {
    case Sign::saQueryAnswered:
        return "the AP answered the client\u2019s SA Query";
    case Sign::signal:
        return fmt::format("{:+.0f} dB from the AP\u2019s beacons", notFromAP.sender.signalOffset.value_or(0));
    case Sign::sequence:
        return "sequence number outside the AP\u2019s runs";
    }
    return "";
}

std::optional<std::string> StoryBuilder::btmRequestText(const Event& request, const StoryContext& context) {
    if (!request.btm || !request.btm->disassociationImminent) return std::nullopt;
    std::optional<std::int64_t> interval;
    if (const BSSEntry* entry = entryOf(request.ap, context)) interval = entry->beacon().interval;
    const std::string text = TimelineEntry::btmText(request.btm, interval);
    return text.substr(0, text.find(", "));
}

std::vector<TimedMistEvent> StoryBuilder::mistEventTimes(const std::vector<StoryInput>& inputs) {
    std::vector<TimedMistEvent> out;
    for (const auto& input : inputs)
        if (const MistClientEvent* mist = input.mistEvent()) out.push_back({mist, input.entry->time});
    return out;
}

std::optional<std::string> StoryBuilder::mistReasonText(const Event& event, std::optional<std::int64_t> reason,
                                                        std::span<const TimedMistEvent> mist) {
    const MistClientEvent* match = MistEventKind::matchingDisconnect(event, mist);
    if (!match || !match->reasonCode) return std::nullopt;
    const std::int64_t code = *match->reasonCode;
    if (reason == code) return "Mist: the same";
    std::string out = "reason " + std::to_string(code) + " from Mist";
    if (const auto name = ReasonCode::nameOf(code)) out.append(": ").append(*name);
    return out;
}

std::optional<std::string> StoryBuilder::disconnectNote(const std::vector<StoryInput>& inputs, bool defaultReason,
                                                        bool withSAQuery) {
    if (inputs.empty() || !inputs.front().event()) return std::nullopt;
    const Event& first = *inputs.front().event();
    std::vector<const Event*> later;
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (const Event* event = inputs[i].event()) later.push_back(event);
    const auto mist = mistEventTimes(inputs);

    std::vector<std::string> pieces;
    if (std::any_of(later.begin(), later.end(),
                    [](const Event* e) { return e->fromClient && e->kind.is<EK::EncryptedLogoff>(); }))
        pieces.push_back("the logoff encrypted, by its size");
    const auto reason = isDeauthOrDisassoc(first) ? disconnectReason(first) : std::nullopt;
    auto mistPiece = mistReasonText(first, reason, mist);
    if (reason)
        pieces.push_back(codeText(*reason, "reason ", ReasonCode::nameOf));
    else if (defaultReason && !mistPiece)
        pieces.push_back(std::string(Codes::encryptedReason));
    if (mistPiece) pieces.push_back(std::move(*mistPiece));
    if (withSAQuery) {
        const auto isQuery = [](const Event* e, bool request) {
            const auto* query = e->kind.as<EK::EncryptedSAQuery>();
            return query && query->request == request;
        };
        if (std::any_of(later.begin(), later.end(), [&](const Event* e) { return isQuery(e, true); })) {
            const bool answered = std::any_of(later.begin(), later.end(), [&](const Event* e) { return isQuery(e, false); });
            pieces.push_back(std::string("SA Query from the client ") + (answered ? "answered" : "unanswered"));
        }
    }
    for (const Event* event : later) {
        if (!event->fromClient || !isDeauthOrDisassoc(*event)) continue;
        pieces.push_back(event->kind.is<EK::Disassociation>() ? "then the client disassociated"
                                                                : "then the client deauthenticated");
        if (auto piece = mistReasonText(*event, disconnectReason(*event), mist)) pieces.push_back(std::move(*piece));
    }
    return joined(pieces, ", ");
}

std::optional<std::string> StoryBuilder::runKey(const StoryInput& input) {
    const Event* event = input.event();
    if (!event) return std::nullopt;
    const auto& kind = event->kind;
    if (kind.is<EK::Authentication>()) return "authentication";
    if (kind.is<EK::BtmRequest>() || kind.is<EK::BtmResponse>()) return "btm";
    if (kind.is<EK::RadioMeasurement>()) return "measurement";
    if (kind.is<EK::SaQuery>() || kind.is<EK::EncryptedSAQuery>()) return "sa-query";
    if (kind.is<EK::FtAction>()) return "ft";
    if (kind.is<EK::ProtectedAction>()) return event->fromClient ? "protected-client" : "protected-ap";
    if (const auto* action = kind.as<EK::Action>()) return "action-" + std::to_string(action->category.value_or(-1));
    if (const auto* key = kind.as<EK::EapolKey>())
        return key->message == EapolKeyMessage::group1 || key->message == EapolKeyMessage::group2 ? "group-key"
                                                                                                  : "keys";
    if (kind.is<EK::EapRequest>() || kind.is<EK::EapResponse>() || kind.is<EK::EapSuccess>() ||
        kind.is<EK::EapFailure>() || kind.is<EK::EapolStart>())
        return "keys";
    if (kind.is<EK::NeighborReportRequest>() || kind.is<EK::NeighborReportResponse>()) return "neighbor";
    if (kind.is<EK::EncryptedBlockAckSetup>()) return "action-3";
    return std::nullopt;
}

namespace {

// The AP's disconnect whose followers are looked for: not sent by the client, nor to every
// client, with a reason.
bool mayBeFollowed(const Event* first) {
    return first && !first->fromClient && !first->broadcast && isDeauthOrDisassoc(*first) && disconnectReason(*first);
}

bool isClientDisconnect(const Event& event) { return event.fromClient && isDeauthOrDisassoc(event); }

// The events a disconnect's scan stops at: an encrypted SA Query, or the client's own disconnect.
bool mayFollow(const Event& event) { return event.kind.is<EK::EncryptedSAQuery>() || isClientDisconnect(event); }

// One such event of the scan at index `j`: takes it when it follows; true when the scan ends there.
bool follow(const Event& event, std::size_t j, bool loggedOff, bool& saQuery, std::vector<std::size_t>& out) {
    if (event.kind.is<EK::EncryptedSAQuery>()) {
        out.push_back(j);
        saQuery = true;
        return false;
    }
    if (saQuery || loggedOff) out.push_back(j);
    return true;
}

// What a disconnect's line tells of the inputs that follow it. Every follower is taken by one line
// only, the first whose scan finds it, and `taken` lists those no earlier line took. A later line
// reads as though it held all of its followers, so it is told (`shared`) the few an earlier line
// took that make a difference to it: the client's disconnect, the first SA Query request and the
// first answer, and the first query of the highest severity. Its note asks only whether there are
// such queries; its severity and its time stay those of all it follows.
struct FollowerTold {
    std::vector<std::size_t> taken;  ///< in input order
    std::vector<std::size_t> shared; ///< in input order
};

// The first input at or after an index whose event is later than a time, found in a tree of the
// latest event time of each run of inputs. Times come from stored files too, so an event may be
// out of order or have no time (NaN, never later than anything, as in the walk it stands for).
class LaterEvents {
public:
    explicit LaterEvents(const std::vector<StoryInput>& inputs) : n_(inputs.size()) {
        while (leaves_ < n_) leaves_ *= 2;
        latest_.assign(2 * leaves_, none);
        for (std::size_t j = 0; j < n_; ++j)
            if (const Event* event = inputs[j].event(); event && !std::isnan(event->time))
                latest_[leaves_ + j] = event->time;
        for (std::size_t node = leaves_; node-- > 1;)
            latest_[node] = std::max(latest_[2 * node], latest_[2 * node + 1]);
    }

    // The first index at or after `from` whose event is later than `time`; the input count when none.
    std::size_t first(std::size_t from, double time) const {
        if (from >= n_ || !(latest_[1] > time)) return n_;
        return std::min(n_, search(1, 0, leaves_, from, time));
    }

private:
    static constexpr double none = -std::numeric_limits<double>::infinity();

    std::size_t search(std::size_t node, std::size_t lower, std::size_t upper, std::size_t from, double time) const {
        if (upper <= from || !(latest_[node] > time)) return n_;
        if (upper - lower == 1) return lower;
        const std::size_t middle = lower + (upper - lower) / 2;
        const std::size_t left = search(2 * node, lower, middle, from, time);
        return left != n_ ? left : search(2 * node + 1, middle, upper, from, time);
    }

    std::size_t n_;
    std::size_t leaves_ = 1;
    std::vector<double> latest_; ///< a heap-ordered tree: node k's children are 2k and 2k + 1
};

// The followers of every disconnect of one phase without a walk over all that lies between: a
// flood of the AP's disconnects holds hundreds of frames within each one's second, and each forged
// disconnect may come with a spoofed SA Query. Whatever the order of the events' times, it finds
// what the walk of `disconnectFollowers` finds.
class Followers {
public:
    explicit Followers(const std::vector<StoryInput>& inputs)
        : later_(inputs), client_(inputs.size() + 1), skip_(inputs.size() + 1) {
        const std::size_t n = inputs.size();
        client_[n] = n;
        for (auto& next : firstQuery_) next.assign(n + 1, n);
        for (std::size_t j = n; j-- > 0;) {
            const Event* event = inputs[j].event();
            const auto* query = event ? event->kind.as<EK::EncryptedSAQuery>() : nullptr;
            client_[j] = event && isClientDisconnect(*event) ? j : client_[j + 1];
            for (std::size_t k = 0; k < firstQuery_.size(); ++k) firstQuery_[k][j] = firstQuery_[k][j + 1];
            skip_[j] = query ? j : j + 1;
            if (!query) continue;
            firstQuery_[anyQuery][j] = j;
            firstQuery_[query->request ? request : answer][j] = j;
            firstQuery_[bySeverity + static_cast<std::size_t>(rawValue(inputs[j].severity))][j] = j;
        }
        skip_[n] = n;
    }

    // The followers of the disconnect at `index`; `used` says which inputs a line took before.
    FollowerTold of(std::size_t index, const std::vector<StoryInput>& inputs, const StoryContext& context,
            const std::vector<bool>& used) {
        FollowerTold told;
        const Event* first = inputs[index].event();
        if (!mayBeFollowed(first)) return told;
        const double t = first->time;
        // The first event later than a second after the disconnect ends the scan, and so does the
        // client's own disconnect, which it takes after an SA Query or a logoff.
        const std::size_t end = later_.first(index + 1, t + 1);
        const std::size_t client = client_[index + 1];
        const std::size_t stop = std::min(client, end);
        for (std::size_t j = untakenFrom(index + 1); j < stop; j = untakenFrom(j + 1)) told.taken.push_back(j);
        const auto tell = [&](std::size_t j) {
            if (j < stop && used[j]) told.shared.push_back(j);
        };
        tell(firstQuery_[request][index + 1]);
        tell(firstQuery_[answer][index + 1]);
        for (std::size_t level = firstQuery_.size(); level-- > bySeverity;)
            if (firstQuery_[level][index + 1] < stop) {
                tell(firstQuery_[level][index + 1]);
                break;
            }
        const bool saQuery = firstQuery_[anyQuery][index + 1] < stop;
        if (client < end && (saQuery || context.logoffs.contains(t))) {
            if (used[client])
                told.shared.push_back(client);
            else
                told.taken.push_back(client);
        }
        std::sort(told.shared.begin(), told.shared.end());
        told.shared.erase(std::unique(told.shared.begin(), told.shared.end()), told.shared.end());
        return told;
    }

    // Takes the input at `j` out of later scans.
    void take(std::size_t j) { skip_[j] = j + 1; }

private:
    // The first SA Query at or after `j` that no line took.
    std::size_t untakenFrom(std::size_t j) {
        while (skip_[j] != j) {
            skip_[j] = skip_[skip_[j]];
            j = skip_[j];
        }
        return j;
    }

    enum Query : std::size_t { anyQuery, request, answer, bySeverity };

    LaterEvents later_;
    std::vector<std::size_t> client_; ///< the first index at or after each whose event is the client's disconnect
    // The first index at or after each of an encrypted SA Query: any, a request, an answer, and one
    // of each severity.
    std::array<std::vector<std::size_t>, bySeverity + 4> firstQuery_;
    std::vector<std::size_t> skip_; ///< towards the next SA Query no line took
};

} // namespace

std::vector<std::size_t> StoryBuilder::disconnectFollowers(std::size_t index, const std::vector<StoryInput>& inputs,
                                                           const StoryContext& context) {
    const Event* first = inputs[index].event();
    if (!mayBeFollowed(first)) return {};
    const double t = first->time;
    const bool loggedOff = context.logoffs.contains(t);
    std::vector<std::size_t> out;
    bool saQuery = false;
    for (std::size_t j = index + 1; j < inputs.size(); ++j) {
        const Event* event = inputs[j].event();
        if (!event) continue;
        if (event->time > t + 1) break;
        if (mayFollow(*event) && follow(*event, j, loggedOff, saQuery, out)) break;
    }
    return out;
}

std::vector<StoryInput> StoryBuilder::groupInputs(std::span<const std::size_t> group,
                                                  std::vector<StoryInput>& inputs, const Attachments& attachments,
                                                  std::vector<std::size_t>& uses) {
    std::vector<StoryInput> out;
    std::size_t count = group.size();
    for (const std::size_t index : group) count += attachments[index].size();
    out.reserve(count);
    const auto take = [&](std::size_t index) {
        if (--uses[index] == 0)
            out.push_back(std::move(inputs[index]));
        else
            out.push_back(inputs[index]);
    };
    for (const std::size_t index : group) take(index);
    for (const std::size_t index : group)
        for (const std::size_t attached : attachments[index]) take(attached);
    return out;
}

StoryBuilder::Line StoryBuilder::groupLine(std::vector<StoryInput> inputs, const StoryContext& context) {
    const StoryInput& first = inputs.front();
    const TimelineEntry& entry = *first.entry;
    Line line;
    const auto& origin = first.origin;
    if (origin.is<StoryInput::Origin::Roam>()) {
        line.text = entry.title;
        line.note = unlessEmpty(entry.detail);
    } else if (origin.is<StoryInput::Origin::Search>()) {
        line.text = entry.title;
        line.note = unlessEmpty(entry.detail);
        line.severity = first.severity;
    } else if (origin.is<StoryInput::Origin::Mist>()) {
        line = mistLine(first, context);
        line.time.reset();
        line.entry.reset();
    } else if (origin.is<StoryInput::Origin::Mark>()) {
        line.text = entry.title;
        line.note = unlessEmpty(entry.detail);
    } else if (const auto* anomaly = origin.as<StoryInput::Origin::Anomaly>()) {
        line = anomalyLine(*anomaly->anomaly, context);
    } else if (const Event* event = first.event()) {
        line = eventLine(inputs, *event, context);
    }
    line.inputs = std::move(inputs);
    return line;
}

StoryBuilder::Line StoryBuilder::mistLine(const StoryInput& input, const StoryContext& context) {
    const TimelineEntry& entry = *input.entry;
    Line line;
    line.text = entry.title;
    const MistClientEvent* mist = input.mistEvent();
    line.note = mist ? context.mistDetail(*mist) : std::nullopt;
    if (!line.note) line.note = unlessEmpty(entry.detail);
    line.severity = input.severity;
    line.mist = true;
    line.time = entry.time;
    line.entry = entry.id;
    return line;
}

std::vector<StoryBuilder::Line> StoryBuilder::connectedLines(std::vector<StoryInput> inputs,
                                                             const StoryContext& context) {
    return linesOf(std::move(inputs), context, false);
}

std::vector<StoryBuilder::Line> StoryBuilder::connectedLinesToFinish(std::vector<StoryInput> inputs,
                                                                     const StoryContext& context) {
    return linesOf(std::move(inputs), context, true);
}

std::vector<StoryBuilder::Line> StoryBuilder::linesOf(std::vector<StoryInput> inputs, const StoryContext& context,
                                                      bool mistAlone) {
    const std::size_t n = inputs.size();
    std::vector<bool> used(n, false);
    Attachments attachments(n);

    // Each Mist disconnect report goes to the nearest seen disconnect it describes (the first of
    // equally near ones); the AP's frames the facts judged forged have no Mist counterpart. The
    // disconnects that may have one are sorted by time once, so that each report looks only at
    // those within its reach: a flood of frames and reports costs no product of the two.
    std::vector<std::pair<double, std::size_t>> seen;
    const bool anyMist =
        std::any_of(inputs.begin(), inputs.end(), [](const StoryInput& input) { return input.mistEvent(); });
    for (std::size_t e = 0; anyMist && e < n; ++e) {
        const Event* event = inputs[e].event();
        // A time that is no finite number is near no report.
        if (!event || !mayBeSeenDisconnect(*event) || !std::isfinite(event->time)) continue;
        if (!event->fromClient && context.disconnectEntry(event->time)) continue;
        seen.emplace_back(event->time, e);
    }
    std::sort(seen.begin(), seen.end());
    for (std::size_t a = 0; a < n && !seen.empty(); ++a) {
        const MistClientEvent* mist = inputs[a].mistEvent();
        if (!mist) continue;
        const double time = inputs[a].entry->time;
        std::optional<std::size_t> best;
        double bestDistance = 0;
        // Every time within 1.1 s of the report's lies within these wider bounds, however the
        // subtractions round; sameDisconnect holds the exact test.
        auto it = std::lower_bound(seen.begin(), seen.end(), std::pair(time - 2.2, std::size_t{0}));
        for (; it != seen.end() && it->first <= time + 2.2; ++it) {
            const std::size_t e = it->second;
            if (!MistEventKind::sameDisconnect(*mist, *inputs[e].event(), time)) continue;
            const double distance = std::abs(time - it->first);
            if (best && (distance > bestDistance || (distance == bestDistance && e > *best))) continue;
            best = e;
            bestDistance = distance;
        }
        if (!best) continue;
        attachments[*best].push_back(a);
        used[a] = true;
    }

    // Only a disconnect the AP may have sent is followed: a phase without one (a long session's
    // run of Mist rows) needs no index of its followers.
    std::optional<Followers> followers;
    if (std::any_of(inputs.begin(), inputs.end(), [](const StoryInput& input) { return mayBeFollowed(input.event()); }))
        followers.emplace(inputs);
    // The groups are made first, reading the inputs; their lines then take the inputs over. Most
    // groups hold one input, so their indices come from one buffer freed with the groups rather
    // than each from the heap.
    std::pmr::monotonic_buffer_resource groupIndices;
    struct Group {
        std::pmr::vector<std::size_t> indices;
        std::vector<std::size_t> shared; ///< of `indices`, those an earlier group took, ascending
        // The SA Queries among them, for the line to read: copies that share the row and the
        // event with the input an earlier line holds.
        std::vector<std::pair<std::size_t, StoryInput>> standIns;
    };
    std::vector<Group> groups;
    // The lines in input order: each a group, or an input of no event (a Mist row, a search, a
    // roam, an anomaly, a mark) alone. No disconnect follows such an input, it starts no run and
    // none attaches to it, so it is its line's only input and no other line reads it: it needs no
    // group of its own, which a long session's Mist rows, a line each, would make by the thousand.
    struct Slot {
        bool alone = false;
        std::size_t at = 0; ///< the input alone, else the group
    };
    std::vector<Slot> slots;
    slots.reserve(n);
    const auto take = [&](std::size_t index) {
        used[index] = true;
        if (followers) followers->take(index);
    };
    // The disconnect at `index` opens `group`, which holds its followers in input order.
    const auto followed = [&](Group& group, std::size_t index) {
        if (!followers) return false;
        FollowerTold told = followers->of(index, inputs, context, used);
        for (const std::size_t taken : told.taken) take(taken);
        std::vector<std::size_t> all;
        all.reserve(told.taken.size() + told.shared.size());
        std::merge(told.taken.begin(), told.taken.end(), told.shared.begin(), told.shared.end(), std::back_inserter(all));
        group.indices.insert(group.indices.end(), all.begin(), all.end());
        for (const std::size_t index : told.shared) {
            const Event* event = inputs[index].event();
            if (!event->kind.is<EK::EncryptedSAQuery>()) continue;
            group.standIns.emplace_back(index, inputs[index]);
        }
        group.shared = std::move(told.shared);
        return !all.empty();
    };
    std::size_t b = 0;
    while (b < n) {
        if (used[b]) {
            ++b;
            continue;
        }
        const Event* event = inputs[b].event();
        if (!event) {
            slots.push_back({true, b});
            ++b;
            continue;
        }
        Group group{std::pmr::vector<std::size_t>(&groupIndices), {}, {}};
        std::size_t next = b + 1;
        std::optional<std::size_t> answer;
        if (event->fromClient && (event->kind.is<EK::EapolLogoff>() || event->kind.is<EK::EncryptedLogoff>())) {
            std::size_t i = b + 1;
            while (i < n && used[i]) ++i;
            if (i < n) {
                const Event* reply = inputs[i].event();
                if (reply && !reply->fromClient && context.logoffs.contains(reply->time)) answer = i;
            }
        }
        if (answer) {
            // The AP's disconnect leads: the line tells it as the answer to the logoff.
            group.indices = {*answer, b};
            take(*answer);
            followed(group, *answer);
        } else if (group.indices = {b}; !followed(group, b)) {
            if (const auto key = runKey(inputs[b])) {
                while (next < n && !used[next] && runKey(inputs[next]) == key) group.indices.push_back(next++);
            }
        }
        slots.push_back({false, groups.size()});
        groups.push_back(std::move(group));
        b = next;
    }
    // What a group was told of an earlier one's is copied, and the last group to read an input
    // takes it over.
    const auto standInOf = [](Group& group, std::size_t index) -> StoryInput* {
        for (auto& [at, standIn] : group.standIns)
            if (at == index) return &standIn;
        return nullptr;
    };
    std::vector<std::size_t> uses(n, 0);
    for (auto& group : groups)
        for (const std::size_t index : group.indices) {
            if (standInOf(group, index)) continue;
            ++uses[index];
            for (const std::size_t attached : attachments[index]) ++uses[attached];
        }
    std::vector<Line> lines;
    lines.reserve(slots.size());
    for (const Slot& slot : slots) {
        if (slot.alone && mistAlone && inputs[slot.at].origin.is<StoryInput::Origin::Mist>()) {
            lines.push_back(mistLine(inputs[slot.at], context));
            continue;
        }
        if (slot.alone) {
            std::vector<StoryInput> own;
            own.reserve(1);
            own.push_back(std::move(inputs[slot.at]));
            lines.push_back(groupLine(std::move(own), context));
            continue;
        }
        Group& group = groups[slot.at];
        if (group.standIns.empty()) {
            lines.push_back(groupLine(groupInputs(group.indices, inputs, attachments, uses), context));
        } else {
            // The group's inputs with the stand-ins in their places; a query has no attachments.
            std::vector<std::size_t> own;
            for (const std::size_t index : group.indices)
                if (!standInOf(group, index)) own.push_back(index);
            auto held = groupInputs(own, inputs, attachments, uses);
            std::vector<StoryInput> told;
            told.reserve(held.size() + group.standIns.size());
            std::size_t next = 0;
            for (const std::size_t index : group.indices) {
                if (StoryInput* standIn = standInOf(group, index))
                    told.push_back(std::move(*standIn));
                else
                    told.push_back(std::move(held[next++]));
            }
            for (; next < held.size(); ++next) told.push_back(std::move(held[next]));
            lines.push_back(groupLine(std::move(told), context));
        }
        if (!group.shared.empty()) leaveShared(lines.back(), group.indices, group.shared, attachments);
    }
    return lines;
}

} // namespace veltrane
