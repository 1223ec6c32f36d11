// The roam target menu and its list over a Mist form, found by object name and clicked.

#include "HouseControls.hpp"
#include "RoamMenu.hpp"
#include "SheetFixture.hpp"

#include "Appearance.hpp"
#include "Theme/Screens.hpp"
#include "support/QtPrinters.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using newsession::RoamChoiceAP;
using newsession::RoamChoiceAutomatic;
using newsession::RoamChoiceChannel;
using sheettest::ap;

// Shows the roam menu and its list in real windows, clicks and types in them, and checks the
// result in both the widgets and the model. The model joins the two sides: site() fills it with
// APs, a clicked row writes the choice into it, and the button or picker takes its text from that
// choice. Opening the menu creates a popup holding a list. Closing it takes effect at once, but
// the list itself may go a little later, so some tests wait for menu.list() to become null before
// they go on.
constexpr std::uint64_t own = 0x02aa00000001;

struct RoamMenuTest : sheettest::SheetFixture {
    void SetUp() override {
        SheetFixture::SetUp();
        // The appearance is shared by the whole process, so it is set here and not taken as
        // another test left it.
        applyAppearance(Appearance::light);
    }
    // The client's AP on 5 and 2.4 GHz, a neighbour it hears on 5 GHz and `others` more.
    void site(int others) {
        std::vector<MistDeviceStats> aps{ap(own, "Own", {{"5", 36}, {"24", 1}}), ap(0x02aa00000002, "Hall", {{"5", 100}})};
        // The addresses are 0x100 apart: i = 0 gives "Room 1" at 02:bb:00:00:00:00, i = 1 gives
        // "Room 2" at 02:bb:00:00:01:00. The tests rely on the first when they choose Room 1.
        for (int i = 0; i < others; ++i)
            aps.push_back(ap(0x02bb00000000 + std::uint64_t(i) * 0x100, "Room " + std::to_string(i + 1), {{"5", 149}}));
        model->setAPs(aps);
        MistRRMNeighbors heard{"5", {}};
        // The heard address ends in 12 while Hall's own ends in 02. It still counts as Hall, whose
        // row shows the -61 in the list.
        heard.neighbors[MACAddress(own)] = {{MACAddress(0x02aa00000012), -61}};
        model->setNeighbors({{"5", heard}});
        // This makes `own` the client's AP. Without a chosen client the list has no headings.
        sheettest::chooseClientOn(*model, own);
    }
    static std::vector<QString> titles(const NewSessionRoamList& list) {
        std::vector<QString> out;
        for (auto* row : list.apRows()) out.push_back(row->text());
        return out;
    }
    // findChildren follows the order in which children were added, so the result reads from top to
    // bottom as long as the list creates its headings in that order.
    static std::vector<QString> headings(const NewSessionRoamList& list) {
        std::vector<QString> out;
        // Headings of earlier lists have left the list's children.
        for (auto* label : list.findChildren<QLabel*>("roamList.heading")) out.push_back(label->text());
        return out;
    }
};

TEST_F(RoamMenuTest, WithoutAccessPointsItIsTheTwoEntryPicker) {
    NewSessionRoamMenu menu(*model);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    auto* picker = menu.findChild<HousePicker*>("roamMenu.picker");
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // Picker and button both exist in either case; which of them is visible tells the mode.
    EXPECT_FALSE(menu.findChild<QPushButton*>("roamMenu.button")->isVisible());
    EXPECT_EQ(picker->accessibleName(), "Roam target");
    EXPECT_EQ(picker->label(), "Automatic");
    ASSERT_EQ(picker->menu()->actions().size(), 2);
    EXPECT_EQ(picker->menu()->actions()[0]->text(), "Automatic");
    EXPECT_EQ(picker->menu()->actions()[1]->text(), "Channel");
    // trigger() runs the action without opening the menu, which would wait for input.
    picker->menu()->actions()[1]->trigger();
    EXPECT_EQ(model->roamChoice(), (newsession::RoamChoice{RoamChoiceChannel{}}));
    EXPECT_EQ(picker->label(), "Channel");
    model->setRoamChoice(RoamChoiceAP{MACAddress(own)});
    EXPECT_EQ(picker->label(), "AP") << "an AP choice without entries";
}

