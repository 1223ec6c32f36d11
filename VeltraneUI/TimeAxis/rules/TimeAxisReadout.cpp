/*
 * Turns what the model knows at a hovered time into styled runs of text, and places the card that
 * shows them. One readout, taken within a tolerance that scales with the shown stretch, feeds
 * nearly the whole card; the judged window is asked for separately. Header, direction and signal
 * lines are present on any card, while login, capture and window lines join only when there is
 * something to say. Model times count from the session's start and become clock texts by adding
 * the start on the Mac's clock. Nothing here keeps state between calls.
 */
#include "TimeAxisReadout.hpp"

#include "host/Notation.hpp"
#include "snapshot/Format.hpp"

#include <algorithm>

namespace veltrane {

// A lane is titled as its question is everywhere else.
std::string_view laneTitle(Question question) { return title(question); }

RunColor markerColor(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::notice: return RunColor::amber;
    case TimelineEntry::Severity::failure: return RunColor::red;
    case TimelineEntry::Severity::success:
    case TimelineEntry::Severity::normal: break;
    }
    // Success and normal leave the switch to end here, as would a value outside the enum.
    return RunColor::secondary;
}

// The order of the tests is the precedence: a user's mark beats a cloud event, and both beat the
// severity. markerColor looks at the severity alone, so a user's mark with severity failure is a
// red flag.
std::string_view markerSymbol(const TimeAxisModel::Marker& marker) {
    if (marker.mark) return "flag.fill";
    if (marker.mist) return "square.fill";
    switch (marker.severity) {
    case TimelineEntry::Severity::failure: return "xmark";
    case TimelineEntry::Severity::notice: return "triangle.fill";
    case TimelineEntry::Severity::success:
    case TimelineEntry::Severity::normal: break;
    }
    return "circle.fill";
}

RunColor gradeColor(Grade grade) {
    switch (grade) {
    case Grade::good: return RunColor::green;
    case Grade::fair: return RunColor::amber;
    case Grade::poor: return RunColor::red;
    }
    return RunColor::green;
}

std::string ReadoutLine::text() const {
    std::string out;
    for (const auto& run : runs) {
        // A run may carry only a symbol, like the disc that opens a direction line. Skipping it
        // keeps the text from gaining an extra space.
        if (run.text.empty()) continue;
        if (itemised() && !out.empty()) out += ' ';
        out += run.text;
    }
    return out;
}

namespace AxisReadout {

namespace {

// Empty parts take no separator with them: "a", "" and "b" joined by ", " give "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view by) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += by;
        out += part;
    }
    return out;
}

// The result points into the map, so it is valid only as long as the map is. Null means the
// direction has no value, which keeps a measured zero distinct from nothing measured.
template <class Map>
const typename Map::mapped_type* find(const Map& map, Direction direction) {
    const auto it = map.find(direction);
    return it == map.end() ? nullptr : &it->second;
}

std::string clock(double macStart, double t) { return Format::clockTime(Format::currentZone(), macStart + t); }

ReadoutRun run(std::string text, RunColor color = RunColor::primary,
               ReadoutRun::Weight weight = ReadoutRun::Weight::regular, std::string symbol = {},
               RunColor symbolColor = RunColor::primary) {
    return ReadoutRun{std::move(text), color, weight, std::move(symbol), symbolColor};
}

} // namespace

// A shown stretch of 300 seconds gives 2 seconds. Because it follows the zoom, the reach stays the
// same share of the plot's width.
double tolerance(const TimeAxisModel& model) { return (model.domain.upper - model.domain.lower) / 150; }

std::string directionDetails(const TimeAxisModel::Readout& readout, Direction direction) {
    std::vector<std::string> parts;
    if (const auto* traffic = find(readout.traffic, direction)) parts.push_back(Notation::rate(*traffic));
    if (const auto* loss = find(readout.loss, direction)) {
        const auto p = Notation::percent(*loss, 1);
        // The share is the same number either way; membership in sentAgain only decides whether it
        // is worded as frames sent again or as loss.
        parts.push_back(readout.sentAgain.count(direction) ? p + " sent again" : "loss " + p);
    }
    // MCS and streams are details of the rate, in brackets after it. Without a rate they are not
    // shown, even when the readout has them.
    if (const auto* rate = find(readout.rate, direction)) {
        std::string part = Notation::mbits(*rate);
        std::vector<std::string> known;
        if (const auto* mcs = find(readout.mcs, direction)) known.push_back("MCS " + Notation::truncated(*mcs));
        // The mark is a temporary, built only to get its label's wording.
        if (const auto* streams = find(readout.streams, direction))
            known.push_back(TimeAxisModel::StreamMark{0, direction, *streams}.label());
        if (!known.empty()) part += " (" + joined(known, ", ") + ")";
        parts.push_back(std::move(part));
    }
    return parts.empty() ? std::string(Format::missing) : joined(parts, " · ");
}

