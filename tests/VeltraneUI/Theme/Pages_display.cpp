/*
 * Shows page widgets and house-styled controls in real windows and checks their state, geometry
 * and painted pixels. Settings such as the verdict outcome or the scroll bar's width are set on an
 * outer widget and picked up by the widgets inside it. Tests that read geometry let the event loop
 * run after showing or resizing, since layouts are applied there. Colours are compared with fixed
 * light values, so the fixture puts the light appearance in place around each test, and the last
 * test switches to dark on a page that is already built.
 */
#include "Cards.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "MiniPath.hpp"
#include "PanePage.hpp"
#include "Palette.hpp"
#include "Placeholders.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "Appearance.hpp"
#include "Theme/Screens.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::countPixels;
using testing::grabbed;
using testing::saveShot;

// The appearance applies to the whole application and one test leaves it dark, so it is set back
// afterwards as well as before.
class Pages : public ::testing::Test {
protected:
    void SetUp() override { applyAppearance(Appearance::light); }
    void TearDown() override { applyAppearance(Appearance::light); }
};

// toPoint rounds to the nearest pixel, so a tile's fractional edge may be sampled one pixel to
// either side; callers add a small inset.
static QColor at(const QImage& image, QPointF point) { return image.pixelColor(point.toPoint()); }

TEST_F(Pages, MiniPathLightsTheBlamedZone) {
    QWidget host;
    auto* path = new MiniPath({PathZone::ap}, &host);
    // Set on the host, not on the path, to show that the path takes the outcome from the widget
    // around it.
    Environment::setVerdictOutcome(&host, Outcome::apSide);
    host.resize(path->sizeHint());
    host.show();
    EXPECT_EQ(path->accessibleName(), "Shows AP side");
    EXPECT_TRUE(path->findChildren<QWidget*>().isEmpty()) << "one element, painted by itself";
    EXPECT_EQ(path->textInk(PathZone::ap), Ink(BannerColors::blue.ink));
    // Zones that are neither blamed nor the page's own are written in the secondary ink.
    for (const auto zone : {PathZone::client, PathZone::air, PathZone::upstream})
        EXPECT_EQ(path->textInk(zone), Ink::secondary());
    const QImage shot = grabbed(*path);
    saveShot(shot, "mini-path-ap.png");
    const QRectF ap = path->tileRect(PathZone::ap);
    // 12 % of #1F5FAE over the page's light window.
    const QColor fill = at(shot, QPointF(ap.left() + 3, ap.center().y()));
    // Only the tendency is checked, because a thin blue over a light ground leaves the channels
    // close together.
    EXPECT_GT(fill.blue(), fill.red() + 10) << "a faint blue fill";
    EXPECT_GT(countPixels(shot.copy(ap.toRect()), 0x1F5FAE, 40), 5) << "the AP text in the blue ink";
    const QRectF client = path->tileRect(PathZone::client);
    EXPECT_EQ(at(shot, QPointF(client.left() + 2, client.top() + 2)), QColor(0xF3, 0xF5, 0xF7)) << "panel, no outline";
    // The tile's left edge may lie between two pixels, so the darker of two neighbouring columns
    // is taken as the outline.
    int darkest = 255;
    for (int x = int(ap.left()); x <= int(ap.left()) + 1; ++x)
        darkest = std::min(darkest, shot.pixelColor(x, int(ap.center().y())).lightness());
    EXPECT_LT(darkest, 120) << "the page's zone outlined in the primary colour";

    Environment::setVerdictOutcome(&host, Outcome::measurementLimit);
    // The page's own zone falls back to primary, not secondary: it stays marked even when no zone
    // is blamed.
    EXPECT_EQ(path->textInk(PathZone::ap), Ink::primary()) << "a limit lights nothing";
}

