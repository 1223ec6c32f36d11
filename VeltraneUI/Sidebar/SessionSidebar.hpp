#pragma once

// The session window's sidebar: the two ways into another session, the pane rows, up to six recent
// recordings other than the one on screen, and a footer that tells how the session on screen is
// (or was) captured, which leads to the Capture pane and to the settings.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "InkText.hpp"
#include "Panes.hpp"
#include "SidebarHeading.hpp"

#include "library/RecentRecording.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace veltrane {

class AppSettings;
class RecordingsInUse;
class SessionStore;
struct CaptureHealth;
struct LiveState;
class SessionSnapshot;

// The window's start actions, for the sidebar.
struct SidebarActions {
    std::function<void()> newLive;
    std::function<void()> open;
    std::function<void(const std::filesystem::path&)> openRecording;
};

// A clickable row: the title and, at the right edge, a shortcut text for display.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& title, const QString& shortcut, std::function<void()> action, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InkLabel* title_;
    bool selected_ = false;
};

// One recent recording: its outcome's square, its title and a detail line.
class SidebarRecent : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRecent(const RecentRecording& recent, double now, std::function<void()> action, QWidget* parent = nullptr);
    // The label, else the client's address, else the folder's name.
    static QString title(const RecentRecording& recent);
    // The start, the length and the channel ("ch 36" of the channel text), those there are.
    static QString detail(const RecentRecording& recent, double now);
    // The first "ch <digits>" of the channel text; none without one.
    static std::optional<std::string> channelPart(const std::string& channel);
    static ColorPair markColor(const std::optional<Outcome>& outcome);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorPair mark_;
};

// The footer's status line.
struct SidebarStatus {
    QString title;
    QString detail;
    std::optional<ColorPair> color; ///< none: the secondary colour
    friend bool operator==(const SidebarStatus&, const SidebarStatus&) = default;
};

class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    SidebarFooter(SessionStore& store, std::function<void()> open, std::function<void()> settings,
                  QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }

    // A running live session's rates or phase, else the capture health of the snapshot.
    static SidebarStatus statusLine(const std::optional<LiveState>& live, const std::optional<SessionSnapshot>& snapshot);
    static SidebarStatus captureStatus(const CaptureHealth& health);
    SidebarStatus status() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    SessionStore& store_;
    bool selected_ = false;
    InkLabel* title_;
    InkLabel* detail_;
    QWidget* dot_;
    QWidget* row_;
};

class SessionSidebar : public QWidget {
    Q_OBJECT
public:
    // Without settings the sidebar loads no recordings (it still shows a given list). Either is
    // read when the sidebar is first shown.
    SessionSidebar(SessionStore& store, PaneState& panes, SidebarActions actions, QWidget* parent = nullptr,
                   AppSettings* settings = nullptr, RecordingsInUse* inUse = nullptr);

    static constexpr std::size_t recentLimit = 6;
    // The first six of `recordings` without the one shown, both sides standardised.
    static std::vector<RecentRecording> recent(const std::vector<RecentRecording>& recordings,
                                               const std::optional<std::filesystem::path>& shown);
    // "Recording" while a live session runs, else "This recording".
    static QString paneHeading(const std::optional<LiveState>& live);
    // What opens the settings window; nothing by default.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void rebuildRecent();
    SessionStore& store_;
    PaneState& panes_;
    SidebarActions actions_;
    AppSettings* settings_;
    RecordingsInUse& inUse_;
    bool loading_ = false;
    std::vector<RecentRecording> loaded_;
    std::optional<std::vector<RecentRecording>> shownRecent_; ///< none until the first build
    std::function<void()> openSettings_;
    InkLabel* paneHeading_;
    std::vector<SidebarRow*> paneRows_;
    QWidget* recentBox_;
    QVBoxLayout* recentLayout_;
    SidebarFooter* footer_;
};

} // namespace veltrane
