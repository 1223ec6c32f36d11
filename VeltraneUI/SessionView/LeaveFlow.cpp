/*
 * Holds a request to leave until the store allows it, as a small state machine over wayOut_. ask()
 * either lets the request pass or stores it in a stage; stopAndLeave() moves from the question to
 * waiting, and storeChanged() finishes a wait. The waits end on a change from true to false, so
 * stopping_ and mistWait_ remember what the store last said, and the owner has to report each
 * store change.
 */
#include "LeaveFlow.hpp"

#include "host/IsolatedText.hpp"

#include <utility>

namespace veltrane {

std::string Leaving::text() const {
    switch (kind) {
    case Kind::close:
        return "Closing";
    case Kind::start:
        return "Starting the new session";
    case Kind::open: {
        // A folder named with a trailing separator is still named by its last component.
        const auto named = folder.has_filename() ? folder : folder.parent_path();
        return "Opening " + isolated(named.filename().string());
    }
    case Kind::quit:
        break;
    }
    return "Quitting";
}

std::string LeavingWaiting::sentence() const {
    return leaving + (wait == Wait::stop ? " once the radios have stopped."
                                         : " once Mist\u2019s late events are in, about a minute after Stop.");
}

LeaveFlow::LeaveFlow(Store store, Window window) : store_(std::move(store)), window_(std::move(window)) {
    stopping_ = stopping();
    mistWait_ = waitsForMist();
}

bool LeaveFlow::waitsForMist() const { return store_.leaveWait() == LiveRun::Wait::mist; }

// A session that still connects holds no sensor yet, but captures until the stop has reached its
// run: leaving before then would find it capturing and ask again.
bool LeaveFlow::stopping() const { return store_.holdsSensor() || store_.leaveWait() == LiveRun::Wait::capture; }

void LeaveFlow::set(std::optional<WayOut> wayOut) {
    // Assigned before the callback, so that a window reading wayOut() from it sees the new state.
    wayOut_ = std::move(wayOut);
    if (window_.changed) window_.changed();
}

void LeaveFlow::proceed(const Leaving& leaving) {
    if (window_.proceed) window_.proceed(leaving);
}

bool LeaveFlow::ask(Leaving leaving) {
    // Checked before the store's wait, so a newer request during a stop never brings the question
    // up again.
    if (wayOut_ && wayOut_->stage == WayOut::Stage::afterStop) {
        // A stop is under way: the newer request waits in place of the older one.
        if (window_.clearStartingLive) window_.clearStartingLive();
        set(WayOut{WayOut::Stage::afterStop, std::move(leaving)});
        return true;
    }
    const auto wait = store_.leaveWait();
    // Nothing to wait for: false tells the caller to carry the request out itself, and proceed is
    // not called.
    if (!wait) return false;
    if (*wait == LiveRun::Wait::mist) {
        if (window_.clearStartingLive) window_.clearStartingLive();
        set(WayOut{WayOut::Stage::afterMist, std::move(leaving)});
        return true;
    }
    // A start asks on its own sheet, which stays open; every other request asks on the window.
    if (leaving.kind != Leaving::Kind::start && window_.clearStartingLive) window_.clearStartingLive();
    set(WayOut{WayOut::Stage::asking, std::move(leaving)});
    return true;
}

void LeaveFlow::stopAndLeave(const Leaving& presented) {
    const Leaving leaving = presented; // the presented request may live in wayOut_
    if (window_.clearStartingLive) window_.clearStartingLive();
    store_.stopToLeave();
    // Asked again after the stop call: if the store has already let go, no later change may come
    // to end a wait, so the request goes on at once.
    if (stopping()) {
        set(WayOut{WayOut::Stage::afterStop, leaving});
        return;
    }
    set(std::nullopt);
    proceed(leaving);
}

void LeaveFlow::questionDismissed() {
    if (wayOut_ && wayOut_->stage == WayOut::Stage::asking) set(std::nullopt);
}

void LeaveFlow::storeChanged() {
    // Both values are read and stored before anything is carried out, so that a nested call from
    // proceed compares against the present state and does not see the same change twice.
    const bool stopping = this->stopping();
    const bool mistWait = waitsForMist();
    const bool released = stopping_ && !stopping;
    const bool mistIn = mistWait_ && !mistWait;
    stopping_ = stopping;
    mistWait_ = mistWait;
    // This stage looks at the stop alone. With stopping_ true before and false now, the request
    // goes on, even if Mist is still awaited.
    if (released && wayOut_ && wayOut_->stage == WayOut::Stage::afterStop) {
        // Taken out first, because clearing the way out destroys the stored request. It is cleared
        // before proceeding, so a new request made from within proceed is not wiped afterwards.
        const Leaving leaving = std::move(wayOut_->leaving);
        set(std::nullopt);
        proceed(leaving);
        return;
    }
    if (mistIn && wayOut_ && wayOut_->stage == WayOut::Stage::afterMist) {
        const Leaving leaving = std::move(wayOut_->leaving);
        set(std::nullopt);
        proceed(leaving);
    }
}

void LeaveFlow::leaveNow() {
    // Leaves the way out untouched: a held request goes on from storeChanged() once the store
    // stops waiting for Mist. Without such a wait, or without a live session, this does nothing.
    if (waitsForMist() && store_.isLive()) store_.cutOffMist();
}

void LeaveFlow::cancelLeaving() {
    // A request waiting for the radios to stop is not dropped here.
    if (wayOut_ && wayOut_->stage == WayOut::Stage::afterMist) set(std::nullopt);
}

void LeaveFlow::contentGone() { leaveNow(); }

const Leaving* LeaveFlow::asking() const {
    return wayOut_ && wayOut_->stage == WayOut::Stage::asking ? &wayOut_->leaving : nullptr;
}

std::optional<LeavingWaiting> LeaveFlow::waiting() const {
    if (!wayOut_ || wayOut_->stage == WayOut::Stage::asking) return std::nullopt;
    return LeavingWaiting{wayOut_->leaving.text(), wayOut_->stage == WayOut::Stage::afterStop
                                                       ? LeavingWaiting::Wait::stop
                                                       : LeavingWaiting::Wait::mist};
}

std::string LeaveFlow::questionMessage() const {
    return store_.mistPolling() ? "Leaving stops the recording now. Mist\u2019s events of the last minute will be missing."
                                : "Leaving stops the recording now.";
}

} // namespace veltrane
