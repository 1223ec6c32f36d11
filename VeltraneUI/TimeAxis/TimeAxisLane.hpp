#pragma once

// One lane of the time axis: a title column, then a chart over the shown stretch whose plot begins
// 168 points from the lane's leading edge, on the one scale that every lane shares. What every lane
// wears (`LaneStyle`): its clock axis, grid or neither, the pointer marks and the grade strip
// behind the plot, and the hover, click and drag handling that writes the shared pointer and calls
// the lane's actions. The lane's own content is painted once per model, width or size and kept; a
// hover repaints only the marks over it.
//
// Threads: the main thread only.

#include "TimeAxisPointer.hpp"
#include "TimeAxisRules.hpp"
#include "LaneMarks.hpp"
#include "TimeAxisLayout.hpp"
#include "ColorPair.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veltrane {

struct LaneStyle {
    std::shared_ptr<const TimeAxisModel> model = std::make_shared<const TimeAxisModel>();
    SessionSnapshot snapshot;
    bool axis = false; ///< labelled clock ticks under the lane
    bool grid = false; ///< grid lines at the clock ticks without labels
    bool span = false; ///< shows the dragged span, and a thin pointer line
    QPointer<TimeAxisPointer> pointer;
    std::function<void(PlotSpan)> select;
    std::function<void(double time, double tolerance)> tap; ///< none: a click does nothing
    std::optional<TimeAxisModel::Gradings> strip;
    bool cells = false;
    bool clip = false;
};

// What a lane draws in its plot, over the lane's scale; `plot` in the lane's coordinates.
using LaneContent = std::function<void(QPainter&, const LaneScale&, const QRectF& plot, const QWidget* lane)>;

class PointerMarks;
class GradeStrip;
class LaneLayer;

class TimeAxisLane : public QWidget {
    Q_OBJECT
public:
    static constexpr double axisLabelHeight = 16;
    static constexpr double stripRoom = 10; ///< above the plot, for a thin grade strip

    TimeAxisLane(const QString& title, double height, QWidget* parent = nullptr);

    // The lane's frame: its head column, heights and paddings, background, top rule, note and what
    // assistive technology reads. A lane without one is a bare chart under a caption title.
    void setFrame(LanePlan frame);
    const std::optional<LanePlan>& frame() const { return frame_; }
    // The head column of a row whose head chooses a chart; none otherwise.
    QAbstractButton* headButton() const { return headButton_; }
    // For a lane that is one accessible element: what it reads as its value.
    QString accessibleValue() const;
    bool accessibleAlone() const;

    // Draws nothing anew for equal content; the style and width always re-lay the marks.
    void setStyle(LaneStyle style, double plotWidth);
    void setContent(LaneContent content);
    // The lane's chart content over a vertical scale with its axis; the marks that name themselves
    // become the lane's accessible children. `outcomeInk` is the colour "ink" stands for.
    void setMarks(std::vector<LaneMark> marks, PlotSpan values, std::vector<AxisTick> axis, Ink outcomeInk);
    const std::vector<LaneMark>& marks() const { return marks_; }
    // The marks that carry an accessible label, in order; and where one lies in the lane.
    std::vector<const LaneMark*> accessibleMarks() const;
    QRectF markRect(const LaneMark& mark) const;
    const LaneStyle& style() const { return style_; }
    LaneScale scale() const;
    QRectF plotRect() const;
    // How often the lane's content was painted anew (not how often it was shown).
    int contentBuilds() const;
    // The widget the lane reports pointer positions relative to: the stack of lanes.
    void setStack(QWidget* stack) { stack_ = stack; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void headTapped(TimeAxisFocus focus);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LaneLayer;
    void paintLayer(QPainter& painter);
    LaneGestures gestures() const;
    void hoverAt(QPointF local);
    void relayChildren();
    void paintHead(QPainter& painter);

    QString title_;
    std::optional<LanePlan> frame_;
    QAbstractButton* headButton_ = nullptr;
    double height_;
    LaneStyle style_;
    double plotWidth_ = TimeAxisGeometry::initialPlotWidth;
    LaneContent content_;
    std::vector<LaneMark> marks_;
    PlotSpan values_{0, 1};
    std::vector<AxisTick> axis_;
    Ink outcomeInk_ = Ink::primary();
    QPointer<QWidget> stack_;
    std::optional<LaneGestures> active_;
    PointerMarks* pointerMarks_ = nullptr;
    GradeStrip* strip_ = nullptr;
    LaneLayer* layer_ = nullptr;
};

// The judged window under the hover, the dragged span and the pointer line, behind the content.
class PointerMarks : public QWidget {
    Q_OBJECT
public:
    explicit PointerMarks(TimeAxisLane* lane);
    PointerMarkRects rects() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimeAxisLane* lane_;
};

// The graded windows of the lane's question: a thin strip above the plot or cells over its top.
class GradeStrip : public QWidget {
    Q_OBJECT
public:
    explicit GradeStrip(TimeAxisLane* lane);
    std::optional<GradeStripRects> rects() const;
    QString summary() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimeAxisLane* lane_;
};

} // namespace veltrane
