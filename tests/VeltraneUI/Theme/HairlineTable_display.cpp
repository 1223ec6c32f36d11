/*
 * Drives a table of stations through keys, clicks, scrolling and menus in a real window, and
 * checks what it selects, copies, builds and paints. The fixture puts the table inside a parent
 * widget that records the keys the table lets through, installs a clipboard that records copies,
 * and notes the id of each row whose line is built. A test calls fill for its rows and then show
 * with a window height, because page size, scroll range and built range follow from the viewport.
 * Rows are 26 pixels high, so positions are written as multiples of 26, with headHeight added
 * where the head is part of the picture.
 */
#include "HairlineTable.hpp"

#include "Appearance.hpp"
#include "Clipboard.hpp"
#include "Theme.hpp"
#include "Theme/Screens.hpp"
#include "Theme/TableMenus.hpp"

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace veltrane {
namespace {

using testing::choose;
using testing::countPixels;
using testing::expectRowMenusActOnTheirRow;
using testing::pressMenuKey;
using testing::rightClickRow;
using testing::grabbed;
using testing::saveShot;

// The table identifies a row by id: selections name the id, not the position, so a selection can
// follow its row when others come or go above it.
struct Station {
    int id = 0;
    std::string address;
    int frames = 0;
};

// What one row draws. The comparison covers the text alone, so two stations with different ids but
// the same address and frames give equal lines.
struct StationLine {
    QString text;
    bool operator==(const StationLine&) const = default;
};

using StationTable = HairlineTable<Station, StationLine>;

// Takes the keys the table passes on (the modifier presses themselves left out).
class KeyCatcher final : public QWidget {
public:
    // Qt hands a key event that a widget ignores to its parent, so a key appears here only when
    // the table did not consume it.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control)
            keys.push_back(event->key());
    }
};

class Table : public ::testing::Test {
protected:
    void SetUp() override {
        applyAppearance(Appearance::light);
        // The recording clipboard has to be in place before a test copies; TearDown takes it out
        // again before the fixture member it points to is destroyed.
        Clipboard::install(&clipboard);
        auto* layout = new QVBoxLayout(&parent);
        layout->setContentsMargins(0, 0, 0, 0);
        // Headings and cells must keep the same order, since they are joined with tabs under each
        // other. Row 1 copies as its address, a tab and 3. The extra items come between "Copy" and
        // "Copy Table" in the row's menu.
        TableCopy<Station> copy{{"Station", "Frames"},
                                [](const Station& s) {
                                    return std::vector<std::string>{s.address, std::to_string(s.frames)};
                                },
                                [](const Station& s) {
                                    return std::vector<CopyItem>{{"Copy Address", s.address}};
                                }};
        StationTable::Drawing drawing{
            [](QPainter& p, const QRect& r, bool) { p.drawText(r, Qt::AlignVCenter, "Station"); },
            [this](const Station& s, bool) {
                // The set collects ids during line building, not painting, so a test can clear it,
                // scroll, and see which rows were prepared.
                lineCalls.insert(s.id);
                return StationLine{QString("%1  %2 frames").arg(QString::fromStdString(s.address)).arg(s.frames)};
            },
            [](QPainter& p, const StationLine& l, const QRect& r, bool) { p.drawText(r, Qt::AlignVCenter, l.text); },
            [](const StationLine& l) { return l.text; }};
        table = new StationTable("Stations", 0, copy, drawing);
        table->setObjectName("stations");
        // Adding the table to the layout makes it a child of parent, which deletes it; the table
        // pointer owns nothing.
        layout->addWidget(table);
    }
    void TearDown() override { Clipboard::install(nullptr); }

    // Row i has id i, so id and position agree until a test moves rows. The last two address bytes
    // are i in hexadecimal and frames is three times i: row 300 ends in 01:2c and has 900 frames.
    void fill(int count) {
        std::vector<Station> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({i, QString("02:00:00:00:%1:%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0')).toStdString(),
                            i * 3});
        table->setRows(std::move(rows));
    }

    // The width stays at 420 so that the pixel positions sampled at x = 300 are inside the window.
    // Waiting for exposure makes sure the layout has run before sizes are read.
    void show(int height) {
        parent.resize(420, height);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // The scroll bar counts pixels, not rows: an offset of 26 means that exactly one row is hidden
    // above.
    int offset() const { return table->verticalScrollBar()->value(); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(table, key, mods); }

    RecordingClipboard clipboard;
    KeyCatcher parent;
    StationTable* table = nullptr;
    std::set<int> lineCalls;
};

// Follows one selection through the keys, each step starting where the last one ended. The offset
// moves just far enough to bring the selected row into view.
TEST_F(Table, KeysMoveTheSelectionAndScrollToIt) {
    fill(1000);
    show(HairlineTableCore::headHeight + 26 * 10); // ten whole rows
    ASSERT_EQ(table->viewport()->height(), 260);
    press(Qt::Key_End);
    EXPECT_EQ(table->selection(), std::optional<int>(999));
    // The content is 26000 pixels high and the viewport 260, so the end of the scroll range is
    // 25740.
    EXPECT_EQ(offset(), 26 * 1000 - 260);
    press(Qt::Key_Home);
    EXPECT_EQ(table->selection(), std::optional<int>(0));
    EXPECT_EQ(offset(), 0);
    press(Qt::Key_PageDown);
    EXPECT_EQ(table->selection(), std::optional<int>(10));
    // A page is the ten whole rows in view, so row 0 becomes row 10. Its bottom edge is at 286,
    // and 286 - 260 gives an offset of 26.
    EXPECT_EQ(offset(), 26 * 11 - 260);
    press(Qt::Key_Up); // still in view: no scroll
    EXPECT_EQ(table->selection(), std::optional<int>(9));
    // Row 9 covers 234 to 260 and the viewport 26 to 286, so the offset stays.
    EXPECT_EQ(offset(), 26);
    // A selection set by the caller does not scroll.
    table->setSelection(500);
    EXPECT_EQ(offset(), 26);
    // Command keys go on to the parent; the table's keys do not.
    parent.keys.clear();
    // With Control held, Up reaches the parent and leaves the selection at 500; the plain Down is
    // consumed and moves it to 501, which is what the last two checks tell apart.
    press(Qt::Key_Up, Qt::ControlModifier);
    press(Qt::Key_Down);
    EXPECT_EQ(parent.keys, std::vector<int>{Qt::Key_Up});
    EXPECT_EQ(table->selection(), std::optional<int>(501));
}

TEST_F(Table, BuildsOnlyTheRowsNearTheVisibleOnes) {
    fill(1000);
    // 520 pixels hold twenty rows.
    show(HairlineTableCore::headHeight + 520);
    EXPECT_EQ(*lineCalls.rbegin(), 63);
    lineCalls.clear();
    table->verticalScrollBar()->setValue(2600);
    // At offset 2600 rows 100 to 119 are visible, and fifteen more are built on either side. The
    // end of the range is exclusive, so 134 is the last row built.
    EXPECT_EQ(table->builtRange(), (RowRange{85, 135}));
    EXPECT_EQ(*lineCalls.begin(), 85);
    EXPECT_EQ(*lineCalls.rbegin(), 134);
    lineCalls.clear();
    // Rows 110 to 129 are now visible, still inside 85 to 135, so no line may be built again.
    table->verticalScrollBar()->setValue(2600 + 26 * 10); // inside the margins
    EXPECT_TRUE(lineCalls.empty());
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), "Stations");
    // Accessible children stand for the built rows, not for all 1000, so their indices count from
    // the start of the built range.
    ASSERT_EQ(access->childCount(), 50);
    table->setSelection(90);
    // Child 5 is row 85 + 5 = 90, whose address ends in 5a (90 in hexadecimal) and whose frames
    // are 270.
    QAccessibleInterface* row = access->child(5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "02:00:00:00:00:5a  270 frames");
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(access->child(6)->state().selected);
    EXPECT_EQ(access->indexOfChild(row), 5);
}

TEST_F(Table, EmptyTableConsumesKeys) {
    show(200);
    parent.keys.clear();
    // The table keeps its own navigation keys even with no row to move to, so only the later C may
    // reach the parent.
    press(Qt::Key_Down);
    press(Qt::Key_C, Qt::ControlModifier); // no selection: the copy command is not the table's
    EXPECT_EQ(parent.keys, std::vector<int>{Qt::Key_C});
    EXPECT_EQ(table->selection(), std::nullopt);
    EXPECT_TRUE(clipboard.copies.isEmpty());
}

TEST_F(Table, CopiesTheSelectedRowAndTheTable) {
    fill(3);
    show(200);
    table->setSelection(1);
    press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(clipboard.copies.size(), 1);
    EXPECT_EQ(clipboard.copies.back(), "02:00:00:00:00:01\t3");

    // The caller owns the menu that menuFor returns. It is built for row 2 while row 1 is
    // selected, to show that the menu acts on its own row and not on the selection.
    std::unique_ptr<QMenu> menu(table->menuFor(2));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Copy");
    EXPECT_EQ(actions[1]->text(), "Copy Address");
    EXPECT_EQ(actions[2]->text(), "Copy Table");
    // Copying the table concerns no single row, so the selection stays on 1; the row's own "Copy"
    // below moves it to 2.
    actions[2]->trigger();
    EXPECT_EQ(clipboard.copies.back(), "Station\tFrames\n02:00:00:00:00:00\t0\n02:00:00:00:00:01\t3\n02:00:00:00:00:02\t6");
    EXPECT_EQ(table->selection(), std::optional<int>(1));
    actions[0]->trigger();
    EXPECT_EQ(clipboard.copies.back(), "02:00:00:00:00:02\t6");
    EXPECT_EQ(table->selection(), std::optional<int>(2));

    // A selection naming no row copies nothing but is consumed.
    table->setSelection(77);
    // The count is compared because the list still holds the earlier copies.
    const auto before = clipboard.copies.size();
    parent.keys.clear();
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.copies.size(), before);
    EXPECT_TRUE(parent.keys.empty());
}

