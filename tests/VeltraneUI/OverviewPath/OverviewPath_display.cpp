// The path diagram's widgets over hand-made Overview models: the zones' tint, badge, numbers and
// hatching, their contents, the client's copy menu and the delivery rows, found by object name;
// and the screenshot overview-path.png (under X when run by xvfb-run).

#include "OverviewFinding.hpp"
#include "OverviewPath.hpp"

#include "Appearance.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Screens.hpp"
#include "Theme.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace veltrane {
namespace {

using Tile = OverviewModel::Tile;
using Finding = OverviewModel::Finding;

Tile tile(std::string label, std::string value, std::optional<Quality> quality, std::string note = {}) {
    Tile t;
    t.label = std::move(label);
    t.value = std::move(value);
    t.quality = quality;
    t.note = std::move(note);
    t.help = "How " + t.label + " is judged.";
    return t;
}

Finding finding(std::string rule, Outcome outcome, std::optional<PathZone> zone, bool note = false) {
    Finding f;
    f.rule = RuleName(std::move(rule));
    f.outcome = outcome;
    f.zone = zone;
    f.note = note;
    return f;
}

// An AP-side verdict with six tiles, a roam, two services and one serving link.
OverviewModel apSide() {
    OverviewModel m;
    m.verdict.lead = "Most likely";
    m.verdict.headline = "On the AP side";
    m.verdict.outcome = Outcome::apSide;
    m.verdict.findings = {finding("ap-refuses", Outcome::apSide, PathZone::ap),
                          finding("weak-signal", Outcome::rfEnvironment, PathZone::air),
                          finding("power-save", Outcome::apSide, PathZone::ap, true)};
    m.tiles = {tile("Connection", "Joined", Quality::good), tile("Downlink", "61 %", Quality::poor, "39 % lost"),
               tile("Uplink", "99 %", Quality::good), tile("Coverage", "−58 dBm", Quality::good),
               tile("Roaming", "2 roams", Quality::fair), tile("Channel", "36", Quality::good)};
    m.tiles[1].noteQuality = Quality::poor;
    m.client = "aa:bb:cc:dd:ee:01";
    m.clientProfile = "802.11ax · 2×2 · 80 MHz";
    m.apName = "AP-2F-East";
    m.bssid = "00:11:22:33:44:55";
    m.roamedFrom = "AP-1F";
    m.services = {{"RADIUS", "0.12 s", true}, {"DHCP", "no answer", false}};
    return m;
}

struct Host {
    QWidget window;
    OverviewPath* path;
    explicit Host(const OverviewModel& model, int width = 924) {
        window.resize(width, 277);
        path = new OverviewPath(model, &window);
        path->setGeometry(0, 0, width, 277);
        window.show();
        QApplication::processEvents();
    }
    PathZoneView* zone(PathZone z) const { return path->zones()[std::size_t(z)]; }
};

QString sideShown(PathZoneView* zone) { return zone->findChild<LineText*>("zoneSide")->text(); }

TEST(OverviewPathView, TheVerdictZoneIsTintedBadgedAndItsDecidingNumbersInked) {
    Host h(apSide());
    auto* ap = h.zone(PathZone::ap);
    EXPECT_TRUE(ap->state().hit);
    EXPECT_EQ(ap->ink(), BannerColors::blue.ink);
    EXPECT_NE(ap->findChild<QWidget*>("mostLikelyHere"), nullptr);
    EXPECT_EQ(sideShown(ap), "AP SIDE");
    EXPECT_EQ(ap->findChild<LineText*>("zoneSide")->shownText(), "AP SIDE");
    const auto numbers = ap->findChildren<FindingNumber*>("FindingNumber");
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_EQ(numbers[0]->number(), 1);
    EXPECT_EQ(numbers[0]->ink(), std::optional<ColorPair>(BannerColors::blue.ink));
    EXPECT_EQ(numbers[1]->number(), 3);
    EXPECT_FALSE(numbers[1]->ink()); // a note does not decide
    auto* air = h.zone(PathZone::air);
    EXPECT_FALSE(air->state().hit);
    EXPECT_EQ(air->findChild<QWidget*>("mostLikelyHere"), nullptr);
    const auto airNumbers = air->findChildren<FindingNumber*>("FindingNumber");
    ASSERT_EQ(airNumbers.size(), 1);
    EXPECT_FALSE(airNumbers[0]->ink()); // another outcome
    EXPECT_EQ(h.zone(PathZone::client)->findChildren<FindingNumber*>().size(), 0);

    // The tint is the ink at 11 % over the panel; the other zones stay on the panel.
    const QImage shot = testing::grabbed(h.window);
    const QColor blue = resolve(BannerColors::blue.ink, &h.window);
    const QColor tintAt = shot.pixelColor(int(ap->x() + ap->width() - 20), 240);
    EXPECT_LT(tintAt.blue() - tintAt.red(), 40);
    EXPECT_GT(tintAt.blue(), tintAt.red());
    EXPECT_EQ(shot.pixelColor(int(ap->x() + ap->width() / 2), 1), blue); // the top bar
    EXPECT_EQ(shot.pixelColor(int(h.zone(PathZone::client)->x() + 30), 240), resolve(Theme::panel, &h.window));
}

TEST(OverviewPathView, NoZoneIsHitBeforeTheFirstVerdictOrWithoutASide) {
    for (const auto& [name, nothingYet, outcome, lead] :
         std::vector<std::tuple<const char*, bool, Outcome, bool>>{{"nothing yet", true, Outcome::apSide, true},
                                                                    {"limit", false, Outcome::measurementLimit, false},
                                                                    {"undecided", false, Outcome::undecided, false}}) {
        auto m = apSide();
        m.verdict.nothingYet = nothingYet;
        m.verdict.outcome = outcome;
        if (!lead) m.verdict.lead.reset();
        Host h(m);
        for (auto* zone : h.path->zones()) {
            EXPECT_FALSE(zone->state().hit) << name;
            EXPECT_EQ(zone->findChild<QWidget*>("mostLikelyHere"), nullptr) << name;
            EXPECT_EQ(zone->findChild<LineText*>("zoneSide")->ink(), Ink::secondary()) << name;
        }
        EXPECT_EQ(h.zone(PathZone::ap)->findChildren<FindingNumber*>().size(), 2) << name;
    }
    // A side without a lead: tinted, but no badge.
    auto m = apSide();
    m.verdict.lead.reset();
    Host h(m);
    EXPECT_TRUE(h.zone(PathZone::ap)->state().hit);
    EXPECT_EQ(h.zone(PathZone::ap)->findChild<QWidget*>("mostLikelyHere"), nullptr);
}

TEST(OverviewPathView, HatchingFollowsTheLimitZones) {
    auto m = apSide();
    m.limitZones = {PathZone::air};
    Host h(m);
    for (auto* zone : h.path->zones()) {
        auto* hatch = zone->findChild<Hatch*>("Hatch");
        EXPECT_EQ(hatch != nullptr, zone->state().zone == PathZone::air);
        if (hatch) {
            EXPECT_EQ(hatch->accessibleName(), "Not vouched for by the sensor");
            EXPECT_TRUE(hatch->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_EQ(hatch->geometry(), zone->rect());
        }
    }
}

TEST(OverviewPathView, ZoneContentsAndTheDeliveryRows) {
    Host h(apSide());
    auto labels = [](PathZoneView* zone) {
        std::vector<std::string> out;
        for (auto* r : zone->findChildren<PathReadout*>("PathReadout")) out.push_back(r->tile().label);
        return out;
    };
    EXPECT_EQ(labels(h.zone(PathZone::air)), (std::vector<std::string>{"Coverage", "Channel"}));
    EXPECT_EQ(labels(h.zone(PathZone::ap)), (std::vector<std::string>{"Roaming"}));
    EXPECT_EQ(labels(h.zone(PathZone::upstream)), (std::vector<std::string>{"Connection"}));
    EXPECT_EQ(labels(h.zone(PathZone::client)), (std::vector<std::string>{}));
    // An empty note keeps its line.
    EXPECT_EQ(h.zone(PathZone::ap)->findChild<LineText*>("readoutNote")->text(), " ");

    const auto rows = h.path->findChildren<PathDeliveryRow*>("PathDeliveryRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), "Downlink");
    EXPECT_EQ(rows[0]->accessibleDescription(), "61 %, Poor, 39 % lost");
    EXPECT_EQ(rows[0]->mapTo(h.path, QPoint(0, rows[0]->height())).y(), 94);
    EXPECT_EQ(rows[1]->mapTo(h.path, QPoint(0, 0)).y(), 144);
    EXPECT_EQ(rows[0]->mapTo(h.path, QPoint(0, 0)).x(), 170 + 14);

    // Fewer tiles: the later questions have no readout, and without a downlink the uplink row stays.
    auto m = apSide();
    m.tiles.resize(3);
    Host few(m);
    EXPECT_TRUE(labels(few.zone(PathZone::air)).empty());
    EXPECT_TRUE(labels(few.zone(PathZone::ap)).empty());
    EXPECT_EQ(few.path->findChildren<PathDeliveryRow*>().size(), 2);
    m.tiles.resize(1);
    Host one(m);
    EXPECT_EQ(one.path->findChildren<PathDeliveryRow*>().size(), 0);
}

TEST(OverviewPathView, CopyAddressPutsTheAddressOrAnEmptyText) {
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    for (const auto& [address, shown, copied] :
         std::vector<std::tuple<std::optional<std::string>, QString, QString>>{
             {std::string("aa:bb:cc:dd:ee:01"), "aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:01"}, {std::nullopt, "–", ""}}) {
        auto m = apSide();
        m.client = address;
        Host h(m);
        auto* client = h.zone(PathZone::client)->findChild<PathClientContent*>("PathClient");
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->findChild<LineText*>("clientAddress")->text(), shown);
        std::unique_ptr<QMenu> menu(client->makeMenu(nullptr));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy Address");
        menu->actions()[0]->trigger();
        ASSERT_FALSE(clipboard.copies.isEmpty());
        EXPECT_EQ(clipboard.copies.back(), copied);
    }
    Clipboard::install(nullptr);
}

// A live snapshot changes a tile and the zones are made anew: the client's menu, open on the old
// zone, stays open under the pointer while the address stays, and copies the new one once the
// client's address changes.
TEST(OverviewPathView, AnOpenClientMenuStaysOverNewZonesAndFollowsTheAddress) {
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    auto m = apSide();
    Host h(m);
    auto* client = h.zone(PathZone::client)->findChild<PathClientContent*>("PathClient");
    ASSERT_NE(client, nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), client->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(client, &event);
    const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->objectName(), "clientMenu");
    const int builds = h.path->builds();
    for (int snapshot = 1; snapshot <= 3; ++snapshot) {
        SCOPED_TRACE(snapshot);
        m.tiles[1].value = std::to_string(60 - snapshot) + " %";
        h.path->setModel(m);
        QApplication::processEvents();
        ASSERT_EQ(h.path->builds(), builds + snapshot) << "the zones are made anew";
        ASSERT_TRUE(menu) << "the menu went with its zone";
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), menu.data());
    }
    m.client = "aa:bb:cc:dd:ee:02";
    h.path->setModel(m);
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Address");
    menu->actions()[0]->trigger();
    ASSERT_FALSE(clipboard.copies.isEmpty());
    EXPECT_EQ(clipboard.copies.back(), "aa:bb:cc:dd:ee:02");
    menu->close();
    Clipboard::install(nullptr);
}

