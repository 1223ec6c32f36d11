/*
 * Draws the theme's small blocks as widgets around one shared rounded shape. Tiles and icon tiles
 * pass their frame to paintRounded, which fills and outlines a path from continuousRoundedRect;
 * insideBorderRect insets that outline, and the pill's hollow dot, so the strokes stay within
 * their bounds. The widgets with a paintEvent look their colours up against themselves at each
 * paint instead of storing them. CardRow and Tile only supply a padded layout to fill, while
 * IconTile and QualityPill work out their size from what they hold.
 */
#include "Cards.hpp"

#include "Environment.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace veltrane {

// A pen is centred on its path, so half its width would fall outside the edge. Insetting by that
// half keeps it in: a width of 1.5 on a 7 by 7 box gives a 5.5 by 5.5 path whose stroke just
// reaches the box's edge.
QRectF insideBorderRect(const QRectF& rect, double lineWidth) {
    const double half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // One corner in radius units: `along` back along the incoming edge, `into` along the outgoing
    // one. Two easing cubics meet a middle cubic through short straight joins; the shape is
    // symmetric about the corner's diagonal.
    static constexpr double span = 1.52866483;
    struct Offset {
        double along, into;
    };
    static constexpr Offset start{span, 0};
    static constexpr std::array<std::array<Offset, 3>, 3> curves{{
        {{{1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600}}},
        {{{0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399}}},
        {{{0, 0.86840689}, {0, 1.08849323}, {0, span}}},
    }};
    static constexpr std::array<Offset, 2> joins{{{0.63149399, 0.07491100}, {0.06549600, 0.66993427}}};
    // Two corners share each side and each takes span * r of it, so the radius is capped where
    // they would meet in the middle. A 20 by 20 rectangle asked for radius 10 gets 10 /
    // 1.52866483, about 6.54. A negative radius becomes 0, which leaves square corners.
    const double r = std::max(0.0, std::min(radius, std::min(rect.width(), rect.height()) / 2 / span));
    // Corners clockwise (y down): the corner point, the direction of the incoming edge and that of
    // the outgoing one.
    const std::array<std::array<QPointF, 3>, 4> corners{{
        {rect.topRight(), QPointF(1, 0), QPointF(0, 1)},
        {rect.bottomRight(), QPointF(0, 1), QPointF(-1, 0)},
        {rect.bottomLeft(), QPointF(-1, 0), QPointF(0, -1)},
        {rect.topLeft(), QPointF(0, -1), QPointF(1, 0)},
    }};
    for (const auto& [corner, in, out] : corners) {
        // Maps corner units to the rectangle: back along the incoming edge, then on along the
        // outgoing one. At the top right of a rectangle 100 wide at the origin, with r = 6, the
        // start (1.53, 0) lands at about (90.8, 0).
        const auto at = [&, corner = corner, in = in, out = out](Offset o) { return corner - in * (o.along * r) + out * (o.into * r); };
        // Only the first corner finds the path empty; for the others, the line to their start is
        // the straight side between two corners.
        if (path.isEmpty())
            path.moveTo(at(start));
        else
            path.lineTo(at(start));
        for (std::size_t i = 0; i < curves.size(); ++i) {
            path.cubicTo(at(curves[i][0]), at(curves[i][1]), at(curves[i][2]));
            // Two joins serve three curves: the last curve already ends on the outgoing edge.
            if (i < joins.size()) path.lineTo(at(joins[i]));
        }
    }
    // The fourth corner ends on the top edge, so closing draws the rest of that edge back to the
    // first start.
    path.closeSubpath();
    return path;
}

void paintContinuousRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(rect, radius));
    if (outline.alpha() > 0) {
        QPen pen(outline, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The path runs half a point inside the fill's edge, so its radius shrinks by the same
        // half to keep the two curves parallel: 6 becomes 5.5, and a radius below 0.5 stops at 0.
        painter.drawPath(continuousRoundedRect(insideBorderRect(rect), std::max(0.0, radius - 0.5)));
    }
    painter.restore();
}

QFrame* surfacePopup(QWidget* owner, const QString& objectName) {
    auto* popup = new QFrame(owner, Qt::Popup);
    popup->setObjectName(objectName);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QPalette palette = popup->palette();
    // Resolved once, against the owner, and then kept in the palette instead of being looked up at
    // each paint.
    palette.setColor(QPalette::Window, resolve(Theme::surface, owner));
    popup->setPalette(palette);
    popup->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    return popup;
}

static void paintRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border) {
    paintContinuousRounded(painter, rect, radius, fill, border);
}

CardRow::CardRow(double padding, QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this)) {
    setObjectName("cardRow");
    // Layout margins are whole pixels: a padding of 10.5 rounds to 11.
    const int pad = int(std::lround(padding));
    body_->setContentsMargins(0, pad, 0, pad);
    body_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Child widgets paint over their parent, so the line shows above full-width content only while
    // the top padding is at least one pixel.
    painter.fillRect(QRectF(0, 0, width(), 1), resolve(Theme::hairline, this));
}

