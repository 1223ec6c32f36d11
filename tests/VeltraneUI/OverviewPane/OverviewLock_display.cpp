// The "Listening" card and its roam-target form on Qt's offscreen platform, found by object name:
// the card's parts, the popup's life with the store, the copied address, and what Apply sends to a
// scripted live run through the real store.

#include "OverviewLock.hpp"
#include "RoamTargetPicker.hpp"

#include "BandChoice.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "LiveFixture.hpp"
#include "Palette.hpp"
#include "Screens.hpp"
#include "support/AsWritten.hpp"
#include "SheetParts.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::LiveFixture;
using LockRow = OverviewModel::LockRow;
using ReferenceLine = OverviewModel::ReferenceLine;

template <class Done>
bool soon(Done done) {
    return QTest::qWaitFor(done, 5000);
}

void settle() {
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

QString plain(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QStringList summaries(const OverviewLock& card) {
    QStringList out;
    for (auto* line : card.findChildren<LockSummaryLine*>("lockSummary")) out << plain(line->text());
    return out;
}

QStringList warnings(const OverviewLock& card) {
    QStringList out;
    for (auto* label : card.findChildren<InkLabel*>("warningText")) out << label->text();
    return out;
}

MistState twoAPs() {
    MistClientSummary client;
    client.ap = *MACAddress::parse("5c:5b:35:00:00:01");
    client.band = "5";
    MistState mist(MistSite{"s", "Lab"}, client);
    MistDeviceStats home;
    home.name = "Home";
    home.mac = client.ap;
    MistRadioStats five;
    five.band = "5";
    five.channel = 36;
    five.bandwidth = 80;
    home.radios = {five};
    MistDeviceStats lobby;
    lobby.name = "Lobby";
    lobby.mac = *MACAddress::parse("5c:5b:35:00:00:02");
    five.channel = 149;
    five.mac = *MACAddress::parse("5c:5b:35:00:02:05");
    lobby.radios = {five};
    mist.aps = {home, lobby};
    return mist;
}

// A card in a host window over a store whose live session runs on a scripted run.
struct CardHost {
    LiveFixture f;
    testing::ScriptedRun* run = nullptr;
    QWidget host;
    OverviewLock* card = new OverviewLock;

    explicit CardHost(LiveState::Phase phase = LiveState::Phase::Focusing{}) {
        run = &f.startLive();
        f.handle({testing::runState(std::move(phase)), std::nullopt});
        f.settle();
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(card);
        layout->addStretch(1);
        host.resize(520, 420);
        host.show();
    }
    // What the run was sent after its start.
    std::vector<std::string> sent() const {
        auto all = run->commands();
        all.erase(all.begin());
        return all;
    }
    RoamTargetPicker* open() {
        QTest::mouseClick(card->changeButton(), Qt::LeftButton);
        return card->picker();
    }
};

TEST(OverviewLockCard, ItsPartsByWhatTheModelGives) {
    OverviewLock card;
    card.resize(480, 300);
    card.setInputs({{}, "Both radios listen.", std::nullopt}, nullptr);
    EXPECT_EQ(card.changeButton(), nullptr);
    ASSERT_NE(card.findChild<InkLabel*>("lockStatus"), nullptr);
    EXPECT_EQ(card.findChild<InkLabel*>("lockStatus")->text(), "Both radios listen.");
    EXPECT_EQ(card.findChild<QWidget*>("lockRows"), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>("lockReference"), nullptr);

    card.setInputs({{LockRow{"capA", "", "", "", {}}, LockRow{"capB", "5 GHz ch 36", "Lobby", "the next AP", {"first", "second"}},
                     LockRow{"capC", "", "", "waiting", {}}},
                    "",
                    ReferenceLine{std::nullopt, "02:00:00:00:00:aa", "Its losses count.", true}},
                   nullptr);
    EXPECT_EQ(card.findChild<InkLabel*>("lockStatus"), nullptr);
    EXPECT_EQ(summaries(card), (QStringList{"\u2013", "5 GHz ch 36 \u00b7 Lobby \u00b7 the next AP", "\u2013 \u00b7 waiting"}));
    EXPECT_EQ(warnings(card), (QStringList{"first", "second"}));
    // The warnings sit under capB's line, in amber.
    auto* capB = card.findChild<QWidget*>("lockRow.capB");
    ASSERT_NE(capB, nullptr);
    EXPECT_EQ(capB->findChildren<InkLabel*>("warningText").size(), 2);
    EXPECT_EQ(capB->findChild<InkLabel*>("warningText")->ink(), Ink(Palette::amber));

    ASSERT_NE(card.findChild<InkLabel*>("referenceName"), nullptr);
    EXPECT_EQ(card.findChild<InkLabel*>("referenceName")->text(), "Own device");
    EXPECT_EQ(card.findChild<InkLabel*>("referenceAddress")->text(), "02:00:00:00:00:aa");
    EXPECT_FALSE(card.findChild<QWidget*>("lockReference")->toolTip().isEmpty());

    // The tile and the text follow `counts`: green on the green fill, amber on the amber fill.
    struct Row {
        bool counts;
        ColorPair ink;
        ColorPair fill;
    };
    for (const Row& row : {Row{true, Palette::green, Palette::levelFill(0)}, Row{false, Palette::amber, Palette::levelFill(1)}}) {
        SCOPED_TRACE(row.counts);
        card.setInputs({{}, "", ReferenceLine{"The phone", "02:00:00:00:00:aa", "Text", row.counts}}, nullptr);
        card.show();
        settle();
        EXPECT_EQ(card.findChild<InkLabel*>("referenceName")->text(), "The phone");
        EXPECT_EQ(card.findChild<InkLabel*>("referenceText")->ink(), Ink(row.ink));
        auto* tile = card.findChild<IconTile*>("iconTile");
        ASSERT_NE(tile, nullptr);
        const QImage image = tile->grab().toImage();
        EXPECT_EQ(image.pixelColor(3, image.height() / 2).rgb(), resolve(row.fill, tile).rgb());
        EXPECT_GT(testing::countPixels(image.convertToFormat(QImage::Format_RGB32), resolve(row.ink, tile).rgb(), 40), 0);
    }
}

TEST(OverviewLockCard, TextsFromTheAirShowAsWrittenAndTheAddressIsCopied) {
    OverviewLock card;
    card.setInputs({{LockRow{"capB", "<i>36</i>", "<b>x</b>", "a & b", {"<u>w</u>"}}}, "<s>s</s>",
                    ReferenceLine{"<b>n</b>", "02:00:00:00:00:aa", "<i>t</i>", true}},
                   nullptr);
    EXPECT_EQ(summaries(card), (QStringList{"<i>36</i> \u00b7 <b>x</b> \u00b7 a & b"}));
    EXPECT_EQ(card.findChild<LockSummaryLine*>("lockSummary")->plainText(), summaries(card).front());
    // Every other label with a text from outside is plain text.
    int outside = 0;
    for (auto* label : card.findChildren<QLabel*>()) {
        if (qobject_cast<LockSummaryLine*>(label) || !label->text().contains('<')) continue;
        ++outside;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_EQ(outside, 4); // the status, the warning, the name and the text

    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    auto* address = card.findChild<InkLabel*>("referenceAddress");
    card.show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), address->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(address, &event);
    auto* menu = card.findChild<QMenu*>("addressMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Copy Address");
    menu->actions().front()->trigger();
    EXPECT_EQ(clipboard.copies, QStringList{"02:00:00:00:00:aa"});
    menu->close();
    Clipboard::install(nullptr);
}

// Each live snapshot gives the card new inputs (its status, the reference's counts) and it makes its
// content anew: the address menu, open on the old content, stays open under the pointer over three
// such snapshots, follows a new address in place and closes when the reference goes.
TEST(OverviewLockCard, AnOpenAddressMenuStaysOverLiveSnapshots) {
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    QWidget host;
    auto* card = new OverviewLock(&host);
    const LockRow row{"capA", "5 GHz ch 36", "Home", "the client's channel", {}};
    const auto inputs = [&](int snapshot, const std::string& address) {
        return OverviewLock::Inputs{{row},
                                    "Both radios listen. " + std::to_string(snapshot) + " s",
                                    ReferenceLine{std::nullopt, address, std::to_string(40 + snapshot) + " frames count.", true}};
    };
    card->setInputs(inputs(0, "02:00:00:00:00:aa"), nullptr);
    host.resize(520, 300);
    host.show();
    settle();
    auto* address = card->findChild<InkLabel*>("referenceAddress");
    ASSERT_NE(address, nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), address->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(address, &event);
    const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->objectName(), "addressMenu");
    for (int snapshot = 1; snapshot <= 3; ++snapshot) {
        SCOPED_TRACE(snapshot);
        const QPointer<QWidget> before = card->findChild<InkLabel*>("referenceAddress");
        card->setInputs(inputs(snapshot, "02:00:00:00:00:aa"), nullptr);
        settle();
        ASSERT_FALSE(before) << "the content is made anew";
        ASSERT_TRUE(menu) << "the menu went with the old content";
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), menu.data());
    }
    testing::saveShot(testing::grabbed(*menu), "overview-lock-address-menu.png");
    // The reference's address changes: the open menu copies the new one.
    card->setInputs(inputs(4, "02:00:00:00:00:bb"), nullptr);
    ASSERT_TRUE(menu && menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().front()->trigger();
    EXPECT_EQ(clipboard.copies, QStringList{"02:00:00:00:00:bb"});
    // Without a reference there is nothing to copy: the menu closes.
    card->setInputs({{row}, "Both radios listen.", std::nullopt}, nullptr);
    EXPECT_TRUE(soon([&] { return !menu || !menu->isVisible(); }));
    Clipboard::install(nullptr);
}