TEST_F(Pages, PanePageHeadTabsAndColumns) {
    auto* accessory = new QPushButton("Export");
    auto* content = new QLabel("Body");
    // Tab 1 is selected at the start. The counts are keyed by tab index and leave out tab 2, which
    // makes the difference between a count of 0 and no count.
    PanePageSetup setup{QStringLiteral("A very long pane title that will not fit in the narrow window at all"),
                        QStringLiteral("aa:bb:cc:dd:ee:ff"), {"Frames", "Retries", "Rates"}, 1, {{0, 12}, {1, 0}}, true,
                        {PathZone::air}};
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* page = new PanePage(setup, accessory, content);
    stack->addWidget(page);
    // The bar takes as much width as the reserve, so the body pads by 14 - 14 = 0 while the head,
    // which has no bar beside it, pads by the full 14.
    Environment::set(&window, EnvironmentKey::paneScrollReserve, 14.0);
    Environment::set(&window, EnvironmentKey::paneScrollBar, 14.0);
    window.resize(700, 500);
    window.show();
    // Runs the pending layout; without it the title would not yet have the narrow width that
    // elides it.
    QApplication::processEvents();

    auto* bar = page->tabBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tab(0)->count(), 12);
    EXPECT_EQ(bar->tab(1)->count(), 0) << "a count of 0 is shown";
    EXPECT_EQ(bar->tab(2)->count(), std::nullopt);
    EXPECT_TRUE(bar->tab(1)->isChecked());
    QTest::mouseClick(bar->tab(2), Qt::LeftButton);
    EXPECT_EQ(bar->selection(), 2);
    EXPECT_EQ(bar->tab(2)->accessibleDescription(), "selected");
    auto* title = page->findChild<LineText*>("pageTitle");
    ASSERT_NE(title, nullptr);
    // U+2026 is the ellipsis. Together with the kept beginning and end it shows that the cut is in
    // the middle.
    EXPECT_TRUE(title->shownText().contains(QChar(0x2026))) << "elided";
    EXPECT_TRUE(title->shownText().startsWith("A very")) << "in the middle";
    EXPECT_TRUE(title->shownText().endsWith("at all"));
    EXPECT_NE(page->findChild<MiniPath*>(), nullptr);
    ASSERT_NE(page->scrollArea(), nullptr);
    // The content can ask for the height of the visible area, which is not its own height inside a
    // scroll view.
    EXPECT_EQ(Environment::paneViewport(content), page->scrollArea()->viewport()->height());
    EXPECT_EQ(page->bodyColumn()->trailingPadding(), 0) << "a bar that takes width";
    auto* head = page->findChild<PaneColumn*>("headColumn");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->trailingPadding(), 14);
    saveShot(grabbed(window), "pane-page.png");

    // Only the height changes, so the second comparison fails if the value was set once and not
    // updated.
    window.resize(700, 300);
    QApplication::processEvents();
    EXPECT_EQ(Environment::paneViewport(content), page->scrollArea()->viewport()->height()) << "follows the height";
}

// With one tab the row appears only to hold an accessory, and even then there is no tab bar.
TEST_F(Pages, OneTabRowRules) {
    PanePageSetup setup{QStringLiteral("Capture"), std::nullopt, {"Only"}, 0, {}, false, {}};
    PanePage bare(setup, nullptr, new QLabel("x"));
    EXPECT_EQ(bare.findChild<QWidget*>("tabRow"), nullptr);
    EXPECT_EQ(bare.findChild<MiniPath*>(), nullptr);
    EXPECT_EQ(bare.scrollArea(), nullptr) << "no scroll view when it does not scroll";
    PanePage withAccessory(setup, new QPushButton("Filter"), new QLabel("x"));
    EXPECT_NE(withAccessory.findChild<QWidget*>("tabRow"), nullptr);
    EXPECT_EQ(withAccessory.tabBar(), nullptr);
}

