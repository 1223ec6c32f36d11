// The path diagram's geometry without a display: zone frames, what each zone shows of a verdict,
// the wire's shapes for links, a previous AP and services, and the delivery figures with their font
// fit, measured by a fake that gives every character 0.6 of the font size.

#include "PathGeometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Tile = OverviewModel::Tile;
using Finding = OverviewModel::Finding;
using Kind = PathShape::Kind;

// A system font carries its own size. The two named styles count as a fixed 12 and 10 here, so the
// widths expected below don't depend on the platform's fonts.
double sizeOf(const PathFont& font) {
    switch (font.style) {
    case PathFont::Style::system: return font.size;
    case PathFont::Style::callout: return 12;
    case PathFont::Style::caption: return 10;
    }
    // Reached only by a value outside the listed styles; such text would then measure 0 wide.
    return 0;
}

// Both functions count the bytes of the UTF-8 text, not its glyphs: "–" counts as three and "·" as
// two. Expected figures worked out by hand need plain ASCII text or must allow for that.
PathMeasure fakeMeasure(double lineHeight = 15) {
    return PathMeasure{[](const std::string& text, const PathFont& font) { return 0.6 * sizeOf(font) * double(text.size()); },
                       [lineHeight](const std::string& text, const PathFont& font, double width, double maxHeight) {
                           // For example, "AP-2F" in callout is 0.6 · 12 · 5 = 36 wide, so it
                           // takes one line in a width of 146.
                           const double w = 0.6 * sizeOf(font) * double(text.size());
                           // A width of zero or less counts as one line, which avoids the
                           // division. Empty text still takes one line because of the lower bound
                           // of 1.
                           const double lines = width > 0 ? std::max(1.0, std::ceil(w / width)) : 1.0;
                           // The cap comes last, so text that would wrap past maxHeight reports
                           // maxHeight and not its full height.
                           return std::min(lines * lineHeight, maxHeight);
                       }};
}