TEST(OverviewLockCard, ThePopupOpensWithTheStoreAndGoesWithIt) {
    CardHost h;
    h.card->setInputs({{LockRow{"capA", "5 GHz ch 36", "", "", {}}}, "", std::nullopt}, nullptr);
    EXPECT_EQ(h.card->changeButton(), nullptr);

    h.card->setInputs({{LockRow{"capA", "5 GHz ch 36", "Home", "the client's channel", {}},
                        LockRow{"capB", "5 GHz ch 149", "Lobby", "the strongest neighbour", {"capB missed 12 beacons."}}},
                       "Both radios listen.", ReferenceLine{std::nullopt, "02:00:00:00:00:aa", "Its losses count.", true}},
                      h.f.store.get());
    ASSERT_NE(h.card->changeButton(), nullptr);
    settle();
    testing::saveShot(testing::grabbed(h.host), "overview-lock.png");
    EXPECT_EQ(h.card->changeButton()->text(), "Change capB\u2026");
    EXPECT_EQ(h.card->changeButton()->toolTip(), plainToolTip("Where capB listens: the AP the client will roam to"));
    auto* picker = h.open();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    settle();
    testing::saveShot(testing::grabbed(*picker->window()), "overview-roam-picker.png");

    // The store goes (capB may no longer be moved): the button and the popup go with it.
    h.card->setInputs(h.card->inputs(), nullptr);
    EXPECT_EQ(h.card->changeButton(), nullptr);
    EXPECT_TRUE(soon([&] { return h.card->picker() == nullptr; }));
    EXPECT_TRUE(h.sent().empty());
}

