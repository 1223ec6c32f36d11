#include "host/Log.hpp"
#include "live/runner/LiveSession.hpp"

#include <gtest/gtest.h>

using namespace veltrane;

namespace {

using PlanEvent = LivePlan::Event;
using Command = LivePlan::Command;

std::vector<std::pair<LogLevel, std::string>> planLinesOf(const PlanEvent& event, const std::vector<Command>& commands) {
    const auto before = LogStore::shared().entriesSince(0);
    const std::uint64_t mark = before.empty() ? 0 : before.back().id;
    LiveSession::logPlanStep(event, commands);
    std::vector<std::pair<LogLevel, std::string>> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "plan") lines.emplace_back(entry.level, entry.message);
    return lines;
}

} // namespace

TEST(PlanLog, TellsTheEventFirstThenTheCommandsWorthTelling) {
    SweepHop swept;
    swept.radio = Radio::capA;
    swept.frequency = 2412;
    const Command hop = Command::Update{LivePlan::Update::Hop{swept}};
    const Command tune = Command::Tune{SensorCommand::Tune{Radio::capA, 5180, 80, 5210},
                                       SessionMetadata::Tune::Reason::serving()};
    const Command fail = Command::Fail{LiveError(LiveError::SensorIncomplete{})};
    const Command mark = Command::Mark{LivePlan::Milestone::focus};
    const PlanEvent tick = PlanEvent::Tick{};
    const PlanEvent nowhere = PlanEvent::Mist{std::nullopt};
    const auto N = LogLevel::notice;

    struct Case {
        const char* name;
        PlanEvent event;
        std::vector<Command> commands;
        std::vector<std::pair<LogLevel, std::string>> lines;
    };
    const std::vector<Case> cases{
        {"hops only", tick, {hop, hop}, {}},
        {"untold command only", tick, {mark}, {}},
        {"a tune", tick, {hop, tune, mark}, {{N, "event tick"}, {N, "command " + *tune.logText()}}},
        {"a remark alone", nowhere, {}, {{N, "event Mist places the client nowhere"}}},
        {"a failure", nowhere, {tune, fail},
         {{N, "event Mist places the client nowhere"}, {N, "command " + *tune.logText()},
          {LogLevel::error, "command " + *fail.logText()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planLinesOf(c.event, c.commands), c.lines);
    }
}
