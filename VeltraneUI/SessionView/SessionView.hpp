#pragma once

// What a session window shows while its store is ready: the toolbar (the sidebar button, the
// session's controls in a pill at the centre, a slot for the window's main action) over a split of
// the session sidebar and the session detail. The view owns the window's pane choice for as long as
// it lives; the window makes a new view only when its store becomes ready again, and hands it the
// leaving bar's value in place.
//
// Threads: the main thread only.

#include "LeaveFlow.hpp"
#include "Panes.hpp"
#include "SessionSidebar.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QSplitter;
class QToolButton;
class QVariantAnimation;

namespace veltrane {

class AppSettings;
class SessionDetail;
class SessionStore;

// The session's controls: the live controls while a live session is shown, else the playback
// controls; drawn in the toolbar's pill.
class SessionControls : public QWidget {
    Q_OBJECT
public:
    explicit SessionControls(SessionStore& store, QWidget* parent = nullptr);
    // The controls shown now.
    QWidget* controls() const { return controls_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    SessionStore& store_;
    QWidget* controls_ = nullptr;
    std::optional<bool> live_;
};

class SessionView : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        Pane initialPane = Pane::overview;
        PaneTabs initialTabs;
        SidebarActions actions;
        std::function<void()> leaveNow;
        std::function<void()> cancelLeaving;
        // The recent recordings of the sidebar and the Overview come from the settings' folder; none: only a given list.
        AppSettings* settings = nullptr;
        // The sidebar's settings link.
        std::function<void()> openSettings;
    };
    SessionView(SessionStore& store, Setup setup, QWidget* parent = nullptr);

    PaneState& panes() { return *panes_; }
    void setLeaving(std::optional<LeavingWaiting> leaving);
    const std::optional<LeavingWaiting>& leaving() const { return leaving_; }

    SessionDetail* detail() const { return detail_; }
    SessionSidebar* sidebar() const { return sidebar_; }
    SessionControls* controls() const { return controls_; }
    QToolButton* sidebarButton() const { return sidebarButton_; }
    // Where the window puts its main action (the export).
    QHBoxLayout* primarySlot() const { return primary_; }
    // The sidebar column is shown (the columns are "all", not "detail only").
    bool sidebarShown() const { return shown_; }
    void setSidebarShown(bool shown);

    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarIdeal = 230;
    static constexpr int sidebarMaximum = 280;

private:
    void labelSidebarButton();

    SessionStore& store_;
    Setup setup_;
    PaneState* panes_;
    std::optional<LeavingWaiting> leaving_;
    QSplitter* split_;
    SessionSidebar* sidebar_;
    SessionDetail* detail_;
    SessionControls* controls_;
    QToolButton* sidebarButton_;
    QHBoxLayout* primary_;
    QVariantAnimation* slide_;
    bool shown_ = true;
};

} // namespace veltrane
