#include "snapshot/build/SnapshotBuild.hpp"

#include "overview/story/Story.hpp"
#include "panes/SensorListening.hpp"
#include "plots/TimeAxisModel.hpp"
#include "snapshot/NamedAPs.hpp"
#include "snapshot/TimelineEntry.hpp"

#include "decode/base/HandOff.hpp"
#include "hints/engine/Judging.hpp"
#include "hints/engine/WindowScan.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "host/Error.hpp"
#include "session/replay/ServingLink.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace veltrane::SnapshotBuild {

namespace {

// The chart series' walk a session's scan keeps between builds, handed to one build at a time.
using KeptSeriesWalk = HandOff<Series::Walk>;

// The AP names of a session's last build, handed to the next while the recorded APs are equal and
// the Mist site's devices are that very list: a site of hundreds of APs would otherwise be named
// anew at every build, about once a second. The names are those lists' alone (namedAPs).
class KeptAPNames {
public:
    Indirect<APNames> of(const std::optional<SessionMetadata>& metadata, const std::optional<MistState>& mist) {
        static const std::optional<std::vector<SessionMetadata::AP>> none;
        const auto& aps = metadata ? metadata->aps : none;
        const auto& siteAPs = metadata ? metadata->siteAPs : none;
        std::lock_guard lock(mutex_);
        // A held copy of the devices' box keeps it from being changed in place.
        const bool sameDevices = mist ? devices_ && devices_->sharesBoxWith(mist->aps) : !devices_;
        if (!names_ || !sameDevices || aps_ != aps || siteAPs_ != siteAPs) {
            names_ = apNames(namedAPs(metadata, mist));
            aps_ = aps;
            siteAPs_ = siteAPs;
            devices_.reset();
            if (mist) devices_.emplace(mist->aps);
        }
        return *names_;
    }

private:
    std::mutex mutex_;
    std::optional<std::vector<SessionMetadata::AP>> aps_;
    std::optional<std::vector<SessionMetadata::AP>> siteAPs_;
    std::optional<Indirect<std::vector<MistDeviceStats>>> devices_;
    std::optional<Indirect<APNames>> names_;
};

} // namespace

// The series the build reads: the given one, else the Mist state's; cut at now's Mac time while the
// session may still grow, so that a snapshot shows no Mist poll younger than its frames. A running
// session's scan keeps the state's cut for its next builds.
static Indirect<std::optional<MistSeries>> mistSeriesOf(const Inputs& inputs, const ClockModel& clock,
                                                         WindowScan* scan) {
    const auto cutAt = [&] { return inputs.now - clock.offsetAtSensorTime(inputs.now).value_or(0); };
    if (!*inputs.mistSeries && *inputs.mistState && scan && !inputs.finished)
        return scan->mistUntil((*inputs.mistState)->series, cutAt());
    Indirect<std::optional<MistSeries>> series = inputs.mistSeries;
    if (!*series && *inputs.mistState) series = std::optional<MistSeries>(*(*inputs.mistState)->series);
    if (!*series || inputs.finished) return series;
    return std::optional<MistSeries>((*series)->until(cutAt()));
}

static std::optional<double> recentClientSignalOf(const SessionAnalyzer& analyzer, double now, bool running,
                                                  const HintConfiguration& configuration) {
    if (!running || !analyzer.client) return std::nullopt;
    const auto first = analyzer.client->summary().firstTime;
    const double length = configuration.windowLength;
    if (!first || !(now - *first >= length)) return std::nullopt;
    return HintFacts::recentClientSignal(analyzer, now - length, now);
}

// A process-wide count, so that no two timelines a build makes share a generation whatever
// session or thread made them.
static std::uint64_t nextTimelineGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void followShown(SessionSnapshot& snapshot, const std::optional<ShownTimeline>& shown) {
    snapshot.timelineChange.generation = nextTimelineGeneration();
    if (!shown || shown->change.generation == 0) return;
    const auto& old = *shown->entries;
    const auto& timeline = *snapshot.timeline;
    const std::size_t both = std::min(old.size(), timeline.size());
    std::size_t kept = 0;
    // The shown box itself is equal without a look at its rows.
    if (&old == &timeline) kept = both;
    while (kept < both && old[kept] == timeline[kept]) ++kept;
    if (kept == old.size() && kept == timeline.size()) {
        snapshot.timeline = shown->entries;
        snapshot.timelineChange = shown->change;
        return;
    }
    snapshot.timelineChange.after = shown->change.generation;
    snapshot.timelineChange.kept = kept;
}

