/*
 * Checks the theme's widgets and their drawing by showing them, reading back pixels, sizes and
 * texts, and clicking them. The fixture puts the application in the light look and routes copies
 * into a recording clipboard, which the copy tests then read. The first tests cover how appearance
 * and other environment values pass between a widget and its ancestors, and the later ones build
 * widgets on top of that. Tests that depend on layout show the widget and let events run before
 * they measure.
 */
#include "Cards.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Placeholders.hpp"
#include "SharedViews.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "Appearance.hpp"
#include "Theme/Screens.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::countPixels;
using testing::grabbed;
using testing::saveShot;

// Shared state for the tests: the appearance and the installed clipboard are both global to the
// process, so each test sets them up and puts them back.
class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        applyAppearance(Appearance::light);
        Clipboard::install(&clipboard);
    }
    void TearDown() override {
        // Uninstalled while the member still exists, because the fixture object is destroyed after
        // TearDown and a pointer to it would then dangle.
        Clipboard::install(nullptr);
        // A test may leave the application dark, and that would carry over into tests outside this
        // fixture.
        applyAppearance(Appearance::light);
    }
    RecordingClipboard clipboard;
};

// Walks the lookup order: the nearest ancestor with a value, then farther ancestors, then the
// application's look.
TEST_F(Blocks, ResolutionFollowsAppearanceAndNearestAncestor) {
    QWidget outer;
    QWidget inner(&outer);
    QWidget leaf(&inner);
    EXPECT_EQ(resolve(Theme::surface, &leaf), QColor(0xFF, 0xFF, 0xFF));
    applyAppearance(Appearance::dark);
    EXPECT_EQ(resolve(Theme::surface, &leaf), QColor(0x0D, 0x11, 0x17));
    Environment::setAppearance(&outer, Look::light);
    EXPECT_EQ(lookOf(&leaf), Look::light) << "an ancestor's value wins over the application's";
    Environment::setAppearance(&inner, Look::dark);
    EXPECT_EQ(lookOf(&leaf), Look::dark) << "the nearest ancestor wins";
    // Clearing removes the inner value instead of setting a default, so the leaf falls back to the
    // outer light even though the application is dark.
    Environment::clear(&inner, EnvironmentKey::appearance);
    EXPECT_EQ(lookOf(&leaf), Look::light);
    // The leaf is light here, so equality with the dark result shows that a fixed colour ignores
    // the look, while the plain red on the next line differs.
    EXPECT_EQ(resolve(Palette::fixedRed, &leaf), resolve(Palette::fixedRed, Look::dark));
    EXPECT_NE(resolve(Palette::red, Look::light), resolve(Palette::red, Look::dark));
}

// Values set on an ancestor are seen by its descendants, whereas a pane width reported by a
// descendant is read from the ancestor.
TEST_F(Blocks, EnvironmentNotifiesAndReportsUpward) {
    QWidget outer;
    QWidget leaf(&outer);
    EXPECT_EQ(Environment::verdictOutcome(&leaf), std::nullopt);
    EXPECT_EQ(Environment::paneScrollReserve(&leaf), 0);
    struct Counter : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == Environment::changeEvent()) ++seen;
            // Returning false lets the event go on to the widget, so counting doesn't change what
            // is delivered.
            return false;
        }
    } counter;
    leaf.installEventFilter(&counter);
    Environment::setVerdictOutcome(&outer, Outcome::apSide);
    EXPECT_EQ(Environment::verdictOutcome(&leaf), Outcome::apSide);
    // The count is read with no event loop in between, so the notice must arrive before the setter
    // returns.
    EXPECT_EQ(counter.seen, 1);
    Environment::setVerdictOutcome(&outer, Outcome::apSide);
    EXPECT_EQ(counter.seen, 1) << "an equal value tells nobody";
    // None is a value of its own here: stored on the leaf it stops the lookup, unlike clearing the
    // key, which would let the outer verdict through.
    Environment::setVerdictOutcome(&leaf, std::nullopt);
    EXPECT_EQ(Environment::verdictOutcome(&leaf), std::nullopt) << "an explicit none hides the outer verdict";

    Environment::reportPaneScrollWidth(&leaf, 800.0);
    Environment::reportPaneScrollWidth(&leaf, std::nullopt);
    EXPECT_EQ(Environment::paneScrollWidth(&outer), 800.0) << "none does not replace a width";
    Environment::reportPaneScrollWidth(&leaf, 640.0);
    EXPECT_EQ(Environment::paneScrollWidth(&outer), 640.0);
}

