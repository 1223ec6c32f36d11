#pragma once

// The decision core of a live capture. For every event of the session (a frame, a statistics line,
// a sweep hop, a Mist location, a refusal of the sensor, a tick, ...) the live session runner steps
// the plan with the time of this computer, the sensor's clock model and the session analyzer; the
// plan changes itself and returns the commands the runner carries out on the sensor, in order, and
// logs with the texts below.
//
// capA finds the client (discovery: it sweeps or sits on a given channel) and then follows its
// serving BSS (focus); during a search for a lost client it sweeps or goes where Mist places the
// client. capB locks on a roam target or a neighbour of the serving BSS, sweeps context channels
// without a lock, and holds the client's last channel during a search. The plan restarts what fails
// on the sensor and probes radios that have gone deaf.
//
// A plain value owned by the runner's one loop: one step at a time, no lock. It reads the analyzer
// and the clock model and never changes them, reads no clock of its own, talks to nothing and never
// throws: a failure it sees becomes a `fail` command.

#include "analysis/channels/ChannelInfo.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "live/plan/DeafWatch.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/runner/values/LiveError.hpp"
#include "live/runner/values/LiveOptions.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "mist/MistLocation.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorCommand.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

struct LivePlan {
    // A point of the session that a `mark` announces and the runner answers with `reached`.
    enum class Milestone { discovery, focus, mistChannel };

    // What the plan is stepped with, cases in order.
    struct Event {
        // A frame as captured, before the analyzer took it.
        struct Frame {
            Radio radio = Radio::capA;
            veltrane::Frame frame;
            friend bool operator==(const Frame&, const Frame&) = default;
        };
        // A frame after the analyzer took it.
        struct Analyzed {
            Radio radio = Radio::capA;
            veltrane::Frame frame;
            friend bool operator==(const Analyzed&, const Analyzed&) = default;
        };
        // A statistics line of a capture.
        struct CaptureStats {
            Radio radio = Radio::capA;
            veltrane::CaptureStats stats;
            friend bool operator==(const CaptureStats&, const CaptureStats&) = default;
        };
        struct Hop {
            SweepHop hop;
            friend bool operator==(const Hop&, const Hop&) = default;
        };
        // A new place of the client from Mist; none: Mist places it nowhere.
        struct Mist {
            std::optional<MistLocation> location;
            friend bool operator==(const Mist&, const Mist&) = default;
        };
        // The user chose capB's roam target; none: automatic.
        struct Target {
            std::optional<RoamTarget> target;
            friend bool operator==(const Target&, const Target&) = default;
        };
        struct CaptureEnded {
            Radio radio = Radio::capA;
            std::optional<std::string> error;
            friend bool operator==(const CaptureEnded&, const CaptureEnded&) = default;
        };
        struct Reached {
            Milestone milestone = Milestone::discovery;
            friend bool operator==(const Reached&, const Reached&) = default;
        };
        // The answer to `checkSensor`.
        struct SensorAnswered {
            Radio radio = Radio::capA;
            bool ok = false;
            friend bool operator==(const SensorAnswered&, const SensorAnswered&) = default;
        };
        // The sensor refused a tune, sweep or other radio command.
        struct TuneRefused {
            Radio radio = Radio::capA;
            SensorCommand command;
            std::string reason;
            friend bool operator==(const TuneRefused&, const TuneRefused&) = default;
        };
        struct SweepEnded {
            Radio radio = Radio::capA;
            std::optional<std::string> error;
            friend bool operator==(const SweepEnded&, const SweepEnded&) = default;
        };
        // This computer woke after sleeping `slept` seconds.
        struct Woke {
            double slept = 0;
            friend bool operator==(const Woke&, const Woke&) = default;
        };
        // The answer to `checkLink`.
        struct LinkChecked {
            bool ok = false;
            friend bool operator==(const LinkChecked&, const LinkChecked&) = default;
        };
        // The answer to `radioUp`.
        struct RadioUp {
            Radio radio = Radio::capA;
            std::optional<std::string> error;
            friend bool operator==(const RadioUp&, const RadioUp&) = default;
        };
        struct Start {
            friend bool operator==(const Start&, const Start&) = default;
        };
        // The runner handed a batch of frames to the analyzer.
        struct FramesTaken {
            friend bool operator==(const FramesTaken&, const FramesTaken&) = default;
        };
        struct Tick {
            friend bool operator==(const Tick&, const Tick&) = default;
        };
        // The user asks to detach the sensor.
        struct Detached {
            friend bool operator==(const Detached&, const Detached&) = default;
        };
        // The connection to the sensor dropped.
        struct Dropped {
            friend bool operator==(const Dropped&, const Dropped&) = default;
        };
        struct Reattached {
            friend bool operator==(const Reattached&, const Reattached&) = default;
        };
        // The client's or the reference client's addresses changed.
        struct AddressesChanged {
            friend bool operator==(const AddressesChanged&, const AddressesChanged&) = default;
        };

