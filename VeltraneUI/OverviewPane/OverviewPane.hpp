#pragma once

// The first pane of a session window: the verdict of the judged session (or the banner that says
// only a reconnect would reveal the client) and the next step, in one centred column that scrolls.
// It follows the store's snapshot, live state and window, takes the Overview model that came with
// the snapshot (built off the main thread) or builds it once per change of them, and updates in
// place only the sections whose inputs changed, so the scroll position, an open menu and the focus
// survive a live snapshot.
//
// Its view state lives as long as the pane: the open findings and the finding whose window was
// chosen last. The window makes a new pane each time the Overview is shown.
//
// Threads: the main thread only.

#include "OverviewRules.hpp"

#include "library/SeenBefore.hpp"
#include "live/plan/run/LiveState.hpp"
#include "overview/OverviewModel.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace veltrane {

class AppSettings;
class InkLabel;
class OverviewLatestEvents;
class OverviewLock;
class OverviewSeenBefore;
class OverviewNext;
class OverviewReconnectNeeded;
class OverviewVerdict;
class PaneState;
class SessionStore;
class TimeAxisView;

class OverviewPane : public QWidget {
    Q_OBJECT
public:
    // With settings the pane reads the recording folder for its earlier recordings (a list of
    // recordings set on an ancestor stands in for the folder's); without, it reads no folder.
    OverviewPane(SessionStore& store, PaneState& panes, std::optional<LiveState> liveOverride = std::nullopt,
                 QWidget* parent = nullptr, AppSettings* settings = nullptr);
    ~OverviewPane() override;

    // ---- the window actions ----
    // Judges the session over a finding's window and notes the finding as the one chosen.
    void selectWindow(const RuleName& rule, const TimeWindow& window);
    // Judges the whole session again.
    void clearWindow();
    // Selects the Timeline pane.
    void showAll();

    // ---- what is shown ----
    const std::set<RuleName>& open() const { return open_; }
    const std::optional<OverviewRules::ChosenWindow>& chosenFrom() const { return chosenFrom_; }
    std::optional<RuleName> activeRule() const;
    // The model shown: the store's when it came with the snapshot, else the pane's own build; none
    // before the store has a snapshot.
    const std::shared_ptr<const OverviewModel>& model() const { return model_; }
    // How many times the pane built the model itself.
    int builds() const { return builds_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Section 4: the session over time.
    TimeAxisView* timeAxis() const { return timeAxis_; }
    AppSettings* settings() const { return settings_; }
    // The clock that dates the earlier recordings (this computer's by default).
    void setClock(std::function<double()> now);
    // The library the earlier recordings were looked for in, and how often an answer was found.
    const std::vector<RecentRecording>& library() const { return library_; }
    std::size_t seenBeforeFinds() const { return seenBefore_.finds(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void applySections();
    void toggle(const RuleName& rule);
    void order();
    void fitColumn();
    void applySeenBefore();
    void applyTimeAxis();
    void applyThresholds();

    SessionStore& store_;
    PaneState& panes_;
    std::optional<LiveState> liveOverride_;
    AppSettings* settings_;
    std::set<RuleName> open_;
    std::optional<OverviewRules::ChosenWindow> chosenFrom_;
    std::shared_ptr<const OverviewModel> model_;
    int builds_ = 0;

    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* stack_;
    OverviewVerdict* verdict_ = nullptr;
    OverviewReconnectNeeded* reconnect_ = nullptr;
    OverviewNext* next_ = nullptr;
    OverviewSeenBefore* seen_ = nullptr;
    std::vector<RecentRecording> library_;
    SeenBeforeCache seenBefore_;
    std::function<double()> now_;
    QWidget* lastRow_ = nullptr;
    OverviewLatestEvents* latest_ = nullptr;
    TimeAxisView* timeAxis_ = nullptr;
    OverviewLock* lock_ = nullptr;
    InkLabel* thresholds_ = nullptr;
};

} // namespace veltrane
