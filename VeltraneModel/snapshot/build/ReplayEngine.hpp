#pragma once

// The replay of one opened recording: the recording as loaded, its metadata, Mist data and stored
// verdict, and a player that has fed the frames into an analyzer up to the engine's position. Each
// request moves the player (forward from where it stands, or again from the untouched initial
// player when going back) and builds the snapshot at the time reached, judged over the chosen
// window. Nothing is decoded again and no frame is copied: every player shares the recording.
//
// Threads: the engine is an actor. Its state belongs to one worker thread (a SerialExecutor);
// every request posts a closure there and returns at once, and the closures run one at a time, to
// their end, in the order the requests arrived, none dropped or merged. A result is handed to the
// request's completion on the worker; a completion must not wait for a later request of the same
// engine. The future forms wait on the caller's thread instead. start() and end() are fixed at
// creation and read from any thread.
//
// open() runs on its caller's thread: the load (tshark decoding both captures) runs on a thread of
// its own that the caller's stop request stops, ending tshark; the three files are read; then the
// engine is made and asked for its first snapshot, at the end.
//
// The engine keeps one window scan for the builds before the end, which are judged like a running
// live session: a forward step then judges only the windows that changed. Builds at or after the
// end, and finishedSnapshot, judge every window afresh.
//
// Lifetime: queued requests hold the engine until their result is made, and let go before it is
// handed over, so that a caller who waits for its last answer and lets go ends the engine on its
// own thread. When the last holder lets go on the worker itself (inside a completion, or before it
// when every caller let go first), the worker is handed to the process's Reaper to be joined
// elsewhere.

#include "snapshot/SessionSnapshot.hpp"

#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "mist/MistSeries.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace veltrane {

class SerialExecutor;
class WindowScan;

class ReplayEngine : public std::enable_shared_from_this<ReplayEngine> {
public:
    struct Opened {
        std::shared_ptr<ReplayEngine> engine;
        SessionSnapshot snapshot; // at the end of the recording
    };

    using Completion = std::function<void(SessionSnapshot)>;

    // Loads the folder's captures with the tshark at `tsharkPath`, reads session.json and mist.json
    // (each absent when the folder has none) and judged.json (a damaged one counts as none), and
    // builds the snapshot at the end. Throws the load's error, CancellationError when `stop` was
    // requested, or the read or decoding error of session.json or mist.json.
    static Opened open(const std::filesystem::path& folder, const std::string& tsharkPath, bool decodesElements,
                       const HintConfiguration& configuration, std::stop_token stop = {});

    // An engine over a recording already loaded: nothing played, judged over the whole session, no
    // stored verdict. The analysis runs with the metadata's thresholds (the defaults without),
    // following the metadata's client and reference by their first address alone.
    static std::shared_ptr<ReplayEngine> make(std::shared_ptr<const ReplayRecording> recording,
                                              std::optional<SessionMetadata> metadata, HintConfiguration configuration,
                                              std::optional<MistSeries> mist);

    ~ReplayEngine();
    ReplayEngine(const ReplayEngine&) = delete;
    ReplayEngine& operator=(const ReplayEngine&) = delete;

    // The first frame's time; without frames the metadata's start as recorded, 0 without metadata.
    double start() const { return start_; }
    // The last frame's time; start() without frames.
    double end() const { return end_; }
    // How many seeks it has run so far; read from any thread.
    std::uint64_t seeks() const { return seeksRun_.load(std::memory_order_relaxed); }

    // The snapshot at `time`, the player moved there (restarted only when it stood later). The time
    // is taken as given, before the start or past the end alike.
    void seek(double time, Completion done);
    // The snapshot at the position (the end before any seek), judged over `selection`, which stays.
    void select(WindowSelection selection, Completion done);
    // The rest played; the snapshot at the end.
    void toEnd(Completion done);
    // The whole recording played on a copy of the player, judged over `window` as given (the whole
    // session without one); the position stays.
    void finishedSnapshot(std::optional<TimeWindow> window, Completion done);
    // The verdict every later snapshot carries.
    void setJudged(std::optional<JudgedVerdict> judged, std::function<void()> done = {});
    // Changes the judged selection without building a snapshot.
    void setWindow(WindowSelection selection, std::function<void()> done = {});
    void judged(std::function<void(std::optional<JudgedVerdict>)> done);
    void window(std::function<void(WindowSelection)> done);

    // The same, waited for on the caller's thread (never on the engine's).
    std::future<SessionSnapshot> seek(double time);
    std::future<SessionSnapshot> select(WindowSelection selection);
    std::future<SessionSnapshot> toEnd();
    std::future<SessionSnapshot> finishedSnapshot(std::optional<TimeWindow> window);

private:
    ReplayEngine(std::shared_ptr<const ReplayRecording> recording, std::optional<SessionMetadata> metadata,
                 HintConfiguration configuration, std::optional<MistSeries> mist);

    // What a request hands its caller, run on the worker once the engine is no longer held.
    using Delivery = std::function<void()>;
    // Runs `work` on the worker with the engine held, then what it returns without.
    void post(std::function<Delivery(ReplayEngine&)> work);

    // ---- on the worker ----
    // The build at `time` from the player as it stands; changes nothing but the scan's cache.
    SessionSnapshot snapshot(double time);
    void moveTo(double time);

    std::shared_ptr<const ReplayRecording> recording_;
    Indirect<std::optional<SessionMetadata>> metadata_;
    Indirect<HintConfiguration> configuration_;
    Indirect<std::optional<MistSeries>> mist_;
    Indirect<std::optional<JudgedVerdict>> judged_;
    ReplayPlayer initial_;
    ReplayPlayer player_;
    std::optional<double> current_;
    WindowSelection window_;
    double start_ = 0;
    double end_ = 0;
    std::atomic<std::uint64_t> seeksRun_{0};
    std::unique_ptr<WindowScan> scan_;
    std::unique_ptr<SerialExecutor> executor_; // last: its worker runs closures over the members above
};

} // namespace veltrane
