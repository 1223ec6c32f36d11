/*
 * Turns a time axis model and the findings' flags into an ordered list of lane plans, which hold
 * the heads, scales, heights, strips and notes of the lanes. The builders in LaneBuilders each
 * fill one plan, and leave some fields, such as the height and sometimes the head, to their
 * caller. The two assemblers finish these plans: overviewRows stacks compact question rows over
 * one focused chart, while fullLanes lists the lanes at full height. The scales come from the
 * model's tops and ranges, and the texts over empty lanes come mostly from LaneMarks. Nothing here
 * keeps state; each call builds its plans anew.
 */
#include "TimeAxisLayout.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

using C = MarkColor::Kind;

// The shade is the frequency's index in the model, so two frequencies of the same band can be told
// apart; a legend entry and a load line built for the same frequency get the same colour.
MarkColor bandColor(const TimeAxisModel& model, std::int64_t frequency) {
    MarkColor color;
    color.kind = C::band;
    color.band = bandFromFrequency(frequency);
    color.shade = model.shadeIndex(frequency);
    return color;
}

std::string text(std::string_view view) { return std::string(view); }

// Common start of the lanes with a measured vertical scale. Grid and span begin switched on, and
// directionChart and coverageChart overwrite both afterwards, so their assignments must stay after
// this call.
LanePlan measured(LanePlan::Kind kind, std::string name, bool axis) {
    LanePlan lane;
    lane.kind = kind;
    lane.name = std::move(name);
    lane.axis = axis;
    lane.grid = true;
    lane.span = true;
    lane.clip = true;
    return lane;
}

LaneHead titleOnly(std::string title) { return LaneHead{std::move(title), std::nullopt, {}}; }

} // namespace

LegendEntry directionLegendEntry(Direction direction) {
    return LegendEntry{MarkColor::direction(direction),
                       text(laneTitle(direction == Direction::downlink ? Question::downlink : Question::uplink))};
}

LegendEntry linkLegendEntry(const TimeAxisModel& model, std::int64_t frequency) {
    return LegendEntry{bandColor(model, frequency), Notation::frequencyChannelText(frequency)};
}

// The legend is filled only where colours need telling apart; a focus that sets none leaves it
// empty, as the two loss charts do.
LaneHead header(TimeAxisFocus focus, const TimeAxisModel& model) {
    LaneHead head;
    head.title = text(focusTitle(focus));
    switch (focus) {
    case TimeAxisFocus::traffic:
        head.subtitle = "Mbit/s at layer 2";
        head.legend = {directionLegendEntry(Direction::downlink), directionLegendEntry(Direction::uplink)};
        break;
    case TimeAxisFocus::downlink:
    case TimeAxisFocus::uplink: head.subtitle = model.lossTitle(); break;
    case TimeAxisFocus::coverage: {
        head.subtitle = "AP at the sensor, dBm";
        const auto frequencies = model.signalFrequencies();
        // A single link frequency gets no entry, since there is nothing to distinguish it from;
        // with two or more, each gets its own. The entry for other APs is added independently of
        // this, whenever a target is set.
        if (frequencies.size() >= 2)
            for (const auto frequency : frequencies) head.legend.push_back(linkLegendEntry(model, frequency));
        if (!model.target.empty()) head.legend.push_back(LegendEntry{MarkColor::of(C::secondary), "other AP"});
        break;
    }
    case TimeAxisFocus::rate:
        head.subtitle = "median PHY rate, Mbit/s";
        head.legend = {directionLegendEntry(Direction::downlink), directionLegendEntry(Direction::uplink)};
        break;
    case TimeAxisFocus::channel:
        head.subtitle = "QBSS load";
        // Counts the whole co-channel list, although channelScale keeps at most heardShown of it,
        // so the number here can exceed the rows drawn.
        if (!model.coChannel.empty())
            head.legend.push_back(LegendEntry{MarkColor::of(C::secondary),
                                              Notation::count(std::int64_t(model.coChannel.size()), "other AP")});
        break;
    }
    return head;
}

LaneHead questionTitle(Question question, std::optional<std::string> subtitle) {
    return LaneHead{text(laneTitle(question)), std::move(subtitle), {}};
}

