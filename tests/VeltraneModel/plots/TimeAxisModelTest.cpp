/*
 * Checks the queries TimeAxisModel answers, on models filled by hand: the stretch shown while
 * scrolling, the cut to a span, judged windows, axis scales, identities and the readout at one
 * time. The tests that need a time span start from session(), which sets the domain alone, and
 * then add just the fields their queries read. A query on a field still empty must answer with
 * nothing, which several tests check before filling it. The expected numbers sit on or just beside
 * the edges of steps and reaches, so they fix which side an edge belongs to.
 */
#include "plots/TimeAxisModel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Model = TimeAxisModel;
using Severity = TimelineEntry::Severity;

Model session(double length) {
    Model model;
    model.domain = {0, length};
    return model;
}

// The value is optional because a step can have a point and still no value, which
// SentAgainFollowsTheMatchingPoint relies on. The last member is the same for each point, so
// comparisons turn on time, direction and value.
Series::DirectionPoint lossAt(double time, std::optional<double> value, Direction direction = Direction::downlink) {
    return {time, direction, value, 1};
}

TEST(TimeAxisModel, ShownSpanAndScrolling) {
    const Model short_ = session(100);
    // The flag decides what a session shorter than the 300 s window shows: 100 s is widened to
    // 0...300 with it and stays 0...100 without.
    EXPECT_EQ(short_.shownSpan(std::nullopt, true), (PlotSpan{0, 300}));
    EXPECT_EQ(short_.shownSpan(std::nullopt, false), (PlotSpan{0, 100}));
    EXPECT_EQ(short_.scrolls(), (std::pair<double, bool>{100, false}));

    const Model long_ = session(1000);
    // Without a requested end the window sits at the end of the session: 1000 - 300 = 700. A
    // requested end is held inside the session, so 100, which would start at -200, gives 0...300,
    // and 5000 gives 700...1000.
    EXPECT_EQ(long_.shownSpan(std::nullopt, false), (PlotSpan{700, 1000}));
    EXPECT_EQ(long_.shownSpan(100.0, true), (PlotSpan{0, 300}));
    EXPECT_EQ(long_.shownSpan(5000.0, false), (PlotSpan{700, 1000}));
    EXPECT_EQ(long_.scrolls(), (std::pair<double, bool>{1000, true}));

    // The end is the middle of the span plus half the window: 450 + 150 = 600. For {0, 0} that
    // would be 150, raised to 300, the earliest end of a full window. For {900, 900} it would be
    // 1050, past the session, so the answer is nullopt, which shownSpan takes as the latest
    // stretch.
    EXPECT_EQ(long_.endCentred({0, 0}), 300);
    EXPECT_EQ(long_.endCentred({400, 500}), 600);
    EXPECT_EQ(long_.endCentred({900, 900}), std::nullopt);
}

TEST(TimeAxisModel, Clipped) {
    Model model = session(1000);
    // The points at 79 and 221 lie just outside the 20 s margin that a cut to 100...200 keeps on
    // both sides; 80 and 220 lie on it and stay.
    model.loss = ChunkedList<Series::DirectionPoint>(
        std::vector<Series::DirectionPoint>{lossAt(79, 0.1), lossAt(80, 0.2), lossAt(220, 0.3), lossAt(221, 0.4)});
    model.load = ChunkedList<PlotPoint>(std::vector<PlotPoint>{{50, 0.5, "load-0-1", ""}, {150, 0.5, "load-0-1", ""}});
    model.markers = {{1, 10, "early", Severity::normal, false, false}, {2, 900, "late", Severity::failure, false, false}};

    EXPECT_EQ(model.clipped({0, 1000}), model);

    // The requested span becomes the domain even where it reaches past the session; it is not
    // narrowed to the old one.
    Model wider = model;
    wider.domain = {0, 10000};
    EXPECT_EQ(model.clipped({0, 10000}), wider);

    const Model cut = model.clipped({100, 200});
    EXPECT_EQ(cut.domain, (PlotSpan{100, 200}));
    EXPECT_EQ(cut.loss.toVector(), (std::vector<Series::DirectionPoint>{lossAt(80, 0.2), lossAt(220, 0.3)}));
    EXPECT_EQ(cut.load.size(), 1u);
    // Markers are not cut: those at 10 and 900 both survive a cut to 100...200.
    EXPECT_EQ(cut.markers, model.markers);
}

