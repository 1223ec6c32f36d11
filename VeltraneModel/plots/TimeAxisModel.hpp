#pragma once

// The one value the session window draws its time axis from: the lanes of traffic, loss, capture
// share, serving signal, rates and spatial streams; the graded windows, the connected and login
// stretches, the roams, the stretches in which the client was searched for, the channel load and
// the other radios heard on the client's channel; and the markers of the session story. Every
// snapshot build makes one (build) and keeps it in the snapshot; the views ask it for the readout
// at the pointer and for the small lookups below. A plain value, equal field by field, that no
// operation changes.
//
// Times are seconds of session time: seconds since the snapshot's start. A share runs from 0 to 1;
// traffic and rates are Mbit/s, signals dBm, load a channel utilisation share.

#include "analysis/BlockAckCounts.hpp"
#include "analysis/Direction.hpp"
#include "analysis/FlatMap.hpp"
#include "analysis/LinkMetrics.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/HandOff.hpp"
#include "decode/base/SharedText.hpp"
#include "hints/base/HintResults.hpp"
#include "overview/story/StoryPhase.hpp"
#include "plots/PlotPoint.hpp"
#include "snapshot/Series.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class SessionSnapshot;

// The question that judges a direction: downlink ("AP to client"), uplink ("Client to AP").
Question questionFor(Direction direction);

struct TimeAxisModel {
    // ---- nested values ----

    // One judged window of a question, drawn as a strip one window step wide around its middle.
    struct Grading {
        PlotSpan span;
        std::optional<Grade> grade; ///< none: the question was not graded in that window
        friend bool operator==(const Grading&, const Grading&) = default;
    };

    // One join attempt of the client.
    struct Login {
        PlotSpan span;
        bool failed = false; ///< ended without completing
        bool open = false;   ///< neither completed nor ended when the snapshot was made
        friend bool operator==(const Login&, const Login&) = default;
    };

    struct RoamMark {
        enum class Kind { completed, failed, incomplete, unseen };
        double time = 0;
        std::optional<double> duration; ///< s
        Kind kind = Kind::completed;
        friend bool operator==(const RoamMark&, const RoamMark&) = default;
    };

    // Another radio heard on the client's serving channel.
    struct Heard {
        std::string name;  ///< the BSSID of the radio's strongest BSS
        double signal = 0; ///< dBm: that BSS's mean signal with its offset
        std::vector<PlotSpan> spans;
        friend bool operator==(const Heard&, const Heard&) = default;
    };

    struct JudgedWindow {
        PlotSpan span;
        std::map<Question, std::optional<Grade>> grades;
        friend bool operator==(const JudgedWindow&, const JudgedWindow&) = default;
    };

    // A line of the session story as a mark on the axis; identified by its id.
    struct Marker {
        std::int64_t id = 0;
        double time = 0;
        SharedText text; ///< the story line's own
        TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
        bool mist = false; ///< told from the cloud service's events
        bool mark = false; ///< refers to a mark that the user placed
        friend bool operator==(const Marker&, const Marker&) = default;
    };

    // A median rate sample.
    struct RatePoint {
        double time = 0;
        Direction direction = Direction::downlink;
        double value = 0; ///< Mbit/s
        std::optional<std::int64_t> mcs;
        std::optional<std::int64_t> streams;
        bool captured = false; ///< the sample's capture share is at least minimumCaptureShare

        // "downlink-12.5", "uplink-3.0".
        std::string id() const;
        friend bool operator==(const RatePoint&, const RatePoint&) = default;
    };

    // Where the number of spatial streams settled on a new value.
    struct StreamMark {
        double time = 0;
        Direction direction = Direction::downlink;
        std::int64_t streams = 0;

        std::string id() const;
        // "2 SS".
        std::string label() const;
        friend bool operator==(const StreamMark&, const StreamMark&) = default;
    };

    // Every lane's value at one time; a direction without a match has no key.
    struct Readout {
        double time = 0;
        std::map<Direction, double> loss;
        std::map<Direction, double> traffic;
        std::set<Direction> sentAgain;
        std::optional<double> signal;
        std::optional<double> target;
        std::map<Direction, double> mcs;
        std::map<Direction, double> rate;
        std::map<Direction, std::int64_t> streams;
        std::map<Direction, double> captured;
        std::vector<Marker> markers;
        bool searched = false;
        std::optional<Login> login;
        std::optional<double> load;
        std::int64_t heard = 0;
        friend bool operator==(const Readout&, const Readout&) = default;
    };

