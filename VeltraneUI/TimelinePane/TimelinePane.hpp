#pragma once

// The Timeline pane of a session window, as far as it is built: its page and its tabs, the
// selected one kept in the window's pane state.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include <QWidget>

namespace veltrane {

class SessionStore;

class TimelinePane : public QWidget {
    Q_OBJECT
public:
    TimelinePane(SessionStore& store, PaneState& panes, QWidget* parent = nullptr);
};

} // namespace veltrane
