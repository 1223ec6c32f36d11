#pragma once

#include "decode/DecodeError.hpp"
#include "host/Channel.hpp"
#include "live/plan/LivePlan.hpp"
#include "live/runner/LiveSession.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/SensorClaim.hpp"
#include "session/ReorderBuffer.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <utility>
#include <variant>

namespace veltrane {

struct FetchTask;

// The state of one run of a live session; only the run's own thread touches it.
struct LiveSession::Runner {
    // Who holds the sensor once the session's claim was lost.
    struct LostHold {
        // Another session holds it.
        struct Taken {
            SensorHolder holder;
            friend bool operator==(const Taken&, const Taken&) = default;
        };
        // No answer within the probe limit.
        struct Silent {
            friend bool operator==(const Silent&, const Silent&) = default;
        };
        // Nobody, or this session without the recorder.
        struct Free {
            friend bool operator==(const Free&, const Free&) = default;
        };
        // This session's name, through the sensor's own recorder.
        struct Recording {
            friend bool operator==(const Recording&, const Recording&) = default;
        };

        using Value = std::variant<Taken, Silent, Free, Recording>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        LostHold(Case hold) : value(std::move(hold)) {}

        friend bool operator==(const LostHold&, const LostHold&) = default;
    };

    // The running capture of a radio: its reader, its generation and its index in the metadata's
    // captures.
    struct Capture {
        std::jthread task;
        std::int64_t generation = 0;
        std::size_t record = 0;
    };

    // The running sweep of a radio: its reader, its generation and the channels it hops over.
    struct Sweep {
        std::jthread task;
        std::int64_t generation = 0;
        std::vector<SweepChannel> channels;
    };

    // The last stats line of a radio that arrived before its frames were all decoded.
    struct PendingStats {
        std::int64_t written = 0;
        double time = 0; ///< sensor clock
        friend bool operator==(const PendingStats&, const PendingStats&) = default;
    };

    // The loop's own state for the frame path: the two radios' frames in one time order, and what
    // the frames of the current second came to.
    struct FrameOrder {
        ReorderBuffer order{0.5, 5.0};
        std::map<Radio, std::int64_t> secondFrames;
        std::map<Radio, double> secondLag; ///< s, the largest decode lag of the second
        std::vector<RadioFrame> released;  ///< released, not yet analyzed; its storage is reused
    };

    // How the frame path hands an event to the plan (the loop passes its plan step).
    using PlanStep = std::function<void(const LivePlan::Event&)>;

    // What the plan makes of one event: the commands it returns (the loop asks the live plan; a
    // test may script the answers).
    using PlanAsk = std::function<std::vector<LivePlan::Command>(const LivePlan::Event&)>;

    // The plan's `finish`: the session ends normally.
    class FocusEnded final : public std::exception {
    public:
        const char* what() const noexcept override { return "The plan finished the session."; }
    };

    // The loop's own state, for one run of the loop.
    struct LoopState {
        FrameOrder frames;
        std::size_t eventsSeen = 0; ///< the client link's events already in a second's report
        double lastBehindLog = -std::numeric_limits<double>::infinity();
        std::optional<double> lastClockCheck;
    };

    // A stretch in which the sensor is away and its own recorder holds the claim.
    struct Away {
        std::size_t index = 0; ///< of its detachment in the metadata's detachments
        // How far each radio's capture file reached when the stretch began: the fetch adds the
        // recorder's frames from there on.
        std::map<Radio, std::uint64_t> positions;
        bool seenGone = false; ///< a poll found the sensor silent since the stretch began
        std::jthread poll;     ///< the poll of the absent sensor
        LiveSession::Watched watched;
        // The automatic reattach has told the user once that the sensor does not answer yet: a
        // link that answers the poll but not the measurement would warn every few seconds.
        bool toldNoAnswer = false;
    };

    // The running passive survey, the frequencies it scans (MHz) and its number, which its scans
    // carry.
    struct SurveyRun {
        std::jthread task;
        std::vector<int> channels;
        std::int64_t number = 0;
    };

    // A fresh runner for `session`, reporting into `updates`: its link bounded under the claim's
    // session name, the starting metadata and an empty analyzer.
    Runner(LiveSession session, Channel<LiveUpdate>::Sender updates);
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner();

