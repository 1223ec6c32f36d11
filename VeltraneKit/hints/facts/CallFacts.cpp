// The client's traffic by access category, and the call that a steady 20 ms beat of small frames
// in both directions gives away.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "hints/facts/History.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

HintFacts::Call HintFacts::Call::make(const CallRhythm& rhythm, const BSSEntry* entry) {
    Call call;
    call.rhythm = rhythm;
    if (!entry) return call;
    const ElementDetails& details = entry->elements->details();
    const std::array<std::string_view, 3> wanted{abbreviation(rhythm.downlink.category),
                                                 abbreviation(rhythm.uplink.category),
                                                 abbreviation(AccessCategory::voice)};
    std::vector<std::string> kept;
    for (const auto& parameters : details.edca)
        if (std::find(wanted.begin(), wanted.end(), parameters.category) != wanted.end())
            kept.push_back(parameters.category + " " + parameters.text());
    if (!kept.empty()) call.edca = fmt::format("{}", fmt::join(kept, "; "));
    // Admission control means nothing without the EDCA set that carries it.
    if (!details.edca.empty()) call.admissionControl = details.admissionControl;
    return call;
}

Evidence HintFacts::Call::text(Direction direction) const {
    const CallRhythm::Side& side = rhythm.side(direction);
    const auto ids = tids(side.category);
    std::string share = "\u2013";
    if (std::isfinite(side.onBeat)) {
        share.clear();
        for (const char c : fmt::format("{:.0f}%", side.onBeat * 100)) {
            if (c == '-') share += Notation::minusSign;
            else share += c;
        }
    }
    Evidence evidence;
    evidence.metric = direction == Direction::downlink ? "call towards the client" : "call towards the AP";
    evidence.value = fmt::format("{} (TID {} or {}), {} small frames/s, {} on a 20 ms beat", name(side.category), ids[0],
                                 ids[1], Notation::decimal(side.perSecond, 1), share);
    evidence.source = Evidence::Source::sensor;
    return evidence;
}

HintFacts::Call HintFacts::Call::make(const CallRhythm& rhythm, const HintFacts& facts, const Context& context) {
    const auto serving = facts.serving ? MACAddress::parse(*facts.serving) : std::nullopt;
    return make(rhythm, serving ? context.entry(*serving) : nullptr);
}

void HintFacts::collectAccessCategories(const Context& context, HintFacts& facts) {
    const auto& session = context.session;
    if (!session.client) return;
    const auto& window = context.window;
    const auto& tracker = session.client->accessCategories();
    // The whole session's counts, summed by the History as it was collected or extended.
    const auto& linkHistory = context.history->client;
    const auto* whole = !window && linkHistory ? linkHistory->accessWholeOf(tracker) : nullptr;
    auto counts = whole                            ? *whole
                  : context.windowTotals && window ? context.windowTotals->accessOver(tracker, *window)
                                                   : tracker.counts(window);
    // The whole session's rhythm over its stretches with frames: a day between two captures holds
    // no call that was not made.
    double span = session.heardSeconds();
    if (window) span = std::min(window->end, context.last) - std::max(window->start, context.first);
    std::optional<Call> call;
    if (const auto rhythm = CallRhythm::detect(counts, span)) call = Call::make(*rhythm, facts, context);
    facts.accessCategories = std::make_shared<const AccessCategories>(std::move(counts), std::move(call));
}

} // namespace veltrane
