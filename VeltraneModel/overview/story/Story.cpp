/*
 * Turns a snapshot's timeline into story phases. Rows are matched to analysis records through hash
 * tables keyed by frame number and exact time, a context collects what the builder consults, and a
 * filter that has first looked over the whole list decides which inputs reach the builder. Inputs
 * point into shared, constant copies of the snapshot's boxes instead of copying records, so
 * ownership travels with each pointer. The context must be complete before the filter runs,
 * because the filter asks it which disconnects to ignore.
 */
#include "overview/story/Story.hpp"

#include "overview/story/StoryBuilder.hpp"
#include "overview/story/StoryPieces.hpp"

#include "snapshot/MistEventKind.hpp"

#include "analysis/BSSTable.hpp"
#include "elements/SSID.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace veltrane {

namespace {

// The result depends on the order of the calls, so swapping two fields of a key gives a different
// hash in general.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Equal times hash alike: 0.0 and -0.0 compare equal, so both hash as 0.0.
std::size_t hashTime(double time) { return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(time + 0.0)); }

// Wider than the test in Told below: logoffs count here too, since they also show that the client
// had been connected.
bool isDisconnectKind(const Event::Kind& kind) {
    return kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>() ||
           kind.is<Event::Kind::EapolLogoff>() || kind.is<Event::Kind::EncryptedLogoff>();
}

} // namespace

// Must agree with the key's defaulted equality. A NaN time equals nothing, not even itself, so a
// record stored under one is never found again.
std::size_t StoryKeyHash::operator()(const StoryKey& key) const noexcept {
    return mix(std::hash<std::int64_t>{}(key.frame), hashTime(key.time));
}

std::size_t StoryEventKeyHash::operator()(const StoryEventKey& key) const noexcept {
    return mix(mix(key.fromClient ? 1 : 2, std::hash<std::int64_t>{}(key.frame)), hashTime(key.time));
}

// The pointer is borrowed: it stays valid only while this input, or another owner of the event, is
// alive.
const Event* StoryInput::event() const {
    const auto* origin = this->origin.as<Origin::Event>();
    return origin ? origin->event.get() : nullptr;
}

const MistClientEvent* StoryInput::mistEvent() const {
    return origin.is<Origin::Mist>() && entry ? entry->mistEvent.get() : nullptr;
}

// ---- inputs ----

StoryInput StoryInput::of(TimelineEntry row, Origin origin) {
    // Read before the row is moved: braced initializers run left to right, so reading it inside
    // the braces would look at a moved-from row.
    const auto severity = row.severity;
    return StoryInput{std::make_shared<const TimelineEntry>(std::move(row)), severity, std::move(origin)};
}

std::optional<StoryInput> Story::input(std::shared_ptr<const TimelineEntry> row, const Tables& tables) {
    using Source = TimelineEntry::Source;
    // Stays valid after `row` is moved below, because the pointer moves into the result and the
    // entry itself does not change place.
    const TimelineEntry& entry = *row;
    // Gives the row pointer away, so it may run only once per call; each use below returns at
    // once.
    const auto told = [&](StoryInput::Origin origin) {
        const auto severity = entry.severity;
        return StoryInput{std::move(row), severity, std::move(origin)};
    };
    switch (entry.source) {
    case Source::client:
    case Source::ap: {
        const auto it = tables.events.find({entry.source == Source::client, entry.frame, entry.time});
        if (it == tables.events.end()) return std::nullopt;
        const Event& event = *it->second;
        // The client's operating-mode changes matter only when it drops to one receive stream.
        if (const auto* mode = event.kind.as<Event::Kind::OperatingMode>(); mode && mode->mode.rxStreams != 1)
            return std::nullopt;
        // An aliasing pointer: it points to the event but shares ownership of the tables' owner.
        // With a null owner it keeps nothing alive, and the caller must see to the record's
        // lifetime.
        return told({StoryInput::Origin::Event{std::shared_ptr<const Event>(tables.owner, &event)}});
    }
    // Searches need no record and are told directly. Roaming rows look among the roams, and sensor
    // rows of any other category must match an anomaly or they are dropped.
    case Source::sensor: {
        if (entry.category == TimelineEntry::Category::search)
            return told({StoryInput::Origin::Search{}});
        const StoryKey key{entry.frame, entry.time};
        if (entry.category == TimelineEntry::Category::roaming) {
            const auto it = tables.roams.find(key);
            if (it == tables.roams.end()) return std::nullopt;
            return told({StoryInput::Origin::Roam{std::shared_ptr<const Roam>(tables.owner, it->second)}});
        }
        const auto it = tables.anomalies.find(key);
        if (it == tables.anomalies.end()) return std::nullopt;
        return told({StoryInput::Origin::Anomaly{std::shared_ptr<const Anomaly>(tables.owner, it->second)}});
    }
    case Source::mist:
        return told({StoryInput::Origin::Mist{}});
    case Source::operator_:
        return told({StoryInput::Origin::Mark{}});
    }
    return std::nullopt;
}

