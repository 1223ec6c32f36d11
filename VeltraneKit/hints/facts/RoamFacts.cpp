// One fact per roam of the window: the roam tracker's record, with whether the AP steered the
// client away, whether the new AP offers fast transition, how the two APs' signals compared at the
// start, and whether the roam fell back after a refused fast transition.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "events/CodeTables.hpp"
#include "hints/facts/EventPositions.hpp"
#include "hints/facts/History.hpp"

#include "analysis/BSSEntry.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <string_view>
#include <cmath>
#include <map>

namespace veltrane {

namespace {

// The fast-transition suite that takes the place of a suite without one.
const std::map<std::int64_t, std::int64_t>& ftCounterparts() {
    static const std::map<std::int64_t, std::int64_t> table{{1, 3},   {5, 3},   {2, 4},   {6, 4},   {8, 9},
                                                            {12, 13}, {14, 16}, {15, 17}, {20, 19}, {24, 25}};
    return table;
}


// How far around a roam's start the events are visited when they are in time order, s.
constexpr double visitBefore = 6.0;
constexpr double visitAfter = 1.0;

std::string_view outcomeText(Roam::Outcome::Case kind) {
    switch (kind) {
    case Roam::Outcome::Case::completed: return "completed";
    case Roam::Outcome::Case::failed: return "failed";
    case Roam::Outcome::Case::incomplete: return "incomplete";
    case Roam::Outcome::Case::refused: return "refused";
    }
    return "incomplete";
}

struct Signs {
    bool possible = false;
    bool certain = false;
};

// The reason of a disconnect frame, from the frame or, when protection hid it, from the nearest
// Mist report of the same kind and AP.
std::optional<std::int64_t> disconnectReason(const Event& event, const HintFacts::Context& context) {
    std::optional<std::int64_t> reason;
    bool absent = false;
    const bool disassociation = event.kind.is<Event::Kind::Disassociation>();
    if (const auto* deauth = event.kind.as<Event::Kind::Deauthentication>()) {
        reason = deauth->reason;
        absent = deauth->reasonAbsent;
    } else if (const auto* disassoc = event.kind.as<Event::Kind::Disassociation>()) {
        reason = disassoc->reason;
        absent = disassoc->reasonAbsent;
    }
    // An unprotected frame that simply lacked a reason has none to look up.
    if (reason || absent || !context.mist) return reason;
    const double macTime = event.time - context.clock.offsetAtSensorTime(event.time).value_or(0);
    const auto& session = context.session;
    const MLOMapping* mapping = session.client && session.client->mlo() ? &*session.client->mlo() : nullptr;
    std::optional<double> nearest;
    for (const auto& report : context.mist->disconnects) {
        if (report.disassociation != disassociation || !report.reason) continue;
        const double distance = std::abs(report.time - macTime);
        if (!(distance <= HintFacts::Disconnect::mistNear)) continue;
        if (report.bssid && event.ap && !isSameAP(session.table, *report.bssid, *event.ap, mapping)) continue;
        if (!nearest || distance < *nearest) {
            nearest = distance;
            reason = report.reason;
        }
    }
    return reason;
}

Signs steering(const Roam& roam, const HintFacts::Context& context) {
    const auto& events = context.events;
    std::size_t lower = 0;
    std::size_t upper = events.size();
    const auto* history = (*context.history).client ? &*(*context.history).client : nullptr;
    if (history && history->eventsInOrder) {
        const auto from = std::partition_point(events.begin(), events.end(), [&](const Event& event) {
            return event.time < roam.start - visitBefore;
        });
        const auto to = std::partition_point(from, events.end(), [&](const Event& event) {
            return event.time <= roam.start + visitAfter;
        });
        lower = static_cast<std::size_t>(from - events.begin());
        upper = static_cast<std::size_t>(to - events.begin());
    }
    Signs signs;
    // Only the AP's own steering frames can give a sign: a flood of other frames around the roam
    // costs nothing here.
    context.positions().apSteeringIn(lower, upper, [&](std::size_t index) {
        const Event& event = events[index];
        if (!(event.time <= roam.start && roam.start - event.time <= HintFacts::RoamFact::lookBack)) return;
        if (event.kind.is<Event::Kind::Deauthentication>() || event.kind.is<Event::Kind::Disassociation>()) {
            const auto reason = disconnectReason(event, context);
            if (!reason) signs.possible = true;
            else if (ReasonCode(*reason).kind == ReasonCode::Kind::transition) signs.certain = true;
            return;
        }
        const bool request = event.kind.is<Event::Kind::BtmRequest>();
        // The AP answering the client's own query steered nothing.
        const auto query = context.positions().latestQueryBefore(index);
        if (query && event.time - events[*query].time <= HintFacts::RoamFact::answerWindow) return;
        if (request) signs.certain = true;
        else signs.possible = true;
    });
    return signs;
}

bool fastTransitionAttempt(const Roam& roam) {
    if (roam.authAlgorithm == 2) return true;
    return roam.reassociation && roam.akm && AKM::ftSuites().contains(*roam.akm);
}

bool sameSSID(const BSSEntry& a, const BSSEntry& b) { return a.ssid && b.ssid && *a.ssid == *b.ssid; }

} // namespace

HintFacts::RoamFact::RefusedTransitions::RefusedTransitions(const std::vector<Roam>& roams) {
    for (const Roam& roam : roams) {
        JudgingWork::count();
        // A start that is not a number is never before another.
        if (roam.outcome.kind == Roam::Outcome::Case::refused && fastTransitionAttempt(roam) && !std::isnan(roam.start))
            starts_[roam.to].push_back(roam.start);
    }
    for (auto& [ap, starts] : starts_) std::sort(starts.begin(), starts.end(), JudgingWork::CountedLess{});
}

bool HintFacts::RoamFact::RefusedTransitions::before(const Roam& roam) const {
    const auto found = starts_.find(roam.to);
    if (found == starts_.end()) return false;
    const auto& starts = found->second;
    const double start = roam.start;
    // Over ascending starts, "at most lookBack before" fails up to some start and holds from there
    // (the difference only falls), and "before" holds up to some start: the two meet in one stretch.
    const auto near = std::partition_point(starts.begin(), starts.end(), [&](double earlier) {
        JudgingWork::count();
        return !(start - earlier <= lookBack);
    });
    const auto after = std::partition_point(near, starts.end(), [&](double earlier) {
        JudgingWork::count();
        return earlier < start;
    });
    return near != after;
}

std::optional<bool> HintFacts::offersFT(const BSSEntry* entry, std::optional<std::int64_t> akm) {
    if (!entry || !entry->rsn || !akm) return std::nullopt;
    std::int64_t ft = *akm;
    if (!AKM::ftSuites().contains(*akm)) {
        const auto found = ftCounterparts().find(*akm);
        if (found == ftCounterparts().end()) return std::nullopt;
        ft = found->second;
    }
    if (!entry->mobilityDomain) return false;
    const auto& akms = entry->rsn->akms;
    return std::find(akms.begin(), akms.end(), ft) != akms.end();
}

std::string signalDifferenceWords(double difference) {
    if (difference == 0) return "the same signal";
    const double magnitude = std::abs(difference);
    std::string text = std::isfinite(magnitude) ? Notation::decimal(magnitude, 1) + " dB" : std::string("\u2013");
    return text + (difference > 0 ? " stronger" : " weaker");
}

HintFacts::RoamFact HintFacts::RoamFact::make(const Roam& roam, const Context& context) {
    if (const auto* index = context.history->clientRoams(context.session.clientRoams))
        return make(roam, context, index->refused);
    return make(roam, context, RefusedTransitions(context.session.clientRoams.allRoams()));
}

HintFacts::RoamFact HintFacts::RoamFact::make(const Roam& roam, const Context& context,
                                              const RefusedTransitions& refused) {
    const auto& session = context.session;
    const EngineConfiguration& configuration = session.configuration;
    const BSSEntry* old = context.entry(roam.from);
    const BSSEntry* fresh = context.entry(roam.to);

    RoamFact fact;
    fact.time = roam.start;
    fact.from = roam.from.description();
    fact.to = roam.to.description();
    fact.method = roam.method();
    fact.akm = roam.akm;
    fact.outcome = std::string(outcomeText(roam.outcome.kind));
    if (roam.outcome.kind == Roam::Outcome::Case::refused) fact.status = roam.outcome.status;
    fact.duration = roam.duration();
    fact.offAir = roam.offAir();
    fact.waitClient = roam.waitClient;
    fact.waitAP = roam.waitAP;
    fact.waitServer = roam.waitServer;
    fact.pmkid = roam.pmkid && fact.method != Roam::Method::ft;

    std::optional<std::int64_t> akm = roam.akm;
    if (!akm && fact.method == Roam::Method::fullLogin) akm = 1;
    auto answer = HintFacts::offersFT(fresh, akm);
    if (!answer) {
        // The new AP's beacons may not have been heard; an AP of the same network tells as well.
        if (!fresh || !fresh->ssid) answer = HintFacts::offersFT(old, akm);
        else if (old && old->ssid && sameSSID(*old, *fresh)) answer = HintFacts::offersFT(old, akm);
    }
    fact.offersFT = answer;

    if (old && fresh) {
        const auto before = old->recentSignal(roam.start, configuration);
        const auto after = fresh->recentSignal(roam.start, configuration);
        if (before && after) {
            fact.signalChange = after->dB - before->dB;
            const double age = std::max(before->heardBefore, after->heardBefore);
            if (age >= 5.0) fact.signalHeardBefore = age;
        }
    }
    fact.sameBand = old && old->channel && fresh && fresh->channel && fresh->channel->band == old->channel->band;

    const Signs signs = steering(roam, context);
    fact.steered = signs.possible || signs.certain;
    fact.sentByAP = signs.certain;

    if (roam.clientSignal) {
        const std::optional<Band> band = fresh && fresh->channel ? std::optional(fresh->channel->band) : std::nullopt;
        fact.clientSignal = static_cast<double>(*roam.clientSignal) + configuration.rssiOffsetFor(band);
    }
    fact.fallback = refused.before(roam);
    return fact;
}

void HintFacts::collectRoams(const Context& context, HintFacts& facts) {
    const auto& session = context.session;
    facts.weakerRoamMargin = session.configuration.weakerRoamMargin;
    facts.roams.clear();
    std::optional<History::RoamIndex> own;
    const auto& index = History::RoamIndex::of(context, own);
    eachInWindow(index.roams, &index.starts, [](const Roam& roam) { return roam.start; }, context,
                 [&](const Roam& roam) { facts.roams.push_back(RoamFact::make(roam, context, index.refused)); });
}

} // namespace veltrane
