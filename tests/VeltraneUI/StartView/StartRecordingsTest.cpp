/*
 * Tests the list of recent recordings, its cards and the client address shown on them. Grouping
 * into rows and clearing one filter are called directly as static functions; the rest goes through
 * real widgets, mostly held by ListFixture, which collects what the list reports back through its
 * callbacks. Recordings are built in memory from a name and a start time, and the widget list runs
 * on the same fixed moment, so headings and counts can be stated exactly.
 */
#include "StartRecordings.hpp"

#include "InUse.hpp"
#include "InkText.hpp"
#include "Screens.hpp"
#include "SnapshotRenderer.hpp"
#include "StartFixtures.hpp"
#include "Theme.hpp"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::mac;
using testing::ScriptedDialogs;
using testing::session;
namespace fs = std::filesystem;

// 2025-07-15 12:00:00 UTC; the tests run in UTC.
constexpr double now = 1'752'580'800;

// Without a start time there is no metadata at all, so the client argument is ignored and the
// recording has neither a date nor a client.
RecentRecording recording(const std::string& name, std::optional<double> started,
                          const char* client = "a4:83:e7:11:22:33") {
    std::optional<SessionMetadata> metadata;
    if (started) metadata = session(*started, client);
    return RecentRecording::make(fs::path("/recordings") / name, metadata);
}

// Newest first, one minute apart. Counted back from noon, 41 of them reach only to 11:20, so they
// fall on one day and stand under one heading.
std::vector<RecentRecording> many(int count) {
    std::vector<RecentRecording> list;
    for (int i = 0; i < count; ++i) list.push_back(recording("rec " + std::to_string(i), now - 60.0 * i));
    return list;
}

// The list is declared last and so destroyed first, while the dialogs, the in-use record and the
// vectors its callbacks write to still exist. The callbacks hold this, so a fixture must stay
// where it was built.
struct ListFixture {
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;
    std::vector<fs::path> opened;
    std::vector<RecordingQuery> written;
    std::unique_ptr<StartRecordings> list;

