// The roam list's rows and area as values, and the continuous corner path.

#include "Cards.hpp"
#include "RoamMenu.hpp"

#include <QPainterPath>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using newsession::RoamAP;
using newsession::RoamChoiceAP;
using newsession::RoamChoiceAutomatic;

RoamAP entry(std::uint64_t mac, std::optional<std::string> name, RoamAP::Place place) {
    RoamAP ap;
    ap.mac = MACAddress(mac);
    ap.ap.mac = ap.mac;
    ap.ap.name = std::move(name);
    ap.place = place;
    return ap;
}

std::vector<std::optional<std::string>> headings(const std::vector<RoamRowValue>& rows) {
    std::vector<std::optional<std::string>> out;
    for (const auto& row : rows) out.push_back(row.heading);
    return out;
}

TEST(RoamRows, HeadingsAtEachChangeOfHeadingTextOnlyWithAKnownClientAP) {
    const std::vector<RoamAP> shown{entry(1, "Own", RoamAP::Own{}), entry(2, "Hall", RoamAP::Neighbor{-61}),
                                    entry(3, "Desk", RoamAP::Neighbor{std::nullopt}), entry(4, "Lab", RoamAP::Other{}),
                                    entry(5, std::nullopt, RoamAP::Other{})};
    const MACAddress own(1);
    using H = std::optional<std::string>;
    auto rows = roamRows(shown, own, std::string("5"), RoamChoiceAP{MACAddress(4)});
    EXPECT_EQ(headings(rows), (std::vector<H>{"The client’s AP", "Heard by the client’s AP on 5 GHz", std::nullopt, "Other APs",
                                              std::nullopt}));
    EXPECT_EQ(rows[1].detail, "\u221261 dBm");
    EXPECT_EQ(rows[2].detail, std::nullopt) << "no rssi, no detail";
    EXPECT_EQ(rows[0].detail, std::nullopt);
    EXPECT_EQ(rows[4].title, "00:00:00:00:00:05") << "an AP without a name by its MAC";
    EXPECT_TRUE(rows[3].selected);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const RoamRowValue& r) { return r.selected; }), 1);

    // Over the narrowed list a run is headed at its first shown entry.
    rows = roamRows({shown[2], shown[3]}, own, std::nullopt, RoamChoiceAutomatic{});
    EXPECT_EQ(headings(rows), (std::vector<H>{"Heard by the client’s AP on its band", "Other APs"}));

    rows = roamRows(shown, std::nullopt, std::string("5"), RoamChoiceAutomatic{});
    EXPECT_EQ(headings(rows), std::vector<H>(5, std::nullopt)) << "without a client AP, no heading at all";
}

TEST(RoamRows, ChoiceText) {
    EXPECT_EQ(roamChoiceText(RoamChoiceAutomatic{}, std::nullopt), "Automatic");
    EXPECT_EQ(roamChoiceText(newsession::RoamChoiceChannel{}, std::nullopt), "Channel");
    EXPECT_EQ(roamChoiceText(RoamChoiceAP{MACAddress(4)}, std::nullopt), "AP") << "an AP no longer offered";
    EXPECT_EQ(roamChoiceText(RoamChoiceAP{MACAddress(4)}, entry(4, "Lab", RoamAP::Other{})), "Lab");
    EXPECT_EQ(roamChoiceText(RoamChoiceAP{MACAddress(0x02aa00000004)}, entry(0x02aa00000004, std::nullopt, RoamAP::Other{})),
              "02:aa:00:00:00:04");
}

TEST(RoamRows, AreaByCount) {
    using K = RoamListArea::Kind;
    EXPECT_EQ(roamListArea(0), (RoamListArea{K::none, std::nullopt}));
    EXPECT_EQ(roamListArea(1), (RoamListArea{K::column, std::nullopt}));
    EXPECT_EQ(roamListArea(8), (RoamListArea{K::column, std::nullopt}));
    EXPECT_EQ(roamListArea(9), (RoamListArea{K::scrolled, 320}));
    EXPECT_EQ(roamListArea(5000), (RoamListArea{K::scrolled, 320}));
}

TEST(ContinuousCorners, ThePathFillsItsRectangleAndEasesIntoTheEdges) {
    const QRectF rect(10, 20, 400, 300);
    const double r = 60;
    const QPainterPath path = continuousRoundedRect(rect, r);
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), rect.left(), 1e-6);
    EXPECT_NEAR(bounds.top(), rect.top(), 1e-6);
    EXPECT_NEAR(bounds.right(), rect.right(), 1e-6);
    EXPECT_NEAR(bounds.bottom(), rect.bottom(), 1e-6);
    EXPECT_TRUE(path.contains(rect.center()));
    QPainterPath circular;
    circular.addRoundedRect(rect, r, r);
    // Each corner, by symmetry: its very tip is outside both; a point near the edge where the
    // quarter circle has already met the straight edge is inside the circle's shape but outside
    // the continuous one, which leaves the edge farther from the corner.
    const std::array<std::pair<QPointF, QPointF>, 4> corners{{
        {rect.topLeft(), QPointF(1, 1)},
        {rect.topRight(), QPointF(-1, 1)},
        {rect.bottomRight(), QPointF(-1, -1)},
        {rect.bottomLeft(), QPointF(1, -1)},
    }};
    for (const auto& [corner, inward] : corners) {
        SCOPED_TRACE(corner.x() * 1000 + corner.y());
        const auto at = [&, corner = corner, inward = inward](double along, double into) {
            return QPointF(corner.x() + inward.x() * along, corner.y() + inward.y() * into);
        };
        EXPECT_FALSE(path.contains(at(1, 1)));
        EXPECT_FALSE(circular.contains(at(1, 1)));
        EXPECT_TRUE(circular.contains(at(0.8 * r, 0.03 * r)));
        EXPECT_FALSE(path.contains(at(0.8 * r, 0.03 * r)));
        // Past the corner's span the edge is straight and filled to the rim.
        EXPECT_TRUE(path.contains(at(1.6 * r, 0.2)));
        EXPECT_TRUE(path.contains(at(0.2, 1.6 * r)));
    }
    // A rectangle too small for the radius gets a smaller one, never a shape outside it.
    const QRectF small(0, 0, 20, 12);
    EXPECT_TRUE(small.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(continuousRoundedRect(small, 50).boundingRect()));
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 6).isEmpty());
}

} // namespace
} // namespace veltrane