TEST_F(Pages, CanvasPageCentres) {
    auto* content = new QLabel("Loading");
    content->setFixedHeight(40);
    CanvasPage canvas(true, content);
    canvas.resize(400, 300);
    canvas.show();
    QApplication::processEvents();
    // The label is fixed at 40 high, so y = 20 is its middle, mapped into the canvas.
    const int middle = content->mapTo(&canvas, QPoint(0, 20)).y();
    // Two pixels of room allow for rounding when an odd remainder is halved.
    EXPECT_NEAR(middle, canvas.viewport()->height() / 2, 2);
    const QImage shot = grabbed(canvas);
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0xFF, 0xFF, 0xFF)) << "on the surface";
    saveShot(shot, "canvas-page.png");
}

// Adds a window with the house style to the light appearance. Members are destroyed in reverse
// order, so the order of declaration decides which goes first.
class House : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        window.setStyle(style);
    }
    // The style outlives the window whose widgets use it.
    std::unique_ptr<HouseStyle> owned = std::make_unique<HouseStyle>();
    // Initialised from owned, so it must be declared after it. It is a plain pointer because
    // setStyle does not take ownership.
    HouseStyle* style = owned.get();
    QWidget window;
};

TEST_F(House, ButtonsPressedAndDisabled) {
    auto* stack = new QVBoxLayout(&window);
    auto* plain = new QPushButton("Open");
    auto* main = new QPushButton("Start");
    main->setProperty(prominentProperty, true);
    auto* off = new QPushButton("Start");
    off->setProperty(prominentProperty, true);
    off->setEnabled(false);
    for (auto* b : {plain, main, off}) {
        // A style set on a widget does not pass to its children, so each button gets it directly
        // as well as the window.
        b->setStyle(style);
        stack->addWidget(b);
    }
    window.resize(200, 150);
    window.show();
    QApplication::processEvents();
    // Five pixels above and five below the line of text.
    EXPECT_EQ(plain->sizeHint().height(), QFontMetrics(plain->font()).height() + 10);

    QImage shot = grabbed(*plain);
    // Pixel row 2 is inside the fill and row 0 is the border, both at half width.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2), QColor(0xFF, 0xFF, 0xFF)) << "surface fill";
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), QColor(0xE1, 0xE6, 0xEB)) << "hairline border";
    // setDown gives the pressed look without a click, so nothing is triggered, and it lasts until
    // it is taken back.
    plain->setDown(true);
    shot = grabbed(*plain);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2), QColor(0xE3, 0xE8, 0xEE)) << "pressed: border fill";
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 0), QColor(0xE1, 0xE6, 0xEB)) << "the hairline kept";
    plain->setDown(false);

    const QColor accent = window.palette().color(QPalette::Highlight);
    EXPECT_EQ(grabbed(*main).pixelColor(4, main->height() / 2), accent);
    const QColor dim = grabbed(*off).pixelColor(4, off->height() / 2);
    const QColor surface = window.palette().color(QPalette::Window);
    // The disabled button is the accent at 0.45 over the window colour: a channel of 0 over 200
    // gives 110. The tolerance of 3 takes up rounding in the painting.
    const auto blend = [](int a, int b) { return int(std::lround(0.45 * a + 0.55 * b)); };
    EXPECT_NEAR(dim.red(), blend(accent.red(), surface.red()), 3) << "accent at 0.45 over what is behind";
    EXPECT_NEAR(dim.blue(), blend(accent.blue(), surface.blue()), 3);
    saveShot(grabbed(window), "house-buttons.png");
}

