/*
 * Runs the session on one queue of messages: the loop takes them one at a time, and the handler
 * turns each into analyzer input, an update for the owner or a step of the plan. Captures and
 * sweeps carry a generation, by which late messages of a replaced one are told apart. Once the
 * session ends, the plan gets no more of the queued messages; what still counts is taken from the
 * queue, the stretch away is settled, and the frames held for ordering are drained last.
 */
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

using Message = LiveSession::Message;
using PlanEvent = LivePlan::Event;

namespace {

// A mark of the owner, numbered from 1 in the log.
void noteMark(SessionMetadata& metadata, SessionMetadata::Mark mark) {
    if (!metadata.marks) metadata.marks.emplace();
    metadata.marks->push_back(std::move(mark));
    const auto& added = metadata.marks->back();
    // The size after the push is the number, so the first mark is logged as 1.
    std::string line = fmt::format("mark {} at {:.3f}", metadata.marks->size(), added.time);
    if (added.text) line += ": " + *added.text;
    Log::plan().noticePublic(std::move(line));
}

// The text of an earlier mark; false when there is no such mark.
bool noteMarkText(SessionMetadata& metadata, std::int64_t index, const std::optional<std::string>& text) {
    // The index counts from 0, unlike the number in the log: mark 1 there is index 0 here. The
    // sign is checked before the cast, which would turn -1 into a huge index.
    if (!metadata.marks || index < 0 || static_cast<std::size_t>(index) >= metadata.marks->size()) return false;
    (*metadata.marks)[static_cast<std::size_t>(index)].text = SessionMetadata::Mark::keptText(text);
    return true;
}

} // namespace

// Leaves by way of the settlement when the owner stops, a handler returns false, the queue gives
// no more messages, or FocusEnded or Stopped is thrown. Any other error goes on to the caller.
void LiveSession::Runner::loop(LivePlan& plan) {
    LoopState state;
    // What was queued before the end: taken without waiting, once at the end and once after the
    // settlement, which may take a while.
    const auto settle = [&] {
        // Read once, so that both passes over the queue treat frames alike, whatever the
        // settlement does.
        const bool focused = plan.focus.has_value();
        for (auto& message : messages.takeQueued()) takeAfterEnd(std::move(message), focused, state);
        settleAway(plan);
        for (auto& message : messages.takeQueued()) takeAfterEnd(std::move(message), focused, state);
        // Comes last because both passes above may still put frames into the order.
        drainOrder(state.frames);
    };
    try {
        step(PlanEvent::Start{}, plan);
        noteReferenceAddresses(plan);
        while (auto message = messages.receive(cancelled)) {
            // Asked before each message is handled, so a stop takes effect ahead of a long queue.
            // The message in hand has already left the queue, where the settlement would not find
            // it, and so is taken here.
            if (session.control->stopped()) {
                takeAfterEnd(std::move(*message), plan.focus.has_value(), state);
                settle();
                return;
            }
            if (!handle(std::move(*message), plan, state)) {
                settle();
                return;
            }
        }
    } catch (const FocusEnded&) {
        settle();
        return;
    } catch (const LiveSession::Stopped&) {
        // A command the owner's stop cut short ends the loop as the stop's own message does.
        settle();
        return;
    } catch (...) {
        // No settlement on an unexpected error, but the frames still held for ordering are drained
        // before it leaves.
        drainOrder(state.frames);
        throw;
    }
    // The consumer has gone: the stretch away and the fetch still end, without waiting.
    settle();
}

