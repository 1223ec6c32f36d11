/*
 * Feeds each decoded frame through the session's trackers and answers questions about the client's
 * and the reference's links from the state they build. A frame goes first to its radio's summary
 * and the BSS table, then to the client's analyzer and the trackers that use its new events, and
 * last to the reference's analyzer. The two anomaly checks sit at fixed points in that order
 * because they read the table and the client's connection. Status lines, searches, sleeps,
 * absences and deaf stretches arrive separately, and those that explain a silence of the client
 * move the time handed to its analyzer. The const methods compute their results on demand from
 * these lists.
 */
#include "session/SessionAnalyzer.hpp"

#include "analysis/BSSTableQueries.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace veltrane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The value is the 802.11 type times 16 plus the subtype, so 32 to 47 is type 2, data, with any of
// its sixteen subtypes; QoS data is 2 * 16 + 8 = 40.
bool isDataFrame(const Frame& frame) { return frame.typeSubtype >= 32 && frame.typeSubtype <= 47; }

// Null stands for a link without a mapping, the form in which isSameAP is given it.
const MLOMapping* mappingOf(const LinkAnalyzer& link) { return link.mlo() ? &*link.mlo() : nullptr; }

// The caller notes the event count before feeding a frame and passes it here, so the result is
// what that frame added. This holds as long as events are only appended: with 7 before and 9
// after, the events at 7 and 8 are returned.
std::vector<Event> eventsSince(const LinkAnalyzer& link, std::size_t before) {
    const auto& events = link.events();
    std::vector<Event> fresh;
    for (std::size_t i = before; i < events.size(); ++i) fresh.push_back(events[i]);
    return fresh;
}

// A counter the status line did not carry counts as 0, so one known counter still gives a loss.
std::int64_t loss(const CaptureStats& stats) { return stats.dropped.value_or(0) + stats.interfaceDropped.value_or(0); }

} // namespace

bool isKnownBSS(MACAddress address, const std::map<MACAddress, BSSEntry>& entries) { return entries.contains(address); }

TimeWindow SessionAnalyzer::ClientSearch::span(double now) const {
    // The max keeps the window of an unfinished search from ending before it starts: lost at 50
    // and asked at 48 gives 50 to 50.
    return {lost, found ? *found : std::max(lost, now)};
}

// A missing address set leaves that link's analyzer empty, and the methods here test for it before
// use. An empty set is different: it does create the analyzer, and addReferenceAddress can then
// add to it.
SessionAnalyzer::SessionAnalyzer(std::optional<std::set<MACAddress>> clientAddresses,
                                 std::optional<std::set<MACAddress>> referenceAddresses,
                                 const EngineConfiguration& configuration)
    : configuration(configuration),
      others(configuration),
      clientRoams(configuration),
      referenceRoams(configuration) {
    table.radioSilence = configuration.radioSilence;
    if (clientAddresses) client.emplace(std::move(*clientAddresses), configuration);
    if (referenceAddresses) reference.emplace(std::move(*referenceAddresses), configuration);
}

double SessionAnalyzer::heardSeconds() const {
    std::array<const FrameStretches*, 2> radios{};
    // A radio that has heard nothing keeps its null pointer in the array.
    for (std::size_t i = 0; i < frames.slots.size(); ++i)
        if (frames.slots[i]) radios[i] = &frames.slots[i]->stretches;
    return FrameStretches::covered(radios);
}

