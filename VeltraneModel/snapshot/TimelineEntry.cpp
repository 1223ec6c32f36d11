/*
 * Builds the timeline as one list of rows from the client link's events, anomalies, searches,
 * marks, roams and Mist's events. buildUnlessShown gathers the logoffs first, since they change
 * the severity of later rows, then adds each source's rows with a sort key to Rows. Its finished()
 * orders and numbers them, and gives none when they equal the rows already shown; build passes no
 * such rows and so gets a list each time. MistWords and MistAPWords keep the words of Mist rows
 * between builds, and rows only point at them until finished() copies them in. The functions at
 * the top turn sources, categories and severities into stored and displayed text.
 */
#include "snapshot/TimelineEntry.hpp"

#include "analysis/AnomalyText.hpp"
#include "events/CodeTables.hpp"
#include "events/EventWords.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "mist/MistDeviceStats.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/MistEventKind.hpp"
#include "snapshot/TimeOrder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace veltrane {

using Kind = Event::Kind;
using Source = TimelineEntry::Source;
using Category = TimelineEntry::Category;
using Severity = TimelineEntry::Severity;

// ---- stored forms ----

std::string_view rawValue(Source source) {
    switch (source) {
    case Source::client: return "client";
    case Source::ap: return "ap";
    case Source::sensor: return "sensor";
    case Source::mist: return "mist";
    case Source::operator_: return "operator";
    }
    // Reached only by a value that is no enumerator of Source.
    return "sensor";
}

// Searches with rawValue itself, so reading and writing cannot drift apart. The match is exact:
// "ap" is found, the displayed "AP" is not. A new source has to be in allSources to be read back.
std::optional<Source> timelineSourceFromRaw(std::string_view text) {
    for (const auto source : TimelineEntry::allSources)
        if (rawValue(source) == text) return source;
    return std::nullopt;
}

std::string_view rawValue(Category category) {
    switch (category) {
    case Category::connection: return "connection";
    case Category::security: return "security";
    case Category::roaming: return "roaming";
    case Category::action: return "action";
    case Category::anomaly: return "anomaly";
    case Category::search: return "search";
    case Category::mist: return "mist";
    case Category::mark: return "mark";
    }
    return "connection";
}

