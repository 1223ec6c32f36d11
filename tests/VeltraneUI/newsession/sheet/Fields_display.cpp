// The framed text field, the box, the band choice, the width picker and the channel entry, found
// by object name and driven as a user would.

#include "BandChoice.hpp"
#include "HouseControls.hpp"
#include "SheetFixture.hpp"
#include "SheetParts.hpp"

#include "Appearance.hpp"
#include "Theme/Screens.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::grabbed;

// Fixture for the sheet's input controls. Some tests drive a control alone and play its owner by
// answering its signals, while the channel entry test works on the fixture's model and checks both
// directions, from model to widget and from user input to model.
struct FieldsTest : sheettest::SheetFixture {
    void SetUp() override {
        SheetFixture::SetUp();
        applyAppearance(Appearance::light);
    }
    // The appearance is set for the whole application and not per widget, so a test that ends in
    // dark, as the first one does, would pass it on to the next. It is put back before the base
    // class tears down.
    void TearDown() override {
        applyAppearance(Appearance::light);
        SheetFixture::TearDown();
    }
};

TEST_F(FieldsTest, FramedFieldPixelsFollowTheAppearance) {
    struct Case {
        const char* name;
        Appearance appearance;
        // Colours without alpha. A QRgb read from an image carries alpha in its top byte, which is
        // why the comparisons mask with 0xFFFFFF.
        QRgb fill, line;
    };
    for (const Case& c : {Case{"light", Appearance::light, 0xFFFFFF, 0xE1E6EB}, Case{"dark", Appearance::dark, 0x0D1117, 0x252E39}}) {
        SCOPED_TRACE(c.name);
        // Applied before the frame is made, so this covers the colours a new frame starts with,
        // not a switch while one is on screen.
        applyAppearance(c.appearance);
        auto* field = new QLineEdit;
        FieldFrame frame(field);
        frame.setFixedWidth(200);
        frame.adjustSize();
        const QImage image = grabbed(frame);
        const int middle = image.height() / 2;
        // Inside, right of any text: the fill; the edges' middles: the line, inside the bounds.
        EXPECT_EQ(image.pixel(image.width() - 4, middle) & 0xFFFFFF, c.fill);
        // The four edges are sampled at their middles, away from the corners. The outermost pixels
        // must already be the line, so it is drawn within the widget's bounds.
        EXPECT_EQ(image.pixel(image.width() / 2, 0) & 0xFFFFFF, c.line);
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() - 1) & 0xFFFFFF, c.line);
        EXPECT_EQ(image.pixel(0, middle) & 0xFFFFFF, c.line);
        EXPECT_EQ(image.pixel(image.width() - 1, middle) & 0xFFFFFF, c.line);
        // The colours the frame reports must match those just read from the image.
        EXPECT_EQ(frame.fillColor().rgb() & 0xFFFFFF, c.fill);
        EXPECT_EQ(frame.lineColor().rgb() & 0xFFFFFF, c.line);
    }
}