// Keeps the order in which the shapes were listed. The tests rely on it when they take heads[0]
// for the downlink, squares[1] for the wire's end or dots.back() for a service.
std::vector<PathShape> ofKind(const std::vector<PathShape>& shapes, Kind kind) {
    std::vector<PathShape> out;
    for (const auto& s : shapes)
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The result points into the list passed in, so a caller that reads the shape must keep that list
// in a variable. Calls on a temporary list may only compare the pointer with nullptr in the same
// expression.
const PathShape* textWith(const std::vector<PathShape>& shapes, const std::string& start) {
    // Only the first run is compared, and only its beginning: a service is found by its name, not
    // by the detail in its second run. The first match wins.
    for (const auto& s : shapes)
        if (s.kind == Kind::text && !s.runs.empty() && s.runs.front().text.rfind(start, 0) == 0) return &s;
    return nullptr;
}

// The horizontal lines at height y (shafts and stubs), left to right.
std::vector<PathShape> levelLinesAt(const std::vector<PathShape>& shapes, double y) {
    std::vector<PathShape> out;
    // Both ends must lie exactly at y, which leaves out slanted strokes such as a failed service's
    // cross. The exact comparison works because the heights used here are whole numbers.
    for (const auto& s : ofKind(shapes, Kind::line))
        if (s.points[0].y == y && s.points[1].y == y) out.push_back(s);
    return out;
}

// Fixes the AP's name and BSSID, so that a test varies only the width, the links, the services and
// the previous AP.
std::vector<PathShape> wire(double width, int links, std::vector<OverviewModel::Service> services = {},
                            std::optional<std::string> roamedFrom = std::nullopt) {
    return PathWire::shapes(width, std::string("AP-2F"), std::string("aa:bb:cc:00:11:22"), roamedFrom, links,
                            services, fakeMeasure());
}

TEST(PathZonesGeometry, FramesForAWidthForNoneAndBelowTheGaps) {
    // Three gaps of 8 leave 900 of the 924, shared out as 18, 35.5, 18 and 28.5 percent. Each zone
    // starts 8 after the one before it ends: 170 + 319.5 + 8 = 497.5.
    const auto f = PathZones::frames(924);
    EXPECT_EQ(f[0], (PathRect{0, 0, 162, 277}));
    EXPECT_EQ(f[1], (PathRect{170, 0, 319.5, 277}));
    EXPECT_EQ(f[2], (PathRect{497.5, 0, 162, 277}));
    EXPECT_EQ(f[3], (PathRect{667.5, 0, 256.5, 277}));
    // 20 is less than the 24 that the gaps take, so the widths stop at 0 instead of going
    // negative. The gaps are still counted, which puts the last zone at 24, beyond the diagram's
    // own width.
    for (const auto& zone : PathZones::frames(20)) EXPECT_EQ(zone.width, 0);
    EXPECT_EQ(PathZones::frames(20)[3].x, 24);
    // No width: the 900 default, whose zones add up to 876.
    const auto d = PathZones::frames(std::nullopt);
    // Shares of 876 are not exact in binary, hence the comparison with a tolerance, unlike the
    // exact frames for 924.
    EXPECT_DOUBLE_EQ(d[3].right(), 900);
}

TEST(PathWireGeometry, OneLinkIsOneSolidPairThirteenOffTheWire) {
    const auto shapes = wire(924, 1);
    const auto down = levelLinesAt(shapes, 107);
    ASSERT_EQ(down.size(), 1u);
    // The points run in the direction of the traffic, from the AP's side at 556.5 to the client's,
    // so the second point is the one near the arrow's tip.
    EXPECT_EQ(down[0].points[0], (PathPoint{556.5, 107}));
    EXPECT_EQ(down[0].points[1], (PathPoint{106, 107})); // 7 short of the tip at 99
    EXPECT_TRUE(down[0].stroke->dashes.empty());
    EXPECT_EQ(down[0].stroke->width, 2);
    EXPECT_EQ(down[0].stroke->ink.color, PathColor::blue);
    const auto up = levelLinesAt(shapes, 133);
    ASSERT_EQ(up.size(), 2u); // the uplink shaft, and the client's home line at 133
    const auto heads = ofKind(shapes, Kind::triangle);
    ASSERT_EQ(heads.size(), 2u);
    // The tip comes first, then the two back corners, 9 behind it and 5 to either side. The
    // downlink's head is listed before the uplink's and points left.
    EXPECT_EQ(heads[0].points, (std::vector<PathPoint>{{99, 107}, {108, 102}, {108, 112}}));
    EXPECT_EQ(heads[1].points, (std::vector<PathPoint>{{556.5, 133}, {547.5, 128}, {547.5, 138}}));
    EXPECT_EQ(heads[1].fill->color, PathColor::orange);
}

TEST(PathWireGeometry, FurtherLinksStepOutwardAndChangeTheirDashes) {
    const auto shapes = wire(924, 4);
    // With several links the first pair moves in from 13 to 8 off the wire at 120, and each
    // further pair lies 7 further out. The fourth link has no pattern of its own and repeats the
    // third's dots.
    const std::vector<std::pair<double, std::vector<double>>> expected{{8, {}}, {15, {6, 3}}, {22, {2, 3}}, {29, {2, 3}}};
    for (const auto& [d, dashes] : expected) {
        const auto down = levelLinesAt(shapes, 120 - d);
        const auto up = levelLinesAt(shapes, 120 + d);
        ASSERT_EQ(down.size(), 1u) << d;
        // At least one, since other level lines may share a height below the wire, as the client's
        // home line does at 133. The arrow is expected first among them.
        ASSERT_GE(up.size(), 1u) << d;
        EXPECT_EQ(down[0].stroke->dashes, dashes) << d;
        EXPECT_EQ(up[0].stroke->dashes, dashes) << d;
    }
    // Four links, with one head for each direction.
    EXPECT_EQ(ofKind(shapes, Kind::triangle).size(), 8u);
}

TEST(PathWireGeometry, ServicesEndTheWire) {
    // The services' line stands 18 inside the upstream zone, at 685.5; the positions below are
    // measured from it.
    const double u = 667.5 + 18;
    {
        const auto shapes = wire(924, 1);
        const auto squares = ofKind(shapes, Kind::roundedRect);
        ASSERT_EQ(squares.size(), 2u); // the client device and the empty square
        // 14 high from 113, so the square is centred on the wire at 120.
        EXPECT_EQ(squares[1].box, (PathRect{u, 113, 14, 14}));
        EXPECT_EQ(squares[1].radius, 3);
        EXPECT_FALSE(squares[1].fill);
    }
    {
        const auto shapes = wire(924, 1, {{"DHCP", "0.2 s", true}});
        EXPECT_TRUE(std::none_of(shapes.begin(), shapes.end(), [&](const PathShape& s) {
            return s.kind == Kind::roundedRect && s.box.x == u;
        }));
        // The vertical line has no length; the stub lies on the wire.
        bool zeroVertical = false;
        for (const auto& s : ofKind(shapes, Kind::line))
            if (s.points[0] == (PathPoint{u, 120}) && s.points[1] == (PathPoint{u, 120})) zeroVertical = true;
        EXPECT_TRUE(zeroVertical);
        bool stub = false;
        for (const auto& s : ofKind(shapes, Kind::line))
            if (s.points[0] == (PathPoint{u, 120}) && s.points[1] == (PathPoint{u + 16, 120}))
                stub = s.stroke->ink.color == PathColor::muted && s.stroke->dashes.empty();
        EXPECT_TRUE(stub);
        const auto dots = ofKind(shapes, Kind::circle);
        // The dot's centre is 8 past the end of the stub. Taking the last circle requires the
        // service's dot to be listed after the AP's circles.
        EXPECT_EQ(dots.back().points[0], (PathPoint{u + 24, 120}));
        EXPECT_EQ(dots.back().fill->color, PathColor::green);
        const auto* label = textWith(shapes, "DHCP");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->box.x, u + 36);
        EXPECT_EQ(label->box.y + label->box.height / 2, 120);
        // The two spaces that part the name from its detail belong to the second run, so they are
        // measured and drawn with it.
        EXPECT_EQ(label->runs.at(1).text, "  0.2 s");
        EXPECT_EQ(label->runs.at(1).ink.color, PathColor::secondary);
    }
    {
        const auto shapes = wire(924, 1, {{"RADIUS", "ok", true}, {"DNS", "timed out", false}});
        // Two services: 120 - 12 and 120 + 12.
        const auto failed = levelLinesAt(shapes, 132);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].stroke->ink.color, PathColor::red);
        EXPECT_EQ(failed[0].stroke->dashes, (std::vector<double>{3, 3}));
        int crossLines = 0;
        // Colour and a stroke width of 2 single out the cross. Its arms reach 5 from the centre at
        // (u + 24, 132): u + 19 on the left and 137 at the bottom.
        for (const auto& s : ofKind(shapes, Kind::line))
            if (s.stroke->ink.color == PathColor::red && s.stroke->width == 2) {
                ++crossLines;
                EXPECT_EQ(std::min(s.points[0].x, s.points[1].x), u + 19);
                EXPECT_EQ(std::max(s.points[0].y, s.points[1].y), 137);
            }
        EXPECT_EQ(crossLines, 2);
        EXPECT_EQ(textWith(shapes, "DNS")->runs.at(1).ink.color, PathColor::red);
        EXPECT_EQ(textWith(shapes, "RADIUS")->box.y + 10, 108);
    }
}

