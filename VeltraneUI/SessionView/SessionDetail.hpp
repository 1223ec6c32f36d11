#pragma once

// The right-hand column of a session view, top to bottom: the leaving bar while a leave is held,
// the live strip while the store has a live session, and the content: the selected pane once there
// is a snapshot, else the live progress page of a live session, else nothing, on the surface
// colour. The pane's widget is made when the pane is shown and deleted when another one is, so a
// pane starts afresh each time; a new snapshot reaches it in place (panes follow the store).
// The detail also tells the panes the verdict's outcome and how much width their scroll bar takes.
//
// Threads: the main thread only.

#include "LeaveFlow.hpp"
#include "Panes.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace veltrane {

class LeavingBar;
class AppSettings;
class LiveStrip;
class SessionStore;

class SessionDetail : public QWidget {
    Q_OBJECT
public:
    // With settings the panes that read them (the Overview's earlier recordings) are given them.
    SessionDetail(SessionStore& store, PaneState& panes, QWidget* parent = nullptr, AppSettings* settings = nullptr);
    // A pane shown now that reads the settings is made again with them.
    void setSettings(AppSettings* settings);
    AppSettings* settings() const { return settings_; }

    void setWaiting(std::optional<LeavingWaiting> waiting, std::function<void()> leaveNow, std::function<void()> cancel);

    struct ScrollWidths {
        double bar = 0;
        double reserve = 0;
        friend bool operator==(const ScrollWidths&, const ScrollWidths&) = default;
    };
    // The scroll bar: none without a measured body column, else what the column leaves of the
    // width; the reserve: at least a legacy bar's width where bars take width.
    static ScrollWidths scrollWidths(double width, std::optional<double> scrolled, bool legacy, double legacyExtent);

    ScrollWidths published() const { return published_; }
    bool legacyBars() const { return legacy_; }
    LeavingBar* leavingBar() const { return bar_; }
    LiveStrip* liveStrip() const { return strip_; }
    // The live strip was last told that no snapshot exists yet.
    bool stripProgress() const { return stripProgress_; }
    // The widget the content shows now (a pane or the progress page); none when it shows nothing.
    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Shown { nothing, progress, pane };
    void refresh();
    void measure();
    QWidget* makePane(Pane pane);
    bool readLegacy() const;

    SessionStore& store_;
    PaneState& panes_;
    AppSettings* settings_;
    QVBoxLayout* layout_;
    LeavingBar* bar_ = nullptr;
    LiveStrip* strip_ = nullptr;
    bool stripProgress_ = false;
    QWidget* content_ = nullptr;
    Shown shown_ = Shown::nothing;
    std::optional<Pane> shownPane_;
    std::optional<std::optional<Outcome>> outcome_;
    bool legacy_;
    std::optional<double> scrolled_;
    ScrollWidths published_{-1, -1};
};

} // namespace veltrane
