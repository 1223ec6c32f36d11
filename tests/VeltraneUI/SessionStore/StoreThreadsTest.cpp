// The store on the real Qt port with two threads a pool, as on a small laptop: a live window's
// snapshot builds go on while other windows' decodes and calls that hang hold every thread they
// may have. The held work waits at a gate the test opens.

#include "LiveFixture.hpp"

#include "VeltraneUI/support/Gate.hpp"

#include <QTest>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;

SessionStore::Parameters onPort(std::shared_ptr<StorePort> port) {
    SessionStore::Parameters p;
    p.tsharkPath = "/bin/true";
    p.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
    p.port = std::move(port);
    return p;
}

TEST(StoreThreads, HeldDecodesAndHungCallsDoNotDelayALiveSnapshotBuild) {
    const auto port = StorePort::qt(StorePort::Threads{2, 2});
    auto gate = std::make_shared<uitest::Gate>();
    gate->close();
    // However the test ends, the held work ends before the port, which waits for its pools.
    struct Opens {
        std::shared_ptr<uitest::Gate> gate;
        ~Opens() { gate->open(); }
    } opens{gate};
    std::atomic<int> decoding{0};

    // Two windows open recordings whose decodes hold both decode threads until the gate opens.
    Folder first("First"), second("Second");
    std::vector<std::unique_ptr<SessionStore>> opening;
    for (const auto* folder : {&first, &second}) {
        folder->recording(std::nullopt);
        auto p = onPort(port);
        p.engineOpen = [gate, &decoding](const std::filesystem::path&, const std::string&, bool,
                                         const HintConfiguration&, std::stop_token) -> ReplayEngine::Opened {
            ++decoding;
            gate->pass();
            throw StoreError::noCapture("held");
        };
        opening.push_back(std::make_unique<SessionStore>(std::move(p)));
        opening.back()->open(folder->path);
    }
    // And two calls that hang, as a read of a hung mount does.
    for (int i = 0; i < 2; ++i)
        port->background(StorePort::Work::blocking, [gate] { gate->pass(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoding == 2; }, 10000));

    // A third window's live session: its snapshot is built at once.
    std::vector<std::shared_ptr<ScriptedRun>> runs;
    auto p = onPort(port);
    p.runMake = [&runs](SessionStart, LiveRun::Services) {
        runs.push_back(std::make_shared<ScriptedRun>(runState(Phase::Focusing{})));
        return runs.back();
    };
    SessionStore live(std::move(p));
    live.startLive(LiveFixture::start());
    live.handleChange(snapshotChange(runState(Phase::Focusing{}), 60), live.token());
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.snapshot().has_value(); }, 10000))
        << "the build waited behind the decodes";
    EXPECT_EQ(gate->waiting(), 4) << "the calls that hang waited for a thread, or were released before the build was shown";

    gate->open();
    for (auto& store : opening)
        EXPECT_TRUE(QTest::qWaitFor([&] { return store->state().kind == SessionStore::State::Kind::failed; }, 10000));
    for (auto& run : runs) run->feed.finish();
    // No thread that posted an answer is still ending as the process exits.
    port->waitForDone();
}

// The pools' work yields the processor to the window: builds run below it, decodes and the programs
// they start lower still.
TEST(StoreThreads, BuildsAndDecodesRunBelowTheWindowAndTheProgramsADecodeStartsToo) {
    const auto port = StorePort::qt(StorePort::Threads{2, 2});
    const int window = StorePort::threadNiceness();
    std::promise<int> build, decode, program;
    port->background(StorePort::Work::build, [&] { build.set_value(StorePort::threadNiceness()); });
    port->background(StorePort::Work::decode, [&] {
        decode.set_value(StorePort::threadNiceness());
        // A program's nice, as the kernel keeps it: the nineteenth field of its stat line.
        std::string line;
        if (FILE* out = popen("cut -d' ' -f19 /proc/self/stat", "r")) {
            char text[32] = {};
            if (fgets(text, sizeof text, out)) line = text;
            pclose(out);
        }
        program.set_value(line.empty() ? -100 : std::stoi(line));
    });
    EXPECT_EQ(build.get_future().get(), std::min(19, window + StorePort::buildsBelow));
    EXPECT_EQ(decode.get_future().get(), std::min(19, window + StorePort::decodesBelow));
    EXPECT_EQ(program.get_future().get(), std::min(19, window + StorePort::decodesBelow));
    EXPECT_EQ(StorePort::threadNiceness(), window) << "the caller's own priority changed";
    port->waitForDone();
}

} // namespace
} // namespace veltrane
