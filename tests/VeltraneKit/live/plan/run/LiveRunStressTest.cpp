// Commands from several threads while the session's reports fold: each thread's commands are
// carried out in its order, one at a time with the folds, and the run neither deadlocks nor races
// (this file is built under ThreadSanitizer too).

#include "RunFixture.hpp"

#include <thread>

namespace veltrane {
namespace {

using namespace veltrane::testing;

TEST(LiveRunStressTest, CommandsFromFourThreadsBesideFoldsKeepEachThreadsOrder) {
    constexpr int threads = 4;
    constexpr int perThread = 150;
    auto clock = std::make_shared<ManualClock>(1000);
    auto sessions = std::make_shared<ScriptedSessions>();
    LiveOptions options(clientAddress, *clock);
    options.channel = SweepChannel{2412, std::nullopt, std::nullopt};
    SessionStart start(options, std::make_shared<ScriptedLink>(), "lab-pi", true, std::nullopt);
    LiveRun::Services services;
    services.tsharkPath = "/nonexistent/tshark";
    services.clock = clock;
    services.sessions = sessions;
    services.idleSleep = std::make_shared<CountingIdleSleep>();
    auto run = LiveRun::make(start, services);
    run->start();
    auto session = sessions->waitFor(1);
    ASSERT_TRUE(session);
    session->updates.send(LiveUpdate::Capturing{Radio::capA, SessionMetadata::Capture::Kind::focus, ""});
    // Marks count only once the capture is folded, which comes by the session's stream, not the
    // commands' that `settled` waits on.
    while (!run->state().get().live.phase.is<LiveState::Phase::Focusing>()) std::this_thread::yield();

    // A reader empties the changes as they come, as the store does.
    std::atomic<std::size_t> changes{0};
    // Stoppable, so that a failed assertion's early return does not wait on a stream still open.
    std::jthread reader([&](std::stop_token stop) {
        while (run->changes().receive(stop)) ++changes;
    });
    {
        std::vector<std::jthread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    run->mark(std::to_string(t) + ":" + std::to_string(i));
                    if (i % 10 == 0) run->roamTarget(std::nullopt);
                }
            });
        for (int i = 0; i < threads * perThread; ++i) {
            session->updates.send(LiveUpdate::Warning{std::to_string(i)});
            if (i % 25 == 0) session->updates.send(LiveUpdate::Snapshot{SessionAnalyzer(std::nullopt, std::nullopt),
                                                                        SessionMetadata{}});
        }
    }
    run->settled().get();
    session->updates.send(LiveUpdate::Warning{"last"});
    // The last warning folded means every report before it did.
    for (;;) {
        const auto state = run->state().get();
        if (!state.live.warnings.empty() && state.live.warnings.back() == "last") {
            ASSERT_EQ(state.live.marks.size(), static_cast<std::size_t>(threads * perThread));
            std::vector<int> seen(threads, 0);
            for (const auto& mark : state.live.marks) {
                const auto colon = mark.text->find(':');
                const int t = std::stoi(mark.text->substr(0, colon));
                EXPECT_EQ(std::stoi(mark.text->substr(colon + 1)), seen[t]++) << "thread " << t;
            }
            EXPECT_EQ(state.live.warnings.size(), static_cast<std::size_t>(threads * perThread + 1));
            break;
        }
        std::this_thread::yield();
    }
    // What reached the session came in the same order.
    std::vector<std::string> posted;
    for (auto& message : session->takePosted())
        if (const auto* mark = std::get_if<LiveSession::Message::Mark>(&message.value)) posted.push_back(*mark->mark.text);
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(threads * perThread));
    const auto state = run->state().get();
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(posted[i], state.live.marks[i].text);

    run->end().get();
    reader.join();
    EXPECT_GT(changes.load(), static_cast<std::size_t>(threads * perThread));
}

} // namespace
} // namespace veltrane
