// The discovery step: capA sits on the given channel or sweeps, captures the client's addresses
// and the beacons around, and once the analyzer places the client on a BSS of known channel the
// radios lock and the focus begins.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "sensor/CaptureFilter.hpp"

namespace veltrane {

using planrules::Overloaded;
using Kind = SessionMetadata::Capture::Kind;

// A BSS becomes the client's with more than this many of its frames, unless the options name it.
static constexpr std::int64_t fewestFrames = 2;

void LivePlan::stepDiscovery(const Event& event, Discovery& discovery, Step& s) {
    std::visit(
        Overloaded{
            [&](const Event::Start&) {
                if (!options.channel) {
                    discovery.swept = options.sweepChannels;
                    s.add(Command::Sweep{Radio::capA, options.sweepChannels});
                } else {
                    const auto& channel = *options.channel;
                    s.add(Command::Tune{SensorCommand::Tune{Radio::capA, channel.primaryMHz,
                                                            channel.widthMHz.value_or(20), channel.center1MHz},
                                        SessionMetadata::Tune::Reason::discovery()});
                }
                capture(Radio::capA, Kind::discovery,
                        CaptureFilter::contextExpression(planrules::list(captureAddresses(s))), std::nullopt, s);
                s.add(Command::Mark{Milestone::discovery});
            },
            [&](const Event::Reached& e) {
                if (e.milestone == Milestone::discovery) discovery.started = s.now;
            },
            [&](const Event::Analyzed& e) {
                noteClientFrame(e.frame, e.radio, s);
                if (const auto bssid = bssidOf(e.frame, clientAddresses(s))) discovery.seen[*bssid] += 1;
                auto candidate = options.bssid;
                if (!candidate) {
                    std::int64_t most = fewestFrames;
                    for (const auto& [bssid, frames] : discovery.seen) {
                        if (frames <= most) continue;
                        candidate = bssid;
                        most = frames;
                    }
                }
                if (!candidate) return;
                // Without a channel the step waits for the BSS's beacon or probe response.
                const auto channel = tableChannel(s, *candidate);
                if (!channel) return;
                if (!options.channel) s.add(Command::StopSweep{Radio::capA});
                s.update(Update::Discovered{*candidate, *channel});
                s.add(Command::StopCaptures{});
                discover(*candidate, *channel, s);
            },
            [&](const Event::Hop& e) { discoveryHop(e.hop, discovery, s); },
            [&](const Event::Mist& e) { mist = e.location; },
            [&](const Event::Target& e) { target = e.target; },
            [&](const Event::CaptureEnded& e) { captureEnded(e.radio, e.error, s); },
            [&](const Event::SensorAnswered& e) { sensorAnswered(e.radio, e.ok, s); },
            [&](const Event::RadioUp& e) { radioUpAnswered(e.radio, e.error, s); },
            [&](const Event::TuneRefused& e) { tuneRefused(e.radio, e.command, e.reason, nullptr, s); },
            [&](const Event::SweepEnded& e) {
                std::optional<std::vector<SweepChannel>> channels;
                if (e.radio == Radio::capA) channels = discovery.swept;
                sweepEnded(e.radio, e.error, channels, s);
            },
            [&](const Event::Woke& e) {
                // The sleep does not count against the timeout.
                discovery.started += e.slept;
                s.add(Command::CheckLink{});
            },
            [&](const Event::LinkChecked& e) {
                if (!e.ok) s.add(Command::Fail{LiveError::ConnectionDropped{Radio::capA}});
            },
            [&](const Event::Tick&) {
                if (!(s.now - discovery.started > options.discoveryTimeout)) return;
                if (options.bssid) s.add(Command::Fail{LiveError::NoChannel{*options.bssid}});
                else s.add(Command::Fail{LiveError::ClientNotFound{options.discoveryTimeout}});
            },
            [&](const Event::Frame&) {},
            [&](const Event::CaptureStats&) {},
            [&](const Event::FramesTaken&) {},
            [&](const Event::Detached&) {},
            [&](const Event::Dropped&) {},
            [&](const Event::Reattached&) {},
            [&](const Event::AddressesChanged&) {},
        },
        event.value);
}

void LivePlan::discover(MACAddress bssid, const ChannelInfo& channel, Step& s) {
    lockOn(bssid, channel, s);
    Focus made;
    made.serving = bssid;
    made.started = s.now;
    made.known = captureAddresses(s);
    restartCaptures(made, s);
    s.add(Command::Mark{Milestone::focus});
    focus = std::move(made);
}

void LivePlan::discoveryHop(const SweepHop& hop, Discovery& discovery, Step& s) {
    s.update(Update::Hop{hop});
    if (hop.radio != Radio::capA || !planrules::completesRound(discovery.hops, discovery.swept)) return;
    // A full round: the 6 GHz channels the table now knows join the sweep.
    if (!planrules::widened(discovery.swept, s.analyzer.table.entries, sixGHz)) return;
    discovery.hops = 0;
    s.add(Command::Sweep{Radio::capA, discovery.swept});
}

} // namespace veltrane