std::vector<StoryInput> Story::inputs(const SessionSnapshot& snapshot) {
    // The inputs share the snapshot's rows and the analysis' events through one held copy of each box.
    struct Held {
        Indirect<std::vector<TimelineEntry>> timeline;
        Indirect<SessionAnalyzer> analyzer;
        std::vector<Roam> roams;
    };
    // Constant from here on, so the addresses of its rows and roams stay fixed while any input
    // still shares it.
    const auto held = std::make_shared<const Held>(
        Held{snapshot.timeline, snapshot.analyzer, snapshot.analyzer->clientRoams.allRoams()});
    // Taken from the held copy, not from the snapshot, so that the raw pointers in the tables lead
    // into what `owner` keeps alive.
    const SessionAnalyzer& analyzer = *held->analyzer;
    Tables tables;
    tables.owner = held;
    // The later record of a key replaces the earlier: insert_or_assign in list order.
    if (analyzer.client) {
        const auto& events = analyzer.client->events();
        tables.events.reserve(events.size());
        for (const Event& event : events)
            tables.events.insert_or_assign(StoryEventKey{event.fromClient, event.frame, event.time}, &event);
        for (const Anomaly& anomaly : analyzer.client->anomalies())
            tables.anomalies.insert_or_assign(StoryKey{anomaly.frame, anomaly.time}, &anomaly);
    }
    // Entered after the client's own anomalies, so on an equal key the analyzer's record wins.
    for (const Anomaly& anomaly : analyzer.anomalies)
        tables.anomalies.insert_or_assign(StoryKey{anomaly.frame, anomaly.time}, &anomaly);
    // Keyed by the start of the roam, so a roaming row finds its roam only when it carries that
    // start as its time.
    for (const Roam& roam : held->roams) tables.roams.insert_or_assign(StoryKey{roam.frame, roam.start}, &roam);

    std::vector<StoryInput> out;
    out.reserve(held->timeline->size());
    for (const TimelineEntry& entry : *held->timeline)
        if (auto input = Story::input(std::shared_ptr<const TimelineEntry>(held, &entry), tables))
            out.push_back(std::move(*input));
    return out;
}

// ---- context ----

StoryContext::StoryContext() : analyzer_(SessionAnalyzer(std::nullopt, std::nullopt)) {}

