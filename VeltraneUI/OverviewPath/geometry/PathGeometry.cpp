/*
 * Turns a snapshot of the model into plain geometry: zone frames, a list of wire shapes and the
 * layout of the delivery figures. No state is kept between calls, so a result depends on the
 * arguments alone, and text sizes come in through the PathMeasure callbacks. PathInputs::of copies
 * the model's fields, and its accessors derive what the zones show. The wire shapes and the
 * delivery layout both start from PathZones::frames and share one formula for arrow offsets, so a
 * change to either has to be made in both. The shape list is in paint order: a filled shape covers
 * what was pushed before it.
 */
#include "PathGeometry.hpp"

#include <algorithm>

namespace veltrane {

namespace {

// The arrows, the AP disc and the service rows are computed from this, but the device outline, the
// waves, the text under the AP and the delivery rows use literal y values chosen around 120.
// Changing this constant alone would pull the drawing apart.
constexpr double wireY = 120;

PathStroke stroke(PathColor color, double width, std::vector<double> dashes = {}) {
    return PathStroke{PathInk{color, 1.0}, width, std::move(dashes)};
}

PathShape line(PathPoint a, PathPoint b, PathStroke pen) {
    PathShape shape;
    shape.kind = PathShape::Kind::line;
    shape.points = {a, b};
    shape.stroke = std::move(pen);
    return shape;
}

PathShape circle(PathPoint centre, double radius, std::optional<PathInk> fill, std::optional<PathStroke> pen) {
    PathShape shape;
    shape.kind = PathShape::Kind::circle;
    shape.points = {centre};
    shape.radius = radius;
    shape.fill = fill;
    shape.stroke = std::move(pen);
    return shape;
}

PathShape roundedRect(PathRect box, double radius, std::optional<PathInk> fill, std::optional<PathStroke> pen) {
    PathShape shape;
    shape.kind = PathShape::Kind::roundedRect;
    shape.box = box;
    shape.radius = radius;
    shape.fill = fill;
    shape.stroke = std::move(pen);
    return shape;
}

PathShape text(PathRect box, std::vector<PathRun> runs, PathShape::Align align) {
    PathShape shape;
    shape.kind = PathShape::Kind::text;
    shape.box = box;
    shape.runs = std::move(runs);
    shape.align = align;
    return shape;
}

// A shaft from `from` to 7 short of `tip`, and the head: the tip and the two points 9 back towards
// the shaft's start, 5 to either side. The arrows run level, so "to the side" is up and down.
void arrow(std::vector<PathShape>& out, PathPoint from, PathPoint tip, PathColor color, std::vector<double> dashes) {
    // Equal x values count as rightward. For a leftward arrow with its tip at x = 100 the shaft
    // stops at 107 and the head's base stands at 109, so the shaft reaches 2 into the head and
    // leaves no gap, while its flat end stays hidden behind the tip.
    const double direction = tip.x >= from.x ? 1.0 : -1.0;
    out.push_back(line(from, PathPoint{tip.x - 7 * direction, tip.y}, stroke(color, 2, std::move(dashes))));
    PathShape head;
    head.kind = PathShape::Kind::triangle;
    head.points = {tip, PathPoint{tip.x - 9 * direction, tip.y - 5}, PathPoint{tip.x - 9 * direction, tip.y + 5}};
    head.fill = PathInk{color, 1.0};
    out.push_back(std::move(head));
}

// Absent and empty parts are dropped together with their separator, so the result never starts or
// ends with a separator of its own; with nothing to join it is "".
std::string joinLines(const std::vector<std::optional<std::string>>& parts, const char* separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!part || part->empty()) continue;
        if (!out.empty()) out += separator;
        out += *part;
    }
    return out;
}

} // namespace

// ---- zones ----

