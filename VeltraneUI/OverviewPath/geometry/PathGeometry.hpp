#pragma once

// The path diagram without Qt: where the four zones stand for a width, what each zone shows of the
// Overview model, the wire drawing as a list of shapes in the diagram's own coordinates (y grows
// downward, the wire's centre line at y = 120), and the delivery figures with the font size that
// fits. The widgets paint these lists as they are; the tests read them.

#include "overview/OverviewModel.hpp"
#include "overview/PathZone.hpp"

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct PathRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double centreX() const { return x + width / 2; }
    friend bool operator==(const PathRect&, const PathRect&) = default;
};

struct PathPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Colours by name; the painter resolves them for the widget's look.
enum class PathColor { primary, muted, surface, secondary, blue, orange, green, red, amberInk };

struct PathInk {
    PathColor color = PathColor::muted;
    double opacity = 1.0;
    friend bool operator==(const PathInk&, const PathInk&) = default;
};

// A text style: the callout or caption style, or the system font at `size`.
struct PathFont {
    enum class Style { system, callout, caption };
    Style style = Style::callout;
    double size = 0; ///< of the system style only
    bool semibold = false;
    bool mono = false;
    friend bool operator==(const PathFont&, const PathFont&) = default;
};

// What the painter or a test measures text with.
struct PathMeasure {
    // The width of one unwrapped line.
    std::function<double(const std::string& text, const PathFont& font)> width;
    // The height of the text wrapped within `width`, at most `maxHeight`.
    std::function<double(const std::string& text, const PathFont& font, double width, double maxHeight)> height;
};

// Flat ends, mitred joins with a limit of 10; an empty dash list is solid.
struct PathStroke {
    PathInk ink;
    double width = 1;
    std::vector<double> dashes;
    static constexpr double miterLimit = 10;
    friend bool operator==(const PathStroke&, const PathStroke&) = default;
};

struct PathRun {
    std::string text;
    PathFont font;
    PathInk ink;
    friend bool operator==(const PathRun&, const PathRun&) = default;
};

struct PathShape {
    // line: points[0] to points[1]; triangle: points[0..2]; roundedRect: box with `radius` (continuous
    // corners); circle: centre points[0] and `radius`; arc: centre points[0], `radius`, from `from`
    // to `to` degrees counted clockwise on screen from the positive x axis (y down); text: `runs`
    // in `box`, left-aligned and vertically centred, or centred and from the top (wrapping).
    enum class Kind { line, triangle, roundedRect, circle, arc, text };
    enum class Align { leftMiddle, centreTop };
    Kind kind = Kind::line;
    std::vector<PathPoint> points;
    PathRect box;
    double radius = 0;
    double from = 0;
    double to = 0;
    std::optional<PathInk> fill;
    std::optional<PathStroke> stroke;
    std::vector<PathRun> runs;
    Align align = Align::leftMiddle;
    friend bool operator==(const PathShape&, const PathShape&) = default;
};

namespace PathZones {
inline constexpr double height = 277;
inline constexpr double defaultWidth = 900;
// The four zones of an area `width` wide (900 when none is offered), in the order client, air,
// AP, upstream, 8 apart, all from y = 0 and 277 high.
std::array<PathRect, 4> frames(std::optional<double> width);
PathRect frame(PathZone zone, std::optional<double> width);
} // namespace PathZones

// What one zone shows besides its content.
struct PathZoneState {
    PathZone zone = PathZone::client;
    bool hit = false;   ///< the verdict points at this zone
    bool cause = false; ///< the verdict names a likely cause
    std::vector<std::pair<int, bool>> numbers; ///< finding number, and whether it decides the verdict
    bool hatched = false;
    friend bool operator==(const PathZoneState&, const PathZoneState&) = default;
};