// Returns whether the loop goes on. It is false for the stop message and when a reattach returns
// true.
bool LiveSession::Runner::handle(Message&& message, LivePlan& plan, LoopState& state) {
    // Lets the ordering code step the plan without knowing it; the reference to the plan holds
    // only during this call.
    const PlanStep planStep = [&](const PlanEvent& event) { step(event, plan); };
    const auto runsCapture = [&](Radio radio, std::int64_t generation) {
        const auto running = captures.find(radio);
        return running != captures.end() && running->second.generation == generation;
    };
    return std::visit(
        [&](auto& m) -> bool {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Message::Frame>) {
                takeFrame(std::move(m), plan.focus.has_value(), state.frames, planStep);
            } else if constexpr (std::is_same_v<M, Message::Status>) {
                analyzer.addStatus(m.status, m.radio, m.generation);
                updates.send(LiveUpdate::CaptureStatus{m.radio, m.status});
                const auto* line = std::get_if<CaptureStatus::Stats>(&m.status.value);
                // The analyzer and the owner get every status, but the plan hears of statistics
                // only under a focus and from the capture now running. Lines of generation 4 still
                // queued after a restart as 5 stop short of it.
                if (plan.focus && line && runsCapture(m.radio, m.generation))
                    step(PlanEvent::CaptureStats{m.radio, line->stats}, plan);
                orderStatus(m.radio, m.status, m.generation, plan.focus.has_value(), state.frames, planStep);
            } else if constexpr (std::is_same_v<M, Message::Ended>) {
                // An older capture's end: the radio was stopped or restarted since its reader posted.
                if (!runsCapture(m.radio, m.generation)) return true;
                // The line is built first because the step below moves the error text away.
                std::string line = fmt::format("capture {}, generation {}, ended", rawValue(m.radio), m.generation);
                if (m.error) line += ": " + *m.error;
                Log::capture().errorPublic(std::move(line));
                step(PlanEvent::CaptureEnded{m.radio, std::move(m.error)}, plan);
            } else if constexpr (std::is_same_v<M, Message::Hop>) {
                step(PlanEvent::Hop{std::move(m.hop)}, plan);
            } else if constexpr (std::is_same_v<M, Message::SweepEnded>) {
                const auto running = sweeps.find(m.radio);
                if (running == sweeps.end() || running->second.generation != m.generation) return true;
                // The entry goes before the plan is asked: its answer may start a new sweep on
                // this radio, which a later erase would throw away.
                Reaper::shared().adopt(std::move(running->second.task));
                sweeps.erase(running);
                step(PlanEvent::SweepEnded{m.radio, std::move(m.error)}, plan);
            } else if constexpr (std::is_same_v<M, Message::Clock>) {
                metadata.clock.add(m.offset);
                updates.send(LiveUpdate::Clock{m.offset});
            } else if constexpr (std::is_same_v<M, Message::Survey>) {
                // A survey stopped since (followed to other channels, or the radio gone) may have
                // left scans in the queue: they are no reading of this session's survey.
                if (!survey || survey->number != m.survey) return true;
                analyzer.addSurveyScan(m.scan);
                writeSurvey(10, false);
            } else if constexpr (std::is_same_v<M, Message::SurveyEnded>) {
                if (!survey || survey->channels != m.channels) return true;
                Reaper::shared().adopt(std::move(survey->task));
                survey.reset();
                Log::capture().noticePublic("survey ended: " +
                                            (m.error ? Log::oneLine(*m.error) : std::string("stopped on the sensor")));
                // An end without an error lets the survey be followed again; one with an error
                // marks it as gone.
                if (m.error) {
                    surveyGone = true;
                } else {
                    followSurvey();
                }
            } else if constexpr (std::is_same_v<M, Message::Power>) {
                notePower(m.power);
            } else if constexpr (std::is_same_v<M, Message::ReferenceAddress>) {
                noteReferenceAddresses(plan);
            } else if constexpr (std::is_same_v<M, Message::ClaimLost>) {
                if (!away) lostClaim(plan);
            } else if constexpr (std::is_same_v<M, Message::Mark>) {
                noteMark(metadata, std::move(m.mark));
                persist();
            } else if constexpr (std::is_same_v<M, Message::MarkText>) {
                // Nothing is written when the index names no mark.
                if (noteMarkText(metadata, m.index, m.text)) persist();
            } else if constexpr (std::is_same_v<M, Message::Fetched>) {
                fetchSummary(m.fetch);
            } else if constexpr (std::is_same_v<M, Message::Tick>) {
                tick(plan, state);
            } else if constexpr (std::is_same_v<M, Message::Stop>) {
                return false;
            } else if constexpr (std::is_same_v<M, Message::Retarget>) {
                // The message carries no target; the current one is read from the control. Where
                // the owner has chosen none, the target from the session's options holds.
                auto [target, chosen] = session.control->target();
                step(PlanEvent::Target{chosen ? std::move(target) : session.options.roamTarget}, plan);
            } else if constexpr (std::is_same_v<M, Message::Mist>) {
                step(PlanEvent::Mist{session.control->location()}, plan);
            } else if constexpr (std::is_same_v<M, Message::Held>) {
                lastHeld = session.clock->now();
            } else if constexpr (std::is_same_v<M, Message::SensorAnswered>) {
                // A poll cancelled at the reattach may have posted its last answer.
                if (!away) return true;
                // Only an answer after a missed one brings the session back. For answered,
                // answered, missed, answered, the first two do nothing, the third marks the sensor
                // as gone and tells the owner once, and the fourth reattaches.
                if (m.answered && away->seenGone) return !reattach(plan, false, true);
                if (!m.answered && !away->seenGone) {
                    away->seenGone = true;
                    Log::plan().noticePublic("the sensor is away: it did not answer");
                    updates.send(LiveUpdate::SensorGone{});
                }
            } else if constexpr (std::is_same_v<M, Message::Detach>) {
                detach(plan);
            } else if constexpr (std::is_same_v<M, Message::Reattach>) {
                return !reattach(plan, false);
            }
            return true;
        },
        message.value);
}

// Keeps the data of a message that was queued before the end: frames, statuses and the owner's
// marks. The other kinds are dropped, since they would step the plan or start work in a session
// that is over.
void LiveSession::Runner::takeAfterEnd(Message&& message, bool focused, LoopState& state) {
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Message::Frame>) {
                if (focused) {
                    // Under a focus a frame must pass through the order like those before it.
                    // Frames it lets go are gathered in the released list, not handled on the
                    // spot.
                    state.frames.order.add(RadioFrame{m.radio, std::move(m.frame)},
                                           [&](RadioFrame& frame) { state.frames.released.push_back(std::move(frame)); });
                } else {
                    analyzer.add(m.frame, m.radio);
                }
            } else if constexpr (std::is_same_v<M, Message::Status>) {
                analyzer.addStatus(m.status, m.radio, m.generation);
            } else if constexpr (std::is_same_v<M, Message::Mark>) {
                noteMark(metadata, std::move(m.mark));
            } else if constexpr (std::is_same_v<M, Message::MarkText>) {
                noteMarkText(metadata, m.index, m.text);
            }
        },
        message.value);
}

} // namespace veltrane