TEST(PathWireGeometry, PreviousAccessPointOnlyWhenRoamedAndNoNegativeBox) {
    EXPECT_EQ(textWith(wire(924, 1), "from "), nullptr);
    const auto shapes = wire(924, 1, {}, std::string("AP-1F"));
    const auto* from = textWith(shapes, "from AP-1F");
    ASSERT_NE(from, nullptr);
    // The ring's centre is 24 inside the AP's zone, at 521.5.
    const double r = 497.5 + 24;
    // The label starts 15 right of the ring's centre, at 536.5, and ends 8 short of the zone's
    // right edge at 659.5, which leaves it 115 wide.
    EXPECT_EQ(from->box, (PathRect{r + 15, 62, 659.5 - 8 - r - 15, 16}));
    bool ring = false;
    for (const auto& s : ofKind(shapes, Kind::circle))
        if (s.points[0] == (PathPoint{r, 70}) && s.radius == 10) ring = s.stroke->dashes == std::vector<double>{2, 2};
    EXPECT_TRUE(ring);
    // Under 24 points every zone is 0 wide: the box would be negative and is left out.
    EXPECT_EQ(textWith(wire(20, 1, {}, std::string("AP-1F")), "from "), nullptr);
}

TEST(PathWireGeometry, AccessPointArcsAndTheBSSIDUnderItsName) {
    const auto shapes = wire(924, 1);
    const auto arcs = ofKind(shapes, Kind::arc);
    ASSERT_EQ(arcs.size(), 2u);
    for (const auto& arc : arcs) {
        // Both arcs share the centre of the AP's zone, 497.5 + 81, and the same sweep of 140
        // degrees; only the radius differs.
        EXPECT_EQ(arc.points[0], (PathPoint{578.5, 124}));
        EXPECT_EQ(arc.from, 200);
        EXPECT_EQ(arc.to, 340);
    }
    EXPECT_EQ(arcs[0].radius, 6);
    EXPECT_EQ(arcs[1].radius, 10);
    // "AP-2F" is 5 × 7.2 wide, one 15-high line in the 146 wide band: the BSSID 2 below it.
    EXPECT_EQ(textWith(shapes, "AP-2F")->box, (PathRect{578.5 - 73, 144, 146, 15}));
    EXPECT_EQ(textWith(shapes, "aa:bb")->box.y, 144 + 15 + 2);
    const auto unnamed = PathWire::shapes(924, std::nullopt, std::string("aa:bb"), std::nullopt, 1, {}, fakeMeasure());
    // Without a name the BSSID moves up to the name's place at 144 and leaves no blank line.
    EXPECT_EQ(textWith(unnamed, "aa:bb")->box.y, 144);
}

