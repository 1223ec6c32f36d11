#pragma once

// The controls of a running live session in the window's toolbar, as far as they are built:
// Stop, and Mark the Moment while the session captures.
//
// Threads: the main thread only.

#include <QWidget>

class QPushButton;

namespace veltrane {

class SessionStore;

class LiveControls : public QWidget {
    Q_OBJECT
public:
    explicit LiveControls(SessionStore& store, QWidget* parent = nullptr);

private:
    void refresh();
    SessionStore& store_;
    QPushButton* stop_;
    QPushButton* mark_;
};

} // namespace veltrane
