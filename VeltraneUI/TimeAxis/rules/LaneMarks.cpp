/*
 * Turns a time axis model and its drawn layers into lists of marks, axis ticks and short notes for
 * the lanes, without painting anything or keeping any state. Most of the mark functions start from
 * windowMarks(), the backdrop of gaps, judged window and marker rules, and append their own data
 * to it. Small builders fill in the fields that marks of one kind share, and the callers then
 * adjust single fields. Times are relative to the session's start; macStart or start is added only
 * for clock texts and for the span that a tap judges.
 */
#include "LaneMarks.hpp"

#include "host/Notation.hpp"
#include "snapshot/Format.hpp"

#include <cmath>

namespace veltrane {

// The switch has no default, so a compiler that warns about switches can point out a new RunColor
// without a case. The return after it serves values outside the enum.
MarkColor MarkColor::of(RunColor color) {
    switch (color) {
    case RunColor::primary: return of(Kind::primary);
    case RunColor::secondary: return of(Kind::secondary);
    case RunColor::red: return of(Kind::red);
    case RunColor::amber: return of(Kind::amber);
    case RunColor::green: return of(Kind::green);
    case RunColor::blue: return of(Kind::blue);
    case RunColor::orange: return of(Kind::orange);
    }
    return of(Kind::primary);
}

namespace LaneMarks {

namespace {

using Kind = LaneMark::Kind;
using C = MarkColor::Kind;

MarkStroke stroke(double width, MarkStroke::Cap cap, MarkStroke::Join join, std::vector<double> dash = {}) {
    return MarkStroke{width, cap, join, 10, std::move(dash)};
}
const MarkStroke roundLine(double width) { return stroke(width, MarkStroke::Cap::round, MarkStroke::Join::round); }

// Leaves `values` unset; a box with limits in height, such as a login's, sets them itself.
LaneMark area(double from, double to, MarkColor color, double opacity) {
    LaneMark mark;
    mark.kind = Kind::area;
    mark.from = from;
    mark.to = to;
    mark.color = color;
    mark.opacity = opacity;
    mark.plotted = {"From", "To"};
    return mark;
}

// A single moment: both ends of the mark get the same time.
LaneMark verticalRule(double time, MarkColor color, double opacity, MarkStroke s) {
    LaneMark mark;
    mark.kind = Kind::verticalRule;
    mark.from = mark.to = time;
    mark.color = color;
    mark.opacity = opacity;
    mark.stroke = std::move(s);
    mark.plotted = {"Time"};
    return mark;
}

LaneMark line(std::vector<PlotPoint> points, MarkColor color, double opacity, MarkStroke s, std::string y) {
    LaneMark mark;
    mark.kind = Kind::line;
    mark.points = std::move(points);
    mark.color = color;
    mark.opacity = opacity;
    mark.stroke = std::move(s);
    mark.plotted = {"Time", std::move(y), "Segment"};
    return mark;
}

LaneMark dots(std::vector<PlotPoint> points, MarkColor color, double size, std::string y) {
    LaneMark mark;
    mark.kind = Kind::points;
    mark.points = std::move(points);
    mark.color = color;
    mark.size = size;
    mark.plotted = {"Time", std::move(y)};
    return mark;
}

// Looks the key up without inserting it and gives an empty list when it is missing. The points are
// returned as a copy, so callers may move or change them without touching the drawn layers.
template <class Map, class Key>
std::vector<PlotPoint> layer(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::vector<PlotPoint>{} : it->second;
}

// A threshold rule across the plot with its word at the trailing end.
LaneMark thresholdRule(double value, const std::optional<std::string>& word, bool below) {
    LaneMark mark;
    mark.kind = Kind::horizontalRule;
    mark.y = value;
    mark.color = MarkColor::of(C::secondary);
    mark.opacity = 0.7;
    mark.stroke = stroke(1, MarkStroke::Cap::butt, MarkStroke::Join::miter, {3, 3});
    mark.plotted = {"Threshold"};
    if (word) {
        MarkAnnotation note;
        note.position = MarkAnnotation::Position::trailing;
        note.spacing = 1;
        note.below = below;
        note.text = *word;
        mark.annotation = note;
    }
    return mark;
}

std::vector<AxisTick> ticks(const std::vector<double>& values, const auto& label) {
    std::vector<AxisTick> out;
    for (const double value : values) out.push_back({value, label(value), true});
    return out;
}

} // namespace

// The backdrop shared by most lanes. The list goes from the wide areas to the thin rules, and
// callers append their data after it. Markers outside the domain are left out here.
std::vector<LaneMark> windowMarks(const TimeAxisModel& model) {
    std::vector<LaneMark> marks;
    for (const auto& gap : model.gaps) marks.push_back(area(gap.lower, gap.upper, MarkColor::of(C::secondary), 0.12));
    if (model.window) marks.push_back(area(model.window->lower, model.window->upper, MarkColor::of(C::accent), 0.1));
    for (const auto& marker : model.markers)
        if (marker.mark && model.domain.contains(marker.time))
            marks.push_back(verticalRule(marker.time, MarkColor::of(C::accent), 0.45,
                                         stroke(1, MarkStroke::Cap::butt, MarkStroke::Join::miter, {3, 2})));
    // A failure that is also a mark already has its accent rule from the loop above, so it is
    // skipped here and no time gets two rules from one marker.
    for (const auto& marker : model.markers)
        if (marker.severity == TimelineEntry::Severity::failure && !marker.mark && model.domain.contains(marker.time))
            marks.push_back(verticalRule(marker.time, MarkColor::of(markerColor(marker.severity)), 0.35,
                                         stroke(1, MarkStroke::Cap::butt, MarkStroke::Join::miter)));
    return marks;
}

std::vector<AxisTick> trafficAxis(const TimeAxisModel& model) {
    return ticks(model.trafficAxisValues(), [](double v) { return Notation::decimal(v, 1); });
}
std::vector<AxisTick> lossAxis(const TimeAxisModel& model) {
    return ticks(model.lossAxisValues(), [](double v) { return Notation::percent(v, 0); });
}
std::vector<AxisTick> signalAxis(const TimeAxisModel& model) {
    return ticks(model.signalAxisValues(), [](double v) { return signalLabel(v); });
}
// One tick without text and with its flag off, for lanes that have no values to label.
std::vector<AxisTick> blankAxis() { return {AxisTick{0, "", false}}; }

// Rounds to a whole number and writes the minus sign of Notation instead of a hyphen: -66.5 rounds
// to -67, and the sign is put before the text for 67. A value such as -0.4 rounds to zero, which
// is not below 0, and so gets no sign. Infinite or undefined values become a dash.
std::string signalLabel(double value) {
    if (!std::isfinite(value)) return "\u2013";
    const double rounded = std::round(value); // halves away from zero
    return rounded < 0 ? std::string(Notation::minusSign) + Notation::truncated(-rounded) : Notation::truncated(rounded);
}

// Cuts each flag's span to the domain and drops those that lie outside. `first` marks the first
// row kept for a finding's number, which later carries the badge. Say finding 2 has spans 10 to 20
// and 50 to 60 and the domain is 40 to 100: the first span becomes 40 to 20 and is dropped, so the
// second one counts as first and the badge stays in view.
std::vector<FindingRow> findingRows(const std::vector<OverviewModel::Flag>& flags, PlotSpan domain) {
    std::vector<FindingRow> rows;
    for (const auto& flag : flags) {
        const double lower = std::max(flag.span.lower, domain.lower);
        const double upper = std::min(flag.span.upper, domain.upper);
        // A span that only touches the domain has equal ends and is kept. Written as a negation,
        // the test also drops spans with an undefined end.
        if (!(lower <= upper)) continue;
        bool first = true;
        for (const auto& kept : rows) first = first && kept.flag.number != flag.number;
        FindingRow row{flag, first};
        row.flag.span = {lower, upper};
        rows.push_back(row);
    }
    return rows;
}

// Draws one finding: a moment as a dot, a stretch as a thick rule, and the numbered badge on the
// first row of its number. `timeText` is the clock time of the start after cutting, so it names
// the visible start.
std::vector<LaneMark> findingRow(const FindingRow& row, std::int64_t rows, const std::string& timeText) {
    const auto& flag = row.flag;
    const MarkColor color = MarkColor::of(flag.deciding ? C::ink : C::muted);
    const double opacity = flag.worst ? 1.0 : 0.4;
    // Row 0 gets the highest value and so the top place: with 3 rows, row 0 lies at 2 and row 2 at
    // 0.
    const double y = double(rows - 1 - flag.row);
    const std::string label = "Finding " + std::to_string(flag.number);
    std::vector<LaneMark> marks;
    if (flag.event) {
        // The first moment of a finding gets its badge at the same spot, so the dot is left out
        // there.
        if (!row.first) {
            auto dot = dots({PlotPoint{flag.span.lower, y, "", ""}}, color, momentSize, "Row");
            dot.opacity = opacity;
            dot.accessibleLabel = label;
            dot.accessibleValue = "at " + timeText;
            marks.push_back(std::move(dot));
        }
    } else {
        LaneMark rule;
        rule.kind = Kind::stretch;
        rule.from = flag.span.lower;
        rule.to = flag.span.upper;
        rule.y = y;
        rule.color = color;
        rule.opacity = opacity;
        rule.stroke = stroke(3, MarkStroke::Cap::round, MarkStroke::Join::miter);
        rule.plotted = {"From", "To", "Row"};
        rule.accessibleLabel = label;
        rule.accessibleValue = "from " + timeText;
        marks.push_back(std::move(rule));
    }
    if (row.first) {
        // A dot of size 0 that serves only to hold the badge at the start of the span.
        auto badge = dots({PlotPoint{flag.span.lower, y, "", ""}}, color, 0, "Row");
        badge.opacity = opacity;
        MarkAnnotation note;
        note.position = MarkAnnotation::Position::overlay;
        note.badge = flag.number;
        if (flag.deciding) note.badgeInk = MarkColor::of(C::ink);
        badge.annotation = note;
        marks.push_back(std::move(badge));
    }
    return marks;
}

std::vector<LaneMark> findingMarks(const std::vector<OverviewModel::Flag>& flags, PlotSpan domain, double macStart) {
    std::int64_t rows = 0;
    // Counts the rows of all flags, also those outside the domain, so a finding keeps its height
    // while the shown stretch moves.
    for (const auto& flag : flags) rows = std::max(rows, flag.row + 1);
    std::vector<LaneMark> marks;
    for (const auto& row : findingRows(flags, domain)) {
        auto some = findingRow(row, rows, OverviewModel::clockText(macStart + row.flag.span.lower));
        marks.insert(marks.end(), some.begin(), some.end());
    }
    return marks;
}

// One line for each direction, present even when it has no points, and dots for the points that
// the drawn layers list as lone ones. The dots are added only when there are some.
std::vector<LaneMark> trafficMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn) {
    auto marks = windowMarks(model);
    for (const Direction direction : {Direction::downlink, Direction::uplink}) {
        const auto color = MarkColor::direction(direction);
        marks.push_back(line(layer(drawn.traffic, direction), color, 1, roundLine(1.5), "Mbit/s"));
        if (auto lone = layer(drawn.loneTraffic, direction); !lone.empty())
            marks.push_back(dots(std::move(lone), color, loneSize, "Mbit/s"));
    }
    return marks;
}

std::vector<LaneMark> directionMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn, Direction direction) {
    auto marks = windowMarks(model);
    const auto words = model.lossWords();
    for (const double threshold : model.lossThresholds) {
        // The words are found by the exact threshold value, so their keys have to be the same
        // numbers as in lossThresholds. A threshold without a word gets a bare rule.
        const auto word = words.find(threshold);
        marks.push_back(thresholdRule(threshold, word == words.end() ? std::nullopt : std::optional(word->second),
                                      threshold / model.lossTop > 0.85));
    }
    const auto color = MarkColor::direction(direction);
    // The bridges are fainter and dashed, so they can be told from the measured line, which comes
    // after them in the list.
    marks.push_back(line(layer(drawn.lossBridges, direction), color, 0.6,
                         stroke(1, MarkStroke::Cap::round, MarkStroke::Join::round, {2, 3}), "Loss"));
    marks.push_back(line(layer(drawn.loss, direction), color, 1, roundLine(1.5), "Loss"));
    if (auto lone = layer(drawn.loneLoss, direction); !lone.empty()) marks.push_back(dots(std::move(lone), color, loneSize, "Loss"));
    const auto captured = drawn.captured.find(direction);
    // Two bands tell for each direction where `captured` has points: faint and solid for false,
    // full and dashed for true.
    for (const bool below : {false, true}) {
        std::vector<PlotPoint> points;
        if (captured != drawn.captured.end()) points = layer(captured->second, below);
        for (auto& point : points) {
            // Puts the band just below the zero line, at a height that follows the scale: with a
            // lossTop of 0.1 it lies at 0.1 × -0.12 × 0.55 = -0.0066. The points are a copy, so
            // the drawn layers keep their values.
            point.value = model.lossTop * -0.12 * 0.55;
            point.label = {};
        }
        marks.push_back(line(std::move(points), MarkColor::of(C::secondary), below ? 1.0 : 0.35,
                             stroke(3, MarkStroke::Cap::butt, MarkStroke::Join::miter,
                                    below ? std::vector<double>{2, 2} : std::vector<double>{}),
                             "Loss"));
    }
    return marks;
}