        using Value = std::variant<Frame, Analyzed, CaptureStats, Hop, Mist, Target, CaptureEnded, Reached,
                                   SensorAnswered, TuneRefused, SweepEnded, Woke, LinkChecked, RadioUp, Start,
                                   FramesTaken, Tick, Detached, Dropped, Reattached, AddressesChanged>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Event(Case event) : value(std::move(event)) {}

        // The log line of the event: "frame capA #12", "tick", or its remark ("" without one).
        std::string logText() const;
        // The text of a notable event; none for frames, statistics, batches, ticks and good hops.
        std::optional<std::string> remark() const;

        friend bool operator==(const Event&, const Event&) = default;
    };

    // What the plan reports to the live run, cases in order; each is the live update of its name,
    // with the same payload.
    struct Update {
        using Discovered = LiveUpdate::Discovered; ///< the client was placed on a BSS
        using Searching = LiveUpdate::Searching;
        using Locked = LiveUpdate::Locked;   ///< the radios' locks changed
        using Context = LiveUpdate::Context; ///< a context sweep of `channels` channels runs on the radio
        using Learned = LiveUpdate::Learned;
        using Reconnect = LiveUpdate::Reconnect;
        using Hop = LiveUpdate::Hop;
        using Warning = LiveUpdate::Warning;
        using RadioOut = LiveUpdate::RadioOut;

        using Value = std::variant<Discovered, Searching, Locked, Context, Learned, Reconnect, Hop, Warning, RadioOut>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Update(Case update) : value(std::move(update)) {}

        std::string logText() const;
        LiveUpdate liveUpdate() const;

        friend bool operator==(const Update&, const Update&) = default;
    };

