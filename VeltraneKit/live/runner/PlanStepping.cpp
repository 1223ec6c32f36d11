/*
 * Carries out what the plan decides: an event is put to the plan, the commands it returns are
 * logged and run in order, and a command with a result worth knowing yields a new event that is
 * stepped at once. Stepping and running thus call each other until no command has a follow-up.
 * Captures, sweeps and metadata are changed along the way, and a session's end or a fatal error
 * leaves as an exception.
 */
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/SensorWatches.hpp"
#include "live/runner/values/LiveError.hpp"
#include "sensor/SensorLink.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

using Command = LivePlan::Command;
using PlanEvent = LivePlan::Event;

namespace {

// A channel tune the sensor refused; the plan hears of it once the batch is done.
struct RefusedTune {
    Radio radio;
    SensorCommand command;
    std::string reason;
};

} // namespace

// Steps the plan itself. The time is read at each asking, so a follow-up after a slow command gets
// the time it is asked at, not that of the first event.
void LiveSession::Runner::step(const PlanEvent& event, LivePlan& plan) {
    step(event, [&](const PlanEvent& e) { return plan.step(e, session.clock->now(), metadata.clock, analyzer); },
         &plan);
}

// Asks through a function, so something other than the plan can answer the events. The plan
// pointer may then be null, and a dropped connection is thrown on instead of waited out.
void LiveSession::Runner::step(const PlanEvent& event, const PlanAsk& ask, LivePlan* plan) {
    const std::vector<Command> commands = ask(event);
    logPlanStep(event, commands);
    if (!commands.empty()) runCommands(commands, ask, plan);
}

void LiveSession::Runner::runCommands(const std::vector<Command>& commands, const PlanAsk& ask, LivePlan* plan) {
    std::optional<RefusedTune> refused;
    for (const Command& command : commands) {
        const auto radio = command.radio();
        // After a refused tune the rest of the batch for that radio is skipped, since it was meant
        // for the new channel. With capA refused, a capture on capA is left out while one on capB
        // runs. A command without a radio never equals the refused one and runs too.
        if (refused && radio == refused->radio) continue;
        try {
            // A follow-up is answered in full before the next command of this batch.
            if (auto followUp = execute(command)) step(*followUp, ask, plan);
        } catch (const LiveError& error) {
            // With the filters armed the sensor's recorder records on: the session waits for it.
            const auto* drop = std::get_if<LiveError::ConnectionDropped>(&error.value());
            // Waiting needs a plan, armed filters and a session not already away; otherwise the
            // drop ends the run as an error.
            if (!drop || !plan || !armed || away) throw;
            Log::plan().noticePublic(fmt::format("the connection dropped ({}) with the filters armed",
                                                 rawValue(drop->radio)));
            dropped(*plan);
            // The rest of the batch is given up, as its commands need the connection that has just
            // gone.
            return;
        } catch (const SensorError& error) {
            const auto* tune = std::get_if<Command::Tune>(&command.value);
            // Only the first refused tune of a batch is held back for the plan. A second one,
            // another kind of sensor error or a failure of another command is thrown on.
            if (refused || !tune || error.kind() != SensorError::Kind::commandFailed ||
                !std::holds_alternative<SensorCommand::Tune>(tune->command.value))
                throw;
            refused = RefusedTune{*radio, tune->command, Log::oneLine(error.output())};
        }
    }
    // Told after the loop, so that the plan's answer does not run in the middle of the other
    // radio's commands.
    if (refused)
        step(PlanEvent::TuneRefused{refused->radio, std::move(refused->command), std::move(refused->reason)}, ask, plan);
}

void LiveSession::Runner::stopSweep(Radio radio) {
    const auto running = sweeps.find(radio);
    if (running == sweeps.end()) return;
    // Its reader posts nothing once stopped; it is joined off this thread.
    Reaper::shared().adopt(std::move(running->second.task));
    // With the entry gone, an end this sweep had already posted matches nothing in the handler and
    // is ignored.
    sweeps.erase(running);
}