TEST(OverviewLockCard, WithoutMistThePickerOffersAutomaticAndAChannel) {
    CardHost h;
    h.card->setInputs({{}, "Status", std::nullopt}, h.f.store.get());
    auto* picker = h.open();
    ASSERT_NE(picker, nullptr);
    QStringList items;
    for (auto* action : picker->choicePicker()->menu()->actions()) items << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(items, (QStringList{"Automatic", "—", "Channel"}));
    EXPECT_EQ(picker->choicePicker()->label(), "Automatic");
    EXPECT_FALSE(picker->findChild<QWidget*>("roamChannelEntry")->isVisibleTo(picker));

    // Automatic applied: no target, then the popup closes.
    ASSERT_TRUE(picker->applyButton()->isEnabled());
    QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
    h.f.settle();
    EXPECT_EQ(h.sent(), std::vector<std::string>{"roamTarget none"});
    EXPECT_TRUE(soon([&] { return h.card->picker() == nullptr; }));

    // Cancel sends nothing; each opening starts afresh.
    picker = h.open();
    ASSERT_NE(picker, nullptr);
    picker->choose(RoamPickerRules::ChoiceChannel{});
    EXPECT_TRUE(picker->findChild<QWidget*>("roamChannelEntry")->isVisibleTo(picker));
    QTest::mouseClick(picker->findChild<QPushButton*>("roamCancel"), Qt::LeftButton);
    EXPECT_TRUE(soon([&] { return h.card->picker() == nullptr; }));
    h.f.settle();
    EXPECT_EQ(h.sent().size(), 1u);
    picker = h.open();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->form(), RoamPickerRules::Form{});
}

