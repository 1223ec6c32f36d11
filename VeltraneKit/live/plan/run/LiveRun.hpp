#pragma once

// The one object through which a session window runs a live session: it reserves the recording
// folder, runs the attempts of the session, folds their reports into the LiveState that the views
// show, replays its recording once the session finished, keeps the verdicts it is handed with the
// recording and closes its stream of changes once nothing is left to wait for.
//
// Threads: the run is an actor. Its state belongs to one worker thread (a SerialExecutor); every
// operation below that touches it runs there, one at a time. The commands may be sent from any
// thread and never wait: they go into an unbounded stream, which a task of its own hands to the
// actor one by one, waiting for each, so that commands run in the order sent and never beside a
// fold. The session task, the Mac Wi-Fi task, the reset of the radios, the replay of the recording
// and the judge run on threads of their own and hop onto the actor for every change, each waiting
// for its hop; they hold the run weakly, so the store's release of the run releases it, and the
// release closes both streams. Cancelled tasks are handed to the process's Reaper, never joined
// on the actor.
//
// What a change carries to the session store is the record State; a finished session's analysis
// is a Finished, shared and never changed, whose address says which analysis a judgement was made
// of.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "host/Channel.hpp"
#include "host/Clock.hpp"
#include "host/IdleSleep.hpp"
#include "host/MacWiFi.hpp"
#include "host/ReferenceFlow.hpp"
#include "live/plan/run/LiveState.hpp"
#include "live/plan/run/SessionStart.hpp"
#include "live/runner/values/LiveOptions.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistRadioClients.hpp"
#include "mist/MistState.hpp"
#include "mist/MistWLANSettings.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

class LiveSession;
class SerialExecutor;

class LiveRun : public std::enable_shared_from_this<LiveRun> {
public:
    // What leaving a live session must wait for.
    enum class Wait {
        capture, ///< the sensor's radios still capture
        mist,    ///< Mist is still read after the stop
    };

    // The analysis and metadata of a finished session.
    struct Finished {
        SessionAnalyzer analyzer;
        SessionMetadata metadata;
    };

    // A judge's verdict of a finished session.
    struct Judgement {
        Outcome outcome = Outcome::undecided;
        std::optional<std::string> ssid;
        HintReport report;
        HintConfiguration configuration;
        std::vector<SessionMetadata::AP> aps;
        std::optional<std::vector<SessionMetadata::AP>> siteAPs;
        std::optional<std::string> site;
        std::optional<std::string> profile;

        // The part kept in the session record: the findings are the report's hints that are not
        // notes, by rule name.
        SessionMetadata::Kept kept() const;

        friend bool operator==(const Judgement&, const Judgement&) = default;
    };

    struct State {
        LiveState live;
        std::optional<MistState> mist; ///< none without a Mist part
        std::optional<std::string> tshark; ///< the decoder's version text, once known
        bool holdsSensor = false; ///< the attempt has a session task that may hold the sensor
        std::shared_ptr<const Finished> finished;
        std::exception_ptr error; ///< the attempt's last error

        // What leaving must wait for now.
        std::optional<Wait> wait() const { return LiveRun::wait(live.phase, mist); }
        bool waitsForMist() const { return wait() == Wait::mist; }
    };

    // What a change was published for.
    struct Event {
        struct Session {
            LiveUpdate update;
        };
        struct Mist {
            MistClientUpdate update;
        };
        // A fresh attempt began.
        struct Started {};
        // The replay of the recording came back.
        struct RecordingJudged {};

        using Value = std::variant<Session, Mist, Started, RecordingJudged>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Event(Case event) : value(std::move(event)) {}

        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
    };

    struct Change {
        State state;
        std::optional<Event> event; ///< none for changes without an event of their own
    };

    // The failure text of a session that ended before it recorded a frame: its folder is left empty.
    static constexpr const char* unrecordedText = "Ended before anything was recorded, so nothing was kept";

    // Running phases wait for the capture; a finished session whose Mist is still read after the
    // stop waits for Mist; nothing else waits.
    static std::optional<Wait> wait(const LiveState::Phase& phase, const std::optional<MistState>& mist);

