/*
 * Shows one lane of the time axis and turns mouse input on it into shared pointer values,
 * selections and taps. The lane paints its background; over it lie, from bottom to top, the
 * pointer marks, the grade strip, the layer with title, axis and content, and the head button. The
 * layer keeps its picture in a pixmap that paintLayer fills, and the setters drop that pixmap when
 * something it shows has changed, so a hover repaints the pointer marks without a rebuild. Scale
 * and plot rectangle are computed on request and shared by painting, gestures and accessibility.
 * Named marks are offered to assistive technology as children, found by index.
 */
#include "TimeAxisLane.hpp"

#include "ChartPieces.hpp"
#include "LaneRenderer.hpp"
#include "TimeAxisControls.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "plots/ClockTicks.hpp"
#include "host/Notation.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <map>

namespace veltrane {

namespace {

QRectF toRect(const AxisRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

} // namespace

// The lane's title, clock axis and content, painted into a kept image and shown from it.
class LaneLayer : public QWidget {
public:
    explicit LaneLayer(TimeAxisLane* lane) : QWidget(lane), lane_(lane) {
        setObjectName("LaneLayer");
        // Lets presses and moves through to the lane, which handles the gestures although the
        // layer covers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Just marks the picture as missing. Several calls before the next paint still cost one build.
    void invalidate() {
        cache_ = QPixmap();
        update();
    }
    int builds() const { return builds_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        // The pixmap's size is in device pixels, so the widget's size is scaled before comparing:
        // 400 by 60 at a ratio of 2 must match 800 by 120. Moving to a screen of another density
        // therefore rebuilds by itself, as does a change of look.
        if (cache_.isNull() || cache_.size() != size() * ratio || cacheLook_ != lookOf(this)) build(ratio);
        QPainter painter(this);
        painter.drawPixmap(0, 0, cache_);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) invalidate();
        QWidget::changeEvent(event);
    }
    bool event(QEvent* event) override {
        // Theme and environment changes arrive as a custom event, which has no handler of its own
        // in QWidget. It is still passed on afterwards.
        if (event->type() == Environment::changeEvent()) invalidate();
        return QWidget::event(event);
    }

private:
    void build(qreal ratio) {
        ++builds_;
        cacheLook_ = lookOf(this);
        cache_ = QPixmap(size() * ratio);
        // Set before the painter starts, so that paintLayer can work in widget coordinates at any
        // density.
        cache_.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, and the strip and pointer marks beneath must show
        // through where nothing is painted.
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

namespace {
// Declared early because the lane's constructor installs it, while its definition needs the
// classes at the end.
QAccessibleInterface* laneAccessible(const QString&, QObject* object);

// The head column of a row that chooses a chart: the whole column is the hit area, a button to
// assistive technology whose press does what the tap does. It paints nothing; the lane draws the head.
class HeadButton final : public QAbstractButton {
public:
    explicit HeadButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("laneHead");
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
} // namespace

TimeAxisLane::TimeAxisLane(const QString& title, double height, QWidget* parent)
    : QWidget(parent), title_(title), height_(height) {
    static const bool installed = [] {
        QAccessible::installFactory(laneAccessible);
        return true;
    }();
    (void)installed;
    setObjectName("TimeAxisLane");
    setAccessibleName(title);
    setMouseTracking(true);
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Created before the layer, since Qt stacks later children above earlier ones: the hover line
    // and bands then lie under the title and the marks.
    pointerMarks_ = new PointerMarks(this);
    layer_ = new LaneLayer(this);
    relayChildren();
}

QSize TimeAxisLane::sizeHint() const {
    return QSize(int(TimeAxisGeometry::plotInset + TimeAxisGeometry::initialPlotWidth), int(std::ceil(height_)));
}

void TimeAxisLane::setFrame(LanePlan frame) {
    // An equal plan returns before anything is touched, which keeps the painted image.
    if (frame_ && *frame_ == frame) return;
    frame_ = std::move(frame);
    height_ = frame_->height();
    // The widget needs whole pixels, so 40.5 becomes 41, while `height_` keeps the fraction for
    // the layout of plot and head.
    setFixedHeight(int(std::ceil(height_)));
    title_ = fromStd(frame_->head.title);
    setAccessibleName(frame_->kind == LanePlan::Kind::channel ? QString("Channel") : title_);
    // The button exists just while the row is a question row with a focus to choose. Otherwise the
    // head has no hit area of its own and presses there reach the lane.
    const bool chooses = frame_->questionRow && frame_->focus;
    if (chooses && !headButton_) {
        headButton_ = new HeadButton(this);
        connect(headButton_, &QAbstractButton::clicked, this, [this] {
            // Reads the plan at the time of the click, so a later plan with another focus needs no
            // new connection.
            if (frame_ && frame_->focus) Q_EMIT headTapped(*frame_->focus);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        headButton_->show();
    } else if (!chooses && headButton_) {
        delete headButton_;
        headButton_ = nullptr;
    }
    if (headButton_) {
        headButton_->setToolTip(plainToolTip(fromStd(frame_->help)));
        headButton_->setAccessibleName(title_);
        headButton_->setAccessibleDescription(fromStd(frame_->help));
    }
    // A new button has no geometry yet, and a plan of unchanged height causes no resize event that
    // would supply it.
    relayChildren();
    // The background and the image are painted separately, and both depend on the plan.
    update();
    layer_->invalidate();
}

bool TimeAxisLane::accessibleAlone() const { return frame_ && frame_->kind == LanePlan::Kind::gradeRow; }

QString TimeAxisLane::accessibleValue() const {
    if (!frame_) return {};
    // A grade row without a strip is described with the summary of an empty list, not with an
    // empty text.
    if (frame_->kind == LanePlan::Kind::gradeRow)
        return style_.strip ? fromStd(gradeSummary(*style_.strip)) : fromStd(gradeSummary({}));
    if (frame_->kind == LanePlan::Kind::channel)
        return fromStd(Notation::count(std::int64_t(style_.model->coChannel.size()), "other AP"));
    return {};
}

void TimeAxisLane::setStyle(LaneStyle style, double plotWidth) {
    // Must be worked out while `style_` still holds the old values. Comparing the model pointers
    // first avoids comparing whole models when the same one is handed in again. The strip and the
    // callbacks are left out because the image does not show them.
    const bool contentChanged = !(style_.model == style.model || *style_.model == *style.model) ||
                                plotWidth_ != plotWidth || style_.axis != style.axis || style_.grid != style.grid ||
                                style_.clip != style.clip ||
                                style_.snapshot.macTime(style_.snapshot.start) != style.snapshot.macTime(style.snapshot.start);
    if (style_.pointer != style.pointer) {
        if (style_.pointer) disconnect(style_.pointer, nullptr, this, nullptr);
        if (style.pointer) {
            // Hover and drag update the pointer marks directly. The empty qOverload picks the form
            // of update() that takes no arguments.
            connect(style.pointer, &TimeAxisPointer::hoverChanged, pointerMarks_, qOverload<>(&QWidget::update));
            connect(style.pointer, &TimeAxisPointer::dragChanged, pointerMarks_, qOverload<>(&QWidget::update));
        }
    }
    style_ = std::move(style);
    plotWidth_ = plotWidth;
    // An empty strip counts as none, so the child widget exists only while there are windows to
    // draw.
    const bool wantsStrip = style_.strip && !style_.strip->empty();
    if (wantsStrip && !strip_) {
        strip_ = new GradeStrip(this);
        // Puts the grades above the pointer marks but below the title and the marks. Without this
        // the new child would be stacked on top.
        strip_->stackUnder(layer_);
        strip_->show();
    } else if (!wantsStrip && strip_) {
        delete strip_;
        strip_ = nullptr;
    }
    if (strip_) {
        // The strip reads its summary from the lane's style, so this has to come after the new
        // style is stored.
        strip_->setAccessibleDescription(strip_->summary());
        strip_->update();
    }
    pointerMarks_->update();
    if (contentChanged) layer_->invalidate();
}

void TimeAxisLane::setContent(LaneContent content) {
    content_ = std::move(content);
    layer_->invalidate();
}

// Built afresh from the current style, so painting, gestures and mark rectangles cannot drift
// apart.
LaneScale TimeAxisLane::scale() const {
    return LaneScale::of(style_.model->domain, style_.snapshot.start, style_.snapshot.now, TimeAxisGeometry::plotInset,
                         plotWidth_);
}

QRectF TimeAxisLane::plotRect() const {
    if (frame_) {
        // The plan's insets add up: a height of 60 with padding 4, top 2 and bottom 2 and no clock
        // axis leaves a plot 48 high, starting at 6. A clock axis takes its label height from the
        // bottom.
        const double top = frame_->padding + frame_->top;
        const double bottom = frame_->padding + frame_->bottom + (style_.axis ? axisLabelHeight : 0);
        return QRectF(TimeAxisGeometry::plotInset, top, plotWidth_, std::max(0.0, height_ - top - bottom));
    }
    const double bottom = style_.axis ? axisLabelHeight : 2;
    // Without a plan the room for the strip is kept at the top whether or not there is one.
    // Heights too small for the insets give a plot of zero height, never a negative one.
    return QRectF(TimeAxisGeometry::plotInset, stripRoom, plotWidth_, std::max(0.0, height_ - stripRoom - bottom));
}

void TimeAxisLane::setMarks(std::vector<LaneMark> marks, PlotSpan values, std::vector<AxisTick> axis, Ink outcomeInk) {
    // A live session hands the same content again and again: it is painted only when it changed.
    if (content_ && marks == marks_ && values == values_ && axis == axis_ && outcomeInk == outcomeInk_) return;
    // The check above also asks for `content_`, so a first call with empty marks is not mistaken
    // for a repeat.
    axis_ = axis;
    outcomeInk_ = outcomeInk;
    marks_ = std::move(marks);
    values_ = values;
    // The axis's labels lie left of the plot, outside the clip of the marks: the layer paints them.
    setContent([this, outcomeInk](QPainter& painter, const LaneScale& laneScale, const QRectF& plot,
                                  const QWidget* lane) {
        // Runs later, while the layer builds: marks and values are read from the lane at that
        // moment, whereas the outcome ink is the copy taken with this call.
        paintLaneMarks(painter, marks_, laneScale, values_, plot, outcomeInk, lane);
    });
}

// The pointers lead into `marks_` and are valid until the next setMarks. Positions in this list
// are the indexes that MarkAccessible uses.
std::vector<const LaneMark*> TimeAxisLane::accessibleMarks() const {
    std::vector<const LaneMark*> named;
    for (const auto& mark : marks_)
        if (!mark.accessibleLabel.empty()) named.push_back(&mark);
    return named;
}

QRectF TimeAxisLane::markRect(const LaneMark& mark) const {
    const QRectF plot = plotRect();
    const LaneScale laneScale = scale();
    const PlotMapper y{values_, plot.bottom(), -plot.height()};
    double from = mark.from, to = mark.to;
    // A mark of points is represented by its first point, both in time and, below, in value.
    if (mark.kind == LaneMark::Kind::points && !mark.points.empty()) from = to = mark.points.front().time;
    const auto x0 = laneScale.position(from), x1 = laneScale.position(to);
    if (!x0 || !x1) return {};
    const double value = mark.kind == LaneMark::Kind::points && !mark.points.empty() ? mark.points.front().value : mark.y;
    const auto at = y.position(value);
    // An area takes the plot's full height even if it has a value range. Other marks get a box 8
    // high around their value, or around the plot's centre if the value cannot be placed.
    const double top = mark.kind == LaneMark::Kind::area ? plot.top() : at.value_or(plot.center().y()) - 4;
    const double height = mark.kind == LaneMark::Kind::area ? plot.height() : 8;
    // The 4 added on either side give a mark whose two ends coincide a width of 8 instead of none.
    return QRectF(plot.left() + *x0 - 4, top, *x1 - *x0 + 8, height);
}

int TimeAxisLane::contentBuilds() const { return layer_->builds(); }

// Expects a plan; paintLayer calls it only when there is one. Lines too long for the column are
// shortened with an ellipsis.
void TimeAxisLane::paintHead(QPainter& painter) {
    const auto& head = frame_->head;
    const QFont titleFont = textFont(TextStyle::callout, QFont::DemiBold);
    const QFont captionFont = textFont(TextStyle::caption);
    const QFontMetricsF titleMetrics(titleFont), captionMetrics(captionFont);
    const double spacing = LaneFrame::headSpacing;
    const double rows = 1 + (head.subtitle ? 1 : 0) + double(head.legend.size());
    // The title's height plus one caption line and gap for each further row: a subtitle and two
    // legend entries make 4 rows, so three of them are added.
    const double total = titleMetrics.height() + (rows - 1) * (captionMetrics.height() + spacing);
    const double left = frame_->headInset;
    const double width = LaneFrame::headWidth - left - 4;
    // Centres the block of text in the height that the padding leaves free at top and bottom.
    double y = frame_->padding + (height_ - 2 * frame_->padding - total) / 2;
    painter.setFont(titleFont);
    painter.setPen(resolve(Ink::primary(), this));
    painter.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, width));
    y += titleMetrics.height() + spacing;
    painter.setFont(captionFont);
    const QColor secondary = resolve(Palette::secondary, this);
    if (head.subtitle) {
        painter.setPen(secondary);
        painter.drawText(QRectF(left, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(fromStd(*head.subtitle), Qt::ElideRight, width));
        y += captionMetrics.height() + spacing;
    }
    for (const auto& entry : head.legend) {
        const double h = captionMetrics.height();
        painter.setPen(Qt::NoPen);
        // The head has no outcome ink to hand over, so a legend colour of kind ink comes out as
        // primary.
        painter.setBrush(resolveMark(entry.color, Ink::primary(), this));
        // The swatch is centred on the caption line; the text starts 4 past it and gives up the
        // same width.
        painter.drawEllipse(QRectF(left, y + (h - LaneFrame::swatch) / 2, LaneFrame::swatch, LaneFrame::swatch));
        painter.setPen(secondary);
        const double textLeft = left + LaneFrame::swatch + 4;
        painter.drawText(QRectF(textLeft, y, width - LaneFrame::swatch - 4, h), Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(fromStd(entry.text), Qt::ElideRight, width - LaneFrame::swatch - 4));
        y += h + spacing;
    }
}

void TimeAxisLane::paintLayer(QPainter& painter) {
    if (frame_) {
        paintHead(painter);
    } else {
        painter.setFont(textFont(TextStyle::caption));
        painter.setPen(resolve(Palette::secondary, this));
        painter.drawText(QRectF(0, 0, TimeAxisGeometry::headWidth - 8, height_), Qt::AlignLeft | Qt::AlignVCenter,
                         title_);
    }
    const QRectF plot = plotRect();
    const LaneScale laneScale = scale();
    // Placed after the title, so a lane that has no plot width yet still shows its name.
    if (!(plotWidth_ > 0)) return;
    if (style_.axis || style_.grid) {
        const double origin = style_.snapshot.macTime(style_.snapshot.start);
        const auto& domain = style_.model->domain;
        for (const double tick : ClockTicks{origin}.ticks(6, domain.lower, domain.upper)) {
            const auto x = laneScale.position(tick);
            if (!x) continue;
            // The clock axis wins over the grid: with both set, the tick goes to
            // paintClockAxisMark and the plain grid line is not drawn.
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
    // Painted before the content so that marks lie over the value grid lines. `axis_` is filled by
    // setMarks; content set directly through setContent does not change it.
    if (content_ && !axis_.empty()) paintLaneAxis(painter, axis_, values_, plot, this);
    if (content_) {
        // The saved state confines the clip, and whatever the content sets on the painter, to this
        // block; the note below is drawn without it.
        painter.save();
        if (style_.clip) painter.setClipRect(plot);
        content_(painter, laneScale, plot, this);
        painter.restore();
    }
    // The bottom padding shortens the area, which moves the centred note up by half of it: a
    // padding of 20 lifts the text by 10.
    if (frame_ && frame_->note) {
        // The note over the chart's centre, in the empty note's look.
        const QRectF area = plot.adjusted(0, 0, 0, -frame_->note->bottomPadding);
        painter.setFont(textFont(TextStyle::callout));
        painter.setPen(resolve(Ink::secondary(), this));
        painter.drawText(area, Qt::AlignCenter, fromStd(frame_->note->text));
    }
}

void TimeAxisLane::paintEvent(QPaintEvent*) {
    // A lane without a plan has no background of its own and shows its parent through.
    if (!frame_) return;
    QPainter painter(this);
    if (frame_->filled) painter.fillRect(rect(), resolve(Theme::wash, this));
    painter.fillRect(QRectF(0, 0, width(), 1), resolve(Theme::hairline, this));
    // The focused row gets a bar 2 wide and 16 high at the left edge, halfway down the lane.
    if (frame_->questionRow && frame_->focused)
        painter.fillRect(QRectF(0, (height_ - 16) / 2, 2, 16), resolve(Theme::ink, this));
}

void TimeAxisLane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayChildren();
}

// The overlays all get the lane's full rectangle, so lane coordinates such as plotRect() hold in
// them without conversion. The strip may be missing, hence the null test.
void TimeAxisLane::relayChildren() {
    for (QWidget* child : {static_cast<QWidget*>(pointerMarks_), static_cast<QWidget*>(strip_), static_cast<QWidget*>(layer_)})
        if (child) child->setGeometry(rect());
    if (headButton_) {
        headButton_->setGeometry(0, 0, int(LaneFrame::headWidth), height());
        // The button has to stay above its siblings, including a strip created after it, to
        // receive presses.
        headButton_->raise();
    }
}

// The origin is the lane's place within the stack, which lets gestures relate lane positions to
// the stack shared by the lanes. Without a stack it is zero. The last argument tells whether a tap
// has a receiver.
LaneGestures TimeAxisLane::gestures() const {
    const QPoint origin = stack_ ? mapTo(stack_, QPoint(0, 0)) : QPoint(0, 0);
    return LaneGestures(scale(), AxisPoint{double(origin.x()), double(origin.y())}, bool(style_.tap));
}

void TimeAxisLane::hoverAt(QPointF local) {
    if (!style_.pointer) return;
    // The gesture works on a copy of the shared values; the changes go back through the pointer's
    // setters.
    auto values = style_.pointer->values();
    gestures().hover(values, AxisPoint{local.x(), local.y()});
    style_.pointer->setHover(values.hover);
    style_.pointer->setLocation(values.location ? std::optional(QPointF(values.location->x, values.location->y))
                                                : std::nullopt);
}

void TimeAxisLane::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Mouse tracking is on, so moves arrive without a button too. Hover is updated during a drag
    // as well, before the drag itself.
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
    // The scale and origin are taken at the press, and the same gesture object serves until the
    // release.
    active_ = gestures();
    active_->press(AxisPoint{event->position().x(), event->position().y()});
    event->accept();
}

void TimeAxisLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !active_) return QWidget::mouseReleaseEvent(event);
    auto gesture = std::move(*active_);
    // Cleared before the callbacks run, so that code they call back into finds no gesture in
    // progress.
    active_.reset();
    // Without a shared pointer the release is still evaluated, on empty values, so a tap can be
    // reported.
    PointerValues values = style_.pointer ? style_.pointer->values() : PointerValues{};
    const auto release = gesture.release(values, AxisPoint{event->position().x(), event->position().y()});
    if (release.select && style_.select) style_.select(*release.select);
    // The drag band goes away whether or not a stretch was selected. It is cleared after the
    // selection is handed over and before a tap is.
    if (style_.pointer) style_.pointer->setDrag(std::nullopt);
    if (release.tap && style_.tap) style_.tap(release.tap->time, release.tap->tolerance);
    event->accept();
}

void TimeAxisLane::leaveEvent(QEvent* event) {
    // While a press is held the hover stays, since the drag may continue outside the lane.
    if (style_.pointer && !active_) {
        style_.pointer->setHover(std::nullopt);
        style_.pointer->setLocation(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

// ---- accessibility: a lane's named marks are its children ----

namespace {

// Stands for one named mark, which is not a QObject. It stores an index, not a pointer, because
// setMarks replaces the marks; after that it describes whichever mark now has the index, or is
// invalid if there are fewer.
class MarkAccessible final : public QAccessibleInterface {
public:
    MarkAccessible(TimeAxisLane* lane, std::size_t index) : lane_(lane), index_(index) {}
    bool isValid() const override { return lane_ && index_ < lane_->accessibleMarks().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return lane_ ? lane_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(lane_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const auto* mark = lane_->accessibleMarks()[index_];
        if (t == QAccessible::Name) return QString::fromStdString(mark->accessibleLabel);
        if (t == QAccessible::Value) return QString::fromStdString(mark->accessibleValue);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // Rounds outward to whole pixels before moving to screen coordinates, so the reported box
        // covers the whole mark.
        const QRect local = lane_->markRect(*lane_->accessibleMarks()[index_]).toAlignedRect();
        return QRect(lane_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override { return {}; }

private:
    // Becomes null when the lane is deleted, so an interface still held elsewhere reports itself
    // as invalid.
    QPointer<TimeAxisLane> lane_;
    std::size_t index_;
};

class LaneAccessible final : public QAccessibleWidget {
public:
    explicit LaneAccessible(TimeAxisLane* lane) : QAccessibleWidget(lane, QAccessible::Chart) {}
    ~LaneAccessible() override {
        // The mark interfaces were registered by hand and have no QObject whose end would remove
        // them.
        for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override {
        if (lane()->accessibleAlone()) return 0;
        // Child widgets come first and marks after them: with 3 widgets, indexes 3 and 4 are marks
        // 0 and 1.
        return QAccessibleWidget::childCount() + int(lane()->accessibleMarks().size());
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return lane()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface* child(int index) const override {
        if (lane()->accessibleAlone()) return nullptr;
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        const auto mark = std::size_t(index - widgets);
        if (mark >= lane()->accessibleMarks().size()) return nullptr;
        // An interface is registered at the first request and reused afterwards. The same index
        // thus gives the same pointer, which indexOfChild relies on when it compares.
        auto found = children_.find(mark);
        if (found == children_.end())
            found = children_.emplace(mark, QAccessible::registerAccessibleInterface(new MarkAccessible(lane(), mark))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }

private:
    TimeAxisLane* lane() const { return static_cast<TimeAxisLane*>(widget()); }
    // Mutable because child() is const and fills the map on demand.
    mutable std::map<std::size_t, QAccessible::Id> children_;
};

QAccessibleInterface* laneAccessible(const QString&, QObject* object) {
    if (auto* lane = qobject_cast<TimeAxisLane*>(object)) return new LaneAccessible(lane);
    return nullptr;
}

} // namespace

// ---- pointer marks ----

PointerMarks::PointerMarks(TimeAxisLane* lane) : QWidget(lane), lane_(lane) {
    setObjectName("PointerMarks");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PointerMarkRects PointerMarks::rects() const {
    const auto& style = lane_->style();
    if (!style.pointer) return {};
    const QRectF plot = lane_->plotRect();
    // The shared pointer values are turned into rectangles with this lane's own scale and plot, so
    // lanes that share a pointer each draw their part.
    return pointerMarks(lane_->scale(), AxisRect{plot.x(), plot.y(), plot.width(), plot.height()},
                        style.pointer->values(), *style.model, style.span);
}

void PointerMarks::paintEvent(QPaintEvent*) {
    const auto marks = rects();
    QPainter painter(this);
    if (marks.window) painter.fillRect(toRect(*marks.window), withAlpha(resolve(Ink::primary(), this), windowBandOpacity));
    if (marks.drag) painter.fillRect(toRect(*marks.drag), withAlpha(resolve(Ink::accent(), this), dragBandOpacity));
    // The line comes last so that neither band tints it.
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
    // No strip gives nullopt rather than empty rectangles, and paintEvent then paints nothing.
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
        // Drawn as bars, a window without a grade is an outline. Drawn as cells, it is filled with
        // the secondary colour further down.
        if (!bar.grade && !cells) {
            QPen pen(resolve(Palette::secondary, this), 1);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset centres the 1-wide pen on whole pixels within the bar's
            // rectangle.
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