StoryContext::StoryContext(const SessionSnapshot& snapshot) : analyzer_(snapshot.analyzer) {
    const SessionAnalyzer& analyzer = *analyzer_;
    mist = snapshot.mist;
    names = snapshot.apNames;
    radiusSlow = snapshot.hintConfiguration->radiusSlow;
    radiusTimeout = snapshot.hintConfiguration->radiusTimeout;
    slowRoam = snapshot.hintConfiguration->slowRoam;
    resumeWindow = analyzer.configuration.resumeWindow;
    saQueryTimeout = analyzer.configuration.saQueryTimeout;
    // Hints marked as notes and hints without a time are skipped: the times serve to tell whether
    // a weaker roam in the story lies near a real finding.
    for (const Hint& hint : snapshot.report->hints)
        if (hint.rule.rawValue == "weaker-roam" && !hint.note && hint.time) weakerRoams.push_back(*hint.time);
    // Both branches make an aliasing pointer that holds the list's owner, either the whole or a
    // copy of the facts' box, so the list outlives the snapshot without being copied.
    if (const auto& whole = snapshot.whole()) {
        disconnectsNotFromAP_ = {whole, &whole->facts.disconnectsNotFromAP};
    } else {
        // The list stays where it is: the context holds the facts' box, which keeps it unchanged.
        const auto facts = std::make_shared<const Indirect<HintFacts>>(snapshot.facts);
        disconnectsNotFromAP_ = {facts, &(*facts)->disconnectsNotFromAP};
    }
    // The index stores positions in this very list, which disconnectFact() uses as subscripts; the
    // two must be set together.
    notFromAP_ = HintFacts::DisconnectIndex(*disconnectsNotFromAP_);
    roams = analyzer.clientRoams.allRoams();
    logoffs = *snapshot.logoffs;
    end = snapshot.now;
    finished = snapshot.finished;

    // Without a client the rest keeps its defaults: no joins, no profiles, no start and no access
    // point at the end.
    if (!analyzer.client) return;
    const LinkAnalyzer& link = *analyzer.client;
    const ConnectionTracker& connection = link.connection();
    joins.reserve(connection.joins.size());
    for (const auto& join : connection.joins) joins.insert_or_assign(StoryKey{join.frame, join.start}, join);
    profiles.reserve(link.profiles().size());
    for (const auto& profile : link.profiles()) profiles.insert_or_assign(profile.frame, profile);
    mlo = link.mlo();
    for (const auto& exchange : link.eapExchanges())
        if (exchange.clientLeft) leftLogins.insert(exchange.start);

    // A last search that has not found the client means it is lost, even if the tracker still says
    // associated; then no access point is named for the end.
    const bool searchesFound = analyzer.searches.empty() || analyzer.searches.back().found.has_value();
    if (connection.associated && searchesFound) connectedAtEnd = link.servingBSSID();

    // Infinity when no join was seen, so that any traffic change or disconnect counts as earlier.
    const double firstJoin =
        connection.joins.empty() ? std::numeric_limits<double>::infinity() : connection.joins.front().start;
    // The earliest sign that the client was connected without a join in the capture. With traffic
    // at 3 s, a disconnect at 8 s and the first join at 12 s, the traffic's access point becomes
    // the start; had the first join come at 2 s, there would be no start.
    std::optional<std::pair<double, MACAddress>> candidate;
    if (!connection.trafficChanges.empty())
        candidate = {connection.trafficChanges.front().time, connection.trafficChanges.front().bssid};
    const auto& events = link.events();
    // Only the first disconnect is considered. If it names no access point, later ones are not
    // tried.
    const auto disconnect =
        std::find_if(events.begin(), events.end(), [](const Event& event) { return isDisconnectKind(event.kind); });
    // Only a strictly earlier disconnect wins: on a tie the traffic change stays.
    if (disconnect != events.end() && disconnect->ap && (!candidate || disconnect->time < candidate->first))
        candidate = {disconnect->time, *disconnect->ap};
    if (candidate && firstJoin > candidate->first)
        start = Start{snapshot.start, candidate->second, associatedBefore(snapshot, candidate->second, firstJoin)};
}

const BSSTable& StoryContext::table() const { return analyzer_->table; }

// Kept words are found by the event's address, not its content: its offset in `mistWordsOf` is the
// index into `mistWords`, so both lists need the same length and order. A copy of an event lies
// outside the range and has its detail made anew.
std::optional<SharedText> StoryContext::mistDetail(const MistClientEvent& event) const {
    if (mistWords && mistWordsOf && !mistWordsOf->empty()) {
        // std::less orders pointers into unrelated arrays consistently, which the built-in
        // comparison does not promise.
        const std::less<const MistClientEvent*> before;
        const MistClientEvent* first = mistWordsOf->data();
        if (!before(&event, first) && before(&event, first + mistWordsOf->size()))
            return (*mistWords)[static_cast<std::size_t>(&event - first)].eventDetail;
    }
    return MistEventKind::detail(event);
}

const HintFacts::Disconnect* StoryContext::disconnectFact(double time) const {
    const auto* entry = notFromAP_.find(time);
    return entry ? &(*disconnectsNotFromAP_)[entry->position] : nullptr;
}