    LiveSession session;
    Channel<LiveUpdate>::Sender updates;
    Channel<LiveSession::Message> messages; ///< the loop's only input, unbounded
    Channel<LiveSession::Message>::Sender post;
    std::shared_ptr<const SensorLink> link; ///< bounded; every sensor command goes through it
    std::optional<std::jthread> holding;    ///< the claim's reader while the claim is held
    std::optional<std::jthread> ticks;      ///< the tick producer
    SessionMetadata metadata;
    SessionAnalyzer analyzer;
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
    std::map<Radio, Capture> captures;
    std::int64_t generation = 0; ///< raised for every capture or sweep started
    std::vector<Radio> radios{Radio::capA, Radio::capB};
    std::optional<std::size_t> openSearch; ///< index in the metadata's searches of the open one
    std::optional<SessionMetadata> persisted; ///< what session.json last received
    bool recording = false;
    std::set<std::string> failedFiles;
    std::optional<std::map<Radio, std::string>> armed;
    std::unique_ptr<FetchTask> fetching; ///< the fetch of the recorder's files in progress
    std::map<Radio, std::int64_t> decoded; ///< record number of the last frame of the running capture
    std::map<Radio, PendingStats> pendingStats;
    std::map<Radio, std::int64_t> tunedPrimary; ///< MHz of the radio's last recorded tune
    std::map<Radio, Sweep> sweeps;
    // Undecodable decoder lines per radio, one counter for all of the radio's captures.
    std::map<Radio, std::shared_ptr<UnreadableLines>> unreadable;
    // Frames left out of the live analysis per radio, one counter for all of the radio's captures.
    std::map<Radio, std::shared_ptr<LeftOutFrames>> leftOut;
    std::optional<double> lastHeld; ///< this computer's time of the claim's last "held" line
    std::optional<double> claimedAgain;    ///< the last attempt to take the claim again
    std::optional<std::jthread> arming;    ///< the latest arming of the sensor's recorder
    std::optional<SurveyRun> survey;
    std::int64_t surveys = 0;              ///< surveys started, numbering them
    bool surveyGone = false;               ///< the survey radio failed; no survey until a new claim
    std::size_t surveyWritten = 0;         ///< the analyzer's scans already in survey.jsonl
    std::optional<double> surveyWrittenAt;
    std::vector<std::map<Radio, std::uint64_t>> recentPositions; ///< the recorders' lengths, newest last
    std::optional<std::optional<std::string>> detachRefused; ///< the reason last reported, if any was
    std::optional<Away> away;
    std::stop_token cancelled;      ///< requested when the update stream's consumer went away
    // Requested when the run ends (with the producers' cancel, before the claim is given back):
    // the work the run leaves running on its own, the clock checks, gives up, so that no command
    // of it reaches the sensor once the session has released it.
    std::stop_source ending;

    // Connects the runner to its control, starts the ticks, takes the claim, checks the radios and
    // the software, opens the recorders, measures the clock and learns the channels; gives the plan
    // the loop runs on. Fails with the first step that fails.
    LivePlan start();
    // Takes the sensor's claim; a link without claims holds none. Its first line is waited for at
    // most the claim command's bound (then the sensor gave no answer), and never past the run's
    // cancellation or, unless `atEnd` (the session has ended on its stop), the session's stop:
    // LiveSession::Stopped, with the claim's reader kept for the release.
    void claim(bool atEnd = false);
    // Writes session.json when the metadata changed since the last write, reporting failures, the
    // capture files' failed syncs among them (also into the metadata).
    void persist();
    // Completes the metadata for the end (its end time, the open search's end, the clients' link
    // and MLD addresses, the capture files' failed syncs after their last sync) and writes it
    // whatever was written before.
    void persistFinal();
    // Stops every running capture; their readers are left to the reaper.
    void stopCaptures();
    // Folds a fetch of the recorder's files into the last detachment, when it is the fetch running
    // for it; any other fetch is dropped without a word.
    void fetchSummary(const LiveSession::Fetch& fetch);
    // Starts a capture of `radio` under the next generation, recorded when the session records,
    // with its reader posting its frames, statuses and end; a capture still running on the radio
    // is stopped first. Records it in the metadata, logs it and reports `capturing`.
    void startCapture(Radio radio, SessionMetadata::Capture::Kind kind, const std::string& filter,
                      std::optional<MACAddress> target);
    // Stops the radio's capture, if one runs: its reader is left to the reaper, its record ended.
    void stopCapture(Radio radio);
    // Starts the sweep of `radio` over `channels` with the session's dwell and gives its reader,
    // whose messages carry `generation`; the caller raised the generation and keeps the reader.
    std::jthread startSweep(Radio radio, const std::vector<SweepChannel>& channels, std::int64_t generation);
    // Brings the radio up again and restores what it did: its sweep, restarted under a new
    // generation, or else its last recorded tune. Gives the failure's text, or none; throws
    // LiveSession::Stopped when the session was stopped meanwhile.
    std::optional<std::string> bringUpRadio(Radio radio);
    // How far each recorder's pcap file reaches, in bytes.
    std::map<Radio, std::uint64_t> recorderPositions() const;
    // Runs `command`; a tune of a radio is recorded in the metadata with `reason`. A failure is
    // rethrown and records nothing.
    void tune(const SensorCommand& command, std::optional<SessionMetadata::Tune::Reason> reason);
    // One decoded frame. Without a focus it goes to the analyzer at once; with one the plan sees it
    // first, then it waits in `frames.order` until the other radio can no longer deliver an earlier
    // frame, and each frame released goes to the analyzer and back to the plan.
    void takeFrame(LiveSession::Message::Frame&& message, bool focused, FrameOrder& frames, const PlanStep& step);
    // A status line's part in the ordering: a stats line of the running capture whose records are
    // all decoded lets the radio's frames up to its time go; one that is ahead of the decoder waits.
    void orderStatus(Radio radio, const CaptureStatus& status, std::int64_t generation, bool focused,
                     FrameOrder& frames, const PlanStep& step);
    // The released frames into the analyzer and to the plan, in order.
    void analyzeReleased(FrameOrder& frames, const PlanStep& step);
    // Everything still held by the order goes to the analyzer, in time order, without the plan.
    void drainOrder(FrameOrder& frames);
    // Gives the claim back, waiting at most the release limit (not at all once cancelled), and
    // ends the claim's reader.
    void release();

