/*
 * Turns a lane's list of marks into pixels. paintLaneMarks maps times through the lane's scale and
 * values through a vertical mapper, then paints in list order, so later marks lie over earlier
 * ones. A run of alike vertical rules is offered to paintRuleColumns first, which either paints
 * the whole run or returns false and leaves it to the ordinary drawing. Colours pass through
 * resolveMark, which looks them up for the given widget at paint time. The value axis has its own
 * entry point, since its labels lie outside the plot. Nothing is kept from one call to the next.
 */
#include "LaneRenderer.hpp"

#include "ChartPieces.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <map>

namespace veltrane {

// Two kinds need more than their name: ink gives back the caller's outcome ink, and band reads the
// band and shade carried in the mark's own colour. The other kinds map to a fixed entry that is
// still resolved for the widget.
QColor resolveMark(const MarkColor& color, const Ink& outcomeInk, const QWidget* widget) {
    using K = MarkColor::Kind;
    switch (color.kind) {
    case K::primary: return resolve(Ink::primary(), widget);
    case K::secondary: return resolve(Palette::secondary, widget);
    case K::accent: return resolve(Ink::accent(), widget);
    case K::red: return resolve(Palette::red, widget);
    case K::amber: return resolve(Palette::amber, widget);
    case K::green: return resolve(Palette::green, widget);
    case K::blue: return resolve(Palette::blue, widget);
    case K::orange: return resolve(Palette::orange, widget);
    case K::muted: return resolve(Theme::muted, widget);
    case K::surface: return resolve(Theme::surface, widget);
    case K::ink: return resolve(outcomeInk, widget);
    case K::band: return resolve(Palette::band(color.band, int(color.shade)), widget);
    case K::themeInk: return resolve(Theme::ink, widget);
    case K::laneBand: return resolve(Theme::wash, widget);
    }
    // Reached when the value matches no case above. The switch has no default, so a compiler that
    // checks enums can point out a kind without a case.
    return resolve(Ink::primary(), widget);
}

namespace {

QPen penOf(const MarkStroke& stroke, const QColor& color) {
    QPen pen(color);
    pen.setWidthF(stroke.width);
    pen.setCapStyle(stroke.cap == MarkStroke::Cap::round ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(stroke.join == MarkStroke::Join::round ? Qt::RoundJoin : Qt::MiterJoin);
    pen.setMiterLimit(stroke.miterLimit);
    if (!stroke.dash.empty()) {
        // Qt counts dashes in pen widths.
        QList<qreal> pattern;
        // A dash of 6 on a stroke 2 wide becomes 3. The floor of 0.001 keeps a stroke of zero
        // width from dividing by zero.
        for (const double d : stroke.dash) pattern.push_back(d / std::max(stroke.width, 0.001));
        pen.setDashPattern(pattern);
    }
    return pen;
}

// Draws a number in a small disc. With an ink the disc is filled and the number white; without one
// the disc is an outline and the number takes the secondary colour.
void paintBadge(QPainter& painter, QPointF centre, std::int64_t number, const std::optional<QColor>& ink,
                const QWidget* widget) {
    constexpr double side = 16;
    const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Theme::surface, widget));
    // This disc reaches 1.5 beyond the badge on each side, 19 across beneath 16, so a ring of
    // surface colour parts the badge from the marks under it.
    painter.drawEllipse(disc.adjusted(-1.5, -1.5, 1.5, 1.5));
    if (ink) {
        painter.setBrush(*ink);
        painter.drawEllipse(disc);
        painter.setPen(Qt::white);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolve(Palette::secondary, widget), 1.2));
        // The inset is half the pen's 1.2, which keeps the outline inside the badge: a path 14.8
        // across plus 0.6 of pen on either side makes 16 again.
        painter.drawEllipse(disc.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    painter.setFont(textFont(TextStyle::caption2, QFont::Bold));
    // The text uses the pen left by the branch above, so the pen has to be the last thing either
    // branch sets for it.
    painter.drawText(disc, Qt::AlignCenter, QString::number(number));
}

// A symbol whose area is `size` square points, centred on `at`.
void paintSymbol(QPainter& painter, LaneMark::Symbol symbol, QPointF at, double size, const QColor& color) {
    using S = LaneMark::Symbol;
    // Filled shapes take this brush and no outline, which would add to their area. The cross is
    // made of strokes and sets a pen of its own.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (symbol) {
    case S::square: {
        const double side = symbolSide(size);
        painter.drawRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
        break;
    }
    case S::circle: {
        const double d = symbolDiameter(size);
        painter.drawEllipse(QRectF(at.x() - d / 2, at.y() - d / 2, d, d));
        break;
    }
    case S::diamond: {
        // A square of that area turned by 45°.
        const double half = symbolSide(size) / std::sqrt(2.0);
        painter.drawPolygon(QPolygonF{at + QPointF(0, -half), at + QPointF(half, 0), at + QPointF(0, half),
                                      at + QPointF(-half, 0)});
        break;
    }
    case S::triangle: {
        // Equilateral: area = side² × √3 / 4.
        const double side = std::sqrt(4 * size / std::sqrt(3.0));
        const double h = side * std::sqrt(3.0) / 2;
        // The centroid, not the middle of the height, sits on the point: with a height of 9 the
        // tip is 6 above it and the base 3 below. Painter y grows downward, hence the minus sign
        // for the tip.
        painter.drawPolygon(QPolygonF{at + QPointF(0, -2 * h / 3), at + QPointF(side / 2, h / 3),
                                      at + QPointF(-side / 2, h / 3)});
        break;
    }
    case S::cross: {
        const double side = symbolSide(size);
        // The arms are a quarter of the side thick but at least 1.5: a side of 8 gives 2, a side
        // of 4 would give 1 and is raised to 1.5. The round caps reach a little past the square of
        // that side.
        QPen pen(color, std::max(1.5, side / 4), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double r = side / 2;
        painter.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
        painter.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
        break;
    }
    // Flags are drawn by paintLaneMarks through drawSymbol before this function would be called,
    // so nothing is painted here.
    case S::flag: break;
    }
}

// Sets a note beside a point and draws nothing for empty text. The box is measured from the font,
// so the text fits it exactly and centring does not move it.
void paintText(QPainter& painter, const MarkAnnotation& note, QPointF at, const Ink& outcomeInk, const QWidget* widget) {
    if (note.text.empty()) return;
    // A size of zero or less means the note names none, and the caption style is used.
    const QFont font = note.textSize > 0 ? systemFont(note.textSize) : textFont(TextStyle::caption2);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromStdString(note.text);
    const double width = metrics.horizontalAdvance(text), height = metrics.height();
    QRectF box;
    // The top trailing place starts at the point and ends `spacing` above it. Otherwise the note
    // stands to the right, centred on the point's height. With a background it moves 4 further
    // right, because the fill reaches 4 past the text on both sides; the gap up to the fill is
    // then still `spacing`.
    if (note.position == MarkAnnotation::Position::topTrailing)
        box = QRectF(at.x(), at.y() - note.spacing - height, width, height);
    else
        box = QRectF(at.x() + note.spacing + (note.background ? 4 : 0), at.y() - height / 2, width, height);
    painter.save();
    if (note.background)
        painter.fillRect(box.adjusted(-4, 0, 4, 0), resolveMark(*note.background, outcomeInk, widget));
    painter.setFont(font);
    painter.setPen(resolveMark(note.textColor, outcomeInk, widget));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// Whether two rules look alike wherever they stand: one colour, opacity and stroke.
bool sameRuleLook(const LaneMark& a, const LaneMark& b) {
    // The colours are compared unresolved, so no widget is needed. Positions are left out on
    // purpose: paintRuleColumns reads the place of each rule itself.
    return a.kind == LaneMark::Kind::verticalRule && b.kind == LaneMark::Kind::verticalRule && a.color == b.color &&
           a.opacity == b.opacity && a.stroke == b.stroke;
}

// A run of solid rules of one look that outnumbers the device pixel columns of the plot, painted
// one device pixel at a time: each pixel takes the colour the rules over one another leave there,
// each at the share of the pixel its stroke covers (the plot's top and bottom rows are shares too),
// so the cost follows the plot's size rather than the rules (a flood's failures put thousands on
// every lane). Declines, painting nothing, for a run drawn as well rule by rule: no more rules than
// columns, a dashed or capped stroke, a turned painter.
bool paintRuleColumns(QPainter& painter, const std::vector<LaneMark>& marks, std::size_t first, std::size_t end,
                      const std::function<std::optional<double>(double)>& xAt, const QRectF& plot, QColor color) {
    // The first mark stands for the look of the whole run; the caller has matched the others to it
    // with sameRuleLook.
    const LaneMark& look = marks[first];
    if (!look.stroke.dash.empty() || look.stroke.cap != MarkStroke::Cap::butt) return false;
    const QTransform device = painter.deviceTransform();
    // With a rotation or shear a rule no longer follows a column of device pixels, and a mirrored
    // axis would swap the edges computed below. The negated comparisons turn away NaN as well.
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) || !(device.m22() > 0)) return false;
    const double scale = device.m11(), shift = device.dx();
    // From here on lengths are in device pixels: a stroke 1 wide at scale 2 has a half width of 1.
    const double half = look.stroke.width * scale / 2;
    // The range is widened by half a stroke at both ends, so a rule standing on the plot's edge
    // keeps its full width.
    const double left = std::floor(scale * plot.left() + shift - half);
    const double right = std::ceil(scale * plot.right() + shift + half);
    // A plot 600 wide at scale 2 with strokes 1 wide and no shift runs from -1 to 1201, or 1202
    // columns, so a run needs at least 1203 rules to be painted here.
    if (!(right > left) || double(end - first) <= right - left) return false;
    // The plot's rows in device pixels, each with the share of its height the rules cover.
    struct Rows {
        double from, to, share;
    };
    std::vector<Rows> rows;
    const double top = device.m22() * plot.top() + device.dy(), bottom = device.m22() * plot.bottom() + device.dy();
    // Returns true, not false: a plot without height has nothing to show, so the run counts as
    // done and the caller skips it.
    if (!(bottom > top)) return true;
    const double firstRow = std::floor(top), lastRow = std::floor(bottom);
    // The plot begins and ends within one pixel row, whose share is then simply the plot's height.
    if (firstRow == lastRow) {
        rows.push_back({firstRow, firstRow + 1, bottom - top});
    } else {
        // A top of 10.25 and a bottom of 20.5 give row 10 with share 0.75, rows 11 to 19 as one
        // entry with share 1, and row 20 with share 0.5. An edge that falls on a whole pixel adds
        // no partial row.
        if (top > firstRow) rows.push_back({firstRow, firstRow + 1, firstRow + 1 - top});
        const double inner = top > firstRow ? firstRow + 1 : firstRow;
        if (lastRow > inner) rows.push_back({inner, lastRow, 1});
        if (bottom > lastRow) rows.push_back({lastRow, lastRow + 1, bottom - lastRow});
    }
    const double alpha = color.alphaF();
    const std::size_t columns = std::size_t(right - left);
    // What of the background each pixel of a row still shows through the rules laid on it.
    std::vector<std::vector<double>> through(rows.size(), std::vector<double>(columns, 1.0));
    for (std::size_t i = first; i < end; ++i) {
        const auto x = xAt(marks[i].from);
        // A rule without a place on the scale leaves no trace, just as in the drawing rule by
        // rule.
        if (!x) continue;
        const double lo = scale * *x + shift - half, hi = scale * *x + shift + half;
        // At scale 1 with no shift, a rule 1 wide at 10.25 spans 9.75 to 10.75: column 9 is
        // covered by 0.25 and column 10 by 0.75. The bounds keep the index into `through` within
        // its columns.
        for (double column = std::max(left, std::floor(lo)); column < hi && column < right; ++column) {
            const double covered = std::min(hi, column + 1) - std::max(lo, column);
            if (!(covered > 0)) continue;
            // What shows through multiplies: two rules of alpha 0.5 that fully cover a pixel leave
            // 0.25 of the background, as laying one over the other would. Since the run has one
            // colour, the order of the rules makes no difference.
            for (std::size_t row = 0; row < rows.size(); ++row)
                through[row][std::size_t(column - left)] *= 1 - alpha * covered * rows[row].share;
        }
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    // Filled in device pixels, whole: nothing is smoothed again. The world transform undoes the
    // device's own scale, which a painter of a high-density image keeps beneath it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Qt applies the left factor first. The device transform is the world transform followed by
    // the painter's inner steps, so its inverse put before the world transform cancels both, and
    // the rectangles below are in whole device pixels.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& shown = through[row];
        // The covered share as an alpha of 0 to 255: with 0.25 still showing through, 0.75 × 255
        // rounds to 191.
        const auto shade = [&](std::size_t column) { return int(std::lround((1 - shown[column]) * 255)); };
        // Neighbouring pixels of one shade are one fill: a flood's saturated stretches are a few.
        for (std::size_t column = 0; column < columns;) {
            const int level = shade(column);
            std::size_t next = column + 1;
            while (next < columns && shade(next) == level) ++next;
            if (level > 0) {
                QColor fill = color;
                // Replaces the colour's own alpha, which is already part of the accumulated share
                // and must not count twice.
                fill.setAlpha(level);
                painter.fillRect(QRect(int(left) + int(column), int(rows[row].from), int(next - column),
                                       int(rows[row].to - rows[row].from)),
                                 fill);
            }
            column = next;
        }
    }
    painter.restore();
    return true;
}

} // namespace

