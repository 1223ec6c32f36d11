#pragma once

// The asynchronous stream of the system: an unbounded multi-producer queue between producer tasks
// and one consumer.
//
// Ending, in one place:
// - the producer calls finish() (or finish(error)): the consumer still receives every queued item,
//   then the end (or the error, rethrown once);
// - the consumer stops: it calls cancel(), a receive() is stopped through its stop token, or the last
//   `Channel` handle goes away. Queued items are dropped and every later send() returns false.
// Either way the termination callbacks run exactly once, on the thread that ended the channel, with no
// lock held. A producer reacts to them (or to send() returning false) by stopping its own work, which
// is how a consumer that stops reading stops a child process far upstream.
//
// Bounds: a channel made with a capacity holds at most that many items: send() and sendAll() wait
// for room while it is full (a stream whose producer reads far faster than its consumer takes, such
// as a recorded file into a decoder, then holds only a few items at a time). A wait ends when the
// consumer takes items, cancels or goes away, or another producer finishes the channel.
// A producer that must not wait (a child's output, which would stall the child) instead reads the
// backlog, the count and the weight of what is queued, and ends the stream itself past its bound; a
// weighed channel sums each queued item's weight as given by its weighing function. A producer that
// may wait on a channel others must never wait on holds itself back with awaitBelow(): it waits
// while the channel holds its own bound of items, and so stops taking from its own source.
//
// Handles: `Channel<T>` is the consumer's end (copyable; copies share one channel). A producer keeps a
// `Channel<T>::Sender`, which does not keep the consumer's end alive: when every `Channel` handle is
// gone the channel counts as cancelled even though senders remain. A `Channel` can also send, for code
// that plays both roles.

#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace veltrane {

template <class T>
class Channel {
    struct State;

public:
    // The producer's end: send, finish, and learn of the consumer's end.
    // What is queued and not yet taken: its count and, on a weighed channel, its summed weight.
    struct Backlog {
        std::size_t items = 0;
        std::size_t weight = 0;
    };
    // An item's weight, such as the bytes it holds.
    using Weigh = std::size_t (*)(const T&);