TEST_F(House, PickerCheckboxDisclosureLink) {
    auto* stack = new QVBoxLayout(&window);
    auto* picker = new HousePicker("Band", "All bands", std::nullopt, false);
    picker->addChoice("All bands", 0);
    picker->addChoice("5 GHz", 5);
    picker->setSelection(0);
    auto* narrow = new HousePicker("Radio", "Radio A on channel 36", 50, false);
    auto* bare = new HousePicker("Sort", "Newest", std::nullopt, true);
    auto* box = new QCheckBox("Only this client");
    auto* body = new QLabel("Details\nmore\nmore");
    auto* disclosure = new HouseDisclosure("Details", body);
    auto* link = new ArrowLink("Open the Link pane");
    // The list's type is written out because the pointers have different types, from which a
    // braced list cannot deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{picker, narrow, bare, box, disclosure, link}) {
        w->setStyle(style);
        stack->addWidget(w);
    }
    stack->addStretch(1);
    window.resize(260, 320);
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(picker->accessibleName(), "Band");
    EXPECT_EQ(picker->accessibleDescription(), "All bands");
    // Triggering the menu's second action is what choosing "5 GHz" does, so the selection becomes
    // the value 5 and not the index 1.
    picker->menu()->actions()[1]->trigger();
    EXPECT_EQ(picker->selection(), QVariant(5));
    EXPECT_FALSE(picker->menu()->actions()[0]->isChecked());
    EXPECT_EQ(narrow->width(), 50);
    // The full label is kept apart from the shortened text that is drawn.
    EXPECT_NE(narrow->shownLabel(), narrow->label()) << "elided at its set width";
    const QImage plainShot = grabbed(*bare);
    EXPECT_EQ(countPixels(plainShot, 0xE1E6EB), 0) << "a plain picker has no border";

    // x = 30 lies on the text beside the box, so the label must belong to the clickable area.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(14 + 6 + 10, box->height() / 2));
    EXPECT_TRUE(box->isChecked()) << "a click on the label toggles";
    EXPECT_EQ(box->accessibleDescription(), "on");
    const QImage boxShot = grabbed(*box);
    EXPECT_EQ(boxShot.pixelColor(7, box->height() / 2 - 5), window.palette().color(QPalette::Highlight)) << "an accent box when on";

    // Taken before the first click, to compare with the height when open and again once it has
    // closed.
    const int closedHeight = disclosure->height();
    EXPECT_FALSE(body->isVisible());
    // The click is near the right end of the header, away from its text, so the whole width has to
    // react.
    QTest::mouseClick(disclosure->header(), Qt::LeftButton, {}, QPoint(disclosure->header()->width() - 5, 5));
    EXPECT_TRUE(disclosure->isExpanded());
    EXPECT_EQ(disclosure->header()->accessibleDescription(), "open");
    // The chevron reaches its angle over time. QTRY_COMPARE keeps the event loop running and
    // checks again until the values agree or its time runs out.
    QTRY_COMPARE(disclosure->chevronAngle(), 90.0);
    QApplication::processEvents();
    EXPECT_GT(disclosure->height(), closedHeight);
    saveShot(grabbed(window), "house-controls.png");
    QTest::mouseClick(disclosure->header(), Qt::LeftButton);
    QTRY_COMPARE(disclosure->chevronAngle(), 0.0);
    // The height is waited for as well, since the layout may shrink after the chevron has come to
    // rest.
    QTRY_COMPARE(disclosure->height(), closedHeight);
    EXPECT_EQ(disclosure->header()->accessibleDescription(), "closed");

    bool followed = false;
    QObject::connect(link, &QAbstractButton::clicked, [&] { followed = true; });
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(followed);
}

