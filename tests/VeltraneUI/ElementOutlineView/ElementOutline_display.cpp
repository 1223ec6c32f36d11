/*
 * Drives the element outline and the collapsible section around it with key presses and mouse
 * clicks, then checks rows, selection, copied text and load requests. Trees built by beacon() or
 * flat() go straight into a view, or reach a section as the answer to a load that the test holds
 * in Loads. Rows are known by node id, so the ids in beacon() tie together the expected selections
 * and open sets. Shown widgets hang in the fixture's window, which also records the keys the table
 * lets through. The widget under test joins the layout before show(), because the window takes its
 * height from there.
 */
#include "ElementOutlineView.hpp"

#include "Appearance.hpp"
#include "Clipboard.hpp"
#include "HouseControls.hpp"
#include "Theme/Screens.hpp"
#include "Theme/TableMenus.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::saveShot;

// A null offset stands for a row with no known place in the frame; the byte count is then given
// without "at offset".
ElementNode node(std::int64_t id, std::string text, std::vector<std::uint8_t> bytes, std::optional<std::int64_t> offset,
                 std::vector<ElementNode> children = {}) {
    return {id, std::move(text), std::nullopt, std::move(bytes), offset, std::move(children)};
}

// A beacon's body: the fixed fields, an SSID, and a BSS Load element with its three fields.
std::shared_ptr<const ElementOutline> beacon(FrameReference frame = {Radio::capB, 12}) {
    // Ids run depth first from 0 to 10, and the tests select and open rows by them. Offsets follow
    // on from one another: the fixed fields fill 24 to 35, the SSID element's five bytes start at
    // 36, and the load element's seven start at 41. Inside an element the value comes two bytes
    // in, after tag number and length, so the SSID text sits at 38 and the station count at 43.
    // Row 10 has neither bytes nor offset.
    std::vector<ElementNode> nodes{
        node(0, "Fixed parameters (12 bytes)", std::vector<std::uint8_t>(12, 0x11), 24,
             {node(1, "Beacon Interval: 0.102400 [Seconds]", {0x64, 0x00}, 32), node(2, "Capabilities Information: 0x1431", {0x31, 0x14}, 34)}),
        node(3, "Tag: SSID parameter set: \"lab\"", {0x00, 0x03, 'l', 'a', 'b'}, 36,
             {node(4, "Tag Number: SSID parameter set (0)", {0x00}, 36), node(5, "SSID: lab", {'l', 'a', 'b'}, 38)}),
        node(6, "Tag: QBSS Load Element 802.11e CCA Version", {0x0b, 0x05, 0x02, 0x00, 0x40, 0x00, 0x00}, 41,
             {node(7, "Station Count: 2", {0x02, 0x00}, 43), node(8, "Channel Utilization: 64 (25 %)", {0x40}, 45),
              node(9, "Available Admission Capacity: 0", {0x00, 0x00}, 46)}),
        node(10, "Frame check sequence not from the frame", {}, std::nullopt),
    };
    return std::make_shared<const ElementOutline>(frame, "IEEE 802.11 Wireless Management", std::move(nodes));
}

// Rows without children whose id equals their position, for tests that care about the number of
// rows alone.
std::shared_ptr<const ElementOutline> flat(std::size_t count) {
    std::vector<ElementNode> nodes;
    for (std::size_t i = 0; i < count; ++i)
        nodes.push_back(node(static_cast<std::int64_t>(i), "Tag " + std::to_string(i), {0x01}, std::nullopt));
    return std::make_shared<const ElementOutline>(FrameReference{Radio::capA, 3}, "Elements", std::move(nodes));
}

// Takes the keys passed on to the window.
class KeyCatcher final : public QWidget {
public:
    std::vector<int> keys;

protected:
    // A key arrives here when the focused child ignores it, since Qt then offers it to the parent.
    // QTest sends a press of Control itself before a key with the Control modifier; leaving that
    // out keeps one entry for each key the test names.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control) keys.push_back(event->key());
    }
};

