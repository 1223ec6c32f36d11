// The "Seen before" line on Qt's offscreen platform: its groups' titles, squares, counts and help
// texts, the list behind "Show", and the link that queues its recording's folder to open. The start
// texts are written for a fixed clock (TZ=UTC).

#include "SeenBeforeView.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "OpenRequests.hpp"
#include "Screens.hpp"
#include "Theme.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// 2026-12-28 12:00 UTC, and a day earlier.
constexpr double now = 1798459200;
constexpr double yesterday = now - 86400;

RecentRecording recording(std::string name, std::optional<double> started, std::optional<Outcome> outcome,
                          std::optional<std::string> label = std::nullopt,
                          std::optional<std::string> client = std::nullopt) {
    // Without a label or client the fields stay empty, which the help texts below depend on: they
    // then begin with the name.
    RecentRecording::Fields f;
    f.url = fs::path("/recordings") / name;
    f.name = name;
    f.started = started;
    f.outcome = outcome;
    f.label = std::move(label);
    if (client) f.client = MACAddress::parse(*client);
    return RecentRecording(std::move(f));
}

// Newest first, an hour apart, beginning at yesterday noon: several(2, "a") gives a0 at 12:00 and
// a1 at 11:00, both judged as on the AP side.
std::vector<RecentRecording> several(int count, const std::string& stem) {
    std::vector<RecentRecording> out;
    for (int i = 0; i < count; ++i)
        out.push_back(recording(stem + std::to_string(i), yesterday - 3600.0 * i, Outcome::apSide));
    return out;
}

// Searches the whole tree below `in` by object name. A missing label gives a shorter list rather
// than a null pointer, so it shows up as a failed comparison.
QStringList labels(QWidget* in, const char* name) {
    QStringList out;
    for (auto* label : in->findChildren<QLabel*>(name)) out << label->text();
    return out;
}

// The host owns the layout and the view, so the returned pointer is valid only while `host` lives.
// The clock is fixed at `now`, which keeps the texts independent of the day the test runs.
OverviewSeenBefore* line(SeenBefore seen, QWidget& host) {
    auto* layout = new QVBoxLayout(&host);
    auto* view = new OverviewSeenBefore(std::move(seen), [] { return now; }, &host);
    layout->addWidget(view);
    layout->addStretch(1);
    host.resize(900, 60);
    host.show();
    QApplication::processEvents();
    return view;
}

TEST(SeenBeforeLine, GroupTitlesFollowTheMatches) {
    struct Case {
        const char* name;
        SeenBefore seen;
        QStringList titles;
    };
    // The client's group is called "This client" when it stands alone and "This client elsewhere"
    // beside an AP group. The AP group takes the AP's name if there is one, otherwise "These APs"
    // or "This AP" by the flag.
    SeenBefore clientOnly;
    clientOnly.client = several(1, "c");
    SeenBefore both;
    both.ap = several(2, "a");
    both.client = several(1, "c");
    both.apName = "AP-2F";
    SeenBefore severalAPs;
    severalAPs.ap = several(1, "a");
    severalAPs.severalAPs = true;
    SeenBefore oneAP;
    oneAP.ap = several(1, "a");
    for (const auto& c : std::vector<Case>{{"client only", clientOnly, {"This client"}},
                                           {"both", both, {"AP-2F", "This client elsewhere"}},
                                           {"several APs", severalAPs, {"These APs"}},
                                           {"one AP", oneAP, {"This AP"}}}) {
        QWidget host;
        auto* view = line(c.seen, host);
        EXPECT_EQ(labels(view, "groupTitle"), c.titles) << c.name;
        EXPECT_EQ(labels(view, "seenTitle"), QStringList{"Seen before"}) << c.name;
    }
}

TEST(SeenBeforeLine, AGroupShowsThreeSquaresTheWholeCountAndThreeHelpLines) {
    SeenBefore seen;
    seen.ap = several(5, "a");
    // The first three entries cover three cases: judged, without an outcome, and without a start.
    // a3 and a4 remain to show that the count goes on past the squares.
    seen.ap[1] = recording("never-judged", yesterday - 60, std::nullopt);
    seen.ap[2] = recording("no-start", std::nullopt, Outcome::rfEnvironment);
    QWidget host;
    auto* view = line(seen, host);
    const auto squares = view->findChildren<SeenBeforeSquare*>("SeenBeforeSquare");
    ASSERT_EQ(squares.size(), 3);
    EXPECT_EQ(squares[0]->color(), BannerColors::blue.ink);
    EXPECT_EQ(squares[1]->color(), Theme::muted);
    EXPECT_EQ(squares[2]->color(), BannerColors::orange.ink);
    EXPECT_EQ(labels(view, "groupCount"), QStringList{"5"});
    auto* group = view->findChild<QWidget*>("seenGroup");
    ASSERT_NE(group, nullptr);
    // Yesterday noon less 60 s reads 11:59, and the recording without a start is listed under its
    // name. The last two recordings don't appear.
    EXPECT_EQ(group->toolTip(), "<span style=\"white-space: pre-wrap\">27 Dec 12:00 AP side<br>27 Dec 11:59 not judged<br>no-start RF environment</span>");
    EXPECT_EQ(view->findChild<QPushButton*>("seenShow")->toolTip(),
              plainToolTip("Every earlier recording of this AP and this client"));
    testing::saveShot(testing::grabbed(host), "seen-before.png");
}

