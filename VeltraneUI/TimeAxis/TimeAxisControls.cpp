/*
 * Provides a row of buttons that picks a chart and a strip over the whole session that moves the
 * shown stretch. The picker marks the pressed button itself and then emits a signal. The strip
 * instead passes clicks, drags and accessibility actions to its move callback and leaves its own
 * inputs alone, so its box follows when the owner calls setInputs with a new visible span.
 * Painting, pointer positions and the spoken value are all worked out from those inputs by
 * SessionStrip. The accessibility factory here also serves the lanes' grade strips.
 */
#include "TimeAxisControls.hpp"

#include "TimeAxisLane.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace veltrane {

namespace {

// One segment of the focus picker.
class FocusButton : public QAbstractButton {
public:
    FocusButton(TimeAxisFocus focus, QWidget* parent) : QAbstractButton(parent) {
        // The name and the title are passed with their lengths, so neither has to end in a null
        // character.
        setObjectName(QString::fromUtf8(rawValue(focus).data(), qsizetype(rawValue(focus).size())));
        const auto title = focusTitle(focus);
        setPaintedText(*this, QString::fromUtf8(title.data(), qsizetype(title.size())));
        setCheckable(true);
        setFont(textFont(TextStyle::callout));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The 20 and 8 are twice the insets of 10 and 4 in paintEvent, and must change together
        // with them. Rounding up keeps the text from being cut: a text 41.3 wide asks for 62.
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 20)), int(std::ceil(metrics.height() + 8)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(resolve(Theme::border, this));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        painter.setPen(resolve(isChecked() ? Ink::primary() : Ink::secondary(), this));
        painter.drawText(QRectF(rect()).adjusted(10, 4, -10, -4), Qt::AlignCenter, text());
    }
};

// The strip's canvas: drawn from the overview's rectangles; a press or drag moves the stretch.
class SessionStripCanvas : public QWidget {
public:
    explicit SessionStripCanvas(TimeAxisOverview* overview) : QWidget(overview), overview_(overview) {
        setObjectName("SessionStripCanvas");
        setToolTip(plainToolTip("The whole session. Click or drag to show another stretch."));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Worked out anew for each paint from the current inputs and canvas size, so a resize
        // leaves nothing stale.
        const auto strip = overview_->rects();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A window without a grade takes the secondary colour. gradeOpacity is given the missing
        // grade too and decides how strong that colour is.
        for (const auto& bar : strip.windows) {
            const QColor fill =
                bar.grade ? resolve(qualityColor(quality(*bar.grade)), this) : resolve(Palette::secondary, this);
            painter.fillRect(QRectF(bar.rect.x, bar.rect.y, bar.rect.width, bar.rect.height),
                             withAlpha(fill, gradeOpacity(bar.grade)));
        }
        const QColor ink = resolve(overview_->inputs().ink, this);
        for (const auto& flag : strip.flags) {
            // Two separate signals: a deciding flag takes the outcome's ink instead of the muted
            // colour, and the worst flag is opaque where others are at half strength.
            painter.setBrush(withAlpha(flag.deciding ? ink : resolve(Theme::muted, this), flag.worst ? 1.0 : 0.5));
            painter.drawRoundedRect(QRectF(flag.rect.x, flag.rect.y, flag.rect.width, flag.rect.height), 1.5, 1.5);
        }
        // The box comes last so that its outline lies over bars and flags; its fill of 0.08 leaves
        // them visible.
        const QRectF shown(strip.shown.x, strip.shown.y, strip.shown.width, strip.shown.height);
        painter.setBrush(withAlpha(resolve(Ink::primary(), this), 0.08));
        painter.setPen(QPen(resolve(Theme::ink, this), 1.5));
        painter.drawRoundedRect(shown, 3, 3);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons go to the base class, which ignores the event so that it can travel on to
        // the parent.
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // The position is relative to this canvas, not to the whole control, so the label's width
        // is already left out.
        overview_->moveAt(event->position().x());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Qt keeps sending moves here while the button is held, so x may lie below zero or past
        // the width. It is passed on unclamped.
        if (event->buttons() & Qt::LeftButton) overview_->moveAt(event->position().x());
        event->accept();
    }

private:
    // Also the parent widget, which deletes this canvas along with itself, so no ownership is held
    // here.
    TimeAxisOverview* overview_;
};

