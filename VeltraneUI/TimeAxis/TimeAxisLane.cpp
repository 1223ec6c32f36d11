#include "TimeAxisLane.hpp"

#include "ChartPieces.hpp"
#include "TimeAxisControls.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "plots/ClockTicks.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace veltrane {

namespace {

QRectF toRect(const AxisRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

} // namespace

// The lane's title, clock axis and content, painted into a kept image and shown from it.
class LaneLayer : public QWidget {
public:
    explicit LaneLayer(TimeAxisLane* lane) : QWidget(lane), lane_(lane) {
        setObjectName("LaneLayer");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void invalidate() {
        cache_ = QPixmap();
        update();
    }
    int builds() const { return builds_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        if (cache_.isNull() || cache_.size() != size() * ratio || cacheLook_ != lookOf(this)) build(ratio);
        QPainter painter(this);
        painter.drawPixmap(0, 0, cache_);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) invalidate();
        QWidget::changeEvent(event);
    }
    bool event(QEvent* event) override {
        if (event->type() == Environment::changeEvent()) invalidate();
        return QWidget::event(event);
    }

private:
    void build(qreal ratio) {
        ++builds_;
        cacheLook_ = lookOf(this);
        cache_ = QPixmap(size() * ratio);
        cache_.setDevicePixelRatio(ratio);
        cache_.fill(Qt::transparent);
        QPainter painter(&cache_);
        painter.setRenderHint(QPainter::Antialiasing);
        lane_->paintLayer(painter);
    }

    TimeAxisLane* lane_;
    QPixmap cache_;
    Look cacheLook_ = Look::light;
    int builds_ = 0;
};

TimeAxisLane::TimeAxisLane(const QString& title, double height, QWidget* parent)
    : QWidget(parent), title_(title), height_(height) {
    setObjectName("TimeAxisLane");
    setAccessibleName(title);
    setMouseTracking(true);
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    marks_ = new PointerMarks(this);
    layer_ = new LaneLayer(this);
    relayChildren();
}

QSize TimeAxisLane::sizeHint() const {
    return QSize(int(TimeAxisGeometry::plotInset + TimeAxisGeometry::initialPlotWidth), int(std::ceil(height_)));
}

void TimeAxisLane::setStyle(LaneStyle style, double plotWidth) {
    const bool contentChanged = !(style_.model == style.model || *style_.model == *style.model) ||
                                plotWidth_ != plotWidth || style_.axis != style.axis || style_.grid != style.grid ||
                                style_.clip != style.clip ||
                                style_.snapshot.macTime(style_.snapshot.start) != style.snapshot.macTime(style.snapshot.start);
    if (style_.pointer != style.pointer) {
        if (style_.pointer) disconnect(style_.pointer, nullptr, this, nullptr);
        if (style.pointer) {
            connect(style.pointer, &TimeAxisPointer::hoverChanged, marks_, qOverload<>(&QWidget::update));
            connect(style.pointer, &TimeAxisPointer::dragChanged, marks_, qOverload<>(&QWidget::update));
        }
    }
    style_ = std::move(style);
    plotWidth_ = plotWidth;
    const bool wantsStrip = style_.strip && !style_.strip->empty();
    if (wantsStrip && !strip_) {
        strip_ = new GradeStrip(this);
        strip_->stackUnder(layer_);
        strip_->show();
    } else if (!wantsStrip && strip_) {
        delete strip_;
        strip_ = nullptr;
    }
    if (strip_) {
        strip_->setAccessibleDescription(strip_->summary());
        strip_->update();
    }
    marks_->update();
    if (contentChanged) layer_->invalidate();
}

void TimeAxisLane::setContent(LaneContent content) {
    content_ = std::move(content);
    layer_->invalidate();
}

LaneScale TimeAxisLane::scale() const {
    return LaneScale::of(style_.model->domain, style_.snapshot.start, style_.snapshot.now, TimeAxisGeometry::plotInset,
                         plotWidth_);
}

QRectF TimeAxisLane::plotRect() const {
    const double bottom = style_.axis ? axisLabelHeight : 2;
    return QRectF(TimeAxisGeometry::plotInset, stripRoom, plotWidth_, std::max(0.0, height_ - stripRoom - bottom));
}

int TimeAxisLane::contentBuilds() const { return layer_->builds(); }

void TimeAxisLane::paintLayer(QPainter& painter) {
    painter.setFont(textFont(TextStyle::caption));
    painter.setPen(resolve(Palette::secondary, this));
    painter.drawText(QRectF(0, 0, TimeAxisGeometry::headWidth - 8, height_), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    const QRectF plot = plotRect();
    const LaneScale laneScale = scale();
    if (!(plotWidth_ > 0)) return;
    if (style_.axis || style_.grid) {
        const double origin = style_.snapshot.macTime(style_.snapshot.start);
        const auto& domain = style_.model->domain;
        for (const double tick : ClockTicks{origin}.ticks(6, domain.lower, domain.upper)) {
            const auto x = laneScale.position(tick);
            if (!x) continue;
            if (style_.axis) {
                paintClockAxisMark(painter, clockAxisMark(tick, domain, origin), plot, plot.left() + *x,
                                   plot.bottom() + axisLabelGap, this);
            } else {
                QPen pen = hairlineStroke();
                pen.setColor(gridColor(this));
                painter.setPen(pen);
                painter.drawLine(QPointF(plot.left() + *x, plot.top()), QPointF(plot.left() + *x, plot.bottom()));
            }
        }
    }
    if (content_) {
        painter.save();
        if (style_.clip) painter.setClipRect(plot);
        content_(painter, laneScale, plot, this);
        painter.restore();
    }
}

void TimeAxisLane::paintEvent(QPaintEvent*) {}

void TimeAxisLane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayChildren();
}

void TimeAxisLane::relayChildren() {
    for (QWidget* child : {static_cast<QWidget*>(marks_), static_cast<QWidget*>(strip_), static_cast<QWidget*>(layer_)})
        if (child) child->setGeometry(rect());
}

LaneGestures TimeAxisLane::gestures() const {
    const QPoint origin = stack_ ? mapTo(stack_, QPoint(0, 0)) : QPoint(0, 0);
    return LaneGestures(scale(), AxisPoint{double(origin.x()), double(origin.y())}, bool(style_.tap));
}

void TimeAxisLane::hoverAt(QPointF local) {
    if (!style_.pointer) return;
    auto values = style_.pointer->values();
    gestures().hover(values, AxisPoint{local.x(), local.y()});
    style_.pointer->setHover(values.hover);
    style_.pointer->setLocation(values.location ? std::optional(QPointF(values.location->x, values.location->y))
                                                : std::nullopt);
}

void TimeAxisLane::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    hoverAt(at);
    if (active_ && style_.pointer) {
        auto values = style_.pointer->values();
        active_->drag(values, AxisPoint{at.x(), at.y()});
        style_.pointer->setDrag(values.drag);
    }
    QWidget::mouseMoveEvent(event);
}

void TimeAxisLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    active_ = gestures();
    active_->press(AxisPoint{event->position().x(), event->position().y()});
    event->accept();
}

void TimeAxisLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !active_) return QWidget::mouseReleaseEvent(event);
    auto gesture = std::move(*active_);
    active_.reset();
    PointerValues values = style_.pointer ? style_.pointer->values() : PointerValues{};
    const auto release = gesture.release(values, AxisPoint{event->position().x(), event->position().y()});
    if (release.select && style_.select) style_.select(*release.select);
    if (style_.pointer) style_.pointer->setDrag(std::nullopt);
    if (release.tap && style_.tap) style_.tap(release.tap->time, release.tap->tolerance);
    event->accept();
}

void TimeAxisLane::leaveEvent(QEvent* event) {
    if (style_.pointer && !active_) {
        style_.pointer->setHover(std::nullopt);
        style_.pointer->setLocation(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

// ---- pointer marks ----

PointerMarks::PointerMarks(TimeAxisLane* lane) : QWidget(lane), lane_(lane) {
    setObjectName("PointerMarks");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PointerMarkRects PointerMarks::rects() const {
    const auto& style = lane_->style();
    if (!style.pointer) return {};
    const QRectF plot = lane_->plotRect();
    return pointerMarks(lane_->scale(), AxisRect{plot.x(), plot.y(), plot.width(), plot.height()},
                        style.pointer->values(), *style.model, style.span);
}

void PointerMarks::paintEvent(QPaintEvent*) {
    const auto marks = rects();
    QPainter painter(this);
    if (marks.window) painter.fillRect(toRect(*marks.window), withAlpha(resolve(Ink::primary(), this), windowBandOpacity));
    if (marks.drag) painter.fillRect(toRect(*marks.drag), withAlpha(resolve(Ink::accent(), this), dragBandOpacity));
    if (marks.line) painter.fillRect(toRect(*marks.line), resolve(Palette::secondary, this));
}

// ---- grade strip ----

GradeStrip::GradeStrip(TimeAxisLane* lane) : QWidget(lane), lane_(lane) {
    installTimeAxisAccessible();
    setObjectName("GradeStrip");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName("Windows");
}

std::optional<GradeStripRects> GradeStrip::rects() const {
    const auto& style = lane_->style();
    if (!style.strip) return std::nullopt;
    const QRectF plot = lane_->plotRect();
    return gradeStrip(lane_->scale(), AxisRect{plot.x(), plot.y(), plot.width(), plot.height()}, *style.strip,
                      style.cells);
}

QString GradeStrip::summary() const {
    const auto& style = lane_->style();
    return style.strip ? QString::fromStdString(gradeSummary(*style.strip)) : QString();
}

void GradeStrip::paintEvent(QPaintEvent*) {
    const auto strip = rects();
    if (!strip) return;
    const bool cells = lane_->style().cells;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& bar : strip->bars) {
        const QRectF r = toRect(bar.rect);
        if (!bar.grade && !cells) {
            QPen pen(resolve(Palette::secondary, this), 1);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            continue;
        }
        const QColor fill = bar.grade ? resolve(qualityColor(quality(*bar.grade)), this) : resolve(Palette::secondary, this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(fill, gradeOpacity(bar.grade)));
        if (cells)
            painter.drawRoundedRect(r, 2, 2);
        else
            painter.drawRect(r);
    }
}

} // namespace veltrane
