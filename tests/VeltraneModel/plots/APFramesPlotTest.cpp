/*
 * Checks how per-link AP frame rows turn into a plot. Each test fills a Series, hands it to
 * APFramesPlot::init with a 0 to 100 domain and a minimum capture share of 0.5, then reads the
 * plot's own fields or the layers that drawn(width) returns. Layers are compared mostly by series
 * name, because that name carries the link and the run number and so shows where a line was
 * broken.
 */
#include "plots/APFramesPlot.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

using Frames = Series::FramesPoint;

Frames frames(double time, std::int64_t frequency, double value, std::map<std::int64_t, double> chains = {},
              std::optional<double> share = std::nullopt) {
    return {time, frequency, value, std::move(chains), share};
}

std::vector<std::string> seriesOf(const std::vector<PlotPoint>& points) {
    std::vector<std::string> result;
    for (const auto& point : points) result.push_back(point.series);
    return result;
}

TEST(APFramesPlot, ChainsListedOnlyBeyondTheSpread) {
    Series series;
    // Link 5180 has its chains 3.5 apart and is listed; 2412 at exactly 3 and 5500 with a single
    // chain are not.
    series.apFrames = {frames(0, 5180, -50, {{0, -52}, {1, -55.5}}), frames(0, 2412, -50, {{0, -52}, {1, -55}}),
                       frames(0, 5500, -50, {{0, -70}})};
    const auto plot = APFramesPlot::init(series, {}, {0, 100}, 0.5);
    EXPECT_EQ(plot.chains, (std::map<std::int64_t, std::vector<std::int64_t>>{{5180, {0, 1}}}));
    EXPECT_EQ(plot.interval, 5.0);
    EXPECT_EQ(plot.range, (PlotSpan{-60, -45})) << "the unlisted link's chains stay off the axis";
    EXPECT_EQ(APFramesPlot::init({}, {}, {0, 100}, 0.5).range, (PlotSpan{-90, -30}));
}

TEST(APFramesPlot, LightPointsAndSegments) {
    Series series;
    // The 5 s steps stay in one run, the 10 s step to time 20 starts run 2, and the row at 200
    // lies outside the domain.
    series.apFrames = {frames(0, 5180, -50, {}, 0.9), frames(5, 5180, -51), frames(10, 5180, -52, {}, 0.5),
                       frames(20, 5180, -53, {}, 0.7), frames(200, 5180, -53)};
    auto plot = APFramesPlot::init(series, {}, {0, 100}, 0.5);
    ASSERT_EQ(plot.frames.size(), 4u);
    EXPECT_FALSE(plot.isLight(plot.frames[1])) << "no capture share is never light";
    // A share of exactly 0.5 equals the minimum, and only a share below it is light.
    EXPECT_FALSE(plot.isLight(plot.frames[2]));
    auto drawn = plot.drawn(1000);
    EXPECT_EQ(seriesOf(drawn.frames.at(false)), (std::vector<std::string>{"frames-5180-1", "frames-5180-1", "frames-5180-1"}));
    EXPECT_EQ(seriesOf(drawn.loneFrames.at(false)), (std::vector<std::string>{"frames-5180-2"}));
    EXPECT_TRUE(drawn.frames.at(true).empty() && drawn.loneFrames.at(true).empty());
    EXPECT_EQ(drawn.frames.at(false)[0].label, "5180");

    // drawn() works from the current frames, so this edit shows in the next call. The light point
    // at 5 splits the first run: 0, 10 and 20 become lone runs 1, 2 and 3, while light runs have
    // their own numbering.
    plot.frames[1].captureShare = 0.1;
    drawn = plot.drawn(1000);
    EXPECT_EQ(seriesOf(drawn.loneFrames.at(true)), (std::vector<std::string>{"light-5180-1"}));
    EXPECT_EQ(seriesOf(drawn.loneFrames.at(false)), (std::vector<std::string>{"frames-5180-1", "frames-5180-2", "frames-5180-3"}));
    EXPECT_EQ(drawn.pointCount(), 4u);
}

TEST(APFramesPlot, BeaconsByLinkAndChainsOnListedLinks) {
    Series series;
    series.servingSignal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{
        {0, 5180, -50, 1}, {1, 5180, -51, 1}, {0, 2412, -40, 1}, {1, 2412, -41, 1}, {500, 2412, -41, 2}});
    for (double t = 0; t <= 20; t += 5) {
        series.apFrames.push_back(frames(t, 5180, -50, {{0, -48}, {1, -56}}));
        series.apFrames.push_back(frames(t, 2412, -40, {{0, -40}, {1, -41}, {2, -42}}));
    }
    const auto plot = APFramesPlot::init(series, {-67}, {0, 100}, 0.5);
    // The threshold -67 sets the lower end, as the weakest listed chain is only -56.
    EXPECT_EQ(plot.range, (PlotSpan{-70, -35}));
    const auto drawn = plot.drawn(1000);
    ASSERT_EQ(drawn.beacons.size(), 2u);
    EXPECT_EQ(drawn.beacons.at(2412).size(), 2u);
    EXPECT_EQ(drawn.beacons.at(2412)[0].label, "2412");
    EXPECT_EQ(drawn.beacons.at(5180)[0].series, "beacons-1");
    ASSERT_EQ(drawn.chains.size(), 2u) << "chain 2 is only on the unlisted link";
    EXPECT_EQ(seriesOf(drawn.chains.at(1)), std::vector<std::string>(5, "chain1-5180-1"));
    EXPECT_EQ(drawn.chains.at(1)[0].value, -56);
}

} // namespace
} // namespace veltrane
