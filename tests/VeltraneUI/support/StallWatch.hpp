#pragma once

// The longest time the event loop did not turn: a timer that asks to run every millisecond notes
// the time between two of its turns, so whatever held the loop (a slow step, a call that blocks)
// shows as a gap. It measures while the loop runs; in a test, the time the test's own code holds
// the thread between two waits counts as well.
//
// With VELTRANE_STALLS set, the tests' Qt main prints every test's longest stall (StallReport);
// the window benchmark prints its own.
//
// Threads: the main thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace veltrane::uitest {

class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turned(); });
        clock_.start();
        timer_.start();
    }

    // Forgets what was measured; measures from now.
    void restart() {
        last_ = clock_.nsecsElapsed();
        longest_ = 0;
        over_ = 0;
        turns_ = 0;
    }
    // Seconds, the gap up to now included.
    double longest() const { return static_cast<double>(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e9; }
    // Gaps longer than `threshold` seconds, as counted since the restart (see countOver).
    qint64 over() const { return over_; }
    // The gap counted by over(); 50 ms unless set.
    void countOver(double threshold) { threshold_ = static_cast<qint64>(threshold * 1e9); }
    qint64 turns() const { return turns_; }

private:
    void turned() {
        const auto now = clock_.nsecsElapsed();
        const auto gap = now - last_;
        longest_ = std::max(longest_, gap);
        if (gap > threshold_) ++over_;
        ++turns_;
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 threshold_ = 50'000'000;
    qint64 over_ = 0;
    qint64 turns_ = 0;
};

} // namespace veltrane::uitest
