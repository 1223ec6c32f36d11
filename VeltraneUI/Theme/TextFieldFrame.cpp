/*
 * Wraps a line edit in a widget that paints the fill and hairline behind it, while the edit itself
 * keeps handling text and input.
 */
#include "TextFieldFrame.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "Theme.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace veltrane {

static constexpr double fieldRadius = 6;

FieldFrame::FieldFrame(QLineEdit* field, QWidget* parent) : QWidget(parent), field_(field) {
    setObjectName("fieldFrame");
    field->setFrame(false);
    // The field paints its base colour even without a frame: clear it, the frame's fill shows.
    QPalette clear = field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
    field->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(0);
    layout->addWidget(field);
    // The frame stretches sideways just as the field would alone; its height stays at the layout's
    // hint, the field's plus 10.
    setSizePolicy(field->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Focus given to the frame goes on to the field, so callers can treat the frame as the input.
    setFocusProxy(field);
}

QColor FieldFrame::fillColor() const { return resolve(Theme::surface, this); }
QColor FieldFrame::lineColor() const { return resolve(Theme::hairline, this); }

void FieldFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintContinuousRounded(painter, QRectF(rect()), fieldRadius, fillColor(), lineColor());
}

FieldFrame* textFieldFrame(QLineEdit* field, QWidget* parent) { return new FieldFrame(field, parent); }

} // namespace veltrane