TEST_F(Table, ARightClickOpensTheMenuOfTheRowUnderIt) {
    fill(40);
    show(HairlineTableCore::headHeight + 26 * 8);
    // The first, a middle and the last of the eight visible rows.
    expectRowMenusActOnTheirRow(*table, clipboard, {0, 4, 7});
    QMenu* menu = rightClickRow(*table, 3, 300);
    ASSERT_NE(menu, nullptr);
    // Row 3 starts at 78, so the click in its middle is at y = 91.
    EXPECT_EQ(menu->pos(), table->viewport()->mapToGlobal(QPoint(300, 26 * 3 + 13))) << "where the click was";
    saveShot(grabbed(*menu), "hairline-row-menu.png");
    ASSERT_TRUE(choose(menu, "Copy Address")) << "the row's own entries";
    EXPECT_EQ(clipboard.copies.back(), "02:00:00:00:00:03");
    EXPECT_EQ(table->selection(), std::optional<int>(3));
    // Scrolled by part of a row: still the row under the pointer.
    table->verticalScrollBar()->setValue(26 * 20 + 10);
    expectRowMenusActOnTheirRow(*table, clipboard, {21, 24, 27});

    // The menu key opens the selected row's menu beside that row; without a selection, none.
    table->verticalScrollBar()->setValue(0);
    table->setSelection(5);
    menu = pressMenuKey(*table);
    ASSERT_NE(menu, nullptr);
    const int rowTop = table->viewport()->mapToGlobal(QPoint(0, 26 * 5)).y();
    EXPECT_GE(menu->y(), rowTop);
    EXPECT_LT(menu->y(), rowTop + 26);
    ASSERT_TRUE(choose(menu, "Copy"));
    EXPECT_EQ(clipboard.copies.back(), "02:00:00:00:00:05\t15");
    table->setSelection(std::nullopt);
    EXPECT_EQ(pressMenuKey(*table), nullptr);

    // Below the last row nothing opens.
    fill(3);
    // Three rows end at 78 pixels, so the place of row 5 is empty table.
    EXPECT_EQ(rightClickRow(*table, 5), nullptr);
}