    // Reads this computer's own Wi-Fi and returns at once; callable from any thread.
    using MacWiFiReader = std::function<std::optional<MacWiFi>()>;
    // Judges a finished session without waiting for anything; callable from any thread. It gives up
    // soon after `stop` (the run's end): what it returns or throws then is dropped.
    using Judge = std::function<Judgement(const SessionAnalyzer&, const SessionMetadata&,
                                          const std::optional<MistState>&, std::stop_token stop)>;

    // How an attempt's live session reports: reading the returned stream runs the session, it ends
    // (or fails with the session's error) when the session is over, and giving it up stops the
    // session. The runner is the real form; tests script the reports.
    class Sessions {
    public:
        virtual ~Sessions() = default;
        virtual Channel<LiveUpdate> updates(const std::shared_ptr<LiveSession>& session) const = 0;
    };
    // The sessions' own runner: each session's `updates()`.
    static std::shared_ptr<const Sessions> runnerSessions();

    struct Services {
        std::optional<std::string> tsharkPath; ///< none: located at each start
        MacWiFiReader macWiFi;                 ///< none: no Mac Wi-Fi task
        std::shared_ptr<ReferenceFlowing> flow;
        std::shared_ptr<const MacClock> clock;
        Judge judge; ///< none: the run judges nothing itself
        std::shared_ptr<const Sessions> sessions; ///< none: `runnerSessions()`
        std::shared_ptr<const IdleSleep> idleSleep; ///< none: the system's
    };

    // A new run in its first state, which `initial` gives; a folder of the start is reserved at
    // once. Nothing is published until the first command or report.
    static std::shared_ptr<LiveRun> make(SessionStart start, Services services);
    // Finishes both streams; the tasks still running are stopped and joined off this thread.
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // The first state; never changes, readable from any thread.
    const State& initial() const { return initial_; }
    // The changes, one reader; ends when the run is done, ended or released.
    const Channel<Change>& changes() const { return changes_; }

    // The commands, from any thread; each is carried out on the actor when its condition holds.
    void start();
    void stop();
    // A stop because the window leaves: Mist is read no longer once the session has finished.
    void stopToLeave();
    void cutOffMist();
    void roamTarget(std::optional<RoamTarget> target);
    // A mark now, on the run's clock.
    void mark(std::optional<std::string> text);
    void markText(std::int64_t index, std::optional<std::string> text);
    void takeOver();
    void detach();
    void reattach();

    // Ends the run for good: stops what runs, publishes the last state and closes both streams.
    // A second end does nothing.
    std::future<void> end();
    // Resets the sensor's USB and starts a fresh attempt, when the radios failed.
    std::future<void> resetRadios();
    // Keeps a judgement of a finished analysis with the recording: its kept part in session.json
    // whenever it changes it, the whole verdict in judged.json once, when it is the current
    // analysis judged with the current Mist data, Mist is read no longer and no replay is due.
    std::future<void> storeJudgement(Judgement judgement, std::shared_ptr<const Finished> judged,
                                     std::optional<MistState> mist);
    // The same three, with `then` (when given) run once the work is done instead of a future: on
    // the actor's worker for the end and the judgement, on the reset's own thread for the reset.
    // For callers that must not wait.
    void end(std::function<void()> then);
    void resetRadios(std::function<void()> then);
    void storeJudgement(Judgement judgement, std::shared_ptr<const Finished> judged, std::optional<MistState> mist,
                        std::function<void()> then);
    // The current state, read on the actor.
    std::future<State> state() const;
    // Ready once every command sent before it has been carried out, or dropped; at once after
    // the end.
    std::future<void> settled();

