#pragma once

// The pointer of one time axis: the time under the pointer while it hovers over a lane, where it is
// in the stack of lanes, and the span of a drag in progress. Every lane writes it and every lane,
// the tooltip and the pointer marks read it. A field notifies only when its value changes; a value
// that is not a number always counts as a change.
//
// Threads: the main thread only.

#include "TimeAxisRules.hpp"

#include <QObject>
#include <QPointF>

#include <optional>

namespace veltrane {

class TimeAxisPointer : public QObject {
    Q_OBJECT
public:
    explicit TimeAxisPointer(QObject* parent = nullptr);

    const std::optional<double>& hover() const { return hover_; }
    const std::optional<QPointF>& location() const { return location_; }
    const std::optional<PlotSpan>& drag() const { return drag_; }
    void setHover(std::optional<double> hover);
    void setLocation(std::optional<QPointF> location);
    void setDrag(std::optional<PlotSpan> drag);

    PointerValues values() const;
    // Writes each field through its setter.
    void write(const PointerValues& values);

Q_SIGNALS:
    void hoverChanged();
    void locationChanged();
    void dragChanged();

private:
    std::optional<double> hover_;
    std::optional<QPointF> location_;
    std::optional<PlotSpan> drag_;
};

} // namespace veltrane