// The order of the steps matters: each one below may rely on the table already holding this frame,
// and on the client's connection being from before or after it.
void SessionAnalyzer::add(const Frame& frame, Radio radio) {
    frames[radio].add(frame);
    // A frame with a bad checksum counts in its radio's summary, but its addresses and contents
    // can't be relied on, so it goes no further.
    if (frame.badFCS) return;
    if (isDataFrame(frame) && frame.ra && frame.ta && *frame.ra == *frame.ta) return;

    if (client && frame.frequency) {
        if (const auto band = bandFromFrequency(*frame.frequency)) {
            const auto* bands = clientBands.find(radio);
            // Once a radio has this band noted for the client, the address lookups are skipped for
            // later frames.
            if (!bands || !bands->contains(*band)) {
                const auto& addresses = client->clientAddresses();
                const bool byClient = (frame.ta && addresses.contains(*frame.ta)) ||
                                      (frame.ra && addresses.contains(*frame.ra));
                if (byClient) clientBands[radio].insert(*band);
            }
        }
    }

    table.add(frame, radio);

    // Type 1, control, starts at 16: 24 is a block ack request, 25 a block ack and 27 an RTS.
    // These name both transmitter and receiver, where an ACK or a CTS names only the receiver.
    const bool control = frame.typeSubtype == 24 || frame.typeSubtype == 25 || frame.typeSubtype == 27;
    // Only a transmitter the table knows as a BSS counts, and the receiver is then taken as its
    // station. A later frame overwrites the entry, so it holds the latest BSS and time.
    if (control && frame.ta && frame.ra && isKnownBSS(*frame.ta, table.entries))
        served[static_cast<std::int64_t>(frame.ra->rawValue())] = Served{*frame.ta, frame.time};

    // Must run before the client's analyzer takes the frame: the check looks for the AP being
    // left, so it needs the connection as it stood before this request.
    checkWeakerRoam(frame, radio);

    // The link analyzers only read the table, so they get the analyzer's own.
    const BSSTable* const copy = &table;

    if (client) {
        const std::size_t before = client->events().size();
        const bool onLink = client->add(frame, radio, copy);
        if (onLink) {
            others.add(frame, client->clientAddresses(), table.entries);
            groupTraffic.add(frame, table.entries);
            groupKeyRequests.add(frame, client->clientAddresses(), radio, configuration.ctsWindow);
        }
        const auto fresh = eventsSince(*client, before);
        for (const auto& event : fresh) {
            const bool disconnect = event.kind.is<Event::Kind::Deauthentication>() ||
                                    event.kind.is<Event::Kind::Disassociation>();
            // Only a disconnect sent to the client alone is noted, under the address that
            // transmitted it.
            if (!event.fromClient && !event.broadcast && disconnect && frame.ta)
                groupKeyRequests.note(*frame.ta, event.time);
        }
        // Called for frames off the link too, and after the client's analyzer, so the connection
        // already reflects this frame and its fresh events.
        clientRoams.add(frame, fresh, client->clientAddresses(), client->connection(), radio, *copy,
                        client->state().activeMLO());
    }

    // Runs after the client's analyzer, so the serving BSS and the mapping it checks against
    // include what this frame changed.
    checkChannelSwitch(frame, radio);

    if (reference) {
        const std::size_t before = reference->events().size();
        reference->add(frame, radio, copy);
        referenceRoams.add(frame, eventsSince(*reference, before), reference->clientAddresses(),
                           reference->connection(), radio, *copy, reference->state().activeMLO());
    }
}

// MARK: Capture health

void SessionAnalyzer::addStatus(const CaptureStatus& status, Radio radio, std::optional<std::int64_t> run) {
    const bool started = std::holds_alternative<CaptureStatus::Started>(status.value);
    // Without a run number, each start line opens the next run: the first makes run 1, and the
    // statistics after it belong to run 1 until a second start makes run 2. Statistics before any
    // start go to run 0.
    if (!run) {
        if (started) ++startLines[radio];
        const auto* count = startLines.find(radio);
        run = count ? *count : 0;
    }
    if (const auto* line = std::get_if<CaptureStatus::Started>(&status.value)) {
        captureStarts[radio].push_back(line->start);
        return;
    }
    if (const auto* line = std::get_if<CaptureStatus::Message>(&status.value)) {
        captureMessages[radio].push_back(line->text);
        return;
    }
    const auto* stats = std::get_if<CaptureStatus::Stats>(&status.value);
    const auto* ended = std::get_if<CaptureStatus::Ended>(&status.value);
    // Started and Message have returned above, so this relies on the value being Stats or Ended; a
    // new alternative needs its own branch before this line.
    const CaptureStats& counters = stats ? stats->stats : ended->stats;

    auto& runs = runStats[radio];
    const auto previous = runs.find(*run);
    std::int64_t previousLoss = 0;
    std::int64_t previousReceived = 0;
    if (previous != runs.end()) {
        previousLoss = loss(previous->second);
        previousReceived = previous->second.received.value_or(0);
    }
    // A counter that went down restarted: its counts are all new, not a negative growth that
    // would make a window's drops negative.
    if (loss(counters) < previousLoss || counters.received.value_or(0) < previousReceived) {
        previousLoss = 0;
        previousReceived = 0;
    }
    // Counters are running totals, so the growth is the difference: a loss of 10 and then 14 gives
    // a burst of 4. If the next line says 3, the baseline was reset to 0 above and the burst is 3.
    const std::int64_t burst = loss(counters) - previousLoss;
    auto& largest = dropBursts[radio];
    largest = std::max(largest, burst);

    if (counters.time) {
        const CaptureGrowth growth{*counters.time, counters.received.value_or(0) - previousReceived, burst};
        auto& list = captureGrowth[radio];
        // Walks back from the end to keep the list ordered by time. With 1, 3 and 5 stored, a line
        // at 4 goes in at index 2; one at an equal time goes after those already there.
        std::size_t at = list.size();
        while (at > 0 && list[at - 1].time > growth.time) --at;
        if (at == list.size())
            list.push_back(growth);
        else
            list.insert(at, growth);
    }
    // Stored last because the growth above needs the old value. It is stored even when the line
    // has no time, so the next growth counts from here.
    runs[*run] = counters;
}

