// The drawn layers of a four-hour session follow the plot's width, not the session's length.

#include "plots/APFramesPlot.hpp"
#include "plots/NetworkSignalPlot.hpp"
#include "plots/TimeAxisModel.hpp"

#include "VeltraneModel/plots/GeneratedPlots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

// Checks layers one at a time and adds up how many points they may hold together. Every layer that
// pointCount() includes has to pass through thinned() or dots() before the final comparison, or
// the limit comes out too small.
struct Bound {
    double width;
    PlotSpan domain;
    std::size_t limit = 0; ///< the points the checked layers may hold at this width

    // Uses the same column rule as the plots. The width must be positive and finite and the domain
    // not empty, since both results are dereferenced unchecked.
    std::int64_t column(double time) const {
        return *PlotPoint::column(time, domain.lower, *PlotPoint::scale(width, domain));
    }

    // A thinned layer: at most four points per series per column.
    void thinned(const std::vector<PlotPoint>& points, const std::string& name) {
        std::map<std::pair<std::string, std::int64_t>, int> counts;
        std::set<std::string> series;
        for (const auto& point : points) {
            series.insert(point.series);
            const int count = ++counts[std::make_pair(point.series, column(point.time))];
            EXPECT_LE(count, 4) << name << " " << point.series << " at " << point.time;
        }
        // A time at the inclusive upper end falls into column number width, hence the + 1: at
        // width 300 each series may hold 4 * 301 = 1204 points.
        limit += 4 * (static_cast<std::size_t>(width) + 1) * series.size();
    }
    // A dot layer: each value once per column.
    void dots(const std::vector<PlotPoint>& points, const std::string& name) {
        std::map<std::tuple<std::string, double, std::int64_t>, int> counts;
        std::set<double> values;
        for (const auto& point : points) {
            values.insert(point.value);
            const int count = ++counts[std::make_tuple(point.series, point.value, column(point.time))];
            EXPECT_EQ(count, 1) << name << " at " << point.time;
        }
        // Allows one dot per distinct value and column, so eight rates at width 300 give 2408.
        limit += (static_cast<std::size_t>(width) + 1) * values.size();
    }
};

// Puts the points of one-point runs after those of the lines, so the result is not in time order
// across series. Checking both lists together counts a series once in the limit and covers all its
// points in a column.
std::vector<PlotPoint> joined(const std::vector<PlotPoint>& lines, const std::vector<PlotPoint>& lone) {
    auto all = lines;
    all.insert(all.end(), lone.begin(), lone.end());
    return all;
}

// Every series of the input starts and ends in the output at the same points.
void keepsEnds(const std::vector<PlotPoint>& input, const std::vector<PlotPoint>& output, const std::string& name) {
    std::map<std::string, std::pair<PlotPoint, PlotPoint>> in, out;
    for (const auto* list : {&input, &output})
        for (const auto& point : *list) {
            // The address of the list tells which of the two maps to fill.
            auto& ends = list == &input ? in : out;
            // The first point of a series is stored as both ends; each later one replaces only the
            // second, so a one-point series ends where it starts.
            auto [it, added] = ends.try_emplace(point.series, point, point);
            if (!added) it->second.second = point;
        }
    EXPECT_EQ(in.size(), out.size()) << name;
    for (const auto& [series, ends] : in) {
        ASSERT_TRUE(out.count(series)) << name << " " << series;
        EXPECT_EQ(out.at(series), ends) << name << " " << series;
    }
}

// The parameter is the plot's width in points.
class PlotBounds : public ::testing::TestWithParam<double> {};

TEST_P(PlotBounds, AxisLayersFollowTheWidth) {
    const double width = GetParam();
    const auto model = testing::generatedAxis(4);
    const auto drawn = model.drawn(width);
    Bound bound{width, model.domain};
    for (const Direction direction : allDirections) {
        bound.thinned(joined(drawn.loss.at(direction), drawn.loneLoss.at(direction)), "loss");
        bound.thinned(joined(drawn.traffic.at(direction), drawn.loneTraffic.at(direction)), "traffic");
        bound.thinned(drawn.lossBridges.at(direction), "bridges");
        for (const auto& [low, points] : drawn.captured.at(direction)) bound.thinned(points, "captured");
        for (const auto& [captured, points] : drawn.rates.at(direction)) bound.dots(points, "rates");
        EXPECT_FALSE(drawn.lossBridges.at(direction).empty());

        std::vector<Series::DirectionPoint> loss;
        for (const auto& point : model.loss)
            if (point.direction == direction) loss.push_back(point);
        // Compares with the unthinned loss of this direction; 1e9 and -1e9 lie far outside the
        // generated 0 to 0.2.
        keepsEnds(PlotPoint::directionSeries(loss, 1e9, -1e9), joined(drawn.loss.at(direction), drawn.loneLoss.at(direction)), "loss");
    }
    for (const auto& [frequency, points] : drawn.signal) bound.thinned(joined(points, drawn.loneSignal.at(frequency)), "signal");
    bound.thinned(drawn.target, "target");
    bound.thinned(joined(drawn.load, drawn.loneLoad), "load");
    EXPECT_LE(drawn.pointCount(), bound.limit);

    // Holds the position of the previous mark for each direction, since the 40-point distance
    // applies within a direction and not between the two.
    std::map<Direction, double> last;
    for (const auto& mark : drawn.streamMarks) {
        const double x = (mark.time - model.domain.lower) / (model.domain.upper - model.domain.lower) * width;
        if (last.count(mark.direction)) {
            EXPECT_GE(x - last[mark.direction], 40);
        }
        last[mark.direction] = x;
    }
    // Guards against thinning too much: at least 7 marks at width 300 and 30 at 1200, both
    // directions together.
    EXPECT_GE(drawn.streamMarks.size(), static_cast<std::size_t>(width / 40));
    ASSERT_FALSE(drawn.markers.empty());
    for (std::size_t i = 1; i < drawn.markers.size(); ++i)
        EXPECT_GE((drawn.markers[i].time - drawn.markers[i - 1].time) * width / model.domain.upper, 6 - 1e-9);
    // generatedAxis(4) makes eight gaps, and the count expected here does not depend on the width.
    EXPECT_EQ(drawn.marks.size(), 8u);
}

