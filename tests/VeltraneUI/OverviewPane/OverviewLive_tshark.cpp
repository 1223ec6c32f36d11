// The Overview of a live session in the real store: the live run over the simulated sensor on the kit
// folder of a joining client, the sessions' own runner and the pinned tshark, with Mist answering
// from recorded answers for a site of two APs. The "Listening" card shows both radios and the
// button; moving capB to the other AP's radio reaches the run, the sensor is told to tune capB
// there, and the capB row then names that AP. On a real X server it writes overview-live.png.

#include "OverviewLock.hpp"
#include "OverviewPane.hpp"
#include "OverviewVerdict.hpp"
#include "OverviewRules.hpp"
#include "RoamTargetPicker.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Panes.hpp"
#include "Screens.hpp"
#include "KitLiveStart.hpp"
#include "StoreFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "mist/ReplayMistClient.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>

#include <mutex>
#include <optional>

namespace veltrane {
namespace {

using namespace testing;
using namespace testing::kitjoin;

// A link that passes everything on and keeps the commands it was asked to run, its session's
// commands included.
class RecordingLink final : public SensorLink {
public:
    struct Log {
        std::mutex mutex;
        std::vector<SensorCommand> commands;
    };
    RecordingLink(std::shared_ptr<const SensorLink> inner, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        keep(command);
        return inner_->run(command, stop);
    }
    std::string run(const SensorCommand& command, std::string input, std::stop_token stop) const override {
        keep(command);
        return inner_->run(command, std::move(input), stop);
    }
    CaptureStream capture(Radio radio, const std::string& filter) const override { return inner_->capture(radio, filter); }
    Channel<std::string> lines(const SensorCommand& command) const override {
        keep(command);
        return inner_->lines(command);
    }
    std::optional<Channel<std::string>> claim(const SensorClaim& claim) const override { return inner_->claim(claim); }
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override {
        return std::make_shared<RecordingLink>(inner_->forSession(session), log_);
    }
    SensorDownload fetch(const SensorCommand& command, const std::filesystem::path& file, std::stop_token stop,
                         std::uint64_t largest) const override {
        keep(command);
        return inner_->fetch(command, file, stop, largest);
    }

private:
    void keep(const SensorCommand& command) const {
        std::lock_guard lock(log_->mutex);
        log_->commands.push_back(command);
    }
    std::shared_ptr<const SensorLink> inner_;
    std::shared_ptr<Log> log_;
};

MistJSON json(const std::string& text) { return *MistJSON::decode(text); }

std::string apStats(const std::string& id, const std::string& mac, const std::string& radio, const std::string& name,
                    int channel) {
    return R"({"id": ")" + id + R"(", "mac": ")" + mac + R"(", "name": ")" + name
           + R"(", "last_seen": 1700000000, "radio_stat": {"band_5": {"mac": ")" + radio + R"(", "channel": )"
           + std::to_string(channel) + R"(, "bandwidth": 40}}})";
}

// Site "S": the client on "AP One" (5 GHz channel 36), and "AP Two" on channel 149, which neither the
// kit's APs nor the sweep use, so only the chosen target tunes capB there; every other read the run
// makes answers with nothing found.
std::shared_ptr<ReplayMistClient> twoAPSite() {
    const std::string site = "/api/v1/sites/S/";
    const auto one = apStats("ap-1", "02aabb000001", "02aabb000101", "AP One", 36);
    const auto two = apStats("ap-2", "02aabb000002", "02aabb000102", "AP Two", 149);
    const std::string clientStats =
        R"({"mac": "02ccddee0001", "last_seen": 1700000000, "rssi": -55, "ap_id": "ap-1", "ap_mac": "02aabb000001",)"
        R"( "band": "5", "channel": 36, "ssid": "corp", "bssid": "02aabb000001"})";
    std::map<std::string, std::vector<ReplayMistClient::Result>> answers{
        {site + "stats/devices?type=ap", {json("[" + one + ", " + two + "]")}},
        {site + "stats/clients/02ccddee0001", {json(clientStats)}},
        {site + "stats/devices/ap-1", {json(one)}},
        {site + "stats/devices/ap-2", {json(two)}},
        {site + "stats/devices/ap-1/clients", {json("[]")}},
        {site + "stats/devices/ap-2/clients", {json("[]")}},
        {site + "clients/02ccddee0001/events", {json(R"({"results": []})")}},
        {site + "devices/events/search?mac=02aabb000001", {json(R"({"results": []})")}},
        {site + "devices/events/search?mac=02aabb000002", {json(R"({"results": []})")}},
        {site + "setting/derived", {json("{}")}},
        {site + "wlans/derived", {json("[]")}},
    };
    return std::make_shared<ReplayMistClient>("org", std::move(answers));
}

QString plain(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The summary line of the radio's row on the shown card; empty without one.
QString rowText(const QWidget& card, const char* radio) {
    auto* cell = card.findChild<QWidget*>(QStringLiteral("lockRow.%1").arg(radio));
    if (!cell) return {};
    auto* line = cell->findChild<LockSummaryLine*>("lockSummary");
    return line ? plain(line->text()) : QString();
}

// The live session of the pane, started and counted from in SetUp, left and checked for what it
// left behind in TearDown.
class OverviewOfALiveSession : public KitLivePaneTest {
protected:
    void SetUp() override {
        if (!hostPane([this](SessionStore& store) { return pane = new OverviewPane(store, panes); })) return;
        store->startLive(kitLiveStart(
            "overview-live", std::make_shared<RecordingLink>(std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10), log),
            kitMist(twoAPSite(), MistSite{"S", "Lab"}), *clock, recordings.path / "live"));
        ASSERT_EQ(store->mode(), SessionStore::Mode::live);
    }

    std::vector<SensorCommand::Tune> tunes() const {
        std::vector<SensorCommand::Tune> out;
        std::lock_guard lock(log->mutex);
        for (const auto& command : log->commands)
            if (const auto* tune = std::get_if<SensorCommand::Tune>(&command.value)) out.push_back(*tune);
        return out;
    }

    // The "Listening" card once the run records with both radios locked and Mist's two APs in the
    // store; none after two minutes without.
    OverviewLock* listening() const {
        OverviewLock* card = nullptr;
        const bool ready = QTest::qWaitFor([&] {
            card = pane->findChild<OverviewLock*>("OverviewLock");
            return store->isCapturing() && store->mist() && store->mist()->aps->size() == 2 && card &&
                   card->isVisibleTo(pane) && !rowText(*card, "capA").isEmpty() && !rowText(*card, "capB").isEmpty() &&
                   card->changeButton() && card->changeButton()->isVisibleTo(card);
        }, 120000);
        EXPECT_TRUE(ready) << "capturing " << store->isCapturing() << ", Mist APs "
                           << (store->mist() ? store->mist()->aps->size() : 0) << ", card " << (card != nullptr);
        return ready ? card : nullptr;
    }

    std::shared_ptr<RecordingLink::Log> log = std::make_shared<RecordingLink::Log>();
    PaneState panes;
    OverviewPane* pane = nullptr;
};

TEST_F(OverviewOfALiveSession, MovesCapBToTheOtherAPsRadio) {
    auto* card = listening();
    ASSERT_NE(card, nullptr);
    auto* heading = card->findChild<CardHeading*>("cardHeading");
    ASSERT_NE(heading, nullptr);
    auto* title = heading->findChild<InkLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Listening");
    EXPECT_EQ(card->changeButton()->text(), QStringLiteral("Change capB\u2026"));
    EXPECT_FALSE(rowText(*card, "capB").contains("AP Two")) << rowText(*card, "capB").toStdString();

    // The other AP's radio, chosen from the menu and applied.
    QTest::mouseClick(card->changeButton(), Qt::LeftButton);
    auto* picker = card->picker();
    ASSERT_NE(picker, nullptr);
    QAction* other = nullptr;
    for (auto* action : picker->choicePicker()->menu()->actions())
        if (action->text() == "AP Two \u00b7 5 GHz ch 149") other = action;
    ASSERT_NE(other, nullptr) << "no candidate for AP Two";
    other->trigger();
    ASSERT_TRUE(picker->applyButton()->isEnabled());
    const auto tunedBefore = tunes().size();
    QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->picker() == nullptr; }, 5000));

    // The sensor is told to move capB to channel 100, and the row follows.
    const bool tuned = QTest::qWaitFor([&] {
        const auto all = tunes();
        return std::any_of(all.begin() + std::ptrdiff_t(tunedBefore), all.end(), [](const SensorCommand::Tune& t) {
            return t.radio == Radio::capB && t.primaryMHz == 5745 && t.widthMHz == 40;
        });
    }, 60000);
    EXPECT_TRUE(tuned) << "capB was not tuned to 5745 MHz, 40 MHz wide";
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowText(*card, "capB").contains("AP Two"); }, 60000))
        << rowText(*card, "capB").toStdString();
    EXPECT_FALSE(store->mist()->error) << *store->mist()->error;
    if (QGuiApplication::platformName() == "xcb") {
        if (auto* scroll = pane->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(card, 0, 40);
        QApplication::processEvents();
        saveShot(grabbed(*host), "overview-live.png");
    }

}

