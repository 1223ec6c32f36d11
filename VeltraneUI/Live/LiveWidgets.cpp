/*
 * Small widgets painted or laid out by hand on top of plain QWidget. Fonts are measured when a
 * widget is built, so its sizes follow from the font it is given, while palette colours and the
 * warning's fill are looked up again at each paint. SymbolLabel has to limit its width again
 * whenever its title changes, and its constructor and set() both end in that step. The spinner's
 * animation carries its whole motion: it is started and stopped by the show and hide events, and
 * each new value asks for a repaint.
 */
#include "LiveWidgets.hpp"

#include "Environment.hpp"
#include "Palette.hpp"
#include "SharedViews.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <utility>

namespace veltrane {

QIcon liveIcon(std::string_view name, const QWidget* widget, int side) {
    const qreal scale = widget ? widget->devicePixelRatioF() : 1.0;
    // Sized in device pixels and rounded up, so that a fractional scale cuts nothing off: side 14
    // at scale 1.25 gives 17.5, hence 18 pixels. Once the ratio is set, the painter below works in
    // logical units again and draws in 0 to 14.
    QPixmap pixmap(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter painter(&pixmap);
        const QColor ink = widget ? widget->palette().color(QPalette::ButtonText) : QColor(Qt::black);
        drawSymbol(painter, name, QRectF(0, 0, side, side), ink);
    }
    return QIcon(pixmap);
}

SymbolLabel::SymbolLabel(const QString& title, QString symbol, const QFont& font, Ink ink, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The symbol stands on the first line of the title, a little larger than its capitals.
    const double side = std::round(QFontMetricsF(font).height());
    mark_ = new SymbolMark(symbol.toStdString(), ink, side, this);
    mark_->setObjectName("symbol");
    row->addWidget(mark_, 0, Qt::AlignTop);
    title_ = new InkLabel(title, font, ink, this);
    title_->setObjectName("title");
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(title_, 1);
    fitToTitle();
}

void SymbolLabel::fitToTitle() {
    // Never wider than the title on one line: a row gives the rest to what follows, and the title
    // wraps only when the row is narrower than that.
    const double line = QFontMetricsF(title_->font()).horizontalAdvance(title_->text());
    // The line is rounded up and 2 is added, so that rounding alone cannot force a wrap: a mark of
    // 16, the gap of 6 and a title of 80.3 give 16 + 6 + 81 + 2 = 105.
    setMaximumWidth(mark_->width() + layout()->spacing() + int(std::ceil(line)) + 2);
}

void SymbolLabel::set(const QString& title, QString symbol, Ink ink) {
    mark_->setSymbol(symbol.toStdString(), ink);
    if (title_->text() != title) title_->setText(title);
    if (!(title_->ink() == ink)) title_->setInk(ink);
    fitToTitle();
}

QString SymbolLabel::text() const { return title_->text(); }

Spinner::Spinner(double side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName("spinner");
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("In progress"));
    turn_.setStartValue(0);
    // Eight whole steps in 800 ms, 100 ms for each spoke. The end value 8 is the same position as
    // 0, which the remainder in paintEvent() takes care of.
    turn_.setEndValue(8);
    turn_.setDuration(800);
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize Spinner::sizeHint() const { return QSize(int(std::ceil(side_)), int(std::ceil(side_))); }

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int head = turn_.state() == QAbstractAnimation::Running ? turn_.currentValue().toInt() % 8 : 0;
    const QColor ink = palette().color(QPalette::WindowText);
    const double radius = side_ / 2;
    painter.translate(radius, radius);
    for (int spoke = 0; spoke < 8; ++spoke) {
        // The spoke at the head is darkest; the others fade behind it.
        const int behind = (head - spoke + 8) % 8;
        // With the head at 2, spoke 7 is (2 - 7 + 8) % 8 = 3 behind and gets an alpha of 1 - 0.33
        // = 0.67. The last, 7 behind, still has 0.23. Adding 8 keeps the remainder from going
        // negative.
        QPen pen(withAlpha(ink, 1.0 - behind * 0.11), std::max(1.5, side_ / 9), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = spoke * M_PI / 4;
        painter.drawLine(QPointF(std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45),
                         QPointF(std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9));
    }
}

WarningRow::WarningRow(const QString& text, const std::optional<QString>& command, QWidget* parent) : QWidget(parent) {
    setObjectName("warningRow");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    const QFont font = textFont(TextStyle::callout);
    auto* mark = new SymbolMark("exclamationmark.triangle.fill", Palette::red, std::round(QFontMetricsF(font).height()),
                                this);
    mark->setObjectName("symbol");
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    text_ = new InkLabel(text, font, Palette::red, this);
    text_->setObjectName("text");
    text_->setWordWrap(true);
    column->addWidget(text_);
    // Without a command the column holds the text alone.
    if (command) column->addWidget(new TerminalCommand(*command, std::chrono::seconds(2), this));
    row->addLayout(column, 1);
}

void WarningRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Palette::redFill, this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace veltrane