TEST(TimeAxisModel, JudgedWindowAndWorstGradings) {
    Model model = session(100);
    EXPECT_EQ(model.judgedWindow(10), std::nullopt);
    EXPECT_TRUE(model.worstGradings().empty());

    model.markWindowLength = 20;
    model.gradings[Question::downlink] = TimeAxisModel::Gradings({{{0, 5}, Grade::good}, {{5, 10}, std::nullopt}});
    model.gradings[Question::coverage] = TimeAxisModel::Gradings({{{0, 5}, std::nullopt}, {{5, 10}, std::nullopt}});
    model.gradings[Question::channel] = TimeAxisModel::Gradings({{{0, 5}, Grade::fair}});

    // Time 7 falls in the step 5...10, and the 20 s window is centred on that step's middle: 7.5 -
    // 10 = -2.5 to 17.5. The window may start before the session does.
    const auto judged = model.judgedWindow(7);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->span, (PlotSpan{-2.5, 17.5}));
    // A question whose step has no grade is listed with nullopt, while channel, which has no step
    // at 7, is left out of the map.
    const std::map<Question, std::optional<Grade>> grades{{Question::downlink, std::nullopt},
                                                          {Question::coverage, std::nullopt}};
    EXPECT_EQ(judged->grades, grades);
    EXPECT_EQ(model.judgedWindow(11), std::nullopt);

    // Good, absent and fair give fair; two absent grades give none.
    EXPECT_EQ(model.worstGradings(), (std::vector<Model::Grading>{{{0, 5}, Grade::fair}, {{5, 10}, std::nullopt}}));
}

TEST(TimeAxisModel, LoadAndHeardAtATime) {
    Model model = session(100);
    EXPECT_EQ(model.loadAt(10), std::nullopt);
    model.load = ChunkedList<PlotPoint>(std::vector<PlotPoint>{{10, 0.2, "load-0-1", ""}, {12, 0.4, "load-0-1", ""}});
    EXPECT_EQ(model.loadAt(11), 0.2);   // equally near: the earlier point
    EXPECT_EQ(model.loadAt(12.9), 0.4);
    // 13.5 is 1.5 s from the last point, too far to answer, while 11 above is 1 s from both points
    // and does answer.
    EXPECT_EQ(model.loadAt(13.5), std::nullopt);

    model.coChannel = {{"02:00:00:00:0d:01", -60, {{10, 16}, {19, 20}}}, {"02:00:00:00:0d:02", -70, {{16, 30}}}};
    // Both ends of a heard span count: 16 ends a span of the first radio and starts the one of the
    // second. At 17 the first is between its two spans.
    EXPECT_EQ(model.heardCount(16), 2);
    EXPECT_EQ(model.heardCount(17), 1);
    EXPECT_EQ(model.heardCount(40), 0);
}

TEST(TimeAxisModel, AxisValues) {
    // The result is sorted whatever the order given. -75, listed after -67 and only 8 from it, is
    // left out.
    EXPECT_EQ(Model::axisValues({-67, -75}, {-30, -90}, {-90, -30}), (std::vector<double>{-90, -67, -30}));
    // Values outside -90...-30 are dropped, not moved to the edge.
    EXPECT_EQ(Model::axisValues({-20, -100}, {}, {-90, -30}), std::vector<double>{});
}

TEST(TimeAxisModel, LossScale) {
    struct Case {
        double top;
        double step;
    };
    // The step leaves two to three intervals up to the top, as 0.7 / 0.25 = 2.8; a top of 5 still
    // gets 0.5.
    for (const auto& c : std::vector<Case>{{0.1, 0.05}, {0.3, 0.1}, {0.7, 0.25}, {1, 0.5}, {0.4, 0.2}, {5, 0.5}}) {
        SCOPED_TRACE(c.top);
        EXPECT_EQ(Model::lossStep(c.top), c.step);
    }
    Model model;
    model.lossTop = 0.3;
    const auto values = model.lossAxisValues();
    // Adding 0.1 three times gives slightly more than 0.3 in floating point, so this size also
    // checks that the top value is not lost.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_DOUBLE_EQ(values[1], 0.1);
    EXPECT_DOUBLE_EQ(values[3], 0.3);
}

TEST(TimeAxisModel, IdentitiesAndQuestions) {
    EXPECT_EQ((Model::RatePoint{12.5, Direction::downlink, 100, std::nullopt, std::nullopt, true}.id()), "downlink-12.5");
    // A whole time keeps its ".0". Rate points and stream marks use the same form, so an id is
    // unique only within its own list.
    EXPECT_EQ((Model::RatePoint{3, Direction::uplink, 100, std::nullopt, std::nullopt, true}.id()), "uplink-3.0");
    const Model::StreamMark mark{4, Direction::uplink, 2};
    EXPECT_EQ(mark.id(), "uplink-4.0");
    EXPECT_EQ(mark.label(), "2 SS");
    EXPECT_EQ(questionFor(Direction::downlink), Question::downlink);
    EXPECT_EQ(questionFor(Direction::uplink), Question::uplink);
}

TEST(TimeAxisReadout, EachStepAnswersForItsHalfOpenStretch) {
    Model model = session(20);
    // Loss points stand at the middle of 5 s steps, so 2.5 answers for 0 up to but not including
    // 5, and 7.5 for 5 up to 10.
    model.loss = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{lossAt(2.5, 0.1), lossAt(7.5, 0.3)});
    model.traffic = ChunkedList<Series::DirectionPoint>({{2.5, Direction::uplink, 4.0, 1}, {7.5, Direction::uplink, 9.0, 1}});
    EXPECT_EQ(model.readout(5, 0).loss, (std::map<Direction, double>{{Direction::downlink, 0.3}}));
    EXPECT_EQ(model.readout(5, 0).traffic, (std::map<Direction, double>{{Direction::uplink, 9.0}}));
    EXPECT_EQ(model.readout(4.99, 0).loss, (std::map<Direction, double>{{Direction::downlink, 0.1}}));
    EXPECT_TRUE(model.readout(10, 0).loss.empty());
}

