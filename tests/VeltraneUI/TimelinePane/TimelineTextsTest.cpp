// The Timeline's words and rules: frame names, counts, resends and handshake gaps, the rows the
// events table shows with the filter bar's counts and texts, a row's cells and spoken text, and the
// time text of a story phase.

#include "TimelineTexts.hpp"

#include "DurationText.hpp"

#include <gtest/gtest.h>

namespace veltrane {

// GoogleTest finds this printer by looking in the namespace of the row's own type, so it must stay
// in veltrane and outside the unnamed namespace below. Without it a failed comparison of rows
// would not print them as "label: value".
void PrintTo(const GapRow& row, std::ostream* out) { *out << row.label << ": " << row.value; }

namespace {

using Category = TimelineEntry::Category;
using Severity = TimelineEntry::Severity;
using Source = TimelineEntry::Source;
using namespace TimelineRows;

TEST(TimelineTexts, FrameLabelsCountsAndDurations) {
    // Without a radio the label is the bare number, and 0 is printed like any other. The rule that
    // frame 0 means no frame belongs to frameCell and copyCells, which show a dash for it.
    EXPECT_EQ(frameLabel(0, std::nullopt), "0");
    EXPECT_EQ(frameLabel(1234, Radio::capB), "1234 in capB.pcap");
    EXPECT_EQ(frameLabel(7, Radio::capA), "7 in capA.pcap");
    EXPECT_EQ(pluralText(0, "join"), "joins");
    EXPECT_EQ(pluralText(1, "join"), "1 join");
    EXPECT_EQ(pluralText(3, "join"), "3 joins");
    // The unit is chosen from the exact value before rounding. 0.9996 s is still below one second,
    // so it stays in milliseconds and its 999.6 rounds to "1000 ms", not "1.0 s". Below 10 ms one
    // decimal is kept; from 10 ms on, whole milliseconds are shown.
    const struct {
        const char* name;
        double seconds;
        const char* text;
    } durations[] = {
        {"one second", 1, "1.0 s"},          {"half a second", 0.5, "500 ms"},
        {"below ten ms", 0.0042, "4.2 ms"},  {"exactly ten ms", 0.01, "10 ms"},
        {"just under a second", 0.9996, "1000 ms"}, {"long", 12.34, "12.3 s"},
    };
    for (const auto& d : durations) EXPECT_EQ(durationText(d.seconds), d.text) << d.name;
}

// Counts each side's retries from the exchange's start to its end, both included. Where the
// exchange has no end of its own the next start closes it, and without either the range stays
// open.
TEST(TimelineTexts, ResendSplitCountsTheRetriesInsideTheExchange) {
    // Each retry is a time and a flag that is true for the client. From 10 to 12 that leaves 10.0
    // for the AP and 10.5 and 12.0 for the client, hence "AP 1, client 2". The retry at 9.0 comes
    // before the start and is never counted.
    const std::vector<SetupFrames::Retry> retries{
        {9.0, false}, {10.0, false}, {10.5, true}, {12.0, true}, {13.0, false}, {20.0, true}};
    EAPExchange exchange;
    exchange.start = 10;
    exchange.end = 12;
    const struct {
        const char* name;
        std::optional<double> end, next;
        const char* text;
    } cases[] = {
        {"retries at the start and at the end count", 12.0, std::nullopt, "AP 1, client 2"},
        {"an open exchange ends at the next start", std::nullopt, 13.0, "AP 2, client 2"},
        {"neither end nor next start: every retry from the start on", std::nullopt, std::nullopt, "AP 2, client 3"},
        {"its own end wins over the next start", 12.0, 20.0, "AP 1, client 2"},
    };
    for (const auto& c : cases) {
        // One exchange serves all the cases, so its end must be set anew each time, an absent end
        // included, or the previous case's end would carry over.
        exchange.end = c.end;
        EXPECT_EQ(resendSplitText(exchange, retries, c.next), c.text) << c.name;
    }
    EXPECT_EQ(resendSplitText(exchange, {}, std::nullopt), "AP 0, client 0");
}

// Each message is written as acknowledged of attempted, and only if it was attempted at all. With
// neither attempted, a dash stands for the whole text.
TEST(TimelineTexts, HandshakeResends) {
    KeyHandshake h;
    EXPECT_EQ(handshakeResendText(h), "\u2013");
    h.m1Attempts = 2;
    h.m1Acknowledged = 1;
    EXPECT_EQ(handshakeResendText(h), "M1 1 of 2");
    h.m3Attempts = 1;
    h.m3Acknowledged = 1;
    EXPECT_EQ(handshakeResendText(h), "M1 1 of 2, M3 1 of 1");
    // m1Acknowledged is still 1 here. The M1 part disappears all the same, since the attempts
    // decide whether a part is written.
    h.m1Attempts = 0;
    EXPECT_EQ(handshakeResendText(h), "M3 1 of 1");
}

Event at(double time, Event::Kind kind) {
    Event e;
    e.time = time;
    e.kind = std::move(kind);
    return e;
}
Event key(double time, EapolKeyMessage message) { return at(time, Event::Kind::EapolKey{message, std::nullopt}); }
// No status means the response carried none, which is not the same as status 0. The gap rules
// count only 0 as a success.
Event response(double time, std::optional<std::int64_t> status) {
    return at(time, Event::Kind::AssociationResponse{false, status, std::nullopt});
}
Event success(double time) { return at(time, Event::Kind::EapSuccess{}); }

// The three rows are measured between the last successful response, the last EAP success, and the
// first M1 and M4 in the handshake's window. A row whose two ends are not both there, or not in
// order, is left out instead of showing a zero or negative time.
TEST(TimelineTexts, HandshakeGaps) {
    KeyHandshake h;
    // The window opens at this start, included, and closes before the next handshake's start. With
    // a next start of 11.0, an M4 at exactly 11.0 is already outside it.
    h.start = 10;
    using Rows = std::vector<GapRow>;
    // In the login case M4 at 10.05 less the response at 9.0 is 1.05 s, shown as "1.1 s"; M1 at
    // 10.0 less the success at 9.5 is "500 ms"; and M4 less M1 is "50 ms". The M2 between them
    // adds no row. Where M4 comes first, at 10.1, the later M4 at 10.3 is not paired with the M1
    // at 10.2, because only the first M4 counts.
    const struct {
        const char* name;
        std::vector<Event> events;
        std::optional<double> next;
        Rows rows;
    } cases[] = {
        {"a login: all three",
         {response(9.0, 0), success(9.5), key(10.0, EapolKeyMessage::m1), key(10.004, EapolKeyMessage::m2),
          key(10.05, EapolKeyMessage::m4)},
         std::nullopt,
         {{"response to M4", "1.1 s"}, {"EAP success to M1", "500 ms"}, {"M1 to M4", "50 ms"}}},
        {"an M1 and M4 at the next start belong to the next",
         {response(9.0, 0), key(10.0, EapolKeyMessage::m1), key(11.0, EapolKeyMessage::m4)},
         11.0,
         {}},
        {"a success before the last successful response drops only its row",
         {success(8.0), response(9.0, 0), key(10.0, EapolKeyMessage::m1), key(10.0042, EapolKeyMessage::m4)},
         std::nullopt,
         {{"response to M4", "1.0 s"}, {"M1 to M4", "4.2 ms"}}},
        {"without a successful response the success counts; refused and status-less responses pass",
         {success(8.0), response(9.0, 17), response(9.2, std::nullopt), key(10.0, EapolKeyMessage::m1)},
         std::nullopt,
         {{"EAP success to M1", "2.0 s"}}},
        {"the first M1 and M4 of the window; M4 before M1 gives no M1 to M4",
         {response(9.0, 0), key(10.1, EapolKeyMessage::m4), key(10.2, EapolKeyMessage::m1),
          key(10.3, EapolKeyMessage::m4)},
         std::nullopt,
         {{"response to M4", "1.1 s"}}},
        {"no events", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handshakeGaps(h, c.events, c.next), c.rows) << c.name;
        // The bisecting version relies on the events being in time order, so any case added to
        // this table must list them that way.
        EXPECT_EQ(handshakeGapsInOrder(h, c.events, c.next), c.rows) << c.name << ", read by bisection";
    }
}

// Links in time order whose events share few times, so that many fall at a handshake's start or
// its next one: read by bisection, every handshake's rows are those of the walk.
TEST(TimelineTexts, HandshakeGapsInOrderAreThoseOfTheWalk) {
    // The seed is fixed, so each run builds the same links, and the link number in a failure
    // message leads back to the same events.
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t below) {
        // Unsigned arithmetic wraps by definition, so the overflow here is intended. The shift
        // drops the low bits, which repeat after a short cycle in a generator of this kind. The
        // result runs from 0 to below - 1, and below must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int link = 0; link < 300; ++link) {
        std::vector<Event> events;
        double time = 0;
        // The count runs from 0 to 39, so links without any event are tried too.
        const auto count = next(40);
        for (std::uint32_t k = 0; k < count; ++k) {
            // Times are multiples of one half, which a double holds exactly. Ties between events,
            // and between an event and a window's edge, are therefore true equalities and not near
            // misses.
            time += 0.5 * next(3); // a tie one time in three
            switch (next(6)) {
            // One response in three here is refused with 17 and the others succeed. The default
            // branch adds responses with no status, so the search must step over both kinds to
            // reach a successful one.
            case 0: events.push_back(response(time, next(3) == 0 ? 17 : 0)); break;
            case 1: events.push_back(success(time)); break;
            case 2: events.push_back(key(time, EapolKeyMessage::m1)); break;
            case 3: events.push_back(key(time, EapolKeyMessage::m4)); break;
            case 4: events.push_back(key(time, EapolKeyMessage::m2)); break;
            default: events.push_back(response(time, std::nullopt)); break;
            }
        }
        // The positions describe this one list of events, so they are taken after the last event
        // is added and made again for each link.
        const auto keys = keyPositions(events);
        // Starts run from half a second before the earliest possible event to half a second after
        // the last one, so windows with nothing before them or nothing in them are covered. Steps
        // of 0.5 add up without rounding error, so the last start is reached exactly.
        for (double start = -0.5; start <= time + 0.5; start += 0.5) {
            KeyHandshake h;
            h.start = start;
            // Each start is tried with no next handshake and with one 0 to 1.5 s later. At a
            // distance of 0 the window is empty, and both readings must agree on that as well.
            for (const std::optional<double> after : {std::optional<double>(), std::optional(start + 0.5 * next(4))}) {
                const auto walked = handshakeGaps(h, events, after);
                // ASSERT ends the test at the first mismatch, which would otherwise be repeated
                // over many starts. A printed next of -1 can only mean none, since the smallest
                // real one is -0.5.
                ASSERT_EQ(handshakeGapsInOrder(h, events, after), walked)
                    << "link " << link << ", start " << start << ", next " << after.value_or(-1);
                // The key positions are optional for the caller and may change only how the rows
                // are found, not which rows come out.
                ASSERT_EQ(handshakeGapsInOrder(h, events, after, &keys), walked)
                    << "with the key positions; link " << link << ", start " << start;
            }
        }
    }
}

// Entries come from the AP on capA unless a test changes them afterwards. Frame 0, the default,
// means that the entry has no frame.
TimelineEntry entry(std::int64_t id, Category category, Severity severity, std::string title, std::string detail = {},
                    std::string raw = {}, std::int64_t frame = 0) {
    TimelineEntry e;
    e.id = id;
    e.time = 100 + id;
    e.category = category;
    e.severity = severity;
    e.title = std::move(title);
    e.detail = std::move(detail);
    e.raw = std::move(raw);
    e.frame = frame;
    e.radio = Radio::capA;
    e.source = Source::ap;
    return e;
}

// Keeps the order of the rows, so the comparisons below check the order as well as the choice. The
// pointers lead into the timeline, which must outlive them.
std::vector<std::int64_t> ids(const std::vector<const TimelineEntry*>& shown) {
    std::vector<std::int64_t> out;
    for (const auto* e : shown) out.push_back(e->id);
    return out;
}

// An entry is shown if its category is on, it passes the problems switch, and the trimmed search
// text occurs in one of its texts or in its frame number, whatever the case of the letters.
TEST(TimelineRowsTest, ShownEntriesFollowTheFiltersAndTheSearch) {
    const std::vector<TimelineEntry> timeline{
        entry(0, Category::connection, Severity::success, "Associated", "AP One", "status=0", 12),
        entry(1, Category::security, Severity::normal, "Key message 1", "replay 1", "eapol", 13),
        entry(2, Category::roaming, Severity::notice, "Roamed", "to AP Two, 10 dB weaker", "", 2045),
        entry(3, Category::connection, Severity::failure, "Deauthenticated", "reason 2", "", 300),
        entry(4, Category::mist, Severity::normal, "Mist: Client roam", "Café Ünïcode", "", 0),
    };
    // A filter as constructed has every category on and shows more than problems; the others below
    // each change one thing from there.
    Filter all;
    Filter noConnection;
    noConnection.categories.erase(Category::connection);
    Filter problems;
    problems.onlyProblems = true;
    Filter none;
    none.categories.clear();
    // The trimming shows in " roam ": entry 4's title ends in "roam", so the trailing space would
    // keep it from matching. A search for "2" finds frame 12, frame 2045 and the detail "reason
    // 2". Problems are the notice and the failure; success and normal entries drop out.
    const struct {
        const char* name;
        Filter filter;
        std::string search;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"everything", all, "", {0, 1, 2, 3, 4}},
        {"a search of spaces and tabs filters nothing", all, "  \t ", {0, 1, 2, 3, 4}},
        {"spaces around a word", all, " roam ", {2, 4}},
        {"upper case", all, "ROAMED", {2}},
        {"frame digits only", all, "204", {2}},
        {"digits in frames and in a text", all, "2", {0, 2, 3}},
        {"a line break is kept and matches nothing", all, "roam\n", {}},
        {"the raw text", all, "eapol", {1}},
        {"non-ASCII by Unicode's rules", all, "CAFÉ ÜNÏ", {4}},
        {"a category off", noConnection, "", {1, 2, 4}},
        {"problems only", problems, "", {2, 3}},
        {"problems and a search", problems, "reason", {3}},
        {"every chip off", none, "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(shownEntries(timeline, c.filter, c.search)), c.ids) << c.name;

    // One slot for each category, counted over the whole timeline without regard to filter or
    // search: two connection entries, then one each for security and roaming, and one for Mist in
    // the seventh slot.
    EXPECT_EQ(chipCounts(timeline), (std::array<std::int64_t, 8>{2, 1, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(chipCounts({}), (std::array<std::int64_t, 8>{}));
    EXPECT_EQ(emptyNote({}), "No events yet.");
    // The note looks only at whether the timeline is empty. It does not check that the filters
    // really hide everything, so it is for the caller to ask only when no row is shown.
    EXPECT_EQ(emptyNote(timeline), "No entry matches the filters.");
    EXPECT_EQ(statusText(0, 0), "0 of 0 shown");
    EXPECT_EQ(statusText(0, 5), "0 of 5 shown");
    // The flag tells whether the category is shown now, and the text names what a click would do,
    // which is the opposite.
    EXPECT_EQ(chipHelp(Category::security, true), "Hide keys and eap entries");
    EXPECT_EQ(chipHelp(Category::roaming, false), "Show roaming entries");

    // A selection is looked up in the whole timeline, hidden or not.
    EXPECT_EQ(selectedEntry(timeline, 3), &timeline[3]);
    EXPECT_EQ(selectedEntry(timeline, std::nullopt), nullptr);
    // An id the timeline does not hold gives null, just as no selection does, so the result must
    // be tested before use.
    EXPECT_EQ(selectedEntry(timeline, 99), nullptr);
}

// The same entry is worded three ways: the table's cell shortens the capture to "capA", the copied
// cells keep the file name, and the spoken text names each column and leaves out the empty ones.
TEST(TimelineRowsTest, CellsCopyTextAndSpokenText) {
    auto deauth = entry(3, Category::connection, Severity::failure, "Deauthenticated", "reason 2", "", 17);
    EXPECT_EQ(frameCell(deauth), "17 in capA");
    EXPECT_EQ(copyCells(deauth, "10:00:01.250"),
              (std::vector<std::string>{"10:00:01.250", "AP", "Deauthenticated", "reason 2", "17 in capA.pcap"}));
    // The severity is spoken first, but only if it is not normal; the search entry below starts
    // straight at the time.
    EXPECT_EQ(spokenText(deauth, "10:00:01.250"),
              "failure, Time 10:00:01.250, From AP, Event Deauthenticated, Detail reason 2, Frame 17 in capA.pcap");

    auto noRadio = entry(5, Category::search, Severity::normal, "Search started", "", "", 40);
    noRadio.radio.reset();
    noRadio.source = Source::sensor;
    EXPECT_EQ(frameCell(noRadio), "40");
    // The copied cells keep their places even when empty, so index 4 is the frame in each row.
    EXPECT_EQ(copyCells(noRadio, "t")[4], "40");
    EXPECT_EQ(spokenText(noRadio, "t"), "Time t, From sensor, Event Search started, Frame 40");

    auto mist = entry(6, Category::mist, Severity::notice, "Mist: Client roam", "", "", 0);
    mist.source = Source::mist;
    mist.radio.reset();
    // Frame 0 becomes a dash where a cell must be filled, while the spoken text drops the frame
    // altogether.
    EXPECT_EQ(frameCell(mist), "\u2013");
    EXPECT_EQ(copyCells(mist, "t")[4], "\u2013");
    EXPECT_EQ(spokenText(mist, "t"), "notice, Time t, From Mist, Event Mist: Client roam");

    auto mark = entry(7, Category::mark, Severity::success, "walked away");
    mark.source = Source::operator_;
    // "success, " is nine characters long, so only the leading severity is checked here.
    EXPECT_EQ(spokenText(mark, "t").substr(0, 9), "success, ");
    EXPECT_EQ(sourceWord(Source::operator_), "operator");
    EXPECT_EQ(sourceWord(Source::client), "client");
}

// The selected entry's facts in both zones the tests run in: what the column lists, in order.
TEST(TimelineRowsTest, SelectionFacts) {
    using Facts = std::vector<Fact>;
    const double start = 1767225600;        // 2026-01-01 00:00:00 UTC on the sensor's clock
    const double macTime = 1767225665.75;   // the Mac's clock runs half a second ahead
    TimelineEntry client;
    // The entry's time is on the sensor's clock. Less the start it is 65.25 s, hence "+1:05.250"
    // in either zone, while the two clock rows move with the zone.
    client.time = start + 65.25;
    client.frame = 1234;
    client.radio = Radio::capA;
    client.source = Source::client;
    client.category = Category::connection;
    client.title = "Association Request";

    TimelineEntry mistRow;
    // Without a frame the facts have no Frame, Mac time or Pi time row, though the entry does have
    // a time; that time still gives "+0:02.000".
    mistRow.time = start + 2;
    mistRow.source = Source::mist;
    mistRow.category = Category::mist;
    mistRow.detail = "client left";

    // Fills the event while it can still be changed, then hands it out as const, which is how the
    // entry holds it. The parameter is auto because each lambda passed in has a type of its own.
    auto event = [](auto fill) {
        auto made = std::make_shared<MistClientEvent>();
        fill(*made);
        return std::shared_ptr<const MistClientEvent>(made);
    };
    TimelineEntry withMist = mistRow;

    struct Case {
        const char* name;
        const char* zone;
        TimelineEntry entry;
        std::shared_ptr<const MistClientEvent> mist;
        Facts facts;
    };
    const auto full = event([](MistClientEvent& e) {
        e.type = "AUTH_FAILURE";
        e.typeCode = 514;
        // This is 1.125 s after the start, while the row itself is at 2 s. Mist time comes from
        // this stamp and Since start from the row, so the two differ on purpose. Amsterdam is an
        // hour ahead of UTC in January, which gives 01:00:01.125.
        e.timestamp = 1767225601.125;
        // Given in upper case to show that addresses are listed in lower case however they were
        // written.
        e.bssid = MACAddress::parse("0C:1A:2B:3C:4D:5E");
        e.ap = MACAddress::parse("d4:20:b0:00:00:01");
        e.text = "RADIUS server did not answer";
    });
    const Case cases[] = {
        {"client entry, UTC", "UTC", client, nullptr,
         {{"Detail", "\u2013"}, {"From", "client"}, {"Category", "Connection"}, {"Frame", "1234 in capA.pcap"},
          {"Mac time", "2026-01-01 00:01:05.750"}, {"Pi time", "00:01:05.250000"}, {"Since start", "+1:05.250"}}},
        {"client entry, Amsterdam", "Europe/Amsterdam", client, nullptr,
         {{"Detail", "\u2013"}, {"From", "client"}, {"Category", "Connection"}, {"Frame", "1234 in capA.pcap"},
          {"Mac time", "2026-01-01 01:01:05.750"}, {"Pi time", "01:01:05.250000"}, {"Since start", "+1:05.250"}}},
        {"Mist row without a Mist event", "UTC", mistRow, nullptr,
         {{"Detail", "client left"}, {"From", "Mist"}, {"Category", "Mist"}, {"Since start", "+0:02.000"}}},
        {"Mist event with everything, Amsterdam", "Europe/Amsterdam", withMist, full,
         {{"Detail", "client left"}, {"From", "Mist"}, {"Category", "Mist"}, {"Type", "AUTH_FAILURE (514)"},
          {"Mist time", "2026-01-01 01:00:01.125"}, {"BSSID", "0c:1a:2b:3c:4d:5e"}, {"AP", "d4:20:b0:00:00:01"},
          {"Text", "RADIUS server did not answer"}, {"Since start", "+0:02.000"}}},
        {"Mist event with a type only", "UTC", withMist, event([](MistClientEvent& e) { e.type = "DEAUTH"; }),
         {{"Detail", "client left"}, {"From", "Mist"}, {"Category", "Mist"}, {"Type", "DEAUTH"},
          {"Since start", "+0:02.000"}}},
        {"Mist event with a code only, stamped", "UTC", withMist, event([](MistClientEvent& e) {
             // With a code but no type a dash takes the type's place, "– (7)". The Type row is
             // there whenever the entry has a Mist event, even an empty one, and missing when it
             // has none.
             e.typeCode = 7;
             e.timestamp = 1767225601.125;
         }),
         {{"Detail", "client left"}, {"From", "Mist"}, {"Category", "Mist"}, {"Type", "\u2013 (7)"},
          {"Mist time", "2026-01-01 00:00:01.125"}, {"Since start", "+0:02.000"}}},
        {"Mist event with neither", "UTC", withMist, event([](MistClientEvent&) {}),
         {{"Detail", "client left"}, {"From", "Mist"}, {"Category", "Mist"}, {"Type", "\u2013"},
          {"Since start", "+0:02.000"}}},
    };
    for (const auto& c : cases) {
        // The cases are const, so the event is attached to a copy of the entry.
        TimelineEntry entry = c.entry;
        entry.mistEvent = c.mist;
        EXPECT_EQ(selectionFacts(entry, macTime, start, c.zone), c.facts) << c.name;
    }

    // The sensor's rows read as anomalies; an AP row with a frame keeps its clocks.
    TimelineEntry anomaly = client;
    anomaly.source = Source::sensor;
    anomaly.category = Category::anomaly;
    anomaly.radio.reset();
    anomaly.detail = "no beacons for 3 s";
    const Facts facts = selectionFacts(anomaly, macTime, start, "UTC");
    // ASSERT, because the lines below index into the facts and must not run on a shorter list.
    ASSERT_EQ(facts.size(), 7u);
    // For a sensor's row the category is added in brackets to where it came from. Frame still sits
    // at index 3, now without a capture name since the radio was reset.
    EXPECT_EQ(facts[1], Fact("From", "sensor (anomaly)"));
    EXPECT_EQ(facts[3], Fact("Frame", "1234"));
}

// The end is written "now" only if the phase is ongoing and the flag is false; with the flag true
// even an ongoing phase shows its end time.
TEST(TimelineStoryTexts, PhaseTimes) {
    // Cuts off the fraction instead of rounding, so 7.9 reads 10:00:07. That is why 1.2 and 1.8
    // below give the same text, and the phase then shows a single time instead of a range.
    const auto clock = [](double t) {
        const auto whole = static_cast<long>(t);
        return fmt::format("10:00:{:02d}", whole % 60);
    };
    StoryPhase phase;
    phase.start = 1.2;
    phase.end = 7.9;
    phase.ongoing = true;
    EXPECT_EQ(phaseTimeText(phase, false, clock), "10:00:01 \u2013\nnow");
    EXPECT_EQ(phaseTimeText(phase, true, clock), "10:00:01 \u2013\n10:00:07");
    phase.ongoing = false;
    EXPECT_EQ(phaseTimeText(phase, false, clock), "10:00:01 \u2013\n10:00:07");
    phase.end = 1.8; // within the same second
    EXPECT_EQ(phaseTimeText(phase, true, clock), "10:00:01");
    EXPECT_EQ(storySourceSpoken(true), "from Mist");
    EXPECT_EQ(storySourceSpoken(false), "from the sensor");
}

} // namespace
} // namespace veltrane
