// The tooltip of the time axis without a display: where the card sits, and its readout lines as
// runs of text and colour.

#include "TimeAxisReadout.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Severity = TimelineEntry::Severity;
using Kind = ReadoutLine::Kind;

// The card first tries 14 points right of and below the pointer, so (100, 50) gives (114, 64).
// Where it would cross a bound it flips to the other side, 900 - 14 - 320 = 566 across or 250 - 14
// - 120 = 116 down, and a flipped position below zero is held at 0.
TEST(TimeAxisTooltip, Placement) {
    using TimeAxisTooltipPlacement::origin;
    const AxisSize card{320, 120};
    struct Row {
        const char* name;
        // Without a location the card hangs from the hovered time: 168 + 150 / 300 × 600 = 468
        // across and 40 down, and the 14-point gap then gives (482, 54).
        std::optional<AxisPoint> location;
        double hover;
        // A span shorter than 1 s is widened before the division, so 0.25 s lands a quarter along
        // the 600 points: 168 + 150 + 14 = 332. Divided by the real 0.5 s it would come out at
        // 482.
        PlotSpan domain;
        AxisSize bounds;
        AxisPoint at;
    };
    const Row rows[] = {
        {"right of and below the pointer", AxisPoint{100, 50}, 0, {0, 300}, {1000, 300}, {114, 64}},
        {"at the right edge: left of it", AxisPoint{900, 50}, 0, {0, 300}, {1000, 300}, {566, 64}},
        {"at the bottom edge: above it", AxisPoint{100, 250}, 0, {0, 300}, {1000, 300}, {114, 116}},
        {"never negative", AxisPoint{200, 50}, 0, {0, 300}, {300, 100}, {0, 0}},
        {"without a location: at the time's x, 40 down", std::nullopt, 150, {0, 300}, {1000, 300}, {482, 54}},
        {"a domain under 1 s counts as 1 s", std::nullopt, 0.25, {0, 0.5}, {1000, 300}, {332, 54}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(origin(row.location, row.hover, row.domain, 168, 600, row.bounds, card), row.at) << row.name;
}

TEST(TimeAxisTooltip, DirectionDetails) {
    const auto down = Direction::downlink;
    struct Row {
        const char* name;
        TimeAxisModel::Readout readout;
        std::string text;
    };
    std::vector<Row> rows(5);
    rows[0].name = "traffic and a share sent again";
    rows[0].readout.traffic[down] = 2.4;
    rows[0].readout.loss[down] = 0.031;
    // Membership in this set changes the wording of the same share: "3.1% sent again" here, "loss
    // 10.0%" in the row that leaves the set empty.
    rows[0].readout.sentAgain.insert(down);
    rows[0].text = "2.4 Mbit/s · 3.1% sent again";
    rows[1].name = "a rate alone, without parentheses";
    rows[1].readout.rate[down] = 54;
    rows[1].text = "54 Mbit/s";
    rows[2].name = "a rate with MCS and streams";
    rows[2].readout.rate[down] = 86.7;
    // The fraction is cut off, not rounded: 7.9 reads as MCS 7.
    rows[2].readout.mcs[down] = 7.9;
    rows[2].readout.streams[down] = 2;
    rows[2].text = "86.7 Mbit/s (MCS 7, 2 SS)";
    rows[3].name = "loss";
    rows[3].readout.loss[down] = 0.1;
    // A value of the other direction, which must not leak into the downlink text.
    rows[3].readout.traffic[Direction::uplink] = 5;
    rows[3].text = "loss 10.0%";
    rows[4].name = "nothing";
    rows[4].text = "–";
    for (const auto& row : rows) EXPECT_EQ(AxisReadout::directionDetails(row.readout, down), row.text) << row.name;
}

// Colour follows severity alone. The symbol is chosen in order: a user's mark gives the flag
// whatever else is set, then mist gives the square, and after these the severity decides.
TEST(TimeAxisTooltip, MarkerColoursAndSymbols) {
    struct Row {
        Severity severity;
        bool mist, mark;
        RunColor color;
        std::string symbol;
    };
    const Row rows[] = {
        {Severity::success, false, false, RunColor::secondary, "circle.fill"},
        {Severity::normal, false, false, RunColor::secondary, "circle.fill"},
        {Severity::notice, false, false, RunColor::amber, "triangle.fill"},
        {Severity::failure, false, false, RunColor::red, "xmark"},
        {Severity::failure, true, false, RunColor::red, "square.fill"},
        {Severity::notice, true, true, RunColor::amber, "flag.fill"},
    };
    for (const auto& row : rows) {
        TimeAxisModel::Marker marker;
        marker.severity = row.severity;
        marker.mist = row.mist;
        marker.mark = row.mark;
        EXPECT_EQ(markerColor(row.severity), row.color);
        EXPECT_EQ(markerSymbol(marker), row.symbol);
    }
}

// 300 s from 10:00:00 UTC on the first day of 1970; the tests run with TZ=UTC.
constexpr double macStart = 36000;

// Everything here lies on or around 100 s, so one hover at 100 reaches each part of the readout.
// Tests copy the model and change single members, so a new member here can add a line to several
// expectations.
TimeAxisModel readoutModel() {
    TimeAxisModel model;
    model.domain = {0, 300};
    model.markWindowLength = 60;
    const auto marker = [](std::int64_t id, Severity severity, std::string text) {
        TimeAxisModel::Marker m;
        m.id = id;
        // One time for the three markers makes them compete for the first line: the failure wins
        // and the other two become "+2".
        m.time = 100;
        m.severity = severity;
        m.text = std::move(text);
        return m;
    };
    model.markers = {marker(1, Severity::normal, "Joined"), marker(2, Severity::failure, "Refused"),
                     marker(3, Severity::notice, "Slow")};
    // The flags after the span say that the login failed and that it ended without keys. 107.3 -
    // 95 = 12.3 s is written "12 s", while the 4.24 s login further down keeps one decimal.
    model.logins = {{{95, 107.3}, true, false}};
    model.minimumCaptureShare = 0.8;
    // Downlink has a share below the minimum of 0.8 and uplink has none, so the line appears with
    // a dash for uplink.
    model.captured = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{98, Direction::downlink, 0.5, 0}});
    model.load = ChunkedList<PlotPoint>(std::vector<PlotPoint>{{100, 0.42, "load", "load"}});
    model.target = {{100, -70, "target", "target"}};
    for (const Question question : {Question::connection, Question::downlink, Question::uplink, Question::coverage})
        model.gradings[question] = TimeAxisModel::Gradings({{{90, 110}, Grade::good}});
    // Roaming has a window without a grade and the channel has no gradings. Both count as
    // untested, which makes the "2 untested" beside the four good ones.
    model.gradings[Question::roaming] = TimeAxisModel::Gradings({{{90, 110}, std::nullopt}});
    return model;
}