// Members are destroyed in reverse order, so the window and its widgets go before the clipboard
// they may copy to. The window owns the layout.
class Outline : public ::testing::Test {
protected:
    void SetUp() override {
        applyAppearance(Appearance::light);
        Clipboard::install(&clipboard);
        layout = new QVBoxLayout(&window);
    }
    // Takes the fixture's clipboard out of use while it still exists, so that nothing global
    // points at a dead member afterwards.
    void TearDown() override { Clipboard::install(nullptr); }
    // A failed assertion in here leaves this helper, not the test that called it.
    void show() {
        window.resize(560, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    RecordingClipboard clipboard;
    KeyCatcher window;
    QVBoxLayout* layout = nullptr;
};

TEST_F(Outline, TableHeightFollowsTheRowsUpToTwenty) {
    // The heights fit a 30 pixel header and 26 pixels a row: 3 rows give 78 + 30 = 108 and 20 give
    // 520 + 30 = 550. With 25 rows the height stays at that of 20, and an empty table keeps its
    // header.
    for (const auto& [count, height] : std::vector<std::pair<std::size_t, int>>{{3, 108}, {20, 550}, {25, 550}, {0, 30}}) {
        SCOPED_TRACE(count);
        ElementOutlineView view(flat(count));
        EXPECT_EQ(view.table()->height(), height);
    }
}

TEST_F(Outline, ArrowsOpenAndCloseTheSelectedRow) {
    auto* view = new ElementOutlineView(beacon());
    layout->addWidget(view);
    show();
    auto* table = view->table();
    table->setFocus();
    EXPECT_EQ(table->rows().size(), 4u);
    QTest::keyClick(table, Qt::Key_Right); // nothing selected: passed on
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Right});
    table->setSelection(6);
    // With Control held the arrow is not the table's: it goes on to the window and row 6 stays
    // closed.
    QTest::keyClick(table, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(window.keys.size(), 2u);
    EXPECT_EQ(table->rows().size(), 4u);
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_EQ(view->expanded(), std::set<std::int64_t>{6});
    // Four top rows and the three children of row 6. They follow their parent directly, so
    // position 3 now holds row 7, one level down.
    ASSERT_EQ(table->rows().size(), 7u);
    EXPECT_EQ(table->rows()[3].depth, 1);
    QTest::keyClick(table, Qt::Key_Right); // already open: handled, stays open
    EXPECT_EQ(window.keys.size(), 2u);
    EXPECT_EQ(table->rows().size(), 7u);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->selection(), std::optional<std::int64_t>(7));
    QTest::keyClick(table, Qt::Key_Right); // a leaf: passed on
    QTest::keyClick(table, Qt::Key_Left);
    // Four keys got through: Right without a selection, Right with Control, then Right and Left on
    // the leaf. Left on a leaf therefore does not jump to its parent.
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}));
    table->setSelection(6);
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_TRUE(view->expanded().empty());
    EXPECT_EQ(table->rows().size(), 4u);

    // A click on a row with children opens it and selects it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(40, 26 * 1 + 13));
    EXPECT_EQ(table->selection(), std::optional<std::int64_t>(3));
    EXPECT_EQ(view->expanded(), std::set<std::int64_t>{3});
}

TEST_F(Outline, ARightClickActsOnTheRowUnderIt) {
    auto* view = new ElementOutlineView(beacon(), {3, 6});
    layout->addWidget(view);
    show();
    // Four top rows, two children under row 3 and three under row 6. The last position, 8, holds
    // row 10, whose text is the last one copied.
    ASSERT_EQ(view->table()->rowCount(), 9u);
    testing::expectRowMenusActOnTheirRow(*view->table(), clipboard, {0, 4, 8});
    EXPECT_EQ(clipboard.copies.back(), "Frame check sequence not from the frame");
    EXPECT_EQ(view->expanded(), (std::set<std::int64_t>{3, 6})) << "a right click opens and closes nothing";
}

