#pragma once

// The capture pane of a session window, as far as it is built: its page and tabs.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include <QWidget>

namespace veltrane {

class SessionStore;

class CapturePane : public QWidget {
    Q_OBJECT
public:
    CapturePane(SessionStore& store, PaneState& panes, QWidget* parent = nullptr);
};

} // namespace veltrane
