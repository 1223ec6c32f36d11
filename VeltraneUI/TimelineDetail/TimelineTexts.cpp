/*
 * Puts exchanges, handshakes, timeline entries and story phases into the words and rows that views
 * show. Handshake timings are gathered by feeding HandshakeGaps its events one by one and reading
 * rows() at the end; the rest keeps no state between calls. For the events table, shownEntries
 * prepares the search once and holds tests it against the texts of an entry. The copied row, the
 * spoken row and the facts share frameLabel and sourceWord, so a change to either shows in all
 * three.
 */
#include "TimelineTexts.hpp"

#include "DurationText.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "host/Notation.hpp"
#include "snapshot/Format.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

std::string frameLabel(std::int64_t frame, std::optional<Radio> radio) {
    if (!radio) return fmt::format("{}", frame);
    return fmt::format("{} in {}.pcap", frame, rawValue(*radio));
}

// The "s" goes on without a look at the word, so `word` has to be a noun whose plural takes just
// that. Zero drops the number, and a negative count reads as a plural.
std::string pluralText(std::int64_t count, std::string_view word) {
    if (count == 0) return fmt::format("{}s", word);
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

std::string resendSplitText(const EAPExchange& exchange, std::span<const SetupFrames::Retry> retries,
                            std::optional<double> nextStart) {
    // Infinity stands for an open end, so the test below needs no case of its own. With a start of
    // 10, no end and a next start of 14, a retry at 9.9 is passed over, one at 14 counts and one
    // at 14.1 does not.
    const double end = exchange.end.value_or(nextStart.value_or(std::numeric_limits<double>::infinity()));
    std::int64_t ap = 0, client = 0;
    for (const auto& retry : retries) {
        if (retry.time < exchange.start || retry.time > end) continue;
        ++(retry.fromClient ? client : ap);
    }
    return fmt::format("AP {}, client {}", ap, client);
}

std::string handshakeResendText(const KeyHandshake& handshake) {
    std::vector<std::string> parts;
    // A message without attempts is left out instead of reading "M1 0 of 0", so a handshake with
    // only an M3 gives "M3 1 of 1" and no comma.
    if (handshake.m1Attempts > 0) parts.push_back(fmt::format("M1 {} of {}", handshake.m1Acknowledged, handshake.m1Attempts));
    if (handshake.m3Attempts > 0) parts.push_back(fmt::format("M3 {} of {}", handshake.m3Acknowledged, handshake.m3Attempts));
    if (parts.empty()) return std::string(Format::missing);
    return fmt::format("{}", fmt::join(parts, ", "));
}

HandshakeGaps::HandshakeGaps(const KeyHandshake& handshake, std::optional<double> nextStart)
    : start_(handshake.start), next_(nextStart) {}

// Keeps the first M1 and M4 of the window, but the last accepted response and the last EAP success
// up to the start, by overwriting. Events therefore have to come in time order. One exactly at the
// start is read by both halves.
void HandshakeGaps::add(const Event& event) {
    const bool inWindow = event.time >= start_ && (!next_ || event.time < *next_);
    if (inWindow) {
        if (const auto* key = event.kind.as<Event::Kind::EapolKey>()) {
            if (key->message == EapolKeyMessage::m1 && !m1_) m1_ = event.time;
            if (key->message == EapolKeyMessage::m4 && !m4_) m4_ = event.time;
        }
    }
    if (event.time > start_) return;
    if (const auto* response = event.kind.as<Event::Kind::AssociationResponse>()) {
        // A refusal leaves an earlier accepted response standing.
        if (response->status == 0) assoc_ = event.time;
    } else if (event.kind.is<Event::Kind::EapSuccess>()) {
        eap_ = event.time;
    }
}

std::vector<GapRow> HandshakeGaps::rows() const {
    // A success before the association it would follow belongs to an earlier login.
    const bool eapCounts = eap_ && !(assoc_ && *eap_ < *assoc_);
    std::vector<GapRow> rows;
    // With the association at 10.00, the EAP success at 10.20, M1 at 10.25 and M4 at 10.31, the
    // rows measure 0.31, 0.05 and 0.06 seconds.
    if (m4_ && assoc_) rows.push_back({"response to M4", durationText(*m4_ - *assoc_)});
    if (m1_ && eapCounts) rows.push_back({"EAP success to M1", durationText(*m1_ - *eap_)});
    if (m1_ && m4_ && *m4_ >= *m1_) rows.push_back({"M1 to M4", durationText(*m4_ - *m1_)});
    return rows;
}

namespace TimelineRows {

namespace {

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `text`, lower-cased, holds `query` (already lower-cased and not empty).
bool holds(std::string_view text, std::string_view query, std::string& scratch) {
    // Only ASCII text may be ruled out by its size: lower-casing can lengthen other text, as the
    // two bytes of "İ" become three.
    if (text.size() < query.size() && ascii(text)) return false;
    if (ascii(text)) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        // Compares letter by letter, so an ASCII text, unlike the others, is searched without a
        // lowered copy.
        return std::search(text.begin(), text.end(), query.begin(), query.end(),
                           [&](char a, char b) { return lower(a) == b; }) != text.end();
    }
    scratch = lowered(text);
    return scratch.find(query) != std::string::npos;
}

} // namespace

std::string lowered(std::string_view text) {
    if (ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    std::string out;
    // The root locale keeps the result the same whatever the user's language; Turkish rules would
    // turn "I" into a dotless letter and a search for "wifi" would miss "WIFI".
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string query(std::string_view search) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!search.empty() && blank(search.front())) search.remove_prefix(1);
    while (!search.empty() && blank(search.back())) search.remove_suffix(1);
    return lowered(search);
}

bool isProblem(Severity severity) { return severity == Severity::notice || severity == Severity::failure; }

// The pointers lead into `timeline`, so they hold only while its entries stay where they are.
std::vector<const TimelineEntry*> shownEntries(std::span<const TimelineEntry> timeline, const Filter& filter,
                                               std::string_view search) {
    const std::string q = query(search);
    // Indexed by the category's value, as are the counts in chipCounts: a category numbered 8 or
    // above would write past the end, so both arrays have to grow with the enumeration.
    std::array<bool, 8> on{};
    for (const auto category : filter.categories) on[static_cast<std::size_t>(category)] = true;
    std::vector<const TimelineEntry*> shown;
    std::string scratch;
    char digits[24];
    for (const auto& entry : timeline) {
        if (!on[static_cast<std::size_t>(entry.category)]) continue;
        if (filter.onlyProblems && !isProblem(entry.severity)) continue;
        if (!q.empty()) {
            const auto end = fmt::format_to_n(digits, sizeof digits, "{}", entry.frame);
            // `size` is the length of the whole number, cut or not. A 64-bit integer takes at most
            // 20 characters, so the buffer of 24 holds it all.
            const std::string_view frame(digits, end.size);
            // The frame number is matched as text, anywhere in it: "17" finds frame 17 and also
            // frame 1174.
            if (!holds(entry.title, q, scratch) && !holds(entry.detail, q, scratch) && !holds(entry.raw, q, scratch) &&
                frame.find(q) == std::string_view::npos)
                continue;
        }
        shown.push_back(&entry);
    }
    return shown;
}

std::array<std::int64_t, 8> chipCounts(std::span<const TimelineEntry> timeline) {
    std::array<std::int64_t, 8> counts{};
    for (const auto& entry : timeline) ++counts[static_cast<std::size_t>(entry.category)];
    return counts;
}

std::string emptyNote(const std::vector<TimelineEntry>& timeline) {
    return timeline.empty() ? "No events yet." : "No entry matches the filters.";
}

std::string statusText(std::size_t shown, std::size_t total) { return fmt::format("{} of {} shown", shown, total); }

std::string chipHelp(Category category, bool on) {
    return fmt::format("{} {} entries", on ? "Hide" : "Show", lowered(title(category)));
}

// Null stands both for no selection and for an id the timeline does not hold. The pointer is good
// only until the vector changes.
const TimelineEntry* selectedEntry(const std::vector<TimelineEntry>& timeline, std::optional<std::int64_t> selection) {
    if (!selection) return nullptr;
    for (const auto& entry : timeline)
        if (entry.id == *selection) return &entry;
    return nullptr;
}

std::string sourceWord(TimelineEntry::Source source) { return std::string(title(source)); }

std::string frameCell(const TimelineEntry& entry) {
    if (entry.source == TimelineEntry::Source::mist) return std::string(Format::missing);
    if (!entry.radio) return fmt::format("{}", entry.frame);
    return fmt::format("{} in {}", entry.frame, rawValue(*entry.radio));
}

namespace {
// No value, not a dash, for Mist, so that each caller decides: copyCells writes the missing sign,
// spokenText hands the absence on to Format::pairs.
std::optional<std::string> copiedFrame(const TimelineEntry& entry) {
    if (entry.source == TimelineEntry::Source::mist) return std::nullopt;
    return frameLabel(entry.frame, entry.radio);
}
} // namespace

std::vector<std::string> copyCells(const TimelineEntry& entry, std::string_view timeOfDay) {
    return {std::string(timeOfDay), sourceWord(entry.source), entry.title, entry.detail,
            copiedFrame(entry).value_or(std::string(Format::missing))};
}

std::string spokenText(const TimelineEntry& entry, std::string_view timeOfDay) {
    std::string prefix;
    if (entry.severity != Severity::normal) prefix = std::string(name(entry.severity)) + ", ";
    return prefix + Format::pairs({{"Time", std::string(timeOfDay)},
                                   {"From", sourceWord(entry.source)},
                                   {"Event", entry.title},
                                   {"Detail", entry.detail},
                                   {"Frame", copiedFrame(entry)}});
}

std::vector<Fact> selectionFacts(const TimelineEntry& entry, double macTime, double start, std::string_view zone) {
    using Source = TimelineEntry::Source;
    std::vector<Fact> facts;
    facts.emplace_back("Detail", entry.detail.empty() ? std::string(Format::missing) : entry.detail.str());
    facts.emplace_back("From", entry.source == Source::sensor ? std::string("sensor (anomaly)") : sourceWord(entry.source));
    facts.emplace_back("Category", std::string(title(entry.category)));
    // The attached event, not the source, selects the Mist facts. An entry from Mist without one
    // gets neither these nor a frame, since it has no capture to point to.
    if (const MistClientEvent* mist = entry.mistEvent.get()) {
        std::string type = mist->type.value_or(std::string(Format::missing));
        if (mist->typeCode) type += fmt::format(" ({})", *mist->typeCode);
        facts.emplace_back("Type", std::move(type));
        if (mist->timestamp) facts.emplace_back("Mist time", SessionReport::timestamp(zone, *mist->timestamp));
        if (mist->bssid) facts.emplace_back("BSSID", mist->bssid->description());
        if (mist->ap) facts.emplace_back("AP", mist->ap->description());
        if (mist->text) facts.emplace_back("Text", *mist->text);
    } else if (entry.source != Source::mist) {
        facts.emplace_back("Frame", frameLabel(entry.frame, entry.radio));
        facts.emplace_back("Mac time", SessionReport::timestamp(zone, macTime));
        facts.emplace_back("Pi time", Format::clockMicros(zone, entry.time));
    }
    facts.emplace_back("Since start", Notation::offset(entry.time - start));
    return facts;
}

} // namespace TimelineRows

std::string phaseTimeText(const StoryPhase& phase, bool finished, const std::function<std::string(double)>& clock) {
    const std::string start = clock(phase.start);
    // A phase still marked ongoing in a finished session falls through to its end time, so "now"
    // never stands in a session that is over.
    if (phase.ongoing && !finished) return start + " \u2013\nnow";
    const std::string end = clock(phase.end);
    // The written texts are compared, not the times: with a clock that writes whole seconds,
    // 10:00:01.2 to 10:00:01.9 reads as the single time 10:00:01.
    if (end == start) return start;
    return start + " \u2013\n" + end;
}

std::string storySourceSpoken(bool mist) { return mist ? "from Mist" : "from the sensor"; }

} // namespace veltrane
