#pragma once

// Making a session snapshot: one routine of fixed steps over the build's inputs (the analysis, the
// metadata, the Mist data, the thresholds, the time base and the judged window), and the three
// entry points of a live session that fill those inputs. The replay engine fills them its own way.
//
// The steps, in their order (later ones read what earlier ones made): the time base and the judged
// window (entry points only); the fixed members; the Mist series, cut at now's Mac time while the
// session is not finished; the facts and report of the judged window; the whole session's facts,
// report and window grades beside a window; the recent client signal of a running session; the
// Mist client events and logoffs; the AP names; the timeline; the chart series; the serving links;
// the radios; the story; the time axis, over the story's lines.
//
// Builds are pure computations on values and never fail, but for one given a stop: asked, it ends
// at the next step with a CancellationError, so that a long build for a session nobody shows any
// more gives its core back. Any thread may run one. The one shared
// object a build touches is the window scan of a running live session, which locks itself; a
// build is judged through it, and cuts the Mist state's series through it, only while the session
// is not finished, and must never be given the scan of another session.

#include "snapshot/Series.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistState.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <optional>
#include <stop_token>
#include <utility>

namespace veltrane {

class WindowScan;

namespace SnapshotBuild {

// The timeline of the snapshot on screen, which a build compares its own with (off the main
// thread, where the comparing costs no frame).
struct ShownTimeline {
    Indirect<std::vector<TimelineEntry>> entries;
    SessionSnapshot::TimelineChange change;
};

// Everything a build reads. The boxes are shared into the snapshot as they are, so that a build
// from an older snapshot copies none of its large members.
struct Inputs {
    Indirect<SessionAnalyzer> analyzer{SessionAnalyzer(std::nullopt, std::nullopt)};
    Indirect<std::optional<SessionMetadata>> metadata;
    double start = 0;
    double now = 0;
    bool finished = false; // nothing more will be added
    bool running = false;  // a live session still capturing
    std::optional<TimeWindow> window; // absolute; none for the whole session
    Indirect<std::optional<MistState>> mistState;
    // Given from outside (a recording's mist.json, an earlier snapshot's); none takes the Mist
    // state's series.
    Indirect<std::optional<MistSeries>> mistSeries;
    Indirect<HintConfiguration> configuration{HintConfiguration::defaults()};
    WindowScan* scan = nullptr; // the caller's; used only while not finished
    Indirect<std::optional<JudgedVerdict>> judged;
    std::optional<ShownTimeline> shown; // none: nothing to compare with
    std::stop_token stop; // none: the build runs to its end
};

// The step that gives a new timeline its generation: the shown box and generation again when the
// entries are the shown ones, else a generation of its own naming the shown one's and the entries
// both begin with.
void followShown(SessionSnapshot& snapshot, const std::optional<ShownTimeline>& shown);

// The common steps over given inputs.
SessionSnapshot make(const Inputs& inputs);

// A live session's time base: the earliest first and latest last frame of the radios; without a
// frame, the metadata's start carried onto the sensor's clock by the first clock measurement.
std::pair<double, double> timeBase(const SessionAnalyzer& analyzer, const SessionMetadata& metadata);

// The addresses the chart series mark as captured: the targets of the focus and reconnect
// captures (recorded), else the addresses their filters keep (not recorded).
Series::Targets captureTargets(const std::optional<SessionMetadata>& metadata);

// ---- the entry points ----

// From a live session's current analysis; a finished session is built without its scan.
SessionSnapshot live(SessionAnalyzer analyzer, SessionMetadata metadata, HintConfiguration configuration,
                     std::optional<MistState> mistState, const WindowSelection& selection, bool finished,
                     WindowScan* scan = nullptr, std::optional<ShownTimeline> shown = std::nullopt,
                     std::stop_token stop = {});
// The snapshot on screen judged over another window: nothing is replayed, and the time base,
// flags and Mist series stay the old snapshot's.
SessionSnapshot rejudged(const WindowSelection& selection, const SessionSnapshot& snapshot);
// From explicit parts, the window as given (an export).
SessionSnapshot build(SessionAnalyzer analyzer, std::optional<SessionMetadata> metadata,
                      HintConfiguration configuration, std::optional<MistState> mistState,
                      std::optional<MistSeries> mistSeries, std::optional<TimeWindow> window, double start,
                      double now, bool finished, bool running, WindowScan* scan = nullptr);

} // namespace SnapshotBuild
} // namespace veltrane
