// The sensor away from the session: its own recorder holds the claim and records with the
// session's filters, after the user's Detach or a dropped connection, until the session takes it
// back (or ends). All of it runs on the loop's thread; the poll and the fetch are tasks that only
// post messages.

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/BoundedLink.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/SensorWatches.hpp"
#include "sensor/ClockSync.hpp"
#include "sensor/RecordListing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

using Detachment = SessionMetadata::Detachment;

namespace {

// The recorder's state named when the sensor lost its power or the recorder was killed: its files
// have no end line.
constexpr const char* restartedReason = "cut";

// A sensor command that the session's own stop or the consumer's leaving cut short is no failure of
// the sensor: it ends what runs.
bool endsTheRun(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LiveSession::Stopped&) {
        return true;
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<const SensorLink> LiveSession::Runner::probeLink() const {
    return std::make_shared<BoundedLink>(session.link->forSession(session.options.claim.session), session.sensorBound,
                                         std::make_shared<RunControl>());
}

LiveSession::Watched LiveSession::Runner::watchedNow(const LivePlan& plan) const {
    // During a client search the radios watch no access point of the client's.
    if (!plan.focus || plan.focus->search) return {};
    std::vector<Detachment::WatchedBSS> list;
    for (const Radio radio : plan.radios) {
        const auto captured = plan.captured.find(radio);
        if (captured == plan.captured.end()) continue;
        const auto kind = captured->second.kind;
        if (kind != SessionMetadata::Capture::Kind::focus && kind != SessionMetadata::Capture::Kind::reconnect) continue;
        const auto& lock = radio == Radio::capA ? plan.proposal.capA : plan.proposal.capB;
        if (!lock || !lock->bssid()) continue;
        const MACAddress& bssid = *lock->bssid();
        const bool serving = bssid == plan.focus->serving || (plan.lastBSS && bssid == plan.lastBSS->bssid);
        list.push_back({radio, bssid, serving});
    }
    return Watched(list);
}

void LiveSession::Runner::dropped(LivePlan& plan) {
    if (away) return;
    const double now = session.clock->now();
    // The sensor is known to have held the claim until its last confirmation, no longer.
    const double at = lastHeld ? std::min(now, *lastHeld) : now;

    std::map<Radio, std::uint64_t> positions;
    if (!recentPositions.empty()) positions = recentPositions.front();
    for (const Radio radio : plan.radios) {
        if (positions.contains(radio)) continue;
        const auto recorder = recorders.find(radio);
        positions[radio] = recorder != recorders.end() && recorder->second ? recorder->second->end() : 0;
    }

    if (holding) {
        Reaper::shared().adopt(std::move(*holding));
        holding.reset();
    }
    armed.reset();
    recentPositions.clear();

    LiveSession::Watched watched = watchedNow(plan);
    Detachment detachment = Detachment::beginning(at, metadata.clock.sensorTime(at));
    detachment.cause = "dropped";
    detachment.watched = watched.list();
    if (!metadata.detachments) metadata.detachments.emplace();
    metadata.detachments->push_back(detachment);
    const std::size_t index = metadata.detachments->size() - 1;
    analyzer.addAway(detachment.piStart, std::max(detachment.piStart, metadata.clock.sensorTime(now)));

    step(LivePlan::Event::Dropped{}, plan);

    away.emplace();
    away->index = index;
    away->positions = std::move(positions);
    away->seenGone = true;
    away->poll = pollSensor(session.clock, link, post);
    away->watched = std::move(watched);
    Log::plan().error("the connection to the sensor dropped at {:.3f}: its recorder records on", at);
    persist();
    updates.send(LiveUpdate::Dropped{at});
}

void LiveSession::Runner::detach(LivePlan& plan) {
    if (auto reason = detachRefusal(plan)) {
        updates.send(LiveUpdate::Warning{"No Detach: " + *reason});
        return;
    }
    try {
        const ClockOffset offset = ClockSync::measure(*link, 5, *session.clock, cancelled);
        metadata.clock.add(offset);
        updates.send(LiveUpdate::Clock{offset});
    } catch (const std::exception&) {
        if (endsTheRun(std::current_exception())) throw;
        // The stretch is dated with the measurements the session has.
    }

    std::map<Radio, std::uint64_t> positions;
    for (const Radio radio : plan.radios) {
        const auto recorder = recorders.find(radio);
        positions[radio] = recorder != recorders.end() && recorder->second ? recorder->second->end() : 0;
    }

    try {
        link->run(SensorCommand::RecordStart{session.options.claim.session, plan.captureFilters()}, cancelled);
    } catch (const std::exception& error) {
        if (endsTheRun(std::current_exception())) throw;
        Log::plan().errorPublic(std::string("Detach: the recorder did not start: ") + error.what());
        updates.send(LiveUpdate::Warning{"The sensor’s recorder did not start, so the sensor stays attached: " +
                                         Log::oneLine(error.what())});
        return;
    }

    // The recorder has taken the claim over: the session's own claim has ended on the sensor.
    if (holding) {
        Reaper::shared().adopt(std::move(*holding));
        holding.reset();
    }
    armed.reset();
    recentPositions.clear();

    const double now = session.clock->now();
    LiveSession::Watched watched = watchedNow(plan);
    Detachment detachment = Detachment::beginning(now, metadata.clock.sensorTime(now));
    detachment.watched = watched.list();
    if (!metadata.detachments) metadata.detachments.emplace();
    metadata.detachments->push_back(detachment);
    const std::size_t index = metadata.detachments->size() - 1;
    // The span grows with the ticks and closes at the reattach.
    analyzer.addAway(detachment.piStart, detachment.piStart);

    step(LivePlan::Event::Detached{}, plan);

    away.emplace();
    away->index = index;
    away->positions = std::move(positions);
    away->seenGone = false;
    away->poll = pollSensor(session.clock, link, post);
    away->watched = std::move(watched);
    Log::plan().noticePublic("the sensor detached: its recorder holds the claim");
    persist();
    updates.send(LiveUpdate::Detached{now});
}

bool LiveSession::Runner::reattach(LivePlan& plan, bool atEnd, bool automatic) {
    if (!away) return false;
    const std::string& name = session.options.claim.session;
    // The session's own link is cut off by its stop, which has come when the session ends.
    const std::shared_ptr<const SensorLink> probe = probeLink();
    const std::shared_ptr<const SensorLink> commands = atEnd ? probe : link;

    ClockOffset measured;
    try {
        measured = ClockSync::measure(*commands, 5, *session.clock, cancelled);
    } catch (const std::exception&) {
        if (endsTheRun(std::current_exception())) throw;
        if (atEnd) return false;
        if (!automatic || !away->toldNoAnswer) updates.send(LiveUpdate::Warning{"Reattach: the sensor does not answer yet"});
        if (automatic) away->toldNoAnswer = true;
        return false;
    }

    bool restarted = false;
    // A recorder the sensor refused or that gave up is no restart: the clock goes on, but the
    // session says what was not recorded.
    std::optional<std::string> unrecorded;
    try {
        const auto states = RecordListing::parseSessions(commands->run(SensorCommand::RecordSessions{}, cancelled));
        if (const auto state = states.find(name); state != states.end()) {
            if (const auto* ended = std::get_if<RecordListing::State::Ended>(&state->second.value))
                restarted = ended->reason == restartedReason;
            unrecorded = recorderNotRecording(state->second);
        }
    } catch (const std::exception&) {
        if (endsTheRun(std::current_exception())) throw;
        // Without an answer the sensor counts as not restarted.
    }

    Away stretch = std::move(*away);
    away.reset();
    Reaper::shared().adopt(std::move(stretch.poll));

    if (!atEnd) {
        surveyGone = false;
        if (survey) {
            Reaper::shared().adopt(std::move(survey->task));
            survey.reset();
        }
        followSurvey();
    }

    const bool known = metadata.detachments && stretch.index < metadata.detachments->size();
    if (restarted) {
        // The sensor's clock started afresh: it says nothing of the clock the session measured.
        if (known) (*metadata.detachments)[stretch.index].clockAfter = measured;
        Log::plan().error("Reattach: the recorder ended without its end, the Pi restarted; its clock {:+.4f} s from "
                          "the Mac now, kept out of the clock model",
                          measured.offset);
    } else {
        metadata.clock.add(measured);
        updates.send(LiveUpdate::Clock{measured});
    }

    const double now = session.clock->now();
    if (known) {
        auto& detachment = (*metadata.detachments)[stretch.index];
        detachment.end = now;
        detachment.piEnd = metadata.clock.sensorTime(now);
        analyzer.addAway(detachment.piStart, *detachment.piEnd);
    }

    if (!atEnd && !restarted) step(LivePlan::Event::Reattached{}, plan);

    try {
        // The claim under the same session name ends the sensor's recorder.
        claim(atEnd);
    } catch (const std::exception& error) {
        if (endsTheRun(std::current_exception())) {
            // The owner's own stop, or nobody listening: nothing to warn of, but the stretch
            // must not read as fetched.
            if (known)
                (*metadata.detachments)[stretch.index].failure =
                    "the session ended before the sensor was claimed back, so its recording stayed on the sensor";
            persist();
            throw;
        }
        const std::string text = "the sensor could not be claimed back (" + Log::oneLine(error.what()) +
                                 "), so its recording stayed on the sensor";
        if (known) (*metadata.detachments)[stretch.index].failure = text;
        Log::plan().errorPublic("Reattach: " + text);
        updates.send(LiveUpdate::Warning{"Reattach: " + text});
        persist();
        throw;
    }

    if (unrecorded) {
        if (known) (*metadata.detachments)[stretch.index].failure = *unrecorded;
        Log::plan().errorPublic("Reattach: " + *unrecorded);
        std::string text = *unrecorded;
        text.front() = 'T';
        updates.send(LiveUpdate::Warning{text + "."});
    }
    Log::plan().noticePublic("the sensor reattached: its recorder’s files are fetched");
    fetching = std::make_unique<FetchTask>(runFetch(probe, name, recorders, stretch.positions, stretch.watched,
                                                    session.clock, stretch.index, true, post));
    if (restarted) {
        metadata.failure = "the sensor lost its power while it was away, so its recording is fetched and the session ended";
        updates.send(LiveUpdate::Warning{"The sensor lost its power while it was away. Its recording is fetched and the "
                                         "session ends. Start a new session to go on."});
    }
    persist();
    if (!restarted) updates.send(LiveUpdate::Reattached{});
    return restarted;
}

void LiveSession::Runner::endAway() {
    if (!away) return;
    const std::size_t index = away->index;
    Reaper::shared().adopt(std::move(away->poll));
    away.reset();
    if (metadata.detachments && index < metadata.detachments->size())
        (*metadata.detachments)[index].failure =
            "the session ended with the sensor away, so its recording stayed on the sensor";
}

void LiveSession::Runner::settleAway(LivePlan& plan) {
    if (away) {
        if (sensorAnswers(probeLink(), session.clock, sensorProbeLimit, cancelled)) {
            try {
                reattach(plan, true);
            } catch (const std::exception&) {
                // The stretch stays as the reattach left it; the session ends either way.
            }
        }
        if (away) {
            endAway();
            updates.send(LiveUpdate::Warning{"The session ended with the sensor away. Its recording stayed on the sensor"});
        }
    }
    settleFetch(true);
}

void LiveSession::Runner::settleFetch(bool waits) {
    if (!fetching) return;
    // Nobody waits for a run whose consumer has gone.
    std::jthread limit;
    if (waits && !cancelled.stop_requested())
        limit = limitFetch(session.clock, fetching->thread.get_stop_source());
    else
        fetching->thread.request_stop();
    try {
        fetchSummary(fetching->fetch.get());
    } catch (const std::exception&) {
        // A fetch that gave no result leaves the detachment as it stands.
    }
    if (limit.joinable()) Reaper::shared().adopt(std::move(limit));
    if (fetching) {
        Reaper::shared().adopt(std::move(fetching->thread));
        fetching.reset();
    }
}

} // namespace veltrane
