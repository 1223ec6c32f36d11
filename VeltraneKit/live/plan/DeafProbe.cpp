// The plan's side of the deaf-radio watch: statistics and frames of a radio locked on the client's
// BSS feed the watch; a deaf radio is tuned away and straight back, and a silence that the AP's TSF
// disowns becomes a stretch the radio heard nothing. Tunes of a radio other than the probe's own,
// its sweeps and its radio-ups start its watch anew.

#include "live/plan/LivePlan.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace veltrane {

using Kind = SessionMetadata::Capture::Kind;

// The probe's step away when no search channel lies in the lock's band.
static constexpr int awayStep = 20; // MHz

const LockProposal::Lock* LivePlan::lockOf(Radio radio, const Focus& focus) const {
    if (focus.search) return nullptr;
    const auto stored = captured.find(radio);
    if (stored == captured.end() || (stored->second.kind != Kind::focus && stored->second.kind != Kind::reconnect))
        return nullptr;
    const auto& lock = radio == Radio::capB ? proposal.capB : proposal.capA;
    if (!lock || !lock->bssid()) return nullptr;
    return &*lock;
}

void LivePlan::noteStats(Radio radio, const veltrane::CaptureStats& stats, const Focus& focus, Step& s) {
    const auto* lock = lockOf(radio, focus);
    if (!lock || !stats.time || !stats.interfaceReceived) return;
    if (!deafWatch.noteStats(radio, *stats.interfaceReceived, *stats.time)) return;
    const auto away = awayChannel(*lock);
    if (!away) return;
    const auto& reason = SessionMetadata::Tune::Reason::deafProbe();
    s.add(Command::Tune{SensorCommand::Tune{radio, *away, 20, std::nullopt}, reason});
    s.add(Command::Tune{lock->tune(), reason});
    deafWatch.startProbe(radio, s.now);
    s.warn(fmt::format("{} hears nothing on {}. Tuned away and back", rawValue(radio), commandText(lock->tune())));
}

void LivePlan::noteFrameGap(const veltrane::Frame& frame, Radio radio, const Focus& focus, Step& s) {
    const auto* lock = frame.typeSubtype == 8 ? lockOf(radio, focus) : nullptr; // beacons only
    const bool servingBeacon = lock && frame.ta && *frame.ta == *lock->bssid();
    const auto gap = deafWatch.noteFrame(radio, frame.tsf, servingBeacon, frame.time);
    if (!gap || !lock) return;
    const auto bssid = *lock->bssid();
    const bool serving = bssid == focus.serving || (lastBSS && lastBSS->bssid == bssid);
    SessionMetadata::DeafRadio deafRadio;
    deafRadio.radio = radio;
    deafRadio.start = s.macTime(gap->start);
    deafRadio.end = s.macTime(gap->end);
    deafRadio.serving = serving;
    deafRadio.pi = *gap;
    s.add(Command::Deaf{deafRadio, SessionAnalyzer::DeafStretch{radio, *gap, serving}});
    s.warn(fmt::format("{} heard nothing for {:.0f} s and hears again after a tune away and back: a gap of the sensor",
                       rawValue(radio), gap->end - gap->start));
}

std::optional<int> LivePlan::awayChannel(const LockProposal::Lock& lock) const {
    const int primary = lock.channel().primaryMHz;
    const auto band = bandFromFrequency(primary);
    if (!band) return std::nullopt;
    const auto passes = [&](int frequency) {
        if (bandFromFrequency(frequency) != band) return false;
        if (proposal.capA && proposal.capA->channel().primaryMHz == frequency) return false;
        if (proposal.capB && proposal.capB->channel().primaryMHz == frequency) return false;
        return *band != Band::ghz6 || sixGHz.contains(frequency);
    };
    std::optional<int> nearest;
    for (const auto& channel : searchChannels) {
        const int frequency = channel.primaryMHz;
        if (!passes(frequency)) continue;
        if (!nearest || std::abs(frequency - primary) < std::abs(*nearest - primary)) nearest = frequency;
    }
    if (nearest) return nearest;
    if (passes(primary + awayStep)) return primary + awayStep;
    if (passes(primary - awayStep)) return primary - awayStep;
    return std::nullopt;
}

void LivePlan::noteCommands(const std::vector<Command>& commands) {
    for (const auto& command : commands) {
        if (const auto* tune = std::get_if<Command::Tune>(&command.value)) {
            const auto* radioTune = std::get_if<SensorCommand::Tune>(&tune->command.value);
            if (radioTune && tune->reason != SessionMetadata::Tune::Reason::deafProbe()) deafWatch.reset(radioTune->radio);
        } else if (const auto* sweep = std::get_if<Command::Sweep>(&command.value)) {
            deafWatch.reset(sweep->radio);
        } else if (const auto* up = std::get_if<Command::RadioUp>(&command.value)) {
            deafWatch.reset(up->radio);
        }
    }
}

} // namespace veltrane
