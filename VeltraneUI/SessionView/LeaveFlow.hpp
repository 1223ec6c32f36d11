#pragma once

// What a session window does before it leaves a live session for something else: start another
// session, open a recording, close, or quit. While the radios capture it asks first; once the user
// agrees it stops the session and waits until the store has let go of the sensor and no longer
// captures, or until Mist's late events are in, and only then carries the request out. One flow a window, asking about its
// own store only. Plain C++: the window binds it to its store and its dialogs.
//
// Threads: the window's (main) thread only.

#include "live/plan/run/LiveRun.hpp"
#include "live/plan/run/SessionStart.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veltrane {

// What the window is about to leave its session for.
struct Leaving {
    enum class Kind { close, start, open, quit };
    Kind kind = Kind::quit;
    std::uintptr_t window = 0;         // close: the window's id
    std::optional<SessionStart> start; // start: the new session
    std::filesystem::path folder;      // open: the recording's folder

    static Leaving closing(std::uintptr_t window) { return {Kind::close, window, std::nullopt, {}}; }
    static Leaving starting(SessionStart start) { return {Kind::start, 0, std::move(start), {}}; }
    static Leaving opening(std::filesystem::path folder) { return {Kind::open, 0, std::nullopt, std::move(folder)}; }
    static Leaving quitting() { return {}; }

    // What the leaving bar says is waiting: "Closing", "Opening capture-1"...
    std::string text() const;
};

// Where the flow stands, with the request it serves.
struct WayOut {
    enum class Stage {
        asking,    // the question is shown
        afterStop, // stopping: goes on once the store neither holds the sensor nor captures
        afterMist, // stopped: goes on once the store no longer waits for Mist's late events
    };
    Stage stage = Stage::asking;
    Leaving leaving;
};

// What the leaving bar shows.
struct LeavingWaiting {
    enum class Wait { stop, mist };
    std::string leaving; // the request's text
    Wait wait = Wait::stop;

    // The bar's sentence: "Closing once the radios have stopped."
    std::string sentence() const;
    friend bool operator==(const LeavingWaiting&, const LeavingWaiting&) = default;
};

class LeaveFlow {
public:
    // What the flow reads of the window's store and asks of it.
    struct Store {
        std::function<std::optional<LiveRun::Wait>()> leaveWait;
        std::function<bool()> holdsSensor;
        std::function<bool()> mistPolling; // the session's Mist poller runs
        std::function<bool()> isLive;      // the store shows a live session
        std::function<void()> stopToLeave;
        std::function<void()> cutOffMist;
    };
    // What it asks of the window.
    struct Window {
        std::function<void()> clearStartingLive; // closes the new-session sheet
        std::function<void(const Leaving&)> proceed;
        std::function<void()> changed; // the way out changed
    };

    static constexpr const char* questionTitle = "The radios are still capturing";
    static constexpr const char* stopAndLeaveTitle = "Stop and Leave";
    static constexpr const char* cancelTitle = "Cancel";
    static constexpr const char* leaveNowTitle = "Leave Now";
    static constexpr const char* leaveNowHelp =
        "Leave without them. The recording and the report will say that Mist\u2019s late events are missing.";

    // Takes the store's present values as the ones its waits are measured against.
    LeaveFlow(Store store, Window window);

    const std::optional<WayOut>& wayOut() const { return wayOut_; }
    // True holds the request (a question or a wait has begun): the caller must not carry it out.
    bool ask(Leaving leaving);
    // The question's "Stop and Leave".
    void stopAndLeave(const Leaving& leaving);
    // The question's "Cancel", or the question closed in any other way: only while it is asked.
    void questionDismissed();
    // To be called on every change of the store: ends a wait when what it waits for turns false
    // (a change only; the values at construction count as seen).
    void storeChanged();
    // The bar's "Leave Now": cuts Mist's wait short; its end then proceeds.
    void leaveNow();
    // The bar's "Cancel": the window stays, the store goes on waiting for Mist.
    void cancelLeaving();
    // The window's content is gone: a Mist wait of a live session is cut off.
    void contentGone();

    // The request the question is about, when it is asked.
    const Leaving* asking() const;
    std::optional<LeavingWaiting> waiting() const;
    // The question's message, by whether Mist is polled.
    std::string questionMessage() const;

private:
    bool waitsForMist() const;
    // The stop has not yet let go: the sensor is held or the radios still capture.
    bool stopping() const;
    void set(std::optional<WayOut> wayOut);
    void proceed(const Leaving& leaving);

    Store store_;
    Window window_;
    std::optional<WayOut> wayOut_;
    bool stopping_ = false;
    bool mistWait_ = false;
};

} // namespace veltrane
