/*
 * Folds each session update into the run's state and then publishes the update itself. Frequent
 * figures (hops, the times radios were heard, the numbers of each second) first gather in
 * pendingTick_, and a Snapshot update moves them into the state in one go. Other updates change
 * the state at once, above all the phase. A Finished update freezes the analysis and starts the
 * judging. Snapshots also steer the reference flow, and a new Wi-Fi address of this computer
 * becomes one more reference address.
 */
#include "live/plan/run/LiveRun.hpp"

#include "live/runner/LiveSession.hpp"

#include <algorithm>

namespace veltrane {
namespace {

// The later of a radio's time and `time`.
void hearLatest(std::map<Radio, double>& heard, Radio radio, double time) {
    // try_emplace leaves an existing entry alone, so the maximum keeps a time from moving
    // backwards: with 12.0 held, a report for 11.5 changes nothing. Two clocks feed this map, the
    // run's own and the time given in a Second update, so reports can come out of order.
    const auto [entry, inserted] = heard.try_emplace(radio, time);
    if (!inserted) entry->second = std::max(entry->second, time);
}

} // namespace

void LiveRun::fold(LiveUpdate update, std::int64_t attempt) {
    // Reports of a replaced attempt, or after the end, are dropped without a trace.
    if (attempt != attempt_ || ended_) return;
    using Phase = LiveState::Phase;
    auto& live = state_.live;
    // Read once, so that everything one update stamps carries the same time.
    const double now = clock_->now();
    // The call operators are const yet change the run, because they write through the references.
    // std::visit needs an overload for each kind of update: a new kind without one does not
    // compile.
    struct Apply {
        LiveRun& run;
        LiveState& live;
        double now;

        void operator()(const LiveUpdate::Radios& u) const { live.sensor = SensorStatus(u.text); }
        void operator()(const LiveUpdate::Clock& u) const { live.clock = u.offset; }
        // Between two snapshots the latest hop wins while the count adds up: three hops leave the
        // third one and a count of 3. The phase does not wait for the snapshot, but stays as it is
        // while a search is held.
        void operator()(const LiveUpdate::Hop& u) const {
            run.pendingTick_.hop = u.hop;
            ++run.pendingTick_.hops;
            if (!live.phase.is<Phase::Discovering>() && !live.search) live.phase = Phase::Discovering{};
        }
        // With the search cleared, the next hop or discovery capture leads to Discovering again
        // and no longer to Searching.
        void operator()(const LiveUpdate::Discovered& u) const {
            live.discovered = u.bssid;
            live.discoveredChannel = u.channel;
            live.search.reset();
        }
        void operator()(const LiveUpdate::Searching& u) const {
            live.search = u.search;
            live.phase = Phase::Searching{};
            run.stopReferenceFlow();
        }
        void operator()(const LiveUpdate::Locked& u) const { live.lock = u.proposal; }
        // Changes no state, but the overload must exist for std::visit, and the update is still
        // published.
        void operator()(const LiveUpdate::Context&) const {}
        // A capture that is not for discovery means Focusing even while a search is held; the
        // search just tells the two discovery phases apart.
        void operator()(const LiveUpdate::Capturing& u) const {
            live.captureKinds[u.radio] = u.kind;
            live.heard[u.radio] = now;
            if (u.kind != SessionMetadata::Capture::Kind::discovery)
                live.phase = Phase::Focusing{};
            else if (live.search)
                live.phase = Phase::Searching{};
            else
                live.phase = Phase::Discovering{};
        }
        void operator()(const LiveUpdate::CaptureStatus& u) const { hearLatest(run.pendingTick_.heard, u.radio, now); }
        void operator()(const LiveUpdate::Learned& u) const {
            live.learned.insert(u.addresses.begin(), u.addresses.end());
        }
        void operator()(const LiveUpdate::Reconnect& u) const { live.reconnectMode = u.reconnect; }
        // A later second replaces an earlier one, but the heard times add up over all of them.
        // With 40 frames on one radio and 0 on another at time 100, the first is heard at 100 and
        // the second keeps its older time.
        void operator()(const LiveUpdate::Second& u) const {
            run.pendingTick_.second = u.second;
            for (const auto& [radio, frames] : u.second.frames)
                if (frames >= 1) hearLatest(run.pendingTick_.heard, radio, u.second.time);
        }
        void operator()(const LiveUpdate::Snapshot& u) const {
            run.flushTick();
            run.steerReferenceFlow(u.analyzer);
        }
        // A failure that repeats with the same text is listed once, unlike the plain warnings
        // below, which are all kept.
        void operator()(const LiveUpdate::RecordingFailed& u) const {
            if (std::find(live.recordingWarnings.begin(), live.recordingWarnings.end(), u.text) ==
                live.recordingWarnings.end())
                live.recordingWarnings.push_back(u.text);
        }
        void operator()(const LiveUpdate::Warning& u) const { live.warnings.push_back(u.text); }
        void operator()(const LiveUpdate::RadioOut& u) const {
            live.warnings.push_back(std::string(rawValue(u.radio)) + " out of the session: " + u.reason);
            live.captureKinds.erase(u.radio);
        }
        // Readings without undervoltage leave the time alone, so it stays that of the latest
        // reading that had it.
        void operator()(const LiveUpdate::Power& u) const {
            live.power = u.power;
            if (u.power.undervoltage == true) live.undervoltage = u.time;
        }
        void operator()(const LiveUpdate::SensorChannels& u) const { live.sensorChannels = u.frequencies; }
        void operator()(const LiveUpdate::Detachable& u) const { live.detachRefusal = u.reason; }
        void operator()(const LiveUpdate::Detached& u) const {
            live.detached = LiveState::Detached{u.since, false, false};
            live.phase = Phase::Detached{};
            run.stopReferenceFlow();
        }
        // Same phase and same end of the reference flow as for Detached; the two flags tell the
        // cases apart.
        void operator()(const LiveUpdate::Dropped& u) const {
            live.detached = LiveState::Detached{u.since, true, true};
            live.phase = Phase::Detached{};
            run.stopReferenceFlow();
        }
        void operator()(const LiveUpdate::Fetched& u) const {
            live.fetching = false;
            live.detachments.push_back(u.detachment);
        }
        void operator()(const LiveUpdate::Finished& u) const {
            // The session empties a folder that received no frame before it reports its end.
            if (live.record && !folderHasRecording(*live.record)) {
                // The return leaves the visitor, not fold: the update is still published, with the
                // run now failed.
                run.endUnrecorded();
                return;
            }
            auto& mist = run.state_.mist;
            if (mist && mist->polling) {
                mist->stopped = now;
                // The poller keeps the first stop: a later finish never moves it.
                if (run.poller_) run.poller_->stopped()->stop(now);
            }
            run.state_.finished = std::make_shared<const Finished>(Finished{u.analyzer, u.metadata});
            live.phase = Phase::Finished{};
            run.stopReferenceFlow();
            live.detached.reset();
            live.fetching = false;
            // endMistPolling does nothing until the phase is Finished and Mist's stop time is set,
            // so this must follow both. It is told not to publish, since fold does so after the
            // visit.
            if (run.cutsOffMist_) {
                run.cutsOffMist_ = false;
                run.endMistPolling(false);
            }
            // The order matters: with captures to replay, startRecordingJudge sets
            // judgingRecording, which makes judgeIfNeeded wait. The other way round, the live
            // analysis would be judged first.
            run.startRecordingJudge(u.metadata);
            run.judgeIfNeeded();
        }
        void operator()(const LiveUpdate::SensorGone&) const {
            if (live.detached) live.detached->gone = true;
        }
        // The phase returns to Focusing from Detached alone; one set by another update meanwhile
        // stays.
        void operator()(const LiveUpdate::Reattached&) const {
            live.detached.reset();
            live.fetching = true;
            if (live.phase.is<Phase::Detached>()) live.phase = Phase::Focusing{};
        }
    };
    std::visit(Apply{*this, live, now}, update.value);
    // Moved from after the visit, as the visitor reads the update by reference.
    publish(Event::Session{std::move(update)});
}

void LiveRun::flushTick() {
    auto& live = state_.live;
    // Taking the tick out empties it, so no hop is added twice: 40 hops and a tick of 3 give 43,
    // and an empty tick after that leaves 43.
    const Tick tick = std::exchange(pendingTick_, Tick{});
    for (const auto& [radio, time] : tick.heard) live.noteHeard(radio, time);
    if (tick.second) {
        live.framesPerSecond = tick.second->frames;
        live.lag = tick.second->lag;
        live.lateFrames = tick.second->late;
    }
    if (tick.hop) {
        live.hop = tick.hop;
        live.hops += tick.hops;
    }
    // Done even for an empty tick, because time passes without reports, and after noteHeard, so
    // that the new times count.
    live.recomputeSilence(clock_->now());
}

void LiveRun::steerReferenceFlow(const SessionAnalyzer& analyzer) {
    if (!flow_ || !options_.referenceFlow) return;
    auto& live = state_.live;
    ReferenceFlow::RunInputs inputs;
    inputs.referenceIsThisMac = live.referenceIsThisMac;
    inputs.focusing = live.phase.is<LiveState::Phase::Focusing>();
    if (analyzer.client) inputs.clientServingBSSID = analyzer.client->servingBSSID();
    if (analyzer.reference) inputs.referenceServingBSSID = analyzer.reference->servingBSSID();
    if (inputs.clientServingBSSID)
        if (const auto entry = analyzer.table.entry(*inputs.clientServingBSSID))
            inputs.bssChannels[*inputs.clientServingBSSID] = entry->channel;
    inputs.macWiFi = live.macWiFi;
    const bool run = ReferenceFlow::shouldRun(inputs);
    // Snapshots keep coming, so the flow is started or stopped just when the answer changes, not
    // each time.
    if (run != live.referenceFlowRunning) {
        if (run)
            flow_->start(*options_.referenceFlow);
        else
            flow_->stop();
        live.referenceFlowRunning = run;
    }
    live.referenceFlowFailing = run && flow_->failing();
}

void LiveRun::noteMacWiFi(const std::optional<MacWiFi>& reading) {
    auto& live = state_.live;
    if (!live.referenceIsThisMac || !reading || !reading->channel || !reading->address) return;
    const MACAddress address = *reading->address;
    if (live.reference == address) return;
    live.reference = address;
    // The configured reference needs no adding. If A is configured and the readings go B, A, B,
    // live.reference follows each, while referenceAddresses_ gets B once.
    if (options_.reference == address) return;
    if (std::find(referenceAddresses_.begin(), referenceAddresses_.end(), address) != referenceAddresses_.end())
        return;
    referenceAddresses_.push_back(address);
    // Without a session the address waits in the list, and attach hands it over.
    if (session_) session_->addReferenceAddress(address);
}

} // namespace veltrane
