// A recorded two-radio session folder through the real replay engine and the pinned tshark: opened,
// its judgement kept once, played to its end, its frames and elements read back, its summary copied
// and its label followed.

#include "SessionStore.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/replay/RecordedSession.hpp"
#include "decode/TsharkQueries.hpp"
#include "host/Reaper.hpp"
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"
#include "recording/SessionDirectory.hpp"
#include "snapshot/build/SessionJudgement.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>
#include <sys/stat.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace rs = recordedsession;

class StoreRecording : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        char pattern[] = "/tmp/veltrane-store-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = fs::path(pattern) / "2026-12-27 Hall";
        fs::create_directories(folder);
        rs::writeFolder(folder);
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder.parent_path());
        Reaper::shared().drain();
    }

    std::unique_ptr<SessionStore> openedStore() {
        SessionStore::Parameters p;
        p.tsharkPath = tshark;
        p.writesOutcome = true;
        auto store = std::make_unique<SessionStore>(std::move(p));
        store->open(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return store->state().kind != SessionStore::State::Kind::loading; }, 120000));
        // The outcome is written off the main thread, once the recording is shown.
        StorePort::qt()->waitForDone();
        return store;
    }

    std::string bytes() const {
        std::ifstream in(folder / "session.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    ino_t inode() const {
        struct stat st {};
        ::stat((folder / "session.json").c_str(), &st);
        return st.st_ino;
    }

    std::optional<std::string> tshark;
    fs::path folder;
};

TEST_F(StoreRecording, OpensKeepsItsJudgementOnceAndPlaysToTheEnd) {
    const auto original = bytes();
    auto store = openedStore();
    ASSERT_EQ(store->state(), SessionStore::State::ready()) << store->state().text;
    ASSERT_TRUE(store->snapshot());
    EXPECT_GT(store->duration(), 4);
    EXPECT_DOUBLE_EQ(store->duration(), store->snapshot()->now - store->snapshot()->start);
    EXPECT_EQ(store->tsharkVersion().value_or("").find("4.6.9") != std::string::npos, true);
    EXPECT_EQ(store->title(), "02:cc:dd:ee:00:01");

    const auto kept = SessionJudgement::judgement(*store->snapshot()).kept();
    EXPECT_NE(bytes(), original);
    auto metadata = SessionDirectory(folder).readMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->applyingKept(kept), *metadata);
    const auto written = bytes();
    const auto node = inode();
    {
        auto again = openedStore();
        ASSERT_EQ(again->state(), SessionStore::State::ready());
        EXPECT_EQ(bytes(), written);
        EXPECT_EQ(inode(), node);
    }

    store->seekToStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->elapsed() == 0; }, 30000));
    store->setSpeed(100);
    store->play();
    ASSERT_TRUE(store->isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isPlaying(); }, 30000));
    EXPECT_EQ(store->elapsed(), store->duration());
    EXPECT_TRUE(store->snapshot()->finished);
}

TEST_F(StoreRecording, ReadsFramesAndElementsCopiesTheSummaryAndFollowsTheLabel) {
    auto store = openedStore();
    ASSERT_EQ(store->state(), SessionStore::State::ready());

    std::optional<SessionStore::Loaded<std::string>> detail;
    store->loadFrameDetail(Radio::capA, 1, [&](SessionStore::Loaded<std::string> loaded) { detail = std::move(loaded); });
    std::optional<SessionStore::Loaded<std::shared_ptr<const ElementOutline>>> outline;
    store->loadElementOutline(Radio::capA, 1, [&](auto loaded) { outline = std::move(loaded); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail && outline; }, 60000));
    ASSERT_TRUE(detail->value);
    EXPECT_EQ(*detail->value, frameDetails(folder / "capA.pcap", 1, *tshark));
    EXPECT_NE(detail->value->find("Frame 1:"), std::string::npos);
    EXPECT_NE(detail->value->find("Beacon frame"), std::string::npos);
    ASSERT_TRUE(outline->value) << "no outline";
    EXPECT_EQ((*outline->value)->frame(), (FrameReference{Radio::capA, 1}));
    EXPECT_FALSE((*outline->value)->nodes().empty());

    RecordingClipboard clipboard;
    store->copySummary(clipboard);
    ASSERT_EQ(clipboard.copies.size(), 1);
    EXPECT_EQ(clipboard.copies[0].toStdString(),
              WiresharkFilter::summary(OverviewModel::build(*store->snapshot(), nullptr)));
    EXPECT_FALSE(clipboard.copies[0].isEmpty());

    QSignalSpy label(store.get(), &SessionStore::labelChanged);
    SessionDirectory(folder).setLabel("Hall by the stairs");
    store->refreshLabel();
    store->refreshLabel();
    QTRY_COMPARE(store->label(), std::optional<std::string>("Hall by the stairs"));
    EXPECT_EQ(store->title(), "Hall by the stairs");
    EXPECT_EQ(label.count(), 1);
}

} // namespace
} // namespace veltrane
