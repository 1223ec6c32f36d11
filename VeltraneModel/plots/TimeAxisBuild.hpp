#pragma once

// The pieces TimeAxisModel::build puts together, each a pure function of the values it is given,
// so that each rule can be held to its cases without a whole session behind it. Times are session
// seconds (since the snapshot's start `s0`) unless an argument says otherwise; `end` is the
// session's end in session time, max(0, now − s0).

#include "plots/TimeAxisModel.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/LinkReaders.hpp"
#include "events/ConnectionTracker.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <optional>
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

struct LossLanes {
    std::vector<Series::DirectionPoint> loss;
    std::map<Direction, std::set<double>> sentAgain;
    std::vector<Series::DirectionPoint> captured;
};
// Per step and direction: the loss, or the share of data frames sent again where that is larger
// and the sensor captured enough of the delivered frames to trust the retry count.
LossLanes loss(const TimeAxisModel::Steps& steps, std::int64_t minimumBlockAcks, double retransmitCaptureShare,
               double end);
// Per step and direction: the data carried, Mbit/s over the part of the step inside the session.
std::vector<Series::DirectionPoint> traffic(const TimeAxisModel::Steps& steps, double end);

// Scale tops for the largest value shown.
double trafficTop(double largest);
// A multiple of 0.1 from 0.1 to 1; 0.1 without a value. The loss and the load scale.
double tenthsTop(std::optional<double> largest);
double rateTop(double largest);
// Rounded out to multiples of 5 dBm with 3 dB to spare; −90...−30 without values.
PlotSpan signalRange(std::span<const double> values);

// The signal of the serving and target BSSs at the times they were not serving the client.
std::vector<PlotPoint> target(const std::vector<Series::NetworkLine>& network);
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
void regradeConnection(std::map<Question, std::vector<TimeAxisModel::Grading>>& gradings,
                       const std::vector<PlotSpan>& connected);

// The marks' inner forms.
std::vector<PlotSpan> mergedConnected(std::vector<PlotSpan> spans);
// An unfinished join runs to `now` (clock seconds).
std::vector<TimeAxisModel::Login> logins(const ChunkedList<ConnectionTracker::Join>& joins, double now, double s0,
                                         PlotSpan domain);
std::vector<PlotPoint> load(const std::vector<ServingSpan>& spans, const BSSTable& table, double s0, PlotSpan domain);
std::vector<TimeAxisModel::Heard> coChannel(const std::vector<ServingSpan>& spans, const BSSTable& table,
                                            const EngineConfiguration& configuration, double floor, double s0,
                                            PlotSpan domain);
// The seconds (clock, ascending, without repeats) in which a radio was heard, as joined spans of
// session time.
std::vector<PlotSpan> heardSpans(std::span<const std::int64_t> seconds, double s0, PlotSpan domain);
// The same of runs of seconds without a second missing, each its first and last second: ascending,
// none overlapping another.
using HeardRun = std::pair<std::int64_t, std::int64_t>;
std::vector<PlotSpan> heardSpans(std::span<const HeardRun> runs, double s0, PlotSpan domain);

} // namespace TimeAxisBuild
} // namespace veltrane