TEST(OverviewPathView, EqualInputsRebuildNothingAndTheWireFollowsTheWidth) {
    Host h(apSide());
    const int builds = h.path->builds();
    auto m = apSide();
    m.statusLine = "not read by the diagram";
    h.path->setModel(m);
    EXPECT_EQ(h.path->builds(), builds);
    m.verdict.outcome = Outcome::clientSide;
    h.path->setModel(m);
    EXPECT_EQ(h.path->builds(), builds + 1);
    EXPECT_TRUE(h.path->zones()[0]->state().hit);

    h.path->resize(20, 277);
    QApplication::processEvents();
    for (auto* zone : h.path->zones()) EXPECT_EQ(zone->width(), 0);
    EXPECT_EQ(h.path->delivery().frame.width, 0);
}

// A zone too narrow for the BSSID on one line (the window's own width beside the sidebar): the
// BSSID stays on its line, elided, instead of wrapping at a colon into a second line cut in half.
TEST(OverviewPathView, ABssidTooWideForItsZoneStaysOnItsLine) {
    auto m = apSide();
    m.apName.reset();
    m.bssid = "02:aa:bb:00:00:01";
    Host h(m, 652);
    auto* ap = h.zone(PathZone::ap);
    const QImage shot = testing::grabbed(h.window);
    // The BSSID's line starts at 144 and its digits and colons reach no lower than the baseline;
    // below that, where a wrapped second line would begin, nothing is drawn across the zone.
    const int left = ap->x() + 8;
    const int right = ap->x() + ap->width() - 8;
    const QColor ground = shot.pixelColor(left, 170);
    // Pixels across the zone in rows [top, bottom) that stand out from the zone's ground.
    const auto inkedIn = [&](int top, int bottom) {
        int inked = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) > 60)
                    ++inked;
            }
        return inked;
    };
    EXPECT_EQ(inkedIn(157, 185), 0);
    // And the line itself shows some of it.
    const int line = inkedIn(144, 157);
    EXPECT_GT(line, 20);
    testing::saveShot(shot, "overview-path-narrow.png");
}