// One point with a value in this direction is enough to drop the note. Points without a value
// don't count, so a lane that has only those still gets it.
std::optional<std::string> directionNote(const TimeAxisModel& model, Direction direction) {
    for (const auto& point : model.loss)
        if (point.direction == direction && point.value) return std::nullopt;
    return "Too little traffic.";
}

// The order of signalThresholds matters: the first rule is worded "good", the second "weak" with
// its word below the rule. After the target's line comes one line for each frequency, with its
// band and shade taken from that frequency.
std::vector<LaneMark> coverageMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn) {
    auto marks = windowMarks(model);
    for (std::size_t i = 0; i < model.signalThresholds.size(); ++i)
        marks.push_back(thresholdRule(model.signalThresholds[i], i == 0 ? "good" : "weak", i == 1));
    marks.push_back(line(drawn.target, MarkColor::of(C::secondary), 0.7, roundLine(1), "Signal"));
    for (const auto frequency : model.signalFrequencies()) {
        MarkColor color;
        color.kind = C::band;
        color.band = bandFromFrequency(frequency);
        color.shade = model.shadeIndex(frequency);
        marks.push_back(line(layer(drawn.signal, frequency), color, 1, roundLine(1.5), "Signal"));
        if (auto lone = layer(drawn.loneSignal, frequency); !lone.empty())
            marks.push_back(dots(std::move(lone), color, loneSize, "Signal"));
    }
    return marks;
}

} // namespace LaneMarks

} // namespace veltrane