// Highest row index plus one, not the number of flags: flags in rows 0, 0 and 2 give 3. No flags
// give 0, so callers raise the result to a minimum of their own.
std::int64_t flagRows(const std::vector<OverviewModel::Flag>& flags) {
    std::int64_t rows = 0;
    for (const auto& flag : flags) rows = std::max(rows, std::int64_t(flag.row) + 1);
    return rows;
}

// Picks the chart to open when the user has chosen none. Each candidate question is scored by its
// gradings, poor counting 2, fair 1 and anything else or an absent grade 0, and the highest sum
// wins. Because it is a sum, many fair stretches can outweigh one poor one: three fair give 3
// against 2.
TimeAxisFocus defaultFocus(const std::map<Question, TimeAxisModel::Gradings>& gradings) {
    static constexpr std::pair<Question, TimeAxisFocus> candidates[] = {{Question::downlink, TimeAxisFocus::downlink},
                                                                        {Question::uplink, TimeAxisFocus::uplink},
                                                                        {Question::coverage, TimeAxisFocus::coverage},
                                                                        {Question::channel, TimeAxisFocus::channel}};
    int best = 0;
    TimeAxisFocus choice = TimeAxisFocus::downlink;
    for (const auto& [question, focus] : candidates) {
        const auto it = gradings.find(question);
        if (it == gradings.end()) continue;
        int sum = 0;
        for (const auto& grading : it->second)
            if (grading.grade) sum += *grading.grade == Grade::poor ? 2 : *grading.grade == Grade::fair ? 1 : 0;
        // The strict comparison lets the earlier candidate keep a tie, so the order of the table
        // matters: two fair downlink gradings and one poor coverage grading both score 2, and
        // downlink stays. With no score above 0 the choice remains downlink.
        if (sum > best) {
            best = sum;
            choice = focus;
        }
    }
    return choice;
}

// Converts three points of plot width to seconds: 60 s over 600 points give 0.3 s. A width of 1 or
// less, as before the plot has been laid out, is treated as one point, which avoids a division by
// zero.
double timeOfThreePoints(PlotSpan domain, double plotWidth) {
    const double length = domain.upper - domain.lower;
    return plotWidth > 1 ? 3 * length / plotWidth : 3 * length;
}

// Moves the marks below the middle of the lane's −1…1 scale when grade cells share the lane;
// without cells they sit on the middle line.
double cellsOffset(bool cells) { return cells ? -4.0 / 9.0 : 0.0; }

// The text needs both lists to be empty, so a login that never led to a connection already
// suppresses it.
std::optional<std::string> connectionSubtitle(const TimeAxisModel& model) {
    if (model.connected.empty() && model.logins.empty()) return "Not connected.";
    return std::nullopt;
}

std::optional<std::string> roamingSubtitle(const TimeAxisModel& model) {
    if (model.roams.empty() && model.gaps.empty()) return "No roam.";
    return std::nullopt;
}

// Only questions with a chart of their own map to a focus. Connection and roaming fall to the
// default, which leaves their overview rows without help text and never marked as focused.
std::optional<TimeAxisFocus> questionFocus(Question question) {
    switch (question) {
    case Question::downlink: return TimeAxisFocus::downlink;
    case Question::uplink: return TimeAxisFocus::uplink;
    case Question::coverage: return TimeAxisFocus::coverage;
    case Question::channel: return TimeAxisFocus::channel;
    default: return std::nullopt;
    }
}

std::string questionHelp(Question question) {
    if (!questionFocus(question)) return {};
    return "Chart " + text(laneTitle(question)) + " under the rows";
}

// Lays out the channel lane: load runs from 0 up to loadTop, and the heard APs take rows of one
// band each below zero. The load takes the colour of the first signal frequency, or the theme's
// ink when there is none.
ChannelScale channelScale(const TimeAxisModel& model) {
    ChannelScale scale;
    const auto shown = std::min(model.coChannel.size(), TimeAxisModel::heardShown);
    scale.heard.assign(model.coChannel.begin(), model.coChannel.begin() + std::ptrdiff_t(shown));
    scale.band = LaneFrame::channelBandShare * model.loadTop;
    // One band more than the rows heard, and never fewer than two, so the lane keeps room below
    // zero even when no other AP is heard. With three heard, a band of 8 and a top of 100, the
    // scale runs from −32 to 100.
    const double below = double(std::max<std::size_t>(scale.heard.size(), 1) + 1);
    scale.values = PlotSpan{-below * scale.band, model.loadTop};
    const auto frequencies = model.signalFrequencies();
    scale.load = frequencies.empty() ? MarkColor::of(C::themeInk) : bandColor(model, frequencies.front());
    return scale;
}