SessionSnapshot make(const Inputs& inputs) {
    static const ClockModel unmeasured;
    const SessionAnalyzer& analyzer = *inputs.analyzer;
    const auto& metadata = *inputs.metadata;
    const HintConfiguration& configuration = *inputs.configuration;
    const ClockModel& clock = metadata ? metadata->clock : unmeasured;
    const bool live = !inputs.finished;
    WindowScan* const scan = live ? inputs.scan : nullptr;
    const bool running = inputs.running && !inputs.finished;

    // Between the steps, of which the judging ones are the long ones.
    const auto goOn = [&stop = inputs.stop] {
        if (stop.stop_requested()) throw CancellationError();
    };
    goOn();
    const auto series = mistSeriesOf(inputs, clock, scan);
    // Prepared once for the build's facts and its scan; a running session's scan keeps it for the
    // builds that share its cut.
    std::optional<HintFacts::PreparedMist> prepared;
    if (*series && scan) {
        prepared = scan->mistPrepared(series);
    } else if (*series) {
        // The facts share the series through a held copy of its box, which keeps it unchanged.
        prepared = HintFacts::PreparedMist::of(**series);
        const auto held = std::make_shared<const Indirect<std::optional<MistSeries>>>(series);
        prepared->series = std::shared_ptr<const MistSeries>(held, &***held);
    }
    const HintFacts::PreparedMist* const preparedMist = prepared ? &*prepared : nullptr;

    // The judged window's facts and report; beside a window, the whole session judged the same way
    // (its sliding windows merged in), so that picking a window never changes the whole verdict.
    // A running session's History extends the scan's last one rather than walk the session again.
    std::shared_ptr<const HintFacts::History> collected;
    const auto earlier = scan ? scan->lastHistory() : nullptr;
    HintFacts facts = HintFacts::collectWithMist(analyzer, inputs.window, *series, configuration, clock, collected,
                                                 preparedMist, earlier.get());
    goOn();
    HintReport report = HintEngine::judgeSession(facts, analyzer, configuration, clock, live, scan, collected);
    goOn();
    std::shared_ptr<const SessionSnapshot::Whole> whole;
    ChunkedList<WindowGrades> grades;
    if (inputs.window) {
        HintFacts wholeFacts = HintFacts::collectWithMist(analyzer, std::nullopt, *series, configuration, clock,
                                                          collected, preparedMist, earlier.get());
        goOn();
        HintReport wholeReport =
            HintEngine::judgeSession(wholeFacts, analyzer, configuration, clock, live, scan, collected);
        goOn();
        grades = wholeReport.windowGrades;
        whole = std::make_shared<const SessionSnapshot::Whole>(
            SessionSnapshot::Whole{std::move(wholeFacts), std::move(wholeReport)});
    } else {
        grades = report.windowGrades;
    }

    SessionSnapshot snapshot(inputs.analyzer, whole, running);
    snapshot.metadata = inputs.metadata;
    snapshot.mist = inputs.mistState;
    snapshot.hintConfiguration = inputs.configuration;
    snapshot.judged = inputs.judged;
    snapshot.start = inputs.start;
    snapshot.now = inputs.now;
    snapshot.window = inputs.window;
    snapshot.finished = inputs.finished;
    snapshot.mistSeries = series;
    snapshot.facts = std::move(facts);
    snapshot.report = std::move(report);
    snapshot.windowGrades = std::move(grades);
    snapshot.recentClientSignal = recentClientSignalOf(analyzer, inputs.now, running, configuration);
    const HintFacts& wholeFacts = snapshot.wholeFacts();

    // A Mist state's events stand as the client knows them; only a series is cut at now. The
    // timeline's rows share them: a held copy of the state's box keeps it from being changed in place.
    std::shared_ptr<const void> mistEventsOwner;
    const std::vector<MistClientEvent>* shownEvents = nullptr;
    if (*inputs.mistState) {
        const auto held = std::make_shared<const Indirect<std::vector<MistClientEvent>>>((*inputs.mistState)->events);
        shownEvents = &**held;
        mistEventsOwner = held;
    } else {
        const auto held = std::make_shared<const std::vector<MistClientEvent>>(
            *series ? (*series)->allEvents() : std::vector<MistClientEvent>{});
        shownEvents = held.get();
        mistEventsOwner = held;
    }
    const std::vector<MistClientEvent>& mistEvents = *shownEvents;
    std::set<MACAddress> mistBSSIDs;
    for (const auto& event : mistEvents)
        if (event.bssid) mistBSSIDs.insert(*event.bssid);
    snapshot.logoffs = HintEngine::endedDisconnects(analyzer, mistBSSIDs);
    snapshot.apNames = scan ? scan->beside<KeptAPNames>()->of(metadata, *inputs.mistState)
                            : Indirect<APNames>(apNames(namedAPs(metadata, *inputs.mistState)));

    std::optional<double> lastMistSample;
    if (*series && !(*series)->samples.empty()) lastMistSample = clock.sensorTime((*series)->samples.back().time);
    static const std::vector<MistAPEvent> noAPEvents;
    static const std::vector<SessionMetadata::Mark> noMarks;
    const auto& apEvents = *series && (*series)->apEvents ? *(*series)->apEvents : noAPEvents;
    const auto& marks = metadata && metadata->marks ? *metadata->marks : noMarks;
    // A running session's scan keeps the words of the Mist rows for its next builds, those of the AP
    // events while the series is the same box: a held copy of the box keeps it unchanged.
    const auto mistWords = scan ? scan->beside<TimelineEntry::MistWords>() : nullptr;
    const auto apWords = scan ? scan->beside<TimelineEntry::MistAPWords>() : nullptr;
    const std::shared_ptr<const void> apEventsOwner =
        apWords && &apEvents != &noAPEvents ? std::make_shared<const Indirect<std::optional<MistSeries>>>(series)
                                            : nullptr;
    // Rows equal to the shown ones are not made again: the snapshot shares the shown box.
    const bool comparing = inputs.shown && inputs.shown->change.generation != 0;
    auto rows = TimelineEntry::buildUnlessShown(
        comparing ? &*inputs.shown->entries : nullptr, analyzer, mistEvents, apEvents, *snapshot.logoffs,
        lastMistSample, configuration.slowRoam, marks, wholeFacts.disconnectsNotFromAP, wholeFacts.roams,
        *snapshot.apNames, inputs.finished ? inputs.now : 0, live, clock, mistEventsOwner, mistWords.get(),
        apWords.get(), apEventsOwner);
    snapshot.timeline = rows ? Indirect<std::vector<TimelineEntry>>(std::move(*rows)) : inputs.shown->entries;
    followShown(snapshot, inputs.shown);

    goOn();
    // A running session's scan keeps the series' walk, so that the next build walks only the
    // buckets of the seconds since. One build at a time takes it: another at once starts afresh.
    const auto keptWalk = scan ? scan->beside<KeptSeriesWalk>() : nullptr;
    auto walk = keptWalk ? keptWalk->take() : nullptr;
    snapshot.series = Series::build(analyzer, inputs.window, captureTargets(metadata), inputs.start, walk);
    if (keptWalk) keptWalk->put(std::move(walk));
    snapshot.links = ServingLink::derive(analyzer, metadata ? &*metadata : nullptr);
    snapshot.radios = SessionSnapshot::radioQualities(analyzer, metadata);
    goOn();
    // The story reads the snapshot as built so far, so it comes last.
    snapshot.story = mistWords ? Story::build(snapshot, mistWords->of(mistEvents, mistEventsOwner), &mistEvents)
                               : Story::build(snapshot);
    // The time axis marks the story's lines, phase after phase.
    snapshot.timeAxis = std::make_shared<const TimeAxisModel>(
        TimeAxisModel::build(snapshot, scan ? scan->beside<TimeAxisModel::Kept>().get() : nullptr));
    return snapshot;
}