std::array<PathRect, 4> PathZones::frames(std::optional<double> width) {
    const double w = width.value_or(defaultWidth);
    // The 24 is the three gaps of 8. The shares 0.18, 0.355, 0.18 and 0.285 add up to 1, so the
    // last zone ends at the full width: for 900, x is 876 and the zones start at 0, 165.68, 484.66
    // and 650.34. At 24 or less the zones have zero width but keep their gaps.
    const double x = std::max(w - 24, 0.0);
    return {PathRect{0, 0, 0.18 * x, height}, PathRect{8 + 0.18 * x, 0, 0.355 * x, height},
            PathRect{16 + 0.535 * x, 0, 0.18 * x, height}, PathRect{24 + 0.715 * x, 0, 0.285 * x, height}};
}

// The enum's numeric value is the index, so PathZone has to keep the order client, air, AP,
// upstream.
PathRect PathZones::frame(PathZone zone, std::optional<double> width) { return frames(width)[std::size_t(zone)]; }

PathInputs PathInputs::of(const OverviewModel& model) {
    // The initialisers are matched by position to the fields of PathInputs. Several neighbours are
    // optional strings, so a swapped pair would still compile; a new field needs its place in both
    // lists.
    return PathInputs{model.verdict,     model.tiles,  model.client,       model.clientProfile,
                      model.apName,      model.bssid,  model.roamedFrom,   model.linkChannels,
                      model.limitZones,  model.services};
}

std::optional<PathZone> PathInputs::verdictZone() const {
    if (verdict.nothingYet) return std::nullopt;
    return pathZone(verdict.outcome);
}

std::array<PathZoneState, 4> PathInputs::zones() const {
    std::array<PathZoneState, 4> out;
    const auto hitZone = verdictZone();
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& state = out[i];
        state.zone = allPathZones[i];
        // An empty optional equals no zone, so without a verdict zone none of the four is marked.
        state.hit = hitZone == state.zone;
        state.cause = verdict.lead.has_value();
        state.hatched = limitZones.contains(state.zone);
        // Numbers count through the whole findings list, not per zone, so each stays unique in the
        // diagram. Findings in air, AP, air give the air zone 1 and 3 and the AP zone 2.
        for (std::size_t f = 0; f < verdict.findings.size(); ++f) {
            const auto& finding = verdict.findings[f];
            if (finding.zone == state.zone) state.numbers.emplace_back(int(f + 1), finding.supportsLead(verdict));
        }
    }
    return out;
}

std::optional<OverviewModel::Tile> PathInputs::tile(Question question) const {
    const auto at = std::size_t(question);
    if (at >= tiles.size() || at >= std::size(allQuestions)) return std::nullopt;
    return tiles[at];
}

int PathInputs::links() const { return std::max(int(linkChannels.size()), 1); }

// ---- the wire ----

double PathWire::offset(int link, int links) { return links <= 1 ? 13.0 : 8.0 + 7.0 * link; }

// The patterns belong with the words in PathDelivery::legend: solid, dashed, dotted. Links after
// the third repeat the dotted one.
std::vector<double> PathWire::dashes(int link) {
    if (link <= 0) return {};
    if (link == 1) return {6, 3};
    return {2, 3};
}