// The same pane drawn by a real X server: its banner's overline in the ink of the colours the
// verdict so far asks for (nothing abnormal yet: green).
class OverviewOfALiveSessionOnX : public OverviewOfALiveSession {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server: this runs under xvfb-run (test ui_overview_live_xvfb)";
        OverviewOfALiveSession::SetUp();
    }
};

TEST_F(OverviewOfALiveSessionOnX, RunsOnARealXServer) {
    ASSERT_NE(listening(), nullptr);
    ASSERT_TRUE(pane->model());
    ASSERT_EQ(OverviewRules::bannerSet(pane->model()->verdict).kind, OverviewRules::BannerSet::Kind::green);
    OverviewBanner* banner = nullptr;
    for (auto* found : pane->findChildren<OverviewBanner*>("OverviewBanner"))
        if (found->isVisibleTo(pane)) banner = found;
    ASSERT_NE(banner, nullptr);
    if (auto* scroll = pane->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(banner, 0, 0);
    QApplication::processEvents();
    const QImage shot = grabbed(*host);
    saveShot(shot, "overview-live-top.png");
    const qreal scale = host->devicePixelRatio();
    ASSERT_EQ(shot.size(), host->size() * scale);
    const QImage drawn = shot.copy(QRect(banner->mapTo(host.get(), QPoint(0, 0)) * scale, banner->size() * scale));
    const QRgb green = resolve(Ink(BannerColors::green.ink), banner).rgb();
    EXPECT_GT(countPixels(drawn, green, 30), 20) << "the overline in the green ink";
    EXPECT_EQ(countPixels(drawn, resolve(Ink(BannerColors::grey.ink), banner).rgb(), 10), 0) << "not the undecided grey";
}

} // namespace
} // namespace veltrane