TEST_F(RoamMenuTest, TheButtonOpensTheListBelowItAndEveryChoiceClosesIt) {
    site(2);
    NewSessionRoamMenu menu(*model);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    auto* button = menu.findChild<QPushButton*>("roamMenu.button");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_FALSE(menu.picker()->isVisible());
    EXPECT_EQ(button->accessibleName(), "Roam target: Automatic");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(menu.isOpen());
    NewSessionRoamList* list = menu.list();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->width(), 340);
    // The popup is a window of its own with its geometry in screen coordinates, so the button's
    // lower edge is mapped to the screen before the two are compared.
    EXPECT_GE(menu.popup()->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
    // The rows for "Automatic" and "Channel" are not among apRows(), so index 1 is Hall and index
    // 2 is Room 1 in the steps below.
    EXPECT_EQ(titles(*list), (std::vector<QString>{"Own", "Hall", "Room 1", "Room 2"}));
    EXPECT_EQ(headings(*list), (std::vector<QString>{"The client’s AP", "Heard by the client’s AP on 5 GHz", "Other APs"}));
    // The sign is U+2212, the minus sign; a plain hyphen would not match.
    EXPECT_EQ(list->apRows()[1]->detail(), "\u221261 dBm");
    EXPECT_EQ(list->findChild<RoamRow*>("roamList.automatic")->selected(), true);

    QTest::mouseClick(list->apRows()[2], Qt::LeftButton);
    EXPECT_EQ(model->roamChoice(), (newsession::RoamChoice{RoamChoiceAP{MACAddress(0x02bb00000000)}}));
    EXPECT_FALSE(menu.isOpen());
    // isOpen() is false at once, but the list is destroyed later from the event loop. Waiting here
    // makes sure that the next menu.list() is the new list and not the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.list(); }));
    EXPECT_EQ(button->text(), "Room 1");
    EXPECT_EQ(button->accessibleName(), "Roam target: Room 1");

    // The selected row again: the choice stays, the list closes.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(menu.list());
    ASSERT_TRUE(menu.list()->apRows()[2]->selected());
    // Counting starts after the first choice, so a second click that announced the same AP again
    // would show as 1.
    int changes = 0;
    QObject::connect(model.get(), &NewSessionModel::roamChoiceChanged, [&] { ++changes; });
    QTest::mouseClick(menu.list()->apRows()[2], Qt::LeftButton);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(menu.isOpen());

    // The fixed rows, and a dismissal from outside.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(menu.list()->findChild<RoamRow*>("roamList.channel"), Qt::LeftButton);
    EXPECT_EQ(model->roamChoice(), (newsession::RoamChoice{RoamChoiceChannel{}}));
    EXPECT_FALSE(menu.isOpen());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(menu.isOpen());
    // Closes the popup without going through the menu's setOpen(), so the menu has to notice it by
    // itself.
    menu.popup()->close();
    EXPECT_FALSE(menu.isOpen()) << "a dismissal closes the menu";
}

TEST_F(RoamMenuTest, FilterNamesNoneAndAChoiceNoLongerOffered) {
    site(1);
    model->setAPFilter("zzz");
    NewSessionRoamMenu menu(*model);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(menu.button(), Qt::LeftButton);
    NewSessionRoamList* list = menu.list();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->filter()->text(), "zzz") << "the search text is kept in the model";
    auto* none = list->findChild<QLabel*>("roamList.none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "No AP by that name.");
    EXPECT_TRUE(list->apRows().empty());
    // Between the dividers, with "Automatic" and "Channel" in their places.
    const int noneY = none->mapTo(list, QPoint(0, 0)).y();
    // geometry() is relative to a row's parent, so this comparison counts on the fixed rows being
    // direct children of the list, whose coordinates noneY is in.
    EXPECT_LT(list->findChild<RoamRow*>("roamList.automatic")->geometry().bottom(), noneY);
    EXPECT_GT(list->findChild<RoamRow*>("roamList.channel")->geometry().top(), noneY);

    // Typing narrows the list; a run is headed at its first shown entry.
    list->filter()->clear();
    QTest::keyClicks(list->filter(), "Ro");
    EXPECT_EQ(model->apFilter(), "Ro");
    EXPECT_EQ(titles(*list), (std::vector<QString>{"Room 1"}));
    EXPECT_EQ(headings(*list), (std::vector<QString>{"Other APs"}));
    menu.setOpen(false);

    // No AP of the site has this address, so there is no name to show and the button falls back to
    // "AP".
    model->setRoamChoice(RoamChoiceAP{MACAddress(0x02cc00000000)});
    EXPECT_EQ(menu.button()->text(), "AP");
    EXPECT_EQ(menu.button()->accessibleName(), "Roam target: AP");

    // A menu that goes while its list is open takes the list with it.
    auto* open = new NewSessionRoamMenu(*model);
    open->show();
    open->setOpen(true);
    QPointer<QWidget> popup = open->popup();
    ASSERT_TRUE(popup && popup->isVisible());
    delete open;
    EXPECT_TRUE(popup.isNull());
}