    // Whether a folder holds a recording: a capture or status file, session.json or the marker.
    static bool folderHasRecording(const std::filesystem::path& folder);
    // A reservation of a folder that an earlier attempt left without a recording, its stray
    // mist.json removed; none when it holds a recording or cannot be reserved.
    static std::shared_ptr<RecordingReservation> reuseFolder(const std::filesystem::path& folder);
    // The working options and the first state of an attempt: the folder to reuse when it can be,
    // else the next free one of the start's folder; a folder that cannot be had fails the state.
    static std::pair<LiveOptions, State> makeInitial(const SessionStart& start,
                                                     const std::optional<std::filesystem::path>& reuse,
                                                     const MacClock& clock);

private:
    struct Command {
        struct RoamTarget {
            std::optional<veltrane::RoamTarget> target;
        };
        struct Mark {
            SessionMetadata::Mark mark;
        };
        struct MarkText {
            std::int64_t index = 0;
            std::optional<std::string> text;
        };
        struct Start {};
        struct Stop {};
        struct StopToLeave {};
        struct CutOffMist {};
        struct TakeOver {};
        struct Detach {};
        struct Reattach {};
        // Carries out nothing: marks where the commands sent before it end.
        struct Settled {
            std::shared_ptr<std::promise<void>> done;
        };
        using Value = std::variant<RoamTarget, Mark, MarkText, Start, Stop, StopToLeave, CutOffMist, TakeOver, Detach,
                                   Reattach, Settled>;
        Value value;
    };

    // What the fast reports leave until the next snapshot.
    struct Tick {
        std::map<Radio, double> heard;
        std::optional<LiveSecond> second;
        std::optional<SweepHop> hop;
        std::int64_t hops = 0;
    };

    // The replay's analyzer, or why there is none.
    using Replayed = std::variant<SessionAnalyzer, std::exception_ptr>;

    LiveRun(SessionStart start, Services services, std::pair<LiveOptions, State> prepared,
            Channel<Command>::Sender commands);

    void send(Command command);
    // Runs `work` on the actor while the run exists, then `then` with the run no longer held: a
    // caller who waits for `then` and lets go holds the last reference, and the run ends on the
    // caller's thread.
    void post(std::function<void(LiveRun&)> work, std::function<void()> then = {}) const;
    // Runs `work` on the actor and waits for it; false when the run is gone. For tasks only.
    static bool hop(const std::weak_ptr<LiveRun>& run, SerialExecutor& executor,
                    const std::function<void(LiveRun&)>& work);

    // On the actor.
    void handle(Command command);
    void keepAwake(bool on);
    void run();
    bool attach(std::shared_ptr<LiveSession> session, std::optional<std::string> version, std::int64_t attempt);
    void fail(std::exception_ptr error, std::int64_t attempt);
    void sessionEnded(std::int64_t attempt);
    void restart();
    // `failed`: the phase the reset began in.
    void finishReset(std::exception_ptr failure, const LiveState::Phase& failed);
    void fold(LiveUpdate update, std::int64_t attempt);
    void flushTick();
    void steerReferenceFlow(const SessionAnalyzer& analyzer);
    void stopReferenceFlow();
    void noteMacWiFi(const std::optional<MacWiFi>& reading);
    void noteMacWiFiReading(std::optional<MacWiFi> reading, std::int64_t attempt);
    void startMist(const SessionStart::Mist& mist);
    void takeSiteAPs(std::vector<MistDeviceStats> aps, std::int64_t attempt);
    void applyMist(MistClientUpdate update, std::optional<MistDeviceStats> apStats,
                   std::optional<MistRadioClients> others, std::optional<std::vector<MistAPEvent>> apEvents,
                   std::optional<MistWLANSettings> wlan, std::int64_t attempt);
    void finishMist(std::vector<MistAPEvent> apEvents, std::optional<MistWLANSettings> wlan, bool cutOff,
                    std::int64_t attempt);
    // The session ended before it recorded a frame, and its folder was left empty: nothing of it is
    // judged or kept, Mist is read no longer, and the phase says why.
    void endUnrecorded();
    void startRecordingJudge(const SessionMetadata& metadata);
    void recordingJudged(Replayed result, std::int64_t attempt);
    void judgeIfNeeded();
    void judged(std::optional<Judgement> judgement, std::shared_ptr<const Finished> finished,
                std::optional<MistState> mist, std::int64_t attempt);
    void endRun();
    void keep(const Judgement& judgement, const std::shared_ptr<const Finished>& judged,
              const std::optional<MistState>& mist);
    void endMistPolling(bool publish);
    // A failed attempt reads Mist no longer: nothing is judged with what it would read, and the
    // poller would spend the token's calls until the window moves on. mist.json stays only with a
    // recording.
    void endFailedMist();
    // The Mist task and poller stopped, the series closed and stamped as cut off now.
    void cutMistOff();
    // Removes the mist.json of a folder that holds no recording; whether it held none.
    static bool removeStrayMistFile(const std::filesystem::path& folder);
    // The folder of a run that recorded nothing, when the run's reservation made it and it is empty.
    void dropUnrecordedFolder();
    void postMistLocation();
    void writeMistFile();
    // While Mist is polled, a changed series reaches mist.json at the first poll, then at most once
    // every mistWriteEvery seconds of the run's clock, at the first poll past that: a write costs
    // the whole series so far, which hours of polls make megabytes. A crash loses at most that
    // stretch of the series and one poll's interval; every end of polling writes the file whole,
    // and the site's APs, read once before the first poll, are written at once.
    void writeMistFileAtPace();
    static constexpr double mistWriteEvery = 300;
    void noteFileFailure(const std::string& name, const std::exception& error);
    void publish(std::optional<Event> event);
    void finishIfDone();
    void tearDown();

