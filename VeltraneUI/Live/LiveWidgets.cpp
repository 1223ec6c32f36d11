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

// Drawn for this project on the shared symbols' 24 by 24 grid, black on transparent.
#define LIVE_SVG(body) \
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='black' " \
    "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" body "</svg>"

static constexpr std::array<std::pair<std::string_view, const char*>, 9> liveSymbols{{
    // The check is cut out of the disc, so it shows what lies below.
    {"checkmark.circle.fill",
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='black' fill-rule='evenodd' "
     "d='M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0Z M6.1 13.4L10.5 17.8L17.9 10.4L16.1 8.6L10.5 14.2L7.9 11.6Z'/></svg>"},
    {"circle.dotted",
     LIVE_SVG("<circle cx='21' cy='12' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='19.79' cy='16.5' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='16.5' cy='19.79' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='12' cy='21' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='7.5' cy='19.79' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='4.21' cy='16.5' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='3' cy='12' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='4.21' cy='7.5' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='7.5' cy='4.21' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='12' cy='3' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='16.5' cy='4.21' r='1.2' fill='black' stroke='none'/>"
              "<circle cx='19.79' cy='7.5' r='1.2' fill='black' stroke='none'/>")},
    {"checkmark.circle", LIVE_SVG("<circle cx='12' cy='12' r='9'/><path d='M7.5 12.5l3 3 6-6.5'/>")},
    {"figure.walk", LIVE_SVG("<circle cx='13' cy='4' r='1.8' fill='black'/><path d='M12 8l-1.5 6 3 3v5'/>"
                             "<path d='M10.5 14l-2.5 8'/><path d='M12 8l3 4h3'/><path d='M12 8l-4 3v3'/>")},
    {"cable.connector", LIVE_SVG("<path d='M10 3v4'/><path d='M14 3v4'/><rect x='7' y='7' width='10' height='7' rx='2'/>"
                                 "<path d='M12 14v7'/>")},
    {"magnifyingglass", LIVE_SVG("<circle cx='10' cy='10' r='6'/><path d='M14.5 14.5L20 20' stroke-width='2.5'/>")},
    {"flag", LIVE_SVG("<path d='M5 21V3.5'/><path d='M5 4h13l-3 4.5 3 4.5H5'/>")},
    {"stop.fill", LIVE_SVG("<rect x='5' y='5' width='14' height='14' rx='2.5' fill='black' stroke='none'/>")},
    {"arrow.down.circle", LIVE_SVG("<circle cx='12' cy='12' r='9'/><path d='M12 7v9.5'/><path d='M8 13l4 4 4-4'/>")},
}};

#undef LIVE_SVG

void drawLiveSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& tint) {
    for (const auto& [known, svg] : liveSymbols)
        if (known == name) return drawTintedSvg(painter, svg, rect, tint);
    drawSymbol(painter, name, rect, tint);
}

QIcon liveIcon(std::string_view name, const QWidget* widget, int side) {
    const qreal scale = widget ? widget->devicePixelRatioF() : 1.0;
    QPixmap pixmap(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        const QColor ink = widget ? widget->palette().color(QPalette::ButtonText) : QColor(Qt::black);
        drawLiveSymbol(painter, name, QRectF(0, 0, side, side), ink);
    }
    return QIcon(pixmap);
}

SymbolMark::SymbolMark(QString symbol, double side, Ink ink, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), side_(side), ink_(ink) {
    setFixedSize(sizeHint());
}

void SymbolMark::setSymbol(QString symbol, Ink ink) {
    if (symbol == symbol_ && ink == ink_) return;
    symbol_ = std::move(symbol);
    ink_ = ink;
    update();
}

QSize SymbolMark::sizeHint() const { return QSize(int(std::ceil(side_)), int(std::ceil(side_))); }

void SymbolMark::paintEvent(QPaintEvent*) {
    if (symbol_.isEmpty()) return;
    QPainter painter(this);
    drawLiveSymbol(painter, symbol_.toStdString(), QRectF(0, 0, side_, side_), resolve(ink_, this));
}

SymbolLabel::SymbolLabel(const QString& title, QString symbol, const QFont& font, Ink ink, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The symbol stands on the first line of the title, a little larger than its capitals.
    const double side = std::round(QFontMetricsF(font).height());
    mark_ = new SymbolMark(std::move(symbol), side, ink, this);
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
    setMaximumWidth(mark_->width() + layout()->spacing() + int(std::ceil(line)) + 2);
}

void SymbolLabel::set(const QString& title, QString symbol, Ink ink) {
    mark_->setSymbol(std::move(symbol), ink);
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
    auto* mark = new SymbolMark(QStringLiteral("exclamationmark.triangle.fill"), std::round(QFontMetricsF(font).height()),
                                Palette::red, this);
    mark->setObjectName("symbol");
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    text_ = new InkLabel(text, font, Palette::red, this);
    text_->setObjectName("text");
    text_->setWordWrap(true);
    column->addWidget(text_);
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
