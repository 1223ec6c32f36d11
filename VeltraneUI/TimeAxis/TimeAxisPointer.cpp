/*
 * Keeps three optional fields and announces each through its own signal. The setters share one
 * compare-and-store helper, so the new value is already readable when a listener runs. Two further
 * methods carry the whole state out to a plain struct and back in.
 */
#include "TimeAxisPointer.hpp"

namespace veltrane {

namespace {

// Equal when both are absent or both hold equal values; NaN is never equal to itself, so writing
// it always notifies.
template <class T, class Same>
bool assign(std::optional<T>& field, std::optional<T> value, Same same) {
    if (field.has_value() == value.has_value() && (!field || same(*field, *value))) return false;
    field = std::move(value);
    return true;
}

} // namespace

TimeAxisPointer::TimeAxisPointer(QObject* parent) : QObject(parent) { setObjectName("TimeAxisPointer"); }

void TimeAxisPointer::setHover(std::optional<double> hover) {
    if (assign(hover_, hover, [](double a, double b) { return a == b; })) Q_EMIT hoverChanged();
}

void TimeAxisPointer::setLocation(std::optional<QPointF> location) {
    // QPointF's own == is approximate, so the coordinates are compared exactly and even a tiny
    // move notifies.
    if (assign(location_, location, [](QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }))
        Q_EMIT locationChanged();
}

void TimeAxisPointer::setDrag(std::optional<PlotSpan> drag) {
    if (assign(drag_, drag, [](PlotSpan a, PlotSpan b) { return a.lower == b.lower && a.upper == b.upper; }))
        Q_EMIT dragChanged();
}

PointerValues TimeAxisPointer::values() const {
    PointerValues values;
    values.hover = hover_;
    if (location_) values.location = AxisPoint{location_->x(), location_->y()};
    values.drag = drag_;
    return values;
}

// Hover goes first, so a hoverChanged listener still reads the old location and drag; one that
// needs the location must follow locationChanged too.
void TimeAxisPointer::write(const PointerValues& values) {
    setHover(values.hover);
    setLocation(values.location ? std::optional<QPointF>(QPointF(values.location->x, values.location->y))
                                : std::nullopt);
    setDrag(values.drag);
}

} // namespace veltrane
