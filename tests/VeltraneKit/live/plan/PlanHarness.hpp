#pragma once

// A live plan stepped as the runner steps it, over a real session analyzer fed with test-made
// frames: every frame goes through `frame`, the analyzer and `analyzed`; the sensor's clock runs
// half a second ahead of this computer's, so that a time on the wrong clock shows. Builders for the
// commands a test expects, and their printing for failure messages.

#include "live/plan/LivePlan.hpp"
#include "sensor/CaptureFilter.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// A command as a failure message shows it: its log line, with what the line leaves out.
inline void PrintTo(const LivePlan::Command& command, std::ostream* os) {
    if (const auto* mark = std::get_if<LivePlan::Command::Mark>(&command.value)) {
        *os << "mark " << rawValue(mark->milestone);
        return;
    }
    *os << command.logText().value_or("");
    if (const auto* capture = std::get_if<LivePlan::Command::Capture>(&command.value)) {
        *os << " [" << capture->filter << "]";
        if (capture->target) *os << " target " << capture->target->description();
    } else if (const auto* search = std::get_if<LivePlan::Command::SearchStarted>(&command.value)) {
        *os << " lost " << search->search.lost << "/" << search->clientSearch.lost << " started "
            << search->search.started << "/" << search->clientSearch.started;
    } else if (const auto* update = std::get_if<LivePlan::Command::Update>(&command.value)) {
        if (const auto* locked = std::get_if<LivePlan::Update::Locked>(&update->update.value)) {
            for (const auto* lock : {&locked->proposal.capA, &locked->proposal.capB})
                if (*lock) *os << " [" << (*lock)->reason().description() << "]";
        }
    }
}

namespace testing {

using Command = LivePlan::Command;
using Event = LivePlan::Event;
using Update = LivePlan::Update;
using Kind = SessionMetadata::Capture::Kind;
using Reason = SessionMetadata::Tune::Reason;

inline const MACAddress planClient = mac("02:00:00:00:00:c1");
// The client's AP: "lab" on 5 GHz channel 36, 80 MHz around 5210.
inline const MACAddress ap1 = mac("02:00:00:00:0a:01");
// "lab" on 2.4 GHz channel 6: capB's lock, the same SSID on another band.
inline const MACAddress ap2 = mac("02:00:00:00:0b:02");
// "lab" on 5 GHz channel 100, 20 MHz: where the client roams.
inline const MACAddress ap3 = mac("02:00:00:00:0c:03");
// "lab" on 6 GHz channel 5 (5975 MHz), 20 MHz.
inline const MACAddress ap6 = mac("02:00:00:00:0d:04");
inline const MACAddress stranger = mac("02:00:00:00:00:99");
inline const MACAddress broadcast = MACAddress(0xFFFF'FFFF'FFFFull);

inline Elements labElements(std::int64_t channel) {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = channel;
    return e;
}
// 80 MHz on channel 36.
inline Elements wideLab() {
    auto e = labElements(36);
    e.htOperation = HTOperation{36, 1, true};
    e.vhtOperation = VHTOperation{1, 42, 0};
    return e;
}
// 20 MHz on a 6 GHz channel.
inline Elements sixGHzLab(std::int64_t channel) {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    SixGHzOperation six;
    six.primaryChannel = channel;
    six.centerSegment0 = channel;
    HEOperation he;
    he.sixGHz = six;
    e.heOperation = he;
    return e;
}

inline SweepChannel channel(int primary) { return SweepChannel{primary, std::nullopt, std::nullopt}; }
inline std::vector<SweepChannel> channels(const std::vector<int>& primaries) {
    std::vector<SweepChannel> list;
    for (const auto primary : primaries) list.push_back(channel(primary));
    return list;
}

// ---- the commands a test expects ----

inline Command tune(Radio radio, int primary, int width, std::optional<int> centre, const std::string& reason) {
    return Command::Tune{SensorCommand::Tune{radio, primary, width, centre}, Reason(reason)};
}
inline Command tune(Radio radio, int primary, int width, std::optional<int> centre, const Reason& reason) {
    return Command::Tune{SensorCommand::Tune{radio, primary, width, centre}, reason};
}
inline Command sweep(Radio radio, const std::vector<int>& primaries) { return Command::Sweep{radio, channels(primaries)}; }
inline Command stopSweep(Radio radio) { return Command::StopSweep{radio}; }
inline Command stopCapture(Radio radio) { return Command::StopCapture{radio}; }
inline Command stopCaptures() { return Command::StopCaptures{}; }
inline Command capture(Radio radio, Kind kind, std::string filter, std::optional<MACAddress> target = std::nullopt) {
    return Command::Capture{radio, kind, std::move(filter), target};
}
inline Command checkSensor(Radio radio) { return Command::CheckSensor{radio}; }
inline Command radioUp(Radio radio) { return Command::RadioUp{radio}; }
inline Command mark(LivePlan::Milestone milestone) { return Command::Mark{milestone}; }
inline Command update(Update u) { return Command::Update{std::move(u)}; }
inline Command warning(std::string text) { return update(Update::Warning{std::move(text)}); }
inline Command locked(const LockProposal& proposal) { return update(Update::Locked{proposal}); }
inline Command fail(LiveError error) { return Command::Fail{std::move(error)}; }
inline Command checkLink() { return Command::CheckLink{}; }
inline Command finish() { return Command::Finish{}; }

inline std::vector<std::string> logTexts(const std::vector<Command>& commands) {
    std::vector<std::string> texts;
    for (const auto& command : commands) texts.push_back(command.logText().value_or("(mark)"));
    return texts;
}

// The kind of each command, for the tests of order alone.
template <class Case>
bool is(const Command& command) {
    return std::holds_alternative<Case>(command.value);
}

inline LiveOptions planOptions() {
    LiveOptions options(planClient);
    options.sweepChannels = channels({5180, 5500, 2437});
    return options;
}

struct PlanHarness {
    explicit PlanHarness(LiveOptions options = planOptions(), std::vector<Radio> radios = {Radio::capA, Radio::capB},
                         std::vector<SweepChannel> searchChannels = channels({2412, 2437, 5180, 5500, 5745}),
                         std::set<int> sixGHz = {5975, 6035})
        : analyzer(std::set<MACAddress>{options.client}, std::nullopt),
          clock(std::vector<ClockOffset>{ClockOffset{0.5, 0.001, 900}}),
          plan(options, std::move(radios), std::move(searchChannels), std::move(sixGHz), options.roamTarget) {}