std::pair<double, double> timeBase(const SessionAnalyzer& analyzer, const SessionMetadata& metadata) {
    std::optional<double> first;
    std::optional<double> last;
    for (const Radio radio : {Radio::capA, Radio::capB}) {
        const FrameSummary* summary = analyzer.frames.find(radio);
        if (!summary) continue;
        if (summary->firstTime && (!first || *summary->firstTime < *first)) first = summary->firstTime;
        if (summary->lastTime && (!last || *summary->lastTime > *last)) last = summary->lastTime;
    }
    const auto& measurements = metadata.clock.measurements;
    const double start =
        first ? *first : metadata.started + (measurements.empty() ? 0.0 : measurements.front().offset);
    return {start, last.value_or(start)};
}

Series::Targets captureTargets(const std::optional<SessionMetadata>& metadata) {
    Series::Targets targets;
    if (!metadata) return targets;
    std::vector<const SessionMetadata::Capture*> keeping;
    for (const auto& capture : metadata->captures)
        if (capture.kind == SessionMetadata::Capture::Kind::focus ||
            capture.kind == SessionMetadata::Capture::Kind::reconnect)
            keeping.push_back(&capture);
    for (const auto* capture : keeping)
        if (capture->target) targets.bssids.insert(*capture->target);
    if (!targets.bssids.empty()) {
        targets.recorded = true;
        return targets;
    }
    for (const auto* capture : keeping) targets.bssids.merge(SensorListening::filterAddresses(capture->filter));
    return targets;
}