// Runs one command and returns the event that answers it, or nothing where the plan awaits no
// result. Fail and Finish do not return: they throw through the batch and any nested steps.
std::optional<PlanEvent> LiveSession::Runner::execute(const Command& command) {
    // Whether the sensor answers at all; an unanswered probe of a stopped session is the stop.
    const auto probe = [&] {
        const bool answered = sensorAnswers(link, session.clock, sensorProbeLimit, cancelled);
        if (!answered && session.control->stopped()) throw LiveSession::Stopped();
        return answered;
    };
    return std::visit(
        [&](const auto& c) -> std::optional<PlanEvent> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Command::Tune>) {
                tune(c.command, c.reason);
            } else if constexpr (std::is_same_v<C, Command::Sweep>) {
                stopSweep(c.radio);
                // Raised before the start, so the reader and the entry bear the same number. If
                // the old sweep ran as 7 and this one as 8, a late end marked 7 is told apart.
                ++generation;
                sweeps[c.radio] = Sweep{startSweep(c.radio, c.channels, generation), generation, c.channels};
                // A sweeping radio stays on no single channel, so the primary kept for it no
                // longer holds and must be gone before the survey is followed.
                tunedPrimary.erase(c.radio);
                followSurvey();
            } else if constexpr (std::is_same_v<C, Command::StopSweep>) {
                stopSweep(c.radio);
            } else if constexpr (std::is_same_v<C, Command::StopCapture>) {
                stopCapture(c.radio);
            } else if constexpr (std::is_same_v<C, Command::Capture>) {
                startCapture(c.radio, c.kind, c.filter, c.target);
            } else if constexpr (std::is_same_v<C, Command::CheckSensor>) {
                return PlanEvent::SensorAnswered{c.radio, probe()};
            } else if constexpr (std::is_same_v<C, Command::RadioUp>) {
                return PlanEvent::RadioUp{c.radio, bringUpRadio(c.radio)};
            } else if constexpr (std::is_same_v<C, Command::Mark>) {
                return PlanEvent::Reached{c.milestone};
            } else if constexpr (std::is_same_v<C, Command::SearchStarted>) {
                if (!metadata.searches) metadata.searches.emplace();
                metadata.searches->push_back(c.search);
                // An index and not a pointer, since the list may move in memory as it grows. The
                // third search has index 2, and its end overwrites that same entry instead of
                // adding a fourth.
                openSearch = metadata.searches->size() - 1;
                analyzer.addSearch(c.clientSearch);
            } else if constexpr (std::is_same_v<C, Command::SearchEnded>) {
                if (openSearch && metadata.searches && *openSearch < metadata.searches->size())
                    (*metadata.searches)[*openSearch] = c.search;
                openSearch.reset();
                analyzer.addSearch(c.clientSearch);
            } else if constexpr (std::is_same_v<C, Command::Deaf>) {
                if (!metadata.deafRadios) metadata.deafRadios.emplace();
                metadata.deafRadios->push_back(c.deafRadio);
                analyzer.addDeaf(c.stretch.radio, c.stretch.serving, c.stretch.window.start, c.stretch.window.end);
                Log::capture().errorPublic(std::string(rawValue(c.deafRadio.radio)) +
                                           fmt::format(" deaf for {:.1f} s, heard again after a probe",
                                                       c.deafRadio.end - c.deafRadio.start));
            } else if constexpr (std::is_same_v<C, Command::Update>) {
                // A radio that leaves is first written to the metadata and the log; the update
                // then goes to the owner like the others.
                if (const auto* out = std::get_if<LivePlan::Update::RadioOut>(&c.update.value)) {
                    tunedPrimary.erase(out->radio);
                    followSurvey();
                    if (!metadata.radiosOut) metadata.radiosOut.emplace();
                    metadata.radiosOut->push_back(
                        SessionMetadata::RadioOut{out->radio, session.clock->now(), out->reason});
                    Log::capture().errorPublic(std::string(rawValue(out->radio)) + " out of the session: " +
                                               out->reason);
                }
                updates.send(c.update.liveUpdate());
            } else if constexpr (std::is_same_v<C, Command::Fail>) {
                throw c.error;
            } else if constexpr (std::is_same_v<C, Command::StopCaptures>) {
                stopCaptures();
            } else if constexpr (std::is_same_v<C, Command::CheckLink>) {
                return PlanEvent::LinkChecked{probe()};
            } else if constexpr (std::is_same_v<C, Command::Finish>) {
                // Caught in the message loop, which settles the session as an ordinary end.
                throw FocusEnded();
            }
            return std::nullopt;
        },
        command.value);
}

} // namespace veltrane
