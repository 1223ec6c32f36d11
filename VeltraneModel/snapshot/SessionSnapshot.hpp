#pragma once

// The one value every session pane reads: the state of one session, live or recorded, up to a
// moment, with everything the panes derive their rows, charts, verdict and story from. The
// builders assemble it and nobody changes it afterwards; the views replace it whole.
//
// Snapshots are copied freely between the session store, the replay engine and the views, and a
// copy must cost the same after an hour of capture as after a minute. So every member that grows
// with the session (or with the site) sits in a copy-on-write box: a copy shares the boxes, reading
// goes through them (`snapshot.series->network`, `*snapshot.timeline`), and a builder's write
// clones only a shared box. The whole-session judgement and the time axis are shared immutable
// objects. Any thread may read a snapshot; none writes one that another thread holds.
//
// All times are on the sensor's clock unless a member says otherwise; macTime() turns them into
// the Mac's.

#include "analysis/BlockAckCounts.hpp"
#include "analysis/Direction.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "events/APNames.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/AppBuild.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistState.hpp"
#include "overview/story/StoryPhase.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"
#include "session/SessionAnalyzer.hpp"
#include "session/replay/ServingLink.hpp"
#include "snapshot/Series.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

// The shared time axis of the charts; the plot models define it, a snapshot only keeps it.
struct TimeAxisModel;

// The user's choice of the judged window.
struct WindowSelection {
    // The last so many seconds.
    struct Trailing {
        double seconds = 0;
        friend bool operator==(const Trailing&, const Trailing&) = default;
    };
    // From `start` to `end`, seconds from the session's start.
    struct Span {
        double start = 0;
        double end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // The whole session.
    struct Whole {
        friend bool operator==(const Whole&, const Whole&) = default;
    };

    std::variant<Trailing, Span, Whole> value = Whole{};

    static WindowSelection trailing(double seconds) { return {Trailing{seconds}}; }
    static WindowSelection span(double start, double end) { return {Span{start, end}}; }
    static WindowSelection whole() { return {Whole{}}; }

    // (lower, upper) in seconds from the session's start, as the charts and the store show the
    // selection; `elapsed` is now − start of the current snapshot (0 without one), `duration` the
    // session's length. A span is never shorter than 1 s, the whole session neither. Always finite:
    // a length that is not a positive finite number counts as 1 s, any other input that is not
    // finite as 0.
    std::pair<double, double> bounds(double elapsed, double duration) const;
    // The judged window in absolute times for a session from `start` up to `now`; none for the
    // whole session.
    std::optional<TimeWindow> window(double start, double now) const;

    std::size_t hashValue() const;

    friend bool operator==(const WindowSelection&, const WindowSelection&) = default;
};

// The capture quality of one sensor radio.
struct RadioQuality {
    Radio radio = Radio::capA;
    std::int64_t frames = 0; ///< decoded from this radio
    std::optional<std::int64_t> received;         ///< as the capture reported; none without statistics
    std::optional<std::int64_t> dropped;
    std::optional<std::int64_t> interfaceDropped;
    std::optional<double> dropFraction;           ///< see dropFractionOf
    std::optional<SessionMetadata::Tune> lock;    ///< the radio's last tune in the metadata
    CaptureMessages messages;                     ///< the capture's messages, shared with the analysis

    // "capA", "capB".
    std::string_view id() const { return rawValue(radio); }

    // (dropped + interfaceDropped, an absent one as 0) / received; none when `received` is absent
    // or not above 0.
    static std::optional<double> dropFractionOf(std::optional<std::int64_t> received,
                                                std::optional<std::int64_t> dropped,
                                                std::optional<std::int64_t> interfaceDropped);

    // The radio's quality from its frame summary, its capture statistics (all its runs together)
    // and its last tune in the metadata; none when the radio has none of the three.
    static std::optional<RadioQuality> of(Radio radio, const SessionAnalyzer& analyzer,
                                          const std::optional<SessionMetadata>& metadata);

    friend bool operator==(const RadioQuality&, const RadioQuality&) = default;
};

class SessionSnapshot {
public:
    // The facts and report of the whole session beside a judged window; made once per build and
    // shared by every copy.
    struct Whole {
        HintFacts facts;
        HintReport report;
    };

    // An analyzer that never saw a frame, no metadata, no whole-session judgement, not running.
    SessionSnapshot();
    // `whole` and `running` are fixed here; the builder sets every other member.
    SessionSnapshot(SessionAnalyzer analyzer, std::shared_ptr<const Whole> whole, bool running);
    // The same over an analyzer already boxed, which the snapshot shares.
    SessionSnapshot(Indirect<SessionAnalyzer> analyzer, std::shared_ptr<const Whole> whole, bool running);

