#pragma once

// SIGTERM, SIGINT and SIGHUP (the terminal it was started from has closed) end the application
// through its own quit, never in the middle of what it writes: the handler only writes a byte into
// a pipe, and the main thread, woken by it through a QSocketNotifier, calls `quit` there. A hang-up
// that was ignored when the application started (nohup) stays ignored.
//
// Threads: made and destroyed on the main thread, one at a time; the handler runs on any thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace veltrane {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    // Takes SIGTERM, SIGINT and SIGHUP until it goes; `quit` runs once a signal came, on the main thread.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    // The handlers before it are back.
    ~QuitSignals() override;

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace veltrane