    SessionAnalyzer analyzer;
    ClockModel clock;
    double now = 1000; ///< this computer's time
    LivePlan plan;
    std::map<Radio, std::int64_t> numbers;

    // The sensor's time now.
    double pi() const { return clock.sensorTime(now); }

    std::vector<Command> step(const Event& event) { return plan.step(event, now, clock, analyzer); }
    std::vector<Command> tick() { return step(Event::Tick{}); }
    std::vector<Command> framesTaken() { return step(Event::FramesTaken{}); }

    // A frame numbered on its radio, at the sensor's time now unless it has one, with a signal.
    Frame made(const FrameBuilder& builder, Radio radio) {
        Frame frame = builder;
        frame.number = ++numbers[radio];
        if (frame.time == 0) frame.time = pi();
        if (!frame.signal) frame.signal = -55;
        return frame;
    }
    // Into the analyzer only, the plan not stepped: what the analyzer knew before the test.
    void hear(const FrameBuilder& builder, Radio radio = Radio::capA) { analyzer.add(made(builder, radio), radio); }
    // The runner's road of a frame: `frame`, the analyzer, `analyzed`; the commands of both steps.
    std::vector<Command> frame(const FrameBuilder& builder, Radio radio = Radio::capA) {
        const auto f = made(builder, radio);
        auto commands = step(Event::Frame{radio, f});
        analyzer.add(f, radio);
        const auto more = step(Event::Analyzed{radio, f});
        commands.insert(commands.end(), more.begin(), more.end());
        return commands;
    }

    void beacon(MACAddress bssid, Elements elements, int frequency, std::int64_t signal = -50, Radio radio = Radio::capA) {
        hear(FrameBuilder::beacon(bssid, std::move(elements)).frequency(frequency).signal(signal), radio);
    }
    // The beacons of the client's AP and of capB's lock.
    void networks() {
        beacon(ap1, wideLab(), 5180);
        beacon(ap2, labElements(6), 2437, -60);
    }
    // Data from the client to `bssid` on a frequency.
    FrameBuilder uplink(MACAddress bssid, int frequency) {
        return FrameBuilder::data(bssid, plan.options.client, bssid).frequency(frequency);
    }

    // Discovery started and its mark reached.
    std::vector<Command> start() {
        auto commands = step(Event::Start{});
        step(Event::Reached{LivePlan::Milestone::discovery});
        return commands;
    }
    // From a fresh plan to a focus on ap1 with capB locked on ap2: the commands of the frame that
    // made the focus.
    std::vector<Command> focus() {
        networks();
        start();
        frame(uplink(ap1, 5180));
        frame(uplink(ap1, 5180));
        auto commands = frame(uplink(ap1, 5180));
        step(Event::Reached{LivePlan::Milestone::focus});
        return commands;
    }

    // ---- the texts the plan builds from the analysis ----

    std::vector<MACAddress> captureAddresses() const {
        std::set<MACAddress> all = analyzer.client->clientAddresses();
        if (analyzer.reference) all.insert(analyzer.reference->clientAddresses().begin(), analyzer.reference->clientAddresses().end());
        return {all.begin(), all.end()};
    }
    std::string focusFilter(MACAddress serving, std::optional<MACAddress> roamTarget, bool join = false) const {
        const auto& t = analyzer.table;
        const auto mlo = analyzer.client->mlo();
        const auto watched = CaptureFilter::watchedAddresses(serving, t.entries, t.mlds, mlo, roamTarget);
        const auto senders = CaptureFilter::apAddresses(serving, t.entries, t.mlds, mlo, roamTarget);
        if (join) return CaptureFilter::joinExpression(captureAddresses(), watched, senders);
        return CaptureFilter::expression(captureAddresses(), watched, senders);
    }
    std::string joinFilter(MACAddress serving, std::optional<MACAddress> roamTarget) const {
        return focusFilter(serving, roamTarget, true);
    }
    std::string contextFilter() const { return CaptureFilter::contextExpression(captureAddresses()); }
};

} // namespace testing
} // namespace veltrane