    // The whole run: the start, the loop, and the end that fits how they ended. Fails with the
    // start's or the loop's error after the end.
    void run();
    // Takes the messages one at a time until the stream ends, the owner stops or the plan finishes;
    // every frame taken reaches the analyzer. Fails with a step's error.
    void loop(LivePlan& plan);
    // One message; false when it ends the loop.
    bool handle(LiveSession::Message&& message, LivePlan& plan, LoopState& state);
    // What was sent before the end still counts: frames and status lines reach the analyzer,
    // marks the metadata; nothing reaches the plan or the sensor.
    void takeAfterEnd(LiveSession::Message&& message, bool focused, LoopState& state);
    // The one-second tick: notes a sleep of this computer, persists, publishes a snapshot (and with
    // a focus the second's counters), records a lagging decoder, grows the stretch away, keeps the
    // recorder armed, measures the clock on its schedule and lets the plan's time-outs run.
    void tick(LivePlan& plan, LoopState& state);

    // The sensor no longer holds the claim: a drop when its recorder holds it or it is silent with
    // the recorder armed, a failure when another session took it, else the claim taken again (once
    // in 10 s).
    void lostClaim(LivePlan& plan);
    // The connection to the sensor dropped with its recorder armed: the stretch away opens (dated
    // at the claim's last confirmation), the plan hears of it and the poll starts. Nothing changes
    // while the sensor is away already. Throws only what the plan's step throws.
    void dropped(LivePlan& plan);
    // At the session's end with the sensor away: a last attempt to take it back, else the
    // recording is left on the sensor; then a running fetch is waited for, at most the fetch
    // limit, and applied (settleFetch). Never throws.
    void settleAway(LivePlan& plan);
    // A fetch still running at the session's end: given at most the fetch limit when `waits` (and
    // the run is not cancelled), else stopped at once; then summarised. Never throws.
    void settleFetch(bool waits);
    // The session ends with the sensor still away: the poll stops and the stretch's detachment
    // says that its recording stayed on the sensor (its end stays unknown).
    void endAway();
    // The user's Detach: the sensor's recorder takes the claim with the plan's capture filters
    // and the stretch away opens, unless Detach is refused or the recorder does not start (a
    // warning each). Throws only what the plan's step throws.
    void detach(LivePlan& plan);
    // Takes the sensor back after a stretch away: measures its clock, learns whether it
    // restarted, closes the stretch, claims the sensor and starts the fetch of its recorder's
    // files. `atEnd`: the session has ended (no plan step, no survey, no warning, the commands
    // over a link of its own); `automatic`: an answered poll asked for it, which warns that the
    // sensor does not answer yet once a stretch. True when the session must end now because the
    // sensor lost its power while away; false also when it is not away or does not answer.
    // Throws what the plan's step and the claim throw.
    bool reattach(LivePlan& plan, bool atEnd, bool automatic = false);
    // The runner's link, or for the session's end a link of its own for the claim's session,
    // bounded alike but not cut off by the session's stop.
    std::shared_ptr<const SensorLink> probeLink() const;
    // The access points the capture radios watched, for a stretch that begins now.
    LiveSession::Watched watchedNow(const LivePlan& plan) const;
    // Why the sensor cannot be left to its own recorder now; none when it can.
    std::optional<std::string> detachRefusal(const LivePlan& plan) const;
    // Keeps the sensor's recorder armed with the plan's capture filters exactly while a detach
    // would be possible (`reason` none) and the sensor's software has a recorder that arms.
    void arm(const std::optional<std::string>& reason, const LivePlan& plan);
    // This computer slept `seconds`: recorded, told and given to the plan.
    void macSlept(double seconds, LivePlan& plan);
    // A power reading: opens or closes an undervoltage stretch and reports the reading.
    void notePower(const SensorPower& power);
    // Keeps the passive survey on the channels the capture radios are tuned to.
    void followSurvey();
    // Appends the survey's new scans to survey.jsonl, at most once in `interval` seconds unless
    // `force`.
    void writeSurvey(double interval, bool force);
    // New addresses of the reference client into its link and the metadata, then to the plan.
    void noteReferenceAddresses(LivePlan& plan);
    // The decoder's counts of unreadable lines, and the readers' of frames left out, into the
    // analyzer's shortfall.
    void noteUnreadableLines();
    // "<radio> <lag> s", the radio's lag with one decimal; the radio must be in `lags`.
    static std::string decodeLagText(Radio radio, const std::map<Radio, double>& lags);
    // Measures the sensor's clock over `link` and posts clock; a failure posts nothing, and so does
    // a measurement that `stop` cut short.
    static void measureClock(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock,
                             Channel<LiveSession::Message>::Sender post, std::stop_token stop = {});