std::vector<PathShape> PathWire::shapes(double width, const std::optional<std::string>& apName,
                                        const std::optional<std::string>& bssid,
                                        const std::optional<std::string>& roamedFrom, int links,
                                        const std::vector<OverviewModel::Service>& services,
                                        const PathMeasure& measure) {
    const auto zones = PathZones::frames(width);
    const PathRect& client = zones[0];
    const PathRect& ap = zones[2];
    const PathRect& upstream = zones[3];
    const PathInk surface{PathColor::surface, 1.0};
    const PathFont callout{PathFont::Style::callout};
    const PathFont captionFont{PathFont::Style::caption};
    std::vector<PathShape> out;

    // The client device with its home line.
    out.push_back(roundedRect(PathRect{client.centreX() - 11, 101, 22, 38}, 5, surface, stroke(PathColor::muted, 1.5)));
    out.push_back(line(PathPoint{client.centreX() - 4, 133}, PathPoint{client.centreX() + 4, 133},
                       stroke(PathColor::muted, 1.5)));

    // One pair of arrows per serving link.
    const double c = client.centreX() + 18;
    // The arrows end clear of both symbols: 7 beyond the device's half width of 11, and 5 beyond
    // the disc's radius of 17.
    const double a = ap.centreX() - 22;
    links = std::max(links, 1);
    for (int i = 0; i < links; ++i) {
        // One link gives 13; three links give 8, 15 and 22. Each offset is used twice, above the
        // centre line towards the client and below it towards the AP.
        const double d = offset(i, links);
        arrow(out, PathPoint{a, wireY - d}, PathPoint{c, wireY - d}, PathColor::blue, dashes(i));
        arrow(out, PathPoint{c, wireY + d}, PathPoint{a, wireY + d}, PathColor::orange, dashes(i));
    }

    // The access point the client roamed from.
    if (roamedFrom) {
        const double r = ap.x + 24;
        // The end point lies 12 left of and 12 above the AP's centre, about 16.97 away, which puts
        // it at the rim of the disc of radius 17.
        out.push_back(line(PathPoint{r + 8, 78}, PathPoint{ap.centreX() - 12, 108}, stroke(PathColor::muted, 1, {3, 3})));
        out.push_back(circle(PathPoint{r, 70}, 10, surface, stroke(PathColor::muted, 1.2, {2, 2})));
        // Under 24 points of width the box turns negative: then there is no room for the text at all.
        const double boxWidth = ap.right() - 8 - r - 15;
        // The box starts 15 right of this disc's centre and stops 8 short of the zone's edge,
        // which makes it ap.width - 47: 110.68 at the default width.
        if (boxWidth > 0)
            out.push_back(text(PathRect{r + 15, 62, boxWidth, 16},
                               {PathRun{"from " + *roamedFrom, captionFont, PathInk{PathColor::secondary, 1.0}}},
                               PathShape::Align::leftMiddle));
    }

    // The access point: its disc, two waves above the dot.
    out.push_back(circle(PathPoint{ap.centreX(), wireY}, 17, surface, stroke(PathColor::muted, 1.5)));
    // The waves have to follow the disc, whose surface fill would otherwise cover them. Straight
    // up is 270 degrees, so 200 to 340 opens 70 to either side of it.
    for (double radius : {6.0, 10.0}) {
        PathShape wave;
        wave.kind = PathShape::Kind::arc;
        wave.points = {PathPoint{ap.centreX(), 124}};
        wave.radius = radius;
        wave.from = 200;
        wave.to = 340;
        wave.stroke = stroke(PathColor::muted, 1.4);
        out.push_back(std::move(wave));
    }
    out.push_back(circle(PathPoint{ap.centreX(), 124}, 2, PathInk{PathColor::muted, 1.0}, std::nullopt));

    // Its name and BSSID under it.
    const double textWidth = std::max(ap.width - 16, 0.0);
    // The height of 0 is a placeholder; the name and the BSSID each set their own on a copy.
    const PathRect textBand{ap.centreX() - textWidth / 2, 144, textWidth, 0};
    double bssidTop = 144;
    if (apName) {
        const PathFont nameFont{PathFont::Style::callout, 0, true};
        // Without a height callback the name counts as 0 high and the BSSID starts at 146. A
        // measured height of 16 puts it at 162; with no name at all it stays at 144.
        const double nameHeight = measure.height ? measure.height(*apName, nameFont, textWidth, 40) : 0;
        PathRect box = textBand;
        box.height = nameHeight;
        out.push_back(text(box, {PathRun{*apName, nameFont, PathInk{PathColor::primary, 1.0}}}, PathShape::Align::centreTop));
        bssidTop = 144 + nameHeight + 2;
    }
    if (bssid) {
        PathRect box = textBand;
        box.y = bssidTop;
        box.height = 16;
        out.push_back(text(box, {PathRun{*bssid, PathFont{PathFont::Style::caption, 0, false, true},
                                         PathInk{PathColor::secondary, 1.0}}},
                           PathShape::Align::centreTop));
    }

    // The wire to the upstream and the services at its end.
    const double u = upstream.x + 18;
    out.push_back(line(PathPoint{ap.centreX() + 17, wireY}, PathPoint{u, wireY}, stroke(PathColor::muted, 1.5)));
    // With no services a small empty box, centred on the wire, ends the drawing. Returning here
    // also keeps the row arithmetic below from running with n = 0.
    if (services.empty()) {
        out.push_back(roundedRect(PathRect{u, 113, 14, 14}, 3, std::nullopt, stroke(PathColor::muted, 1.5)));
        return out;
    }
    const double n = double(services.size());
    // Centres the rows on the wire, 24 apart: three services stand at 96, 120 and 144. A single
    // one stands at 120, and the vertical line then has no length.
    const double y0 = wireY - 12 * (n - 1);
    out.push_back(line(PathPoint{u, y0}, PathPoint{u, y0 + 24 * (n - 1)}, stroke(PathColor::muted, 1.5)));
    for (std::size_t k = 0; k < services.size(); ++k) {
        const auto& service = services[k];
        const double y = y0 + 24 * double(k);
        if (service.ok) {
            out.push_back(line(PathPoint{u, y}, PathPoint{u + 16, y}, stroke(PathColor::muted, 1.5)));
            out.push_back(circle(PathPoint{u + 24, y}, 4, PathInk{PathColor::green, 1.0}, std::nullopt));
        } else {
            out.push_back(line(PathPoint{u, y}, PathPoint{u + 16, y}, stroke(PathColor::red, 1.5, {3, 3})));
            // The cross is centred on u + 24, where the dot of a working service sits, so both
            // kinds of row line up and their text starts at u + 36.
            out.push_back(line(PathPoint{u + 19, y - 5}, PathPoint{u + 29, y + 5}, stroke(PathColor::red, 2)));
            out.push_back(line(PathPoint{u + 29, y - 5}, PathPoint{u + 19, y + 5}, stroke(PathColor::red, 2)));
        }
        const PathFont name{PathFont::Style::callout, 0, true};
        const PathInk valueInk{service.ok ? PathColor::secondary : PathColor::red, 1.0};
        out.push_back(text(PathRect{u + 36, y - 10, std::max(width - (u + 36), 0.0), 20},
                           {PathRun{service.name, name, PathInk{PathColor::primary, 1.0}},
                            PathRun{"  " + service.value, callout, valueInk}},
                           PathShape::Align::leftMiddle));
    }
    return out;
}

