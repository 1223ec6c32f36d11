// The reference client's facts of a window: a known-good device beside the client tells whether a
// problem hit the network or the client alone.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "hints/facts/EventPositions.hpp"
#include "hints/facts/History.hpp"

#include <algorithm>

namespace veltrane {

namespace {

// A request this soon after the reference's own query or protected action answers it, s.
constexpr double queryAnswer = 0.5;

// No data frames means no fraction, rather than a division by zero or a misleading 0. With 30
// retries over 200 frames the result is 0.15.
std::optional<double> retries(const DirectionMetrics& metrics) {
    if (metrics.dataFrames < 1) return std::nullopt;
    return static_cast<double>(metrics.retries) / static_cast<double>(metrics.dataFrames);
}

// A hidden network may announce an empty name or one made of zero bytes. Neither counts as a name,
// otherwise two unrelated hidden networks would compare as the same.
bool hasSSID(const BSSEntry* entry) {
    if (!entry || !entry->ssid) return false;
    const auto& bytes = entry->ssid->bytes;
    return std::any_of(bytes.begin(), bytes.end(), [](auto byte) { return byte != 0; });
}

// The reference's BTM responses that declined a request and were not followed by a move.
std::int64_t declinedRequests(const ChunkedList<Event>& events, const EventPositions& positions, std::size_t lower,
                              std::size_t upper, const HintFacts::Context& context) {
    std::int64_t declined = 0;
    for (std::size_t index = lower; index < upper; ++index) {
        const Event& response = events[index];
        const auto* kind = response.kind.as<Event::Kind::BtmResponse>();
        // A response without a status says neither yes nor no, so it is passed over.
        if (!kind || !kind->status || !response.fromClient || !context.inWindow(response.time)) continue;
        // The request it answers: same AP and dialog token, not too long before.
        std::optional<std::size_t> request;
        // Walks back from the response to the nearest matching request. Stopping at the first
        // event that is too old relies on the events being in time order.
        for (std::size_t back = index; back-- > 0;) {
            const Event& earlier = events[back];
            if (response.time - earlier.time > context.configuration.btmResponseWindow) break;
            if (earlier.ap != response.ap || earlier.dialogToken != response.dialogToken) continue;
            // An earlier response with the same AP and token already used up any request before
            // it. The search then ends without a request, the query check is skipped, and the
            // status alone goes on to be judged.
            if (earlier.kind.is<Event::Kind::BtmResponse>() && earlier.fromClient) break;
            if (earlier.kind.is<Event::Kind::BtmRequest>() && !earlier.fromClient) {
                request = back;
                break;
            }
        }
        if (request) {
            const double asked = events[*request].time;
            bool answered = false;
            // Looks for the reference's own prompt shortly before the request. For a request at
            // 20.0, a query at 19.7 makes it an answer, while one at 19.3 is too old and ends the
            // search.
            for (std::size_t back = *request; back-- > 0;) {
                const Event& earlier = events[back];
                if (asked - earlier.time > queryAnswer) break;
                if (earlier.fromClient &&
                    (earlier.kind.is<Event::Kind::BtmQuery>() || earlier.kind.is<Event::Kind::ProtectedAction>())) {
                    answered = true;
                    break;
                }
            }
            // The AP answering the reference's own query is no steering to decline.
            if (answered) continue;
        }
        // Left as the client's responses are: a disconnect, or a join request to another AP.
        if (*kind->status != 0 && !HintFacts::BTM::leftAfter(events, positions, index)) ++declined;
    }
    return declined;
}

} // namespace

std::optional<HintFacts::Reference> HintFacts::Reference::collect(const LinkAnalyzer& link, const Context& context) {
    const auto& window = context.window;
    const auto totals = veltrane::totals(link.metrics(), window);
    // One frame in either direction at any AP is enough to count the reference as heard.
    const bool heard = std::any_of(totals.begin(), totals.end(), [](const auto& entry) {
        return std::any_of(entry.second.directions.begin(), entry.second.directions.end(),
                           [](const auto& direction) { return direction.second.frames > 0; });
    });

    // Holds a history collected here when the context has none. It must outlive `history`, which
    // then points into it.
    std::optional<LinkHistory> fresh;
    const LinkHistory* history = context.history->reference ? &*context.history->reference : nullptr;
    if (!history) {
        fresh = LinkHistory::collect(link);
        history = &*fresh;
    }

    const auto& events = link.events();
    std::size_t lower = 0;
    std::size_t upper = events.size();
    // Bisection is valid only for events in time order. Otherwise the range stays the whole list
    // and the inWindow tests below do the limiting. Both window ends are inclusive.
    if (window && history->eventsInOrder) {
        const auto from = std::partition_point(events.begin(), events.end(),
                                               [&](const Event& event) { return event.time < window->start; });
        const auto to = std::partition_point(from, events.end(),
                                             [&](const Event& event) { return event.time <= window->end; });
        lower = static_cast<std::size_t>(from - events.begin());
        upper = static_cast<std::size_t>(to - events.begin());
    }
    bool eventInWindow = false;
    for (std::size_t index = lower; index < upper && !eventInWindow; ++index)
        eventInWindow = context.inWindow(events[index].time);
    // Nothing heard gives no reference at all, which differs from a reference that was heard but
    // not connected.
    if (!heard && !eventInWindow) return std::nullopt;

    Reference reference;
    const auto outcome = history->loginOutcome(window ? std::optional(window->end) : std::nullopt, context);
    reference.connected = outcome.connected;
    reference.failedToConnect = outcome.failedToConnect;

    const auto counts = link.blockAcks().counts(window);
    // A direction without block-ack counts yields null, and its success stays unknown instead of
    // becoming zero.
    const auto countsOf = [&](Direction direction) -> const BlockAckCounts* {
        const auto found = counts.find(direction);
        return found == counts.end() ? nullptr : &found->second;
    };
    const auto& configuration = context.configuration;
    const auto successOf = [&](Direction direction) -> std::optional<double> {
        const auto* c = countsOf(direction);
        return c ? configuration.deliverySuccess(*c) : std::nullopt;
    };
    reference.downlinkSuccess = successOf(Direction::downlink);
    reference.uplinkSuccess = successOf(Direction::uplink);

    const DirectionMetrics down = HintFacts::directionSums(totals, Direction::downlink);
    reference.downlinkRetryFraction = retries(down);
    reference.uplinkRetryFraction = retries(HintFacts::directionSums(totals, Direction::uplink));
    reference.downlinkCaptureShare = captureShare(counts, Direction::downlink, configuration);
    reference.uplinkCaptureShare = captureShare(counts, Direction::uplink, configuration);

    const auto serving = context.servingBSSID(context.session.reference);
    if (serving) reference.serving = serving->description();
    reference.downlinkMedianMCS = medianMCS(down);
    reference.setRates(Rates::make(totals, link, context));

    // The last request at or before the window's end; in time order nothing after `upper` qualifies.
    for (std::size_t index = history->eventsInOrder ? upper : events.size(); index-- > 0;) {
        const Event& event = events[index];
        if (window && event.time > window->end) continue;
        if (const auto* request = event.kind.as<Event::Kind::AssociationRequest>(); request && event.fromClient) {
            // The search ends at this request even if it named no suite; an older request would
            // describe an earlier join.
            reference.akm = request->akm;
            break;
        }
    }

    std::shared_ptr<const EventPositions> positions = history->positions;
    // Stored positions are reused only while they cover as many events as the link now holds.
    // Otherwise the lookups in declinedRequests could refer to the wrong events.
    if (!positions || positions->size() != events.size()) positions = std::make_shared<const EventPositions>(events);
    reference.btmDeclined = declinedRequests(events, *positions, lower, upper, context);

    // The loop stops at the first match, so a later disconnect with another reason cannot
    // overwrite a true result. Broadcast frames are skipped because they are not addressed to the
    // reference alone.
    for (std::size_t index = lower; index < upper && !reference.groupKeyTimeout; ++index) {
        const Event& event = events[index];
        if (event.fromClient || event.broadcast || !context.inWindow(event.time)) continue;
        std::optional<std::int64_t> reason;
        if (const auto* deauth = event.kind.as<Event::Kind::Deauthentication>()) reason = deauth->reason;
        else if (const auto* disassoc = event.kind.as<Event::Kind::Disassociation>()) reason = disassoc->reason;
        // A missing reason compares unequal to 16 and so gives false, as does a frame that is no
        // disconnect.
        reference.groupKeyTimeout = reason == 16;
    }

    const auto clientServing = context.servingBSSID(context.session.client);
    const BSSEntry* clientEntry = clientServing ? context.entry(*clientServing) : nullptr;
    const BSSEntry* referenceEntry = serving ? context.entry(*serving) : nullptr;
    // Set only when both names are known, so an unheard or hidden name leaves the question open
    // instead of answering "different".
    if (hasSSID(clientEntry) && hasSSID(referenceEntry)) reference.sameSSID = *clientEntry->ssid == *referenceEntry->ssid;

    reference.roamed = false;
    return reference;
}

// Sharing the AP is not enough: delivery must have been measured in at least one direction, or
// there would be nothing to compare the client with. Two unknown serving APs do not count as the
// same.
bool HintFacts::referenceOnClientAP() const {
    return serving && reference && reference->serving && *reference->serving == *serving &&
           (reference->downlinkSuccess || reference->uplinkSuccess);
}

} // namespace veltrane