// Leaves the help empty, so a tooltip or hint holds help text only where a test sets it.
Tile tile(std::string label, std::string value, std::optional<Quality> quality, std::string note = {},
          std::optional<std::string> detail = std::nullopt) {
    Tile t;
    t.label = std::move(label);
    t.value = std::move(value);
    t.quality = quality;
    t.note = std::move(note);
    t.detail = std::move(detail);
    return t;
}

TEST(PathDeliveryGeometry, LiftGapAndRowsFollowTheTilesAndLinks) {
    struct Case {
        const char* name;
        std::optional<Tile> down;
        std::vector<std::string> links;
        double lift;
        double uplinkTop;
    };
    const auto up = tile("Uplink", "98 %", Quality::good);
    // The frame grows upward: 18 for the downlink's first line and 18 more for a note. Its bottom
    // stays at 94, so the uplink's top depends on the links and not on the downlink's text.
    const std::vector<Case> cases{
        {"no downlink", std::nullopt, {}, 0, 94 + 50},
        {"one line", tile("Downlink", "97 %", Quality::good), {}, 18, 94 + 50},
        {"with a note", tile("Downlink", "60 %", Quality::poor, "lost 40"), {}, 36, 94 + 50},
        {"three links", tile("Downlink", "97 %", Quality::good), {"36", "40", "44"}, 18, 94 + 50 + 18},
    };
    for (const auto& c : cases) {
        const auto layout = PathDelivery::layout(924, c.down, up, c.links, fakeMeasure());
        EXPECT_EQ(layout.lift, c.lift) << c.name;
        EXPECT_EQ(layout.frame.x, 170 + 14) << c.name;
        EXPECT_EQ(layout.frame.y, 94 - c.lift) << c.name;
        EXPECT_EQ(layout.frame.width, 319.5 - 26) << c.name;
        ASSERT_TRUE(layout.uplink) << c.name;
        EXPECT_EQ(layout.uplink->top, c.uplinkTop) << c.name;
        EXPECT_EQ(layout.downlink.has_value(), c.down.has_value()) << c.name;
        if (layout.downlink) {
            // Whatever its number of lines, the downlink's row ends at 94, above the arrows.
            EXPECT_EQ(layout.downlink->top + layout.downlink->height, 94) << c.name;
        }
    }
    // The air zone is 0 wide here, and taking 26 off it must not give a negative frame.
    EXPECT_EQ(PathDelivery::layout(20, up, up, {}, fakeMeasure()).frame.width, 0);
}

