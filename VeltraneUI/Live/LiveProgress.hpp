#pragma once

// The page a live session shows before its first snapshot, as far as it is built: what
// the session does now.
//
// Threads: the main thread only.

#include <QWidget>

class QLabel;

namespace veltrane {

class SessionStore;

class LiveProgress : public QWidget {
    Q_OBJECT
public:
    explicit LiveProgress(SessionStore& store, QWidget* parent = nullptr);

private:
    void refresh();
    SessionStore& store_;
    QLabel* text_;
};

} // namespace veltrane
