#pragma once

// The File menu of a session window: "New Session…", "New Window", "Open Recording…" and "Close".
// Each window has its menu bar of its own here, so the commands act on the window that holds them.
// The app-wide SessionCommands of the window shell takes its place once the window publishes its
// actions to it.
//
// Threads: the main thread only.

#include <QObject>

class QAction;
class QMenuBar;

namespace veltrane {

class SessionWindow;

class WindowFileMenu final : public QObject {
    Q_OBJECT

public:
    // Adds the menu to the window's menu bar.
    explicit WindowFileMenu(SessionWindow& window);

    QAction* newSession() const { return newSession_; }
    QAction* newWindow() const { return newWindow_; }
    QAction* openRecording() const { return openRecording_; }
    QAction* close() const { return close_; }

private:
    QAction* newSession_;
    QAction* newWindow_;
    QAction* openRecording_;
    QAction* close_;
};

} // namespace veltrane