// A view that rebuilds its contents when told of a change deletes widgets that are still to be told.
TEST_F(Blocks, AViewRebuiltOnAChangeDeletesWidgetsStillToBeTold) {
    // The tree is outer, first, doomed. The filter on first deletes doomed while the change is
    // still being passed down, so the walk must not keep using a pointer to a widget that has
    // gone.
    QWidget outer;
    auto* first = new QWidget(&outer);
    auto* doomed = new QWidget(first);
    struct Rebuild : QObject {
        QWidget* victim;
        explicit Rebuild(QWidget* victim) : victim(victim) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == Environment::changeEvent() && victim) {
                delete victim;
                // Nulling the pointer prevents a second delete if another change event arrives,
                // and lets the test see that the deletion took place.
                victim = nullptr;
            }
            return false;
        }
    } rebuild(doomed);
    first->installEventFilter(&rebuild);
    Environment::setVerdictOutcome(&outer, Outcome::apSide);
    EXPECT_EQ(rebuild.victim, nullptr);
    EXPECT_EQ(first->findChildren<QWidget*>().size(), 0);
    EXPECT_EQ(Environment::verdictOutcome(first), Outcome::apSide);
}

TEST_F(Blocks, TextStylesAreDejaVuInPixels) {
    const QFont font = systemFont(12);
    // QFontInfo tells which font was actually matched, not which was asked for, so this fails when
    // the family isn't available to Qt.
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(QFontInfo(textFont(TextStyle::callout, QFont::Normal, true)).family(), "DejaVu Sans Mono");
    // Equal advances keep a number's width steady as its digits change.
    const QFontMetricsF metrics(systemFont(20, QFont::DemiBold));
    for (const QChar digit : QStringLiteral("0123456789"))
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance('0')) << "digits line up";
}

TEST_F(Blocks, SymbolsAreTintedAndUnknownDrawsNothing) {
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawSymbol(painter, "circle.fill", QRectF(0, 0, 20, 20), QColor(0xD0, 0x3B, 0x3B));
        // Black on white would show at once, so all 20 × 20 = 400 pixels staying white means
        // nothing was drawn.
        drawSymbol(painter, "no.such.symbol", QRectF(20, 0, 20, 20), Qt::black);
    }
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(countPixels(image.copy(20, 0, 20, 20), qRgb(255, 255, 255)), 400);
}

// Four combinations of quality and untested flag: neither gives a hidden pill, the flag alone
// gives "Untested", and a set quality wins over the flag, with its own word unless another is
// passed.
TEST_F(Blocks, QualityPillHiddenUntestedAndQuality) {
    QWidget host;
    auto* stack = new QVBoxLayout(&host);
    auto* nothing = new QualityPill(std::nullopt, false);
    auto* untested = new QualityPill(std::nullopt, true);
    auto* fair = new QualityPill(Quality::fair, true, QStringLiteral("Weak"));
    auto* good = new QualityPill(Quality::good, false);
    for (auto* pill : {nothing, untested, fair, good}) stack->addWidget(pill);
    host.resize(200, 120);
    host.show();
    // The pill stays hidden although its host is shown, and takes no height in the column.
    EXPECT_FALSE(nothing->isVisible());
    EXPECT_EQ(nothing->height(), 0);
    EXPECT_EQ(untested->shownText(), "Untested");
    EXPECT_EQ(untested->ink(), Ink::secondary());
    EXPECT_EQ(fair->shownText(), "Weak") << "a set quality ignores untested";
    EXPECT_EQ(fair->ink(), Ink(Palette::amber));
    EXPECT_EQ(good->shownText(), "Good");
    const QImage shot = grabbed(*good);
    EXPECT_GT(countPixels(shot, 0x1A6B32, 8), 10) << "the dot and word in the good green";
}