    // What the runner is to do, cases in order; the runner carries them out in the order given.
    struct Command {
        // Always a tune of the sensor command's `Tune` form.
        struct Tune {
            SensorCommand command;
            SessionMetadata::Tune::Reason reason;
            friend bool operator==(const Tune&, const Tune&) = default;
        };
        struct Sweep {
            Radio radio = Radio::capA;
            std::vector<SweepChannel> channels;
            friend bool operator==(const Sweep&, const Sweep&) = default;
        };
        struct StopSweep {
            Radio radio = Radio::capA;
            friend bool operator==(const StopSweep&, const StopSweep&) = default;
        };
        struct StopCapture {
            Radio radio = Radio::capA;
            friend bool operator==(const StopCapture&, const StopCapture&) = default;
        };
        struct Capture {
            Radio radio = Radio::capA;
            SessionMetadata::Capture::Kind kind = SessionMetadata::Capture::Kind::discovery;
            std::string filter;
            std::optional<MACAddress> target;
            friend bool operator==(const Capture&, const Capture&) = default;
        };
        // Ask the sensor whether the radio still works; answered by `sensorAnswered`.
        struct CheckSensor {
            Radio radio = Radio::capA;
            friend bool operator==(const CheckSensor&, const CheckSensor&) = default;
        };
        // Bring the radio up again; answered by `radioUp`.
        struct RadioUp {
            Radio radio = Radio::capA;
            friend bool operator==(const RadioUp&, const RadioUp&) = default;
        };
        // Answered by `reached`.
        struct Mark {
            Milestone milestone = Milestone::discovery;
            friend bool operator==(const Mark&, const Mark&) = default;
        };
        struct SearchStarted {
            SessionMetadata::Search search;
            SessionAnalyzer::ClientSearch clientSearch;
            friend bool operator==(const SearchStarted&, const SearchStarted&) = default;
        };
        // The search found the client.
        struct SearchEnded {
            SessionMetadata::Search search;
            SessionAnalyzer::ClientSearch clientSearch;
            friend bool operator==(const SearchEnded&, const SearchEnded&) = default;
        };
        // A stretch in which a radio heard nothing.
        struct Deaf {
            SessionMetadata::DeafRadio deafRadio;
            SessionAnalyzer::DeafStretch stretch;
            friend bool operator==(const Deaf&, const Deaf&) = default;
        };
        struct Update {
            LivePlan::Update update;
            friend bool operator==(const Update&, const Update&) = default;
        };
        // End the session with the error.
        struct Fail {
            LiveError error;
            friend bool operator==(const Fail&, const Fail&) = default;
        };
        struct StopCaptures {
            friend bool operator==(const StopCaptures&, const StopCaptures&) = default;
        };
        // Answered by `linkChecked`.
        struct CheckLink {
            friend bool operator==(const CheckLink&, const CheckLink&) = default;
        };
        // End the session normally.
        struct Finish {
            friend bool operator==(const Finish&, const Finish&) = default;
        };

        using Value = std::variant<Tune, Sweep, StopSweep, StopCapture, Capture, CheckSensor, RadioUp, Mark,
                                   SearchStarted, SearchEnded, Deaf, Update, Fail, StopCaptures, CheckLink, Finish>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Command(Case command) : value(std::move(command)) {}

        // The log line; none for `mark`.
        std::optional<std::string> logText() const;
        // The radio a sensor command of this case works on: a radio's tune, sweep, stop of a sweep
        // or capture, capture, check or radio-up. None for the others: records, reports, session
        // commands and a tune that is not a radio's.
        std::optional<Radio> radio() const;

        friend bool operator==(const Command&, const Command&) = default;
    };

    // Finding the client from a cold start.
    struct Discovery {
        double started = 0; ///< when discovery began; moved later by every sleep of this computer
        std::vector<SweepChannel> swept; ///< what capA sweeps; empty on a given channel
        std::int64_t hops = 0;           ///< capA's hops since the list last grew
        std::map<MACAddress, std::int64_t> seen; ///< client frames per BSSID
        friend bool operator==(const Discovery&, const Discovery&) = default;
    };

    // A moment of the client on both clocks.
    struct Heard {
        double mac = 0; ///< this computer's time
        double pi = 0;  ///< the sensor's time
        friend bool operator==(const Heard&, const Heard&) = default;
    };

    // The search for a lost client.
    struct Search {
        Heard lost;         ///< when the client was last heard
        double began = 0;   ///< this computer's time the search began
        double started = 0; ///< the sensor's time the search began
        MACAddress serving; ///< the BSSID the client was lost on
        std::optional<ChannelInfo> lostOn;
        std::optional<ChannelInfo> holding; ///< the channel capB holds meanwhile
        LiveSearch::Attempt attempt{LiveSearch::Attempt::Sweep{}};
        std::optional<double> onMist; ///< when capA went to a Mist channel; none while it sweeps
        std::vector<MistLocation> tried;
        std::vector<SweepChannel> swept; ///< what capA sweeps
        std::int64_t hops = 0;
        std::map<MACAddress, std::int64_t> seen; ///< client frames per BSSID during the search
        friend bool operator==(const Search&, const Search&) = default;
    };

