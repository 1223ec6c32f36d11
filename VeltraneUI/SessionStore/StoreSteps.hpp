#pragma once

// The store's ways back to its own thread, shared by the files that make up the store.

#include "SessionStore.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <utility>

namespace veltrane {

// Runs `step` on the main thread when the store still exists then. Safe from any thread: only the
// application object, which outlives every store, is touched here.
inline void deliver(QPointer<SessionStore> store, std::function<void(SessionStore&)> step) {
    auto* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application, [store, step = std::move(step)] { if (store) step(*store); }, Qt::QueuedConnection);
}

template <class T, class Signal>
void assign(SessionStore& store, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    (store.*signal)();
}

template <class T>
void SessionStore::background(StorePort::Work work, std::function<T()> job,
                              std::function<void(SessionStore&, Loaded<T>)> done) {
    QPointer<SessionStore> self(this);
    port_->background(work, [self, job = std::move(job), done = std::move(done)] {
        Loaded<T> result;
        try {
            result.value.emplace(job());
        } catch (...) {
            result.error = std::current_exception();
        }
        deliver(self, [done, result = std::move(result)](SessionStore& store) { done(store, result); });
    });
}

} // namespace veltrane
