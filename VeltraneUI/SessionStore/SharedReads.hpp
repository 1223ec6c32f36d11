#pragma once

// Reads that many ask for, one under way per key for the process: a read that hangs (a folder on a
// hung mount) keeps one thread however often and by however many it is asked, and every asker
// gets its answer. An ask while a read of its key is under way is answered by the next read, which
// starts once that one has ended, so that no answer is older than its ask; all the asks that come
// meanwhile share that next read, and an asker that asks again there keeps only its last answer.
//
// A read runs on the blocking threads of the port it is asked on; the same key asked on two ports
// is read on each. The answers reach their askers on the main thread, each only while its context
// still exists.
//
// Threads: ask() on the main thread; the reads on the port's threads.

#include "StorePort.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace veltrane {

template <class Key, class Value>
class SharedReads {
public:
    using Read = std::function<Value(const Key&)>;
    using Answer = std::function<void(const Value&)>;

    explicit SharedReads(Read read) : state_(std::make_shared<State>(std::move(read))) {}

    void ask(const std::shared_ptr<StorePort>& port, const Key& key, QObject* context, Answer answer) {
        auto& reads = state_->reads;
        const auto at = std::pair{static_cast<const StorePort*>(port.get()), key};
        if (const auto found = reads.find(at); found != reads.end() && found->second.port.lock() == port) {
            auto& next = found->second.next;
            for (auto& asker : next)
                if (asker.context == context) {
                    asker.answer = std::move(answer);
                    return;
                }
            next.push_back({context, std::move(answer)});
            return;
        }
        // A port gone since, whose address the new one took, left nothing that is still read.
        auto& under = reads[at];
        under = Under{};
        under.port = port;
        under.now.push_back({context, std::move(answer)});
        start(state_, at);
    }

    // Reads under way, for tests.
    std::size_t underWay() const { return state_->reads.size(); }

private:
    struct Asker {
        QPointer<QObject> context;
        Answer answer;
    };
    struct Under {
        std::uint64_t number = 0;
        std::weak_ptr<StorePort> port;
        std::vector<Asker> now;  // answered by the read under way
        std::vector<Asker> next; // came while it was under way
    };
    using At = std::pair<const StorePort*, Key>;
    struct State {
        explicit State(Read read) : read(std::move(read)) {}
        Read read;
        std::uint64_t numbers = 0;
        std::map<At, Under> reads;
    };

    static void start(const std::shared_ptr<State>& state, const At& at) {
        auto& under = state->reads.at(at);
        const auto number = under.number = ++state->numbers;
        const auto port = under.port.lock();
        port->background(StorePort::Work::blocking,
                         [weak = std::weak_ptr<State>(state), read = state->read, at, number] {
                             auto value = read(at.second);
                             auto* application = QCoreApplication::instance();
                             if (!application) return;
                             QMetaObject::invokeMethod(
                                 application,
                                 [weak, at, number, value = std::move(value)] {
                                     if (auto state = weak.lock()) finish(state, at, number, value);
                                 },
                                 Qt::QueuedConnection);
                         });
    }

    static void finish(const std::shared_ptr<State>& state, const At& at, std::uint64_t number, const Value& value) {
        const auto found = state->reads.find(at);
        if (found == state->reads.end() || found->second.number != number) return;
        auto answered = std::move(found->second.now);
        if (found->second.next.empty() || found->second.port.expired()) {
            state->reads.erase(found);
        } else {
            found->second.now = std::move(found->second.next);
            found->second.next.clear();
            start(state, at);
        }
        for (auto& asker : answered)
            if (asker.context) asker.answer(value);
    }

    std::shared_ptr<State> state_;
};

} // namespace veltrane