    // What the frames since the last batch tell of the client's arrival.
    struct Arrival {
        // Where a search found the client.
        struct Found {
            MACAddress bssid;
            ChannelInfo channel;
            double time = 0; ///< sensor time
            friend bool operator==(const Found&, const Found&) = default;
        };
        bool capB = false; ///< capB decoded a management frame of the client
        std::optional<Found> found;
        friend bool operator==(const Arrival&, const Arrival&) = default;
    };

    // Following the client once it is placed.
    struct Focus {
        MACAddress serving; ///< the BSSID capA follows
        double started = 0;
        std::set<MACAddress> known; ///< the addresses the focus captures were built for
        bool reconnecting = false;  ///< the focus captures use the join filter
        std::optional<Search> search;
        Arrival arrival;
        friend bool operator==(const Focus&, const Focus&) = default;
    };

    // capB's context sweep.
    struct Context {
        std::vector<SweepChannel> channels; ///< never empty
        std::int64_t hops = 0;
        friend bool operator==(const Context&, const Context&) = default;
    };

    struct LastBSS {
        MACAddress bssid;
        double time = 0; ///< sensor time
        friend bool operator==(const LastBSS&, const LastBSS&) = default;
    };

    // Client frames capB heard off capA's channel on one BSSID.
    struct Elsewhere {
        std::int64_t frames = 0;
        double time = 0; ///< sensor time of the newest
        friend bool operator==(const Elsewhere&, const Elsewhere&) = default;
    };

    // What a radio was last told to capture; recovery starts it again.
    struct Captured {
        SessionMetadata::Capture::Kind kind = SessionMetadata::Capture::Kind::discovery;
        std::string filter;
        std::optional<MACAddress> target;
        friend bool operator==(const Captured&, const Captured&) = default;
    };

    // capB's lock and roam target before its last tune, to go back to when the tune is refused.
    struct CapBBefore {
        std::optional<LockProposal::Lock> lock;
        std::optional<MACAddress> roamTarget;
        friend bool operator==(const CapBBefore&, const CapBBefore&) = default;
    };

    // A new plan, in discovery: what the runner made of the options and the sensor, and the roam
    // target and Mist location the live run holds now.
    LivePlan(LiveOptions options, std::vector<Radio> radios, std::vector<SweepChannel> searchChannels,
             std::set<int> sixGHz, std::optional<RoamTarget> target = std::nullopt,
             std::optional<MistLocation> mist = std::nullopt);

    // One event: the discovery or focus step, then the deaf watch's note of the commands. `now` is
    // this computer's time, `clock` converts it to the sensor's.
    std::vector<Command> step(const Event& event, double now, const ClockModel& clock, const SessionAnalyzer& analyzer);

    // Each radio's stored capture filter, for the radios still in use.
    std::map<Radio, std::string> captureFilters() const;
    // Why the session cannot leave the sensor to its own recorder now; none when it can.
    std::optional<std::string> notReadyReason(const SessionAnalyzer& analyzer) const {
        return notReadyReason(focus ? &*focus : nullptr, analyzer);
    }
    // The same for a focus taken out of the plan (during a step).
    std::optional<std::string> notReadyReason(const Focus* focus, const SessionAnalyzer& analyzer) const;

    // The BSSID of a frame of an address in `addresses`: its peer (the receiver of what it sent,
    // the sender of what it received), or the frame's BSSID field when it has one; none for probes,
    // group addresses, an address of the set, and a frame of none of them.
    static std::optional<MACAddress> bssidOf(const veltrane::Frame& frame, const std::set<MACAddress>& addresses);
    // The client's newest association request is known, so its link addresses are.
    static bool linkMACsKnown(const SessionAnalyzer& analyzer);