SessionSnapshot live(SessionAnalyzer analyzer, SessionMetadata metadata, HintConfiguration configuration,
                     std::optional<MistState> mistState, const WindowSelection& selection, bool finished,
                     WindowScan* scan, std::optional<ShownTimeline> shown, std::stop_token stop) {
    const auto [start, now] = timeBase(analyzer, metadata);
    Inputs inputs;
    inputs.analyzer = std::move(analyzer);
    inputs.metadata = std::optional<SessionMetadata>(std::move(metadata));
    inputs.start = start;
    inputs.now = now;
    inputs.finished = finished;
    inputs.running = !finished;
    inputs.window = selection.window(start, now);
    inputs.mistState = std::move(mistState);
    inputs.configuration = std::move(configuration);
    inputs.scan = scan;
    inputs.shown = std::move(shown);
    inputs.stop = std::move(stop);
    return make(inputs);
}

SessionSnapshot rejudged(const WindowSelection& selection, const SessionSnapshot& snapshot) {
    Inputs inputs;
    inputs.analyzer = snapshot.analyzer;
    inputs.metadata = snapshot.metadata;
    inputs.start = snapshot.start;
    inputs.now = snapshot.now;
    inputs.finished = snapshot.finished;
    inputs.running = snapshot.running();
    inputs.window = selection.window(snapshot.start, snapshot.now);
    inputs.mistState = snapshot.mist;
    inputs.mistSeries = snapshot.mistSeries;
    inputs.configuration = snapshot.hintConfiguration;
    inputs.shown = ShownTimeline{snapshot.timeline, snapshot.timelineChange};
    return make(inputs);
}

SessionSnapshot build(SessionAnalyzer analyzer, std::optional<SessionMetadata> metadata,
                      HintConfiguration configuration, std::optional<MistState> mistState,
                      std::optional<MistSeries> mistSeries, std::optional<TimeWindow> window, double start,
                      double now, bool finished, bool running, WindowScan* scan) {
    Inputs inputs;
    inputs.analyzer = std::move(analyzer);
    inputs.metadata = std::move(metadata);
    inputs.start = start;
    inputs.now = now;
    inputs.finished = finished;
    inputs.running = running;
    inputs.window = std::move(window);
    inputs.mistState = std::move(mistState);
    inputs.mistSeries = std::move(mistSeries);
    inputs.configuration = std::move(configuration);
    inputs.scan = scan;
    return make(inputs);
}

} // namespace veltrane::SnapshotBuild