// Events are asked first, the client's stats only when no event answers. With a start at 1000 s,
// an event at 1010 s that says 60 s since association puts the association at 950 s, and the
// result is 50.
std::optional<double> StoryContext::associatedBefore(const SessionSnapshot& snapshot, MACAddress bssid,
                                                     double firstJoin) {
    const ClockModel& clock = snapshot.clockModel();
    // Declared out here because `events` may point to it until the walk below is over.
    std::vector<MistClientEvent> seriesEvents;
    const std::vector<MistClientEvent>* events = nullptr;
    // The Mist state's events take precedence even when the list is empty; the series is read only
    // without a state.
    if (*snapshot.mist) {
        events = &*(*snapshot.mist)->events;
    } else if (*snapshot.mistSeries) {
        seriesEvents = (*snapshot.mistSeries)->allEvents();
        events = &seriesEvents;
    }
    if (events) {
        // The earliest event that tells an association before the start, the first listed of equally
        // early ones: found in one walk, as a long session holds thousands of events and few say
        // when the client associated.
        std::optional<double> earliest;
        double associatedThen = 0;
        for (const auto& event : *events) {
            if (!event.timestamp || !event.sinceAssociation) continue;
            // An event that names no access point is accepted for the one asked about.
            if (event.bssid && *event.bssid != bssid) continue;
            // A clock model can map a stamp outside its range to no number; such an event has no place.
            const double time = clock.sensorTime(*event.timestamp);
            // Events from the first join on are skipped, as they may speak of a newer association.
            // The strict comparison with the earliest keeps the first listed on a tie.
            if (std::isnan(time) || time >= firstJoin || (earliest && !(time < *earliest))) continue;
            const double associated = time - *event.sinceAssociation;
            // Written as a negation so that a NaN is rejected as well as an association at or
            // after the start.
            if (!(associated < snapshot.start)) continue;
            earliest = time;
            associatedThen = associated;
        }
        if (earliest) return snapshot.start - associatedThen;
    }
    if (*snapshot.mist) {
        const auto& stats = (*snapshot.mist)->stats();
        // assoc_time counts as a Unix time only past 2001; smaller values are uptimes or junk.
        if (stats && stats->bssid == bssid && stats->assocTime && *stats->assocTime > 1'000'000'000) {
            const double associated = clock.sensorTime(*stats->assocTime);
            if (associated < snapshot.start) return snapshot.start - associated;
        }
    }
    return std::nullopt;
}

std::string StoryContext::apNote(MACAddress bssid, std::optional<double> time) const {
    const BSSEntry* entry = storypieces::entryOf(bssid, *this);
    // The SSID comes from the air: escaped, so that no byte of it can break the story's lines, and
    // isolated, so that no right-to-left mark in it can turn around the words after it.
    std::string first;
    if (entry && entry->ssid && !entry->ssid->isHidden()) first = isolated(entry->ssid->text()) + " ";
    first += "via " + storypieces::apInSentence(bssid, *this);
    if (const auto channel = storypieces::channelText(bssid, time, *this)) return first + ", " + *channel;
    return first;
}

// Mist's name is used only if the address matches the stats' serving BSSID, the AP's own address
// or one of its radios; otherwise it would label a neighbour with the serving AP's name.
std::optional<std::string> StoryContext::apName(MACAddress bssid) const {
    if (*mist && (*mist)->ap && (*mist)->ap->name) {
        const auto& ap = *(*mist)->ap;
        const auto& stats = (*mist)->stats();
        const bool serving = (stats && stats->bssid == bssid) || ap.mac == bssid ||
                             std::any_of(ap.radios.begin(), ap.radios.end(),
                                         [&](const auto& radio) { return radio.mac == bssid; });
        if (serving) return ap.name;
    }
    return names->name(bssid);
}

// Searches from the newest roam back, with a microsecond of slack at both ends. A join that starts
// at 20.00 s with its request at 20.03 s matches a roam to the same AP begun at 20.01 s. Without a
// request the join's last time closes the range.
std::optional<Roam> StoryContext::roam(const ConnectionTracker::Join& join) const {
    const double until = join.request.value_or(join.last);
    for (auto it = roams.rbegin(); it != roams.rend(); ++it)
        if (it->to == join.ap && join.start - 1e-6 <= it->start && it->start <= until + 1e-6) return *it;
    return std::nullopt;
}

std::optional<Roam> StoryContext::roam(MACAddress bssid, double time) const {
    // With a window of 5 s, a roam begun at 100 s matches at 104 s but not at 106 s.
    for (auto it = roams.rbegin(); it != roams.rend(); ++it)
        if (it->to == bssid && it->start <= time + 1e-6 && time - it->start <= resumeWindow) return *it;
    return std::nullopt;
}