// True only for a finite range of positive length. An equal or reversed pair fails, and so does
// NaN, so a caller can divide by the range's length after this check.
bool valuedScale(PlotSpan values) {
    return std::isfinite(values.lower) && std::isfinite(values.upper) && values.lower < values.upper;
}

namespace LaneBuilders {

// The height reserves at least two rows while the scale covers at least one, so a single row is
// drawn twice as tall as usual instead of leaving half the lane blank.
LanePlan findingsLane(const std::vector<OverviewModel::Flag>& flags) {
    LanePlan lane;
    lane.kind = LanePlan::Kind::findings;
    lane.name = "findingsLane";
    lane.head = titleOnly("Findings");
    const auto rows = flagRows(flags);
    lane.contentHeight = LaneFrame::findingsRowHeight * double(std::max<std::int64_t>(rows, 2));
    // Half a unit on either side puts each whole row number in the middle of its row: three rows
    // give −0.5…2.5, with row 0 filling −0.5…0.5.
    lane.values = PlotSpan{-0.5, double(std::max<std::int64_t>(rows, 1)) - 0.5};
    lane.wholeNumbers = true;
    return lane;
}

// Carries no height; overviewRows and fullLanes each set their own.
LanePlan eventsLane() {
    LanePlan lane;
    lane.kind = LanePlan::Kind::events;
    lane.name = "eventsLane";
    lane.head = titleOnly("Events");
    lane.tap = true;
    lane.clip = true;
    lane.wholeNumbers = true;
    return lane;
}

// Leaves the head and height to the caller, because the overview and the full list title this lane
// differently. The cells flag also goes to the note, so it has to be known when the lane is built.
LanePlan connectionLane(const TimeAxisModel& model, bool cells) {
    LanePlan lane;
    lane.kind = LanePlan::Kind::connection;
    lane.name = "connectionLane";
    lane.question = Question::connection;
    lane.span = true;
    lane.clip = true;
    lane.cells = cells;
    lane.strip = Question::connection;
    lane.wholeNumbers = true;
    if (auto note = LaneMarks::connectionNote(cells, model)) lane.note = LaneNote{*note, 0};
    return lane;
}

// A row of grade cells alone, on a plain 0…1 scale since no quantity is measured. The name joins
// the question's raw value and "Row"; the head is left to the caller.
LanePlan gradeRow(Question question) {
    LanePlan lane;
    lane.kind = LanePlan::Kind::gradeRow;
    lane.name = std::string(rawValue(question)) + "Row";
    lane.question = question;
    lane.span = true;
    lane.clip = true;
    lane.cells = true;
    lane.strip = question;
    lane.values = PlotSpan{0, 1};
    lane.wholeNumbers = true;
    return lane;
}

LanePlan roamingLane(const TimeAxisModel& model, bool cells) {
    LanePlan lane;
    lane.kind = LanePlan::Kind::roaming;
    lane.name = "roamingLane";
    lane.question = Question::roaming;
    lane.span = true;
    lane.clip = true;
    lane.cells = cells;
    lane.strip = Question::roaming;
    lane.wholeNumbers = true;
    if (auto note = LaneMarks::roamingNote(cells, model)) lane.note = LaneNote{*note, 0};
    return lane;
}

LanePlan trafficLane(const TimeAxisModel& model, bool axis) {
    auto lane = measured(LanePlan::Kind::traffic, "trafficLane", axis);
    lane.head = header(TimeAxisFocus::traffic, model);
    lane.values = PlotSpan{0, model.trafficTop};
    if (model.traffic.empty()) lane.note = LaneNote{"No data frames of the client.", 0};
    return lane;
}

// The note depends on whether the clock labels are shown, because it keeps room above them. The
// axis argument must therefore match the flag the finished lane ends up with.
LanePlan rateLane(const TimeAxisModel& model, bool axis) {
    auto lane = measured(LanePlan::Kind::rate, "rateLane", axis);
    lane.head = header(TimeAxisFocus::rate, model);
    lane.values = PlotSpan{0, model.rateTop};
    lane.note = LaneMarks::rateNote(model, axis);
    return lane;
}

LanePlan channelLane(const TimeAxisModel& model, bool axis, bool strip) {
    auto lane = measured(LanePlan::Kind::channel, "channelLane", axis);
    lane.head = header(TimeAxisFocus::channel, model);
    lane.question = Question::channel;
    // The strip is optional, but the question is set either way, so the lane stays tied to its
    // question when its grades are shown elsewhere.
    if (strip) lane.strip = Question::channel;
    lane.values = channelScale(model).values;
    if (model.load.empty() && model.coChannel.empty()) lane.note = LaneNote{"No QBSS load and no other AP heard.", 0};
    return lane;
}

// One builder serves both directions; name, question, head and note all follow from the direction.
LanePlan directionChart(const TimeAxisModel& model, Direction direction, bool axis, bool grid, bool span, bool strip) {
    const bool down = direction == Direction::downlink;
    LanePlan lane = measured(LanePlan::Kind::direction, down ? "downlinkLane" : "uplinkLane", axis);
    lane.grid = grid;
    lane.span = span;
    lane.direction = direction;
    lane.question = down ? Question::downlink : Question::uplink;
    lane.head = header(down ? TimeAxisFocus::downlink : TimeAxisFocus::uplink, model);
    if (strip) lane.strip = lane.question;
    // The scale starts a share of lossTop below zero, so a loss of 0 is drawn above the lane's
    // bottom edge and there is room beneath it.
    lane.values = PlotSpan{-LaneFrame::directionFloorShare * model.lossTop, model.lossTop};
    if (auto note = LaneMarks::directionNote(model, direction)) lane.note = LaneNote{*note, 0};
    return lane;
}

LanePlan coverageChart(const TimeAxisModel& model, bool axis, bool grid, bool span, bool strip) {
    LanePlan lane = measured(LanePlan::Kind::coverage, "coverageLane", axis);
    lane.grid = grid;
    lane.span = span;
    lane.question = Question::coverage;
    lane.head = header(TimeAxisFocus::coverage, model);
    if (strip) lane.strip = Question::coverage;
    lane.values = model.signalRange;
    if (model.signal.empty()) lane.note = LaneNote{model.signalMissing, 0};
    return lane;
}

// The chart under the overview's rows: it shows the clock labels, and takes no grade strip because
// the question rows above already carry the grades.
LanePlan focusChart(const TimeAxisModel& model, TimeAxisFocus focus) {
    switch (focus) {
    case TimeAxisFocus::traffic: return trafficLane(model, true);
    case TimeAxisFocus::downlink: return directionChart(model, Direction::downlink, true, true, true, false);
    case TimeAxisFocus::uplink: return directionChart(model, Direction::uplink, true, true, true, false);
    case TimeAxisFocus::coverage: return coverageChart(model, true, true, true, false);
    case TimeAxisFocus::rate: return rateLane(model, true);
    case TimeAxisFocus::channel: return channelLane(model, true, false);
    }
    return trafficLane(model, true);
}

} // namespace LaneBuilders