    class Sender {
    public:
        // Queues the value; false (and the value dropped) once the channel is finished or cancelled.
        bool send(T value) const { return state_->send(std::move(value)); }
        // Queues every value in order, at once; false (and the values dropped) like send().
        bool sendAll(std::vector<T> values) const { return state_->sendAll(std::move(values)); }
        void finish() const { state_->finish(nullptr); }
        // The consumer receives the queued items, then `error` is rethrown by receive().
        void finish(std::exception_ptr error) const { state_->finish(std::move(error)); }
        // Runs `callback` once when the channel ends; at once (on this thread) if it already has.
        void onTermination(std::function<void()> callback) const {
            state_->onTermination(std::move(callback));
        }
        bool isTerminated() const { return state_->isTerminated(); }
        Backlog backlog() const { return state_->backlog(); }
        // Waits while `items` or more are queued: true once fewer are, false when the channel
        // ended or `stop` was requested first. Other producers' sends never wait for it.
        bool awaitBelow(std::size_t items, std::stop_token stop = {}) const {
            return state_->awaitBelow(items, stop);
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    Channel() : state_(std::make_shared<State>()), consumer_(std::make_shared<ConsumerEnd>(state_)) {}
    // A bounded channel; 0 is unbounded.
    explicit Channel(std::size_t capacity) : Channel() { state_->capacity = capacity; }
    // An unbounded channel that keeps the summed weight of its queued items.
    static Channel weighed(Weigh weigh) {
        Channel channel;
        channel.state_->weigh = weigh;
        return channel;
    }

    Sender sender() const { return Sender(state_); }

    bool send(T value) const { return state_->send(std::move(value)); }
    bool sendAll(std::vector<T> values) const { return state_->sendAll(std::move(values)); }
    void finish() const { state_->finish(nullptr); }
    void finish(std::exception_ptr error) const { state_->finish(std::move(error)); }
    void onTermination(std::function<void()> callback) const { state_->onTermination(std::move(callback)); }
    bool isTerminated() const { return state_->isTerminated(); }
    Backlog backlog() const { return state_->backlog(); }

    // The consumer stops reading: queued items are dropped, producers learn of it.
    void cancel() const { state_->cancel(); }

    // Waits for the next item. None at the end of the stream, after cancel(), or when `stop` is
    // requested (which cancels the channel: a consumer whose task is cancelled stops reading). After
    // finish(error), rethrows `error` once the queued items are drained; later calls return none.
    std::optional<T> receive(std::stop_token stop = {}) const { return state_->receive(stop); }

    // Like receive(), but takes every item queued by then, in order: at least one, or none where
    // receive() gives none (and rethrows where it rethrows).
    std::vector<T> receiveAll(std::stop_token stop = {}) const { return state_->receiveAll(stop); }

    // Takes every item queued now, in order, without waiting: a consumer that has been told to stop
    // still handles what was sent before. Never cancels the channel and never rethrows a finish's
    // error (a later receive() still does); empty when nothing is queued or after cancel().
    std::vector<T> takeQueued() const { return state_->takeQueued(); }

private:
    // Items are handed over in batches where the two ends allow it: a send wakes the consumer only
    // when it waits, and receiveAll takes the whole queue under one lock. The queue is a vector read
    // from `head`, so that large items cost no allocation each.
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::condition_variable_any roomy; // room in a bounded channel, or below a producer's bound
        std::vector<T> items;
        std::size_t head = 0; // items before it have been taken
        std::size_t waiting = 0; // receivers waiting for a change
        std::size_t capacity = 0; // items a bounded channel holds at most; 0 without bound
        std::size_t blocked = 0;  // senders waiting for room or below their bound
        Weigh weigh = nullptr;    // on a weighed channel
        std::size_t weight = 0;   // of the queued items, on a weighed channel
        bool finished = false;
        bool cancelled = false;
        bool terminated = false; // the callbacks have been taken to run
        std::exception_ptr error;
        std::vector<std::function<void()>> callbacks;

        bool queued() const { return head < items.size(); }

        Backlog backlog() {
            std::lock_guard lock(mutex);
            return {items.size() - head, weight};
        }

        std::size_t weightOf(const T& value) const { return weigh ? weigh(value) : 0; }

        // Waits while a bounded channel is full and open.
        void awaitRoom(std::unique_lock<std::mutex>& lock) {
            if (capacity == 0) return;
            const auto ready = [&] { return items.size() - head < capacity || finished || cancelled; };
            if (ready()) return;
            ++blocked;
            roomy.wait(lock, ready);
            --blocked;
        }

        bool awaitBelow(std::size_t most, std::stop_token stop) {
            std::unique_lock lock(mutex);
            const auto ready = [&] { return items.size() - head < most || finished || cancelled; };
            if (!ready()) {
                ++blocked;
                roomy.wait(lock, stop, ready);
                --blocked;
            }
            return !(finished || cancelled) && items.size() - head < most;
        }

        // After items were taken or the channel ended (the lock released).
        void wakeSenders(bool any) {
            if (any) roomy.notify_all();
        }

        bool send(T value) {
            bool wake = false;
            {
                std::unique_lock lock(mutex);
                awaitRoom(lock);
                if (finished || cancelled) return false;
                weight += weightOf(value);
                items.push_back(std::move(value));
                wake = waiting > 0;
            }
            if (wake) changed.notify_one();
            return true;
        }

        bool sendAll(std::vector<T> values) {
            if (values.empty()) {
                std::lock_guard lock(mutex);
                return !(finished || cancelled);
            }
            bool wake = false;
            {
                std::unique_lock lock(mutex);
                awaitRoom(lock);
                if (finished || cancelled) return false;
                if (weigh)
                    for (const auto& value : values) weight += weigh(value);
                if (!queued()) {
                    // Nothing waits to be taken: the batch becomes the queue.
                    values.swap(items);
                    head = 0;
                } else {
                    items.insert(items.end(), std::make_move_iterator(values.begin()),
                                 std::make_move_iterator(values.end()));
                }
                wake = waiting > 0;
            }
            if (wake) changed.notify_one();
            return true;
        }

        void finish(std::exception_ptr failure) {
            bool senders = false;
            {
                std::lock_guard lock(mutex);
                if (finished || cancelled) return;
                finished = true;
                error = std::move(failure);
                senders = blocked > 0;
            }
            changed.notify_all();
            wakeSenders(senders);
            terminate();
        }

        void cancel() {
            std::vector<T> dropped; // destroyed outside the lock
            bool senders = false;
            {
                std::lock_guard lock(mutex);
                if (cancelled) return;
                cancelled = true;
                dropped.swap(items);
                head = 0;
                weight = 0;
                error = nullptr;
                senders = blocked > 0;
            }
            changed.notify_all();
            wakeSenders(senders);
            terminate();
        }

        void terminate() {
            std::vector<std::function<void()>> toRun;
            {
                std::lock_guard lock(mutex);
                if (terminated) return;
                terminated = true;
                toRun.swap(callbacks);
            }
            for (auto& callback : toRun) callback();
        }

        void onTermination(std::function<void()> callback) {
            {
                std::lock_guard lock(mutex);
                if (!terminated) {
                    callbacks.push_back(std::move(callback));
                    return;
                }
            }
            callback();
        }

        bool isTerminated() {
            std::lock_guard lock(mutex);
            return terminated;
        }

        // Waits until an item, the end or a cancellation is there, or `stop` is requested.
        void await(std::unique_lock<std::mutex>& lock, std::stop_token stop) {
            const auto ready = [&] { return queued() || finished || cancelled; };
            if (ready()) return;
            ++waiting;
            changed.wait(lock, stop, ready);
            --waiting;
        }

        std::optional<T> receive(std::stop_token stop) {
            std::unique_lock lock(mutex);
            await(lock, stop);
            if (cancelled) return std::nullopt;
            if (queued()) {
                T value = std::move(items[head++]);
                weight -= weightOf(value);
                // Taken items leave the queue once it is drained, or once they are most of it.
                if (head == items.size()) {
                    items.clear();
                    head = 0;
                } else if (head >= 64 && head * 2 >= items.size()) {
                    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
                    head = 0;
                }
                const bool senders = blocked > 0;
                lock.unlock();
                wakeSenders(senders);
                return value;
            }
            return ended(lock);
        }

        std::vector<T> receiveAll(std::stop_token stop) {
            std::unique_lock lock(mutex);
            await(lock, stop);
            if (cancelled) return {};
            if (queued()) return takeAll(lock);
            ended(lock);
            return {};
        }

        std::vector<T> takeQueued() {
            std::unique_lock lock(mutex);
            if (cancelled || !queued()) return {};
            return takeAll(lock);
        }

        // The whole queue, items queued; releases the lock.
        std::vector<T> takeAll(std::unique_lock<std::mutex>& lock) {
            std::vector<T> taken;
            taken.swap(items);
            if (head > 0) taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
            weight = 0;
            const bool senders = blocked > 0;
            lock.unlock();
            wakeSenders(senders);
            return taken;
        }

        // Nothing queued and not cancelled: the end of the stream, or a stopped wait.
        std::optional<T> ended(std::unique_lock<std::mutex>& lock) {
            if (finished) {
                if (auto failure = std::exchange(error, nullptr)) std::rethrow_exception(failure);
                return std::nullopt;
            }
            // Stopped while waiting.
            lock.unlock();
            cancel();
            return std::nullopt;
        }
    };

    // Alive while any consumer handle is; its end cancels the channel.
    struct ConsumerEnd {
        explicit ConsumerEnd(std::shared_ptr<State> state) : state(std::move(state)) {}
        ~ConsumerEnd() { state->cancel(); }
        ConsumerEnd(const ConsumerEnd&) = delete;
        ConsumerEnd& operator=(const ConsumerEnd&) = delete;
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<ConsumerEnd> consumer_;
};

} // namespace veltrane
