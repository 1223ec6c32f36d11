#pragma once

// The card that floats by the pointer over the lanes of the time axis: what the session looked like
// at the hovered time (`TimeAxisReadout`). It follows the shared pointer and lets every mouse event
// through to the lanes under it.
//
// Threads: the main thread only.

#include "TimeAxisPointer.hpp"
#include "TimeAxisReadout.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace veltrane {

class TimeAxisReadout : public QWidget {
    Q_OBJECT
public:
    static constexpr double padX = 12, padY = 9, lineSpacing = 4;

    explicit TimeAxisReadout(QWidget* parent = nullptr);
    void setLines(std::vector<ReadoutLine> lines);
    const std::vector<ReadoutLine>& lines() const { return lines_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ReadoutLine> lines_;
};

class TimeAxisTooltip : public QWidget {
    Q_OBJECT
public:
    TimeAxisTooltip(TimeAxisPointer* pointer, QWidget* over);
    // The shown stretch's model, its snapshot and the plot's left edge and width in `over`.
    void setInputs(std::shared_ptr<const TimeAxisModel> model, SessionSnapshot snapshot, double plotLeft,
                   double plotWidth);
    TimeAxisReadout* readout() const { return readout_; }
    // The card's last laid-out size, 320 × 120 before the first.
    AxisSize lastSize() const { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void place();

    QPointer<TimeAxisPointer> pointer_;
    std::shared_ptr<const TimeAxisModel> model_ = std::make_shared<const TimeAxisModel>();
    SessionSnapshot snapshot_;
    double plotLeft_ = TimeAxisGeometry::plotInset;
    double plotWidth_ = TimeAxisGeometry::initialPlotWidth;
    AxisSize size_ = TimeAxisTooltipPlacement::initialSize;
    TimeAxisReadout* readout_ = nullptr;
};

} // namespace veltrane