TEST(PathDeliveryGeometry, FontFitTriesThirteenTwelveElevenThenCuts) {
    // The row's width at size s is 0.6·s per character of "Downlink <value>", of the pill text,
    // and 0.6·s + 12 for the mark and its gap: the value's length decides which size fits.
    const auto sizeFor = [](std::size_t valueLength) {
        const auto t = tile("Downlink", std::string(valueLength, '9'), Quality::good);
        return PathDelivery::layout(924, t, std::nullopt, {}, fakeMeasure());
    };
    // Frame 293.5. At 13: 7.8·(9 + n + 4) + 7.8 + 12 ≤ 293.5 up to n = 22.
    struct Case {
        std::size_t length;
        double size;
        bool cut;
    };
    // At 12, 23 digits need 7.2 · 36 + 19.2 = 278.4 and fit, while 26 need 300 and don't; at 11
    // those take 276. With 40 digits even 11 needs 368.4, so the size drops to 10.4, which is 0.8
    // of 13, and the row is marked as cut.
    for (const auto& c : std::vector<Case>{{22, 13, false}, {23, 12, false}, {26, 11, false}, {40, 10.4, true}}) {
        const auto layout = sizeFor(c.length);
        EXPECT_EQ(layout.fontSize, c.size) << c.length;
        EXPECT_EQ(layout.cut, c.cut) << c.length;
    }
    // A wide second line decides too.
    const auto noted = tile("Downlink", "9", Quality::good, std::string(50, 'n'));
    // The first line alone needs about 129 at 13 and would fit easily, so the smaller size comes
    // from the note.
    EXPECT_EQ(PathDelivery::layout(924, noted, std::nullopt, {}, fakeMeasure()).fontSize, 10.4);
}

TEST(PathDeliveryGeometry, TooltipsLegendAndAccessibleText) {
    auto down = tile("Downlink", "60 %", Quality::poor, "lost 40", std::string("MPDUs"));
    down.help = "Frames the client acknowledged.";
    down.basis = Readout::Basis::sentAgain;
    const auto one = PathDelivery::layout(924, down, std::nullopt, {}, fakeMeasure());
    ASSERT_TRUE(one.downlink);
    EXPECT_EQ(one.downlink->tooltip, "lost 40\nFrames the client acknowledged.");
    // The second line puts the detail before the note, whereas the tooltip leaves the detail out.
    EXPECT_EQ(one.downlink->second, "MPDUs · lost 40");
    EXPECT_EQ(one.downlink->pill, "Poor · sent again");
    EXPECT_EQ(one.downlink->accessibleLabel, "Downlink");
    // Value, pill, detail and note are joined in this order. The help goes into the hint instead,
    // so it isn't part of the value.
    EXPECT_EQ(one.downlink->accessibleValue, "60 %, Poor · sent again, MPDUs, lost 40");
    EXPECT_EQ(one.downlink->accessibleHint, "Frames the client acknowledged.");

    // Channel 48 is missing from the expected legend: its arrows have the same dots as 44's, so
    // the legend stops at three patterns.
    const auto four = PathDelivery::layout(924, down, std::nullopt, {"36", "40", "44", "48"}, fakeMeasure());
    EXPECT_EQ(four.downlink->tooltip,
              "lost 40\nFrames the client acknowledged.\nArrows: 36 solid, 40 dashed, 44 dotted");
    const auto untested = tile("Uplink", "–", std::nullopt);
    const auto u = PathDelivery::layout(924, std::nullopt, untested, {}, fakeMeasure());
    EXPECT_EQ(u.uplink->pill, "Untested");
    EXPECT_EQ(u.uplink->tooltip, "");
    // An empty detail or note is skipped together with its comma.
    EXPECT_EQ(u.uplink->accessibleValue, "–, Untested");
}

Finding finding(Outcome outcome, std::optional<PathZone> zone, bool note = false, std::optional<std::string> against = {}) {
    Finding f;
    f.outcome = outcome;
    f.zone = zone;
    f.note = note;
    f.against = std::move(against);
    return f;
}

