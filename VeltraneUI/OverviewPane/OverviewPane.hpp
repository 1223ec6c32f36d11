#pragma once

// The Overview pane of a session window, as far as it is built: the verdict line of the snapshot
// shown, following the store.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include "live/plan/run/LiveState.hpp"

#include <QWidget>

#include <optional>

class QLabel;

namespace veltrane {

class SessionStore;

class OverviewPane : public QWidget {
    Q_OBJECT
public:
    OverviewPane(SessionStore& store, PaneState& panes, std::optional<LiveState> liveOverride = std::nullopt,
                 QWidget* parent = nullptr);

private:
    void refresh();
    SessionStore& store_;
    std::optional<LiveState> liveOverride_;
    QLabel* verdict_;
};

} // namespace veltrane
