// The Link pane as the session window shows it: a kit recording with Mist's polls, events and WLAN
// reads opened through the real store, replay engine and pinned tshark ("Over time" with every
// measured lane, "Mist" with the recorded series, the Overview's "Every lane in Link" landing on
// "Over time"); and a live session over the simulated sensor with Mist answering from recorded
// answers, whose live Mist state and time axis the pane follows. On a real X server the recording
// writes link-over-time.png and link-mist.png, and the whole axis and Mist content below the
// window's fold (link-over-time-lanes.png, link-mist-whole.png).

#include "LinkPane.hpp"
#include "MistViews.hpp"
#include "OverviewPane.hpp"
#include "TimeAxisView.hpp"

#include "AppSettings.hpp"
#include "HouseControls.hpp"
#include "PanePage.hpp"
#include "Placeholders.hpp"
#include "Screens.hpp"
#include "SessionCommands.hpp"
#include "SessionView.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"
#include "SharedViews.hpp"
#include "KitLiveStart.hpp"
#include "StoreFixture.hpp"
#include "support/SectionTexts.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "host/Reaper.hpp"
#include "mist/ReplayMistClient.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::RefusedJoinRecording;

MistJSON json(const std::string& text) { return *MistJSON::decode(text); }

template <class T = QWidget>
T* shown(QWidget* in, const char* name) {
    for (auto* found : in->findChildren<T*>(name))
        if (found->isVisibleTo(in)) return found;
    return nullptr;
}

using testing::section;
using testing::texts;

// The section's subtitle; empty without the section or a subtitle.
QString subtitle(const QWidget& root, const QString& title) { return testing::subtitle(root, title).value_or(QString()); }

// Three polls inside the recording's minute, the second with two events, and two WLAN reads that
// differ; the roam mode carries markup, which must show as it came.
MistSeries recordedSeries() {
    const double t0 = RefusedJoinRecording::t0;
    std::vector<MistSample> samples(3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].time = t0 + 10 + 20.0 * double(i);
        samples[i].clientRSSI = -61 + double(i);
        samples[i].clientSNR = 29;
        samples[i].txRetryFraction = 0.05;
        samples[i].rxRetryFraction = 0.02;
        samples[i].utilAll = 22;
        samples[i].utilNonWiFi = 3;
    }
    samples[1].events = {json(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 1700000031, "reason_code": 3})"),
                         json(R"({"type": "CLIENT_AUTHENTICATED", "timestamp": 1700000033})")};
    auto series = MistSeries::of(samples);
    MistWLANSettings first{};
    first.time = t0 + 10;
    first.dtim = 1;
    first.roamMode = "<b>OKC</b>";
    auto last = first;
    last.time = t0 + 55;
    last.dtim = 3;
    series.wlanReads = std::vector<MistWLANSettings>{first, last};
    return series;
}

std::vector<std::string> laneNames(const TimeAxisView& view) {
    std::vector<std::string> names;
    for (const auto* lane : view.axis()->lanes()) names.push_back(lane->objectName().toStdString());
    return names;
}

// Every measured lane of the full layout, in order, under its title; no findings lane.
void expectEveryLane(const TimeAxisView& view) {
    struct Lane {
        const char* name;
        const char* title;
        const char* subtitle;
    };
    const std::vector<Lane> expected = {
        {"eventsLane", "Events", nullptr},         {"connectionLane", "Connection", "connected, logins"},
        {"trafficLane", "Traffic", "Mbit/s at layer 2"}, {"downlinkLane", "AP to client", nullptr},
        {"uplinkLane", "Client to AP", nullptr},   {"coverageLane", "Coverage", "AP at the sensor, dBm"},
        {"roamingLane", "Roaming", "roams, searches"}, {"channelLane", "Channel", "QBSS load"},
        {"rateLane", "Rate", "median PHY rate, Mbit/s"}};
    const auto lanes = view.axis()->lanes();
    ASSERT_EQ(lanes.size(), expected.size()) << ::testing::PrintToString(laneNames(view));
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(lanes[i]->objectName().toStdString(), expected[i].name);
        ASSERT_TRUE(lanes[i]->frame());
        EXPECT_EQ(lanes[i]->frame()->head.title, expected[i].title);
        if (expected[i].subtitle) {
            EXPECT_EQ(lanes[i]->frame()->head.subtitle, expected[i].subtitle);
        }
        EXPECT_TRUE(lanes[i]->isVisible());
        // The time labels under the rate lane only.
        EXPECT_EQ(lanes[i]->style().axis, i + 1 == lanes.size());
    }
}