TEST_P(PlotBounds, LinkPlotsFollowTheWidth) {
    const double width = GetParam();
    const auto series = testing::generatedLinkSeries(4);
    const PlotSpan domain{0, 4 * 3600};

    const auto network = NetworkSignalPlot::init(series, {}, {-67, -70}, domain);
    // Three serving lines and the target; the other 36 networks become dots.
    ASSERT_EQ(network.lines.size(), 4u);
    const auto signal = network.drawn(width);
    Bound bound{width, domain};
    for (const auto& line : network.lines) {
        // at() throws for a missing key, so all four maps need an entry for every keyed line, even
        // the target, which is never serving.
        const auto all = joined(joined(signal.on.at(line.bssid), signal.loneOn.at(line.bssid)),
                                joined(signal.off.at(line.bssid), signal.loneOff.at(line.bssid)));
        bound.thinned(all, "network");
        std::set<double> times;
        for (const auto& point : all) times.insert(point.time);
        // Thinning must not shorten a line: its first and last samples have to be drawn, whether
        // on or off.
        EXPECT_TRUE(times.count(line.points.front().time) && times.count(line.points.back().time));
    }
    bound.dots(signal.others, "others");

    std::vector<PlotPoint> dots;
    for (const auto& line : network.others)
        for (const auto& point : line.points) dots.push_back({point.time, std::round(point.value), {}, {}});
    std::stable_sort(dots.begin(), dots.end(), [](const PlotPoint& a, const PlotPoint& b) { return a.time < b.time; });
    EXPECT_EQ(signal.others, PlotPoint::distinctInColumn(dots, width, domain));

    // The plot thins each segment before naming it; the whole line named and thinned once agrees.
    for (const auto& line : network.lines)
        for (const bool on : {true, false}) {
            std::vector<Series::TimedValue> sequence;
            for (const auto& point : line.points)
                sequence.emplace_back(point.time, point.serving == on ? std::optional<double>(point.value) : std::nullopt);
            const auto segments = Series::segmentNumbers(sequence, 2.0);
            std::vector<PlotPoint> whole;
            const std::string bssid = line.bssid.description();
            for (std::size_t i = 0; i < line.points.size(); ++i)
                if (line.points[i].serving == on)
                    whole.push_back({line.points[i].time, line.points[i].value,
                                     (on ? "on-" : "off-") + bssid + "-" + std::to_string(segments[i]), bssid});
            // Runs are joined before thinning, so the four-point allowance applies to the joined
            // run and not to each of its parts.
            const auto thinned = PlotPoint::thin(PlotPoint::joinRuns(whole, width, domain), width, domain);
            EXPECT_EQ((on ? signal.on : signal.off).at(line.bssid), PlotPoint::lines(thinned));
            EXPECT_EQ((on ? signal.loneOn : signal.loneOff).at(line.bssid), PlotPoint::lonePoints(thinned));
        }
    EXPECT_LE(signal.pointCount(), bound.limit);

    const auto frames = APFramesPlot::init(series, {-67}, domain, 0.5);
    // Only 5180 has a wide enough chain spread, 6 against 2 on 2412.
    ASSERT_EQ(frames.chains.size(), 1u);
    const auto drawn = frames.drawn(width);
    Bound framesBound{width, domain};
    for (const auto& [frequency, points] : drawn.beacons) framesBound.thinned(joined(points, drawn.loneBeacons.at(frequency)), "beacons");
    for (const auto& [light, points] : drawn.frames) framesBound.thinned(joined(points, drawn.loneFrames.at(light)), "frames");
    for (const auto& [chain, points] : drawn.chains) framesBound.thinned(points, "chains");
    EXPECT_LE(drawn.pointCount(), framesBound.limit);
    // The generated serving link starts on 2412, and its very first sample has to survive the
    // thinning.
    EXPECT_EQ(drawn.beacons.at(2412).front().time, 0);
    EXPECT_EQ(drawn.chains.size(), 2u);
}

// Runs both tests at a narrow and a wide plot; without this line the TEST_P bodies would not run
// with any width.
INSTANTIATE_TEST_SUITE_P(Widths, PlotBounds, ::testing::Values(300.0, 1200.0));

} // namespace
} // namespace veltrane