// ---- the story ----

namespace {

// Which inputs the story tells: a protected action frame only when the client or the AP leaves
// within 5 s after it (a hidden BTM request or SA Query then explains the leaving), and no
// encrypted Block Ack setup.
class Told {
public:
    // Collects the times at which the client or its AP leaves. An authentication or association
    // request of the client counts as leaving too, and an AP's disconnect counts only if the
    // builder does not ignore it.
    Told(const std::vector<StoryInput>& inputs, const StoryContext& context) {
        for (const auto& input : inputs) {
            const Event* event = input.event();
            if (!event) continue;
            const auto& kind = event->kind;
            const bool joinRequest = event->fromClient && (kind.is<Event::Kind::Authentication>() ||
                                                           kind.is<Event::Kind::AssociationRequest>());
            const bool disconnect =
                kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>();
            // NaN has no place in an ordering; one in the list would break both the sort and the
            // binary search that relies on it.
            if (std::isnan(event->time)) continue;
            if (joinRequest || (disconnect && (event->fromClient || !StoryBuilder::isIgnored(*event, context))))
                leaving_.push_back(event->time);
        }
        std::sort(leaving_.begin(), leaving_.end());
    }

    bool operator()(const StoryInput& input) const {
        const Event* event = input.event();
        if (!event) return true;
        if (event->kind.is<Event::Kind::EncryptedBlockAckSetup>()) return false;
        if (!event->kind.is<Event::Kind::ProtectedAction>()) return true;
        const double t = input.entry->time;
        // Finds the first leave at or after the frame. For a frame at 10.0 s, a next leave at 14.2
        // s tells it and one at 15.1 s drops it; exactly 5 s still counts.
        const auto next = std::lower_bound(leaving_.begin(), leaving_.end(), t);
        return next != leaving_.end() && !(*next > t + 5.0);
    }

private:
    // Ascending once the constructor is done, and free of NaN.
    std::vector<double> leaving_;
};

} // namespace

std::vector<StoryInput> Story::filtered(const std::vector<StoryInput>& inputs, const StoryContext& context) {
    const Told told(inputs, context);
    std::vector<StoryInput> out;
    out.reserve(inputs.size());
    for (const auto& input : inputs)
        if (told(input)) out.push_back(input);
    return out;
}

std::vector<StoryPhase> Story::phases(std::vector<StoryInput> inputs, const StoryContext& context) {
    // The builder keeps working with this context until finish(), so the context must outlive it.
    StoryBuilder builder(context);
    // filtered() without its copy: each input told moves on into the builder.
    const Told told(inputs, context);
    for (auto& input : inputs) {
        if (!told(input)) continue;
        // The tint is lowered on the input alone; the timeline row it shares is constant and keeps
        // its own severity.
        if (const auto* origin = input.origin.as<StoryInput::Origin::Anomaly>()) {
            // The analysis saw a roam to a weaker AP, but only the hint engine's finding makes it
            // worth a tint.
            if (std::holds_alternative<Anomaly::WeakerRoam>(origin->anomaly->kind) &&
                !storypieces::nearWeakerRoamFinding(origin->anomaly->time, context))
                input.severity = TimelineEntry::Severity::normal;
        }
        builder.add(std::move(input));
    }
    return builder.finish();
}

std::vector<StoryPhase> Story::build(const SessionSnapshot& snapshot) {
    return phases(inputs(snapshot), StoryContext(snapshot));
}

std::vector<StoryPhase> Story::build(const SessionSnapshot& snapshot,
                                     std::shared_ptr<const TimelineEntry::MistWords::List> mistWords,
                                     const std::vector<MistClientEvent>* of) {
    StoryContext context(snapshot);
    // Words are taken only if there is one for each event, since they are matched by position.
    // Otherwise each detail is made when asked for. The context keeps `of` as a plain pointer, so
    // the list must stay in place until this call returns.
    if (mistWords && of && mistWords->size() == of->size()) {
        context.mistWords = std::move(mistWords);
        context.mistWordsOf = of;
    }
    return phases(inputs(snapshot), context);
}

} // namespace veltrane