    // A value per direction, made on first use; one slot each, where a map would allocate a node
    // per direction of every step.
    template <typename V>
    class ByDirection {
    public:
        V& operator[](Direction direction) {
            auto& slot = slots_[index(direction)];
            if (!slot) slot.emplace();
            return *slot;
        }
        // Null when the direction has no value.
        const V* find(Direction direction) const {
            const auto& slot = slots_[index(direction)];
            return slot ? &*slot : nullptr;
        }
        friend bool operator==(const ByDirection&, const ByDirection&) = default;

    private:
        static std::size_t index(Direction direction) { return direction == Direction::downlink ? 0 : 1; }
        std::array<std::optional<V>, 2> slots_;
    };

    // The sums of a direction's metrics that the lanes read: four words a direction, not the whole
    // record.
    using StepSums = DataSums;

    // The client link's counts regrouped into steps of `step` seconds of session time, by step
    // number, ascending; made and used only while building. Flat: a long session has thousands
    // of steps, and the build runs with every snapshot.
    struct Steps {
        double step = 5;
        FlatMap<std::int64_t, ByDirection<BlockAckCounts>> blockAcks;
        FlatMap<std::int64_t, ByDirection<StepSums>> metrics;
        friend bool operator==(const Steps&, const Steps&) = default;
    };

    // What the axis draws at one plot width: every lane thinned to a few points per pixel column
    // and cut into lines and lone dots, and the marks spaced for the width. Maps keyed by direction
    // hold both directions; the rates keep both truth values of `captured`.
    struct Drawn {
        std::map<Direction, std::vector<PlotPoint>> loss;
        std::map<Direction, std::vector<PlotPoint>> traffic;
        std::map<Direction, std::vector<PlotPoint>> loneTraffic;
        std::map<Direction, std::vector<PlotPoint>> loneLoss;
        std::map<Direction, std::vector<PlotPoint>> lossBridges; ///< the loss line across its short breaks
        std::map<std::int64_t, std::vector<PlotPoint>> signal;     ///< by frequency, MHz
        std::map<std::int64_t, std::vector<PlotPoint>> loneSignal;
        std::vector<PlotPoint> target;
        std::map<Direction, std::map<bool, std::vector<PlotPoint>>> captured; ///< by "below the minimum share"
        std::map<Direction, std::map<bool, std::vector<PlotPoint>>> rates;    ///< by the rate point's captured
        std::vector<StreamMark> streamMarks;
        std::vector<Marker> markers; ///< the story's markers
        std::vector<Marker> marks;   ///< the user's marks
        std::vector<PlotPoint> load;
        std::vector<PlotPoint> loneLoad;

        // The plot points of every layer; the marks are not counted.
        std::size_t pointCount() const;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    // ---- constants for the views ----

    static constexpr double shownLength = 300; ///< s: the longest stretch the axis shows at once
    static constexpr std::size_t heardShown = 3; ///< entries of coChannel the views list
    static constexpr double streamMarkSpacing = 40; ///< points between kept stream marks of a direction
    static constexpr double markerSpacing = 6;      ///< points between spaced markers

    // ---- the 29 fields ----

    PlotSpan domain{0, 1}; ///< 0 ... max(1, now − start)
    double interval = 1;   ///< s: the width of one rate sample
    // Per 5 s step and direction: the share of frames not delivered, or the share sent again where
    // sentAgain says so; no value where too little was exchanged.
    ChunkedList<Series::DirectionPoint> loss;
    std::map<Direction, std::set<double>> sentAgain; ///< times of the loss points that are shares sent again
    ChunkedList<Series::DirectionPoint> captured;    ///< per step: captured share of the delivered; at the step's start
    double minimumCaptureShare = 0;
    // Per step: data carried, Mbit/s; in chunks the models of a live session's builds share.
    ChunkedList<Series::DirectionPoint> traffic;
    double trafficTop = 1;
    double lossTop = 0.1;
    std::vector<double> lossThresholds;
    ChunkedList<Series::LinkPoint> signal; ///< the serving signal per frequency, shared with the series
    std::vector<PlotPoint> target;         ///< serving and target BSSs while not serving the client
    PlotSpan signalRange{-90, -30};
    std::vector<double> signalThresholds;
    std::string signalMissing; ///< "AP not heard." or "Client not seen."
    std::vector<RatePoint> rates;
    double rateTop = 100;
    std::vector<StreamMark> streamMarks;
    std::vector<Marker> markers;
    double markWindowLength = 0; ///< s: one judged window
    std::optional<PlotSpan> window;
    std::vector<PlotSpan> gaps;                          ///< searches for the lost client
    // A live session's builds share the chunks of an hour's windows.
    using Gradings = ChunkedList<Grading>;
    std::map<Question, Gradings> gradings; ///< lists parallel: element i is one window
    std::vector<PlotSpan> connected;                     ///< sorted and merged
    std::vector<Login> logins;
    std::vector<RoamMark> roams; ///< by time
    // The serving BSS's utilisation per second: an hour's seconds of points, kept in chunks that
    // the models of a live session's builds share.
    ChunkedList<PlotPoint> load;
    double loadTop = 0.1;
    std::vector<Heard> coChannel; ///< strongest first

