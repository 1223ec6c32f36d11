#pragma once

// What the two layouts of the time axis are made of, as plain values the widgets read: every lane's
// head (title, subtitle, legend), its heights and paddings, its background, the arguments of the
// style it wears, its vertical scale and its note. Both layouts are lists of the same lane builders;
// only the tables differ. No state, no Qt.
//
// Threads: plain values and pure functions; any thread.

#include "LaneMarks.hpp"
#include "TimeAxisRules.hpp"

#include "overview/OverviewModel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

namespace LaneFrame {
inline constexpr double headWidth = 136;     ///< the head column, leading aligned
inline constexpr double headSpacing = 2;     ///< between a head's rows
inline constexpr double padding = 4;         ///< above and below every lane
inline constexpr double findingsRowHeight = 19;
inline constexpr double focusLabelWidth = 168; ///< "Chart", where the plots begin
inline constexpr double channelBandShare = 0.14;
inline constexpr double directionFloorShare = 0.12;
inline constexpr double swatch = 6;          ///< a legend entry's disc
} // namespace LaneFrame

struct LegendEntry {
    MarkColor color;
    std::string text;
    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// A lane's head column: the title in the callout font, semibold; a caption subtitle; legend rows.
struct LaneHead {
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<LegendEntry> legend;
    friend bool operator==(const LaneHead&, const LaneHead&) = default;
};

LegendEntry directionLegendEntry(Direction direction);
LegendEntry linkLegendEntry(const TimeAxisModel& model, std::int64_t frequency);
// The head of a focus's lane.
LaneHead header(TimeAxisFocus focus, const TimeAxisModel& model);
LaneHead questionTitle(Question question, std::optional<std::string> subtitle);

// The highest row among the flags plus one; 0 without flags.
std::int64_t flagRows(const std::vector<OverviewModel::Flag>& flags);
// The worst-graded of downlink, uplink, coverage and channel (good 0, fair 1, poor 2); the earlier
// on a tie; downlink when nothing is fair or poor.
TimeAxisFocus defaultFocus(const std::map<Question, TimeAxisModel::Gradings>& gradings);
// The length of time three points of plot cover; the whole domain three times over a plot of a point
// or less.
double timeOfThreePoints(PlotSpan domain, double plotWidth);
// Where the connection and roaming marks sit when the lane's grade cells cover its top.
double cellsOffset(bool cells);
// The overview's subtitles over the whole session's lists: "Not connected.", "No roam.".
std::optional<std::string> connectionSubtitle(const TimeAxisModel& model);
std::optional<std::string> roamingSubtitle(const TimeAxisModel& model);
// "Chart AP to client under the rows"; empty for a question without a chart.
std::string questionHelp(Question question);
std::optional<TimeAxisFocus> questionFocus(Question question);

struct ChannelScale {
    std::vector<TimeAxisModel::Heard> heard; ///< the first few of coChannel
    double band = 0;                         ///< the height kept below zero per heard AP
    PlotSpan values{0, 1};
    MarkColor load;
};
ChannelScale channelScale(const TimeAxisModel& model);

// Whether a scale can carry value marks: finite ends with the lower under the upper. A top that is
// negative or not a number leaves the lane its window marks and note only.
bool valuedScale(PlotSpan values);

// What the builders make: one lane of either layout.
struct LanePlan {
    enum class Kind { findings, events, connection, gradeRow, roaming, traffic, rate, channel, direction, coverage };
    Kind kind = Kind::events;
    std::string name;                      ///< the lane's object name
    std::optional<Question> question;      ///< grade rows and question rows
    std::optional<Direction> direction;    ///< direction charts
    LaneHead head;
    double contentHeight = 0;
    double top = 0, bottom = 0;            ///< the chart's padding inside the content
    double padding = LaneFrame::padding;   ///< the row's, above and below
    bool filled = false;                   ///< the lane band behind it, else clear
    // The style it wears.
    bool axis = false, grid = false, span = false, tap = false, cells = false, clip = false;
    std::optional<Question> strip;         ///< the question whose gradings it shows
    PlotSpan values{-1, 1};
    bool wholeNumbers = false;             ///< a blank axis column
    std::optional<LaneNote> note;
    // Question rows of the overview: the focus their head chooses, its help text, whether it is shown.
    bool questionRow = false;
    std::optional<TimeAxisFocus> focus;
    std::string help;
    bool focused = false;
    double headInset = 0;                  ///< room left of the head's text for the focus mark
    double height() const { return contentHeight + 2 * padding; }
    friend bool operator==(const LanePlan&, const LanePlan&) = default;
};

namespace LaneBuilders {
LanePlan findingsLane(const std::vector<OverviewModel::Flag>& flags);
LanePlan eventsLane();
LanePlan connectionLane(const TimeAxisModel& model, bool cells);
LanePlan gradeRow(Question question);
LanePlan roamingLane(const TimeAxisModel& model, bool cells);
LanePlan trafficLane(const TimeAxisModel& model, bool axis);
LanePlan rateLane(const TimeAxisModel& model, bool axis);
LanePlan channelLane(const TimeAxisModel& model, bool axis, bool strip);
LanePlan directionChart(const TimeAxisModel& model, Direction direction, bool axis, bool grid, bool span,
                        bool strip);
LanePlan coverageChart(const TimeAxisModel& model, bool axis, bool grid, bool span, bool strip);
// The chart of a focus with its time labels.
LanePlan focusChart(const TimeAxisModel& model, TimeAxisFocus focus);
} // namespace LaneBuilders

// The overview's rows: findings, events, the six question rows, then the focused chart (the focus
// header sits between the last two and is not a lane). `chosen`: the user's focus, if any.
struct OverviewRows {
    std::vector<LanePlan> lanes; ///< nine: the header row goes before the last
    TimeAxisFocus shown = TimeAxisFocus::downlink;
};
OverviewRows overviewRows(const TimeAxisModel& model, const std::vector<OverviewModel::Flag>& flags,
                          std::optional<TimeAxisFocus> chosen);
inline constexpr double focusHeaderPadding = 10;
// The focus mark (2 × 16) sits in the head column's leading points, since a row paints only itself.
inline constexpr double focusMarkRoom = 10;
inline constexpr double focusedChartHeight = 210;

// Every lane at full height; the findings lane only with flags.
std::vector<LanePlan> fullLanes(const TimeAxisModel& model, const std::vector<OverviewModel::Flag>& flags);

} // namespace veltrane