    LiveOptions options;
    std::vector<Radio> radios; ///< the capture radios still in use
    std::vector<SweepChannel> searchChannels;
    std::set<int> sixGHz; ///< 6 GHz primaries the sensor may tune, MHz
    std::optional<RoamTarget> target; ///< capB's chosen roam target; none: automatic
    std::optional<MistLocation> mist;
    std::optional<Discovery> discovery; ///< present only until a focus exists
    std::optional<Focus> focus;
    LockProposal proposal;
    std::optional<MACAddress> roamTarget; ///< the BSSID of capB's lock
    std::optional<Context> context;
    std::optional<RoamTarget> pendingTarget; ///< a chosen target whose BSSID is not known yet
    std::optional<Heard> heard;
    std::optional<LastBSS> lastBSS;
    std::map<MACAddress, Elsewhere> elsewhere;
    bool transmitted = false; ///< a frame from the client's own address was seen
    bool reconnect = false;   ///< the reconnect filter is wanted
    std::optional<double> newest; ///< the newest frame time seen in focus
    std::map<Radio, Captured> captured;
    std::map<Radio, double> restarted; ///< when each radio's capture was last restarted
    std::optional<CapBBefore> capBBefore;
    std::set<int> refusedCapB; ///< primaries the sensor refused capB
    std::map<Radio, double> sweepRestarted;
    std::set<Radio> radiosUp; ///< radios brought up once already
    bool detached = false;    ///< the sensor's own recorder records
    bool retargetAtReattach = false;
    DeafWatch deafWatch;

    friend bool operator==(const LivePlan&, const LivePlan&) = default;

private:
    // What one step works with: its inputs and the commands it appends.
    struct Step {
        Step(double now, const ClockModel& clock, const SessionAnalyzer& analyzer, std::vector<Command>& commands)
            : now(now), clock(clock), analyzer(analyzer), commands(commands) {}

        double now;
        const ClockModel& clock;
        const SessionAnalyzer& analyzer;
        std::vector<Command>& commands;
        std::set<MACAddress> ownAddress; ///< the client address set while the analyzer has no client link

        double sensorTime(double mac) const { return clock.sensorTime(mac); }
        double macTime(double pi) const { return clock.macTime(pi); }
        void add(Command command) { commands.push_back(std::move(command)); }
        void update(Update u) { commands.push_back(Command::Update{std::move(u)}); }
        void warn(std::string text) { update(Update::Warning{std::move(text)}); }
    };

    // Address sets and small rules shared by the steps (LivePlan.cpp).
    const std::set<MACAddress>& clientAddresses(Step& s) const;
    std::set<MACAddress> captureAddresses(const Step& s) const;
    bool uses(Radio radio) const;
    static std::optional<ChannelInfo> tableChannel(const Step& s, MACAddress bssid);
    void lockTune(const LockProposal::Lock& lock, Step& s) const;
    void capture(Radio radio, SessionMetadata::Capture::Kind kind, std::string filter, std::optional<MACAddress> target,
                 Step& s);
    void noteCommands(const std::vector<Command>& commands);

    // Discovery (Discovery.cpp).
    void stepDiscovery(const Event& event, Discovery& discovery, Step& s);
    void discover(MACAddress bssid, const ChannelInfo& channel, Step& s);
    void discoveryHop(const SweepHop& hop, Discovery& discovery, Step& s);

    // Focus (Focus.cpp).
    void stepFocus(const Event& event, Focus& focus, Step& s);
    void stepDetached(const Event& event, Focus& focus, Step& s);
    void noteClientFrame(const veltrane::Frame& frame, Radio radio, Step& s);
    bool followElsewhere(Focus& focus, Step& s);
    bool learnAddresses(Focus& focus, Step& s);
    void reconnectOff(Focus& focus, Step& s);
    void framesTaken(Focus& focus, Step& s);
    void tick(Focus& focus, Step& s);

