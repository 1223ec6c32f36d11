#include "LaneRenderer.hpp"

#include "ChartPieces.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <map>

namespace veltrane {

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
    }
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
        for (const double d : stroke.dash) pattern.push_back(d / std::max(stroke.width, 0.001));
        pen.setDashPattern(pattern);
    }
    return pen;
}

void paintBadge(QPainter& painter, QPointF centre, std::int64_t number, const std::optional<QColor>& ink,
                const QWidget* widget) {
    constexpr double side = 16;
    const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Theme::surface, widget));
    painter.drawEllipse(disc.adjusted(-1.5, -1.5, 1.5, 1.5));
    if (ink) {
        painter.setBrush(*ink);
        painter.drawEllipse(disc);
        painter.setPen(Qt::white);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolve(Palette::secondary, widget), 1.2));
        painter.drawEllipse(disc.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    painter.setFont(textFont(TextStyle::caption2, QFont::Bold));
    painter.drawText(disc, Qt::AlignCenter, QString::number(number));
}

} // namespace

void paintLaneMarks(QPainter& painter, const std::vector<LaneMark>& marks, const LaneScale& scale, PlotSpan yDomain,
                    const QRectF& plot, const Ink& outcomeInk, const QWidget* widget) {
    const PlotMapper y{yDomain, plot.bottom(), -plot.height()};
    const auto xAt = [&](double t) -> std::optional<double> {
        const auto x = scale.position(t);
        return x ? std::optional(plot.left() + *x) : std::nullopt;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& mark : marks) {
        QColor color = resolveMark(mark.color, outcomeInk, widget);
        color.setAlphaF(float(color.alphaF() * mark.opacity));
        switch (mark.kind) {
        case LaneMark::Kind::area: {
            const auto x0 = xAt(mark.from), x1 = xAt(mark.to);
            if (!x0 || !x1) break;
            double top = plot.top(), bottom = plot.bottom();
            if (mark.values) {
                const auto a = y.position(mark.values->upper), b = y.position(mark.values->lower);
                if (!a || !b) break;
                top = *a;
                bottom = *b;
            }
            painter.fillRect(QRectF(QPointF(*x0, top), QPointF(*x1, bottom)).normalized(), color);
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
            thresholdRule(painter, plot, *at, widget);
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
                auto [it, made] = index.try_emplace(point.series, runs.size());
                if (made) runs.emplace_back(point.series, QPolygonF());
                runs[it->second].second << QPointF(*x, *v);
            }
            painter.setPen(penOf(mark.stroke, color));
            painter.setBrush(Qt::NoBrush);
            for (const auto& [series, polyline] : runs)
                if (polyline.size() > 1) painter.drawPolyline(polyline);
            break;
        }
        case LaneMark::Kind::points: {
            for (const auto& point : mark.points) {
                const auto x = xAt(point.time);
                const auto v = y.position(point.value);
                if (!x || !v) continue;
                if (mark.size > 0) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(color);
                    if (mark.symbol == LaneMark::Symbol::square) {
                        const double side = symbolSide(mark.size);
                        painter.drawRect(QRectF(*x - side / 2, *v - side / 2, side, side));
                    } else {
                        const double d = symbolDiameter(mark.size);
                        painter.drawEllipse(QRectF(*x - d / 2, *v - d / 2, d, d));
                    }
                }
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
        if (!tick.grid) continue;
        if (const auto at = y.position(tick.value)) marks.push_back({*at, QString::fromStdString(tick.label)});
    }
    paintValueAxis(painter, plot, marks, widget);
}

} // namespace veltrane