std::vector<std::pair<PathPoint, PathPoint>> hatchLines(double width, double height) {
    std::vector<std::pair<PathPoint, PathPoint>> out;
    // Starting at -height is what fills the upper left corner, since each line leans right by the
    // full height. For 20 by 14 the starts are -14, -7, 0, 7 and 14. Lines run past the sides, so
    // the painter has to clip them.
    for (double x = -height; x < width; x += 7) out.emplace_back(PathPoint{x, height}, PathPoint{x + height, 0});
    return out;
}

// ---- the delivery figures ----

std::string deliveryPillText(const OverviewModel::Tile& tile) { return tile.qualityText().value_or("Untested"); }

std::optional<std::string> PathDelivery::secondLine(const OverviewModel::Tile& tile) {
    // An empty result decides more than the text: it makes the row 18 high instead of 36 and
    // halves the downlink's lift.
    if (!tile.detail && tile.note.empty()) return std::nullopt;
    std::string out = tile.detail.value_or("");
    if (tile.detail && !tile.note.empty()) out += " · ";
    out += tile.note;
    return out;
}

std::optional<std::string> PathDelivery::legend(const std::vector<std::string>& links) {
    if (links.size() < 2) return std::nullopt;
    static constexpr const char* words[] = {"solid", "dashed", "dotted"};
    std::string out = "Arrows: ";
    // The bound of 3 also protects the index into `words`; further links are left out of the text.
    for (std::size_t i = 0; i < links.size() && i < 3; ++i) {
        if (i) out += ", ";
        out += links[i] + " " + words[i];
    }
    return out;
}