TEST_F(Outline, BytesOfTheSelectedRow) {
    // One byte takes the singular, and a missing offset drops the second half of the text.
    EXPECT_EQ(RowBytes::countText({8, "Channel Utilization", 2, false, {0x40}, std::nullopt}), "1 byte");
    EXPECT_EQ(RowBytes::countText({3, "SSID", 1, false, {1, 2, 3, 4}, 36}), "4 bytes at offset 36");

    ElementOutlineView view(beacon(), {6}, 8);
    EXPECT_EQ(view.bytes()->lines(), (QStringList{"Channel Utilization: 64 (25 %)", "40", "1 byte at offset 45"}));
    view.table()->setSelection(10);
    // A row without bytes says so in words and shows neither a hex line nor a count.
    EXPECT_EQ(view.bytes()->lines(), (QStringList{"Frame check sequence not from the frame", "No bytes in the frame."}));
    view.table()->setSelection(std::nullopt);
    EXPECT_EQ(view.bytes()->lines(), QStringList{"Select a row for its bytes."});
    EXPECT_EQ(view.headText(), "IEEE 802.11 Wireless Management · frame 12 in capB.pcap");
}

TEST_F(Outline, CopiesIndentedLines) {
    auto* view = new ElementOutlineView(beacon(), {3}, 5);
    layout->addWidget(view);
    show();
    view->table()->setFocus();
    QTest::keyClick(view->table(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(clipboard.copies.size(), 1);
    // Copied lines are indented by two spaces for each level, even when a single nested row is
    // copied alone.
    EXPECT_EQ(clipboard.copies[0], "  SSID: lab");
    std::unique_ptr<QMenu> menu(view->table()->menuFor(0));
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().back()->trigger(); // "Copy Table"
    // The whole table means the rows now shown: the children of row 3 are in the text, those of
    // the closed rows 0 and 6 are not.
    EXPECT_EQ(clipboard.copies.back(), "Fixed parameters (12 bytes)\nTag: SSID parameter set: \"lab\"\n"
                                       "  Tag Number: SSID parameter set (0)\n  SSID: lab\n"
                                       "Tag: QBSS Load Element 802.11e CCA Version\nFrame check sequence not from the frame");
}

TEST_F(Outline, AnotherFrameStartsClosed) {
    ElementOutlineView view(beacon(), {6}, 7);
    // This is a new object with an equal frame reference, so it is the frame that decides whether
    // the state is kept, not the pointer.
    view.setOutline(beacon()); // the same frame read again keeps its state
    EXPECT_EQ(view.expanded(), std::set<std::int64_t>{6});
    EXPECT_EQ(view.table()->selection(), std::optional<std::int64_t>(7));
    view.setOutline(beacon({Radio::capB, 13}));
    EXPECT_TRUE(view.expanded().empty());
    EXPECT_FALSE(view.table()->selection());
    EXPECT_EQ(view.table()->rows().size(), 4u);
}

// Holds each load's callback until the test answers it.
struct Loads {
    std::vector<std::pair<FrameReference, std::function<void(ElementsDisclosure::Outline, std::exception_ptr)>>> calls;
    ElementsDisclosure::Loader loader() {
        // The loader points back at this object, which has to stay in place for as long as a
        // section may ask for a frame.
        return [this](FrameReference frame, auto done) { calls.emplace_back(frame, std::move(done)); };
    }
};

TEST_F(Outline, SectionLoadsOnlyWhileOpenAndKeyedByItsMoment) {
    Loads loads;
    // The last argument starts the section as playing. Opening it still loads its frame once; it
    // is later frame changes that wait for the pause.
    auto* section = new ElementsDisclosure(loads.loader(), QString("aa:bb"), FrameReference{Radio::capB, 12}, true);
    layout->addWidget(section);
    show();
    EXPECT_TRUE(loads.calls.empty()); // closed
    EXPECT_FALSE(section->disclosure()->isExpanded());
    QTest::mouseClick(section->disclosure()->header(), Qt::LeftButton);
    EXPECT_TRUE(section->isOpen());
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_TRUE(section->isLoading());
    EXPECT_EQ(section->message(), "Reading the frame…");
    loads.calls[0].second(beacon(), nullptr);
    EXPECT_FALSE(section->isLoading());
    ASSERT_TRUE(section->outlineView());
    EXPECT_EQ(section->message(), QString());

    // Playing: another frame loads nothing; pausing loads that frame.
    section->setFrame(FrameReference{Radio::capB, 40});
    EXPECT_EQ(loads.calls.size(), 1u);
    section->setMoving(false);
    ASSERT_EQ(loads.calls.size(), 2u);
    EXPECT_EQ(loads.calls[1].first, (FrameReference{Radio::capB, 40}));
    // The old outline stays on screen, dimmed, until the new one arrives.
    ASSERT_TRUE(section->outlineView());
    EXPECT_FALSE(section->outlineView()->isEnabled());
    loads.calls[1].second(beacon({Radio::capB, 40}), nullptr);
    EXPECT_TRUE(section->outlineView()->isEnabled());
    EXPECT_EQ(section->outlineView()->outline()->frame().number, 40);
    // A paused replay reloads with each frame; a new subject reloads too.
    section->setFrame(FrameReference{Radio::capB, 41});
    section->setSubject(QString("cc:dd"));
    // Two calls so far, then one for frame 41 and one for the new subject. Neither has been
    // answered when the section closes.
    EXPECT_EQ(loads.calls.size(), 4u);

    // Closing cancels: the answer that comes late writes nothing, the last outline is kept.
    section->setOpen(false);
    EXPECT_FALSE(section->isLoading());
    // Answers the cancelled load with an error, so that a section which still listened would lose
    // the outline checked below.
    loads.calls[3].second(nullptr, std::make_exception_ptr(ElementOutlineError::unreadable({Radio::capB, 41})));
    ASSERT_TRUE(section->read());
    EXPECT_TRUE(std::holds_alternative<ElementsDisclosure::Outline>(*section->read()));
    section->setOpen(true);
    // Opening again reads afresh even though an outline was kept, and the error that answers this
    // read does replace it.
    ASSERT_EQ(loads.calls.size(), 5u);
    loads.calls[4].second(nullptr, std::make_exception_ptr(ElementOutlineError::notInRecording({Radio::capB, 41})));
    EXPECT_EQ(section->message(), QString::fromUtf8(ElementOutlineError::notInRecording({Radio::capB, 41}).what()));
    EXPECT_FALSE(section->outlineView());
}

TEST_F(Outline, SectionWithoutAFrameDrawsNothing) {
    Loads loads;
    auto* section = new ElementsDisclosure(loads.loader(), QString("aa:bb"), std::nullopt);
    layout->addWidget(section);
    show();
    EXPECT_FALSE(section->isVisible());
    // Being open is remembered while there is no frame to show, so the first frame both reveals
    // the section and starts its load.
    section->setOpen(true);
    EXPECT_TRUE(loads.calls.empty());
    section->setFrame(FrameReference{Radio::capA, 1});
    EXPECT_TRUE(section->isVisible());
    EXPECT_EQ(loads.calls.size(), 1u);
}

TEST_F(Outline, PresetShowsAtOnceWithoutLoading) {
    Loads loads;
    // The preset is set on the window, and the section picks it up once it is placed there. It has
    // to be set before that.
    setElementsPreset(&window, ElementsPreset{beacon(), {3}, 5});
    auto* section = new ElementsDisclosure(loads.loader(), QString("aa:bb"), FrameReference{Radio::capB, 12});
    layout->addWidget(section);
    show();
    EXPECT_TRUE(loads.calls.empty());
    EXPECT_TRUE(section->disclosure()->isExpanded());
    ASSERT_TRUE(section->outlineView());
    EXPECT_EQ(section->outlineView()->expanded(), std::set<std::int64_t>{3});
    EXPECT_EQ(section->outlineView()->table()->selection(), std::optional<std::int64_t>(5));
    layout->addStretch(1);
    window.resize(560, 480);
    // Waits until the chevron has finished turning, so that the picture does not catch it halfway.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->disclosure()->chevronAngle() == 90.0; }));
    saveShot(testing::grabbed(window), "element-outline.png");
    // A preset of another frame is not this section's.
    auto* other = new ElementsDisclosure(loads.loader(), QString("aa:bb"), FrameReference{Radio::capA, 12});
    layout->addWidget(other);
    // The frame number is 12 here too and only the radio differs, so both parts of the reference
    // count in the match.
    EXPECT_FALSE(other->outlineView());
    EXPECT_FALSE(other->disclosure()->isExpanded());
}

} // namespace
} // namespace veltrane