std::map<Radio, CaptureStats> SessionAnalyzer::captureStats() const {
    std::map<Radio, CaptureStats> all;
    for (const Radio radio : allRadios) {
        const auto* runs = runStats.find(radio);
        if (!runs) continue;
        std::vector<CaptureStats> latest;
        // Each run contributes only its latest line, since that already includes the run's earlier
        // counts. A radio without statistics gets no key in the result.
        for (const auto& [number, stats] : *runs) latest.push_back(stats);
        all[radio] = CaptureStats::total(latest);
    }
    return all;
}

std::vector<SessionAnalyzer::SlowPort> SessionAnalyzer::slowPorts() const {
    std::vector<SlowPort> ports;
    for (const Radio radio : allRadios) {
        const auto* starts = captureStarts.find(radio);
        if (!starts) continue;
        std::optional<std::int64_t> speed;
        // The slowest start decides: a radio started at 5000 and once at 480 is judged at 480.
        // Starts without a speed are passed over.
        for (const auto& start : *starts)
            if (start.usbSpeed && (!speed || *start.usbSpeed < *speed)) speed = start.usbSpeed;
        // 5000 Mbit/s is the USB 3 rate; a port at that speed or above is not reported.
        if (!speed || *speed >= 5000) continue;
        const auto* bands = clientBands.find(radio);
        if (!bands) continue;
        std::optional<Band> highest;
        for (const Band band : *bands)
            if (band != Band::ghz24) highest = band; // the set is ascending
        if (!highest) continue;
        ports.push_back({radio, *speed, *highest});
    }
    return ports;
}

std::vector<std::string> RecordingShortfall::messages(const RecordingShortfall& shortfall, Radio radio,
                                                      const std::function<std::string(std::int64_t)>& number) {
    // An empty std::function tests false, so the default argument gives plain decimals.
    const auto text = [&](std::int64_t value) { return number ? number(value) : std::to_string(value); };
    std::vector<std::string> sentences;
    if (shortfall.cut)
        sentences.push_back(shortfall.cut->file + " is cut short: " + text(shortfall.cut->records) +
                            " records read, the " + text(shortfall.cut->bytesLeftOut) + " bytes after them left out");
    const std::string name(rawValue(radio));
    if (shortfall.unreadableLines == 1)
        sentences.push_back("1 line of tshark\u2019s output on " + name + " did not parse, so its frame is left out");
    else if (shortfall.unreadableLines >= 2)
        sentences.push_back(text(shortfall.unreadableLines) + " lines of tshark\u2019s output on " + name +
                            " did not parse, so their frames are left out");
    if (shortfall.damaged == 1)
        sentences.push_back("1 record on " + name +
                            " is dated more than a day from the records beside it, so it is left out as damaged");
    else if (shortfall.damaged >= 2)
        sentences.push_back(text(shortfall.damaged) + " records on " + name +
                            " are dated more than a day from the records beside them, so they are left out as damaged");
    if (shortfall.leftOutLive == 1)
        sentences.push_back("1 frame on " + name +
                            " came while the live analysis was too far behind, so it is left out of it");
    else if (shortfall.leftOutLive >= 2)
        sentences.push_back(text(shortfall.leftOutLive) + " frames on " + name +
                            " came while the live analysis was too far behind, so they are left out of it");
    return sentences;
}

