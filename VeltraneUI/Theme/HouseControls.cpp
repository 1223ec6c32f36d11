/*
 * Gives buttons, checkboxes, a menu picker, a disclosure and a link one shared look on top of Qt's
 * Fusion style. The style's draw calls and the picker's own painting take their colours from
 * houseButtonLook and their outline from paintHouseShape, which keeps them alike. A disabled
 * button, checkbox or picker is painted through a lower painter opacity, not in other colours. The
 * picker and the disclosure compare a new value with the stored one before they emit, so setting
 * the same value again is silent. The disclosure's header paints an angle that its owner's
 * animation writes.
 */
#include "HouseControls.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QActionGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace veltrane {

static constexpr double houseRadius = 6;

// The two kinds show a press differently: a prominent button drops its accent fill to 0.8 alpha,
// any other swaps the surface fill for the border colour. The text colour does not depend on
// pressed, which is why callers that need just the text pass false.
ButtonLook houseButtonLook(bool prominent, bool pressed, const QWidget* widget) {
    if (prominent) {
        const QColor accent = resolve(Ink::accent(), widget);
        return {pressed ? withAlpha(accent, 0.8) : accent, QColor(Qt::transparent), QColor(Qt::white)};
    }
    return {resolve(pressed ? Theme::border : Theme::surface, widget), resolve(Theme::hairline, widget),
            resolve(Ink::primary(), widget)};
}

static void paintHouseShape(QPainter* painter, const QRectF& rect, const ButtonLook& look) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look.fill);
    painter->drawRoundedRect(rect, houseRadius, houseRadius);
    // The prominent look has a transparent border, and its stroke is skipped here.
    if (look.border.alpha() > 0) {
        QPen pen(look.border, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The radius shrinks by half of the 1 px pen, from 6 to 5.5, so the stroke bends with the
        // fill's corner.
        painter->drawRoundedRect(insideBorderRect(rect), houseRadius - 0.5, houseRadius - 0.5);
    }
    painter->restore();
}

// Qt may draw a style element without a widget. That case, like a property never set, counts as
// not prominent.
static bool isProminent(const QWidget* widget) { return widget && widget->property(prominentProperty).toBool(); }
static bool isPlain(const QWidget* widget) { return widget && widget->property(plainProperty).toBool(); }

// QProxyStyle takes ownership of the Fusion style created here. Whatever the overrides below pass
// on is drawn by Fusion, not by the desktop's native style.
HouseStyle::HouseStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// A widget can be polished more than once, for example after a style change. The property marks a
// checkbox that is already wired; without it each further pass would add another toggled
// connection.
void HouseStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    auto* box = qobject_cast<QCheckBox*>(widget);
    if (!box || box->property("veltrane.houseCheckbox").toBool()) return;
    box->setProperty("veltrane.houseCheckbox", true);
    // Called once by hand, since toggled reports later changes but not the state the box starts
    // in. The box is also the context of the connection, so the captured pointer is not used after
    // the box is gone.
    const auto describe = [box] { box->setAccessibleDescription(box->isChecked() ? QStringLiteral("on") : QStringLiteral("off")); };
    describe();
    connect(box, &QCheckBox::toggled, box, describe);
}

int HouseStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const {
    // No animation between the states.
    if (hint == SH_Widget_Animation_Duration) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// The indicator size must agree with the 14 by 14 box that drawPrimitive paints. The button margin
// is 0 because sizeFromContents adds its own padding around the text.
int HouseStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return 14;
    case PM_CheckBoxLabelSpacing: return 6;
    case PM_ButtonMargin: return 0;
    case PM_DefaultFrameWidth:
        // Buttons alone lose their frame width; other widgets keep Fusion's.
        if (qobject_cast<const QAbstractButton*>(widget)) return 0;
        break;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// A push button is its text plus 10 px on the left and right and 5 px above and below: a text 40
// px wide gives a width of 60. The size passed in serves as the text width when the option is not
// a button option. An icon adds nothing, and the label drawn in drawControl has none.
QSize HouseStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const {
    if (type == CT_PushButton) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const QFontMetrics metrics(widget ? widget->font() : QFont());
        const int textWidth = button ? metrics.horizontalAdvance(button->text) : size.width();
        return QSize(textWidth + 20, metrics.height() + 10);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void HouseStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
    case PE_PanelButtonTool:
    case PE_FrameButtonTool: {
        // The panel elements already paint the border, so a separate tool button frame would draw
        // it twice.
        if (element == PE_FrameButtonTool) return;
        if (isPlain(widget)) return;
        // A checked button looks the same as one held down.
        const bool pressed = option->state & (State_Sunken | State_On);
        paintHouseShape(painter, QRectF(option->rect), houseButtonLook(isProminent(widget), pressed, widget));
        return;
    }
    case PE_FrameFocusRect: return;
    case PE_IndicatorCheckBox: {
        const bool on = option->state & State_On;
        // Centres the 14 px box in the rect given: in a row 20 px high it starts 3 px down.
        const QRectF box(option->rect.x() + (option->rect.width() - 14) / 2.0, option->rect.y() + (option->rect.height() - 14) / 2.0, 14, 14);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(on ? resolve(Ink::accent(), widget) : resolve(Theme::surface, widget));
        painter->drawRoundedRect(box, 4, 4);
        // An unchecked box needs the muted border to stand out from the surface. A checked one has
        // the accent fill and a 9 px tick about its centre instead.
        if (!on) {
            painter->setPen(QPen(resolve(Theme::muted, widget), 1.0));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(insideBorderRect(box), 3.5, 3.5);
        } else {
            drawSymbol(*painter, "checkmark", QRectF(box.center().x() - 4.5, box.center().y() - 4.5, 9, 9), Qt::white);
        }
        painter->restore();
        return;
    }
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void HouseStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const bool disabled = !(option->state & State_Enabled);
    if (element == CE_PushButton || element == CE_CheckBox) {
        // The whole control dims, its colours unchanged.
        painter->save();
        if (disabled) painter->setOpacity(disabledOpacity);
        // QStyleOption has no virtual destructor: the copy lives here by value.
        std::optional<QStyleOptionButton> enabled;
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            enabled.emplace(*button);
            // With the enabled flag forced on, the base style does not grey the control by itself;
            // the painter's opacity alone shows that it is disabled.
            enabled->state |= State_Enabled;
            const QColor text = houseButtonLook(isProminent(widget), false, widget).text;
            // Both roles are set because a button's label and a checkbox's label take their colour
            // from different ones.
            enabled->palette.setColor(QPalette::ButtonText, text);
            enabled->palette.setColor(QPalette::WindowText, text);
        }
        // The base style draws the parts by way of its proxy, so panel, indicator and label come
        // back to this class with the opacity still set on the painter.
        QProxyStyle::drawControl(element, enabled ? &*enabled : option, painter, widget);
        painter->restore();
        return;
    }
    // Reached while CE_PushButton is being drawn, with the opacity already set; applying it again
    // here would dim the text twice.
    if (element == CE_PushButtonLabel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            painter->save();
            painter->setPen(houseButtonLook(isProminent(widget), false, widget).text);
            painter->setFont(widget ? widget->font() : QFont());
            painter->drawText(option->rect, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void HouseStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
    // Shape and label are both painted here and the base version of the whole control is not
    // called, so this branch has to set the disabled opacity itself.
    if (control == CC_ToolButton) {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            painter->save();
            if (!(option->state & State_Enabled)) painter->setOpacity(disabledOpacity);
            const bool pressed = option->state & (State_Sunken | State_On);
            if (!isPlain(widget)) paintHouseShape(painter, QRectF(option->rect), houseButtonLook(isProminent(widget), pressed, widget));
            // The option passed in is const, so the enabled flag, the text colour and the cleared
            // menu feature go into a copy that serves the label alone.
            QStyleOptionToolButton label(*tool);
            label.state |= State_Enabled;
            label.palette.setColor(QPalette::ButtonText, houseButtonLook(isProminent(widget), false, widget).text);
            label.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawControl(CE_ToolButtonLabel, &label, painter, widget);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// The title is the accessible name and is not drawn. The label is what the button shows, and it
// doubles as the accessible description, which setLabel keeps in step.
HousePicker::HousePicker(const QString& title, const QString& label, std::optional<int> width, bool plain, QWidget* parent)
    : QToolButton(parent), label_(label), width_(width), plain_(plain), group_(new QActionGroup(this)) {
    setObjectName("housePicker");
    setProperty(plainProperty, plain);
    setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership; the parent given here is what deletes the menu together
    // with the picker.
    setMenu(new QMenu(this));
    group_->setExclusive(true);
    setAccessibleName(title);
    setAccessibleDescription(label);
    setFont(textFont(TextStyle::body));
    if (width) setFixedWidth(*width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QAction* HousePicker::addChoice(const QString& text, const QVariant& value) {
    auto* action = menu()->addAction(plainButtonText(text));
    action->setCheckable(true);
    action->setData(value);
    // Compares with the stored selection, so a choice added after setSelection still comes up
    // checked.
    action->setChecked(value == selection_);
    group_->addAction(action);
    // triggered reports the user's choice but not a setChecked call, so the marks set in
    // setSelection do not lead back here. Choosing the current entry again ends in its early
    // return.
    connect(action, &QAction::triggered, this, [this, value] { setSelection(value); });
    return action;
}

// The check marks are set before the early return, so they are put right even when the value is
// unchanged. A value that no choice carries leaves all of them unchecked, yet is stored and
// emitted. The drawn label stays as it is until setLabel is called.
void HousePicker::setSelection(const QVariant& value) {
    for (auto* action : group_->actions()) action->setChecked(action->data() == value);
    if (selection_ == value) return;
    // Stored before the signal, so a listener that calls selection() reads the new value.
    selection_ = value;
    Q_EMIT selectionChanged(value);
}

void HousePicker::setLabel(const QString& label) {
    label_ = label;
    setAccessibleDescription(label);
    // Without a set width the size hint follows the label, so the layout has to ask again.
    updateGeometry();
    update();
}

static constexpr double chevronSide = 9;

// What is left for the text after the side padding, the 6 px gap and the chevron: a framed picker
// 120 px wide gives 120 - 20 - 6 - 9 = 85, starting at x 10. A very narrow picker gives 0, not a
// negative width.
QRectF HousePicker::labelRect() const {
    const double padX = plain_ ? 0 : 10;
    return QRectF(padX, 0, std::max(0.0, width() - 2 * padX - 6 - chevronSide), height());
}

QString HousePicker::shownLabel() const { return QFontMetricsF(font()).elidedText(label_, Qt::ElideRight, labelRect().width()); }

// Has to add up the same parts that labelRect takes away. A framed label of 60 px gives 60 + 6 + 9
// + 20 = 95, from which labelRect returns 60; rounding up keeps a label from being elided at its
// natural width.
QSize HousePicker::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double padX = plain_ ? 0 : 10, padY = plain_ ? 0 : 5;
    const int natural = int(std::ceil(metrics.horizontalAdvance(label_) + 6 + chevronSide + 2 * padX));
    return QSize(width_ ? *width_ : natural, int(std::ceil(metrics.height() + 2 * padY)));
}

void HousePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(disabledOpacity);
    if (!plain_) paintHouseShape(&painter, QRectF(rect()), houseButtonLook(false, isDown(), this));
    const QRectF text = labelRect();
    painter.setPen(resolve(Ink::primary(), this));
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    painter.drawText(QPointF(text.left(), (height() - metrics.height()) / 2 + metrics.ascent()), shownLabel());
    // With a set width the chevron keeps to the right end whatever the label's length. Otherwise
    // it follows the text, and the min stops it at the label's edge when the text is elided.
    const double chevronX = width_ ? text.right() + 6 : text.left() + std::min(metrics.horizontalAdvance(label_), text.width()) + 6;
    drawSymbol(painter, "chevron.up.chevron.down", QRectF(chevronX, (height() - chevronSide) / 2, chevronSide, chevronSide),
               resolve(Ink::secondary(), this));
}

// Holds no open or closed state: it paints the owner's angle_ through friendship, and its clicked
// signal is handled by the owner.
class DisclosureHeader : public QAbstractButton {
public:
    DisclosureHeader(const QString& label, HouseDisclosure* owner) : QAbstractButton(owner), owner_(owner) {
        setPaintedText(*this, label);
        setFont(textFont(TextStyle::body));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The 12 px chevron slot and the 6 px gap make up the 18 at which paintEvent starts the
        // text; the two must change together.
        return QSize(int(std::ceil(12 + 6 + metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height() + 4)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.save();
        // Moves the origin to the middle of the chevron slot so that the symbol turns about its
        // own centre. Qt rotates clockwise, so 90 degrees makes the right-pointing chevron point
        // down.
        painter.translate(6, height() / 2.0);
        painter.rotate(owner_->angle_);
        drawSymbol(painter, "chevron.right", QRectF(-4, -4, 8, 8), resolve(Ink::secondary(), this));
        painter.restore();
        painter.setPen(resolve(Ink::primary(), this));
        const QFontMetricsF metrics(font());
        painter.drawText(QPointF(18, (height() - metrics.height()) / 2 + metrics.ascent()), text());
    }

private:
    HouseDisclosure* owner_;
};

HouseDisclosure::HouseDisclosure(const QString& label, QWidget* content, bool expanded, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName("houseDisclosure");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new DisclosureHeader(label, this);
    header_->setObjectName("disclosureHeader");
    stack->addWidget(header_);
    stack->addWidget(content_);
    turn_.setDuration(150);
    turn_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        header_->update();
    });
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Set to the opposite so that setExpanded does not return early and does its full work on the
    // content's visibility and the description. The turn it starts is then stopped and the angle
    // put at its end, so a new disclosure appears at rest.
    expanded_ = !expanded;
    setExpanded(expanded);
    turn_.stop();
    angle_ = expanded ? 90 : 0;
}

void HouseDisclosure::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    // A hidden widget leaves its layout: closed, the group is the header's height again.
    content_->setVisible(expanded);
    header_->setAccessibleDescription(expanded ? QStringLiteral("open") : QStringLiteral("closed"));
    turn_.stop();
    // Starts from the angle shown now, not from 0 or 90: a click while the chevron is at 40 turns
    // it back from 40 without a jump. The content itself has already been shown or hidden; only
    // the chevron is animated.
    turn_.setStartValue(angle_);
    turn_.setEndValue(expanded ? 90.0 : 0.0);
    turn_.start();
    Q_EMIT expandedChanged(expanded);
}

ArrowLink::ArrowLink(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setObjectName("arrowLink");
    setPaintedText(*this, title);
    setFont(textFont(TextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ArrowLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The 4 px gap and the 10 px arrow are the same numbers paintEvent uses to place the arrow
    // after the text.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 4 + 10)), int(std::ceil(metrics.height())));
}

void ArrowLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor ink = resolve(Ink::primary(), this);
    const QFontMetricsF metrics(font());
    painter.setPen(ink);
    painter.drawText(QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), text());
    drawSymbol(painter, "arrow.right", QRectF(metrics.horizontalAdvance(text()) + 4, (height() - 10) / 2.0, 10, 10), ink);
}

} // namespace veltrane
