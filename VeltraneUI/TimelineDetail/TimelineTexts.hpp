#pragma once

// The words and rules of the Timeline pane without widgets, shared with the joins view and the
// client pane: how a frame is named, counts with their nouns, how the resends of a login split,
// which key messages the client acknowledged and how long a handshake's steps took; then which
// timeline entries the events table shows, the filter bar's counts and texts, a row's cells, copy
// cells and spoken text, and the time text of a story phase. No Qt.
//
// Threads: pure functions; any thread.

#include "analysis/LinkCounters.hpp"
#include "decode/base/BaseValues.hpp"
#include "events/EAPExchanges.hpp"
#include "events/Event.hpp"
#include "events/KeyHandshakes.hpp"
#include "overview/story/StoryPhase.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// ---- frames, counts and handshakes ----

// "1234", or with a radio "1234 in capB.pcap".
std::string frameLabel(std::int64_t frame, std::optional<Radio> radio);
// "joins" for none, "1 join", "3 joins".
std::string pluralText(std::int64_t count, std::string_view word);
// "AP 2, client 0": the resent setup frames from the exchange's start to its end (the next
// exchange's start while it is open, for ever when it is the last), both ends counted.
std::string resendSplitText(const EAPExchange& exchange, std::span<const SetupFrames::Retry> retries,
                            std::optional<double> nextStart);
// "M1 1 of 2, M3 1 of 1": the acknowledged of the sent M1 and M3; "–" when neither was sent.
std::string handshakeResendText(const KeyHandshake& handshake);

struct GapRow {
    std::string label;
    std::string value;
    friend bool operator==(const GapRow&, const GapRow&) = default;
};
// "response to M4", "EAP success to M1", "M1 to M4" of the handshake, each where both of its
// moments are known; an M1 or M4 at `nextStart` belongs to the next handshake. When the window's
// first M4 comes before its first M1 there is no "M1 to M4". Fed the link's events in their order.
class HandshakeGaps {
public:
    HandshakeGaps(const KeyHandshake& handshake, std::optional<double> nextStart);
    void add(const Event& event);
    std::vector<GapRow> rows() const;

private:
    double start_;
    std::optional<double> next_;
    std::optional<double> m1_, m4_, assoc_, eap_;
};

template <class Events>
std::vector<GapRow> handshakeGaps(const KeyHandshake& handshake, const Events& events, std::optional<double> nextStart) {
    HandshakeGaps gaps(handshake, nextStart);
    for (const Event& event : events) gaps.add(event);
    return gaps.rows();
}

// Where a link's M1 and M4 messages stand among its events, in their order.
struct KeyPositions {
    std::vector<std::size_t> m1, m4;
};
template <class Events>
KeyPositions keyPositions(const Events& events) {
    KeyPositions positions;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (const auto* key = events[i].kind.template as<Event::Kind::EapolKey>()) {
            if (key->message == EapolKeyMessage::m1) positions.m1.push_back(i);
            if (key->message == EapolKeyMessage::m4) positions.m4.push_back(i);
        }
    return positions;
}

// The same rows of events known to be in time order with a time each: only the events that decide
// them are read, found from the handshake's start by bisection, so that an open row of a long link
// costs no walk. Before the start, the last accepted association response, and the last EAP success
// while it can still count (one before that response does not); from the start, every event at the
// start itself, then the window's first M1 and M4: with the link's key positions, by bisection too
// (a handshake whose M4 never came would otherwise read on to the link's end), else read on until
// both are found or the window ends.
template <class Events>
std::vector<GapRow> handshakeGapsInOrder(const KeyHandshake& handshake, const Events& events,
                                         std::optional<double> nextStart, const KeyPositions* keys = nullptr) {
    const double start = handshake.start;
    if (start != start || (nextStart && *nextStart != *nextStart)) return handshakeGaps(handshake, events, nextStart);
    const std::size_t size = events.size();
    std::size_t first = 0, upper = size;
    while (first < upper) {
        const std::size_t middle = first + (upper - first) / 2;
        if (events[middle].time < start) first = middle + 1;
        else upper = middle;
    }
    std::size_t atStartEnd = first;
    while (atStartEnd < size && events[atStartEnd].time <= start) ++atStartEnd;
    const auto accepted = [](const Event& event) {
        const auto* response = event.kind.template as<Event::Kind::AssociationResponse>();
        return response && response->status == 0;
    };
    const auto success = [](const Event& event) { return event.kind.template is<Event::Kind::EapSuccess>(); };
    std::optional<double> association;
    bool succeeded = false;
    for (std::size_t i = first; i < atStartEnd; ++i) {
        if (accepted(events[i])) association = start;
        if (success(events[i])) succeeded = true;
    }
    std::optional<std::size_t> lastAssociation, lastSuccess;
    for (std::size_t i = first; i-- > 0;) {
        const Event& event = events[i];
        // Past the association's time no success counts any more.
        if (association && event.time < *association) break;
        if (!association && accepted(event)) {
            association = event.time;
            lastAssociation = i;
        }
        if (!succeeded && success(event)) {
            succeeded = true;
            lastSuccess = i;
        }
        if (association && succeeded) break;
    }
    HandshakeGaps gaps(handshake, nextStart);
    if (lastAssociation) gaps.add(events[*lastAssociation]);
    if (lastSuccess) gaps.add(events[*lastSuccess]);
    if (keys) {
        for (std::size_t i = first; i < atStartEnd; ++i) gaps.add(events[i]);
        for (const auto* positions : {&keys->m1, &keys->m4}) {
            const auto at = std::lower_bound(positions->begin(), positions->end(), atStartEnd);
            if (at != positions->end() && (!nextStart || events[*at].time < *nextStart)) gaps.add(events[*at]);
        }
        return gaps.rows();
    }
    bool m1 = false, m4 = false;
    for (std::size_t i = first; i < size; ++i) {
        const Event& event = events[i];
        const bool inWindow = !nextStart || event.time < *nextStart;
        if (i >= atStartEnd && (!inWindow || (m1 && m4))) break;
        gaps.add(event);
        if (const auto* key = event.kind.template as<Event::Kind::EapolKey>(); key && inWindow) {
            m1 = m1 || key->message == EapolKeyMessage::m1;
            m4 = m4 || key->message == EapolKeyMessage::m4;
        }
    }
    return gaps.rows();
}