    // ---- building ----

    // What the builds of one live session keep for the next: the lanes' parts over seconds whose
    // records are the very ones read before, so that a build reads only the seconds since and
    // those a late frame changed. One build at a time holds the state; another at once finds none
    // and builds afresh.
    struct KeptState; // TimeAxisBuild.hpp
    struct Kept : HandOff<KeptState> {
        using State = KeptState;
    };

    // The model of a snapshot and the lines of its story (every phase's lines, phase after phase).
    static TimeAxisModel build(const SessionSnapshot& snapshot, const std::vector<StoryLine>& lines);
    // The same over the snapshot's own story, its lines read where they are rather than gathered.
    static TimeAxisModel build(const SessionSnapshot& snapshot);
    // The same, reusing what earlier builds of the session left in `kept` (none: from scratch); equal
    // to the build without.
    static TimeAxisModel build(const SessionSnapshot& snapshot, Kept* kept);

    // The marks, each over the snapshot and the model's domain.
    static std::map<Question, Gradings> gradingsOf(const SessionSnapshot& snapshot, PlotSpan domain);
    static std::vector<PlotSpan> connectedOf(const SessionSnapshot& snapshot, PlotSpan domain);
    static std::vector<Login> loginsOf(const SessionSnapshot& snapshot, PlotSpan domain);
    static std::vector<RoamMark> roamsOf(const SessionSnapshot& snapshot, PlotSpan domain);
    static std::vector<PlotPoint> loadOf(const SessionSnapshot& snapshot, PlotSpan domain);
    static std::vector<Heard> coChannelOf(const SessionSnapshot& snapshot, PlotSpan domain);

    // ---- reading a finished model ----

    // The lanes at time t; markers within `tolerance` seconds of it.
    Readout readout(double t, double tolerance) const;
    // The stretch the axis shows for an end (none: the session's end) of a live or finished session.
    PlotSpan shownSpan(std::optional<double> end, bool live) const;
    // The end of a shown stretch centred on the span's middle; none when it reaches the session's end.
    std::optional<double> endCentred(PlotSpan span) const;
    // The domain's length, and whether it exceeds shownLength.
    std::pair<double, bool> scrolls() const;
    // The model cut down to a span: the point lanes kept within 20 s of it.
    TimeAxisModel clipped(PlotSpan span) const;
    std::optional<JudgedWindow> judgedWindow(double time) const;
    // The worst grade of every question in each window.
    std::vector<Grading> worstGradings() const;
    // The nearest load point's value, within 1 s.
    std::optional<double> loadAt(double time) const;
    // The coChannel entries heard at the time.
    std::int64_t heardCount(double time) const;

    // The labelled values of a vertical scale over a range.
    static std::vector<double> axisValues(const std::vector<double>& primary, const std::vector<double>& secondary,
                                          PlotSpan range);
    // The step of the loss scale for its top: at most three steps up to it.
    static double lossStep(double top);
    std::vector<double> lossAxisValues() const;

    // ---- drawing ----

    // The layers for a plot `width` points wide over the domain.
    Drawn drawn(double width) const;
    // Markers spaced for the width: the most severe first, each kept `markerSpacing` points from
    // its kept neighbours on both sides; in time order.
    std::vector<Marker> spacedMarkers(const std::vector<Marker>& candidates, double width) const;
    // The loss chart's words by threshold: "fair", "poor".
    std::map<double, std::string> lossWords() const;
    std::string lossTitle() const;
    // Highest first.
    std::vector<double> signalAxisValues() const;
    std::vector<double> trafficAxisValues() const;
    // The capture-share axis runs from 1 − span to 1.
    static double captureAxisSpan(double largestShortfall);
    // The distinct frequencies of the signal lane, ascending.
    std::vector<std::int64_t> signalFrequencies() const;
    // The frequency's position among the signal's frequencies of its band; 0 when not among them.
    std::int64_t shadeIndex(std::int64_t frequency) const;
    PlotSpan markWindow(double time) const;
    // The user's mark nearest to the time within the tolerance; the earlier on equal distance.
    std::optional<Marker> nearestMark(double time, double tolerance) const;
    // Points: the pointer's reach, which the views turn into seconds at their scale.
    static double pointerReach() { return 6.0; }

    friend bool operator==(const TimeAxisModel&, const TimeAxisModel&) = default;
};

} // namespace veltrane