    // Off the actor.
    // `stopAsked`: a stop that came before the session was attached, which ends the reads made
    // before it.
    static void runSession(std::stop_token stop, std::weak_ptr<LiveRun> run, std::shared_ptr<SerialExecutor> executor,
                           std::shared_ptr<const Sessions> sessions, std::shared_ptr<const SensorLink> link,
                           LiveOptions options, std::string tsharkPath, std::shared_ptr<const MacClock> clock,
                           std::int64_t attempt, std::stop_token stopAsked);
    static void followMist(std::stop_token stop, std::weak_ptr<LiveRun> run, std::shared_ptr<SerialExecutor> executor,
                           SessionStart::Mist mist, std::shared_ptr<MistClientPoller> poller,
                           std::set<MACAddress> own, std::shared_ptr<const MacClock> clock, std::int64_t attempt);
    static void followMacWiFi(std::stop_token stop, std::weak_ptr<LiveRun> run,
                              std::shared_ptr<SerialExecutor> executor, MacWiFiReader read,
                              std::shared_ptr<const MacClock> clock, std::int64_t attempt);
    static Replayed replay(const std::filesystem::path& folder, const std::optional<std::string>& tsharkPath,
                           const SessionMetadata& metadata, std::stop_token stop);
    // Lets a task go: stopped, and joined by the Reaper.
    static void retire(std::jthread& task);

    State initial_;
    State state_;
    SessionStart sessionStart_;
    LiveOptions options_;
    const std::optional<std::string> tsharkPath_;
    const MacWiFiReader macWiFi_;
    const std::shared_ptr<ReferenceFlowing> flow_;
    const Judge judge_;
    const std::shared_ptr<const MacClock> clock_;
    const std::shared_ptr<const Sessions> sessions_;
    const std::shared_ptr<const IdleSleep> idleSleep_;
    std::vector<std::weak_ptr<const Finished>> sameAnalysis_;
    bool judging_ = false;
    std::optional<std::optional<MistState>> judgedMist_; ///< outer none: never judged
    Channel<Change> changes_;
    Channel<Change>::Sender out_;
    Channel<Command>::Sender commands_;
    std::int64_t attempt_ = 1;
    std::shared_ptr<LiveSession> session_;
    std::jthread sessionTask_;
    std::jthread mistTask_;
    std::jthread wifiTask_;
    std::jthread resetTask_;
    std::jthread replayTask_;
    std::jthread judgeTask_;
    std::vector<MACAddress> referenceAddresses_;
    std::shared_ptr<MistClientPoller> poller_;
    std::optional<double> mistWrittenAt_; ///< the run's clock at the last paced write of mist.json
    bool mistUnwritten_ = false;          ///< the series changed since
    Tick pendingTick_;
    bool stopping_ = false;
    std::stop_source stopAsked_; ///< requested with `stopping_`; fresh for each attempt
    bool cutsOffMist_ = false;
    bool ended_ = false;
    std::optional<LiveState::Phase> loggedPhase_;
    std::unique_ptr<IdleSleep::Token> awake_;
    std::shared_ptr<SerialExecutor> executor_; // last: its worker runs closures over the members above
    std::jthread commandLoop_;
};

} // namespace veltrane