// ---- the events table ----

namespace TimelineRows {

using Category = TimelineEntry::Category;
using Severity = TimelineEntry::Severity;

// The filter bar's state: every category on and all severities, at first.
struct Filter {
    std::set<Category> categories{TimelineEntry::allCategories.begin(), TimelineEntry::allCategories.end()};
    bool onlyProblems = false;
    friend bool operator==(const Filter&, const Filter&) = default;
};

// The search as it is matched: spaces and tabs cut at both ends (line breaks stay), lower-cased by
// Unicode's rules.
std::string query(std::string_view search);
// Lower-cased by Unicode's rules (ASCII text without a detour).
std::string lowered(std::string_view text);

// The entries the table shows, in timeline order: category on, a notice or failure when only
// problems, and the query in the title, detail, raw text or frame number.
std::vector<const TimelineEntry*> shownEntries(std::span<const TimelineEntry> timeline, const Filter& filter,
                                               std::string_view search);
// The number of entries of each category in the whole timeline, in category order.
std::array<std::int64_t, 8> chipCounts(std::span<const TimelineEntry> timeline);
// "No events yet." for an empty timeline, else "No entry matches the filters.".
std::string emptyNote(const std::vector<TimelineEntry>& timeline);
// "12 of 40 shown".
std::string statusText(std::size_t shown, std::size_t total);
// "Hide keys and eap entries" while on, "Show ..." while off.
std::string chipHelp(Category category, bool on);
// The first entry of the whole timeline with the id, hidden by the filters or not.
const TimelineEntry* selectedEntry(const std::vector<TimelineEntry>& timeline, std::optional<std::int64_t> selection);

// "client", "AP", "sensor", "Mist", "operator".
std::string sourceWord(TimelineEntry::Source source);
// The frame column: "–" for Mist, else the number with " in capA" or " in capB" when the radio is known.
std::string frameCell(const TimelineEntry& entry);
// The copied cells: time of day, source, title, detail, and "–" or the frame label.
std::vector<std::string> copyCells(const TimelineEntry& entry, std::string_view timeOfDay);
// "failure, Time 10:00:01.250, From AP, Event Deauthenticated, Detail reason 2, Frame 17 in capA.pcap".
std::string spokenText(const TimelineEntry& entry, std::string_view timeOfDay);
// A notice or a failure.
bool isProblem(Severity severity);

// The selected entry's facts, label and value, in the order the detail column lists them: what it
// is and where it came from, then its frame and both clocks or what Mist said, then its place in
// the session. `macTime` is the entry's time on the Mac's clock, `start` the session's start on the
// sensor's; times are written in `zone`.
using Fact = std::pair<std::string, std::string>;
std::vector<Fact> selectionFacts(const TimelineEntry& entry, double macTime, double start, std::string_view zone);

} // namespace TimelineRows

// ---- the story ----

// The phase's time column: its start; " –", a line break and "now" while it is open in a running
// session; else " –", a line break and its end when that reads otherwise. `clock` writes a sensor
// time as the Mac's "HH:mm:ss".
std::string phaseTimeText(const StoryPhase& phase, bool finished, const std::function<std::string(double)>& clock);
// What assistive technology reads for the line's source label.
std::string storySourceSpoken(bool mist);

} // namespace veltrane
