#pragma once

// The strip across the top of a live session's detail, as far as it is built: the session's phase,
// and while no snapshot has been built yet, that one is on its way.
//
// Threads: the main thread only.

#include <QWidget>

class QLabel;

namespace veltrane {

class SessionStore;

class LiveStrip : public QWidget {
    Q_OBJECT
public:
    LiveStrip(SessionStore& store, bool progress, QWidget* parent = nullptr);
    // True exactly while the store has no snapshot.
    void setProgress(bool progress);

private:
    void refresh();
    SessionStore& store_;
    bool progress_;
    QLabel* text_;
};

} // namespace veltrane