TEST(TimeAxisReadout, SentAgainFollowsTheMatchingPoint) {
    Model model = session(20);
    model.loss = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{lossAt(2.5, 0.3), lossAt(7.5, 0.02), lossAt(12.5, std::nullopt)});
    // The set holds the exact times of loss points, so an entry counts only for the step whose
    // point has that time.
    model.sentAgain[Direction::downlink] = {2.5, 12.5};
    const auto first = model.readout(2, 0);
    EXPECT_EQ(first.loss.at(Direction::downlink), 0.3);
    EXPECT_EQ(first.sentAgain, std::set<Direction>{Direction::downlink});
    EXPECT_TRUE(model.readout(7, 0).sentAgain.empty());
    // A point without a value still decides: no loss, but sent again.
    const auto valueless = model.readout(12, 0);
    EXPECT_TRUE(valueless.loss.empty());
    EXPECT_EQ(valueless.sentAgain, std::set<Direction>{Direction::downlink});
}

TEST(TimeAxisReadout, RatesByIntervalCaptureBySteps) {
    Model model = session(20);
    model.interval = 1;
    model.rates = {{10.0, Direction::downlink, 400, 9, 2, true}, {11.0, Direction::downlink, 200, std::nullopt, 1, true}};
    // A rate point stands at the start of its interval: 10.9995 still reads the one at 10,
    // although 11 is nearer.
    const auto r = model.readout(10.9995, 0);
    EXPECT_EQ(r.rate, (std::map<Direction, double>{{Direction::downlink, 400}}));
    EXPECT_EQ(r.mcs, (std::map<Direction, double>{{Direction::downlink, 9}}));
    EXPECT_EQ(r.streams, (std::map<Direction, std::int64_t>{{Direction::downlink, 2}}));
    EXPECT_TRUE(model.readout(11.5, 0).mcs.empty());

    // Capture points stand at the start of their step, unlike loss points: 14.9 reads the one at
    // 10, and 15 reads the valueless one, which gives no entry.
    model.captured = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{10, Direction::uplink, 0.8, 0}, {15, Direction::uplink, std::nullopt, 0}});
    EXPECT_EQ(model.readout(14.9, 0).captured, (std::map<Direction, double>{{Direction::uplink, 0.8}}));
    EXPECT_TRUE(model.readout(15, 0).captured.empty());
}

TEST(TimeAxisReadout, SignalAndTargetWithinOneAndAHalfSeconds) {
    Model model = session(20);
    model.signal = ChunkedList<Series::LinkPoint>(std::vector<Series::LinkPoint>{{10, 5180, -60, 1}});
    model.target = {{10, -70, "off-02:00:00:00:0b:02-1", "02:00:00:00:0b:02"}};
    // The limit itself counts here: 11.5 is exactly 1.5 s from the points at 10.
    EXPECT_EQ(model.readout(11.5, 0).signal, -60);
    EXPECT_EQ(model.readout(11.5, 0).target, -70);
    EXPECT_EQ(model.readout(11.6, 0).signal, std::nullopt);
    EXPECT_EQ(model.readout(11.6, 0).target, std::nullopt);
}

TEST(TimeAxisReadout, MarkersBySeverityLoginsSearchLoad) {
    Model model = session(100);
    model.markers = {{1, 10, "a", Severity::normal, false, false},
                     {2, 10.5, "b", Severity::failure, false, false},
                     {3, 9.5, "c", Severity::notice, false, false},
                     {4, 10.2, "d", Severity::normal, false, true},
                     {5, 13, "far", Severity::failure, false, false}};
    std::vector<std::int64_t> ids;
    for (const auto& marker : model.readout(10, 0.6).markers) ids.push_back(marker.id);
    // Severity comes before nearness: the failure 0.5 s away precedes the normal marker at 10
    // itself. Marker 5 is a failure too, but 3 s is outside the 0.6 s reach.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1, 4}));

    model.logins = {{{5, 20}, true, false}, {{8, 12}, false, true}};
    // Both logins hold 10, and the one that starts later is given; at 15 only the first still
    // holds.
    EXPECT_EQ(model.readout(10, 0).login, (Model::Login{{8, 12}, false, true}));
    EXPECT_EQ(model.readout(15, 0).login, (Model::Login{{5, 20}, true, false}));
    EXPECT_EQ(model.readout(30, 0).login, std::nullopt);

    model.gaps = {{40, 50}};
    EXPECT_TRUE(model.readout(50, 0).searched);
    EXPECT_FALSE(model.readout(50.1, 0).searched);

    model.load = ChunkedList<PlotPoint>(std::vector<PlotPoint>{{10, 0.25, "load-0-1", ""}});
    model.coChannel = {{"02:00:00:00:0d:01", -60, {{0, 20}}}};
    EXPECT_EQ(model.readout(10.5, 0).load, 0.25);
    EXPECT_EQ(model.readout(10.5, 0).heard, 1);
}

} // namespace
} // namespace veltrane