TEST_F(Blocks, IconTileAndTileBorders) {
    IconTile icon("wifi.router", 28, BannerColors::blue.ink, Theme::panel);
    icon.show();
    EXPECT_EQ(icon.size(), QSize(28, 28));
    const QImage shot = grabbed(icon);
    int inked = 0;
    // The window covers the middle 12 × 12 pixels, where a symbol of about 11.76 pixels fits when
    // centred in a tile of 28.
    for (int y = 8; y < 20; ++y)
        for (int x = 8; x < 20; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The light ink 0x1F5FAE has blue 143 above red, the fill 0xF3F5F7 only 4, so the
            // limit of 60 separates them even on blended edges.
            if (c.blue() - c.red() > 60) ++inked;
        }
    EXPECT_GT(inked, 10) << "the symbol in its blue ink";
    EXPECT_EQ(shot.pixelColor(14, 2), QColor(0xF3, 0xF5, 0xF7)) << "the fill inside the border";
}

// The subtitle and the info button exist only when their texts are given. The long text in a 1600
// pixel section shows that the subtitle's width is capped, so it wraps instead of running across.
TEST_F(Blocks, SectionHeadingRows) {
    Section plain("Signal");
    EXPECT_EQ(plain.findChild<CountingButton*>(), nullptr);
    EXPECT_EQ(plain.findChild<QLabel*>("subtitle"), nullptr);
    const QString longText = QString("The figures count every data frame the client sent or received. ").repeated(30);
    Section section("Signal", longText, QStringLiteral("Frames of both radios."));
    section.resize(1600, 400);
    section.show();
    QApplication::processEvents();
    auto* subtitle = section.findChild<QLabel*>("subtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_LE(subtitle->width(), 820);
    EXPECT_GT(subtitle->height(), 2 * QFontMetrics(subtitle->font()).height()) << "it wraps";
    auto* info = section.findChild<CountingButton*>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->toolTip(), plainToolTip("How it’s counted"));
    QTest::mouseClick(info, Qt::LeftButton);
    // The click returns with the popover still open, so opening it must not block in an event loop
    // of its own.
    ASSERT_TRUE(info->isOpen());
    EXPECT_EQ(info->popover()->width(), 380);
    EXPECT_TRUE(info->popover()->windowFlags().testFlag(Qt::Popup));
    saveShot(grabbed(*info->popover()), "counting-popover.png");
    // A popup grabs input while it is open, so it is closed before the next test runs.
    info->popover()->close();
}

// An address is six pairs of hex digits joined by colons, in either case. Five pairs, single
// digits and dashes are refused. An address offers a copy menu instead of mouse selection, and
// other text the reverse.
TEST_F(Blocks, FactValuesCopyAddressesAsShown) {
    struct Case {
        QString text;
        bool address;
    };
    for (const auto& c : {Case{"AA:BB:cc:dd:ee:ff", true}, Case{"0c:1a:2b:3c:4d:5e", true},
                          Case{"aa:bb:cc:dd:ee", false}, Case{"a:b:c:d:e:f", false},
                          Case{"aa-bb-cc-dd-ee-ff", false}, Case{"Ready", false}}) {
        FactValue value(c.text);
        EXPECT_EQ(value.isAddress(), c.address) << c.text.toStdString();
        EXPECT_EQ(value.textInteractionFlags().testFlag(Qt::TextSelectableByMouse), !c.address) << c.text.toStdString();
        // The caller owns the menu, which is null for text that isn't an address.
        std::unique_ptr<QMenu> menu(value.makeMenu(nullptr));
        EXPECT_EQ(menu != nullptr, c.address);
        if (!menu) continue;
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy Address");
        menu->actions()[0]->trigger();
        EXPECT_EQ(clipboard.copies.back(), c.text) << "copied as shown, letter case kept";
    }
    Identifier id("Office-5G");
    EXPECT_EQ(QFontInfo(id.font()).family(), "DejaVu Sans Mono");
    EXPECT_FALSE(id.isAddress());
}