    explicit ListFixture(std::vector<RecentRecording> recordings, RecordingQuery query = {}) {
        StartRecordings::Actions actions;
        actions.openRecording = [this](const fs::path& url) { opened.push_back(url); };
        actions.queryChanged = [this](const RecordingQuery& q) { written.push_back(q); };
        list = std::make_unique<StartRecordings>(std::move(recordings), std::move(query), actions, inUse, dialogs);
        // Whether a start counts as today depends on the clock; with the real one the headings
        // would change with the day of the run.
        list->setClock([] { return now; });
        list->resize(640, 900);
    }
    int cards() const { return int(list->findChildren<RecentCard*>().size()); }
    // Null once nothing is left to show, so clickMore may be called only while some recordings are
    // still held back.
    QAbstractButton* more() const { return list->findChild<QAbstractButton*>("showNext"); }
    void clickMore() const {
        QTest::mouseClick(more(), Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST(StartRecordings, ShowsSixThenTenMoreAtATimeAndStartsAgainOnAQueryChange) {
    ListFixture f(many(41));
    auto* badge = f.list->findChild<QLabel*>("countBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "41");
    EXPECT_EQ(f.list->findChild<QWidget*>("detail"), nullptr);
    EXPECT_EQ(f.cards(), 6);
    ASSERT_NE(f.more(), nullptr);
    EXPECT_EQ(f.more()->text(), "Show next 10");
    for (const int expected : {16, 26}) {
        f.clickMore();
        EXPECT_EQ(f.cards(), expected);
    }
    f.clickMore();
    EXPECT_EQ(f.cards(), 36);
    // With 36 of 41 shown, the button offers the 5 that are left instead of ten; the next click
    // reaches 41 and the button goes away.
    EXPECT_EQ(f.more()->text(), "Show next 5");
    f.clickMore();
    EXPECT_EQ(f.cards(), 41);
    EXPECT_EQ(f.more(), nullptr);

    RecordingQuery typed;
    typed.text = "rec";
    // All 41 cards are showing here and each name contains the new text, so the drop to six comes
    // from the limit starting over, not from the filter.
    f.list->setQuery(typed);
    EXPECT_EQ(f.list->limit(), 6);
    EXPECT_EQ(f.cards(), 6);
}

TEST(StartRecordings, AFilterThatMatchesNothing) {
    RecordingQuery query;
    query.text = "nowhere";
    query.outcome = RecordingQuery::OutcomeFilter::notJudged();
    ListFixture f(many(41), query);
    auto* detail = f.list->findChild<QLabel*>("detail");
    ASSERT_NE(detail, nullptr);
    // With a query set, the count is given as matches out of the total, and the plain badge is
    // absent.
    EXPECT_EQ(detail->text(), "0 of 41");
    EXPECT_EQ(f.list->findChild<QLabel*>("countBadge"), nullptr);
    EXPECT_EQ(f.list->findChildren<FilterChip*>().size(), 2);
    auto* none = f.list->findChild<QLabel*>("noMatch");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "No recording matches.");
    EXPECT_EQ(f.cards(), 0);
    EXPECT_EQ(f.more(), nullptr);

    // A chip clears its own field only, and the list starts again from six.
    auto* clear = f.list->findChildren<FilterChip*>().at(0)->findChild<QToolButton*>("clear");
    EXPECT_EQ(clear->toolTip(), plainToolTip("Clear this filter"));
    QTest::mouseClick(clear, Qt::LeftButton);
    QApplication::processEvents();
    // One click reports one query, and the list has taken over the same query that it handed to
    // queryChanged.
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_TRUE(f.written[0].text.empty());
    EXPECT_EQ(f.written[0].outcome, RecordingQuery::OutcomeFilter::notJudged());
    EXPECT_EQ(f.list->query(), f.written[0]);
}

TEST(StartRecordings, ClearingAChipResetsOneField) {
    RecordingQuery full;
    full.text = "hall";
    full.site = RecordingQuery::SiteFilter::site("HQ");
    full.ap = "Lobby";
    full.client = mac("a4:83:e7:11:22:33");
    full.outcome = RecordingQuery::OutcomeFilter::of(Outcome::apSide);
    full.rule = RuleName("weakSignal");
    using Part = RecordingQuery::Part;
    // All six fields start out set, so each round must leave five chips. Clearing the wrong field
    // would also leave five, which is why the chips are compared with the part as well.
    for (const auto part : {Part::text, Part::site, Part::ap, Part::client, Part::outcome, Part::rule}) {
        const auto after = StartRecordings::cleared(full, part);
        const auto chips = after.parts();
        EXPECT_EQ(chips.size(), 5u);
        for (const auto& chip : chips) EXPECT_NE(chip.first, part);
    }
}

TEST(StartRecordings, HeadingsByDayMonthAndYearWithOtherLast) {
    // Against noon on 15 July 2025, the starts at 11:00 and 10:00 are today's and ten days back is
    // 5 July; the March one lies in another year, so its heading names the year. The groups are
    // mixed in the input: the undated ones stand second and fifth, yet come last.
    const std::vector<RecentRecording> shown{
        recording("today", now - 3600),
        recording("undated 1", std::nullopt),
        recording("this month", now - 10 * 86400.0),
        recording("last march", 1'710'072'000), // 2024-03-10
        recording("undated 2", std::nullopt),
        recording("today again", now - 7200),
    };
    QStringList headings;
    for (const auto& row : StartRecordings::rows(shown, 100, now, "UTC"))
        if (row.kind == StartRecordings::StartRow::Kind::title) headings << QString::fromStdString(row.id);
    EXPECT_EQ(headings, (QStringList{"title Today", "title July", "title March 2024", "title Other"}));
    const auto rows = StartRecordings::rows(shown, 100, now, "UTC");
    // Four headings with one row of cards under each make eight; today's pair and the undated pair
    // each share a row.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[1].id, "/recordings/today");
    EXPECT_EQ(rows[1].cards.size(), 2u) << "today's two together, in order";
    EXPECT_EQ(rows[1].cards[1]->name, "today again");
    // Only the first `limit` are grouped.
    EXPECT_EQ(StartRecordings::rows(shown, 1, now, "UTC").size(), 2u);
}

TEST(StartRecordings, FiveUnderOneHeadingMakeRowsOfTwoTwoAndOne) {
    auto five = many(5);
    const auto rows = StartRecordings::rows(five, 6, now, "UTC");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].cards.size(), 2u);
    EXPECT_EQ(rows[2].cards.size(), 2u);
    EXPECT_EQ(rows[3].cards.size(), 1u);

    ListFixture f(five);
    f.list->show();
    QApplication::processEvents();
    // A row's widget is found by the row's id, the path of its first card. The fifth recording
    // stands alone in the last row.
    auto* lone = f.list->findChild<QWidget*>("/recordings/rec 4");
    ASSERT_NE(lone, nullptr);
    auto* card = lone->findChild<RecentCard*>();
    auto* filler = lone->findChild<QWidget*>("filler");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(filler, nullptr);
    // The filler keeps the other half free: in a row 612 wide the card gets (612 - 12) / 2 = 300.
    // The tolerance of 1 allows for rounding.
    EXPECT_NEAR(card->width(), (lone->width() - 12) / 2, 1) << "the lone card keeps half the row";
    testing::saveShot(testing::grabbed(*f.list), "start-recordings.png");

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 5, card->height() - 5));
    EXPECT_EQ(f.opened, (std::vector<fs::path>{"/recordings/rec 4"})) << "the whole card is clickable";
}