TEST(OverviewLockCard, ReturnAppliesATypedChannelOnlyWhenValid) {
    CardHost h;
    h.card->setInputs({{}, "Status", std::nullopt}, h.f.store.get());
    auto* picker = h.open();
    ASSERT_NE(picker, nullptr);
    picker->choicePicker()->menu()->actions().back()->trigger(); // "Channel"
    EXPECT_EQ(picker->choicePicker()->label(), "Channel");
    QLineEdit* field = picker->channelField();
    ASSERT_TRUE(field->isVisibleTo(picker));

    // Letters: nothing to apply, no problem text; Return does nothing.
    QTest::keyClicks(field, "ab");
    EXPECT_FALSE(picker->applyButton()->isEnabled());
    EXPECT_FALSE(picker->findChild<ClampedText*>("roamProblem")->isVisibleTo(picker));
    QTest::keyClick(field, Qt::Key_Return);
    h.f.settle();
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.card->picker(), picker);

    // 2.4 GHz with a width the band lacks: the width goes.
    field->clear();
    QTest::keyClicks(field, "6");
    picker->widthPicker()->picker()->menu()->actions().at(3)->trigger(); // 80 MHz
    EXPECT_EQ(picker->form().width, 80);
    QTest::mouseClick(picker->bandChoice()->segment(0), Qt::LeftButton); // 2.4 GHz
    EXPECT_EQ(picker->form().band, Band::ghz24);
    EXPECT_EQ(picker->form().width, std::nullopt);
    ASSERT_TRUE(picker->applyButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    h.f.settle();
    EXPECT_EQ(h.sent(), std::vector<std::string>{"roamTarget"});
    EXPECT_TRUE(soon([&] { return h.card->picker() == nullptr; }));
}

