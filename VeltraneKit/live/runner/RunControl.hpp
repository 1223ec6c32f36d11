#pragma once

// The only state that a live session's owner shares with the running session: the owner's requests
// become messages of the runner's loop, the values the runner reads back stay here, and the sensor
// commands waiting when the session stops are woken to give up.
//
// Threads: every operation may be called from any thread. One mutex guards the state; it is held
// for a plain read or write, never while posting or waking a waiter: each operation changes and
// copies what it needs under the lock and sends after leaving it, so that a consumer of the
// message stream may call back into the control while it receives. Before the runner has
// installed its post, requests change the state only; the runner reads that state at its start.

#include "decode/base/MACAddress.hpp"
#include "host/Channel.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "mist/MistLocation.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrane {

class RunControl {
public:
    using Post = Channel<LiveSession::Message>::Sender;

    struct State {
        std::optional<Post> post;                    ///< the runner's message stream, once it runs
        bool stopped = false;                        ///< never reset
        std::optional<MistLocation> location;        ///< where Mist last placed the client
        std::vector<MACAddress> referenceAddresses;  ///< each once, in the order given
        std::optional<RoamTarget> target;            ///< the roam target chosen last
        bool chosen = false;                         ///< a target was chosen during the session
        std::map<std::uint64_t, std::function<void()>> stopWaiters; ///< woken once at the stop
    };

    // A registration made by onStop; it unregisters when it goes, also after the control went.
    class StopWaiter {
    public:
        StopWaiter() = default;
        StopWaiter(StopWaiter&& other) noexcept;
        StopWaiter& operator=(StopWaiter&& other) noexcept;
        StopWaiter(const StopWaiter&) = delete;
        StopWaiter& operator=(const StopWaiter&) = delete;
        ~StopWaiter();

    private:
        friend class RunControl;
        struct Shared;
        StopWaiter(std::weak_ptr<Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}
        void release() noexcept;
        std::weak_ptr<Shared> shared_;
        std::uint64_t id_ = 0;
    };

    RunControl();

    // Marks the session stopped, posts stop and wakes every stop waiter.
    void stop();
    // Keeps the location (replacing any earlier one) and posts mist.
    void setLocation(std::optional<MistLocation> location);
    // Keeps the target, notes that one was chosen (none included) and posts retarget.
    void retarget(std::optional<RoamTarget> target);
    // Keeps an address not seen before and posts referenceAddress for it; a known one changes nothing.
    void addReferenceAddress(const MACAddress& address);
    // Posts any message: marks, mark texts, detach and reattach.
    void post(LiveSession::Message message);

    // The runner's side. Installs its message stream; true when the session was stopped before, in
    // which case no stop was posted into the stream and the runner posts it itself.
    bool install(Post post);
    bool stopped() const;
    std::optional<MistLocation> location() const;
    std::vector<MACAddress> referenceAddresses() const;
    // The chosen target and whether one was chosen, read together.
    std::pair<std::optional<RoamTarget>, bool> target() const;

    // Calls `wake` once when the session stops, on the stopping thread; at once, on this thread,
    // when it already has. The waiter unregisters when the returned registration goes.
    StopWaiter onStop(std::function<void()> wake);
    // Registered stop waiters.
    std::size_t stopWaiters() const;

private:
    using Shared = StopWaiter::Shared;
    // Posts `message` when the runner's stream is there.
    static void send(const std::optional<Post>& post, LiveSession::Message message);

    std::shared_ptr<Shared> shared_;
};

} // namespace veltrane
