/*
 * Writes a plan step to the log as one event line followed by a line for each command that has a
 * text. Steps with nothing to tell leave no line.
 */
#include "host/Log.hpp"
#include "live/runner/LiveSession.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

void LiveSession::logPlanStep(const LivePlan::Event& event, const std::vector<LivePlan::Command>& commands) {
    auto remark = event.remark();
    // Most steps (a frame, a statistics line, a hop) make the plan do nothing: they cost no text.
    if (!remark && commands.empty()) return;

    std::vector<std::pair<const LivePlan::Command*, std::string>> told;
    for (const auto& command : commands) {
        // Hop updates are passed over, as they would flood the log.
        if (const auto* update = std::get_if<LivePlan::Command::Update>(&command.value);
            update && std::holds_alternative<LivePlan::Update::Hop>(update->update.value))
            continue;
        if (auto text = command.logText()) told.emplace_back(&command, std::move(*text));
    }
    // Commands without any text, such as a batch of hop updates alone, do not bring the event into
    // the log; a remark does.
    if (!remark && told.empty()) return;

    Log::plan().noticePublic("event " + (remark ? std::move(*remark) : event.logText()));
    for (auto& [command, text] : told) {
        if (std::holds_alternative<LivePlan::Command::Fail>(command->value))
            Log::plan().errorPublic("command " + text);
        else
            Log::plan().noticePublic("command " + text);
    }
}

} // namespace veltrane