TEST(OverviewLockCard, TheSensorsListRulesOutAChannelAndAVanishedRadioReadsRadio) {
    CardHost h;
    LiveState live = *h.f.store->live();
    live.sensorChannels = std::set<int>{5200};
    h.f.store->setLive(live);
    h.f.store->setMist(twoAPs());
    h.card->setInputs({{}, "Status", std::nullopt}, h.f.store.get());
    auto* picker = h.open();
    ASSERT_NE(picker, nullptr);
    QStringList items;
    for (auto* action : picker->choicePicker()->menu()->actions()) items << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(items, (QStringList{"Automatic", "—", "Lobby \u00b7 5 GHz ch 149", "—", "Channel"}));

    picker->choose(RoamPickerRules::ChoiceChannel{});
    QTest::keyClicks(picker->channelField(), " 36 ");
    auto* problem = picker->findChild<ClampedText*>("roamProblem");
    EXPECT_TRUE(problem->isVisibleTo(picker));
    EXPECT_EQ(problem->text(), "5 GHz channel 36 is not in the sensor\u2019s channel list.");
    EXPECT_FALSE(picker->applyButton()->isEnabled());
    settle();
    testing::saveShot(testing::grabbed(*picker->window()), "overview-roam-picker-channel.png");

    picker->choicePicker()->menu()->actions().at(2)->trigger();
    EXPECT_EQ(picker->choicePicker()->label(), "Lobby \u00b7 5 GHz ch 149");
    EXPECT_TRUE(picker->applyButton()->isEnabled());
    // A poll without Lobby while the popup is open: "Radio", nothing to apply.
    MistState thinner = twoAPs();
    thinner.aps.mutate().pop_back();
    h.f.store->setMist(thinner);
    EXPECT_EQ(picker->choicePicker()->label(), "Radio");
    EXPECT_FALSE(picker->applyButton()->isEnabled());
    picker->apply();
    h.f.settle();
    EXPECT_TRUE(h.sent().empty());
    // It comes back: the same radio is chosen again and applied.
    h.f.store->setMist(twoAPs());
    EXPECT_EQ(picker->choicePicker()->label(), "Lobby \u00b7 5 GHz ch 149");
    QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
    h.f.settle();
    EXPECT_EQ(h.sent(), std::vector<std::string>{"roamTarget"});
}

// Qt reads "&" in a menu action's text as the key that chooses it, and a tab as the start of its
// shortcut column: an AP named "AT&T<tab>Lobby" would show as "ATT", chosen by T in the open menu,
// with "Lobby" off in the shortcuts' place. It shows as written, a tab as a space, and T does
// nothing. The same for a band's segment that Mist names.
TEST(OverviewLockCard, AnAPsAmpersandAndTabShowAsWrittenAndNoKeyChoosesIt) {
    CardHost h;
    MistState mist = twoAPs();
    MistDeviceStats lobby = mist.aps->back();
    lobby.name = "AT&T\tLobby";
    mist.aps.mutate().back() = lobby;
    h.f.store->setMist(mist);
    h.card->setInputs({{}, "Status", std::nullopt}, h.f.store.get());
    auto* picker = h.open();
    ASSERT_NE(picker, nullptr);
    QMenu* menu = picker->choicePicker()->menu();
    QStringList shown;
    for (auto* action : menu->actions()) shown << (action->isSeparator() ? "—" : testing::shownMenuText(action->text()));
    EXPECT_EQ(shown, (QStringList{"Automatic", "—", "AT&T Lobby \u00b7 5 GHz ch 149", "—", "Channel"}));
    menu->popup(picker->choicePicker()->mapToGlobal(QPoint(0, picker->choicePicker()->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    testing::saveShot(testing::grabbed(*menu), "overview-roam-menu-ampersand.png");
    QTest::keyClick(menu, Qt::Key_T);
    QApplication::processEvents();
    EXPECT_EQ(picker->form().choice, (RoamPickerRules::Choice{RoamPickerRules::ChoiceAutomatic{}})) << "T chose the AP";
    EXPECT_EQ(picker->choicePicker()->label(), "Automatic");
    menu->hide();
    // Chosen by the pointer, the picker's own label shows it as written too.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(picker->choicePicker()->label(), "AT&T\tLobby \u00b7 5 GHz ch 149");

    NewSessionBandChoice bands({{"5", true}, {"6&E", true}});
    int chosen = 0;
    QObject::connect(&bands, &NewSessionBandChoice::chosen, [&](const std::string&) { ++chosen; });
    bands.show();
    bands.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bands));
    auto* segment = bands.findChild<QAbstractButton*>("band.6&E");
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->text(), "6&E GHz");
    EXPECT_TRUE(segment->shortcut().isEmpty()) << segment->shortcut().toString().toStdString();
    // A shortcut presses its button at once and clicks it a moment later.
    QTest::keyClick(&bands, Qt::Key_E, Qt::AltModifier);
    EXPECT_FALSE(segment->isDown()) << "Alt+E pressed the band";
    QTest::qWait(200);
    EXPECT_EQ(chosen, 0) << "Alt+E chose the band";
}

} // namespace
} // namespace veltrane