namespace veltrane::LaneMarks {

namespace {

using Kind = LaneMark::Kind;
using C = MarkColor::Kind;

// A horizontal stretch at height `y`. The third plotted name is "Lane"; a caller on another scale
// replaces it, as heardRows() does.
LaneMark rule(double from, double to, double y, MarkColor color, double opacity, MarkStroke s) {
    LaneMark mark;
    mark.kind = Kind::stretch;
    mark.from = from;
    mark.to = to;
    mark.y = y;
    mark.color = color;
    mark.opacity = opacity;
    mark.stroke = std::move(s);
    mark.plotted = {"From", "To", "Lane"};
    return mark;
}

MarkStroke plain(double width, std::vector<double> dash = {}) {
    return MarkStroke{width, MarkStroke::Cap::butt, MarkStroke::Join::miter, 10, std::move(dash)};
}

LaneMark point(double time, double y, LaneMark::Symbol symbol, double size, MarkColor color, std::string yName) {
    auto mark = dots({PlotPoint{time, y, "", ""}}, color, size, std::move(yName));
    mark.symbol = symbol;
    return mark;
}

} // namespace

// Draws the connected spans as rules at `level` and each login as a box around that height, half
// as opaque while the login is open. `minimumWidth` is a length of time, not of pixels.
std::vector<LaneMark> connectionMarks(const TimeAxisModel& model, bool cells, double level, double minimumWidth) {
    auto marks = windowMarks(model);
    for (const auto& span : model.connected)
        marks.push_back(rule(span.lower, span.upper, level, MarkColor::of(C::secondary), 0.6, plain(2)));
    for (const auto& login : model.logins) {
        const double length = login.span.upper - login.span.lower;
        // With cells the box is lower: at level 0 it reaches from -0.3 to 0.3 instead of from -0.5
        // to 0.5.
        const double h = cells ? 0.3 : 0.5;
        LaneMark box;
        box.kind = Kind::area;
        box.from = login.span.lower;
        // Only the box is widened. With a minimum of 1.5, a login of 0.2 gets a box 1.5 long,
        // while its texts below still use 0.2.
        box.to = login.span.lower + std::max(length, minimumWidth);
        box.values = PlotSpan{level - h, level + h};
        box.color = MarkColor::of(login.failed ? C::red : C::muted);
        box.opacity = login.open ? 0.5 : 1.0;
        box.plotted = {"From", "To", "Bottom", "Top"};
        MarkAnnotation note;
        note.position = MarkAnnotation::Position::trailing;
        note.text = loginDuration(length);
        note.textColor = MarkColor::of(login.failed ? C::red : C::secondary);
        note.background = MarkColor::of(C::laneBand);
        box.annotation = note;
        box.accessibleLabel = login.failed ? "Login failed" : "Login";
        box.accessibleValue = Format::seconds(length);
        marks.push_back(std::move(box));
    }
    return marks;
}

// A login shorter than one second gets an empty text beside its box; its full duration is still in
// the accessible value.
std::string loginDuration(double length) { return length < 1 ? std::string() : Format::seconds(length); }

// With cells the lane is not empty even without connections, so the note is left out.
std::optional<std::string> connectionNote(bool cells, const TimeAxisModel& model) {
    if (!cells && model.connected.empty() && model.logins.empty()) return "Not connected.";
    return std::nullopt;
}

MarkColor roamColor(TimeAxisModel::RoamMark::Kind kind) {
    using R = TimeAxisModel::RoamMark::Kind;
    switch (kind) {
    case R::completed: return MarkColor::of(C::themeInk);
    case R::failed: return MarkColor::of(C::red);
    case R::incomplete: return MarkColor::of(C::amber);
    case R::unseen: return MarkColor::of(C::secondary);
    }
    return MarkColor::of(C::secondary);
}

// Each gap appears twice: as the shaded area from windowMarks() and as a dashed rule at `level`
// that stands for the search. Roams come after the gaps, each with a symbol whose shape and colour
// depend on how it ended.
std::vector<LaneMark> roamingMarks(const TimeAxisModel& model, double macStart, double level) {
    using R = TimeAxisModel::RoamMark::Kind;
    auto marks = windowMarks(model);
    for (const auto& gap : model.gaps) {
        auto search = rule(gap.lower, gap.upper, level, MarkColor::of(C::secondary), 1, plain(1.5, {3, 3}));
        search.accessibleLabel = "Search";
        marks.push_back(std::move(search));
    }
    for (const auto& roam : model.roams) {
        // Only a completed roam with a known duration gets a bar, which starts at the roam's time.
        // It is added before the symbol, so the symbol follows it in the list.
        if (roam.duration && roam.kind == R::completed)
            marks.push_back(rule(roam.time, roam.time + *roam.duration, level, MarkColor::of(C::muted), 1,
                                 MarkStroke{3, MarkStroke::Cap::round, MarkStroke::Join::miter, 10, {}}));
        LaneMark::Symbol symbol = LaneMark::Symbol::diamond;
        const char* label = "Roam";
        double size = 34;
        switch (roam.kind) {
        case R::completed: break;
        case R::failed: symbol = LaneMark::Symbol::cross, label = "Roam failed"; break;
        case R::incomplete: symbol = LaneMark::Symbol::triangle, label = "Roam cut off"; break;
        case R::unseen: symbol = LaneMark::Symbol::circle, label = "Roam found by a search", size = 40; break;
        }
        auto mark = point(roam.time, level, symbol, size, roamColor(roam.kind), "Lane");
        mark.accessibleLabel = label;
        mark.accessibleValue = OverviewModel::clockText(macStart + roam.time);
        marks.push_back(std::move(mark));
    }
    return marks;
}

std::optional<std::string> roamingNote(bool cells, const TimeAxisModel& model) {
    if (!cells && model.roams.empty() && model.gaps.empty()) return "No roam.";
    return std::nullopt;
}

// Stacks one row for each entry of `heard` below the zero line of the load's scale, in the order
// given. With a band height of 0.1 the first entry lies at -0.1 and the second at -0.2, so the
// scale has to reach that far down.
std::vector<LaneMark> heardRows(const std::vector<TimeAxisModel::Heard>& heard, double bandHeight) {
    std::vector<LaneMark> marks;
    for (std::size_t i = 0; i < heard.size(); ++i)
        for (const auto& span : heard[i].spans) {
            auto mark = rule(span.lower, span.upper, -double(i + 1) * bandHeight, MarkColor::of(C::secondary), 0.6, plain(2));
            mark.plotted = {"From", "To", "Load"};
            marks.push_back(std::move(mark));
        }
    return marks;
}

std::vector<LaneMark> channelMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn, MarkColor load,
                                   const std::vector<TimeAxisModel::Heard>& heard, double bandHeight) {
    auto marks = windowMarks(model);
    // This local hides the line() helper of the same name, so the mark is filled in field by
    // field.
    LaneMark line;
    line.kind = Kind::line;
    line.points = drawn.load;
    line.color = load;
    line.stroke = MarkStroke{1.5, MarkStroke::Cap::round, MarkStroke::Join::round, 10, {}};
    line.plotted = {"Time", "Load", "Segment"};
    marks.push_back(std::move(line));
    if (!drawn.loneLoad.empty()) {
        LaneMark lone;
        lone.kind = Kind::points;
        lone.points = drawn.loneLoad;
        lone.color = load;
        lone.size = loneSize;
        lone.plotted = {"Time", "Load"};
        marks.push_back(std::move(lone));
    }
    auto rows = heardRows(heard, bandHeight);
    marks.insert(marks.end(), rows.begin(), rows.end());
    return marks;
}

