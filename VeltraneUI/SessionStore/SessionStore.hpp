#pragma once

// The state of one session window: nothing, a recording being opened, a recording replayed, a live
// session, or the failure of the last attempt; and everything the window shows of it. Every field
// that views follow has a change signal that fires only when the value really changes (the snapshot
// on every write).
//
// Threads: the store belongs to the thread it was made on (the main thread). Work that must not run
// there runs on the port (snapshot builds on the build threads; decodes, tshark runs and the
// export's files on the decode threads; session.json and a recording's folder read, and
// session.json written, on a thread of its own) or on the replay engine's worker. Every snapshot
// made there (an open's, a seek's, a live or final build's, a window's) has its Overview model made
// beside it. Each result comes back as a step posted to the store's thread that holds the store
// weakly and carries the token it started with, and a step whose token is no longer the store's
// ends without touching it. What waits for a live run (its end before an open, the
// keeping of a verdict, a reset) is a continuation the run posts back: no thread waits for it.

#include "Clipboard.hpp"
#include "StorePort.hpp"
#include "StoreRun.hpp"
#include "ThresholdsFile.hpp"

#include "decode/base/BaseValues.hpp"
#include "decode/outline/ElementOutline.hpp"

#include "decode/base/MACAddress.hpp"
#include "decode/check/TsharkCheck.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/Thresholds.hpp"
#include "hints/engine/WindowScan.hpp"
#include "library/RecentRecording.hpp"
#include "capturefiles/export/ExportFolder.hpp"
#include "host/AppBuild.hpp"
#include "host/Clock.hpp"
#include "host/MacWiFi.hpp"
#include "host/ReferenceFlow.hpp"
#include "live/plan/run/LiveRun.hpp"
#include "live/plan/run/LiveState.hpp"
#include "mist/MistState.hpp"
#include "recording/SessionMetadata.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/build/ReplayEngine.hpp"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <thread>
#include <vector>
#include <string>
#include <utility>
#include <variant>

namespace veltrane {

class OverviewCache;
struct OverviewModel;

// The errors the store raises itself.
class StoreError : public std::exception {
public:
    enum class Kind { noCapture, nothingOpen, notRecorded, noFolder, notAFolder };

    static StoreError noCapture(std::string folderName) { return {Kind::noCapture, std::move(folderName)}; }
    // Given the path as it was asked for: nothing there, or a file rather than a folder.
    static StoreError noFolder(std::string path) { return {Kind::noFolder, std::move(path)}; }
    static StoreError notAFolder(std::string path) { return {Kind::notAFolder, std::move(path)}; }
    static StoreError nothingOpen() { return {Kind::nothingOpen, {}}; }
    static StoreError notRecorded() { return {Kind::notRecorded, {}}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const StoreError& a, const StoreError& b) { return a.kind_ == b.kind_ && a.text_ == b.text_; }

private:
    StoreError(Kind kind, std::string folderName);
    Kind kind_;
    std::string text_;
};

// The text of a failed opening: what is wrong with the configured tshark or its installation when
// the error comes from tshark itself, else the error's own text. Runs `check` (any thread).
std::string openFailureText(const std::exception& error, const std::optional<std::string>& tsharkPath,
                            const std::function<TsharkCheck(std::optional<std::string>)>& check);

class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool holdsSensor READ holdsSensor NOTIFY holdsSensorChanged)

