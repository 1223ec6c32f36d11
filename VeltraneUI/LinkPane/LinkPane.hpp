#pragma once

// The Link pane of a session window: "Over time" places the time axis in its full layout (every
// lane at full height, no findings lane), updated in place with each snapshot; "Mist" shows what
// Mist gave for the session (the live state, or the series kept with a recording). Delivery,
// Signal and Power save are still to come and say so. The window keeps the chosen tab; a tab's
// content is made when it is shown.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include "decode/base/Indirect.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistState.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace veltrane {

class MistLink;
class PanePage;
class SessionSnapshot;
class SessionStore;
class TimeAxisView;

class LinkPane : public QWidget {
    Q_OBJECT
public:
    LinkPane(SessionStore& store, PaneState& panes, QWidget* parent = nullptr);

    LinkTab tab() const { return tab_; }
    PanePage* page() const { return page_; }
    // The time axis of "Over time"; none on another tab.
    TimeAxisView* timeAxis() const { return timeAxis_; }
    // The content of "Mist"; none on another tab.
    MistLink* mist() const { return mist_; }

private:
    void showTab();
    void followSnapshot();
    void showMist(const SessionSnapshot& snapshot);
    // A live session still capturing: the axis then follows its end.
    bool recording(const SessionSnapshot& snapshot) const;

    SessionStore& store_;
    PaneState& panes_;
    LinkTab tab_;
    PanePage* page_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QPointer<QWidget> shown_;
    TimeAxisView* timeAxis_ = nullptr;
    QWidget* mistHolder_ = nullptr;
    MistLink* mist_ = nullptr;
    // What the shown Mist content was made from: a snapshot with equal values changes nothing there.
    std::optional<Indirect<std::optional<MistState>>> mistState_;
    std::optional<Indirect<std::optional<MistSeries>>> mistSeries_;
    std::string mistZone_;
};

} // namespace veltrane
