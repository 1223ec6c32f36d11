/*
 * Builds the widgets that the settings form is stacked from, so that spacing, fonts and the width
 * of the value column are set in one place. A section draws its own parting line and hands out an
 * inner layout through content(); a row puts its label on the leading side and hands out a
 * fixed-width layout through value(). Callers fill those layouts, and Qt's parent chain then owns
 * what was added. SettingsField fills its own row with a framed line edit, while SettingsPath
 * changes its text and tooltip together.
 */
#include "SettingsComponents.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

HouseStyle& settingsButtonStyle() {
    // Created at first use and never deleted: QWidget::setStyle() takes no ownership, so the style
    // has to outlive the widgets that point at it.
    static auto* style = new HouseStyle;
    return *style;
}

LineRow lineRow(const char* name, int spacing, int indent) {
    // Has no parent yet. The caller must put it into a layout, which then owns it.
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(spacing);
    return {widget, row};
}

SettingsSection::SettingsSection(const QString& title, bool first, QWidget* parent)
    : QWidget(parent), title_(title), first_(first) {
    setObjectName(QStringLiteral("settingsSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 16, 0, 16);
    stack->setSpacing(12);
    auto* heading = new InkLabel(title, textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    stack->addWidget(heading);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(12);
    stack->addLayout(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsSection::paintEvent(QPaintEvent*) {
    if (first_) return;
    // The colour is resolved at paint time and not stored, so a repaint picks up a changed theme.
    QPainter(this).fillRect(QRectF(0, 0, width(), 1), resolve(Theme::hairline, this));
}

SettingsRow::SettingsRow(const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    label_ = new InkLabel(label, textFont(TextStyle::body), Ink::primary(), this);
    label_->setObjectName(QStringLiteral("rowLabel"));
    labels->addWidget(label_);
    // Stretch 1 against the value's 0: the labels take what the fixed column leaves, so the value
    // columns line up from row to row.
    row->addLayout(labels, 1);
    auto* value = new QWidget(this);
    value->setObjectName(QStringLiteral("rowValue"));
    value->setFixedWidth(valueWidth);
    value_ = new QHBoxLayout(value);
    value_->setContentsMargins(0, 0, 0, 0);
    value_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(value, 0, Qt::AlignVCenter);
}

QString SettingsRow::label() const { return label_->text(); }

SettingsField::SettingsField(const QString& title, const QString& prompt, QWidget* parent) : SettingsRow(title, parent) {
    setObjectName(QStringLiteral("settingsField"));
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("field"));
    field_->setPlaceholderText(prompt);
    field_->setAccessibleName(title);
    field_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // The stretch lets the frame fill what other items in the column leave, such as a button added
    // after it.
    value()->addWidget(textFieldFrame(field_), 1);
}

SettingsPath::SettingsPath(const QString& text, const QString& help, QWidget* parent)
    : LineText(text, textFont(TextStyle::body), Ink::secondary(), parent) {
    setObjectName(QStringLiteral("settingsPath"));
    // Cutting in the middle keeps both the start of a path and its last folder readable.
    setElideMode(Qt::ElideMiddle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(plainToolTip(help));
}

void SettingsPath::set(const QString& text, const QString& help) {
    setText(text);
    setToolTip(plainToolTip(help));
}

} // namespace veltrane