// Two ticks are enough here: zero and the top of the scale, both as percentages.
std::vector<AxisTick> loadAxis(const TimeAxisModel& model) {
    return {{0, Notation::percent(0, 0), true}, {model.loadTop, Notation::percent(model.loadTop, 0), true}};
}

// Four sets of dots, one for each direction and captured flag, are always added, even when empty.
// The uncaptured ones are faint and come first, so the captured ones follow them in the list. The
// stream labels come last.
std::vector<LaneMark> rateMarks(const TimeAxisModel& model, const TimeAxisModel::Drawn& drawn) {
    auto marks = windowMarks(model);
    for (const Direction direction : {Direction::downlink, Direction::uplink}) {
        const auto byFlag = drawn.rates.find(direction);
        for (const bool captured : {false, true}) {
            LaneMark dots;
            dots.kind = Kind::points;
            if (byFlag != drawn.rates.end()) dots.points = layer(byFlag->second, captured);
            dots.color = MarkColor::direction(direction);
            dots.opacity = captured ? 1.0 : 0.3;
            dots.size = loneSize;
            dots.plotted = {"Time", "Mbit/s"};
            marks.push_back(std::move(dots));
        }
    }
    for (const auto& stream : drawn.streamMarks) {
        // A circle of size 0 at rate 0 that only holds the stream's label at its time.
        auto mark = point(stream.time, 0, LaneMark::Symbol::circle, 0, MarkColor::direction(stream.direction), "Mbit/s");
        MarkAnnotation note;
        note.position = MarkAnnotation::Position::topTrailing;
        // Uplink labels stand further off, so an uplink and a downlink stream at the same time
        // don't print their labels over each other.
        note.spacing = stream.direction == Direction::uplink ? 12 : 1;
        note.text = stream.label();
        note.textColor = MarkColor::direction(stream.direction);
        note.textSize = 9;
        mark.annotation = note;
        marks.push_back(std::move(mark));
    }
    return marks;
}