// The order of the pushes is the order on screen: findings, events, six question rows, then the
// chart. An explicit choice wins over defaultFocus, even when it is traffic or rate, for which no
// question row is marked.
OverviewRows overviewRows(const TimeAxisModel& model, const std::vector<OverviewModel::Flag>& flags,
                          std::optional<TimeAxisFocus> chosen) {
    OverviewRows rows;
    rows.shown = chosen ? *chosen : defaultFocus(model.gradings);
    auto findings = LaneBuilders::findingsLane(flags);
    findings.filled = true;
    auto events = LaneBuilders::eventsLane();
    events.contentHeight = 18;
    rows.lanes.push_back(std::move(findings));
    rows.lanes.push_back(std::move(events));
    // Alternates the background through the question rows, starting filled at connection and
    // ending unfilled at channel, so the chart below, which is always filled, continues the
    // pattern. Adding or removing one row breaks this.
    bool filled = true;
    for (const Question question : {Question::connection, Question::downlink, Question::uplink, Question::coverage,
                                    Question::roaming, Question::channel}) {
        LanePlan lane;
        if (question == Question::connection) {
            lane = LaneBuilders::connectionLane(model, true);
            lane.head = questionTitle(question, connectionSubtitle(model));
        } else if (question == Question::roaming) {
            lane = LaneBuilders::roamingLane(model, true);
            lane.head = questionTitle(question, roamingSubtitle(model));
        } else {
            lane = LaneBuilders::gradeRow(question);
            lane.head = questionTitle(question, std::nullopt);
        }
        // Connection and roaming need the greater height because their marks are drawn under the
        // grade cells; the other rows hold cells only.
        lane.contentHeight = question == Question::connection || question == Question::roaming ? 36 : 16;
        lane.padding = 7;
        lane.filled = filled;
        filled = !filled;
        lane.questionRow = true;
        lane.focus = questionFocus(question);
        lane.help = questionHelp(question);
        lane.focused = lane.focus && *lane.focus == rows.shown;
        rows.lanes.push_back(std::move(lane));
    }
    auto chart = LaneBuilders::focusChart(model, rows.shown);
    // Replaces the builder's name, so the chart keeps one name whichever focus it shows.
    chart.name = "focusedChart";
    chart.contentHeight = focusedChartHeight - 2 * LaneFrame::padding;
    chart.top = chart.bottom = 8;
    chart.filled = true;
    rows.lanes.push_back(std::move(chart));
    // Runs after the last push so that every lane, the findings, events and chart included, gets
    // the same inset and the titles line up.
    for (auto& lane : rows.lanes) lane.headInset = focusMarkRoom;
    return rows;
}