// A press copies each time, but only the first starts the delay. Had the second restarted it, the
// time left would jump back towards 10000 ms and exceed the value read just before.
TEST_F(Blocks, TerminalCommandCopiedForOneDelayFromTheFirstPress) {
    TerminalCommand command("sudo wdutil info", std::chrono::seconds(10));
    command.show();
    auto* button = command.findChild<QPushButton*>("copyCommand");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), plainToolTip("Copy the command, to paste in Terminal"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Copied");
    const int first = command.remainingMs();
    EXPECT_GT(first, 9000);
    // Waiting until at least 50 ms have passed makes a restart visible in the comparison below.
    QTRY_VERIFY(command.remainingMs() < first - 50);
    const int before = command.remainingMs();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clipboard.copies, QStringList({"sudo wdutil info", "sudo wdutil info"}));
    EXPECT_LE(command.remainingMs(), before) << "the second press does not restart the wait";

    // A short delay lets the test see the label return to "Copy" without a long wait.
    TerminalCommand quick("iw dev", std::chrono::milliseconds(50));
    quick.show();
    QTest::mouseClick(quick.button(), Qt::LeftButton);
    EXPECT_EQ(quick.button()->text(), "Copied");
    QTRY_COMPARE(quick.button()->text(), QString("Copy"));
}

TEST_F(Blocks, SeverityMarksAndEmptyNote) {
    SeverityMark normal(TimelineEntry::Severity::normal), success(TimelineEntry::Severity::success);
    SeverityMark failure(TimelineEntry::Severity::failure);
    EXPECT_LT(normal.symbolSize(), success.symbolSize());
    EXPECT_GT(failure.symbolSize(), success.symbolSize());
    EXPECT_EQ(failure.accessibleName(), "failure");
    QWidget tiny;
    auto* note = new EmptyNote("No frames yet", &tiny);
    // The parent has no layout and is only 10 pixels high, so the note's height must come from its
    // own minimum.
    tiny.resize(100, 10);
    tiny.show();
    EXPECT_GE(note->height(), 60);
}

// Covers wrapping under a width cap, dividers between figures, shrinking before eliding, and the
// split of rows into columns.
TEST_F(Blocks, EmptyStateStatsAndColumns) {
    const QString longText = QString("Nothing has been captured on this channel since the session began. ").repeated(8);
    EmptyState state("questionmark.circle", "No frames", longText);
    state.resize(900, 400);
    state.show();
    QApplication::processEvents();
    auto* text = state.findChild<QLabel*>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->width(), 440);
    EXPECT_GT(text->height(), 3 * QFontMetrics(text->font()).height()) << "shown in full, wrapped";

    StatStrip one({{"Frames", "12", std::nullopt, std::nullopt}});
    // Dividers stand only between neighbours: one figure has none, three have two.
    EXPECT_EQ(one.findChildren<QWidget*>("statDivider").size(), 0);
    StatStrip three({{"A", "1", std::nullopt, std::nullopt}, {"B", "2", std::nullopt, std::nullopt},
                     {"C", "3", QStringLiteral("note"), Palette::red}});
    EXPECT_EQ(three.findChildren<QWidget*>("statDivider").size(), 2);

    Stat stat({"Retries", "1234567890 frames of 1234567890", std::nullopt, std::nullopt});
    auto* value = stat.value();
    // The text's width at the full 20 pixels is the yardstick for the two resizes below.
    const double natural = QFontMetricsF(systemFont(20, QFont::DemiBold)).horizontalAdvance(value->text());
    stat.resize(int(natural * 0.8), 60);
    stat.show();
    QApplication::processEvents();
    EXPECT_LT(value->shownPixelSize(), 20);
    // The floor of 14 is 70 % of 20. At 80 % of the natural width a smaller font still fits the
    // text, and at 40 % even 14 is too wide, so the text is cut.
    EXPECT_GE(value->shownPixelSize(), 14);
    EXPECT_EQ(value->shownText(), value->text()) << "shrinking is enough at 80 %";
    stat.resize(int(natural * 0.4), 60);
    QApplication::processEvents();
    EXPECT_EQ(value->shownPixelSize(), 14);
    EXPECT_NE(value->shownText(), value->text()) << "below 70 % it elides";

    FactRows rows;
    for (int i = 0; i < 7; ++i) rows.emplace_back(QString("Label %1").arg(i), QString("Value %1").arg(i));
    // Seven rows over three columns give 7 / 3 rounded up, three per column, so the last one holds
    // the single row left over.
    FactColumns columns(rows, 3, 80);
    const auto grids = columns.findChildren<FactGrid*>();
    ASSERT_EQ(grids.size(), 3);
    std::vector<qsizetype> counts;
    for (auto* grid : grids) counts.push_back(grid->findChildren<FactValue*>().size());
    EXPECT_EQ(counts, (std::vector<qsizetype>{3, 3, 1}));
}

} // namespace
} // namespace veltrane