TEST(PathZoneStates, HitCauseNumbersAndHatching) {
    PathInputs in;
    in.verdict.outcome = Outcome::apSide;
    in.verdict.lead = "Most likely";
    // A finding's number is its place in this whole list, counted from 1, not its place within a
    // zone. The flag beside it says whether it decides: it must share the verdict's outcome, be no
    // note and have nothing against it. Of the AP's three, that leaves the first.
    in.verdict.findings = {finding(Outcome::apSide, PathZone::ap),
                           finding(Outcome::apSide, PathZone::ap, true),
                           finding(Outcome::apSide, PathZone::ap, false, std::string("client side")),
                           finding(Outcome::rfEnvironment, PathZone::air),
                           finding(Outcome::apSide, std::nullopt)};
    auto zones = in.zones();
    EXPECT_TRUE(zones[2].hit);
    EXPECT_TRUE(zones[2].cause);
    EXPECT_EQ(zones[2].numbers, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, false}}));
    EXPECT_EQ(zones[1].numbers, (std::vector<std::pair<int, bool>>{{4, false}}));
    std::size_t listed = 0;
    for (const auto& z : zones) {
        EXPECT_EQ(z.hit, z.zone == PathZone::ap);
        listed += z.numbers.size();
    }
    EXPECT_EQ(listed, 4u); // the finding without a zone is in none

    // Nothing yet: no hit, the numbers still shown.
    in.verdict.nothingYet = true;
    // The zones are worked out from the inputs at each call, so they must be fetched again after
    // the verdict changes.
    zones = in.zones();
    for (const auto& z : zones) EXPECT_FALSE(z.hit);
    EXPECT_EQ(zones[2].numbers.size(), 3u);

    // A limit or an undecided verdict hits no zone.
    for (Outcome outcome : {Outcome::measurementLimit, Outcome::undecided}) {
        PathInputs limit;
        limit.verdict.outcome = outcome;
        for (const auto& z : limit.zones()) EXPECT_FALSE(z.hit);
    }
    PathInputs client;
    client.verdict.outcome = Outcome::clientSide;
    const auto c = client.zones();
    // The outcome alone hits the client's zone, with no finding listed; the cause also needs a
    // lead.
    EXPECT_TRUE(c[0].hit);
    EXPECT_FALSE(c[0].cause); // no lead

    PathInputs hatched;
    hatched.limitZones = {PathZone::air};
    const auto h = hatched.zones();
    // Hatching depends on the limit zones and not on a verdict, which is left at its default here.
    // The order is client, air, AP, upstream.
    EXPECT_EQ((std::vector<bool>{h[0].hatched, h[1].hatched, h[2].hatched, h[3].hatched}),
              (std::vector<bool>{false, true, false, false}));
}

TEST(PathZoneStates, TilesPairWithTheQuestionsUpToTheShorterList) {
    PathInputs in;
    // Tiles belong to questions by position, not by label. With two tiles, the third question and
    // those after it get none.
    in.tiles = {tile("Connection", "ok", Quality::good), tile("Downlink", "97 %", Quality::good)};
    EXPECT_EQ(in.tile(Question::connection)->label, "Connection");
    EXPECT_EQ(in.tile(Question::downlink)->label, "Downlink");
    EXPECT_FALSE(in.tile(Question::uplink));
    EXPECT_FALSE(in.tile(Question::channel));
    // No listed channels still counts as one link, so the wire has a pair of arrows to draw.
    EXPECT_EQ(in.links(), 1);
    in.linkChannels = {"36", "40", "44"};
    EXPECT_EQ(in.links(), 3);
}

TEST(PathHatching, LinesSevenApartFromMinusTheHeight) {
    // Each line climbs from (x, height) to (x + height, 0). Starting at minus the height covers
    // the top left corner, and the last start, 18, is the last one below the width of 20.
    const auto lines = hatchLines(20, 10);
    ASSERT_EQ(lines.size(), 5u); // -10, -3, 4, 11, 18
    EXPECT_EQ(lines.front().first, (PathPoint{-10, 10}));
    EXPECT_EQ(lines.front().second, (PathPoint{0, 0}));
    EXPECT_EQ(lines.back().first.x, 18);
}

} // namespace
} // namespace veltrane