// Ticks at zero, half and full scale: a rateTop of 600 gives 0, 300 and 600.
std::vector<AxisTick> rateAxis(const TimeAxisModel& model) {
    std::vector<AxisTick> ticks;
    for (const double value : {0.0, model.rateTop / 2, model.rateTop}) ticks.push_back({value, Notation::truncated(value), true});
    return ticks;
}

// Looks at the model's rates, not at the drawn layers, so the note depends on what was decoded in
// the stretch.
std::optional<LaneNote> rateNote(const TimeAxisModel& model, bool axisShown) {
    if (!model.rates.empty()) return std::nullopt;
    return LaneNote{"No data frames decoded.", axisShown ? 16.0 : 0.0};
}

// Unlike the measuring lanes this one has no backdrop from windowMarks(). The thin base line comes
// with markers only; marks alone stand without it. Both kinds sit at height 0, the marks after the
// markers.
std::vector<LaneMark> eventMarks(bool hasMarkers, const TimeAxisModel::Drawn& drawn) {
    using S = TimelineEntry::Severity;
    std::vector<LaneMark> marks;
    if (hasMarkers) {
        LaneMark base;
        base.kind = Kind::horizontalRule;
        base.y = 0;
        base.color = MarkColor::of(C::secondary);
        base.opacity = 0.35;
        base.stroke = plain(0.5);
        base.plotted = {"Lane"};
        marks.push_back(std::move(base));
    }
    for (const auto& marker : drawn.markers) {
        const bool strong = marker.severity == S::notice || marker.severity == S::failure;
        // `mist` is tested first and decides the shape whatever the severity, while size and
        // colour still follow the severity. A failure with `mist` set is a square of size 30, not
        // a cross.
        const auto symbol = marker.mist                     ? LaneMark::Symbol::square
                            : marker.severity == S::notice  ? LaneMark::Symbol::triangle
                            : marker.severity == S::failure ? LaneMark::Symbol::cross
                                                            : LaneMark::Symbol::circle;
        marks.push_back(point(marker.time, 0, symbol, strong ? 30 : 14, MarkColor::of(markerColor(marker.severity)), "Lane"));
    }
    for (const auto& mark : drawn.marks) {
        auto flag = point(mark.time, 0, LaneMark::Symbol::flag, 11, MarkColor::of(C::accent), "Lane");
        flag.accessibleLabel = "Mark";
        flag.accessibleValue = mark.text;
        marks.push_back(std::move(flag));
    }
    return marks;
}

// Finds the span to judge for a tap: the window around the nearest mark within `tolerance`, moved
// to absolute times and cut at `now`. With start 1000, now 1100 and a window of 90 to 120, the
// result is 1090 to 1100. No mark in reach gives nothing.
std::optional<std::pair<double, double>> eventTap(const TimeAxisModel& model, double start, double now, double time,
                                                  double tolerance) {
    const auto mark = model.nearestMark(time, tolerance);
    if (!mark) return std::nullopt;
    const auto window = model.markWindow(mark->time);
    const double from = window.lower + start;
    const double to = std::min(now, window.upper + start);
    // A window that begins at or after `now` has no length left once it is cut: 100 to 110 in the
    // same example gives 1100 to 1100, and nothing is judged.
    if (!(to > from)) return std::nullopt;
    return std::pair{from, to};
}

} // namespace veltrane::LaneMarks