// Late rows come in above a row whose menu is open (the live events table): the menu's entries act on
// the row it was opened on, wherever that row stands now, and select none once that row has gone.
TEST_F(Table, AnOpenRowMenuActsOnItsRowWhenRowsComeAboveIt) {
    fill(6);
    show(HairlineTableCore::headHeight + 26 * 8);
    const auto rows = table->rows();
    // The added ids start at 100 so that none equals an id from 0 to 5. The index becomes one
    // decimal digit of the address, so count has to stay below ten.
    const auto withAbove = [&](int count) {
        std::vector<Station> grown;
        for (int i = 0; i < count; ++i) grown.push_back({100 + i, "02:00:00:00:01:0" + std::to_string(i), 1});
        grown.insert(grown.end(), rows.begin(), rows.end());
        return grown;
    };
    struct Case {
        const char* name;
        const char* entry;
        std::vector<Station> then; // the rows while the menu is open
        std::optional<int> selected;
        // The selection keeps id 3 while its position shifts: two rows above move it from index 3
        // to 5.
        std::optional<std::size_t> index; // where the selection stands then
    };
    const std::vector<Case> cases{
        {"Copy, two rows above", "Copy", withAbove(2), 3, 5},
        {"an item of the row, one row above", "Copy Address", withAbove(1), 3, 4},
        {"the row gone: nothing is selected", "Copy", {rows[0], rows[1], rows[2], rows[4], rows[5]}, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same six rows and no selection, so a selection left by the
        // previous case cannot satisfy the check.
        table->setRows(rows);
        table->setSelection(std::nullopt);
        QMenu* menu = rightClickRow(*table, 3);
        ASSERT_NE(menu, nullptr);
        table->setRows(c.then);
        ASSERT_TRUE(choose(menu, c.entry));
        // The copied text is expected in the third case too, though row 3 has left the table by
        // then: the menu still has the row it was opened on, only the selection finds nothing.
        EXPECT_EQ(clipboard.copies.back(), c.entry == std::string("Copy") ? "02:00:00:00:00:03\t9" : "02:00:00:00:00:03");
        EXPECT_EQ(table->selection(), c.selected);
        EXPECT_EQ(table->selectedIndex(), c.index);
    }
}

// A change in place paints only what it changed: what the window shows afterwards (its backing
// store, which only the paints asked for have drawn into) is what a table drawn afresh shows.
TEST_F(Table, AChangeInPlaceShowsWhatAFreshTableShows) {
    fill(40);
    show(HairlineTableCore::headHeight + 26 * 8);
    table->setSelection(2);
    const auto settle = [] {
        // Handling one event can post others, such as a layout request that leads to a paint, so
        // the queue is run several times.
        for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    };
    const auto screen = [&] {
        settle();
        // Comparing two QImage objects takes the pixel format into account, so the picture is
        // brought to a fixed one.
        return parent.windowHandle()->screen()->grabWindow(parent.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Station>&)> change;
        std::optional<std::size_t> selected;
    };
    // The cases build on each other, since the rows are not reset between them. Id 2 is at index 2
    // among five rows, stays there as two are appended, and moves to 1 when the first is erased.
    // Changing that row's id to 200 leaves its text alike but the selection without a row, and so
    // it remains for the last case.
    const std::vector<Case> cases{
        {"one row written anew, rows gone below it", [](std::vector<Station>& rows) {
             rows[1].frames = 1000;
             rows.resize(5);
         }, 2},
        {"rows come at the end", [](std::vector<Station>& rows) {
             for (int i = 5; i < 7; ++i) rows.push_back({i, "02:00:00:00:00:ff", 7});
         }, 2},
        {"the first row gone: the selection moves up", [](std::vector<Station>& rows) { rows.erase(rows.begin()); }, 1},
        {"the selected row another one, drawn alike", [](std::vector<Station>& rows) { rows[1].id = 200; }, std::nullopt},
        {"nothing changes", [](std::vector<Station>&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paints still pending are finished before the change, so that they cannot cover a region
        // the change itself failed to repaint.
        screen();
        table->changeRows(c.change);
        EXPECT_EQ(table->selectedIndex(), c.selected);
        const QImage shown = screen();
        EXPECT_EQ(shown, grabbed(parent)) << "the window as a fresh paint draws it";
    }
}

TEST_F(Table, ClickSelectsAndDrawsTheRows) {
    fill(40);
    show(HairlineTableCore::headHeight + 26 * 8);
    QSignalSpy changed(table, &HairlineTableCore::selectionChanged);
    // Viewport coordinates leave out the head: y = 62 falls in row 2, which covers 52 to 78.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(40, 26 * 2 + 10));
    EXPECT_EQ(table->selection(), std::optional<int>(2));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(parent.focusWidget(), table); // the window may not be active under a bare X server
    press(Qt::Key_Down);
    const QImage shot = grabbed(parent);
    saveShot(shot, "hairline-table.png");
    // The selected row is on the border colour, the others on the surface, hairlines between them.
    const QColor selected = shot.pixelColor(300, HairlineTableCore::headHeight + 26 * 3 + 13);
    EXPECT_EQ(selected.rgb() & 0xFFFFFF, Theme::border.light);
    // The rule is the last pixel line of row 0, 25 pixels below the head.
    const QColor rule = shot.pixelColor(300, HairlineTableCore::headHeight + 26 * 1 - 1);
    EXPECT_EQ(rule.rgb() & 0xFFFFFF, Theme::hairline.light);
    EXPECT_EQ(shot.pixelColor(300, 0).rgb() & 0xFFFFFF, Theme::hairline.light);
    // The selected row has 420 x 26 = 10920 pixels; more than 7800 must have the fill, which
    // leaves room for its text and its hairline.
    EXPECT_GT(countPixels(shot, Theme::border.light), 26 * 300);
}

} // namespace
} // namespace veltrane
