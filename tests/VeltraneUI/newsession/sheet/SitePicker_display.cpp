// The site picker over the model's site list, found by object name and clicked.

#include "SheetFixture.hpp"
#include "SitePicker.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"
#include "Theme/Screens.hpp"
#include "support/QtPrinters.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Tests build their picker over the `model` that the base fixture supplies. The base SetUp runs
// first; the light appearance is then applied before a picker exists, so the picker and the
// resolved inks it is compared with see the same appearance.
struct SitePickerTest : sheettest::SheetFixture {
    void SetUp() override {
        SheetFixture::SetUp();
        applyAppearance(Appearance::light);
    }
    // Qt gives keyboard focus only inside the active window, so the focus and key checks need this
    // wait. The assertion is fatal to this helper alone: it returns here, and the calling test
    // carries on.
    static void showActive(QWidget& widget) {
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }
    // visualRect answers in the coordinates of the list's viewport, so a click at this point must
    // be sent to `list()->viewport()` and not to the list itself.
    static QPoint rowCentre(const NewSessionSitePicker& picker, int row) {
        return picker.list()->visualRect(picker.sites()->index(row)).center();
    }
    // Reads the rows the list model holds at this moment. A long site list is loaded in batches,
    // so this may be fewer than the model's sites.
    static std::vector<QString> listed(const NewSessionSitePicker& picker) {
        std::vector<QString> names;
        for (int row = 0; row < picker.sites()->rowCount(); ++row) names.push_back(picker.sites()->index(row).data().toString());
        return names;
    }
};

TEST_F(SitePickerTest, NoSitesCannotBeOpened) {
    NewSessionSitePicker picker(*model);
    showActive(picker);
    EXPECT_EQ(picker.button()->text(), "No sites");
    EXPECT_EQ(picker.button()->textColor(), resolve(Ink::secondary(), picker.button()));
    EXPECT_FALSE(picker.button()->isEnabled());
    EXPECT_EQ(picker.button()->accessibleName(), "Site: none");
    // A disabled button ignores the mouse, so neither the model's open flag nor the panel may
    // change.
    QTest::mouseClick(picker.button(), Qt::LeftButton);
    EXPECT_FALSE(model->sitesOpen());
    EXPECT_FALSE(picker.panel()->isVisible());
}

TEST_F(SitePickerTest, OpensWithTheFilterFocusedChoosesAndCloses) {
    model->setSites({MistSite{"s1", "HQ"}, MistSite{"s2", "Lab"}, MistSite{"s3", "Harbour"}});
    // Set before the picker exists, so the picker has to take its first filter text from the
    // model. "H" matches HQ and Harbour and leaves out Lab.
    model->setSiteFilter("H");
    NewSessionSitePicker picker(*model);
    showActive(picker);
    EXPECT_EQ(picker.button()->text(), "Choose a site");
    EXPECT_EQ(picker.button()->textColor(), resolve(Ink::secondary(), picker.button()));
    EXPECT_TRUE(picker.button()->isEnabled());
    EXPECT_GE(picker.button()->height(), 36);

    QTest::mouseClick(picker.button(), Qt::LeftButton);
    EXPECT_TRUE(model->sitesOpen());
    EXPECT_TRUE(picker.panel()->isVisible());
    // Focus may arrive only after events have been processed, so it is polled for and not read
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker.filterFocused(); }));
    EXPECT_EQ(picker.filter()->text(), "H") << "the filter typed before is still there";
    EXPECT_EQ(picker.filter()->placeholderText(), "Filter sites");
    EXPECT_EQ(listed(picker), (std::vector<QString>{"HQ", "Harbour"}));

    // Return in the filter chooses nothing; typing narrows through the model.
    QTest::keyClick(picker.filter(), Qt::Key_Return);
    EXPECT_TRUE(model->sitesOpen());
    EXPECT_EQ(model->site(), std::nullopt);
    // The key is added to the text already there: "H" becomes "Ha", which Harbour contains and HQ
    // does not.
    QTest::keyClicks(picker.filter(), "a");
    EXPECT_EQ(model->siteFilter(), "Ha");
    EXPECT_EQ(listed(picker), (std::vector<QString>{"Harbour"}));
    // QLineEdit::clear emits textChanged but not textEdited. Setting the model's filter as well
    // brings all three rows back whichever signal the picker follows.
    picker.filter()->clear();
    model->setSiteFilter("");
    // Fatal on purpose of what follows: the click on row 1 means Lab only while the list is
    // unfiltered.
    ASSERT_EQ(listed(picker).size(), 3u);

    QTest::mouseClick(picker.list()->viewport(), Qt::LeftButton, {}, rowCentre(picker, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->sitesOpen(); }));
    EXPECT_EQ(model->site(), (MistSite{"s2", "Lab"}));
    EXPECT_FALSE(picker.panel()->isVisible());
    EXPECT_EQ(picker.button()->text(), "Lab");
    EXPECT_EQ(picker.button()->textColor(), resolve(Ink::primary(), picker.button()));
    EXPECT_EQ(picker.button()->accessibleName(), "Site: Lab");

    // Opened again, focus back in the filter; the chosen site is marked; choosing it again closes.
    picker.filter()->clearFocus();
    QTest::mouseClick(picker.button(), Qt::LeftButton);
    // The filter gave up its focus before the click, so having it again shows that opening the
    // list restores it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker.filterFocused(); }));
    EXPECT_TRUE(picker.sites()->index(1).data(SiteListModel::chosenRole).toBool());
    EXPECT_FALSE(picker.sites()->index(0).data(SiteListModel::chosenRole).toBool());
    QTest::mouseClick(picker.list()->viewport(), Qt::LeftButton, {}, rowCentre(picker, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->sitesOpen(); }));
    // A second click on the chosen site keeps it chosen; it does not toggle the choice off.
    EXPECT_EQ(model->site(), (MistSite{"s2", "Lab"}));
}

