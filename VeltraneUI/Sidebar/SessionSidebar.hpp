#pragma once

// The session window's sidebar, as far as it is built: a row for each of its five panes, which
// selects the pane, and the window's start actions.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>

class QListWidget;

namespace veltrane {

class SessionStore;

// The window's start actions, for the sidebar.
struct SidebarActions {
    std::function<void()> newLive;
    std::function<void()> open;
    std::function<void(const std::filesystem::path&)> openRecording;
};

class SessionSidebar : public QWidget {
    Q_OBJECT
public:
    SessionSidebar(SessionStore& store, PaneState& panes, SidebarActions actions, QWidget* parent = nullptr);

private:
    void follow();
    PaneState& panes_;
    SidebarActions actions_;
    QListWidget* rows_;
};

} // namespace veltrane