// Puts the shared widgets on one page for the appearance test. The page has no parent, so the
// caller must delete it, and the widgets go with it.
static QWidget* gallery() {
    auto* page = new QWidget;
    page->setObjectName("gallery");
    auto* stack = new QVBoxLayout(page);
    auto* section = new Section("Signal", QStringLiteral("What the client heard from its AP."), QStringLiteral("Beacons of both radios."));
    section->content()->addWidget(new FactGrid({{"Client", "aa:bb:cc:dd:ee:ff"}, {"SSID", "Office"}}, 80));
    stack->addWidget(section);
    auto* heading = new CardHeading("Roams", 3, QStringLiteral("in 12 min"), new Tag("live"));
    stack->addWidget(heading);
    auto* row = new QHBoxLayout;
    row->addWidget(new IconTile("wifi.router", 28, BannerColors::blue.ink, BannerColors::blue.fill));
    row->addWidget(new IconTile("laptopcomputer", 28, BannerColors::violet.ink, BannerColors::violet.fill));
    row->addWidget(new QualityPill(Quality::good, false));
    row->addWidget(new QualityPill(Quality::poor, false));
    // A pill must also cope with having no quality at all.
    row->addWidget(new QualityPill(std::nullopt, true));
    row->addWidget(new CountBadge(42));
    // The success mark is added first, which makes it the first one the gallery test finds.
    for (const auto s : {TimelineEntry::Severity::success, TimelineEntry::Severity::normal, TimelineEntry::Severity::notice,
                         TimelineEntry::Severity::failure})
        row->addWidget(new SeverityMark(s));
    row->addWidget(new MiniPath({PathZone::ap, PathZone::air}));
    row->addStretch(1);
    // Until here the row belongs to no widget and its items have no parent; adding it to the
    // page's layout makes them children of the page.
    stack->addLayout(row);
    stack->addWidget(new TerminalCommand("sudo wdutil info"));
    stack->addWidget(new StatStrip({{"Frames", "12 345", std::nullopt, std::nullopt},
                                    {"Retries", "8.2 %", QStringLiteral("of data frames"), Palette::amber},
                                    {"Lost", "0", std::nullopt, Palette::green}}));
    stack->addWidget(new EmptyState("questionmark.circle", "No roams yet",
                                    QStringLiteral("The client has stayed with one AP since the session began.")));
    stack->addWidget(new EmptyNote("Nothing here"));
    auto* tile = new Tile(12);
    tile->body()->addWidget(new InkLabel("A tile", textFont(TextStyle::body)));
    stack->addWidget(tile);
    stack->addStretch(1);
    return page;
}

// Photographs one page in both appearances. Widgets must take their colours when they paint,
// because a colour stored at construction would stay light in the second picture.
TEST_F(Pages, GalleryLightThenDarkWithoutRebuilding) {
    std::unique_ptr<QWidget> page(gallery());
    Environment::setVerdictOutcome(page.get(), Outcome::apSide);
    page->resize(760, 900);
    // A plain widget does not fill its own ground as a child would expect; this makes it paint the
    // palette's window colour, which changes with the appearance.
    page->setAutoFillBackground(true);
    page->show();
    QApplication::processEvents();
    auto* tile = page->findChild<Tile*>();
    ASSERT_NE(tile, nullptr);
    // Three pixels below the tile's top edge at half width, where the bare surface shows above the
    // text.
    const QPoint inside = tile->mapTo(page.get(), QPoint(tile->width() / 2, 3));
    const QImage light = grabbed(*page);
    saveShot(light, "gallery-light.png");
    EXPECT_EQ(light.pixelColor(inside), QColor(0xFF, 0xFF, 0xFF));

    // The number of widgets is taken before the switch; the same number afterwards speaks for a
    // repaint and against a rebuild.
    const auto children = page->findChildren<QWidget*>().size();
    applyAppearance(Appearance::dark);
    // Lets the change of palette and the repaints it asks for reach the widgets before the second
    // picture.
    QApplication::processEvents();
    const QImage dark = grabbed(*page);
    saveShot(dark, "gallery-dark.png");
    EXPECT_EQ(page->findChildren<QWidget*>().size(), children) << "nothing rebuilt";
    EXPECT_EQ(dark.pixelColor(inside), QColor(0x0D, 0x11, 0x17)) << "the surface turns dark";
    const auto marks = page->findChildren<SeverityMark*>();
    ASSERT_EQ(marks.size(), 4);
    // Reads both pictures at the widget's place on the page, which is valid for the light one only
    // as long as the switch moves nothing.
    const auto centreOf = [&](const QImage& image, QWidget* w) {
        return image.pixelColor(w->mapTo(page.get(), QPoint(w->width() / 2, w->height() / 2)));
    };
    // Severity colours do not follow the appearance, unlike the tile's surface above.
    EXPECT_EQ(centreOf(light, marks[0]), centreOf(dark, marks[0])) << "a fixed colour stays";
}

} // namespace
} // namespace veltrane