public:
    struct State {
        enum class Kind { loading, failed, empty, ready };
        Kind kind = Kind::empty;
        std::string text; // loading: the folder's name; failed: the failure

        static State loading(std::string name) { return {Kind::loading, std::move(name)}; }
        static State failed(std::string text) { return {Kind::failed, std::move(text)}; }
        static State empty() { return {}; }
        static State ready() { return {Kind::ready, {}}; }
        friend bool operator==(const State&, const State&) = default;
    };
    enum class Mode { replay, live };

    struct MarksAsked {
        std::int64_t token = -1;
        std::int64_t count = 0;
        friend bool operator==(const MarksAsked&, const MarksAsked&) = default;
    };

    // The store's own session.
    struct Opening {
        std::filesystem::path folder;
        std::shared_ptr<std::stop_source> decode; // absent until the decode has started
    };
    struct Replay {
        std::shared_ptr<ReplayEngine> engine;
        std::filesystem::path directory;
        std::optional<MACAddress> client;
    };
    // The thread that reads the run's changes and posts each to the store, in order; what it posts
    // is handled while the loop's token is the store's and the loop has not been cancelled.
    struct Reading {
        std::int64_t token = 0; // the store's thread only
        bool cancelled = false; // the store's thread only
        std::jthread thread;
        // Stops the thread; the Reaper joins it.
        void request_stop();
        ~Reading() { request_stop(); }
    };
    // The session captures: the newest analysis not yet built, whether a build is in flight, and
    // the window scan every build of this start shares.
    struct Running {
        Running(); // nothing pending, not making, a new scan
        std::shared_ptr<const LiveUpdate::Snapshot> pending;
        bool making;
        std::shared_ptr<WindowScan> scan;
    };
    // The captures have ended; the final snapshot is being built.
    struct Finishing {};
    // The final snapshot is shown: whether a rebuild is in flight, and the Mist state and analysis
    // the last final build used.
    struct Judged {
        bool judging = false;
        std::optional<MistState> mist;
        std::shared_ptr<const LiveRun::Finished> analysis;
    };
    using Stage = std::variant<Running, Finishing, Judged>;
    struct Live {
        std::shared_ptr<StoreRun> run;
        std::shared_ptr<Reading> reading;
        std::optional<LiveRun::State> state; // the last one received
        Stage stage;
        // The stop of the session's final builds, asked as the store leaves the session (a close, a
        // quit, another session) or goes.
        std::shared_ptr<std::stop_source> builds = std::make_shared<std::stop_source>();
    };
    struct Failed {
        std::string text;
    };
    struct None {};
    using Session = std::variant<None, Opening, Replay, Live, Failed>;

    // A snapshot built off the store's thread, with the Overview's model of it and the live state
    // that model was made with.
    struct Built {
        // The model of the same snapshot with the live state the store is to publish next, made
        // beside it: a final build's, for the finished session it shows once the verdict is kept.
        struct Next {
            LiveState live;
            std::shared_ptr<const OverviewModel> overview;
        };
        SessionSnapshot snapshot;
        std::optional<LiveState> live;
        std::shared_ptr<const OverviewModel> overview;
        std::optional<Next> next;

        // `snapshot` with its model made here, with `live` and the store's shared cache.
        static Built of(SessionSnapshot snapshot, std::optional<LiveState> live,
                        const std::shared_ptr<OverviewCache>& cache);
    };

    // A decoded recording, before it becomes the replayed session.
    struct Opened {
        std::shared_ptr<ReplayEngine> engine;
        SessionSnapshot snapshot;
        std::shared_ptr<const OverviewModel> overview;
        std::optional<SessionMetadata> metadata;
        TsharkCheck tshark;
    };

    using TsharkChecking = std::function<TsharkCheck(std::optional<std::string>)>;
    using EngineOpening = std::function<ReplayEngine::Opened(const std::filesystem::path&, const std::string&, bool,
                                                            const HintConfiguration&, std::stop_token)>;
    // The snapshot of a finished live session, as a final build or a re-judgement makes it; the
    // stop is asked once the store has left the session, whose run keeps no verdict any more.
    using FinalBuilding =
        std::function<SessionSnapshot(const SessionAnalyzer&, const SessionMetadata&, const HintConfiguration&,
                                      const std::optional<MistState>&, const WindowSelection&, std::stop_token)>;

    struct Parameters {
        std::optional<std::string> tsharkPath;
        std::function<std::optional<MacWiFi>()> macWiFi;
        bool writesOutcome = false;
        std::shared_ptr<const MacClock> clock;
        std::shared_ptr<ReferenceFlowing> flow;
        TsharkChecking tsharkCheck;
        // How the store leaves its thread; the Qt form when absent.
        std::shared_ptr<StorePort> port;
        // How a recording is decoded into an engine; ReplayEngine::open when absent.
        EngineOpening engineOpen;
        // How the run of a live session is made; StoreRun::live when absent.
        StoreRunMaking runMake;
        // How a finished live session's snapshot is built; SnapshotBuild::live, final and without a
        // scan, when absent.
        FinalBuilding finalBuild;
        // How long a quit waits for a live session's run to end, s.
        double quitWait = 2.0;
        // The thresholds file the store judges with; the process's when absent.
        std::shared_ptr<ThresholdsFile> thresholds;
    };

    // The playback speeds the window offers.
    static constexpr std::array<double, 6> speeds{1, 2, 5, 10, 30, 100};
    // Wall time between two playback steps.
    static constexpr double playbackStep = 0.25;

    explicit SessionStore(Parameters parameters, QObject* parent = nullptr);
    ~SessionStore() override;

    // ---- fields ----
    const State& state() const { return state_; }
    Mode mode() const { return mode_; }
    const std::optional<std::filesystem::path>& directory() const { return directory_; }
    const std::optional<std::filesystem::path>& opening() const { return opening_; }
    const std::optional<SessionSnapshot>& snapshot() const { return snapshot_; }
    // With `overview`, the Overview model of `snapshot` with the live state the store has now, made
    // where the snapshot was made: the views take it instead of building their own.
    void setSnapshot(std::optional<SessionSnapshot> snapshot, std::shared_ptr<const OverviewModel> overview = nullptr);
    // The Overview model of the snapshot and live state shown, when it came with the snapshot; none
    // otherwise (a view then builds it). It never outlives a change of either: a change of the live
    // state takes the model made beside the snapshot for the new state, when one was.
    const std::shared_ptr<const OverviewModel>& overview() const { return overview_; }
    // That model, or one built here when none came; none without a snapshot.
    std::shared_ptr<const OverviewModel> overviewModel() const;
    // The Overview model as a build off the store's thread makes it beside its snapshot, with the
    // store's cache (which lives as long as the last build that uses it).
    static std::shared_ptr<const OverviewModel> buildOverview(const SessionSnapshot& snapshot,
                                                              const std::optional<LiveState>& live,
                                                              const std::shared_ptr<OverviewCache>& cache);
    const std::shared_ptr<OverviewCache>& sharedOverviewCache() const { return overviewCache_; }
    const std::optional<std::string>& tsharkVersion() const { return tsharkVersion_; }
    void setTsharkVersion(std::optional<std::string> version);
    const std::optional<std::string>& tsharkProblem() const { return tsharkProblem_; }
    void setTsharkProblem(std::optional<std::string> problem);
    bool isPlaying() const { return isPlaying_; }
    double speed() const { return speed_; }
    void setSpeed(double speed);
    const HintConfiguration& hintConfiguration() const { return hintConfiguration_; }
    void setHintConfiguration(HintConfiguration configuration);
    const std::optional<std::string>& tsharkPath() const { return tsharkPath_; }
    void setTsharkPath(std::optional<std::string> path);
    const AppBuild& app() const { return app_; }
    void setApp(AppBuild app);
    const std::optional<LiveState>& live() const { return live_; }
    void setLive(std::optional<LiveState> live);
    const std::optional<MistState>& mist() const { return mist_; }
    void setMist(std::optional<MistState> mist);
    bool holdsSensor() const { return holdsSensor_; }
    void setHoldsSensor(bool holds);
    const Session& session() const { return session_; }
    std::int64_t token() const { return token_; }
    bool writesOutcome() const { return writesOutcome_; }
    const std::optional<std::string>& label() const { return label_; }
    void setLabel(std::optional<std::string> label);
    double duration() const { return duration_; }
    void setDuration(double duration);
    const WindowSelection& window() const { return window_; }
    // Rebuilds the snapshot for the new window when it differs from the old one.
    void setWindow(WindowSelection window);
    const std::optional<double>& axisEnd() const { return axisEnd_; }
    void setAxisEnd(std::optional<double> end);
    const std::optional<std::int64_t>& naming() const { return naming_; }
    void setNaming(std::optional<std::int64_t> naming);
    const MarksAsked& marksAsked() const { return marksAsked_; }
    void setMarksAsked(MarksAsked asked) { marksAsked_ = asked; }

    // ---- derived ----
    std::optional<std::string> title() const;
    std::optional<std::string> folderName() const;
    std::optional<std::filesystem::path> shownDirectory() const;
    std::optional<double> start() const;
    double elapsed() const;
    bool atEnd() const { return elapsed() >= duration_; }
    std::pair<double, double> windowBounds() const { return window_.bounds(elapsed(), duration_); }
    double now() const { return clock_->now(); }

    // The thresholds every store of the process starts from: the thresholds file, read once (waiting
    // for that read when it has not ended: off the main thread), or the
    // defaults when it could not be read; then what went wrong reading it.
    static const Thresholds& thresholds();
    static const std::optional<std::string>& thresholdsProblem();
    // What this store's thresholds file came to, once it has been read (never waits): none while it
    // is read and when it gave no problem. thresholdsRead() tells when it is.
    std::optional<std::string> thresholdsNote() const;
    // What the windows say of it (ThresholdsFile::said): also a file used only in part.
    std::optional<std::string> thresholdsSaid() const;

    // ---- changes of session ----
    // Makes `session` the current one and clears what belonged to the old one; hands back the old
    // session's run when it was live (the caller ends it). Leaves the token to the caller.
    std::shared_ptr<StoreRun> replaceSession(Session session);
    // Derives state, mode, directory and opening from the session, writing only what changed.
    void publishSession();
    void stopPlayback();

    // ---- recordings ----
    // Replaces the session with the recording in `folder` being opened; it ends replayed or failed.
    // The folder's record is read on a blocking thread; then the recording is decoded, and its
    // tshark checked, on the decode threads.
    void open(const std::filesystem::path& folder);
    // Writes the kept judgement into the replayed recording's session.json when it changes it, on a
    // thread of its own.
    void storeOutcome(const SessionMetadata::Kept& kept);
    void judgeSpan(double from, double to);
    // Plays from the current point (from the start again at the end).
    void play();
    // Shows the recording `position` seconds after its start. `done` hears, on the store's thread,
    // whether the seek's snapshot was shown: not when a later change of the session or another seek
    // came first, nor outside a replay (at once then).
    void seek(double position, std::function<void(bool shown)> done = {});
    void seekToStart() { seek(0); }
    void seekToEnd() { seek(duration_); }

    // What an asynchronous load hands back on the store's thread: the value, or the error.
    template <class T>
    struct Loaded {
        std::optional<T> value;
        std::exception_ptr error;
    };

    // ---- live sessions ----
    // Replaces whatever the window shows with a live session from `start` and starts it; an earlier
    // live session's run is ended, not waited for. Asks nothing: leaving a running session first is
    // the caller's business.
    void startLive(SessionStart start);
    // Keeps the run's state as the live session's and publishes it.
    void applyRunState(LiveRun::State state);
    // Copies the live session's last state into live, holdsSensor (not while finishing), mist and
    // tsharkVersion, each only when it changed.
    void publishRunState();
    // Handles one change read under `token`; returns the token the reading goes on with.
    std::int64_t handleChange(const LiveRun::Change& change, std::int64_t token);
    // Builds the pending analysis when no build is in flight.
    void buildNextSnapshot(const HintConfiguration& configuration);
    // Rebuilds the final snapshot of a finished session with the current Mist state and window.
    void rejudgeFinished();
    // The live session, when one is shown.
    const Live* liveSession() const { return std::get_if<Live>(&session_); }

    // ---- commands to a live session ----
    // Each checks the published state first and is dropped silently when it does not fit.
    void stop();
    void detach();
    void reattach();
    void markMoment();
    void nameMark(std::int64_t index, std::optional<std::string> text);
    void takeOver();
    // `done` runs on the store's thread once the run has done the reset, or at once when dropped.
    void resetRadios(std::function<void()> done = {});
    void setRoamTarget(std::optional<RoamTarget> target);
    // Marks can be set: the session captures and is past connecting.
    bool isCapturing() const;
    // What leaving the session must wait for now.
    std::optional<LiveRun::Wait> leaveWait() const;
    // A stop because the window is left.
    void stopToLeave();
    // Ends the wait for Mist's late events.
    void cutOffMist();
    // Leaves a live session at once; its run ends in the background, and a quit waits for that end.
    void leaveNow();
    // Leaves a live session at quit: blocks until its run, and every end handed to awaitAtQuit, has
    // ended, at most `quitWait` seconds.
    void stopForQuit();
    // The end of a left session's run at quit, under way on the run's own thread, which releases it.
    struct QuitEnding {
        std::binary_semaphore ended{0};
    };
    // Leaves a live session as stopForQuit does, without waiting: hands back the end under way, or
    // none when no live session was shown. Several windows' ends are then waited for at once.
    std::shared_ptr<QuitEnding> beginQuit();
    // Blocks until every ending, and every end handed to awaitAtQuit, is done or `bound` has come,
    // whichever is first.
    static void awaitQuit(const std::vector<std::shared_ptr<QuitEnding>>& endings,
                          std::chrono::steady_clock::time_point bound);
    // An end under way that a quit waits for as well, within its bound: the run of a session left
    // at once, the import of a window that closed. Ends already over are forgotten. Main thread only.
    static void awaitAtQuit(std::shared_future<void> ending);
    // A token of work the quit waits for, within its bound, kept by the work: the work has ended once
    // the last copy of the token has gone, however it ended. Made on the main thread.
    static std::shared_ptr<const void> awaitedAtQuit();
    // Asked as a quit begins, for work in the quit's wait that can end early without leaving
    // anything half done, between its steps (a fetch of the sensor's recordings between files,
    // removals on the sensor between recordings). Main thread only.
    static std::stop_token quitStop();
    static void stopAtQuit();
    // A stop not asked yet, for a program that goes on after a quit's end (its tests).
    static void reopenAfterQuit();
    double quitWait() const { return quitWait_; }
    // The threads the store's work runs on, for views that make what they draw off the main thread.
    StorePort& port() const { return *port_; }
    // The same, for work that may outlive the store.
    const std::shared_ptr<StorePort>& sharedPort() const { return port_; }

    // ---- export ----
    bool canExport() const;
    // The report and pcapng of the session shown, made off the store's thread; `done` gets them, a
    // StoreError, or the error of reading the recording's captures, on the store's thread.
    void exportFiles(std::vector<RecentRecording> library, std::function<void(Loaded<SessionExport::Files>)> done);

    // ---- the shown recording's files ----
    // The radio's capture file in the folder on screen; none without one.
    std::optional<std::filesystem::path> captureURL(Radio radio) const;
    // tshark's verbose text of one frame of the folder on screen.
    void loadFrameDetail(Radio radio, std::int64_t number, std::function<void(Loaded<std::string>)> done);
    // The information elements of one frame of the folder on screen.
    void loadElementOutline(Radio radio, std::int64_t number,
                            std::function<void(Loaded<std::shared_ptr<const ElementOutline>>)> done);
    // The Overview's plain-text summary of the snapshot on the clipboard; nothing without a snapshot.
    void copySummary(Clipboard& clipboard = Clipboard::shared()) const;
    // What the Overview models of this store's snapshots keep between builds; it goes with the store.
    OverviewCache& overviewCache() const { return *overviewCache_; }
    // Follows the label of the folder on screen as its session.json now holds it, read on a thread
    // of its own; the last read started wins.
    void refreshLabel();