Tile::Tile(double padding, QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this)) {
    setObjectName("tile");
    const int pad = int(std::lround(padding));
    body_->setContentsMargins(pad, pad, pad, pad);
    body_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Tile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 6, resolve(Theme::tile, this), resolve(Theme::hairline, this));
}

IconTile::IconTile(QString symbol, double size, Ink ink, Ink fill, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), ink_(ink), fill_(fill) {
    setObjectName("iconTile");
    // Reads size_, which the initialiser list has already set.
    setFixedSize(sizeHint());
    // Decoration beside a text that says the same.
    setAccessibleName(QString());
}

// Rounded up so that a fractional tile is not cut off: 27.5 gives a 28 by 28 widget, in which
// paintEvent draws a 27.5 frame from the top left.
QSize IconTile::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame(0, 0, size_, size_);
    paintRounded(painter, frame, iconCornerRadius(size_), resolve(fill_, this), resolve(Theme::hairline, this));
    const double side = iconSymbolSize(size_);
    // Centred on the frame: in a tile of 28, a symbol of side 16 would start at 14 - 8 = 6 on both
    // axes.
    const QRectF symbolRect(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    drawSymbol(painter, symbol_.toStdString(), symbolRect, resolve(ink_, this));
}

CountBadge::CountBadge(int count, QWidget* parent)
    : InkLabel(QString::number(count), textFont(TextStyle::caption, QFont::Normal, true), Ink::secondary(), parent) {
    setObjectName("countBadge");
}

Tag::Tag(const QString& text, QWidget* parent) : InkLabel(text, textFont(TextStyle::caption), Ink::secondary(), parent) {
    setObjectName("tag");
}

CardHeading::CardHeading(const QString& title, std::optional<int> count, std::optional<QString> detail, QWidget* accessory,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName("cardHeading");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* titleLabel = new InkLabel(title, systemFont(14, QFont::DemiBold), Ink::primary(), this);
    titleLabel->setObjectName("title");
    row->addWidget(titleLabel, 0, Qt::AlignBaseline);
    // Tests whether a count was given, not its value: a count of 0 still shows a badge.
    if (count) row->addWidget(new CountBadge(*count, this), 0, Qt::AlignBaseline);
    if (detail) {
        auto* detailLabel = new InkLabel(*detail, textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary(), this);
        detailLabel->setObjectName("detail");
        row->addWidget(detailLabel, 0, Qt::AlignBaseline);
    }
    // The stretch can collapse to nothing in a narrow card; this fixed gap still holds the
    // accessory off the text.
    row->addSpacing(8);
    row->addStretch(1);
    // Adding it to the layout makes the heading its parent, and so its owner.
    if (accessory) row->addWidget(accessory);
}

// A quality wins over `untested`, and `text` counts only together with a quality. When neither is
// given, text_ stays empty, which sizeHint and paintEvent take as the sign to show nothing.
QualityPill::QualityPill(std::optional<Quality> quality, bool untested, std::optional<QString> text, QWidget* parent)
    : QWidget(parent), quality_(quality) {
    setObjectName("qualityPill");
    setFont(textFont(TextStyle::caption, QFont::DemiBold));
    if (quality) {
        text_ = text ? *text : QString::fromUtf8(rawValue(*quality).data(), qsizetype(rawValue(*quality).size()));
        ink_ = qualityColor(*quality);
    } else if (untested) {
        text_ = QStringLiteral("Untested");
        ink_ = Ink::secondary();
    } else {
        // Nothing to show: the pill takes no room in its stack.
        setVisible(false);
        setFixedSize(0, 0);
    }
}

QSize QualityPill::sizeHint() const {
    if (text_.isEmpty()) return QSize(0, 0);
    const QFontMetricsF metrics(font());
    // Dot 7, gap 5, then the text: an advance of 41.3 makes 53.3, rounded up to 54, and one spare
    // pixel gives 55. The height is at least that of the dot.
    return QSize(int(std::ceil(7 + 5 + metrics.horizontalAdvance(text_))) + 1, int(std::ceil(std::max(7.0, metrics.height()))));
}

void QualityPill::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = resolve(ink_, this);
    const QRectF dot(0, (height() - 7) / 2.0, 7, 7);
    if (quality_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
    } else {
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(insideBorderRect(dot, 1.5));
    }
    painter.setPen(color);
    const QFontMetricsF metrics(font());
    // drawText takes the baseline, so the ascent is added to the top of the centred line. The 12
    // is the dot and gap counted in sizeHint.
    painter.drawText(QPointF(12, (height() - metrics.height()) / 2 + metrics.ascent()), text_);
}

} // namespace veltrane