    Indirect<SessionAnalyzer> analyzer; ///< every frame up to `now`
    Indirect<std::optional<SessionMetadata>> metadata;
    Indirect<HintFacts> facts;   ///< of the judged window, the whole session without one
    Indirect<HintReport> report; ///< the verdict of the judged window
    double start = 0;            ///< the session's start
    // For a live session the latest frame of either radio (`start` without one), for a recording
    // the playback position.
    double now = 0;
    Indirect<std::vector<TimelineEntry>> timeline;
    // What a view needs to tell what a new timeline changed without comparing its entries: each
    // timeline a build makes has a generation of its own, and one made after the timeline shown
    // names that one's generation and how many entries both begin with. A build that finds the
    // timeline unchanged shares the shown one's box and generation.
    struct TimelineChange {
        std::uint64_t generation = 0; ///< 0: not known (a snapshot not made by a build)
        std::uint64_t after = 0;      ///< the generation compared with; 0: none
        std::size_t kept = 0;         ///< the entries both begin with
        friend bool operator==(const TimelineChange&, const TimelineChange&) = default;
    };
    TimelineChange timelineChange;
    Indirect<std::set<double>> logoffs; ///< disconnects the client itself caused
    Indirect<Series> series;
    std::vector<ServingLink> links;
    Indirect<std::vector<RadioQuality>> radios; ///< at most one per radio, capA before capB
    Indirect<std::optional<MistState>> mist;    ///< none when Mist is not in use
    Indirect<APNames> apNames;
    Indirect<std::optional<JudgedVerdict>> judged; ///< the verdict stored with a recording
    Indirect<std::optional<MistSeries>> mistSeries;
    bool finished = false;
    Indirect<HintConfiguration> hintConfiguration;
    std::optional<TimeWindow> window; ///< the judged window in absolute times; none for the whole session
    Indirect<std::vector<StoryPhase>> story;
    std::shared_ptr<const TimeAxisModel> timeAxis; ///< none when the builder made none: readers build it
    ChunkedList<WindowGrades> windowGrades;
    std::optional<double> recentClientSignal; ///< dBm, only while a live session runs

    // Present exactly when `window` is.
    const std::shared_ptr<const Whole>& whole() const { return whole_; }
    // A live session that is still capturing.
    bool running() const { return running_; }

    // capA's quality, then capB's, each when it has one (RadioQuality::of).
    static std::vector<RadioQuality> radioQualities(const SessionAnalyzer& analyzer,
                                                    const std::optional<SessionMetadata>& metadata);

    // ---- derived ----

    // The metadata's clock model; one without measurements when there is no metadata.
    const ClockModel& clockModel() const;
    std::optional<SessionMetadata::Client> client() const;
    std::optional<SessionMetadata::Client> reference() const;
    const HintFacts& wholeFacts() const;
    const HintReport& wholeReport() const;
    // The client link's counts over `window` (the whole session without one); every count 0
    // without a client link or counts for the direction.
    BlockAckCounts blockAckCounts(Direction direction) const;
    // The same start, now, window and clock model: the time axis need not be drawn again.
    bool sameTimeAxis(const SessionSnapshot& other) const;
    std::optional<double> lastCounted() const;
    // The access points whose names label BSSIDs (snapshot/NamedAPs.hpp).
    std::vector<SessionMetadata::AP> namedAPs() const;

    // ---- times, report and stored verdict ----

    // The moment on the Mac's clock; unchanged without clock measurements.
    double macTime(double sensorTime) const;
    // "HH:mm:ss–HH:mm:ss" of the span's ends on the Mac's clock in its current time zone; once the
    // session passes midnight there, "yyyy-MM-dd HH:mm:ss–HH:mm:ss", the end dated too when its day
    // is another.
    std::string clockSpan(const TimeWindow& span) const;
    // "HH:mm:ss" of a moment on the Mac's clock, dated as clockSpan dates a window's start.
    std::string clockMoment(double sensorTime) const;
    // Whether the session's first and latest moments lie on two days in `zone`.
    bool passesMidnight(const std::string& zone) const;
    // The stored verdict against today's, when a finished recording judged whole tells otherwise:
    // "At the time: AP side (drops), by Veltrane 1.4; today: undecided".
    std::optional<std::string> judgedAtTheTime() const;
    // What the report needs of the snapshot; the store adds the recording's warnings and the
    // earlier sessions.
    SessionReport::Context sessionReport(const AppBuild& app) const;

private:
    std::shared_ptr<const Whole> whole_;
    bool running_ = false;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::WindowSelection> {
    std::size_t operator()(const veltrane::WindowSelection& selection) const noexcept { return selection.hashValue(); }
};
