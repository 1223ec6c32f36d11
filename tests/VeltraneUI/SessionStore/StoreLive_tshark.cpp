// A live session in the store from start to leave: the live run over the simulated sensor, the
// sessions' own runner and the pinned tshark, on the store's own pool. The client of the kit
// folder joins, the store follows the phases and shows snapshots one build at a time, a mark is set
// and named, the stop finishes the session, its verdict is kept and judged again from the
// recording, the export reports what the window shows, and leaving leaves nothing running.

#include "StoreFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "hints/facts/HintFacts.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QSignalSpy>
#include "StorePort.hpp"


#include <atomic>

namespace veltrane {
namespace {

using namespace testing;
using namespace testing::kitjoin;

// The application's threads, with the most snapshot builds ever running at once counted while
// `counting` holds.
class CountingPort final : public StorePort {
public:
    void background(Work work, std::function<void()> job) override {
        if (work != Work::build) return inner_->background(work, std::move(job));
        inner_->background(work, [this, job = std::move(job)] {
            const int now = ++running_;
            if (counting) most = std::max(most.load(), now);
            job();
            --running_;
        });
    }
    void sleep(double seconds, QObject* context, std::function<void()> done) override {
        inner_->sleep(seconds, context, std::move(done));
    }
    double monotonic() const override { return inner_->monotonic(); }

    std::atomic<bool> counting{true};
    std::atomic<int> most{0};

private:
    std::shared_ptr<StorePort> inner_ = StorePort::qt();
    std::atomic<int> running_{0};
};

class NoIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return std::make_unique<Token>(); }
};

// The live run, with the verdicts it is handed counted.
class CountedRun final : public StoreRunOver<StoreRun> {
public:
    using StoreRunOver::StoreRunOver;
    void storeJudgement(LiveRun::Judgement judgement, std::shared_ptr<const LiveRun::Finished> judged,
                        std::optional<MistState> mist, Done done) override {
        ++kept;
        StoreRunOver::storeJudgement(std::move(judgement), std::move(judged), std::move(mist), std::move(done));
    }
    std::atomic<int> kept{0};
};

TEST(SessionStoreLiveEndToEnd, FollowsMarksFinishesExportsAndLeavesAKitSession) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    StorePort::qt()->waitForDone();
    const Leftovers leftovers;
    Folder kit("kit");
    Folder recordings("recordings");
    writeFolder(kit.path);

    auto port = std::make_shared<CountingPort>();
    auto clock = std::make_shared<SystemClock>();
    std::weak_ptr<CountedRun> counted;
    SessionStore::Parameters p;
    p.tsharkPath = *tshark;
    p.writesOutcome = true;
    p.clock = clock;
    p.port = port;
    p.runMake = [&counted](SessionStart start, LiveRun::Services services) {
        services.idleSleep = std::make_shared<NoIdleSleep>();
        auto run = std::make_shared<CountedRun>(StoreRun::live(std::move(start), std::move(services)));
        counted = run;
        return run;
    };
    auto store = std::make_unique<SessionStore>(std::move(p));
    auto& s = *store;

    std::vector<std::string> phases;
    QObject::connect(&s, &SessionStore::liveChanged, [&] {
        if (!s.live()) return;
        const std::string title(s.live()->phase.title());
        if (phases.empty() || phases.back() != title) phases.push_back(title);
    });
    std::vector<double> durations;
    QObject::connect(&s, &SessionStore::durationChanged, [&] { durations.push_back(s.duration()); });

    LiveOptions options(client(), *clock);
    options.claim.session = "store-e2e";
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    SessionStart start(options, std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10), "simulated", true,
                       std::nullopt);
    start.record = recordings.path / "live";
    s.startLive(std::move(start));
    ASSERT_EQ(s.mode(), SessionStore::Mode::live);

    // Recording, with snapshots that grow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.isCapturing() && durations.size() >= 3 && s.duration() > 1; }, 120000));
    EXPECT_TRUE(std::is_sorted(durations.begin(), durations.end()));
    s.markMoment();
    EXPECT_EQ(s.naming(), 0);
    s.nameMark(0, " door ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.live() && !s.live()->marks.empty() && s.live()->marks[0].text; }, 60000));
    EXPECT_EQ(s.live()->marks[0].text, "door");

    port->counting = false;
    EXPECT_EQ(port->most.load(), 1) << "two snapshot builds ran at once";
    s.stop();
    const auto live = [&] { return s.liveSession(); };
    const auto keptSoFar = [&] {
        const auto run = counted.lock();
        return run ? run->kept.load() : -1;
    };
    const auto settled = [&] {
        const auto* l = live();
        const auto* judged = l ? std::get_if<SessionStore::Judged>(&l->stage) : nullptr;
        return judged && !judged->judging && s.live()->phase.is<LiveState::Phase::Finished>() &&
               !s.live()->judgingRecording && l->state && judged->analysis == l->state->finished &&
               keptSoFar() >= 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 120000));
    // The final build and the rebuild from the recording; the run renews its analysis when a kept
    // verdict changes session.json, which may cost one rebuild more, depending on whether that
    // change or the end of the keeping reaches the store first.
    EXPECT_GE(keptSoFar(), 2);
    EXPECT_LE(keptSoFar(), 3);
    EXPECT_TRUE(s.snapshot()->finished);
    EXPECT_TRUE(s.canExport());
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 2),
              (std::vector<std::string>{"Connecting", "Looking for the client"}));
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Recording"), phases.end());
    EXPECT_EQ(phases.back(), "Finished");

    const auto record = *s.live()->record;
    const SessionDirectory folder(record);
    const auto metadata = folder.readMetadata();
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(metadata->marks);
    ASSERT_EQ(metadata->marks->size(), 1u);
    EXPECT_EQ(metadata->marks->at(0).text, "door");
    EXPECT_EQ(metadata->outcome, s.snapshot()->report->outcome);
    ASSERT_TRUE(folder.readJudged());

    std::optional<SessionStore::Loaded<SessionExport::Files>> files;
    s.exportFiles({}, [&](SessionStore::Loaded<SessionExport::Files> made) { files = std::move(made); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.has_value(); }, 60000));
    ASSERT_TRUE(files->value);
    const auto& report = files->value->report;
    EXPECT_NE(report.find("**Outcome: " + std::string(label(s.snapshot()->report->outcome)) + ".**"), std::string::npos);
    const auto& numbers = files->value->result.numbers;
    ASSERT_TRUE(numbers);
    ASSERT_TRUE(numbers->contains(Radio::capA));
    ASSERT_TRUE(numbers->contains(Radio::capB));
    EXPECT_FALSE(numbers->at(Radio::capB).empty());
    EXPECT_EQ(files->value->result.frames,
              static_cast<std::int64_t>(numbers->at(Radio::capA).size() + numbers->at(Radio::capB).size()));

    s.leaveNow();
    EXPECT_EQ(s.state(), SessionStore::State::empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted.expired(); }, 60000)) << "the run outlived the session";
    store.reset();
    StorePort::qt()->waitForDone();
    leftovers.expectNone();
}

} // namespace
} // namespace veltrane