// MARK: Searches and gaps

std::optional<double> SessionAnalyzer::searchedUntil() const {
    std::optional<double> latest;
    const auto raise = [&](double time) {
        if (!latest || time > *latest) latest = time;
    };
    // An unfound search lifts the result to infinity, above every other end. Once all are found,
    // the latest end wins: a search found at 40 and a sleep ending at 55 give 55. With nothing to
    // explain a silence the result is empty.
    for (const auto& search : searches) raise(search.found ? *search.found : infinity);
    for (const auto& sleep : sleeps) raise(sleep.end);
    for (const auto& span : away) raise(span.end);
    for (const auto& stretch : deaf)
        if (stretch.serving) raise(stretch.window.end);
    return latest;
}

void SessionAnalyzer::storeSearchedUntil() {
    // Pushes the value to the client's analyzer, so each change to the searches, sleeps, absences
    // or serving deaf stretches has to be followed by this call.
    if (client) client->setSearchedUntil(searchedUntil());
}

void SessionAnalyzer::addSearch(const ClientSearch& search) {
    // A search is reported again as it progresses, and the entry with the same start is replaced.
    // Appending instead would leave the unfound version behind and hold searchedUntil at infinity.
    const auto same = std::find_if(searches.begin(), searches.end(),
                                   [&](const ClientSearch& s) { return s.started == search.started; });
    if (same == searches.end())
        searches.push_back(search);
    else
        searches.mutateAt(static_cast<std::size_t>(same - searches.begin())) = search;
    storeSearchedUntil();
    if (search.found && search.bssid && client) client->addSearchServing(*search.bssid, table.entries, *search.found);
}

void SessionAnalyzer::addDeaf(Radio radio, bool serving, double start, double end) {
    deaf.push_back({radio, {start, end}, serving});
    // Done for either radio, serving or not; only a deaf stretch of the serving radio also
    // explains a silence of the client.
    table.restartListening(radio, end);
    if (serving) storeSearchedUntil();
}

void SessionAnalyzer::addSleep(double start, double end) {
    sleeps.push_back({start, end});
    storeSearchedUntil();
}

void SessionAnalyzer::addAway(double start, double end) {
    // The start identifies an absence, so a repeated report with a later end extends it instead of
    // adding a second one.
    const auto same = std::find_if(away.begin(), away.end(), [&](const TimeWindow& w) { return w.start == start; });
    if (same == away.end())
        away.push_back({start, end});
    else
        away.mutateAt(static_cast<std::size_t>(same - away.begin())) = {start, end};
    storeSearchedUntil();
}

void SessionAnalyzer::addReferenceAddress(MACAddress address) {
    if (reference) reference->addClientAddress(address);
}

std::vector<SessionAnalyzer::UnseenRoam> SessionAnalyzer::unseenRoams() const {
    std::vector<UnseenRoam> roams;
    if (!client || searches.empty()) return roams;
    const ConnectionTracker::ServingTimeline timeline(client->connection().servingChanges);
    for (const auto& search : searches) {
        if (!search.found || !search.bssid) continue;
        // The BSS serving when the client was lost is the one it left; without one there is
        // nothing to compare the found BSS with.
        const auto* serving = timeline.at(search.lost);
        if (!serving) continue;
        // Found again on the same AP, another of its BSSs or links included, is no roam.
        if (isSameAP(table.entries, serving->bssid, *search.bssid, mappingOf(*client))) continue;
        roams.push_back({serving->bssid, *search.bssid, search.lost, *search.found});
    }
    return roams;
}