TEST(SeenBeforeLine, TodaysRecordingShowsItsTimeOnly) {
    // Two hours before the fixed noon is the same day, so no date is shown. The second start lies
    // in another year, which adds the year, and the third has no start, so its name is used.
    EXPECT_EQ(SeenBeforeTexts::startText(recording("t", now - 7200, std::nullopt), now), "10:00");
    EXPECT_EQ(SeenBeforeTexts::startText(recording("old", 1735732800, std::nullopt), now), "1 Jan 2025 12:00");
    EXPECT_EQ(SeenBeforeTexts::startText(recording("folder", std::nullopt, std::nullopt), now), "folder");
}

TEST(SeenBeforeLine, TheListHoldsEveryRecordingAndALinkQueuesExactlyItsFolder) {
    SeenBefore seen;
    seen.ap = several(2, "a");
    seen.ap.push_back(recording("labelled", yesterday - 86400, Outcome::clientSide, std::string("Desk test")));
    seen.client = {recording("by-client", yesterday - 100, std::nullopt, std::nullopt, std::string("02:00:00:00:00:c1"))};
    // Only a0 is named here, by its folder, so its link alone gets the line "This client too"; a1,
    // with the same outcome, goes without it.
    seen.apAndClient = {seen.ap[0]->url};
    QWidget host;
    auto* view = line(seen, host);
    EXPECT_FALSE(view->isOpen());
    QTest::mouseClick(view->findChild<QPushButton*>("seenShow"), Qt::LeftButton);
    ASSERT_TRUE(view->isOpen());
    auto* list = view->list();
    EXPECT_LE(list->height(), 380);
    EXPECT_EQ(labels(list, "listGroupTitle"), (QStringList{"This AP", "This client elsewhere"}));
    const auto links = list->findChildren<SeenBeforeLink*>("SeenBeforeLink");
    // Three recordings of the AP followed by the client's one, in the order of the groups, which
    // fixes what each index below refers to.
    ASSERT_EQ(links.size(), 4);
    EXPECT_EQ(links[0]->text(), "27 Dec 12:00 AP side");
    // Help texts: the name without label or client, "This client too", the label, the address.
    EXPECT_TRUE(links[0]->toolTip().startsWith("<span style=\"white-space: pre-wrap\">a0<br>This client too<br>On the AP side")) << links[0]->toolTip().toStdString();
    EXPECT_TRUE(links[1]->toolTip().startsWith("<span style=\"white-space: pre-wrap\">a1<br>On the AP side")) << links[1]->toolTip().toStdString();
    EXPECT_TRUE(links[2]->toolTip().startsWith("<span style=\"white-space: pre-wrap\">Desk test<br>")) << links[2]->toolTip().toStdString();
    EXPECT_TRUE(links[3]->toolTip().startsWith("<span style=\"white-space: pre-wrap\">02:00:00:00:00:c1<br>/recordings/by-client")) << links[3]->toolTip().toStdString();
    testing::saveShot(list->grab().toImage(), "seen-before-list.png");

    auto& requests = OpenRequests::shared();
    // The queue is shared by the whole process, so requests left by other tests are drained first;
    // otherwise the size of 1 below would not prove that this click queued exactly one.
    while (requests.take()) {
    }
    QTest::mouseClick(links[2], Qt::LeftButton);
    ASSERT_EQ(requests.pending().size(), 1u);
    EXPECT_EQ(requests.pending().front(), fs::path("/recordings/labelled"));
    // Emptied again so that the request doesn't reach a later test.
    while (requests.take()) {
    }
    EXPECT_FALSE(view->isOpen());

    // Many recordings: the list scrolls within 380.
    SeenBefore many;
    // Sixty entries need more than the limit, so the height must now be exactly 380, where the
    // short list above only had to stay within it.
    many.ap = several(60, "m");
    view->setSeen(many);
    view->showList();
    EXPECT_EQ(view->list()->height(), 380);
    view->list()->close();
}

TEST(SeenBeforeLine, AnEqualAnswerBuildsNothing) {
    SeenBefore seen;
    seen.client = several(2, "c");
    QWidget host;
    auto* view = line(seen, host);
    // Compared relative to this count, because building the line in the first place may already
    // have raised it.
    const int builds = view->builds();
    view->setSeen(seen);
    EXPECT_EQ(view->builds(), builds);
    // One recording fewer makes the answer differ, which must cause exactly one more build and
    // bring the count from 2 to 1.
    seen.client.pop_back();
    view->setSeen(seen);
    EXPECT_EQ(view->builds(), builds + 1);
    EXPECT_EQ(labels(view, "groupCount"), QStringList{"1"});
}

} // namespace
} // namespace veltrane