TEST(OverviewPathView, Screenshot) {
    auto m = apSide();
    m.linkChannels = {"36", "40"};
    m.limitZones = {PathZone::air};
    QWidget window;
    window.resize(964, 317);
    auto* path = new OverviewPath(m, &window);
    path->setGeometry(20, 20, 924, 277);
    window.show();
    QApplication::processEvents();
    const QImage shot = testing::grabbed(window);
    testing::saveShot(shot, QGuiApplication::platformName() == "xcb" ? "overview-path.png" : "overview-path-offscreen.png");
    // The downlink arrows are blue and the uplink orange, somewhere along the air.
    EXPECT_GT(testing::countPixels(shot, resolve(Palette::blue, &window).rgb(), 8), 100);
    EXPECT_GT(testing::countPixels(shot, resolve(Palette::orange, &window).rgb(), 8), 100);

    window.setPalette(lookPalette(true));
    Environment::setAppearance(&window, Look::dark);
    QApplication::processEvents();
    const QImage dark = testing::grabbed(window);
    EXPECT_GT(testing::countPixels(dark, Palette::blue.dark, 8), 100);
    EXPECT_EQ(testing::countPixels(dark, Palette::blue.light, 0), 0);
    testing::saveShot(dark, "overview-path-dark.png");
}

// The diagram drawn by a real X server: the AP's zone, where the verdict lies, in its outcome's
// blue ink (the side's title, the badge, the deciding number); the client's zone in none of it.
TEST(OverviewPathOnX, RunsOnARealXServer) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "no X server: this runs under xvfb-run (test ui_overview_path_xvfb)";
    Host h(apSide());
    const QImage shot = testing::grabbed(h.window);
    testing::saveShot(shot, "overview-path-on-x.png");
    const qreal scale = h.window.devicePixelRatio();
    ASSERT_EQ(shot.size(), QSize(924, 277) * scale);
    const auto part = [&](QWidget* widget) {
        return shot.copy(QRect(widget->mapTo(&h.window, QPoint(0, 0)) * scale, widget->size() * scale));
    };
    const QRgb blue = resolve(Ink(BannerColors::blue.ink), &h.window).rgb();
    EXPECT_GT(testing::countPixels(part(h.zone(PathZone::ap)), blue, 20), 100);
    EXPECT_EQ(testing::countPixels(part(h.zone(PathZone::client)), blue, 20), 0);
}

} // namespace
} // namespace veltrane