// Returns a pointer into the vector passed in, or null when no line has that kind. The vector must
// outlive the pointer; a temporary one lasts only to the end of the full expression.
const ReadoutLine* line(const std::vector<ReadoutLine>& lines, Kind kind) {
    for (const auto& l : lines)
        if (l.kind == kind) return &l;
    return nullptr;
}

TEST(TimeAxisTooltip, ReadoutLines) {
    const auto model = readoutModel();
    // Times are seconds after the start: 36000 + 100 is 10:01:40. The window's bounds come from
    // the middle of the grading's span, 100, and half of the 60-s window length on both sides, 70
    // to 130, not from the 90 to 110 of the span.
    const auto lines = AxisReadout::lines(model, macStart, 100);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].text(), "10:01:40 Refused +2") << "the most severe marker first";
    ASSERT_EQ(lines[0].runs.size(), 3u);
    EXPECT_EQ(lines[0].runs[0].weight, ReadoutRun::Weight::semibold);
    EXPECT_EQ(lines[0].runs[1].symbol, "xmark");
    EXPECT_EQ(lines[0].runs[1].symbolColor, RunColor::red);
    EXPECT_EQ(lines[0].runs[2].color, RunColor::secondary);
    EXPECT_EQ(lines[1].text(), "AP to client –");
    EXPECT_EQ(lines[1].runs[0].symbolColor, RunColor::blue);
    EXPECT_EQ(lines[2].text(), "Client to AP –");
    EXPECT_EQ(lines[2].runs[0].symbolColor, RunColor::orange);
    EXPECT_EQ(lines[3].text(), "–, other AP \u221270 dBm · QBSS 42%");
    EXPECT_EQ(lines[4].text(), "login failed, 12 s");
    EXPECT_EQ(lines[4].runs[0].color, RunColor::red);
    EXPECT_EQ(lines[5].text(), "captured 50% / –") << "a missing uplink share";
    EXPECT_EQ(lines[6].text(), "Window 10:01:10–10:02:10 · all Good, 2 untested");
    EXPECT_EQ(lines[6].runs.back().color, RunColor::secondary);

    auto other = readoutModel();
    other.markers.clear();
    other.gaps = {{99, 101}};
    other.logins = {{{98, 102.24}, false, false}};
    // 0.8 equals the minimum, which is enough, so the captured line goes away.
    other.captured = ChunkedList<Series::DirectionPoint>(std::vector<Series::DirectionPoint>{{98, Direction::downlink, 0.9, 0}, {98, Direction::uplink, 0.8, 0}});
    // Once a grade is below good, the line names just the questions that fall short, and the count
    // of untested ones is left out although roaming still has no grade.
    other.gradings[Question::uplink] = TimeAxisModel::Gradings({{{90, 110}, Grade::poor}});
    other.gradings[Question::channel] = TimeAxisModel::Gradings({{{90, 110}, Grade::fair}});
    const auto second = AxisReadout::lines(other, macStart, 100);
    EXPECT_EQ(second[0].text(), "10:01:40 Client not seen, the sensor searched for it");
    ASSERT_NE(line(second, Kind::login), nullptr);
    EXPECT_EQ(line(second, Kind::login)->text(), "login 4.2 s");
    EXPECT_EQ(line(second, Kind::login)->runs[0].color, RunColor::secondary);
    EXPECT_EQ(line(second, Kind::captured), nullptr) << "every share at or above the minimum";
    const auto* window = line(second, Kind::window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(), "Window 10:01:10–10:02:10 · Client to AP Poor · Channel Fair");
    EXPECT_EQ(window->runs[2].color, RunColor::red);
    EXPECT_EQ(window->runs[4].color, RunColor::amber);

    other.logins = {{{98, 102}, false, true}};
    EXPECT_EQ(line(AxisReadout::lines(other, macStart, 100), Kind::login)->text(), "login without keys, 4.0 s");
    EXPECT_EQ(line(AxisReadout::lines(other, macStart, 200), Kind::window), nullptr) << "outside every window";
}

// A locale with a decimal comma would turn 86.7 into 86,7 in any formatting that follows the C
// locale. The lines are made before and after the switch and must be equal, runs and colours
// included.
TEST(TimeAxisTooltip, TheSameBytesInAGermanLocale) {
    const auto model = readoutModel();
    auto withRates = model;
    withRates.rates = {{100, Direction::downlink, 86.7, 7, 2, true}};
    withRates.traffic = ChunkedList<Series::DirectionPoint>({{100, Direction::downlink, 2.4, 0}});
    const auto before = AxisReadout::lines(withRates, macStart, 100.2);
    // Copied into a string because a later setlocale call may overwrite the text its returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    const auto after = AxisReadout::lines(withRates, macStart, 100.2);
    // Restored before the comparison, as the locale belongs to the whole process and later tests
    // would inherit it. The skip above needs no restoring: a failed setlocale changes nothing.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(after, before);
    EXPECT_EQ(before[1].text(), "AP to client 2.4 Mbit/s · 86.7 Mbit/s (MCS 7, 2 SS)");
}

} // namespace
} // namespace veltrane