// A mark whose time or value has no place on the scales is skipped, and the rest still draw. No
// clip is set here; a caller that wants marks cut at the plot's edge sets one before the call.
void paintLaneMarks(QPainter& painter, const std::vector<LaneMark>& marks, const LaneScale& scale, PlotSpan yDomain,
                    const QRectF& plot, const Ink& outcomeInk, const QWidget* widget) {
    // The mapping starts at the plot's bottom with a negative length, because painter y grows
    // downward while values grow upward.
    const PlotMapper y{yDomain, plot.bottom(), -plot.height()};
    // The scale gives a distance from the plot's left edge; adding the edge makes it a painter
    // coordinate. A missing position stays missing, for the caller to test.
    const auto xAt = [&](double t) -> std::optional<double> {
        const auto x = scale.position(t);
        return x ? std::optional(plot.left() + *x) : std::nullopt;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A colour is resolved through the widget's ancestors: once for a run of marks of one colour, as a
    // flood's lane holds tens of thousands.
    std::optional<MarkColor> resolvedFor;
    QColor resolved;
    std::size_t ruleByRule = 0; // the end of a run of rules drawn one by one
    for (std::size_t index = 0; index < marks.size(); ++index) {
        const auto& mark = marks[index];
        // The outcome ink and the widget stay the same for the whole call, so the mark's colour
        // alone is enough as the key.
        if (!resolvedFor || !(*resolvedFor == mark.color)) {
            resolvedFor = mark.color;
            resolved = resolveMark(mark.color, outcomeInk, widget);
        }
        QColor color = resolved;
        // Opacity goes into a copy. Were it applied to `resolved`, the next mark of the same
        // colour would be faded twice.
        color.setAlphaF(float(color.alphaF() * mark.opacity));
        // After a declined run, the marks up to `ruleByRule` skip this search. Otherwise each rule
        // would scan the rest of its run again, and the cost would grow with the square of the
        // run's length.
        if (mark.kind == LaneMark::Kind::verticalRule && index >= ruleByRule) {
            std::size_t end = index + 1;
            while (end < marks.size() && sameRuleLook(mark, marks[end])) ++end;
            if (end - index > 1 && paintRuleColumns(painter, marks, index, end, xAt, plot, color)) {
                // Stops one short of the run's end because the loop's own increment takes the last
                // step.
                index = end - 1;
                continue;
            }
            ruleByRule = end;
        }
        switch (mark.kind) {
        case LaneMark::Kind::area: {
            const auto x0 = xAt(mark.from), x1 = xAt(mark.to);
            if (!x0 || !x1) break;
            // Without values the area fills the plot's height; with them it covers just the range
            // between the two. If either value cannot be placed, the area is not drawn.
            double top = plot.top(), bottom = plot.bottom();
            if (mark.values) {
                const auto a = y.position(mark.values->upper), b = y.position(mark.values->lower);
                if (!a || !b) break;
                top = *a;
                bottom = *b;
            }
            // Ends given in reverse still make a box of positive size, so `right` below is truly
            // the right edge, where the note is attached.
            const QRectF box = QRectF(QPointF(*x0, top), QPointF(*x1, bottom)).normalized();
            painter.fillRect(box, color);
            if (mark.annotation) paintText(painter, *mark.annotation, QPointF(box.right(), box.center().y()), outcomeInk, widget);
            break;
        }
        case LaneMark::Kind::verticalRule: {
            const auto x = xAt(mark.from);
            if (!x) break;
            painter.setPen(penOf(mark.stroke, color));
            painter.drawLine(QPointF(*x, plot.top()), QPointF(*x, plot.bottom()));
            break;
        }
        case LaneMark::Kind::horizontalRule: {
            const auto at = y.position(mark.y);
            if (!at) break;
            // A rule whose single plotted name is "Threshold" gets the shared threshold drawing,
            // to which the mark's own colour and stroke are not passed. The label below is drawn
            // for both forms.
            if (mark.plotted == std::vector<std::string>{"Threshold"}) {
                thresholdRule(painter, plot, *at, widget);
            } else {
                painter.setPen(penOf(mark.stroke, color));
                painter.drawLine(QPointF(plot.left(), *at), QPointF(plot.right(), *at));
            }
            if (mark.annotation && !mark.annotation->text.empty())
                thresholdLabel(painter, QString::fromStdString(mark.annotation->text), plot, *at, mark.annotation->below,
                               widget);
            break;
        }
        case LaneMark::Kind::stretch: {
            const auto x0 = xAt(mark.from), x1 = xAt(mark.to);
            const auto at = y.position(mark.y);
            if (!x0 || !x1 || !at) break;
            painter.setPen(penOf(mark.stroke, color));
            painter.drawLine(QPointF(*x0, *at), QPointF(*x1, *at));
            break;
        }
        case LaneMark::Kind::line: {
            // One polyline per series, in list order: two series are never joined.
            std::vector<std::pair<std::string, QPolygonF>> runs;
            std::map<std::string, std::size_t> index;
            for (const auto& point : mark.points) {
                const auto x = xAt(point.time);
                const auto v = y.position(point.value);
                if (!x || !v) continue;
                // A new series gets `runs.size()`, the index its entry is about to take; a known
                // one keeps its index. The map serves for lookup, while the vector keeps the order
                // in which the series first appear.
                auto [it, made] = index.try_emplace(point.series, runs.size());
                if (made) runs.emplace_back(point.series, QPolygonF());
                // A point that could not be placed was skipped above, so its neighbours are joined
                // straight across the gap.
                runs[it->second].second << QPointF(*x, *v);
            }
            painter.setPen(penOf(mark.stroke, color));
            painter.setBrush(Qt::NoBrush);
            // A series with fewer than two usable points makes no line and draws nothing.
            for (const auto& [series, polyline] : runs)
                if (polyline.size() > 1) painter.drawPolyline(polyline);
            break;
        }
        case LaneMark::Kind::points: {
            for (const auto& point : mark.points) {
                const auto x = xAt(point.time);
                const auto v = y.position(point.value);
                if (!x || !v) continue;
                // Size means different things here: for a flag it is the side of the box, for the
                // other symbols an area. A size of 64 is a flag box 64 wide but a square 8 wide.
                if (mark.symbol == LaneMark::Symbol::flag) {
                    // The system symbol at the font size the mark names.
                    drawSymbol(painter, "flag.fill", QRectF(*x - mark.size / 2, *v - mark.size / 2, mark.size, mark.size),
                               color);
                } else if (mark.size > 0) {
                    paintSymbol(painter, mark.symbol, QPointF(*x, *v), mark.size, color);
                }
                // A size of zero draws no symbol, yet the note or badge still appears. A badge
                // takes the place of the text, so an annotation with both shows the number.
                if (mark.annotation && !mark.annotation->badge)
                    paintText(painter, *mark.annotation, QPointF(*x, *v), outcomeInk, widget);
                if (mark.annotation && mark.annotation->badge) {
                    std::optional<QColor> ink;
                    if (mark.annotation->badgeInk) ink = resolveMark(*mark.annotation->badgeInk, outcomeInk, widget);
                    paintBadge(painter, QPointF(*x, *v), *mark.annotation->badge, ink, widget);
                }
            }
            break;
        }
        }
    }
    painter.restore();
}

void paintLaneAxis(QPainter& painter, const std::vector<AxisTick>& ticks, PlotSpan yDomain, const QRectF& plot,
                   const QWidget* widget) {
    const PlotMapper y{yDomain, plot.bottom(), -plot.height()};
    std::vector<ValueMark> marks;
    for (const auto& tick : ticks) {
        // A tick without a grid line loses its label here as well, since one entry carries both to
        // paintValueAxis.
        if (!tick.grid) continue;
        if (const auto at = y.position(tick.value)) marks.push_back({*at, QString::fromStdString(tick.label)});
    }
    paintValueAxis(painter, plot, marks, widget);
}

} // namespace veltrane