std::optional<Category> timelineCategoryFromRaw(std::string_view text) {
    for (const auto category : TimelineEntry::allCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

// The range is checked before the cast, so -1 and 4 give none. The stored number is the
// enumerator's own value, so reordering Severity would change the meaning of what is already
// stored.
std::optional<Severity> timelineSeverityFromRaw(std::int64_t number) {
    if (number < 0 || number > 3) return std::nullopt;
    return static_cast<Severity>(number);
}

// ---- display texts ----

std::string_view title(Source source) {
    // Display words, kept apart from rawValue so that they can change without touching stored
    // data.
    switch (source) {
    case Source::client: return "client";
    case Source::ap: return "AP";
    case Source::sensor: return "sensor";
    case Source::mist: return "Mist";
    case Source::operator_: return "operator";
    }
    return "sensor";
}

std::string_view title(Category category) {
    switch (category) {
    case Category::connection: return "Connection";
    case Category::security: return "Keys and EAP";
    case Category::roaming: return "Roaming";
    case Category::action: return "Action";
    case Category::anomaly: return "Anomaly";
    case Category::search: return "Search";
    case Category::mist: return "Mist";
    case Category::mark: return "Mark";
    }
    return "Connection";
}

std::string_view name(Severity severity) {
    switch (severity) {
    case Severity::success: return "success";
    case Severity::normal: return "normal";
    case Severity::notice: return "notice";
    case Severity::failure: return "failure";
    }
    return "normal";
}

namespace {

// The fields of two rows but their words and Mist event.
bool sameFrame(const TimelineEntry& a, const TimelineEntry& b) {
    // The id counts too, so a row that moved to another place is a changed row. A NaN time equals
    // nothing, not even itself, so a list with such a row is never taken for the shown one.
    return a.id == b.id && a.time == b.time && a.frame == b.frame && a.radio == b.radio && a.source == b.source &&
           a.category == b.category && a.severity == b.severity;
}

// A live build compares its rows with the shown timeline's, which mostly share their Mist events:
// the same event is not read field by field.
bool sameMistEvent(const MistClientEvent* a, const MistClientEvent* b) {
    // Two absent events are equal through the pointer test; one absent and one present are not.
    return a == b || (a && b && *a == *b);
}

// Row `a`, with the words and the Mist event it has or will take, against `b`; no event is read of
// rows that differ already. `Words` is a row or the words a cache keeps for one.
template <typename Words>
bool sameRow(const TimelineEntry& a, const Words& words, const MistClientEvent* event, const TimelineEntry& b) {
    return sameFrame(a, b) && words.title == b.title && words.detail == b.detail && words.raw == b.raw &&
           sameMistEvent(event, b.mistEvent.get());
}

} // namespace

// The row serves as its own words here, while Rows::same passes the words a cache holds. Both go
// through sameRow, so a row compares the same before and after its words are copied in.
bool operator==(const TimelineEntry& a, const TimelineEntry& b) { return sameRow(a, a, a.mistEvent.get(), b); }

// ---- event style ----

namespace {

// One overload a kind, so that a new kind of event does not compile without a style.
struct EventStyle {
    using Style = std::pair<Category, Severity>;
    static Severity failureIf(bool failed) { return failed ? Severity::failure : Severity::normal; }
    // A status that is absent is not a failure: the result is false for none as for 0.
    static bool nonZero(const Kind::Int& status) { return status && *status != 0; }

    // The algorithm goes along with the status because a nonzero status does not refuse in every
    // exchange: in SAE, status 76 asks for an anti-clogging token.
    Style operator()(const Kind::Authentication& k) const {
        return {Category::connection, failureIf(Codes::isAuthenticationRefusal(k.algorithm, k.status))};
    }
    Style operator()(const Kind::AssociationRequest&) const { return {Category::connection, Severity::normal}; }
    // A response whose status could not be read counts as a success, as nonZero is false for none.
    Style operator()(const Kind::AssociationResponse& k) const {
        return {Category::connection, nonZero(k.status) ? Severity::failure : Severity::success};
    }
    Style operator()(const Kind::Deauthentication&) const { return {Category::connection, Severity::failure}; }
    Style operator()(const Kind::Disassociation&) const { return {Category::connection, Severity::failure}; }
    Style operator()(const Kind::StaleDisconnect&) const { return {Category::connection, Severity::normal}; }
    Style operator()(const Kind::BtmRequest& k) const {
        return {Category::roaming, k.disassociationImminent == true ? Severity::notice : Severity::normal};
    }
    Style operator()(const Kind::BtmResponse& k) const {
        return {Category::roaming, nonZero(k.status) ? Severity::notice : Severity::normal};
    }
    Style operator()(const Kind::RadioMeasurement&) const { return {Category::roaming, Severity::normal}; }
    Style operator()(const Kind::NeighborReportResponse&) const { return {Category::roaming, Severity::normal}; }
    Style operator()(const Kind::BtmQuery&) const { return {Category::roaming, Severity::normal}; }
    Style operator()(const Kind::NeighborReportRequest&) const { return {Category::roaming, Severity::normal}; }
    Style operator()(const Kind::FtAction& k) const { return {Category::roaming, failureIf(nonZero(k.status))}; }
    Style operator()(const Kind::SaQuery&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EncryptedSAQuery&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EapolKey&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EapRequest&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EapResponse&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EapolStart&) const { return {Category::security, Severity::normal}; }
    Style operator()(const Kind::EapSuccess&) const { return {Category::security, Severity::success}; }
    Style operator()(const Kind::EapFailure&) const { return {Category::security, Severity::failure}; }
    Style operator()(const Kind::EapolLogoff&) const { return {Category::security, Severity::notice}; }
    Style operator()(const Kind::EncryptedLogoff&) const { return {Category::security, Severity::notice}; }
    Style operator()(const Kind::ProtectedAction&) const { return {Category::action, Severity::normal}; }
    Style operator()(const Kind::Action&) const { return {Category::action, Severity::normal}; }
    Style operator()(const Kind::EncryptedBlockAckSetup&) const { return {Category::action, Severity::normal}; }
    // A station that announces one receive stream can be sent only one spatial stream, which
    // limits its rate; hence the notice.
    Style operator()(const Kind::OperatingMode& k) const {
        return {Category::action, k.mode.rxStreams == 1 ? Severity::notice : Severity::normal};
    }
};

} // namespace

std::pair<Category, Severity> TimelineEntry::eventStyle(const Event::Kind& kind) {
    return std::visit(EventStyle{}, kind.value);
}

// ---- pairing encrypted Block Ack setups ----

std::map<std::size_t, TimelineEntry::BlockAckSetup> TimelineEntry::blockAckSetups(
    const ChunkedList<Event>& events, const std::vector<SetupFrames::Request>& requests, double blockAckAnswer) {
    // Positions in `events`, not copies. They become the keys of the result, by which EventDetail
    // finds the setup of the event it is at.
    std::vector<std::size_t> setups;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind.is<Kind::EncryptedBlockAckSetup>()) setups.push_back(i);

    // A setup answers the candidate before it when it came from the other side in time.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // A matched pair uses up both setups, so an answer cannot also be the request of the next
    // pair. Otherwise only one is passed over: with the client at 0 and 0.02 s and the AP at 0.03
    // s, the first finds no answer from the other side, and the second is paired with the third if
    // the limit allows. The condition `k + 1 < size` also covers an empty list and a last setup
    // without a partner.
    for (std::size_t k = 0; k + 1 < setups.size();) {
        const Event& a = events[setups[k]];
        const Event& b = events[setups[k + 1]];
        // The microsecond on top absorbs the rounding in the difference of two session times, so
        // an answer exactly at the limit still counts.
        if (a.fromClient != b.fromClient && b.time - a.time <= blockAckAnswer + 1e-6) {
            pairs.emplace_back(setups[k], setups[k + 1]);
            k += 2;
        } else {
            k += 1;
        }
    }

    // Each side's Block Ack Requests in the order they came, and whether their times ascend (then
    // the first after a time is found by bisection).
    std::vector<const SetupFrames::Request*> bySide[2];
    for (const auto& request : requests) bySide[request.fromClient ? 1 : 0].push_back(&request);
    // Bisection needs an ordered list. The test is written as a negated `<=`, so a NaN counts as
    // out of order, while equal times do not.
    bool ascending[2] = {true, true};
    for (int side = 0; side < 2; ++side)
        for (std::size_t i = 0; i < bySide[side].size(); ++i)
            if (std::isnan(bySide[side][i]->time) || (i > 0 && !(bySide[side][i - 1]->time <= bySide[side][i]->time)))
                ascending[side] = false;

    // The first request of the side strictly between the setup and the next setup of that side.
    const auto tidBetween = [&](int side, double from, double to) -> std::optional<std::int64_t> {
        const auto& list = bySide[side];
        std::size_t i = 0;
        if (ascending[side]) {
            // upper_bound finds the first request strictly after `from`, so one at the same time
            // as the setup is passed over. If this one is not before `to`, no later one can be.
            i = static_cast<std::size_t>(
                std::upper_bound(list.begin(), list.end(), from,
                                 [](double t, const SetupFrames::Request* r) { return t < r->time; }) -
                list.begin());
            if (i < list.size() && list[i]->time < to) return list[i]->tid;
            return std::nullopt;
        }
        // Without an order no bisection is possible: the first in the order of arrival that lies
        // between the two times is taken.
        for (; i < list.size(); ++i)
            if (list[i]->time > from && list[i]->time < to) return list[i]->tid;
        return std::nullopt;
    };

    std::map<std::size_t, BlockAckSetup> result;
    // The pairs are walked from the last to the first, so that the next setup request of the same
    // side is already known; the last one has no upper bound. With client requests at 10 and 20 s
    // and Block Ack Requests at 12 s for TID 0 and 21 s for TID 5, the setup at 20 gets TID 5, and
    // then the one at 10 looks only between 10 and 20 and gets TID 0.
    double nextRequest[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
        const Event& request = events[pair->first];
        const int side = request.fromClient ? 1 : 0;
        const auto tid = tidBetween(side, request.time, nextRequest[side]);
        // Both halves carry the TID and the side of the request, so the answer's row also tells
        // who asked. The TID stays none when no Block Ack Request lies between.
        result[pair->first] = BlockAckSetup{true, tid, request.fromClient};
        result[pair->second] = BlockAckSetup{false, tid, request.fromClient};
        nextRequest[side] = request.time;
    }
    return result;
}

// ---- SA Query answers and logoffs ----

bool TimelineEntry::saQueryAnswered(const ChunkedList<Event>& events, std::size_t after, const Event& request,
                                    const SessionAnalyzer& analyzer) {
    // `after` is the position behind the request, so the walk meets only later events.
    const double timeout = analyzer.configuration.saQueryTimeout;
    for (std::size_t i = after; i < events.size(); ++i) {
        const Event& event = events[i];
        // Events come in time order: past the timeout nothing later can answer.
        if (event.time - request.time > timeout) return false;
        // An answer is a query frame that is not itself a request and comes from the other side; a
        // request of the other side in between does not count.
        const auto* query = event.kind.as<Kind::EncryptedSAQuery>();
        if (query && !query->request && event.fromClient != request.fromClient) return true;
    }
    // The events ended before the timeout did, so this false does not yet mean unanswered. The
    // caller compares the last frame's time with the timeout before it says so.
    return false;
}

// Holds only for the client's own deauthentications and disassociations. A frame at the very time
// of a logoff does not follow it; the caller looks for that case in the set itself.
bool TimelineEntry::followsLogoff(const Event& event, const std::set<double>& logoffs) {
    if (!event.fromClient || !(event.kind.is<Kind::Deauthentication>() || event.kind.is<Kind::Disassociation>()))
        return false;
    // A logoff t with t < time ≤ t + 1: the first logoff not before time − 1, if it lies before time.
    const auto t = logoffs.lower_bound(event.time - 1);
    // With a logoff at 10.0 and a frame at 10.4 the search from 9.4 finds 10.0, which lies before
    // the frame and within a second of it. The last test repeats the bound as t + 1, since
    // rounding can make it differ from time - 1.
    return t != logoffs.end() && *t < event.time && event.time <= *t + 1;
}

// ---- the build ----

namespace {

// The present, non-empty parts joined.
std::string joinParts(std::initializer_list<std::optional<std::string_view>> parts, std::string_view separator) {
    // A separator goes in only once something has been written, so "a", none, "" and "b" give "a,
    // b". The parts are views: strings made inside the braces of a call last until its full
    // expression ends, so the result must be a string of its own.
    std::string out;
    for (const auto& part : parts) {
        if (!part || part->empty()) continue;
        if (!out.empty()) out += separator;
        out += *part;
    }
    return out;
}

// Mist stamps whole seconds: such a row sorts after the frames of its second, and still shows it.
double mistSortKey(double macTime, double sensorTime) {
    // The Mac time decides whether the stamp is whole, since the clock's offset leaves the sensor
    // time with a fraction. A stamp of 1000 that falls at 50.25 s sorts at 51.249, after a frame
    // at 51.1, while its row still shows 50.25. A stamp with a fraction keeps its own time.
    return std::isfinite(macTime) && std::floor(macTime) == macTime ? sensorTime + 0.999 : sensorTime;
}

// Whether a Mist client event matches a logoff: by its reason's kind, a Mist deauthentication
// within a window around the logoff, any other within 1.1 s of it.
bool matchesLogoff(const MistClientEvent& event, double sensorTime, const std::set<double>& logoffs) {
    // Without a reason code, or with one the table does not know, there is no kind to judge by and
    // so no match.
    if (!event.reasonCode) return false;
    const auto& table = ReasonCode::table();
    const auto row = table.find(*event.reasonCode);
    if (row == table.end()) return false;
    const bool state = row->second.kind == ReasonCode::Kind::state;
    if (state && event.type != "CLIENT_DEAUTHENTICATED") return false;
    // Logoffs t with t − 1.1 ≤ time ≤ t + 2.0 (state), or |time − t| ≤ 1.1.
    const double low = state ? sensorTime - 2.0 : sensorTime - 1.1;
    // The set ascends, so the walk starts at the earliest logoff that can match and stops at the
    // first too late. For an event at 100 s a state reason accepts logoffs from 98 to 101.1 s, any
    // other from 98.9 to 101.1 s. The full condition is tested again inside because `low` is
    // rounded.
    for (auto t = logoffs.lower_bound(low); t != logoffs.end(); ++t) {
        if (state ? *t - 1.1 > sensorTime : *t - sensorTime > 1.1) break;
        if (state ? *t - 1.1 <= sensorTime && sensorTime <= *t + 2.0 : std::fabs(sensorTime - *t) <= 1.1) return true;
    }
    return false;
}

Severity apEventSeverity(const MistAPEvent& event) {
    using K = MistAPEvent::Kind;
    switch (event.kind) {
    case K::restarted:
    case K::restartedByUser:
    case K::cloudLost:
    case K::radar:
    case K::configFailed:
    case K::upgradeFailed:
    case K::beaconStuck:
    case K::portDown: return Severity::failure;
    case K::cloudBack:
    case K::portUp: return Severity::normal;
    case K::configuredByUser:
    case K::upgradeStarted:
    case K::upgraded: return Severity::notice;
    // Radio management that leaves channel and width as they were is routine; a change of either
    // can move clients, so it is a notice.
    case K::rrm: return event.channelChanged() || event.widthChanged() ? Severity::notice : Severity::normal;
    }
    return Severity::normal;
}

// The rows as they are made, each with the time it sorts by. A row whose words a session's cache
// keeps (and its Mist event, which the session's events hold) takes them only once the rows are
// finished: a live build mostly makes the rows on screen again, and copying then dropping the words
// of every Mist row would cost more the longer the session has polled.
class Rows {
public:
    // Room for `count` rows up front: the count is known, and moving every row at each growth of the
    // list would cost more the longer the session.
    explicit Rows(std::size_t count) {
        // Only a reservation: a source that adds fewer rows than counted, because some are
        // filtered out, leaves the room unused.
        entries_.reserve(count);
        keys_.reserve(count);
        kept_.reserve(count);
    }

    void add(TimelineEntry&& entry, double key) {
        keys_.push_back(key);
        entries_.push_back(std::move(entry));
        // An empty Kept marks a row that holds its own words; the three lists must grow together,
        // as one index reads them all.
        kept_.push_back({});
    }
    // `entry` without its words, which `words` holds until the rows are finished, nor its Mist
    // event (`event`, if any), which `eventsOwner` of finished() keeps.
    void addKept(TimelineEntry&& entry, double key, const TimelineEntry::RowWords& words,
                 const MistClientEvent* event) {
        keys_.push_back(key);
        entries_.push_back(std::move(entry));
        // Only addresses are stored, so the words and the event must stay in place until
        // finished() has run. buildUnlessShown sees to this by holding the shared lists to its
        // end.
        kept_.push_back({&words, event});
    }

    // Sorted by key, equal keys in the order made, and numbered; none when they would equal `like`'s
    // rows. Each source's rows come mostly in time order, so the list is a few ascending runs (a long
    // session's Mist rows one of them): the runs are merged pairwise, earlier run first on equal
    // keys, which orders the rows as a stable sort would without sorting each run again.
    std::optional<std::vector<TimelineEntry>> finished(const std::vector<TimelineEntry>* like,
                                                       const std::shared_ptr<const void>& eventsOwner) && {
        // The work is done on indices, and the rows themselves move only once, at the end. That
        // also leaves them whole for the comparison with the shown ones.
        const std::size_t count = entries_.size();
        const auto before = [&](std::size_t a, std::size_t b) { return TimeOrder::before(keys_[a], keys_[b]); };
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Keys 1, 4, 2, 3 give the starts 0 and 2 and the end 4; one merge then puts the rows in
        // the order 0, 2, 3, 1. Without rows the list is {0, 0}, which already counts as a single
        // run, so nothing is merged.
        std::vector<std::size_t> runs{0}; // where each run starts, then the count
        // Only a key strictly before its neighbour starts a run, so equal keys stay in one run in
        // the order made.
        for (std::size_t index = 1; index < count; ++index)
            if (before(index, index - 1)) runs.push_back(index);
        runs.push_back(count);
        std::vector<std::size_t> merged(count);
        while (runs.size() > 2) {
            std::vector<std::size_t> next{0};
            // With an odd number of runs the last has no partner: `upTo` is then its own end, and
            // the merge with an empty range copies it. That copy is needed, since `merged` becomes
            // the order for the next pass.
            for (std::size_t run = 0; run + 1 < runs.size(); run += 2) {
                const auto from = order.begin() + static_cast<std::ptrdiff_t>(runs[run]);
                const auto middle = order.begin() + static_cast<std::ptrdiff_t>(runs[run + 1]);
                const std::size_t upTo = run + 2 < runs.size() ? runs[run + 2] : runs[run + 1];
                std::merge(from, middle, middle, order.begin() + static_cast<std::ptrdiff_t>(upTo),
                           merged.begin() + static_cast<std::ptrdiff_t>(runs[run]), before);
                next.push_back(upTo);
            }
            order.swap(merged);
            runs = std::move(next);
        }
        // The ids are set before the comparison below, because sameFrame compares them too. They
        // run from 0 in the sorted order.
        for (std::size_t place = 0; place < count; ++place)
            entries_[order[place]].id = static_cast<std::int64_t>(place);
        // Lists of different lengths cannot be equal, so no row is read. Two empty lists are equal
        // and give none.
        if (like && like->size() == count) {
            std::size_t place = 0;
            while (place < count && same(order[place], (*like)[place])) ++place;
            if (place == count) return std::nullopt;
        }
        std::vector<TimelineEntry> sorted;
        sorted.reserve(order.size());
        // From here on the rows are moved out, which is why finished() can be called only on an
        // rvalue. Kept words are copied, as the cache goes on holding them.
        for (const auto index : order) {
            sorted.push_back(std::move(entries_[index]));
            if (const auto& kept = kept_[index]; kept.words) {
                auto& entry = sorted.back();
                entry.title = kept.words->title;
                entry.detail = kept.words->detail;
                entry.raw = kept.words->raw;
                // With an owner the pointer shares the owner's lifetime while pointing at the one
                // event, so no event is copied. Without one the row needs a copy of its own, since
                // nothing would keep the list alive. Mist AP rows have words but no event here.
                if (kept.event)
                    entry.mistEvent = eventsOwner ? std::shared_ptr<const MistClientEvent>(eventsOwner, kept.event)
                                                  : std::make_shared<const MistClientEvent>(*kept.event);
            }
        }
        return sorted;
    }

private:
    struct Kept {
        const TimelineEntry::RowWords* words = nullptr; // none: the row holds its own
        const MistClientEvent* event = nullptr;
    };

    // Whether the row at `index`, numbered, is `shown` as it will be finished.
    bool same(std::size_t index, const TimelineEntry& shown) const {
        // A row with kept words still has empty texts of its own, so comparing it directly would
        // find a difference where the finished row has none.
        const TimelineEntry& entry = entries_[index];
        const Kept& kept = kept_[index];
        if (!kept.words) return entry == shown;
        return sameRow(entry, *kept.words, kept.event, shown);
    }

    // Parallel lists: index i of each belongs to the i-th row made, not to its place in the sorted
    // order.
    std::vector<TimelineEntry> entries_;
    std::vector<double> keys_;
    std::vector<Kept> kept_;
};

// Leaves the id and the Mist event at their defaults: finished() sets the id, and the event is
// attached later where there is one. Callers pass frame 0 and no radio for a row that comes from
// no frame.
TimelineEntry row(double time, std::int64_t frame, std::optional<Radio> radio, Source source, Category category,
                  Severity severity, SharedText title, SharedText detail, SharedText raw) {
    TimelineEntry entry;
    entry.time = time;
    entry.frame = frame;
    entry.radio = radio;
    entry.source = source;
    entry.category = category;
    entry.severity = severity;
    entry.title = std::move(title);
    entry.detail = std::move(detail);
    entry.raw = std::move(raw);
    return entry;
}

// Without a channel the band's name has to do, and without that the text is empty, which joinParts
// leaves out.
std::string placeOf(const MistClientEvent& event) {
    if (!event.channel) return mistBandName(event.band).value_or("");
    return Notation::channelText(MistEventKind::band(event.band), *event.channel, 0, true);
}

// Looks the entry up in place and returns a pointer into the table, so an entry with its
// per-second records is not copied. Null stands for no BSSID as well as for one the table does not
// have.
const BSSEntry* entryOf(const SessionAnalyzer& analyzer, const std::optional<MACAddress>& bssid) {
    if (!bssid) return nullptr;
    const auto found = analyzer.table.entries.find(*bssid);
    return found == analyzer.table.entries.end() ? nullptr : &found->second;
}

// The detail of a seen event beyond its words, by its kind.
struct EventDetail {
    // References only: an EventDetail is made for one event and is gone at the end of the same
    // statement.
    const SessionAnalyzer& analyzer;
    const LinkAnalyzer& link;
    const ChunkedList<Event>& events;
    // Also the key into `setups`, so both must refer to the same list of events.
    std::size_t index;
    const std::vector<TimedMistEvent>& mist;
    std::optional<double> lastMistSample;
    const APNames& apNames;
    const std::map<std::size_t, TimelineEntry::BlockAckSetup>& setups;
    double lastFrameTime;

    const Event& event() const { return events[index]; }

    // Management frame protection hid the reason; an unprotected frame that lacks one hid nothing.
    bool reasonHidden(const Kind::Int& reason, bool reasonAbsent) const { return !reason && !reasonAbsent; }

    // Runs on a row that already has the words of its kind. Some branches replace the detail and
    // some add to it, and a kind without a branch keeps its words.
    void apply(TimelineEntry& entry) const {
        const auto& kind = event().kind;
        if (const auto* k = kind.as<Kind::Deauthentication>()) {
            if (reasonHidden(k->reason, k->reasonAbsent)) entry.detail = pmfReason();
        } else if (const auto* k = kind.as<Kind::Disassociation>()) {
            if (reasonHidden(k->reason, k->reasonAbsent)) entry.detail = pmfReason();
        } else if (const auto* k = kind.as<Kind::StaleDisconnect>()) {
            if (reasonHidden(k->reason, k->reasonAbsent)) entry.detail = pmfReason();
            const auto label = event().ap ? apNames.label(*event().ap) : std::string("?");
            // The detail is by now either the reason's words or the text on the hidden reason. The
            // BSS goes before it, and an empty detail leaves no stray comma.
            entry.detail = joinParts({"on a BSS the client had left (" + label + ")", entry.detail}, ", ");
        } else if (kind.is<Kind::BtmRequest>() || kind.is<Kind::NeighborReportResponse>()) {
            entry.detail = joinParts({TimelineEntry::btmText(event().btm, beaconInterval()),
                                      event().candidates ? TimelineEntry::candidatesText(*event().candidates, apNames)
                                                         : std::string()},
                                     "; ");
        } else if (const auto* k = kind.as<Kind::ProtectedAction>()) {
            if (k->body) entry.detail = actionFrame(*k->body);
        } else if (const auto* k = kind.as<Kind::EncryptedSAQuery>()) {
            // A request has three outcomes: answered, unanswered once the frames run past the
            // timeout, and still open, where nothing is added because an answer may yet come. With
            // a timeout of 1 s and a last frame 0.4 s after the request, the detail stays as it
            // is.
            if (k->request) {
                if (TimelineEntry::saQueryAnswered(events, index + 1, event(), analyzer))
                    entry.detail += "; answered";
                else if (lastFrameTime - event().time > analyzer.configuration.saQueryTimeout)
                    entry.detail += "; unanswered, the AP had dropped the keys";
            }
        } else if (const auto* k = kind.as<Kind::EapResponse>()) {
            if (k->tlsAlert)
                entry.detail += "; a TLS alert, the client ended the TLS handshake as it does when it refuses the "
                                "server\u2019s certificate";
        } else if (kind.is<Kind::EncryptedBlockAckSetup>()) {
            // A setup without a partner is not in the map and keeps the general words.
            if (const auto setup = setups.find(index); setup != setups.end())
                std::tie(entry.title, entry.detail) = setup->second.words();
        }
    }

    std::string pmfReason() const { return TimelineEntry::pmfReasonText(event(), mist, lastMistSample); }

    // A BSS transition request counts its timer in beacon intervals, so its text needs the AP's
    // interval to speak of time. None when the table lacks the AP or no beacon of it is stored.
    std::optional<std::int64_t> beaconInterval() const {
        const auto* entry = entryOf(analyzer, event().ap);
        if (!entry) return std::nullopt;
        const auto* beacon = entry->beaconBox.get();
        return beacon ? beacon->interval : std::nullopt;
    }

    std::string actionFrame(std::int64_t size) const {
        const auto* entry = entryOf(analyzer, event().ap);
        // An unknown AP, an AP without an SSID and a hidden SSID all count as missing. The length
        // is then 0, and the separate flag keeps that apart from a real length.
        const bool missing = !entry || !entry->ssid || entry->ssid->isHidden();
        const std::size_t length = missing ? 0 : entry->ssid->bytes.size();
        bool ftOverDS = false;
        // The client's latest profile goes before the BSS's own record; the BSS is asked only when
        // that profile names no mobility domain, and with neither the answer is false.
        const auto& profiles = link.profiles();
        if (!profiles.empty() && profiles.back().mobilityDomain)
            ftOverDS = profiles.back().mobilityDomain->ftOverDS;
        else if (entry && entry->mobilityDomain)
            ftOverDS = entry->mobilityDomain->ftOverDS;
        return TimelineEntry::actionFrameText(size, event().fromClient, length, missing, ftOverDS);
    }
};

// The words of Mist client events' rows, made one after another. A session's events mostly name
// one network and one channel: their words are made once for each run of events that share them
// rather than for every event.
class MistRowWords {
public:
    TimelineEntry::MistWords::Made operator()(const MistClientEvent& event) {
        auto words = MistEventKind::words(event);
        // The SSID Mist reports sits among our words in the detail: isolated.
        const bool hasSSID = event.ssid && !event.ssid->empty();
        // An event without an SSID leaves the kept text alone, so A, none, A isolates A once. At
        // the start ssid_ is none, which differs from every name.
        if (hasSSID && ssid_ != *event.ssid) {
            ssidText_ = isolated(*event.ssid);
            ssid_ = *event.ssid;
        }
        // Band and channel together form the key, since the same channel number can occur in more
        // than one band. A missing band or channel is compared like any other value.
        if (!place_ || place_->first != event.band || place_->second != event.channel) {
            placeText_ = placeOf(event);
            place_.emplace(event.band, event.channel);
        }
        TimelineEntry::MistWords::Made made;
        // Reads words.detail through a view, so this has to come before the detail is moved into
        // eventDetail below.
        made.detail = joinParts(
            {words.detail, hasSSID ? std::optional<std::string_view>(ssidText_) : std::nullopt, placeText_}, ", ");
        made.title = std::move(words.title);
        made.raw = event.type.value_or("mist event");
        made.severity = words.severity;
        made.eventDetail = std::move(words.detail);
        return made;
    }

private:
    std::optional<std::string> ssid_;
    std::string ssidText_;
    std::optional<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> place_;
    std::string placeText_;
};

} // namespace

// One entry for each event, stamped or not, so that the index of an event is also the index of its
// words.
TimelineEntry::MistWords::List TimelineEntry::MistWords::make(const std::vector<MistClientEvent>& events) {
    List made;
    made.reserve(events.size());
    MistRowWords words;
    for (const auto& event : events) made.push_back(words(event));
    return made;
}

std::shared_ptr<const TimelineEntry::MistWords::List> TimelineEntry::MistWords::of(
    const std::vector<MistClientEvent>& events, const std::shared_ptr<const void>& owner) {
    // A copy, so the last words stay alive while the new list is made from them, also once the new
    // one has taken their place.
    const auto last = kept_.last();
    // A hit goes by the list's address and not by its content, so a list that is changed in place
    // must not be passed again under the same address. New events have to come as a new list.
    if (last.items == &events && last.made) return last.made;
    const std::vector<MistClientEvent>* lastEvents = last.items;
    const std::shared_ptr<const List>& lastMade = last.made;
    // Another list: most of its events are the last one's, found again by their stamps.
    std::unordered_multimap<double, std::size_t> earlier;
    if (lastEvents && lastMade) {
        earlier.reserve(lastEvents->size());
        // An event without a stamp goes under 0, and adding 0.0 turns -0 into +0, so that both
        // sides form the same key. The stamp only narrows the search, as several events can share
        // a second; full equality decides below. A NaN stamp finds nothing, and its words are made
        // again.
        for (std::size_t index = 0; index < lastEvents->size(); ++index)
            earlier.emplace((*lastEvents)[index].timestamp.value_or(-0.0) + 0.0, index);
    }
    auto made = std::make_shared<List>();
    made->reserve(events.size());
    // Called only for events the last list lacks, so the runs of shared names may have gaps. That
    // does no harm, as the functor compares each event with what it holds.
    MistRowWords words;
    for (const auto& event : events) {
        const Made* found = nullptr;
        const auto [from, to] = earlier.equal_range(event.timestamp.value_or(-0.0) + 0.0);
        for (auto it = from; it != to && !found; ++it)
            if ((*lastEvents)[it->second] == event) found = &(*lastMade)[it->second];
        made->push_back(found ? *found : words(event));
    }
    std::shared_ptr<const List> shared = std::move(made);
    // Without an owner nothing is kept, as the cache would have nothing to tie the list's address
    // to.
    if (owner) kept_.keep(owner, events, shared);
    return shared;
}

TimelineEntry::MistAPWords::Shown TimelineEntry::MistAPWords::make(const std::vector<MistAPEvent>& events) {
    Shown shown;
    // `shown` decides which events get a row, so the words belong to the indices of shown.events
    // and not to those of the list passed in. Both are stored together for that reason.
    shown.events = MistAPEvent::shown(events);
    shown.words.reserve(shown.events.size());
    for (const auto& event : shown.events) {
        const auto ap = event.ap.description();
        const auto more = event.detail();
        shown.words.push_back({event.title(), joinParts({"AP " + ap, more}, ", "),
                               fmt::format("mist ap event type={} ap={}", MistAPEvent::rawValue(event.kind), ap),
                               apEventSeverity(event)});
    }
    return shown;
}

std::shared_ptr<const TimelineEntry::MistAPWords::Shown> TimelineEntry::MistAPWords::of(
    const std::vector<MistAPEvent>& events, const std::shared_ptr<const void>& owner) {
    // Unlike the client events' cache, another list has all its words made again.
    if (const auto last = kept_.last(); last.items == &events && last.made) return last.made;
    std::shared_ptr<const Shown> made = std::make_shared<const Shown>(make(events));
    if (owner) kept_.keep(owner, events, made);
    return made;
}

// Returns none when the finished rows equal `shown`, so the caller can leave its list as it is.
// Row times and all comparisons are on the sensor's clock; Mist's events and the marks come on the
// Mac's and are converted. Rows with equal keys keep the order in which they are added, so the
// order of the numbered steps settles ties: an anomaly at the time of its frame's event comes
// after it, and a roam after both.
std::optional<std::vector<TimelineEntry>> TimelineEntry::buildUnlessShown(
    const std::vector<TimelineEntry>* shown, const SessionAnalyzer& analyzer,
    const std::vector<MistClientEvent>& mistEvents, const std::vector<MistAPEvent>& apEvents,
    const std::optional<std::set<double>>& givenLogoffs, std::optional<double> lastMistSample, double slowRoam,
    const std::vector<SessionMetadata::Mark>& marks, const std::vector<HintFacts::Disconnect>& disconnectsNotFromAP,
    const std::vector<HintFacts::RoamFact>& roamFacts, const APNames& apNames, double end, bool running,
    const ClockModel& clock, std::shared_ptr<const void> mistEventsOwner, MistWords* mistWords, MistAPWords* apWords,
    const std::shared_ptr<const void>& apEventsOwner) {

    // The cache needs an owner; without one the words are made for this build alone. Either way
    // the shared pointer stays here until finished() has read the words the rows point to.
    const auto shownAP = apWords && apEventsOwner ? apWords->of(apEvents, apEventsOwner)
                                                  : std::make_shared<const MistAPWords::Shown>(MistAPWords::make(apEvents));
    const auto& shownAPEvents = shownAP->events;
    const auto allRoams = analyzer.clientRoams.allRoams();
    Rows rows(mistEvents.size() + shownAPEvents.size() + analyzer.anomalies.size() + 2 * analyzer.searches.size() +
              marks.size() + allRoams.size() +
              (analyzer.client ? analyzer.client->events().size() + analyzer.client->anomalies().size() : 0));

    std::optional<double> firstFrameTime;
    // The 0 is only a start value, and anyLast tells it from a real time, so a first last time
    // below 0 is still taken. Without frames it stays 0.
    double lastFrameTime = 0;
    bool anyLast = false;
    for (const auto radio : allRadios) {
        const auto* summary = analyzer.frames.find(radio);
        if (!summary) continue;
        if (summary->firstTime && (!firstFrameTime || *summary->firstTime < *firstFrameTime))
            firstFrameTime = summary->firstTime;
        if (summary->lastTime && (!anyLast || *summary->lastTime > lastFrameTime)) {
            lastFrameTime = *summary->lastTime;
            anyLast = true;
        }
    }

    // 1. Logoffs.
    std::set<double> logoffs;
    // Logoffs worked out by the caller are used as they are, also when the set is empty; only none
    // has them derived here, with the BSSIDs that Mist's events name.
    if (givenLogoffs) {
        logoffs = *givenLogoffs;
    } else {
        std::set<MACAddress> mistBSSIDs;
        for (const auto& event : mistEvents)
            if (event.bssid) mistBSSIDs.insert(*event.bssid);
        logoffs = HintEngine::endedDisconnects(analyzer, mistBSSIDs);
    }

    // 2. Mist client events.
    std::vector<TimedMistEvent> mist;
    for (const auto& event : mistEvents)
        if (event.timestamp) mist.push_back({&event, clock.sensorTime(*event.timestamp)});
    // Without a cache the words are this build's own, and move into the rows.
    MistWords::List own;
    std::shared_ptr<const MistWords::List> kept;
    if (mistWords)
        kept = mistWords->of(mistEvents, mistEventsOwner);
    else
        own = MistWords::make(mistEvents);
    for (const auto& timed : mist) {
        const auto& event = *timed.event;
        const double at = timed.time;
        // A running session shows everything. With an end at 1000 s an event at 1000.9 is shown,
        // the second allowing for whole-second stamps. One at 1040 is shown if the association it
        // tells of began 50 s before, at 990, but not if 20 s before, at 1020; after 1060 nothing
        // is.
        const bool shown = running || at < end + 1 ||
                           (at <= end + 60 && event.sinceAssociation && at - *event.sinceAssociation <= end);
        if (!shown) continue;
        // Taken from the address, because `mist` leaves out events without a stamp and its
        // positions do not match those of the words.
        const auto index = static_cast<std::size_t>(timed.event - mistEvents.data());
        // A match sets the severity to notice whatever the words say, so the failure that a
        // client's own logoff looks like to Mist is not shown as one.
        const auto severity = [&](const MistWords::Made& words) {
            return matchesLogoff(event, at, logoffs) ? Severity::notice : words.severity;
        };
        const double key = mistSortKey(*event.timestamp, at);
        if (kept) {
            const auto& words = (*kept)[index];
            rows.addKept(row(at, 0, std::nullopt, Source::mist, Category::mist, severity(words), {}, {}, {}), key,
                         words, &event);
            continue;
        }
        // The arguments may be evaluated in any order. That is no matter here, as the severity is
        // read from a field that none of the moves touches, and each index comes up once.
        auto entry = row(at, 0, std::nullopt, Source::mist, Category::mist, severity(own[index]),
                         std::move(own[index].title), std::move(own[index].detail), std::move(own[index].raw));
        entry.mistEvent = mistEventsOwner ? std::shared_ptr<const MistClientEvent>(mistEventsOwner, &event)
                                          : std::make_shared<const MistClientEvent>(event);
        rows.add(std::move(entry), key);
    }

    // 3. Mist AP events.
    for (std::size_t index = 0; index < shownAPEvents.size(); ++index) {
        const auto& event = shownAPEvents[index];
        const double at = clock.sensorTime(event.time);
        // Events up to 300 s before the first frame are shown, as they can explain how the session
        // began. Without a frame there is no lower bound. The negated form also drops a NaN time
        // once a first frame is known.
        if (firstFrameTime && !(at >= *firstFrameTime - 300)) continue;
        if (!running && !(at < end + 1)) continue;
        const auto& words = shownAP->words[index];
        rows.addKept(row(at, 0, std::nullopt, Source::mist, Category::mist, words.severity, {}, {}, {}),
                     mistSortKey(event.time, at), words, nullptr);
    }

    // 4. Events of the client link.
    if (analyzer.client) {
        const auto& link = *analyzer.client;
        const auto& events = link.events();
        // Made once for all events, since a setup is understood only with its neighbours.
        const auto setups = blockAckSetups(events, *link.setupFrames().blockAckRequests,
                                           analyzer.configuration.blockAckAnswer);
        // The disconnects the AP did not send, by time, to look up each event's.
        const HintFacts::DisconnectIndex notFromAP(disconnectsNotFromAP);

        for (std::size_t i = 0; i < events.size(); ++i) {
            const Event& event = events[i];
            const auto words = eventWords(event.kind, apNames);
            auto entry = row(event.time, event.frame, event.radio, event.fromClient ? Source::client : Source::ap,
                             words.category, words.severity, words.title, words.detail, explainedLine(event.kind));
            // Comes before the notes below: it may replace the detail, which would erase a note
            // added earlier.
            EventDetail{analyzer, link, events, i, mist, lastMistSample, apNames, setups, lastFrameTime}.apply(entry);
            // Covers the logoff itself and the client's own disconnects in the second after it.
            // These are expected then, so even a failure becomes a notice.
            if (logoffs.contains(event.time) || followsLogoff(event, logoffs)) {
                entry.detail += ", after the client logged off";
                entry.severity = Severity::notice;
            }
            // Asked only of frames that bear the AP's address. Both notes can apply to one row,
            // and then they follow each other in the detail.
            if (!event.fromClient && notFromAP.find(event.time)) {
                entry.detail += ", not sent by the AP";
                entry.severity = Severity::notice;
            }
            rows.add(std::move(entry), event.time);
        }
    }

    // 5. Anomalies: the client link's, then the session's.
    const auto addAnomaly = [&](const Anomaly& anomaly) {
        auto [title, detail] = anomalyWords(anomaly.kind);
        rows.add(row(anomaly.time, anomaly.frame, anomaly.radio, Source::sensor, Category::anomaly, Severity::notice,
                     std::move(title), std::move(detail), description(anomaly.kind)),
                 anomaly.time);
    };
    if (analyzer.client)
        for (const auto& anomaly : analyzer.client->anomalies()) addAnomaly(anomaly);
    for (const auto& anomaly : analyzer.anomalies) addAnomaly(anomaly);

    // 6. Searches.
    const auto unseen = analyzer.searches.empty() ? std::vector<SessionAnalyzer::UnseenRoam>() : analyzer.unseenRoams();
    for (const auto& search : analyzer.searches) {
        // The silence up to the start of the search. With the client lost at 100, the search begun
        // at 110 and the client found at 130, this row says 10 s and the row of the find says 30
        // s.
        const double silent = search.started - search.lost;
        const auto detail =
            search.followed
                ? fmt::format("not heard on capA for {:.0f} s, then capB\u2019s sweep heard it on another channel and "
                              "the radios move there",
                              silent)
                : fmt::format("not heard for {:.0f} s on either radio, so capA goes back to discovery and capB stays "
                              "on its last channel",
                              silent);
        rows.add(row(search.started, 0, std::nullopt, Source::sensor, Category::search, Severity::notice,
                     search.followed ? "Following the client" : "Searching for the client", detail,
                     fmt::format("search lost={:.3f}{}", search.lost, search.followed ? " followed" : "")),
                 search.started);
        // A search that has found nothing has only its first row.
        if (!search.found) continue;
        const double found = *search.found;
        // Matched by the exact time of the find, so unseenRoams has to hand that value on
        // unchanged. Without a match the client counts as found again, not on another AP.
        const auto roam = std::find_if(unseen.begin(), unseen.end(),
                                       [&](const SessionAnalyzer::UnseenRoam& r) { return r.found == found; });
        std::optional<std::string> channel;
        // The channel at the time of the find, as the BSS may have changed it since. If it is not
        // known the detail leaves it out.
        if (const auto* entry = entryOf(analyzer, search.bssid))
            if (const auto info = entry->channelAt(found))
                channel = Notation::channelText(info->band, info->primary, 0, true);
        auto foundDetail = joinParts(
            {roam != unseen.end() ? std::optional("a roam the sensor did not see from " + roam->from.description())
                                  : std::nullopt,
             search.bssid ? std::optional("on " + apNames.label(*search.bssid)) : std::nullopt, channel,
             fmt::format("not seen for {:.0f} s", found - search.lost)},
            ", ");
        rows.add(row(found, 0, std::nullopt, Source::sensor, Category::search, Severity::normal,
                     roam != unseen.end() ? "Client found on another AP" : "Client found again", std::move(foundDetail),
                     "found bssid=" + (search.bssid ? search.bssid->description() : std::string("?"))),
                 found);
    }

    // 7. Marks.
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const auto& mark = marks[k];
        const double at = clock.sensorTime(mark.time);
        // Marks are counted from 1 in the order given, not by time.
        auto raw = fmt::format("mark {}", k + 1);
        if (mark.text) raw += " text=\"" + *mark.text + "\"";
        rows.add(row(at, 0, std::nullopt, Source::operator_, Category::mark, Severity::normal,
                     mark.text ? "Marked: " + *mark.text : std::string("Marked"), "", std::move(raw)),
                 at);
    }

    // 8. Roams: the finished ones, then the pending one.
    for (const auto& roam : allRoams) {
        auto [detail, severity] = roamText(roam, slowRoam, apNames);
        // Facts belong to a roam by the exact start time. A roam without one keeps the plain text.
        const auto fact = std::find_if(roamFacts.begin(), roamFacts.end(),
                                       [&](const HintFacts::RoamFact& f) { return f.time == roam.start; });
        if (fact != roamFacts.end()) detail += roamFactText(*fact);
        rows.add(row(roam.start, roam.frame, roam.radio, Source::sensor, Category::roaming, severity, "Roam",
                     std::move(detail), roam.description()),
                 roam.start);
    }

    // 9. Order and ids.
    return std::move(rows).finished(shown, mistEventsOwner);
}

std::vector<TimelineEntry> TimelineEntry::build(const SessionAnalyzer& analyzer,
                                                const std::vector<MistClientEvent>& mistEvents,
                                                const std::vector<MistAPEvent>& apEvents,
                                                const std::optional<std::set<double>>& logoffs,
                                                std::optional<double> lastMistSample, double slowRoam,
                                                const std::vector<SessionMetadata::Mark>& marks,
                                                const std::vector<HintFacts::Disconnect>& disconnectsNotFromAP,
                                                const std::vector<HintFacts::RoamFact>& roamFacts,
                                                const APNames& apNames, double end, bool running,
                                                const ClockModel& clock,
                                                std::shared_ptr<const void> mistEventsOwner, MistWords* mistWords,
                                                MistAPWords* apWords,
                                                const std::shared_ptr<const void>& apEventsOwner) {
    // With no rows to compare, finished() always returns a list, so the result can be dereferenced
    // without a test.
    return *buildUnlessShown(nullptr, analyzer, mistEvents, apEvents, logoffs, lastMistSample, slowRoam, marks,
                             disconnectsNotFromAP, roamFacts, apNames, end, running, clock, std::move(mistEventsOwner),
                             mistWords, apWords, apEventsOwner);
}

} // namespace veltrane
