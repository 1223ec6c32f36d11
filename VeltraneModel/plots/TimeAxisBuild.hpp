#pragma once

// The pieces TimeAxisModel::build puts together, each a pure function of the values it is given,
// so that each rule can be held to its cases without a whole session behind it. Times are session
// seconds (since the snapshot's start `s0`) unless an argument says otherwise; `end` is the
// session's end in session time, max(0, now − s0).

#include "plots/TimeAxisModel.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BlockAckTracker.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/LinkReaders.hpp"
#include "events/ConnectionTracker.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace veltrane {

class LinkAnalyzer;

namespace TimeAxisBuild {

// The 5-second step of a clock time, counted from s0; times before s0 fall in step 0. None when
// the step number is no 64-bit integer.
std::optional<std::int64_t> stepOf(double time, double s0);

// The client link's block-ack counts and direction metrics summed per step; of the metrics only
// the sums the lanes read.
TimeAxisModel::Steps steps(const LinkAnalyzer& client, double s0);

// The steps as a build left them, for the next build of the session: with the copies of the
// buckets they were summed from and the first bucket of each step. A later build keeps the steps
// before that of the first bucket differing from the copy (a new one included) and sums the rest.
struct StepsKept {
    template <class Buckets>
    struct Summed {
        Buckets buckets;
        double interval = 0;
        std::vector<std::int64_t> firsts; ///< the first bucket of each step
    };
    bool valid = false;
    double s0 = 0;
    Summed<decltype(BlockAckTracker::flatBuckets)> acks;
    Summed<decltype(LinkMetrics::dataSums)> sums;
    TimeAxisModel::Steps steps;
    // The first step the last build summed again (the lowest 64-bit integer: all of them); none
    // when it kept every step as it was.
    std::optional<std::int64_t> changed;
};
// The same as steps(client, s0), reading `kept` and leaving it for the next build; the steps are
// kept's own.
const TimeAxisModel::Steps& steps(const LinkAnalyzer& client, double s0, StepsKept& kept);

// Both directions' points step after step, the downlink's first at one step.
struct LossLanes {
    ChunkedList<Series::DirectionPoint> loss;
    std::map<Direction, std::set<double>> sentAgain;
    ChunkedList<Series::DirectionPoint> captured;
};
// Per step and direction: the loss, or the share of data frames sent again where that is larger
// and the sensor captured enough of the delivered frames to trust the retry count.
LossLanes loss(const TimeAxisModel::Steps& steps, std::int64_t minimumBlockAcks, double retransmitCaptureShare,
               double end);
// The points of a lane as a build left them, each with its step and the segment numbering after
// it, so that a later build continues the lane from any step.
struct KeptPoints {
    std::vector<std::int64_t> keys; ///< the step of each point
    std::vector<Series::DirectionPoint> points;
    std::vector<Series::Numbering> after; ///< the numbering after each point
    // Drops the points of the steps from `resume` on; answers the numbering the next point continues.
    Series::Numbering keepBefore(std::int64_t resume);
    void add(std::int64_t k, const Series::DirectionPoint& point, const Series::Numbering& numbering);
};
// Two directions' points in one list, step after step (the downlink's first at one step), whose
// chunks the models of a live session's builds share.
struct MergedPoints {
    ChunkedList<Series::DirectionPoint> points;
    std::vector<std::int64_t> keys; ///< the step of each point
    // Keeps the points of the steps before `resume`, then takes each lane's points (`points[d]`,
    // their steps `keys[d]`) from `from[d]` on; answers where the points taken begin.
    std::size_t merge(std::int64_t resume, const std::array<const std::vector<std::int64_t>*, 2>& laneKeys,
                      const std::array<const std::vector<Series::DirectionPoint>*, 2>& lanePoints,
                      std::array<std::size_t, 2> from);
};
// The loss lanes as a build left them, for the next build of the session: per direction, each
// loss point with its step and the segment numbering after it, the captured points with theirs,
// and the times of the shares sent again. A later build keeps what the steps before the first one
// summed again made, where the session's end did not cut the point's time, and makes the rest.
struct LossKept {
    struct Lane {
        KeptPoints loss;
        std::set<double> sentAgain;
        std::vector<std::int64_t> capturedKeys; ///< the step of each captured point
        std::vector<Series::DirectionPoint> captured;
    };
    bool valid = false;
    double step = 0;
    double end = 0;
    std::int64_t minimumBlockAcks = 0;
    double retransmitCaptureShare = 0;
    std::array<Lane, 2> lanes; ///< downlink, uplink
    MergedPoints loss;
    MergedPoints captured;
    // The largest loss value up to each point, as the lane's scale reads it.
    std::vector<std::optional<double>> largest;
};
// The same as loss(...) above, reading `kept` and leaving it for the next build; `changed` is the
// first step summed again since the build that left it (StepsKept::changed).
LossLanes loss(const TimeAxisModel::Steps& steps, std::int64_t minimumBlockAcks, double retransmitCaptureShare,
               double end, std::optional<std::int64_t> changed, LossKept& kept);
// Per step and direction: the data carried, Mbit/s over the part of the step inside the session;
// step after step, the downlink's point first.
ChunkedList<Series::DirectionPoint> traffic(const TimeAxisModel::Steps& steps, double end);
// The traffic lane as a build left it, for the next build of the session: per direction, each
// point with its step and the segment numbering after it. A later build keeps the points of the
// steps before the first one summed again that lay whole inside the session then, and makes the
// rest: an hour's lane is not made again at every build. Both lanes' points lie in one list,
// step after step, whose chunks the models share.
struct TrafficKept {
    bool valid = false;
    double step = 0;
    double end = 0;
    std::array<KeptPoints, 2> lanes; ///< downlink, uplink
    MergedPoints points;
    // The largest value of the points up to each, as the lane's scale reads it (0 before any).
    std::vector<double> largest;
};
// The same as traffic(steps, end), reading `kept` and leaving it for the next build; `changed` is
// the first step summed again since the build that left it (StepsKept::changed).
ChunkedList<Series::DirectionPoint> traffic(const TimeAxisModel::Steps& steps, double end,
                                            std::optional<std::int64_t> changed, TrafficKept& kept);

// Scale tops for the largest value shown.
double trafficTop(double largest);
// A multiple of 0.1 from 0.1 to 1; 0.1 without a value. The loss and the load scale.
double tenthsTop(std::optional<double> largest);
double rateTop(double largest);
// Rounded out to multiples of 5 dBm with 3 dB to spare; −90...−30 without values.
PlotSpan signalRange(std::span<const double> values);

// The signal of the serving and target BSSs at the times they were not serving the client.
std::vector<PlotPoint> target(const std::vector<Series::NetworkLine>& network);
// The target lane as a build left it, for the next build of the session: per line, the points it
// was read from, its own points, and the walk's state at the start of every chunk of the line,
// from which a later build resumes at the first point that differs. A line's points come from its
// own points alone, so an hour of a BSS serving the client is not walked again at every build.
struct TargetKept {
    struct Mark {
        std::size_t given = 0; ///< the lane's points made before the chunk
        Series::Numbering numbering;
        RunText run;
    };
    struct Line {
        bool read = false; ///< by the build under way
        ChunkedList<Series::NetworkLine::Point> points;
        std::vector<Mark> marks; ///< before chunk k, for each k walked
        std::vector<PlotPoint> given;
    };
    std::map<MACAddress, Line> lines;
};
// The same as target(network), reading `kept` and leaving it for the next build.
std::vector<PlotPoint> target(const std::vector<Series::NetworkLine>& network, TargetKept& kept);
// The lowest and the highest signal of the serving BSS that are numbers, none without one. The
// signal range is read from them: `kept`, the list they were last read from and the extremes of
// the points before each of its chunks, lets a later build read only from the chunk the list first
// differs in.
struct SignalExtremesKept {
    using Extremes = std::pair<std::optional<double>, std::optional<double>>;
    ChunkedList<Series::LinkPoint> read;
    std::vector<Extremes> before; ///< of the points before chunk k, for each k read
};
SignalExtremesKept::Extremes signalExtremes(const ChunkedList<Series::LinkPoint>& signal, SignalExtremesKept* kept);
std::vector<TimeAxisModel::RatePoint> rates(const Series& series, double minimumCaptureShare);
// Where a direction's spatial streams held one new value for 5 samples or more.
std::vector<TimeAxisModel::StreamMark> streamMarks(const std::vector<TimeAxisModel::RatePoint>& rates);
std::vector<TimeAxisModel::Marker> markers(const std::vector<StoryLine>& lines,
                                           const std::vector<TimelineEntry>& timeline, double s0);
// The same over every phase's lines, phase after phase.
std::vector<TimeAxisModel::Marker> markers(const std::vector<StoryPhase>& story,
                                           const std::vector<TimelineEntry>& timeline, double s0);
// The searches for the lost client, an unfound one up to `now` (clock seconds).
std::vector<PlotSpan> gaps(const ChunkedList<SessionAnalyzer::ClientSearch>& searches, double now, double s0);
// A connection grade stays good only where the client was connected at the window's middle.
void regradeConnection(std::map<Question, TimeAxisModel::Gradings>& gradings, const std::vector<PlotSpan>& connected);
// The same for one strip's grade.
std::optional<Grade> connectionGrade(std::optional<Grade> grade, PlotSpan span, const std::vector<PlotSpan>& connected);
// A window's strip on the axis: one step wide around its middle, so that the overlapping windows'
// strips meet, within the domain; none where nothing of it is.
std::optional<PlotSpan> gradingSpan(const TimeWindow& window, double s0, double half, PlotSpan domain);

// The gradings as a build left them, for the next build of the session: the windows they were made
// from, and for each element the window it came from. A later build keeps the elements of the
// windows before the first that differs from those kept, whose strips the domain's end still leaves
// as they were, and grades the connection again only from where the connected stretches part.
struct GradingsKept {
    bool valid = false;
    ChunkedList<WindowGrades> windows;
    double s0 = 0;
    double half = 0;
    PlotSpan domain;
    std::vector<PlotSpan> connected;
    std::vector<std::size_t> windowOf; ///< of each element
    std::map<Question, TimeAxisModel::Gradings> gradings; ///< every question's, connection graded again
};
// The same as gradingsOf over `windows` followed by regradeConnection, reading `kept` and leaving
// it for the next build.
std::map<Question, TimeAxisModel::Gradings> gradings(const ChunkedList<WindowGrades>& windows, double s0, double half,
                                                     PlotSpan domain, const std::vector<PlotSpan>& connected,
                                                     GradingsKept& kept);

// The marks' inner forms.
std::vector<PlotSpan> mergedConnected(std::vector<PlotSpan> spans);
// An unfinished join runs to `now` (clock seconds).
std::vector<TimeAxisModel::Login> logins(const ChunkedList<ConnectionTracker::Join>& joins, double now, double s0,
                                         PlotSpan domain);
std::vector<PlotPoint> load(const std::vector<ServingSpan>& spans, const BSSTable& table, double s0, PlotSpan domain);

// The load as a build left it, for the next build of the session: each serving span's points
// with the copy of the per-second record they were read from. A later build keeps the points up
// to the first second in which the record it reads differs from that copy (told by shared leaves
// first, then second by second) or which its own span or domain no longer takes. The points of
// every span lie in one list, span after span, whose chunks the models share.
struct LoadKept {
    struct Run {
        bool valid = false;
        MACAddress bssid;
        double from = 0;
        BucketMap<UtilizationSecond> seconds;
        std::vector<std::int64_t> keys;     ///< the second of each point
        std::vector<std::int64_t> segments; ///< the segment number of each point
    };
    double s0 = 0;
    PlotSpan domain;
    std::vector<Run> runs; ///< by serving span
    ChunkedList<PlotPoint> points; ///< each run's, one point a key, in run order
    // The largest value of the points up to each, as the lane's scale reads it: an hour of points
    // lies in chunks no build has touched for long, and reading them all to scale the lane would
    // cost a miss every few points, at every build.
    std::vector<double> largest;
};
// The same as load(spans, table, s0, domain), reading `kept` and leaving it for the next build.
ChunkedList<PlotPoint> load(const std::vector<ServingSpan>& spans, const BSSTable& table, double s0, PlotSpan domain,
                            LoadKept& kept);
// The first key at which `now` and `held` differ (in the keys they hold or a value), among the keys
// up to `upTo`; none when they agree there.
template <class V>
std::optional<std::int64_t> firstChange(const BucketMap<V>& now, const BucketMap<V>& held, std::int64_t upTo) {
    const auto change = now.firstPartedKey(held, std::equal_to<>{});
    return change && *change <= upTo ? change : std::nullopt;
}
std::vector<TimeAxisModel::Heard> coChannel(const std::vector<ServingSpan>& spans, const BSSTable& table,
                                            const EngineConfiguration& configuration, double floor, double s0,
                                            PlotSpan domain);
// The co-channel radios as a build left them, for the next build of the session: the radio groups
// with what of every entry they were made from, and each BSS's heard runs with the copy of its
// per-second signal record they were read from.
struct CoChannelKept {
    struct Mark {
        MACAddress bssid;
        bool heard = false;
        std::optional<std::int64_t> primaryMHz;
        std::optional<MACAddress> transmitted;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    struct Runs {
        bool read = false;  ///< by the build under way
        bool valid = false; ///< `seconds` is the copy the runs were read from
        BucketMap<SignalSecond> seconds;
        std::vector<std::pair<std::int64_t, std::int64_t>> runs; ///< as HeardRun
        // The runs of `now`: those before its first second that differs from the copy kept, the
        // rest read again.
        void update(const BucketMap<SignalSecond>& now);
    };
    bool valid = false;
    std::set<MACAddress> serving;
    std::vector<Mark> marks;                    ///< of every entry of the table, in its order
    std::vector<std::vector<std::size_t>> taken; ///< the groups, by position in the table
    std::map<MACAddress, Runs> runs;
};
// The same as coChannel(...) above, reading `kept` and leaving it for the next build.
std::vector<TimeAxisModel::Heard> coChannel(const std::vector<ServingSpan>& spans, const BSSTable& table,
                                            const EngineConfiguration& configuration, double floor, double s0,
                                            PlotSpan domain, CoChannelKept& kept);
// The seconds (clock, ascending, without repeats) in which a radio was heard, as joined spans of
// session time.
std::vector<PlotSpan> heardSpans(std::span<const std::int64_t> seconds, double s0, PlotSpan domain);
// The same of runs of seconds without a second missing, each its first and last second: ascending,
// none overlapping another.
using HeardRun = std::pair<std::int64_t, std::int64_t>;
std::vector<PlotSpan> heardSpans(std::span<const HeardRun> runs, double s0, PlotSpan domain);

} // namespace TimeAxisBuild

struct TimeAxisModel::KeptState {
    TimeAxisBuild::StepsKept steps;
    TimeAxisBuild::TrafficKept traffic;
    TimeAxisBuild::LossKept loss;
    TimeAxisBuild::LoadKept load;
    TimeAxisBuild::CoChannelKept coChannel;
    TimeAxisBuild::TargetKept target;
    TimeAxisBuild::SignalExtremesKept signal;
    TimeAxisBuild::GradingsKept gradings;
};

} // namespace veltrane