double PathDelivery::naturalWidth(const OverviewModel::Tile& tile, double size, const PathMeasure& measure) {
    const PathFont bold{PathFont::Style::system, size, true};
    const PathFont plain{PathFont::Style::system, size, false};
    // The first line is label and value, the pill's text and fixed spacing: at size 13 that
    // spacing is 7.8 + 12 = 19.8. The width callback is called unchecked, so it must be set
    // whenever there is a tile.
    const double first = measure.width(tile.label + " " + tile.value, bold) + 0.6 * size + 7 + 5 +
                         measure.width(deliveryPillText(tile), bold);
    const auto second = secondLine(tile);
    return std::max(first, second ? measure.width(*second, plain) : 0.0);
}

PathDelivery::Layout PathDelivery::layout(double width, const std::optional<OverviewModel::Tile>& downlink,
                                          const std::optional<OverviewModel::Tile>& uplink,
                                          const std::vector<std::string>& links, const PathMeasure& measure) {
    Layout out;
    // Has to equal PathWire::offset of the last link: 13 for one link, 15 for two, 22 for three.
    out.gap = links.size() < 2 ? 13.0 : 8.0 + 7.0 * double(links.size() - 1);
    // Lifting by the row's own height keeps its lower edge at y = 94, above the arrows: a two-line
    // row starts at 58, a one-line row at 76.
    out.lift = !downlink ? 0.0 : secondLine(*downlink) ? 36.0 : 18.0;
    const PathRect air = PathZones::frame(PathZone::air, width);
    out.frame = PathRect{air.x + 14, 94 - out.lift, std::max(air.width - 26, 0.0), 0};

    // These values stand only if no size in the loop fits. Sizes are tried from the largest down
    // and both rows share the result, so a long uplink also shrinks the downlink. An absent tile
    // counts as fitting.
    out.fontSize = 10.4;
    out.cut = true;
    for (double size : {13.0, 12.0, 11.0}) {
        const bool fits = (!downlink || naturalWidth(*downlink, size, measure) <= out.frame.width) &&
                          (!uplink || naturalWidth(*uplink, size, measure) <= out.frame.width);
        if (fits) {
            out.fontSize = size;
            out.cut = false;
            break;
        }
    }

    const auto legendText = legend(links);
    auto row = [&](const OverviewModel::Tile& tile, double top) {
        Row r;
        r.first = tile.label + " " + tile.value;
        r.pill = deliveryPillText(tile);
        r.quality = tile.quality;
        r.second = secondLine(tile);
        r.detail = tile.detail;
        r.note = tile.note;
        r.noteQuality = tile.noteQuality;
        r.top = top;
        // Must agree with the 36 and 18 used for the lift, or the uplink would shift with the
        // downlink's number of lines.
        r.height = r.second ? 36 : 18;
        r.tooltip = joinLines({tile.note, tile.help, legendText}, "\n");
        r.accessibleLabel = tile.label;
        // Detail and note go in separately rather than as `second`, so they are parted by commas
        // like the rest.
        r.accessibleValue = joinLines({tile.value, r.pill, tile.detail, tile.note}, ", ");
        r.accessibleHint = tile.help.value_or("");
        return r;
    };
    double y = out.frame.y;
    if (downlink) {
        out.downlink = row(*downlink, y);
        y += out.downlink->height;
    }
    // Leaves room for the arrows, 2 more for each point the outermost offset exceeds 13. The
    // uplink starts at 144 with one link and at 162 with three, whether or not there is a
    // downlink.
    y += 50 + 2 * (out.gap - 13);
    if (uplink) {
        out.uplink = row(*uplink, y);
        y += out.uplink->height;
    }
    // Known only once the rows are placed. Two two-line rows with one link run from 58 to 180, a
    // height of 122; with no tiles the space for the arrows remains.
    out.frame.height = y - out.frame.y;
    return out;
}

// ---- the readout ----

std::string readoutTooltip(const OverviewModel::Tile& tile) { return joinLines({tile.note, tile.help}, "\n"); }

// Takes the detail only, whereas a delivery row's second line carries the note as well.
std::string readoutLabel(const OverviewModel::Tile& tile) {
    return tile.detail ? tile.label + " · " + *tile.detail : tile.label;
}

} // namespace veltrane
