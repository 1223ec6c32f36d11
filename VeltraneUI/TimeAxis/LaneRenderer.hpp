#pragma once

// Paints a lane's chart content through the lane's time scale and a vertical scale: what the lane
// mark producers made, nothing worked out here beyond the pixels.
//
// Threads: the main thread only.

#include "LaneMarks.hpp"

#include "ColorPair.hpp"

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;
class QWidget;

namespace veltrane {

QColor resolveMark(const MarkColor& color, const Ink& outcomeInk, const QWidget* widget);

// `plot` in the painter's coordinates; values map from `yDomain` onto the plot's height, upward.
// `outcomeInk` is what the colour "ink" stands for (the verdict's outcome).
void paintLaneMarks(QPainter& painter, const std::vector<LaneMark>& marks, const LaneScale& scale, PlotSpan yDomain,
                    const QRectF& plot, const Ink& outcomeInk, const QWidget* widget);

// The value axis's grid lines and labels in the 32-point column left of the plot.
void paintLaneAxis(QPainter& painter, const std::vector<AxisTick>& ticks, PlotSpan yDomain, const QRectF& plot,
                   const QWidget* widget);

} // namespace veltrane