// The window over the kit recording, its Mist series written beside it.
class LinkInTheWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = fs::path(pattern) / "2026-12-29 Refused then joined";
        fs::create_directories(folder);
        writeJoinedRecording(RefusedJoinRecording::joinedStory("veltrane-link"), folder);
        SessionDirectory(folder).writeMist(recordedSeries());
        SessionStore::Parameters p;
        p.tsharkPath = *tshark;
        window = std::make_unique<SessionWindow>(std::make_unique<SessionStore>(std::move(p)), settings, commands,
                                                 SessionWindow::Hooks{});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestOpen(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->store().state() == SessionStore::State::ready(); }, 120000))
            << window->store().state().text;
        ASSERT_TRUE(window->store().snapshot() && *window->store().snapshot()->mistSeries);
    }
    void TearDown() override {
        window.reset();
        if (pattern[0] != 'X') fs::remove_all(fs::path(pattern));
        Reaper::shared().drain();
    }

    PaneState& panes() { return window->sessionView()->panes(); }
    LinkPane* linkPane() { return shown<LinkPane>(window.get(), "LinkPane"); }
    void settle() {
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
    }

    char pattern[40] = "/tmp/veltrane-link-window-XXXXXX";
    fs::path folder;
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
    SessionCommands commands;
    std::unique_ptr<SessionWindow> window;
};

TEST_F(LinkInTheWindow, EveryLaneInLinkLandsOnOverTimeWithTheOtherTabsKept) {
    PaneTabs tabs = panes().tabs();
    tabs.link = LinkTab::mist;
    tabs.timeline = TimelineTab::events;
    tabs.surroundings = SurroundingsTab::channels;
    tabs.capture = CaptureTab::thresholds;
    tabs.client = ClientTab::reference;
    panes().setTabs(tabs);
    OverviewPane* overview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (overview = shown<OverviewPane>(window.get(), "OverviewPane")); }, 10000));
    ArrowLink* every = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (every = shown<ArrowLink>(overview, "everyLaneInLink")); }, 10000));
    QTest::mouseClick(every, Qt::LeftButton);
    EXPECT_EQ(panes().pane(), Pane::link);
    auto expected = tabs;
    expected.link = LinkTab::overTime;
    EXPECT_EQ(panes().tabs(), expected);
    LinkPane* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = linkPane()); }, 10000));
    EXPECT_EQ(pane->tab(), LinkTab::overTime);
    ASSERT_NE(pane->timeAxis(), nullptr);
    EXPECT_EQ(pane->page()->tabBar()->selection(), 0);
}

TEST_F(LinkInTheWindow, OverTimeShowsEveryLaneAndFollowsTheJudgedWindowInPlace) {
    panes().setPane(Pane::link);
    LinkPane* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = linkPane()); }, 10000));
    ASSERT_EQ(pane->tab(), LinkTab::overTime);
    TimeAxisView* view = pane->timeAxis();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    settle();
    expectEveryLane(*view);
    EXPECT_FALSE(view->findChild<QLabel*>("overTime")->isVisibleTo(view)) << "the full layout has no title";
    EXPECT_FALSE(view->axis()->focusHeader()->isVisibleTo(view));
    // Wide enough to show the lanes whole: the plot fills the pane's column.
    EXPECT_GE(view->plotWidth(), 400);
    EXPECT_LE(view->mapTo(window.get(), QPoint(view->width(), 0)).x(), window->width());
    if (QGuiApplication::platformName() == "xcb") {
        settle();
        testing::saveShot(testing::grabbed(*window), "link-over-time.png");
        // Every lane down to the rate lane's time labels, below the window's fold.
        testing::saveShot(testing::grabbed(*view), "link-over-time-lanes.png");
    }

    // A judged window makes a new snapshot: the same view and lanes take it.
    const auto lanes = view->axis()->lanes();
    const double start = window->store().snapshot()->start;
    window->store().judgeSpan(start + 10, start + 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs() && view->inputs()->model->window.has_value(); }, 120000));
    EXPECT_EQ(linkPane(), pane);
    EXPECT_EQ(pane->timeAxis(), view);
    EXPECT_EQ(view->axis()->lanes(), lanes);
}