    // One event through the plan, then its commands in order, each follow-up event depth first.
    // With `plan` given, a connection that drops while the recorder is armed and the sensor is
    // not away ends the step in the drop handling over that plan.
    void step(const LivePlan::Event& event, LivePlan& plan);
    void step(const LivePlan::Event& event, const PlanAsk& ask, LivePlan* plan = nullptr);
    // Carries out a batch of the plan's commands: one refused channel tune skips the radio's later
    // commands and is told to the plan after the batch; a drop as above ends the batch; every
    // other failure propagates.
    void runCommands(const std::vector<LivePlan::Command>& commands, const PlanAsk& ask, LivePlan* plan);
    // One command; the event it gives the plan back, if any.
    std::optional<LivePlan::Event> execute(const LivePlan::Command& command);
    // Ends the radio's sweep, if one runs.
    void stopSweep(Radio radio);

    // The end after the loop returned or the owner's stop: captures stopped, the final metadata
    // written, the folder's reservation given back when nothing was recorded, `finished` reported.
    void finish();
    // The end of a run whose loop returned (at the plan's finish, the owner's stop or the
    // consumer's leaving: the loop has settled the stretch away and the fetch) or whose start was
    // stopped: the producers cancelled, the finish, the arming stopped, then the claim given back.
    void end();
    // A session that ended before any frame reached its capture files keeps none of its files (a
    // listed recording that holds nothing would be opened and judged as one): `recording` turns
    // false and the folder is left as empty as the reservation found it.
    void dropEmptyRecording();
    // The latest arming of the sensor's recorder stopped and waited for: an arming after the
    // release would find the sensor holding no claim for the session.
    void stopArming();
    // Stops the tick producer, the readers of the captures, sweeps and survey, and the clock checks.
    void cancelProducers();
    // The end of a run whose start or loop failed with `error`: the stretch away ended, a fetch
    // stopped and summarised, the arming stopped and the claim given back; the failure recorded
    // (unless it is a cancellation), `finished` only when captures had started; then `error` is
    // rethrown.
    [[noreturn]] void failedEnd(std::exception_ptr error);
};

// Posts tick on a one-second grid from `start` + 1 until stopped; a tick more than a second late is
// followed at once by the next, and the grid goes on from there.
std::jthread produceTicks(std::shared_ptr<const MacClock> clock, Channel<LiveSession::Message>::Sender post,
                          double start);

} // namespace veltrane