// Both sites are called HQ and only the ids differ. With s1 chosen, row 0 is marked and row 1 is
// not; a comparison by name alone would mark both.
TEST_F(SitePickerTest, TheMarkNeedsTheSameIdAndName) {
    model->setSites({MistSite{"s1", "HQ"}, MistSite{"s9", "HQ"}});
    model->setSite(MistSite{"s1", "HQ"});
    model->setSitesOpen(true);
    NewSessionSitePicker picker(*model);
    showActive(picker);
    EXPECT_TRUE(picker.sites()->index(0).data(SiteListModel::chosenRole).toBool());
    EXPECT_FALSE(picker.sites()->index(1).data(SiteListModel::chosenRole).toBool()) << "the same name under another id";
    EXPECT_EQ(picker.sites()->index(1).data(SiteListModel::idRole).toString(), "s9");
}

TEST_F(SitePickerTest, ManySitesScrollIn200AndAreMadeAsTheyScrollIn) {
    std::vector<MistSite> sites;
    for (int i = 0; i < 5000; ++i) sites.push_back(MistSite{"id" + std::to_string(i), "Site " + std::to_string(i)});
    model->setSites(sites);
    // Opened through the model, with no click on the button.
    model->setSitesOpen(true);
    NewSessionSitePicker picker(*model);
    showActive(picker);
    EXPECT_EQ(picker.list()->height(), 200);
    EXPECT_EQ(picker.sites()->rowCount(), SiteListModel::batch) << "not all 5,000 rows at once";
    // Each scroll to the end brings the next batch.
    for (int more = 2; more <= 3; ++more) {
        // The bottom is that of the rows loaded so far, so one scroll asks for one more batch: two
        // batches after the first pass, three after the second. The wait wants the exact count, so
        // loading too much fails as well.
        picker.list()->scrollToBottom();
        EXPECT_TRUE(QTest::qWaitFor([&] { return picker.sites()->rowCount() == more * SiteListModel::batch; }));
    }
    // Rows count from 0, so this is the last one loaded. Its id carrying the same number shows
    // that the batches were joined in order, without a gap or a repeat.
    EXPECT_EQ(picker.sites()->index(3 * SiteListModel::batch - 1).data(SiteListModel::idRole).toString(),
              QString("id%1").arg(3 * SiteListModel::batch - 1));
    // The filter line and its divider stay above the list.
    EXPECT_LT(picker.filter()->mapTo(picker.panel(), QPoint(0, 0)).y(), picker.list()->geometry().top());
}

// Qt reads "&" in a button's text as a shortcut: a site named "Lab&X" would open the list at
// Alt+X. The name shows as written, and the key does nothing.
TEST_F(SitePickerTest, ASitesAmpersandIsShownAndNoShortcut) {
    model->setSites({MistSite{"s1", "HQ"}, MistSite{"s2", "Lab&X"}});
    model->setSite(MistSite{"s2", "Lab&X"});
    NewSessionSitePicker picker(*model);
    showActive(picker);
    EXPECT_EQ(picker.button()->text(), "Lab&X");
    EXPECT_TRUE(picker.button()->shortcut().isEmpty()) << picker.button()->shortcut().toString().toStdString();
    EXPECT_EQ(picker.button()->accessibleName(), "Site: Lab&X");
    testing::saveShot(testing::grabbed(picker), "site-button-ampersand.png");
    // A shortcut presses its button at once and clicks it a moment later.
    QTest::keyClick(&picker, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(picker.button()->isDown()) << "Alt+X pressed the site button";
    // Qt's animated click holds the button down for about 100 ms before clicking, so 200 ms is
    // long enough for a late click to show.
    QTest::qWait(200);
    EXPECT_FALSE(model->sitesOpen()) << "Alt+X opened the list";
    EXPECT_FALSE(picker.panel()->isVisible());
}

} // namespace
} // namespace veltrane