// The head falls back in steps: the label, else the client's address, else the folder's name. Each
// block below takes one of these away.
TEST(RecentCard, TheHeadShowsLabelClientOrName) {
    auto labelled = recording("2025-07-15 Office", now - 60, "06:11:22:33:44:55");
    labelled.edit([](auto& r) {
        r.label = "Ticket 4711";
        r.outcome = Outcome::apSide;
    });
    {
        RecentCard card(labelled, now);
        EXPECT_EQ(card.headText(), "Ticket 4711");
        auto* address = card.findChild<ClientAddress*>();
        ASSERT_NE(address, nullptr);
        // The first byte, 06, has the bit 0x02 set, which marks a locally administered address; in
        // a4 that bit is clear.
        EXPECT_NE(address->findChild<QLabel*>("private"), nullptr);
        EXPECT_EQ(card.accessibleDescription(), "On the AP side");
        EXPECT_EQ(card.toolTip(), plainToolTip(QString::fromStdString(labelled.outcomeText())));
    }
    auto clientOnly = labelled;
    clientOnly.edit([](auto& r) { r.label.reset(); });
    {
        RecentCard card(clientOnly, now);
        EXPECT_EQ(card.headText(), "06:11:22:33:44:55");
        auto* text = card.findChild<ClientAddress*>()->findChild<LineText*>("address");
        EXPECT_EQ(text->font().weight(), QFont::DemiBold);
        EXPECT_NE(card.findChild<ClientAddress*>()->findChild<QLabel*>("private"), nullptr);
    }
    auto neither = recording("a very long folder name of a recording made in the hall", std::nullopt);
    {
        RecentCard card(neither, now);
        card.resize(200, 120);
        auto* name = card.findChild<LineText*>("name");
        ASSERT_NE(name, nullptr);
        // Setting the width by hand makes the label too narrow for the name, so the text must be
        // shortened; the ellipsis has to leave both ends of the name readable.
        name->resize(120, name->height());
        const QString shown = name->shownText();
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_TRUE(shown.startsWith("a ")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("l")) << "cut in the middle: " << shown.toStdString();
        EXPECT_EQ(card.accessibleDescription(), "") << "not judged";
    }
    EXPECT_EQ(RecentCard::tileSymbol(std::nullopt), "waveform");
    EXPECT_EQ(RecentCard::tileSymbol(Outcome::clientSide), "laptopcomputer");
}

TEST(ClientAddress, ThePrivateMarkOnlyWhenAskedForALocalAddress) {
    for (const char* text : {"06:11:22:33:44:55", "a4:83:e7:11:22:33"}) {
        const auto address = mac(text);
        EXPECT_FALSE(ClientAddress::marksPrivate(address, false)) << text;
        ClientAddress view(address, false, QFont(), Ink::secondary());
        EXPECT_EQ(view.findChild<QLabel*>("private"), nullptr);
    }
    EXPECT_TRUE(ClientAddress::marksPrivate(mac("06:11:22:33:44:55"), true));
    EXPECT_FALSE(ClientAddress::marksPrivate(mac("a4:83:e7:11:22:33"), true));
    EXPECT_EQ(ClientAddress::text(mac("0a:bc:de:f0:12:34")), "0A:BC:DE:F0:12:34");
}

TEST(StartRecordings, TheFilteredListAsDrawn) {
    auto list = many(9);
    list[0].edit([](auto& r) {
        r.label = "Ticket 4711";
        r.outcome = Outcome::rfEnvironment;
    });
    list[1].edit([](auto& r) { r.outcome = Outcome::apSide; });
    list[2] = recording("2025-07-15 Lobby", now - 100, "06:11:22:33:44:55");
    list.push_back(recording("undated recording", std::nullopt));
    RecordingQuery query;
    query.text = "rec";
    ListFixture f(list, query);
    f.list->resize(640, 700);
    f.list->show();
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(*f.list), "start-recordings-filtered.png");
    EXPECT_NE(f.list->findChild<QLabel*>("detail"), nullptr);
}

TEST(StartRecordings, TheListInTheDarkLookThroughTheRenderer) {
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;
    auto list = many(3);
    list[0].edit([](auto& r) { r.outcome = Outcome::measurementLimit; });
    // The renderer takes the view over, so the checks are made on the PNG it returns. The in-use
    // record and the dialogs are declared earlier and outlive the view.
    auto view = std::make_unique<StartRecordings>(list, RecordingQuery{}, StartRecordings::Actions{}, inUse, dialogs);
    view->setClock([] { return now; });
    const auto png = SnapshotRenderer::render(std::move(view), true, false, 640, 360, 0);
    ASSERT_TRUE(png.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    testing::saveShot(image.convertToFormat(QImage::Format_RGB32), "start-recordings-dark.png");
    EXPECT_GT(testing::countPixels(image.convertToFormat(QImage::Format_RGB32), Theme::surface.dark), 1000)
        << "the cards' tiles are drawn in the dark look";
}

} // namespace
} // namespace veltrane
