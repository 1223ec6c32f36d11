/*
 * Paints the sheet's small parts with QPainter and tells the layouts how large they are. The box
 * only sets up its Tile base, while the dot and the text hold a few values whose setters ask for a
 * repaint. ClampedText breaks its text in one place, lines(), which heightForWidth(), sizeHint()
 * and paintEvent() all go through, so the height asked for and the lines drawn agree for the same
 * width and font.
 */
#include "SheetParts.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "Symbols.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {


NewSessionBox::NewSessionBox(double padding, QWidget* parent) : Tile(padding, parent) {
    setObjectName("newSessionBox");
    body()->setAlignment(Qt::AlignTop);
}

// The half opacity of the unknown state is not applied here but in StatusDot::color(), so a direct
// caller gets the full secondary ink.
Ink dotInk(std::optional<bool> ok) {
    if (!ok) return Ink::secondary();
    return *ok ? Ink(Palette::fixedGreen) : Ink(Palette::fixedRed);
}

StatusDot::StatusDot(std::optional<bool> ok, QWidget* parent) : QWidget(parent), ok_(ok) {
    setObjectName("statusDot");
    setFixedSize(8, 8);
    setAccessibleName(QString());
}

void StatusDot::setOk(std::optional<bool> ok) {
    if (ok_ == ok) return;
    ok_ = ok;
    update();
}

QColor StatusDot::color() const {
    const QColor color = resolve(dotInk(ok_), this);
    // Tests whether a state is known, not what it is: a known false stays a full red.
    return ok_ ? color : withAlpha(color, 0.5);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

ClampedText::ClampedText(const QString& text, Ink ink, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), ink_(ink), maxLines_(maxLines) {
    setObjectName("clampedText");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    // New text can wrap to another number of lines, so the layout has to ask for the height again;
    // a new ink only needs a repaint.
    updateGeometry();
    update();
}

void ClampedText::setInk(Ink ink) {
    if (ink_ == ink) return;
    ink_ = ink;
    update();
}

QColor ClampedText::color() const { return resolve(ink_, this); }

// Only a text limited to one line uses this mode; lines() always elides wrapped text at its right
// end.
void ClampedText::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    update();
}

void ClampedText::setTrailing(bool trailing) {
    trailing_ = trailing;
    update();
}

// Lays the text out line by line until it ends or the limit is reached; a limit of 0 never matches
// the check in the loop. With a limit of 3, two lines are taken as wrapped, and the third takes
// everything from its start, folded to single spaces and elided to the width.
QStringList ClampedText::lines(double width) const {
    const QFontMetricsF metrics(font());
    if (maxLines_ == 1) return {metrics.elidedText(text_, elide_, width)};
    QStringList out;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
            // The last line room allows: the rest of the text, elided.
            const QString rest = text_.mid(line.textStart()).simplified();
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // At least one entry is returned, so the height never drops below one line.
    if (out.isEmpty()) out << QString();
    return out;
}

QStringList ClampedText::shownLines() const { return lines(width()); }

int ClampedText::heightForWidth(int width) const {
    const QFontMetricsF metrics(font());
    return int(std::ceil(metrics.lineSpacing() * double(lines(width).size())));
}

QSize ClampedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int natural = int(std::ceil(metrics.horizontalAdvance(text_)));
    // The cap keeps a long text from asking for its full length: 900 points of wrapped text ask
    // for 360 and the height of the lines that gives.
    const int width = maxLines_ == 1 ? std::min(natural, 420) : std::min(natural, 360);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {40, int(std::ceil(metrics.lineSpacing()))};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QStringList shown = shownLines();
    const double total = metrics.lineSpacing() * double(shown.size());
    // Centres the block of lines; drawText() takes a baseline, hence the ascent. With a height of
    // 50 and two lines of 16, the block starts at 9 and the first baseline is 9 plus the ascent.
    double y = (height() - total) / 2 + metrics.ascent();
    for (const QString& line : shown) {
        const double x = trailing_ ? width() - metrics.horizontalAdvance(line) : 0;
        painter.drawText(QPointF(std::max(0.0, x), y), line);
        y += metrics.lineSpacing();
    }
}

SheetDivider::SheetDivider(QWidget* parent) : QWidget(parent) {
    setObjectName("divider");
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve(Theme::hairline, this));
}

} // namespace veltrane
