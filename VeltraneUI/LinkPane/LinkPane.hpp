#pragma once

// The link pane of a session window, as far as it is built: its page and tabs.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include <QWidget>

namespace veltrane {

class SessionStore;

class LinkPane : public QWidget {
    Q_OBJECT
public:
    LinkPane(SessionStore& store, PaneState& panes, QWidget* parent = nullptr);
};

} // namespace veltrane