TEST_F(LinkInTheWindow, MistShowsThePollsTheEventsAndTheWLANSettingsOfTheRecording) {
    PaneTabs tabs = panes().tabs();
    tabs.link = LinkTab::mist;
    panes().setTabs(tabs);
    panes().setPane(Pane::link);
    LinkPane* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = linkPane()); }, 10000));
    ASSERT_EQ(pane->tab(), LinkTab::mist);
    EXPECT_EQ(pane->timeAxis(), nullptr);
    MistLink* mist = pane->mist();
    ASSERT_NE(mist, nullptr);
    ASSERT_TRUE(mist->isVisible());
    settle();
    EXPECT_EQ(subtitle(*mist, "Polls"), "3 kept in the session");
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(shown<QLabel>(mist, QStringLiteral("poll%1.0").arg(poll).toUtf8().constData())) << poll;
    EXPECT_EQ(shown<QLabel>(mist, "poll3.0"), nullptr);
    EXPECT_TRUE(shown<QLabel>(mist, "eventHeadline0"));
    EXPECT_TRUE(shown<QLabel>(mist, "eventHeadline1"));
    EXPECT_EQ(shown<QLabel>(mist, "noEvents"), nullptr);
    auto* wlan = shown<MistSettingsSection>(mist, "mistSettings");
    ASSERT_NE(wlan, nullptr);
    EXPECT_TRUE(subtitle(*mist, "WLAN and radio settings").endsWith(", changed during the session"))
        << subtitle(*mist, "WLAN and radio settings").toStdString();
    // Mist's own text as it came, not as markup.
    bool literal = false;
    for (auto* label : wlan->findChildren<QLabel*>())
        if (label->text().contains("<b>OKC</b>")) {
            literal = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(literal) << ::testing::PrintToString(texts(*wlan).join(" | ").toStdString());
    if (QGuiApplication::platformName() == "xcb") {
        settle();
        testing::saveShot(testing::grabbed(*window), "link-mist.png");
        testing::saveShot(testing::grabbed(*mist), "link-mist-whole.png");
    }

    // The tabs still to come say only that; the choice reaches the window.
    QTest::mouseClick(pane->page()->tabBar()->tab(1), Qt::LeftButton);
    EXPECT_EQ(panes().tabs().link, LinkTab::delivery);
    EXPECT_EQ(pane->mist(), nullptr);
    EmptyState* later = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (later = shown<EmptyState>(pane, "emptyState")); }, 5000));
    EXPECT_EQ(shown<QLabel>(later, "title")->text(), "Delivery");
    EXPECT_EQ(shown<QLabel>(later, "text")->text(), "The Link pane shows more here in a later version.");
}

// ---- a live session ----

std::string apStats(const std::string& id, const std::string& mac, const std::string& radio, const std::string& name) {
    return R"({"id": ")" + id + R"(", "mac": ")" + mac + R"(", "name": ")" + name +
           R"(", "last_seen": 1700000000, "radio_stat": {"band_5": {"mac": ")" + radio +
           R"(", "channel": 36, "bandwidth": 40}}})";
}

std::string clientStats(int rssi, int lastSeen) {
    return R"({"mac": "02ccddee0001", "last_seen": )" + std::to_string(lastSeen) + R"(, "rssi": )" +
           std::to_string(rssi) +
           R"(, "ap_id": "ap-1", "ap_mac": "02aabb000001", "band": "5", "channel": 36, "ssid": "corp",)"
           R"( "bssid": "02aabb000001"})";
}

// Site "S" with the client on "AP One", whose RSSI grows by 1 dB a poll from -80 dBm for 40 polls;
// one event of the client, whose text carries markup.
std::shared_ptr<ReplayMistClient> liveSite() {
    const std::string site = "/api/v1/sites/S/";
    const auto one = apStats("ap-1", "02aabb000001", "02aabb000101", "AP One");
    std::vector<ReplayMistClient::Result> stats;
    for (int k = 0; k < 40; ++k) stats.emplace_back(json(clientStats(-80 + k, 1700000000 + 30 * k)));
    std::map<std::string, std::vector<ReplayMistClient::Result>> answers{
        {site + "stats/devices?type=ap", {json("[" + one + "]")}},
        {site + "stats/clients/02ccddee0001", stats},
        {site + "stats/devices/ap-1", {json(one)}},
        {site + "stats/devices/ap-1/clients", {json("[]")}},
        {site + "clients/02ccddee0001/events",
         {json(R"({"results": [{"type": "CLIENT_ASSOCIATION", "timestamp": 1700000001, "text": "<b>joined</b> AP One"}]})")}},
        {site + "devices/events/search?mac=02aabb000001", {json(R"({"results": []})")}},
        {site + "setting/derived", {json("{}")}},
        {site + "wlans/derived", {json("[]")}},
    };
    return std::make_shared<ReplayMistClient>("org", std::move(answers));
}