TEST_F(RoamMenuTest, EightRowsStandNineScrollIn320) {
    // With the client's AP and its neighbour: 6 more make 8, 7 more make 9.
    for (const auto& [others, scrolled] : {std::pair{6, false}, std::pair{7, true}}) {
        SCOPED_TRACE(others);
        // Replaces the APs of the pass before and does not add to them, so the totals are 2 + 6 =
        // 8 and 2 + 7 = 9.
        site(others);
        NewSessionRoamList list(*model, [] {});
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        EXPECT_EQ(list.apRows().size(), std::size_t(others + 2));
        // A null scroll area means that the rows stand at their full height, which is why its size
        // is checked under a condition.
        EXPECT_EQ(list.scrollArea() != nullptr, scrolled);
        if (list.scrollArea()) {
            EXPECT_EQ(list.scrollArea()->height(), 320);
            EXPECT_EQ(list.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
    }
}

TEST_F(RoamMenuTest, NoHeadingsWithoutTheClientsAPAndLongNamesElide) {
    // Turned on by hand because site() is not used here, and no client is chosen: APs are listed
    // but none is the client's.
    model->setUseMist(true);
    model->setAPs({ap(0x02aa00000002, std::string(80, 'W'), {{"5", 100}}), ap(0x02aa00000003, std::nullopt, {{"5", 52}})});
    NewSessionRoamMenu menu(*model);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    model->chooseRoam(RoamChoiceAP{MACAddress(0x02aa00000002)});
    // 170 for the label and up to 40 for the rest of the button, 210 in all, which 80 letters W
    // would far exceed.
    EXPECT_LE(menu.button()->width(), 170 + 40) << "the label is elided within 170";
    QTest::mouseClick(menu.button(), Qt::LeftButton);
    ASSERT_TRUE(menu.list());
    EXPECT_TRUE(headings(*menu.list()).empty());
    // The AP without a name is listed by its address and comes first, though it was set second.
    // The long name is whole in the row's text.
    EXPECT_EQ(titles(*menu.list()), (std::vector<QString>{"02:aa:00:00:00:03", QString(80, 'W')}));
    menu.setOpen(false);
}

// Qt reads "&" in a button's text as a shortcut: an AP named "R&D Lobby" would be chosen by Alt+D
// whenever the list is open, and the menu's button opened by it once chosen. The names show as
// written, and no such key does anything.
TEST_F(RoamMenuTest, AnAPsAmpersandIsShownAndNoShortcut) {
    model->setUseMist(true);
    model->setAPs({ap(0x02aa00000002, "Hall", {{"5", 36}}), ap(0x02aa00000007, "R&D Lobby", {{"5", 100}})});
    NewSessionRoamMenu menu(*model);
    menu.show();
    menu.activateWindow();
    // Shortcuts work in the active window. Without this wait, a key that does nothing would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
    QTest::mouseClick(menu.button(), Qt::LeftButton);
    ASSERT_TRUE(menu.list());
    ASSERT_EQ(titles(*menu.list()), (std::vector<QString>{"Hall", "R&D Lobby"}));
    auto* row = menu.list()->apRows()[1];
    EXPECT_TRUE(row->shortcut().isEmpty()) << row->shortcut().toString().toStdString();
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(*menu.popup()), "roam-list-ampersand.png");
    // A shortcut presses its button at once and clicks it a moment later.
    QTest::keyClick(menu.popup(), Qt::Key_D, Qt::AltModifier);
    // Checked before any events run, while a button pressed by its shortcut would still be down.
    EXPECT_FALSE(row->isDown()) << "Alt+D pressed the AP's row";
    // Qt's animated click releases the button after about 100 ms, so 200 ms is long enough for a
    // wrong choice to reach the model.
    QTest::qWait(200);
    EXPECT_EQ(model->roamChoice(), (newsession::RoamChoice{RoamChoiceAutomatic{}})) << "Alt+D chose the AP";
    EXPECT_TRUE(menu.isOpen());

    // The mouse still chooses the row, so the key's lack of effect does not come from a dead row.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(model->roamChoice(), (newsession::RoamChoice{RoamChoiceAP{MACAddress(0x02aa00000007)}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.list(); }));
    EXPECT_EQ(menu.button()->text(), "R&D Lobby");
    EXPECT_TRUE(menu.button()->shortcut().isEmpty()) << menu.button()->shortcut().toString().toStdString();
    // Sent to the menu and not the popup: with the list gone, the button now carries the name with
    // the ampersand.
    QTest::keyClick(&menu, Qt::Key_D, Qt::AltModifier);
    EXPECT_FALSE(menu.button()->isDown()) << "Alt+D pressed the menu's button";
    QTest::qWait(200);
    EXPECT_FALSE(menu.isOpen()) << "Alt+D opened the list";
    testing::saveShot(testing::grabbed(menu), "roam-button-ampersand.png");
}

} // namespace
} // namespace veltrane
