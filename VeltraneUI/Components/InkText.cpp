/*
 * Shows text in an Ink colour and prepares strings for places where Qt would read markup,
 * mnemonics or placeholders into them. InkLabel puts its colour into its palette ahead of
 * painting, so it has to refresh when the look, the application palette or the parent changes.
 * LineText resolves its colour and fits its text during each paint, so a repaint is enough for a
 * new ink.
 */
#include "InkText.hpp"

#include "Environment.hpp"

#include "host/IsolatedText.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QMessageBox>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace veltrane {

InkLabel::InkLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) : QLabel(parent), ink_(ink) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    refresh();
}

void InkLabel::setInk(Ink ink) {
    ink_ = ink;
    refresh();
}

QColor InkLabel::inkColor() const { return resolve(ink_, this); }

// Qt guesses whether a tooltip is rich text; markup of our own settles the guess, and escaping
// keeps the content literal. The escaping comes before the line breaks are put in, or the breaks
// would be escaped too. Empty text stays empty, because Qt shows no tip for it.
QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") +
           text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")) + QStringLiteral("</span>");
}

void showPlainToolTip(const QPoint& at, const QString& text, QWidget* widget) {
    QToolTip::showText(at, plainToolTip(text), widget);
}

void setPlainInformativeText(QMessageBox& box, const QString& text) { box.setInformativeText(plainToolTip(text)); }

QString plainButtonText(const QString& text) {
    QString plain = text;
    // "R&D" becomes "R&&D", which is drawn as "R&D"; a single mark would vanish and make D a
    // mnemonic. A tab would start the shortcut column of a menu entry.
    plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
    plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return plain;
}

void setPaintedText(QAbstractButton& button, const QString& text) {
    button.setText(text);
    // Must follow setText, which derives a shortcut from a mark in the text.
    button.setShortcut(QKeySequence());
}

QString plainWindowTitle(const QString& text) {
    // An even run of the mark is shown as half as many, and nothing is taken out of it.
    QString plain = text;
    plain.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return plain;
}

bool InkLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // The label's own PaletteChange is not among these, since refresh causes it by setting the
    // palette.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == Environment::changeEvent())
        refresh();
    return handled;
}

void InkLabel::refresh() {
    // The standard styles follow the palette by themselves; only a colour of our own is set, and
    // only when it differs, so the palette change it causes ends here.
    QPalette::ColorRole role = QPalette::WindowText;
    if (ink_.kind == Ink::Kind::secondary) role = QPalette::PlaceholderText;
    if (foregroundRole() != role) setForegroundRole(role);
    if (ink_.kind == Ink::Kind::primary || ink_.kind == Ink::Kind::secondary) {
        // Drops a colour left by an earlier ink, so the label inherits its palette again.
        if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());
        return;
    }
    // Tertiary starts from the application's palette, as the label's own may already hold the
    // dimmed colour: dimming that again would turn 0.3 into 0.09.
    QColor wanted = ink_.kind == Ink::Kind::tertiary ? withAlpha(QApplication::palette().color(QPalette::WindowText), 0.3)
                                                     : resolve(ink_, this);
    if (palette().color(QPalette::WindowText) == wanted && testAttribute(Qt::WA_SetPalette)) return;
    QPalette own;
    own.setColor(QPalette::WindowText, wanted);
    setPalette(own);
}

LineText::LineText(const QString& text, const QFont& font, Ink ink, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), ink_(ink) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LineText::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void LineText::setInk(Ink ink) {
    ink_ = ink;
    update();
}

void LineText::setLetterSpacing(double spacing) {
    font_.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    setFont(font_);
    updateGeometry();
}

QFont LineText::fittedFont() const {
    QFont font = font_;
    if (minimumScale_ >= 1.0) return font;
    const double natural = QFontMetricsF(font_).horizontalAdvance(text_);
    if (natural <= width() || natural <= 0) return font;
    // Text 200 wide in 150 gives 0.75, so 13 pixels become 9.75, floored to 9. With a minimum
    // scale of 0.8 it stops at 10, and shownText elides what still does not fit. The font must be
    // sized in pixels, as pixelSize() is -1 for one sized in points.
    const double scale = std::max(minimumScale_, width() / natural);
    font.setPixelSize(std::max(1, int(std::floor(font_.pixelSize() * scale))));
    return font;
}

double LineText::shownPixelSize() const { return fittedFont().pixelSize(); }

QString LineText::shownText() const {
    return QFontMetricsF(fittedFont()).elidedText(text_, elide_, width());
}

QSize LineText::sizeHint() const {
    // Measured with the full font, not the fitted one, so a line that was shrunk still asks for
    // its natural width.
    const QFontMetricsF metrics(font_);
    return QSize(int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height())));
}

// Zero width lets a layout squeeze the line; shrinking and eliding make up for it.
QSize LineText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void LineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(fittedFont());
    painter.setPen(resolve(ink_, this));
    const QFontMetricsF metrics(painter.font());
    // drawText at a point expects the baseline: with height 20, a line of 16 and an ascent of 12,
    // that is 2 + 12 = 14.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPointF(0, baseline), shownText());
}

QString isolatedName(const QString& name) { return QString::fromStdString(isolated(name.toStdString())); }

} // namespace veltrane