Q_SIGNALS:
    void stateChanged();
    void modeChanged();
    void directoryChanged();
    void openingChanged();
    void snapshotChanged();
    void tsharkVersionChanged();
    void tsharkProblemChanged();
    void isPlayingChanged();
    void speedChanged();
    void hintConfigurationChanged();
    void tsharkPathChanged();
    void appChanged();
    void liveChanged();
    void mistChanged();
    void holdsSensorChanged();
    void labelChanged();
    void durationChanged();
    void windowChanged();
    void axisEndChanged();
    void namingChanged();
    // The store's thresholds file has been read; thresholdsNote() says what it gave.
    void thresholdsRead();

private:
    // Runs `step` on the store's thread later, when the store still exists.
    void post(std::function<void(SessionStore&)> step);
    // Runs `job` on the port's threads for `work`; `done` gets its value or its error on the
    // store's thread.
    template <class T>
    void background(StorePort::Work work, std::function<T()> job, std::function<void(SessionStore&, Loaded<T>)> done);
    // Takes the thresholds as read when nobody has set the store's own since.
    void adoptThresholds(const ThresholdsFile::Loaded& loaded);
    // The folder on screen and the tshark to use for the loaders; throws what they fail with.
    std::pair<std::filesystem::path, std::string> loaderInputs() const;
    // What the open reads of the folder before it decodes.
    struct FolderRead;
    void decodeOpening(std::int64_t token, const std::filesystem::path& folder, std::shared_ptr<std::stop_source> stop,
                       FolderRead read);
    void finishOpening(std::int64_t token, const std::filesystem::path& folder, Loaded<Opened> result);
    // A continuation for the run: runs `then` on the store's thread once the run calls it, while the
    // store still exists.
    StoreRun::Done onStoreThread(std::function<void(SessionStore&)> then);
    Live* liveSessionForWrite() { return std::get_if<Live>(&session_); }
    std::shared_ptr<Reading> startReading(const std::shared_ptr<StoreRun>& run, std::int64_t token);
    void readChange(Reading& reading, const LiveRun::Change& change);
    // Rebuilds the final snapshot when a Mist state differing from the last final build's arrived.
    void checkLateMist();
    void finishLive(std::shared_ptr<const LiveUpdate::Finished> finished, HintConfiguration configuration,
                    std::optional<MistState> mist, WindowSelection window, std::int64_t token,
                    std::shared_ptr<const LiveRun::Finished> analysis, std::shared_ptr<StoreRun> run);
    // After a final build: rebuilds when the Mist state, window or analysis it used is outdated.
    void rejudgeIfOutdated(const std::optional<MistState>& mist, const WindowSelection& window,
                           const std::shared_ptr<const LiveRun::Finished>& analysis);
    struct ExportInputs;
    void finishExport(std::shared_ptr<ExportInputs> inputs, SessionSnapshot snapshot,
                      std::function<void(Loaded<SessionExport::Files>)> done);

    void setState(State state);
    void rebuildForWindow();
    // Shows a snapshot built off this thread, with its model unless the live state it was made with
    // is no longer the store's.
    void setBuilt(Built built);
    // Shows `snapshot` with its model for the live state of now and, with `next`, for the one to come.
    void showSnapshot(std::optional<SessionSnapshot> snapshot, std::shared_ptr<const OverviewModel> overview,
                      std::optional<Built::Next> next);
    // Calls `operation` on the replayed engine after every call issued before it; `done` gets the
    // snapshot when the token is still the one noted then.
    void runOnEngine(bool bump, std::function<void(ReplayEngine&, ReplayEngine::Completion)> operation,
                     std::function<void(SessionStore&, std::optional<Built>)> done);
    // The operation that shows `position` seconds after `start`.
    static std::function<void(ReplayEngine&, ReplayEngine::Completion)> seekOperation(double start, double position,
                                                                                      double length);
    // Sleeps one step, then moves the playback by the time that passed since `previous`.
    void nextPlaybackStep(std::int64_t loop, double start, double length, double position, double previous);

    State state_;
    Mode mode_ = Mode::replay;
    std::optional<std::filesystem::path> directory_;
    std::optional<std::filesystem::path> opening_;
    std::optional<SessionSnapshot> snapshot_;
    std::shared_ptr<OverviewCache> overviewCache_;
    std::shared_ptr<const OverviewModel> overview_;
    // The shown snapshot's model for the live state to come, until the live state next changes.
    std::optional<Built::Next> nextOverview_;
    std::optional<std::string> tsharkVersion_;
    std::optional<std::string> tsharkProblem_;
    bool isPlaying_ = false;
    double speed_ = 1.0;
    HintConfiguration hintConfiguration_;
    // The thresholds file has not been read yet: hintConfiguration_ stands in until it has.
    bool thresholdsPending_ = false;
    std::shared_ptr<ThresholdsFile> thresholds_;
    std::optional<std::string> tsharkPath_;
    AppBuild app_;
    std::optional<LiveState> live_;
    std::optional<MistState> mist_;
    bool holdsSensor_ = false;
    Session session_;
    std::int64_t token_ = 0;
    std::function<std::optional<MacWiFi>()> macWiFi_;
    std::shared_ptr<ReferenceFlowing> flow_;
    TsharkChecking tsharkCheck_;
    std::shared_ptr<const MacClock> clock_;
    bool writesOutcome_ = false;
    std::optional<std::string> label_;
    double duration_ = 0;
    WindowSelection window_ = WindowSelection::whole();
    std::optional<double> axisEnd_;
    std::optional<std::int64_t> playback_; // the running loop's number
    std::optional<std::int64_t> naming_;
    MarksAsked marksAsked_;
    std::int64_t loops_ = 0;
    std::int64_t labelReads_ = 0; // the number of the last label read started
    std::shared_ptr<StorePort> port_;
    EngineOpening engineOpen_;
    StoreRunMaking runMake_;
    FinalBuilding finalBuild_;
    double quitWait_ = 2.0;
};

} // namespace veltrane