// The session strip reads as one element with its value and two actions; a grade strip as one
// element valued by its summary.
class ValuedAccessible final : public QAccessibleWidget {
public:
    explicit ValuedAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Indicator) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            if (auto* o = overview()) return o->valueText();
            if (auto* g = qobject_cast<GradeStrip*>(widget())) return g->summary();
        }
        return QAccessibleWidget::text(t);
    }
    // The strip has a label and a canvas as child widgets. Reporting none, here and in the two
    // methods below, keeps a reader from stepping into them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override {
        // The two actions are offered for the session strip alone; a grade strip keeps what the
        // base class offers.
        return overview() ? QStringList{increaseAction(), decreaseAction()} : QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        auto* o = overview();
        if (!o) return QAccessibleWidget::doAction(name);
        if (name == increaseAction()) o->increment();
        if (name == decreaseAction()) o->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TimeAxisOverview* overview() const { return qobject_cast<TimeAxisOverview*>(widget()); }
};

// Qt asks its installed factories in turn, so a null result means the object is not handled here
// and another factory may answer.
QAccessibleInterface* timeAxisAccessible(const QString&, QObject* object) {
    if (qobject_cast<TimeAxisOverview*>(object) || qobject_cast<GradeStrip*>(object))
        return new ValuedAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installTimeAxisAccessible() {
    // A local static is initialised once, so the calls made by the constructors of the strips add
    // the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(timeAxisAccessible);
        return true;
    }();
    (void)installed;
}

// ---- focus picker ----

TimeAxisFocusPicker::TimeAxisFocusPicker(QWidget* parent) : QWidget(parent) {
    setObjectName("TimeAxisFocusPicker");
    setAccessibleName("Chart");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    group_.setExclusive(true);
    for (const auto focus : allTimeAxisFocuses) {
        auto* button = new FocusButton(focus, this);
        // The focus's integer value is the button's id, and button() looks it up by the same
        // value.
        group_.addButton(button, int(focus));
        row->addWidget(button);
        // `clicked` follows a press but not setChecked, so a selection set from code emits
        // nothing. The selection is stored before the signal, and a receiver that calls
        // selection() already sees the new focus.
        connect(button, &QAbstractButton::clicked, this, [this, focus] {
            setSelection(focus);
            Q_EMIT chosen(focus);
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to follow the loop, as the group holds no button to check before it.
    setSelection(selection_);
}

void TimeAxisFocusPicker::setSelection(TimeAxisFocus focus) {
    selection_ = focus;
    // The exclusive group unchecks the previous button by itself. A focus without a button is
    // still stored as the selection.
    if (auto* b = button(focus)) b->setChecked(true);
    update();
}

QAbstractButton* TimeAxisFocusPicker::button(TimeAxisFocus focus) const { return group_.button(int(focus)); }

void TimeAxisFocusPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1-wide pen, so that the outline covers whole pixels and is not cut off at
    // the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

// ---- session strip ----

TimeAxisOverview::TimeAxisOverview(std::function<void(std::optional<double>)> move, QWidget* parent)
    : QWidget(parent), move_(std::move(move)) {
    // Done first, so the factory is in place before anything can ask for this widget's accessible
    // interface.
    installTimeAxisAccessible();
    setObjectName("TimeAxisOverview");
    setAccessibleName("Session");
    setFixedHeight(int(SessionStrip::height));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* label = new QLabel("Session", this);
    label->setObjectName("sessionLabel");
    label->setFont(textFont(TextStyle::caption));
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolve(Palette::secondary, this));
    label->setPalette(palette);
    // With no margins or spacing, this width is also where the canvas begins; the canvas takes
    // whatever remains.
    label->setFixedWidth(int(SessionStrip::labelWidth));
    row->addWidget(label, 0, Qt::AlignVCenter);
    strip_ = new SessionStripCanvas(this);
    row->addWidget(strip_, 1);
}

// The model must not be null, since rects() and the moves dereference it. Until the first call the
// default inputs supply an empty model.
void TimeAxisOverview::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    strip_->update();
    // Built after the inputs are replaced, because valueText() reads them.
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
}

SessionStripRects TimeAxisOverview::rects() const {
    return SessionStrip::rects(*inputs_.model, inputs_.visible, inputs_.flags, strip_->width(), strip_->height());
}

QString TimeAxisOverview::valueText() const {
    return QString::fromStdString(
        SessionStrip::value(inputs_.snapshot.macTime(inputs_.snapshot.start), inputs_.visible));
}

// One step later or earlier, counted from the visible span last set. Two calls with no setInputs
// between them therefore ask for the same stretch.
void TimeAxisOverview::increment() { move_(SessionStrip::adjust(*inputs_.model, inputs_.visible, 1)); }
void TimeAxisOverview::decrement() { move_(SessionStrip::adjust(*inputs_.model, inputs_.visible, -1)); }
// Uses the same canvas width as rects(), so a press is measured on the scale that was drawn. The
// callback is called without a test and so must not be empty.
void TimeAxisOverview::moveAt(double x) { move_(SessionStrip::moveTo(*inputs_.model, x, strip_->width())); }

} // namespace veltrane