// The parts of the Overview model the diagram reads.
struct PathInputs {
    OverviewModel::Verdict verdict;
    std::vector<OverviewModel::Tile> tiles;
    std::optional<std::string> client;
    std::optional<std::string> clientProfile;
    std::optional<std::string> apName;
    std::optional<std::string> bssid;
    std::optional<std::string> roamedFrom;
    std::vector<std::string> linkChannels;
    std::set<PathZone> limitZones;
    std::vector<OverviewModel::Service> services;

    static PathInputs of(const OverviewModel& model);

    // The verdict's zone: none before the first verdict and for a limit or an undecided outcome.
    std::optional<PathZone> verdictZone() const;
    // The four zones in order.
    std::array<PathZoneState, 4> zones() const;
    // The tiles paired in order with the questions, up to the shorter list.
    std::optional<OverviewModel::Tile> tile(Question question) const;
    // The serving links the wire draws: at least 1.
    int links() const;

    friend bool operator==(const PathInputs&, const PathInputs&) = default;
};

namespace PathWire {
// The offset of link i's arrows from the wire's centre line.
double offset(int link, int links);
// The dash pattern of link i's shafts: none, 6/3, then 2/3.
std::vector<double> dashes(int link);
// The wire drawing for an area `width` wide, in drawing order.
std::vector<PathShape> shapes(double width, const std::optional<std::string>& apName,
                              const std::optional<std::string>& bssid, const std::optional<std::string>& roamedFrom,
                              int links, const std::vector<OverviewModel::Service>& services, const PathMeasure& measure);
} // namespace PathWire

// The hatching of an area: parallel lines from (x, h) to (x + h, 0), 7 apart, from x = -h.
std::vector<std::pair<PathPoint, PathPoint>> hatchLines(double width, double height);

namespace PathDelivery {
// One tile's row at one font size.
struct Row {
    std::string first;      ///< label, a space and value, semibold
    std::string pill;       ///< the pill text, else "Untested"
    std::optional<Quality> quality;
    std::optional<std::string> second; ///< detail and note, when either is there
    std::optional<std::string> detail;
    std::string note;
    std::optional<Quality> noteQuality;
    double top = 0;         ///< in the diagram's coordinates
    double height = 18;     ///< 18 a line
    std::string tooltip;
    std::string accessibleLabel;
    std::string accessibleValue;
    std::string accessibleHint;
    friend bool operator==(const Row&, const Row&) = default;
};

struct Layout {
    double gap = 13;  ///< the offset of the outermost arrows
    double lift = 0;  ///< how far the downlink row reaches above y = 94
    PathRect frame;   ///< where the content goes; its width never below 0
    double fontSize = 13;
    bool cut = false; ///< set at 10.4 and cut to the width
    std::optional<Row> downlink;
    std::optional<Row> uplink;
    friend bool operator==(const Layout&, const Layout&) = default;
};

// The row's second line: detail, then " · " and the note when there is one.
std::optional<std::string> secondLine(const OverviewModel::Tile& tile);
// "Arrows: " and the first three links with "solid", "dashed", "dotted"; none for fewer than two.
std::optional<std::string> legend(const std::vector<std::string>& links);
// The width a row needs at font size `size`.
double naturalWidth(const OverviewModel::Tile& tile, double size, const PathMeasure& measure);
Layout layout(double width, const std::optional<OverviewModel::Tile>& downlink,
              const std::optional<OverviewModel::Tile>& uplink, const std::vector<std::string>& links,
              const PathMeasure& measure);
} // namespace PathDelivery

// "Good", "Fair" or "Poor" with " · sent again"; "Untested" without a quality.
std::string deliveryPillText(const OverviewModel::Tile& tile);

// One text of the readout's tooltip: the note and the help, those present and not empty, a line each.
std::string readoutTooltip(const OverviewModel::Tile& tile);
// The readout's label line: the label, then " · " and the detail when there is one.
std::string readoutLabel(const OverviewModel::Tile& tile);

} // namespace veltrane