// Unlike the overview, this list drops the findings lane entirely when there are no flags. The
// filled flags alternate by hand from lane to lane, so an inserted lane means flipping those after
// it.
std::vector<LanePlan> fullLanes(const TimeAxisModel& model, const std::vector<OverviewModel::Flag>& flags) {
    std::vector<LanePlan> lanes;
    // Overwrites height, paddings, background and the axis flag of whatever the builder returned.
    // The axis argument given to a builder thus has no lasting effect on the flag itself; the test
    // on the lane's kind decides.
    const auto add = [&](LanePlan lane, double h, double t, double b, bool filled) {
        lane.contentHeight = h;
        lane.top = t;
        lane.bottom = b;
        lane.filled = filled;
        // Only the last lane carries the clock labels; the rest keep the grid they were built with.
        lane.axis = lane.kind == LanePlan::Kind::rate;
        lanes.push_back(std::move(lane));
    };
    if (!flags.empty()) add(LaneBuilders::findingsLane(flags), LaneFrame::findingsRowHeight * double(std::max<std::int64_t>(flagRows(flags), 2)), 0, 0, true);
    auto events = LaneBuilders::eventsLane();
    add(std::move(events), 22, 0, 0, false);
    auto connection = LaneBuilders::connectionLane(model, false);
    connection.head = LaneHead{text(laneTitle(Question::connection)), "connected, logins", {}};
    add(std::move(connection), 56, 13, 8, true);
    add(LaneBuilders::trafficLane(model, false), 122, 8, 8, false);
    add(LaneBuilders::directionChart(model, Direction::downlink, false, true, true, true), 142, 13, 8, true);
    add(LaneBuilders::directionChart(model, Direction::uplink, false, true, true, true), 142, 13, 8, false);
    add(LaneBuilders::coverageChart(model, false, true, true, true), 132, 13, 8, true);
    auto roaming = LaneBuilders::roamingLane(model, false);
    roaming.head = LaneHead{text(laneTitle(Question::roaming)), "roams, searches", {}};
    add(std::move(roaming), 56, 13, 8, false);
    add(LaneBuilders::channelLane(model, false, true), 102, 13, 8, true);
    // The axis is passed as true although add sets the flag again, because rateLane has already
    // worked out its note from it by then; false would give a note without regard to the labels.
    add(LaneBuilders::rateLane(model, true), 132, 8, 8, false);
    return lanes;
}

} // namespace veltrane