TEST_F(FieldsTest, FrameSizesSecureFieldsAndFieldsEdgeToEdge) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // Without margins and spacing the left frame covers columns 0 to 149 and the right one 150 to
    // 299, which the pixel checks at the end count on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* plain = new QLineEdit;
    auto* secure = new QLineEdit;
    secure->setEchoMode(QLineEdit::Password);
    auto* left = textFieldFrame(plain);
    auto* right = textFieldFrame(secure);
    left->setFixedWidth(150);
    right->setFixedWidth(150);
    layout->addWidget(left);
    layout->addWidget(right);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    // The field plus 16 by plus 10, the padding inside a fixed width.
    EXPECT_EQ(plain->geometry(), QRect(8, 5, 134, plain->sizeHint().height()));
    // The 10 is 5 pixels above and 5 below the field. Across, 8 on either side leave 134 of the
    // fixed 150.
    EXPECT_EQ(left->height(), plain->sizeHint().height() + 10);
    EXPECT_EQ(right->size(), left->size()) << "a secure field gets the same frame";
    EXPECT_EQ(secure->geometry(), plain->geometry());
    EXPECT_FALSE(plain->hasFrame());
    // A transparent base lets the frame's own fill show through behind the text.
    EXPECT_EQ(plain->palette().color(QPalette::Base).alpha(), 0) << "no background of its own";

    // Edge to edge, each outline keeps to its own frame: two line columns, fill on either side.
    const QImage image = grabbed(row);
    const int middle = image.height() / 2;
    // Column 149 is the last of the left frame and 150 the first of the right one. Both are line,
    // so neither outline is covered by its neighbour.
    EXPECT_EQ(image.pixel(149, middle) & 0xFFFFFF, 0xE1E6EBu);
    EXPECT_EQ(image.pixel(150, middle) & 0xFFFFFF, 0xE1E6EBu);
    EXPECT_EQ(image.pixel(148, middle) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(151, middle) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(FieldsTest, BoxPadding) {
    for (const int padding : {0, 12}) {
        SCOPED_TRACE(padding);
        NewSessionBox box(padding);
        auto* content = new QWidget;
        content->setFixedHeight(20);
        box.body()->addWidget(content);
        // The height is chosen to fit exactly: with a padding of 12 it is 20 + 24 = 44, and the
        // content sits at 12, 12 and is 276 wide. With 0 the content fills the box to its edges.
        box.resize(300, 20 + 2 * padding);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(content->geometry(), QRect(padding, padding, 300 - 2 * padding, 20));
    }
}

TEST_F(FieldsTest, BandChoiceChecksAtMostOneAndOnlyWhatItIsTold) {
    NewSessionBandChoice choice({{"24", true}, {"5", true}, {"6", true}});
    EXPECT_EQ(choice.accessibleName(), "Band");
    ASSERT_EQ(choice.count(), 3);
    EXPECT_EQ(choice.segment(0)->text(), "2.4 GHz");
    EXPECT_EQ(choice.segment(1)->text(), "5 GHz");
    EXPECT_EQ(choice.segment(2)->text(), "6 GHz");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(choice.segment(i)->width(), 64);
    // Collects every checked index instead of the first, so two segments checked at once would be
    // noticed.
    const auto checked = [&] {
        std::vector<int> on;
        for (int i = 0; i < choice.count(); ++i)
            if (choice.segment(i)->isChecked()) on.push_back(i);
        return on;
    };
    std::optional<std::string> bound;
    // Plays the part of the owner: it stores the chosen band and tells the control about it
    // through update(). That answer is what checks the segment, as the last step of this test
    // shows by taking it away.
    QObject::connect(&choice, &NewSessionBandChoice::chosen, [&](const std::string& band) {
        bound = band;
        choice.update({{"24", true}, {"5", true}, {"6", true}}, bound);
    });
    choice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&choice));

    struct Case {
        const char* name;
        std::optional<std::string> selection;
        std::vector<int> checked;
    };
    // An absent selection and an unknown band both leave all segments unchecked, and "5" checks
    // index 1. Running last, it also leaves a checked segment for the click below to move away
    // from.
    for (const Case& c : {Case{"none", std::nullopt, {}}, Case{"no such band", "7", {}}, Case{"5", "5", {1}}}) {
        SCOPED_TRACE(c.name);
        choice.update({{"24", true}, {"5", true}, {"6", true}}, c.selection);
        EXPECT_EQ(checked(), c.checked);
    }
    QTest::mouseClick(choice.segment(2), Qt::LeftButton);
    EXPECT_EQ(bound, "6");
    EXPECT_EQ(checked(), std::vector<int>{2});
    QTest::mouseClick(choice.segment(2), Qt::LeftButton);
    EXPECT_EQ(checked(), std::vector<int>{2}) << "a click on the checked segment keeps it";

    // A disabled band's selection stays shown; the labels are those of creation.
    choice.update({{"24", true}, {"5", true}, {"6", false}}, "6");
    // Disabling a segment bars the user from choosing it but does not drop a selection already
    // held.
    EXPECT_EQ(checked(), std::vector<int>{2});
    EXPECT_FALSE(choice.segment(2)->isEnabled());
    EXPECT_EQ(choice.segment(2)->text(), "6 GHz");

    // Without the binding's answer, a click leaves the segments as they were told.
    QObject::disconnect(&choice, &NewSessionBandChoice::chosen, nullptr, nullptr);
    // Clears the selection after the handler is gone, so a segment found checked below could only
    // come from the click itself.
    choice.update({{"24", true}, {"5", true}, {"6", true}}, std::nullopt);
    QTest::mouseClick(choice.segment(0), Qt::LeftButton);
    EXPECT_EQ(checked(), std::vector<int>{});
}