bool SessionAnalyzer::servedTogether() const {
    if (!client || !reference) return false;
    const auto& a = client->summary();
    const auto& b = reference->summary();
    if (!a.firstTime || !b.firstTime) return false;
    // Only the time both links were heard can count: 10 to 60 and 30 to 90 overlap from 30 to 60.
    // A missing last time falls back to the start, which leaves at most that one instant.
    const double start = std::max(*a.firstTime, *b.firstTime);
    const double end = std::min(a.lastTime.value_or(start), b.lastTime.value_or(start));
    if (start > end) return false;
    // Every change of either link is an instant to test: indexed once, not walked per instant.
    const ConnectionTracker::ServingTimeline ours(client->connection().servingChanges);
    const ConnectionTracker::ServingTimeline theirs(reference->connection().servingChanges);
    const auto together = [&](double instant) {
        const auto* a = ours.at(instant);
        if (!a) return false;
        const auto* b = theirs.at(instant);
        return b && b->bssid == a->bssid;
    };
    if (together(start)) return true;
    // Serving changes only at these instants, so testing the start and each change up to the end
    // finds any shared stretch. The test asks for the same BSSID, not merely the same AP.
    for (const auto* timeline : {&ours, &theirs})
        for (const auto& change : timeline->changes())
            if (change.from > start && change.from <= end && together(change.from)) return true;
    return false;
}

bool SessionAnalyzer::referenceServedApart() const {
    // Not a plain negation of servedTogether: without a reference, a client or a known serving
    // BSS, both answer false.
    if (!reference || !client || client->connection().servingChanges.empty()) return false;
    return !servedTogether();
}

bool SessionAnalyzer::sharesClientAP(MACAddress station, double span) const {
    const auto entry = servedStation(station);
    if (!entry || !client || client->connection().servingChanges.empty()) return false;
    const auto last = lastFrameTime();
    if (!last) return false;
    // Age is measured against the newest frame, not the clock, so a replay answers as the live
    // session did. With a span of 20, a station last served at 100 no longer counts once frames
    // reach 130.
    if (*last - entry->time > span) return false;
    const MACAddress ours = client->connection().servingChanges.back().bssid;
    return isSameAP(table.entries, entry->bssid, ours, mappingOf(*client)) || sharesRadio(entry->bssid, ours);
}

std::optional<double> SessionAnalyzer::lastFrameTime() const {
    std::optional<double> latest;
    for (const Radio radio : allRadios)
        if (const auto* summary = frames.find(radio); summary && summary->lastTime)
            if (!latest || *summary->lastTime > *latest) latest = summary->lastTime;
    return latest;
}

std::set<MACAddress> SessionAnalyzer::allAddresses() const {
    std::set<MACAddress> all;
    if (client) all.insert(client->clientAddresses().begin(), client->clientAddresses().end());
    if (reference) all.insert(reference->clientAddresses().begin(), reference->clientAddresses().end());
    return all;
}

std::optional<SessionAnalyzer::Served> SessionAnalyzer::servedStation(MACAddress station) const {
    // The key must be cast exactly as add casts it when storing.
    const auto it = served.find(static_cast<std::int64_t>(station.rawValue()));
    if (it == served.end()) return std::nullopt;
    return it->second;
}

// MARK: JSON

void to_json(nlohmann::json& j, const SessionAnalyzer::SlowPort& port) {
    // from_json below reads these same key names, so a rename has to be made in both.
    j = nlohmann::json{{"radio", port.radio}, {"speed", port.speed}, {"band", port.band}};
}

void from_json(const nlohmann::json& j, SessionAnalyzer::SlowPort& port) {
    // at() throws on a missing key and get_to on a wrong type, so every key is required; fields
    // read before the throw are already overwritten.
    j.at("radio").get_to(port.radio);
    j.at("speed").get_to(port.speed);
    j.at("band").get_to(port.band);
}

void to_json(nlohmann::json& j, const SessionAnalyzer::UnseenRoam& roam) {
    j = nlohmann::json{{"from", roam.from}, {"to", roam.to}, {"lost", roam.lost}, {"found", roam.found}};
}

void from_json(const nlohmann::json& j, SessionAnalyzer::UnseenRoam& roam) {
    j.at("from").get_to(roam.from);
    j.at("to").get_to(roam.to);
    j.at("lost").get_to(roam.lost);
    j.at("found").get_to(roam.found);
}

} // namespace veltrane