    // Search for a lost client (Search.cpp).
    void startSearch(Focus& focus, Step& s);
    // The radios of a search that a drop cut off, set to search again at the reattach.
    void resumeSearch(Search& search, Step& s);
    // capB on the channel the client was lost on when it holds one, capturing broadly when `capB`;
    // capA where Mist places the client, or sweeping, capturing broadly.
    void searchRadios(Search& search, bool capB, Step& s);
    std::optional<MistLocation> freshMistLocation(const Search& search) const;
    void goToMist(const MistLocation& location, Search& search, Step& s);
    void sweepSearch(Search& search, Step& s);
    void searchTick(Focus& focus, Step& s);
    void searchHop(Focus& focus, Step& s);
    std::optional<Arrival::Found> arrivalCandidate(const veltrane::Frame& frame, Focus& focus, Step& s);
    void endSearch(const Arrival::Found& found, Focus& focus, Step& s);

    // Locks, roam targets and capB's context sweep (Locks.cpp).
    LockProposal proposeLocks(MACAddress bssid, const Step& s) const;
    std::optional<LockProposal::Lock> dropRefused(std::optional<LockProposal::Lock> lock) const;
    void planCapB(MACAddress bssid, const ChannelInfo& channel, Step& s);
    void startContext(Step& s);
    void extendContext(Step& s);
    void sweepContext(std::vector<SweepChannel> channels, Step& s);
    bool tryCapBLock(MACAddress serving, Step& s);
    void contextRound(Focus& focus, Step& s);
    bool resolvePendingTarget(MACAddress serving, Step& s);
    // capB on the lock, reported; tuned to it when `tune`, keeping the lock before for a refusal.
    void lockCapB(LockProposal::Lock lock, bool tune, Step& s);
    std::optional<MLOMapping> servingMLO(MACAddress bssid, const Step& s) const;
    // capA on the lock planner's capA lock of the BSS, and capB's plan after it.
    void lockOn(MACAddress bssid, const ChannelInfo& channel, Step& s);
    // lockOn, the focus on the BSS and the captures rebuilt: where a search or capB placed the
    // client.
    void settleOn(MACAddress bssid, const ChannelInfo& channel, Focus& focus, Step& s);

    // Radio recovery (Recovery.cpp).
    void captureEnded(Radio radio, const std::optional<std::string>& error, Step& s);
    void sensorAnswered(Radio radio, bool ok, Step& s);
    void radioUpAnswered(Radio radio, const std::optional<std::string>& error, Step& s);
    void sweepEnded(Radio radio, const std::optional<std::string>& error,
                    const std::optional<std::vector<SweepChannel>>& channels, Step& s);
    void tuneRefused(Radio radio, const SensorCommand& command, const std::string& message, Focus* focus, Step& s);
    void takeRadioOut(Radio radio, const std::string& reason, Step& s);
    void restartStored(Radio radio, Step& s);

    // Captures and readiness (Captures.cpp).
    void restartCaptures(Focus& focus, Step& s);

    // The deaf-radio probe (DeafProbe.cpp).
    const LockProposal::Lock* lockOf(Radio radio, const Focus& focus) const;
    void noteStats(Radio radio, const veltrane::CaptureStats& stats, const Focus& focus, Step& s);
    void noteFrameGap(const veltrane::Frame& frame, Radio radio, const Focus& focus, Step& s);
    std::optional<int> awayChannel(const LockProposal::Lock& lock) const;
};

std::string_view rawValue(LivePlan::Milestone milestone);

// "sweep 12", "Mist AP-3" ("Mist -" without a name).
std::string logText(const LiveSearch::Attempt& attempt);

// The text a refused or logged command is named by: a tune to a frequency that has a channel number
// as that channel ("5 GHz ch 36"), anything else as its shell line.
std::string commandText(const SensorCommand& command);

} // namespace veltrane