std::vector<ReadoutLine> lines(const TimeAxisModel& model, double macStart, double hover) {
    using Weight = ReadoutRun::Weight;
    const auto readout = model.readout(hover, tolerance(model));
    std::vector<ReadoutLine> out;

    ReadoutLine header{ReadoutLine::Kind::header, {run(clock(macStart, hover), RunColor::primary, Weight::semibold)}};
    // The header has room for one marker's text; the others become a count, so three markers show
    // the first and "+2". The note about a searching sensor appears only when no marker is near.
    if (!readout.markers.empty()) {
        const auto& first = readout.markers.front();
        header.runs.push_back(run(first.text, RunColor::primary, Weight::medium, std::string(markerSymbol(first)),
                                  markerColor(first.severity)));
        if (readout.markers.size() > 1)
            header.runs.push_back(run("+" + std::to_string(readout.markers.size() - 1), RunColor::secondary));
    } else if (readout.searched) {
        header.runs.push_back(run("Client not seen, the sensor searched for it", RunColor::primary, Weight::medium));
    }
    out.push_back(std::move(header));

    // Both directions get a line even without data, when the details read as the missing sign. The
    // first run has no text, only the disc in the direction's colour.
    for (const Direction direction : {Direction::downlink, Direction::uplink}) {
        const auto color = direction == Direction::downlink ? RunColor::blue : RunColor::orange;
        out.push_back({ReadoutLine::Kind::direction,
                       {run("", color, Weight::regular, "dot", color), run(std::string(laneTitle(questionFor(direction)))),
                        run(directionDetails(readout, direction), RunColor::secondary)}});
    }

    std::string signal = Format::dBm(readout.signal);
    if (readout.target) signal += ", other AP " + Notation::dBm(*readout.target);
    std::vector<std::string> signalParts{signal};
    if (readout.load) signalParts.push_back("QBSS " + Notation::percent(*readout.load, 0));
    out.push_back({ReadoutLine::Kind::signal, {run(joined(signalParts, " · "), RunColor::secondary)}});

    // Failed is tested before open, so a login that is both reads as failed. The time shown is the
    // length of its span.
    if (readout.login) {
        const auto d = Format::seconds(readout.login->span.upper - readout.login->span.lower);
        if (readout.login->failed)
            out.push_back({ReadoutLine::Kind::login, {run("login failed, " + d, RunColor::red)}});
        else
            out.push_back({ReadoutLine::Kind::login,
                           {run((readout.login->open ? "login without keys, " : "login ") + d, RunColor::secondary)}});
    }

    // One direction under the minimum is enough to bring up the line, which then gives both
    // shares. A direction without a value never counts as low and shows the missing sign; a share
    // equal to the minimum is not low either.
    bool low = false;
    for (const auto& [direction, share] : readout.captured) low = low || share < model.minimumCaptureShare;
    if (low) {
        const auto share = [&](Direction direction) {
            const auto* value = find(readout.captured, direction);
            return value ? Notation::percent(*value, 0) : std::string(Format::missing);
        };
        out.push_back({ReadoutLine::Kind::captured,
                       {run("captured " + share(Direction::downlink) + " / " + share(Direction::uplink),
                            RunColor::secondary)}});
    }

    if (const auto window = model.judgedWindow(hover)) {
        ReadoutLine line{ReadoutLine::Kind::window,
                         {run("Window " + clock(macStart, window->span.lower) + "\u2013" +
                              clock(macStart, window->span.upper))}};
        bool weak = false;
        int untested = 0;
        for (const Question question : allQuestions) {
            // A question that is absent from the window's grades and one present with an empty
            // grade both count as untested.
            const auto it = window->grades.find(question);
            const std::optional<Grade> grade = it == window->grades.end() ? std::nullopt : it->second;
            if (!grade) ++untested;
            if (!grade || *grade == Grade::good) continue;
            weak = true;
            // Runs of a window line follow one another without added spaces, so the separator and
            // the trailing space belong to the text itself.
            line.runs.push_back(run(" · " + std::string(laneTitle(question)) + " "));
            line.runs.push_back(run(*grade == Grade::fair ? "Fair" : "Poor", gradeColor(*grade)));
        }
        // The untested count is given only when no question is fair or poor: four good and two
        // untested read " · all Good, 2 untested", while a single poor one lists just that
        // question.
        if (!weak) {
            std::string rest = " · all Good";
            if (untested > 0) rest += ", " + std::to_string(untested) + " untested";
            line.runs.push_back(run(rest, RunColor::secondary));
        }
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace AxisReadout

namespace TimeAxisTooltipPlacement {

AxisPoint origin(const std::optional<AxisPoint>& location, double hover, PlotSpan domain, double plotLeft,
                 double plotWidth, AxisSize bounds, AxisSize size) {
    AxisPoint anchor;
    if (location) {
        anchor = *location;
    } else {
        // The floor of 1 under the domain's length keeps an empty domain from dividing by zero.
        anchor.x = plotLeft + plotWidth * (hover - domain.lower) / std::max(1.0, domain.upper - domain.lower);
        anchor.y = 40;
    }
    // Each axis flips on its own. In an area of 800 × 400, a card of 320 × 120 for a pointer at
    // (600, 100) would end at x 934, so it goes left to 266, while y stays at 114.
    double x = anchor.x + gap;
    if (x + size.width > bounds.width) x = anchor.x - gap - size.width;
    double y = anchor.y + gap;
    if (y + size.height > bounds.height) y = anchor.y - gap - size.height;
    // A card that fits on neither side of the pointer starts at the area's edge instead of outside
    // it.
    return AxisPoint{std::max(0.0, x), std::max(0.0, y)};
}

} // namespace TimeAxisTooltipPlacement

} // namespace veltrane
