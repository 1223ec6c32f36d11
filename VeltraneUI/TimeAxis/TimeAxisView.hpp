#pragma once

// The time axis that a pane places. `TimeAxisView` decides which stretch of the session the lanes
// show (at most 300 s; the store's axis end, else the session's end), draws the header row and, for
// a long session, the session strip, follows a window the user judged when it lies outside the
// stretch, measures the plot width and hands the stretch to `OverviewTimeAxis`, the stack of lanes
// on one time scale with one shared pointer.
//
// Threads: the main thread only.

#include "TimeAxisControls.hpp"
#include "TimeAxisLane.hpp"
#include "TimeAxisPointer.hpp"
#include "TimeAxisRules.hpp"
#include "TimeAxisTooltip.hpp"

#include "ColorPair.hpp"

#include "hints/base/Outcome.hpp"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrane {

class ArrowLink;
class PaneState;
class SessionStore;

// The colour of the verdict's outcome: its banner set's ink; the secondary colour without one.
Ink timeAxisInk(std::optional<Outcome> outcome);

class OverviewTimeAxis : public QWidget {
    Q_OBJECT
public:
    enum class Layout { overview, full };
    struct Inputs {
        std::shared_ptr<const TimeAxisModel> model = std::make_shared<const TimeAxisModel>(); ///< the shown stretch
        SessionSnapshot snapshot;
        SessionStore* store = nullptr;
        std::vector<OverviewModel::Flag> flags;
        Layout layout = Layout::overview;
    };

    OverviewTimeAxis(TimeAxisPointer* pointer, std::function<std::optional<TimeAxisFocus>()> focus,
                     std::function<void(TimeAxisFocus)> setFocus, QWidget* parent = nullptr);
    // The layers of a stretch with more points than `drawnAside` are made on the store's build
    // threads, and the lanes keep showing what they showed until they arrive: on a long live session
    // they take tens of milliseconds, at every snapshot. Of two made one after the other, the later
    // asked wins; an earlier one arriving later is dropped.
    void setInputs(Inputs inputs, double plotWidth);
    static constexpr std::size_t drawnAside = 10'000;
    // Whether layers asked for are still being made.
    bool makingDrawn() const { return !asked_.empty(); }
    const Inputs& inputs() const { return inputs_; }
    double plotWidth() const { return plotWidth_; }
    // The layers of the shown stretch at the plot width, made once per model or width.
    const std::shared_ptr<const TimeAxisModel::Drawn>& drawn() const { return drawn_; }
    int drawnBuilds() const { return drawnBuilds_; }
    // How often the lanes were dressed for a stretch.
    int stretchesShown() const { return stretchesShown_; }
    Ink ink() const;
    // The lanes in order, top to bottom.
    std::vector<TimeAxisLane*> lanes() const { return lanes_; }
    TimeAxisLane* lane(const QString& name) const;
    TimeAxisFocusPicker* focusPicker() const { return picker_; }
    QWidget* focusHeader() const { return focusHeader_; }
    ArrowLink* everyLane() const { return everyLane_; }
    // The window's pane choice: with it the overview links to every lane in the Link pane.
    void setPanes(PaneState* panes);
    // The Link pane's "Over time" tab, the other tabs kept, then the Link pane.
    void openLinkLanes();
    // Sets the focus unless none is given.
    void choose(std::optional<TimeAxisFocus> focus);
    // The focus the overview shows: the chosen one, else the default of the grades.
    TimeAxisFocus shownFocus() const { return shown_; }
    TimeAxisTooltip* tooltip() const { return tooltip_; }
    // The judge action of every lane's drag: the span shifted to absolute times, up to now.
    void judgeSelection(PlotSpan dragged);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the lanes show once its layers are made.
    struct Asked {
        std::uint64_t number;
        Inputs inputs;
        double plotWidth;
    };
    void showStretch(Inputs inputs, double plotWidth, std::shared_ptr<const TimeAxisModel::Drawn> drawn);
    // The newest layers made on the build threads, which every arrival shows in place of its own:
    // of several that arrive in one pass of the event loop, only the last asked is dressed.
    struct Arrived {
        std::mutex mutex;
        std::uint64_t number = 0;
        std::shared_ptr<const TimeAxisModel::Drawn> drawn;
    };
    void made();
    void place(const std::vector<LanePlan>& plans);
    void dress(TimeAxisLane* lane, const LanePlan& plan);

    QPointer<TimeAxisPointer> pointer_;
    std::function<std::optional<TimeAxisFocus>()> focus_;
    std::function<void(TimeAxisFocus)> setFocus_;
    Inputs inputs_;
    double plotWidth_ = TimeAxisGeometry::initialPlotWidth;
    std::shared_ptr<const TimeAxisModel::Drawn> drawn_;
    int drawnBuilds_ = 0;
    int stretchesShown_ = 0;
    std::deque<Asked> asked_; ///< oldest first; only the newest gets inputs that need no new layers
    std::uint64_t lastAsked_ = 0;
    std::shared_ptr<Arrived> arrived_ = std::make_shared<Arrived>();
    std::vector<std::string> laneNames_;
    std::vector<TimeAxisLane*> lanes_;
    TimeAxisFocus shown_ = TimeAxisFocus::downlink;
    TimeAxisFocusPicker* picker_ = nullptr;
    QWidget* focusHeader_ = nullptr;
    ArrowLink* everyLane_ = nullptr;
    QPointer<PaneState> panes_;
    TimeAxisTooltip* tooltip_ = nullptr;
};

class TimeAxisView : public QWidget {
    Q_OBJECT
public:
    // `pointer` is kept for the view's life (adopted when it has no parent; a new one when null);
    // `headerLead` is what the overview layout shows after "Over time" (the window picker).
    TimeAxisView(SessionStore& store, TimeAxisPointer* pointer, QWidget* headerLead = nullptr,
                 QWidget* parent = nullptr);

    // Draws nothing anew when the inputs equal the last ones.
    void setInputs(TimeAxisInputs inputs);
    const std::optional<TimeAxisInputs>& inputs() const { return inputs_; }
    const ShownStretch& shown() const { return shown_; }
    double plotWidth() const { return plotWidth_; }
    const std::optional<TimeAxisFocus>& focus() const { return focus_; }
    TimeAxisPointer* pointer() const { return pointer_; }
    OverviewTimeAxis* axis() const { return axis_; }
    TimeAxisOverview* sessionStrip() const { return strip_; }
    void setPanes(PaneState* panes);
    ArrowLink* toTheEnd() const { return toTheEnd_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void follow(std::optional<PlotSpan> window);
    void moveEnd(std::optional<double> end);

    SessionStore& store_;
    QPointer<TimeAxisPointer> pointer_;
    std::optional<TimeAxisInputs> inputs_;
    std::optional<TimeAxisFocus> focus_;
    double plotWidth_ = TimeAxisGeometry::initialPlotWidth;
    ShownStretch shown_;
    std::optional<PlotSpan> lastShown_;
    std::shared_ptr<const TimeAxisModel> clipped_;
    std::shared_ptr<const TimeAxisModel> clippedFrom_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QPointer<QWidget> headerLead_;
    ArrowLink* toTheEnd_ = nullptr;
    QLabel* hint_ = nullptr;
    TimeAxisOverview* strip_ = nullptr;
    OverviewTimeAxis* axis_ = nullptr;
};

} // namespace veltrane
