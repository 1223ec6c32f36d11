// How the plan recovers from what fails on the sensor: a capture that ends is stopped and the
// sensor asked before it starts again; one that ends again within 10 s gets one radio-up; a capB
// that still fails is taken out while capA carries on alone; a sweep is restarted once in 10 s; a
// refused tune puts the radio back where it was. What cannot be repaired fails the session.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "sensor/CaptureFilter.hpp"

#include <algorithm>

namespace veltrane {

using Kind = SessionMetadata::Capture::Kind;

// An end this soon after the last restart is the same failure again.
static constexpr double againWithin = 10; // s

static std::string radioName(Radio radio) { return std::string(rawValue(radio)); }

void LivePlan::captureEnded(Radio radio, const std::optional<std::string>& error, Step& s) {
    const auto restart = restarted.find(radio);
    if (restart == restarted.end() || !(s.now - restart->second < againWithin)) {
        s.add(Command::StopCapture{radio});
        s.add(Command::CheckSensor{radio});
        return;
    }
    const auto text = error.value_or("the stream ended");
    if (!radiosUp.contains(radio)) {
        radiosUp.insert(radio);
        s.add(Command::RadioUp{radio});
        return;
    }
    if (radio == Radio::capB && uses(Radio::capA))
        takeRadioOut(Radio::capB, "its capture ended again after veltrane-radio up: " + text, s);
    else
        s.add(Command::Fail{LiveError::CaptureEnded{radio, text}});
}

void LivePlan::sensorAnswered(Radio radio, bool ok, Step& s) {
    if (!ok) return s.add(Command::Fail{LiveError::ConnectionDropped{radio}});
    restartStored(radio, s);
}

void LivePlan::radioUpAnswered(Radio radio, const std::optional<std::string>& error, Step& s) {
    if (!error) return restartStored(radio, s);
    const auto text = "veltrane-radio up failed: " + *error;
    if (radio == Radio::capB && uses(Radio::capA)) takeRadioOut(Radio::capB, text, s);
    else s.add(Command::Fail{LiveError::CaptureEnded{radio, text}});
}

void LivePlan::restartStored(Radio radio, Step& s) {
    const auto stored = captured.find(radio);
    if (stored == captured.end()) return;
    s.add(Command::Capture{radio, stored->second.kind, stored->second.filter, stored->second.target});
    restarted[radio] = s.now;
}

void LivePlan::sweepEnded(Radio radio, const std::optional<std::string>& error,
                          const std::optional<std::vector<SweepChannel>>& channels, Step& s) {
    if (!channels || channels->empty()) return;
    const auto text = error.value_or("it ended");
    const auto restart = sweepRestarted.find(radio);
    if (restart == sweepRestarted.end() || !(s.now - restart->second < againWithin)) {
        sweepRestarted[radio] = s.now;
        s.add(Command::Sweep{radio, *channels});
        return;
    }
    sweepRestarted.erase(restart);
    if (radio == Radio::capA) return s.add(Command::Fail{LiveError::SweepEnded{Radio::capA, text}});
    context.reset();
    s.warn("capB\u2019s sweep for a roam target ended again (" + text + "). capB stays without a lock");
}

void LivePlan::tuneRefused(Radio radio, const SensorCommand& command, const std::string& message, Focus* focus,
                           Step& s) {
    const auto what = commandText(command);
    const auto& lock = radio == Radio::capB ? proposal.capB : proposal.capA;
    if (const auto watch = deafWatch.radios.find(radio);
        watch != deafWatch.radios.end() && watch->second.probe && lock) {
        // The probe's tune away: the radio stays where it is, and is not probed again for now.
        watch->second.probe.reset();
        watch->second.spent = true;
        s.warn(radioName(radio) + " stays on " + commandText(lock->tune()) + " without the probe. The sensor refused " +
               what + " (" + message + ")");
        return;
    }
    const bool searching = focus && focus->search;
    if (radio == Radio::capB) {
        if (const auto* tune = std::get_if<SensorCommand::Tune>(&command.value)) refusedCapB.insert(tune->primaryMHz);
        const auto before = capBBefore.value_or(CapBBefore{});
        capBBefore.reset();
        auto restore = searching ? proposal.capB : before.lock;
        // Back to the very tune that was refused would only be refused again.
        if (restore && command == restore->tune()) restore.reset();
        s.add(Command::StopCapture{Radio::capB});
        std::string phrase = "without a lock";
        if (restore) {
            s.add(Command::Tune{restore->tune(), SessionMetadata::Tune::Reason("back, the sensor refused " + what)});
            phrase = "on " + commandText(restore->tune());
        }
        s.warn("capB stays " + phrase + ". The sensor refused " + what + " (" + message + ")");
        if (searching) {
            focus->search->holding.reset();
            capture(Radio::capB, Kind::discovery,
                    CaptureFilter::contextExpression(planrules::list(captureAddresses(s))), std::nullopt, s);
            return;
        }
        proposal.capB = restore;
        roamTarget = restore ? before.roamTarget : std::nullopt;
        pendingTarget.reset();
        s.update(Update::Locked{proposal});
        if (!focus) return;
        if (!restore && !context && uses(Radio::capB)) startContext(s);
        restartCaptures(*focus, s);
        return;
    }
    if (searching && std::holds_alternative<LiveSearch::Attempt::Mist>(focus->search->attempt.value)) {
        s.warn("capA could not go to " + what + ", where Mist placed the client (" + message + "). It sweeps");
        s.add(Command::StopCapture{Radio::capA});
        sweepSearch(*focus->search, s);
        capture(Radio::capA, Kind::discovery, CaptureFilter::contextExpression(planrules::list(captureAddresses(s))),
                std::nullopt, s);
        return;
    }
    s.add(Command::Fail{LiveError::TuneRefused{shellLine(command), message}});
}

void LivePlan::takeRadioOut(Radio radio, const std::string& reason, Step& s) {
    radios.erase(std::remove(radios.begin(), radios.end(), radio), radios.end());
    proposal.capB.reset();
    roamTarget.reset();
    context.reset();
    pendingTarget.reset();
    captured.erase(radio);
    restarted.erase(radio);
    s.add(Command::StopSweep{radio});
    s.add(Command::StopCapture{radio});
    s.update(Update::RadioOut{radio, reason});
    s.update(Update::Locked{proposal});
}

} // namespace veltrane