TEST_F(FieldsTest, WidthPickerOffersWhatTheBandAllowsAndStoresThroughItsRule) {
    NewSessionWidthPicker picker(QStringLiteral("Channel width"));
    // Records each emitted choice in order, with nullopt standing for "Auto". An unwanted signal
    // would show up as an extra entry.
    std::vector<std::optional<int>> written;
    QObject::connect(&picker, &NewSessionWidthPicker::chosen, [&](std::optional<int> width) { written.push_back(width); });
    HousePicker* menu = picker.picker();
    EXPECT_EQ(menu->width(), 110);
    EXPECT_EQ(menu->accessibleName(), "Channel width");
    // Reads the menu afresh on each call, because an update with another band changes which
    // entries are enabled.
    const auto entries = [&] {
        std::vector<std::pair<QString, bool>> out;
        for (QAction* action : menu->menu()->actions()) out.emplace_back(action->text(), action->isEnabled());
        return out;
    };

    picker.update(80, Band::ghz24);
    EXPECT_EQ(menu->label(), "80 MHz") << "a held forbidden width is still labelled";
    // On 2.4 GHz the 80 and 160 MHz entries stay listed but disabled, so the positions used by
    // index below do not shift.
    EXPECT_EQ(entries(), (std::vector<std::pair<QString, bool>>{
                             {"Auto", true}, {"20 MHz", true}, {"40 MHz", true}, {"80 MHz", false}, {"160 MHz", false}}));
    EXPECT_TRUE(written.empty()) << "showing a held width writes nothing";
    // The user's choices: "Auto" stores nothing; a width the band forbids, however it came, too.
    menu->menu()->actions()[0]->trigger();
    menu->setSelection(160);
    menu->menu()->actions()[2]->trigger();
    // Traced in order: the "Auto" entry gives nullopt, the selection of 160 is turned into nullopt
    // because the band is still 2.4 GHz, and the third entry gives 40.
    EXPECT_EQ(written, (std::vector<std::optional<int>>{std::nullopt, std::nullopt, 40}));

    picker.update(std::nullopt, Band::ghz6);
    EXPECT_EQ(menu->label(), "Auto");
    // On 6 GHz none of the widths is barred.
    for (const auto& [text, enabled] : entries()) EXPECT_TRUE(enabled) << text.toStdString();
}

TEST_F(FieldsTest, ChannelEntryEditsItsThreeFieldsOfTheModel) {
    NewSessionChannelEntry entry(*model, NewSessionChannelEntry::Use::client, "Channel", "optional, such as 36");
    // A second entry on the same model, so that a mix-up between the client's values and those of
    // the roam target would show.
    NewSessionChannelEntry roam(*model, NewSessionChannelEntry::Use::roamTarget, "Roam target channel", "such as 52");
    entry.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&entry));
    auto* field = entry.findChild<QLineEdit*>("channelEntry.field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "optional, such as 36");
    EXPECT_EQ(field->accessibleName(), "Channel");
    // The field's parent is its frame, and the fixed width belongs to that frame.
    EXPECT_EQ(field->parentWidget()->width(), 150);
    auto* width = entry.findChild<HousePicker*>("widthPicker.menu");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->accessibleName(), "Channel width");
    EXPECT_EQ(roam.findChild<HousePicker*>("widthPicker.menu")->accessibleName(), "Roam target channel width");

    // The picker waits for a number: blanks and tabs do not count.
    struct Case {
        const char* text;
        bool enabled;
    };
    for (const Case& c : {Case{"", false}, Case{"  \t", false}, Case{" 36 ", true}, Case{"36", true}}) {
        SCOPED_TRACE(c.text);
        model->setChannel(c.text);
        // The text arrives unchanged, blanks included. Trimming matters just for the question
        // whether the picker is enabled, so " 36 " counts as a number while the field still shows
        // the blanks.
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(entry.widthPicker()->isEnabled(), c.enabled);
    }

    // Typed text reaches the model as typed, and the cursor stays where the user put it.
    model->setChannel("");
    field->setFocus();
    QTest::keyClicks(field, "36");
    EXPECT_EQ(model->channel(), "36");
    // Home and Right put the cursor after the 3. Typing 1 gives 316 and typing 2 gives 3126. If
    // the model's echo reset the field's text, the cursor would jump to the end after the 1 and
    // the result would be 3162.
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClicks(field, "12");
    EXPECT_EQ(model->channel(), "3126");

    // The first segment writes 2.4 GHz and shows checked again; the model's rule drops 80 MHz.
    model->setChannelBand(Band::ghz5);
    // Comes after the switch to 5 GHz, a band on which the model holds 80 MHz. The click below
    // then has a width to drop.
    model->setWidth(80);
    EXPECT_EQ(width->label(), "80 MHz");
    QTest::mouseClick(entry.bandChoice()->segment(0), Qt::LeftButton);
    EXPECT_EQ(model->channelBand(), Band::ghz24);
    EXPECT_TRUE(entry.bandChoice()->segment(0)->isChecked());
    EXPECT_FALSE(entry.bandChoice()->segment(1)->isChecked());
    // The width is cleared and not lowered to the nearest permitted one, so the picker goes back
    // to "Auto".
    EXPECT_EQ(model->width(), std::nullopt);
    EXPECT_EQ(width->label(), "Auto");

    // The two uses are independent.
    model->setRoamWidth(40);
    QTest::mouseClick(roam.bandChoice()->segment(2), Qt::LeftButton);
    EXPECT_EQ(model->roamChannelBand(), Band::ghz6);
    EXPECT_EQ(model->channelBand(), Band::ghz24);
    // 40 MHz is allowed on 6 GHz, so the change of band leaves the roam width alone.
    EXPECT_EQ(model->roamWidth(), 40);
    // The client's entry still shows its own band after the click in the other entry.
    EXPECT_TRUE(entry.bandChoice()->segment(0)->isChecked());
}

} // namespace
} // namespace veltrane