class LinkOfALiveSession : public testing::KitLivePaneTest {
protected:
    void SetUp() override {
        PaneTabs tabs;
        tabs.link = LinkTab::mist;
        panes.setTabs(tabs);
        if (!hostPane([this](SessionStore& store) { return pane = new LinkPane(store, panes); })) return;
        auto mist = testing::kitMist(liveSite(), MistSite{"S", "Lab"});
        mist.interval = pollInterval();
        store->startLive(testing::kitLiveStart("link-live", std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10),
                                               std::move(mist), *clock, recordings.path / "live"));
        ASSERT_EQ(store->mode(), SessionStore::Mode::live);
    }

    // A poll a second, so that the test sees the state follow them.
    virtual double pollInterval() const { return 1; }

    // The RSSI row of the shown Mist content; empty without one.
    QString rssi() const {
        if (!pane->mist()) return {};
        for (const auto& text : texts(*pane->mist()))
            if (text.endsWith(" dBm")) return text;
        return {};
    }

    PaneState panes;
    LinkPane* pane = nullptr;
};

TEST_F(LinkOfALiveSession, ShowsTheLiveMistStateAndTheAxisAndFollowsThem) {
    // The live form once Mist answered its first poll.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pane->mist() && subtitle(*pane->mist(), "Client stats").startsWith("Poll at ");
    }, 120000)) << "no poll shown";
    MistLink* first = pane->mist();
    EXPECT_TRUE(subtitle(*first, "Client stats").endsWith(", \u2068Lab\u2069")) << subtitle(*first, "Client stats").toStdString();
    EXPECT_EQ(section(*first, "Polls"), nullptr) << "the recorded form's polls are not the live form's";
    EXPECT_TRUE(section(*first, "Events"));
    ASSERT_TRUE(store->mist());
    EXPECT_FALSE(store->mist()->error) << *store->mist()->error;
    // A later poll's RSSI replaces the one first shown.
    const QString firstRSSI = rssi();
    ASSERT_FALSE(firstRSSI.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rssi().isEmpty() && rssi() != firstRSSI; }, 60000))
        << firstRSSI.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QLabel>(pane->mist(), "eventText0") != nullptr; }, 60000));
    auto* text = shown<QLabel>(pane->mist(), "eventText0");
    EXPECT_EQ(text->text(), "<b>joined</b> AP One");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);

    // "Over time": the full layout over the running session, updated in place as it grows.
    PaneTabs tabs = panes.tabs();
    tabs.link = LinkTab::overTime;
    panes.setTabs(tabs);
    ASSERT_EQ(pane->mist(), nullptr);
    TimeAxisView* view = pane->timeAxis();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs().has_value(); }, 10000));
    QApplication::processEvents();
    expectEveryLane(*view);
    EXPECT_TRUE(view->inputs()->live);
    const double now = view->inputs()->snapshot.now;
    const auto lanes = view->axis()->lanes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->inputs()->snapshot.now > now + 1; }, 60000));
    EXPECT_EQ(pane->timeAxis(), view);
    EXPECT_EQ(view->axis()->lanes(), lanes);
}

// Mist polled every 30 s while the session brings a snapshot a second.
class LinkOfASlowlyPolledSession : public LinkOfALiveSession {
protected:
    double pollInterval() const override { return 30; }
};

TEST_F(LinkOfASlowlyPolledSession, SnapshotsBetweenPollsKeepTheMistContent) {
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pane->mist() && subtitle(*pane->mist(), "Client stats").startsWith("Poll at ");
    }, 120000)) << "no poll shown";
    // Counted from a snapshot on which the first poll's answers had all come: three snapshots
    // with the same Mist state show the same content, its widgets never made again.
    std::optional<MistState> state;
    QPointer<MistLink> shown;
    int unchanged = 0;
    int remade = 0;
    const auto counting = QObject::connect(store.get(), &SessionStore::snapshotChanged, pane, [&] {
        if (!(store->mist() == state)) {
            state = store->mist();
            shown = pane->mist();
            unchanged = 0;
            return;
        }
        ++unchanged;
        if (pane->mist() != shown.data() || shown.isNull()) ++remade;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return unchanged >= 3; }, 60000)) << "no three snapshots without a poll";
    QObject::disconnect(counting);
    EXPECT_EQ(remade, 0) << "the Mist content made again for an unchanged state";
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(pane->mist(), shown.data());
}

} // namespace
} // namespace veltrane
