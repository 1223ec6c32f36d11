/*
 * Holds the owner's requests as state behind one mutex and nudges the runner through a copied
 * post. The messages for location, target and reference address carry no value, so the receiver
 * reads it back with location(), target() or referenceAddresses(). Stop waiters live in the same
 * state, and each registration reaches it through a weak pointer, so it may outlive the control.
 */
#include "live/runner/RunControl.hpp"

#include <algorithm>
#include <utility>

namespace veltrane {

struct RunControl::StopWaiter::Shared {
    mutable std::mutex mutex;
    State state;
    // Incremented before use, so ids start at 1 and the 0 of an empty StopWaiter matches no entry.
    std::uint64_t lastWaiter = 0;
};

RunControl::StopWaiter::StopWaiter(StopWaiter&& other) noexcept
    : shared_(std::move(other.shared_)), id_(std::exchange(other.id_, 0)) {}

RunControl::StopWaiter& RunControl::StopWaiter::operator=(StopWaiter&& other) noexcept {
    // Without this check a self-move would unregister the very waiter it should keep.
    if (this == &other) return *this;
    release();
    shared_ = std::move(other.shared_);
    id_ = std::exchange(other.id_, 0);
    return *this;
}

RunControl::StopWaiter::~StopWaiter() { release(); }

void RunControl::StopWaiter::release() noexcept {
    // The waiter's function is destroyed outside the lock: it may hold the last handle of a
    // channel, whose end runs callbacks.
    std::function<void()> gone;
    // The local shared_ptr keeps the mutex alive until the lock is left, even if the control goes
    // meanwhile. Once stop() has taken the map, no entry is found: the function then belongs to
    // stop(), which calls it regardless of this registration.
    if (const auto shared = shared_.lock()) {
        std::lock_guard lock(shared->mutex);
        const auto entry = shared->state.stopWaiters.find(id_);
        if (entry != shared->state.stopWaiters.end()) {
            gone = std::move(entry->second);
            shared->state.stopWaiters.erase(entry);
        }
    }
    shared_.reset();
}

RunControl::RunControl() : shared_(std::make_shared<Shared>()) {}

void RunControl::send(const std::optional<Post>& post, LiveSession::Message message) {
    // A runner that stopped reading drops the message; nothing here depends on it arriving.
    if (post) (void)post->send(std::move(message));
}

void RunControl::stop() {
    std::optional<Post> post;
    std::map<std::uint64_t, std::function<void()>> waiters;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state.stopped = true;
        post = shared_->state.post;
        // Emptying the map is what makes each wake run once: a second stop() posts Stop again but
        // finds only waiters registered since, and onStop adds none after `stopped` is set.
        waiters.swap(shared_->state.stopWaiters);
    }
    send(post, LiveSession::Message::Stop{});
    for (auto& [id, wake] : waiters) wake();
}

void RunControl::setLocation(std::optional<MistLocation> location) {
    std::optional<Post> post;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state.location = std::move(location);
        post = shared_->state.post;
    }
    send(post, LiveSession::Message::Mist{});
}

void RunControl::retarget(std::optional<RoamTarget> target) {
    std::optional<Post> post;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state.target = std::move(target);
        shared_->state.chosen = true;
        post = shared_->state.post;
    }
    send(post, LiveSession::Message::Retarget{});
}

void RunControl::addReferenceAddress(const MACAddress& address) {
    std::optional<Post> post;
    {
        std::lock_guard lock(shared_->mutex);
        auto& known = shared_->state.referenceAddresses;
        // A duplicate returns before the post is copied, so no message goes out.
        if (std::find(known.begin(), known.end(), address) != known.end()) return;
        known.push_back(address);
        post = shared_->state.post;
    }
    send(post, LiveSession::Message::ReferenceAddress{});
}

void RunControl::post(LiveSession::Message message) {
    std::optional<Post> post;
    {
        std::lock_guard lock(shared_->mutex);
        post = shared_->state.post;
    }
    send(post, std::move(message));
}

// Setting the post and reading `stopped` under one lock leaves no gap: an earlier stop() is
// reported here, a later one finds the post and sends through it.
bool RunControl::install(Post post) {
    std::lock_guard lock(shared_->mutex);
    shared_->state.post = std::move(post);
    return shared_->state.stopped;
}

bool RunControl::stopped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state.stopped;
}

std::optional<MistLocation> RunControl::location() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state.location;
}

std::vector<MACAddress> RunControl::referenceAddresses() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state.referenceAddresses;
}

// {none, false} means nothing was chosen yet; {none, true} means the choice was no target.
std::pair<std::optional<RoamTarget>, bool> RunControl::target() const {
    std::lock_guard lock(shared_->mutex);
    return {shared_->state.target, shared_->state.chosen};
}

// The check and the registration share one lock, so a concurrent stop() either swaps this entry
// out or has already set `stopped`.
RunControl::StopWaiter RunControl::onStop(std::function<void()> wake) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->state.stopped) {
            const auto id = ++shared_->lastWaiter;
            shared_->state.stopWaiters.emplace(id, std::move(wake));
            return StopWaiter(shared_, id);
        }
    }
    // Called after the lock is left, since a wake that calls back into the control would otherwise
    // deadlock on the mutex.
    wake();
    return {};
}

std::size_t RunControl::stopWaiters() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state.stopWaiters.size();
}

} // namespace veltrane
