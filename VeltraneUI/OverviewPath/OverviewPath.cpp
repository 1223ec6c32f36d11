/*
 * Draws the path diagram as a row of zone widgets, a wire layer painted over them and a layer of
 * delivery rows on top. The model is reduced to PathInputs; when these change, build makes the
 * zones anew, hands the wire its inputs and calls place, which sets the geometry for the current
 * width. A resize runs place alone, and the delivery rows are remade only when the width, their
 * layout or the inputs changed. Text is measured and painted through the same pathFont, so the
 * shapes laid out with pathMeasure match what paintPathShapes draws.
 */
#include "OverviewPath.hpp"

#include "WindowLoops.hpp"
#include "Cards.hpp"
#include "Environment.hpp"
#include "HostedMenu.hpp"
#include "InkText.hpp"
#include "OverviewFinding.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor colorOf(const PathInk& ink, const QWidget* widget) {
    QColor color;
    switch (ink.color) {
    case PathColor::primary: color = resolve(Ink::primary(), widget); break;
    case PathColor::muted: color = resolve(Theme::muted, widget); break;
    case PathColor::surface: color = resolve(Theme::surface, widget); break;
    case PathColor::secondary: color = resolve(Ink::secondary(), widget); break;
    case PathColor::blue: color = resolve(Palette::blue, widget); break;
    case PathColor::orange: color = resolve(Palette::orange, widget); break;
    case PathColor::green: color = resolve(Palette::green, widget); break;
    case PathColor::red: color = resolve(Palette::red, widget); break;
    case PathColor::amberInk: color = resolve(BannerColors::amber.ink, widget); break;
    }
    // An opacity of 1 returns the resolved colour as it is, with whatever alpha it has of its own.
    return ink.opacity < 1.0 ? withAlpha(color, ink.opacity) : color;
}

// The flat cap ends lines and dashes exactly at their length; a square or round cap would lengthen
// each dash and narrow the gaps.
QPen penOf(const PathStroke& stroke, const QWidget* widget) {
    QPen pen(colorOf(stroke.ink, widget), stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(PathStroke::miterLimit);
    if (!stroke.dashes.empty()) {
        // Qt counts a dash pattern in pen widths.
        QList<qreal> pattern;
        // A dash of 6 at a stroke width of 1.5 becomes 4, which Qt multiplies by the width again.
        // A dashed stroke therefore needs a width above 0, and Qt expects an even number of
        // entries.
        for (double d : stroke.dashes) pattern.append(d / stroke.width);
        pen.setDashPattern(pattern);
    }
    return pen;
}

QRectF rectOf(const PathRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// Without a quality the text takes the secondary ink rather than a colour that would read as a
// grade.
QColor qualityInk(const std::optional<Quality>& quality, const QWidget* widget) {
    return quality ? resolve(qualityColor(*quality), widget) : resolve(Ink::secondary(), widget);
}

// The colour of a zone's verdict.
ColorPair inkOf(Outcome outcome) { return BannerColors::forOutcome(outcome).ink; }

// The row is returned without a parent; the zone that receives it as content takes it over.
QWidget* readoutRow(const std::vector<std::optional<OverviewModel::Tile>>& tiles) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // A missing tile leaves no gap: those present share the width equally through their stretch of
    // 1.
    for (const auto& tile : tiles)
        if (tile) layout->addWidget(new PathReadout(*tile), 1, Qt::AlignTop);
    return row;
}

// "Most likely here" on the verdict's ink.
class ZoneBadge : public QWidget {
public:
    ZoneBadge(ColorPair ink, QWidget* parent) : QWidget(parent), ink_(ink) {
        setObjectName("mostLikelyHere");
        setFont(textFont(TextStyle::caption, QFont::DemiBold));
        setAccessibleName(text());
        const QFontMetricsF metrics(font());
        // The text is centred, so the 14 and 6 leave 7 at each side and 3 above and below. The
        // size is measured once, which is why the font has to be set first.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(text()) + 14)), int(std::ceil(metrics.height() + 6)));
    }
    static QString text() { return QStringLiteral("Most likely here"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), 4), resolve(ink_, this));
        painter.setPen(resolve(Theme::surface, this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ColorPair ink_;
};

} // namespace

QFont pathFont(const PathFont& font) {
    const auto weight = font.semibold ? QFont::DemiBold : QFont::Normal;
    switch (font.style) {
    case PathFont::Style::system: return systemFont(font.size, weight, font.mono);
    case PathFont::Style::callout: return textFont(TextStyle::callout, weight, font.mono);
    case PathFont::Style::caption: return textFont(TextStyle::caption, weight, font.mono);
    }
    // Reached only by a style that the switch does not name.
    return textFont(TextStyle::callout);
}

PathMeasure pathMeasure() {
    return PathMeasure{[](const std::string& text, const PathFont& font) {
                           return QFontMetricsF(pathFont(font)).horizontalAdvance(qs(text));
                       },
                       [](const std::string& text, const PathFont& font, double width, double maxHeight) {
                           // Wrapped text may come out taller than the rectangle it is given,
                           // hence the cap below: three lines of 14 under a maximum of 28 measure
                           // 28, not 42.
                           const QRectF bounds = QFontMetricsF(pathFont(font))
                                                     .boundingRect(QRectF(0, 0, width, maxHeight),
                                                                   Qt::AlignHCenter | Qt::TextWordWrap, qs(text));
                           return std::min(bounds.height(), maxHeight);
                       }};
}

void paintPathShapes(QPainter& painter, const std::vector<PathShape>& shapes, const QWidget* widget) {
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& shape : shapes) {
        // Each shape gets its own painter state. The clip set for a text would otherwise cut every
        // later shape to that box, so every case has to leave by break and reach the restore.
        painter.save();
        // Pen and brush are set even when the shape has none; the painter's current pen would
        // otherwise outline a shape that is only filled.
        painter.setPen(shape.stroke ? penOf(*shape.stroke, widget) : QPen(Qt::NoPen));
        painter.setBrush(shape.fill ? QBrush(colorOf(*shape.fill, widget)) : QBrush(Qt::NoBrush));
        // Each kind reads its own fields without checking them: a line needs two points, a circle
        // or an arc its centre as the first point, a rounded rectangle its box.
        switch (shape.kind) {
        case PathShape::Kind::line:
            painter.drawLine(QPointF(shape.points[0].x, shape.points[0].y), QPointF(shape.points[1].x, shape.points[1].y));
            break;
        case PathShape::Kind::triangle: {
            QPolygonF polygon;
            for (const auto& p : shape.points) polygon << QPointF(p.x, p.y);
            painter.drawPolygon(polygon);
            break;
        }
        case PathShape::Kind::roundedRect:
            painter.drawPath(continuousRoundedRect(rectOf(shape.box), shape.radius));
            break;
        case PathShape::Kind::circle:
            painter.drawEllipse(QPointF(shape.points[0].x, shape.points[0].y), shape.radius, shape.radius);
            break;
        case PathShape::Kind::arc: {
            // The list counts clockwise on screen; Qt counts the other way.
            const QRectF box(shape.points[0].x - shape.radius, shape.points[0].y - shape.radius, 2 * shape.radius,
                             2 * shape.radius);
            // Qt takes sixteenths of a degree. An arc from 30 to 90 clockwise starts at (360 - 90)
            // * 16 = 4320 and spans 60 * 16 = 960, which is 270 to 330 counter-clockwise.
            painter.drawArc(box, int(std::lround((360 - shape.to) * 16)), int(std::lround((shape.to - shape.from) * 16)));
            break;
        }
        case PathShape::Kind::text: {
            const QRectF box = rectOf(shape.box);
            if (shape.runs.empty() || box.width() <= 0) break;
            painter.setClipRect(box);
            if (shape.align == PathShape::Align::centreTop) {
                // A centred text draws its first run only; further runs matter just for the other
                // alignment.
                const auto& run = shape.runs.front();
                painter.setFont(pathFont(run.font));
                painter.setPen(colorOf(run.ink, widget));
                // A text that wraps into more lines than its box holds (a BSSID in a narrow zone,
                // which breaks at its colons) would show its second line cut in half: one line,
                // elided, reads better.
                const QString text = qs(run.text);
                const QFontMetricsF metrics(painter.font());
                const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
                // The half pixel absorbs rounding in the metrics: a height of 28.4 in a box of 28
                // still wraps, a height of 42 is elided.
                if (metrics.boundingRect(box, flags, text).height() > box.height() + 0.5)
                    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                                     metrics.elidedText(text, Qt::ElideRight, box.width()));
                else
                    painter.drawText(box, flags, text);
                break;
            }
            const QFontMetricsF first(pathFont(shape.runs.front().font));
            // All runs share the baseline of the first run's font. With the centre at 20, an
            // ascent of 12 and a descent of 4 it lies at 24, so the glyphs reach from 12 to 28,
            // evenly around the centre.
            const double baseline = box.center().y() + (first.ascent() - first.descent()) / 2;
            double x = box.x();
            // Each run starts where the advance of the one before it ends; what runs past the box
            // is clipped, not elided.
            for (const auto& run : shape.runs) {
                const QFont font = pathFont(run.font);
                painter.setFont(font);
                painter.setPen(colorOf(run.ink, widget));
                painter.drawText(QPointF(x, baseline), qs(run.text));
                x += QFontMetricsF(font).horizontalAdvance(qs(run.text));
            }
            break;
        }
        }
        painter.restore();
    }
}

// ---- hatch ----

Hatch::Hatch(QWidget* parent) : QWidget(parent) {
    setObjectName("Hatch");
    // The hatch lies over the zone's content; if it took the mouse, the tooltips and the client's
    // menu beneath it could not be reached.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Not vouched for by the sensor"));
}

void Hatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius is the one the zone paints its background with, so no line shows outside the
    // rounded corners.
    painter.setClipPath(continuousRoundedRect(rect(), 6));
    painter.setPen(QPen(colorOf(PathInk{PathColor::amberInk, 0.22}, this), 1));
    for (const auto& [a, b] : hatchLines(width(), height())) painter.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

// ---- readout ----

PathReadout::PathReadout(OverviewModel::Tile tile, QWidget* parent) : QWidget(parent), tile_(std::move(tile)) {
    setObjectName("PathReadout");
    // The parameter has been moved from by now, so everything below reads the member.
    setToolTip(plainToolTip(qs(readoutTooltip(tile_))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new LineText(qs(readoutLabel(tile_)), textFont(TextStyle::caption), Ink::secondary(), this);
    label->setObjectName("readoutLabel");
    auto* value = new LineText(qs(tile_.value), systemFont(21, QFont::DemiBold), Ink::primary(), this);
    value->setObjectName("readoutValue");
    value->setMinimumScale(0.6);
    auto* pillLine = new QWidget(this);
    // The fixed height keeps the notes of neighbouring readouts level whatever the pill inside
    // asks for.
    pillLine->setFixedHeight(16);
    auto* pillRow = new QHBoxLayout(pillLine);
    pillRow->setContentsMargins(0, 0, 0, 0);
    const auto pillText = tile_.qualityText();
    pillRow->addWidget(new QualityPill(tile_.quality, tile_.untested,
                                       pillText ? std::optional<QString>(qs(*pillText)) : std::nullopt, pillLine),
                       0, Qt::AlignLeft | Qt::AlignVCenter);
    pillRow->addStretch(1);
    // An empty note keeps its line, so that readouts side by side stay level.
    auto* note = new LineText(tile_.note.empty() ? QStringLiteral(" ") : qs(tile_.note), textFont(TextStyle::caption),
                              tile_.noteQuality ? Ink(qualityColor(*tile_.noteQuality)) : Ink::secondary(), this);
    note->setObjectName("readoutNote");
    column->addWidget(label);
    column->addWidget(value);
    column->addWidget(pillLine);
    column->addWidget(note);
}

// ---- zone ----

PathZoneView::PathZoneView(PathZoneState state, ColorPair ink, QWidget* content, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), ink_(ink) {
    // The name is read up to a terminating zero, so rawValue has to hand out zero-terminated text;
    // the side text below is passed with its length instead.
    setObjectName(QStringLiteral("PathZone-%1").arg(QString::fromUtf8(rawValue(state_.zone).data())));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    const auto sideText = side(state_.zone);
    auto* title = new LineText(QString::fromUtf8(sideText.data(), qsizetype(sideText.size())).toUpper(),
                               systemFont(10.5, QFont::DemiBold), state_.hit ? Ink(ink_) : Ink::secondary(), this);
    title->setObjectName("zoneSide");
    title->setLetterSpacing(0.6);
    header->addWidget(title, 0, Qt::AlignVCenter);
    // Takes the spare width, so that the title stays at the left and the finding numbers gather at
    // the right edge.
    header->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Only a deciding finding's number wears the verdict's ink.
    for (const auto& [number, decides] : state_.numbers)
        header->addWidget(new FindingNumber(number, decides ? std::optional<ColorPair>(ink_) : std::nullopt, this), 0,
                          Qt::AlignVCenter);
    stack->addLayout(header);
    if (state_.hit && state_.cause) stack->addWidget(new ZoneBadge(ink_, this), 0, Qt::AlignLeft);
    // The stretch keeps the header and badge at the top and pushes the content to the foot of the
    // zone.
    stack->addStretch(1);
    if (content) {
        // The content arrives without a parent and from here on is deleted with the zone, which
        // build relies on when it drops the old zones.
        content->setParent(this);
        stack->addWidget(content);
    }
    if (state_.hatched) {
        hatch_ = new Hatch(this);
        // Raised above the content, which it is meant to cover.
        hatch_->raise();
    }
}

void PathZoneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hatch is in no layout, so nothing else would give it a size.
    if (hatch_) hatch_->setGeometry(rect());
}

void PathZoneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect(), 6);
    // The tint replaces the panel colour instead of lying on it: at 0.11 opacity, what is behind
    // the zone shows through.
    painter.fillPath(shape, state_.hit ? withAlpha(resolve(ink_, this), 0.11) : resolve(Theme::panel, this));
    if (state_.hit) {
        // The bar follows the zone's rounded top corners and ends square.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, width(), 3), resolve(ink_, this));
    }
}

// ---- client ----

PathClientContent::PathClientContent(std::optional<std::string> address, std::optional<std::string> profile,
                                     QWidget* parent)
    : QWidget(parent), address_(address ? qs(*address) : QString()) {
    setObjectName("PathClient");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The dash is for display only; address_ stays empty, so the menu is not given a dash to copy.
    auto* shown = new LineText(address ? address_ : QStringLiteral("–"), textFont(TextStyle::callout, QFont::Normal, true),
                               Ink::primary(), this);
    shown->setObjectName("clientAddress");
    shown->setMinimumScale(0.8);
    column->addWidget(shown);
    if (profile) {
        auto* label = new InkLabel(qs(*profile), textFont(TextStyle::caption), Ink::secondary(), this);
        label->setObjectName("clientProfile");
        // The profile is shown literally; markup characters in it must not be taken for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Room for three lines: a line spacing of 13.2 gives 39.6, rounded up to 40 so that the
        // third line is not shaved.
        label->setMaximumHeight(int(std::ceil(3 * QFontMetricsF(label->font()).lineSpacing())));
        label->setToolTip(
            plainToolTip(QStringLiteral("From the client’s last (re)association request. Client shows all of it.")));
        column->addWidget(label);
    }
}

// Looked up when needed and not in the constructor, because build creates the content before it
// has a parent. Null when the content stands outside a diagram.
OverviewPath* PathClientContent::diagram() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* path = qobject_cast<OverviewPath*>(up)) return path;
    return nullptr;
}

QMenu* PathClientContent::makeMenu(QWidget* parent) {
    // In a diagram the zones are made anew with each change of its inputs: the menu reads the
    // client the diagram shows at the moment, so that it stays open over the next build.
    const QPointer<OverviewPath> path = diagram();
    const std::string own = address_.toStdString();
    // The lambda must not capture `this`: a build may delete this content while the menu is open.
    // The guarded pointer turns null if the diagram itself goes, and the address copied here then
    // serves.
    return new HostedMenu(parent, QStringLiteral("clientMenu"), [path, own] {
        const std::string address = path ? path->inputs().client.value_or(std::string()) : own;
        return std::vector<CopyItem>{{"Copy Address", address}};
    });
}

void PathClientContent::contextMenuEvent(QContextMenuEvent* event) {
    // The diagram owns the menu where there is one, since a menu parented to this content would be
    // deleted with its zone at the next build.
    QWidget* host = diagram();
    auto* menu = makeMenu(host ? host : this);
    // Every request makes a new menu and popup returns at once, so the menu has to delete itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone.
    WindowLoops::hold(menu, this);
}

// ---- wire ----

PathWireView::PathWireView(QWidget* parent) : QWidget(parent) {
    setObjectName("PathWire");
    // The wire covers the whole diagram above the zones, so it has to let the mouse through to
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PathWireView::setInputs(const PathInputs& inputs) {
    inputs_ = inputs;
    update();
}

// Computed again from the current width at each paint, so a resize leaves nothing stale to
// refresh.
std::vector<PathShape> PathWireView::shapes() const {
    return PathWire::shapes(width(), inputs_.apName, inputs_.bssid, inputs_.roamedFrom, inputs_.links(),
                            inputs_.services, pathMeasure());
}

void PathWireView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPathShapes(painter, shapes(), this);
}

// ---- delivery ----

PathDeliveryRow::PathDeliveryRow(PathDelivery::Row row, double fontSize, bool cut, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), fontSize_(fontSize), cut_(cut) {
    setObjectName("PathDeliveryRow");
    // The row paints its text itself and has no labels, so assistive tools learn its content only
    // from these properties.
    setAccessibleName(qs(row_.accessibleLabel));
    setAccessibleDescription(qs(row_.accessibleValue));
    setWhatsThis(plainToolTip(qs(row_.accessibleHint)));
    setToolTip(plainToolTip(qs(row_.tooltip)));
}

void PathDeliveryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont bold = systemFont(fontSize_, QFont::DemiBold);
    const QFont plain = systemFont(fontSize_);
    const QFontMetricsF boldMetrics(bold);
    const QFontMetricsF plainMetrics(plain);
    const double w = width();
    // Uncut text is returned whole even when it is wider than the room. When cutting, the room may
    // already be negative after a long first text, hence the floor of 0.
    auto fitted = [&](const QString& text, const QFontMetricsF& metrics, double room) {
        return cut_ ? metrics.elidedText(text, Qt::ElideRight, std::max(room, 0.0)) : text;
    };
    auto baselineIn = [](const QFontMetricsF& metrics, double top) {
        return top + 9 + (metrics.ascent() - metrics.descent()) / 2;
    };
    // First line: label and value, the mark, the pill text.
    const QColor quality = qualityInk(row_.quality, this);
    const QString first = fitted(qs(row_.first), boldMetrics, w);
    painter.setFont(bold);
    painter.setPen(resolve(Ink::primary(), this));
    double x = 0;
    painter.drawText(QPointF(x, baselineIn(boldMetrics, 0)), first);
    x += boldMetrics.horizontalAdvance(first) + 0.6 * fontSize_;
    // When cutting, the mark must fit whole, and the pill text goes with it: in a row 100 wide, a
    // mark at 94 would end at 101, so both are left out.
    if (x + 7 <= w || !cut_) {
        // 7 high from 5.5, so its centre lies at 9, the middle of the first line.
        const QRectF mark(x, 9 - 3.5, 7, 7);
        if (row_.quality) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(quality);
            painter.drawEllipse(mark);
        } else {
            painter.setPen(QPen(quality, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Without a quality the mark is a ring. The inset is half the pen's 1.5, which keeps
            // the ring's outer edge within the same 7 as the filled dot.
            painter.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        x += 7 + 5;
        painter.setPen(quality);
        painter.drawText(QPointF(x, baselineIn(boldMetrics, 0)), fitted(qs(row_.pill), boldMetrics, w - x));
    }
    if (!row_.second) return;
    // Second line: the detail in secondary, then the note in its quality's colour.
    painter.setFont(plain);
    x = 0;
    const double baseline = baselineIn(plainMetrics, 18);
    if (row_.detail) {
        // The separator belongs to the detail's text, so it is measured and cut with it and the
        // note starts right after it; without a note there is none.
        const QString detail = fitted(qs(*row_.detail) + (row_.note.empty() ? "" : " · "), plainMetrics, w);
        painter.setPen(resolve(Ink::secondary(), this));
        painter.drawText(QPointF(x, baseline), detail);
        x += plainMetrics.horizontalAdvance(detail);
    }
    // A detail that has used up the width leaves the note out, whether or not the row cuts its
    // texts.
    if (!row_.note.empty() && x < w) {
        painter.setPen(qualityInk(row_.noteQuality, this));
        painter.drawText(QPointF(x, baseline), fitted(qs(row_.note), plainMetrics, w - x));
    }
}

// ---- the diagram ----

OverviewPath::OverviewPath(const OverviewModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewPath");
    setAccessibleName(QStringLiteral("Path"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(PathZones::height));
    wire_ = new PathWireView(this);
    deliveryLayer_ = new QWidget(this);
    deliveryLayer_->setObjectName("PathDelivery");
    // The wire and the delivery layer have to exist before the first build, which fills, raises
    // and places them.
    inputs_ = PathInputs::of(model);
    build();
}

QSize OverviewPath::sizeHint() const { return QSize(int(PathZones::defaultWidth), int(PathZones::height)); }
// A minimum width of 0 lets a layout squeeze the diagram below its default width; the height stays
// fixed.
QSize OverviewPath::minimumSizeHint() const { return QSize(0, int(PathZones::height)); }

void OverviewPath::setModel(const OverviewModel& model) {
    auto inputs = PathInputs::of(model);
    // Equal inputs keep the present widgets; a build would replace every zone for nothing.
    if (inputs == inputs_) return;
    inputs_ = std::move(inputs);
    build();
}

void OverviewPath::build() {
    ++builds_;
    // Taken by reference so that the array's own pointer is cleared. The zones are deleted at
    // once, so build must not run from inside an event handler of a zone or its content.
    for (auto*& zone : zones_) {
        delete zone;
        zone = nullptr;
    }
    const auto states = inputs_.zones();
    const ColorPair ink = inkOf(inputs_.verdict.outcome);
    // There must be no more states than places in zones_. A place without a state stays null, and
    // place skips it.
    for (std::size_t i = 0; i < states.size(); ++i) {
        QWidget* content = nullptr;
        switch (states[i].zone) {
        case PathZone::client: content = new PathClientContent(inputs_.client, inputs_.clientProfile); break;
        case PathZone::air:
            content = readoutRow({inputs_.tile(Question::coverage), inputs_.tile(Question::channel)});
            break;
        case PathZone::ap: content = readoutRow({inputs_.tile(Question::roaming)}); break;
        case PathZone::upstream: content = readoutRow({inputs_.tile(Question::connection)}); break;
        }
        zones_[i] = new PathZoneView(states[i], ink, content, this);
        // A child added to a parent that is already visible stays hidden until shown, as happens
        // on every build after the first showing.
        zones_[i]->show();
    }
    wire_->setInputs(inputs_);
    // New zones are stacked above older siblings, so the wire and then the delivery layer are
    // lifted over them again, in this order.
    wire_->raise();
    deliveryLayer_->raise();
    // Forgets the placed width so that place remakes the delivery rows even if their layout comes
    // out equal.
    placedWidth_.reset();
    place();
    // A client menu open on the old zone follows the new one.
    HostedMenu::refreshAll(this);
}

void OverviewPath::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void OverviewPath::place() {
    const double w = width();
    const auto frames = PathZones::frames(w);
    for (std::size_t i = 0; i < zones_.size(); ++i)
        if (zones_[i])
            zones_[i]->setGeometry(int(std::lround(frames[i].x)), 0, int(std::lround(frames[i].width)),
                                   int(PathZones::height));
    wire_->setGeometry(rect());

    auto layout = PathDelivery::layout(w, inputs_.tile(Question::downlink), inputs_.tile(Question::uplink),
                                       inputs_.linkChannels, pathMeasure());
    // Compared before the new layout overwrites the old one. The width is a whole number of
    // pixels, so exact equality is enough.
    const bool same = placedWidth_ == w && layout == delivery_;
    placedWidth_ = w;
    delivery_ = std::move(layout);
    const auto& f = delivery_.frame;
    // The width is rounded down and the height up: a frame of 212.7 by 35.2 gives 212 by 36, which
    // stays inside the frame at the right and does not cut the rows at the foot.
    deliveryLayer_->setGeometry(int(std::lround(f.x)), int(std::lround(f.y)), int(std::floor(f.width)),
                                int(std::ceil(f.height)));
    if (same) return;
    // findChildren returns a list of its own, so deleting rows while walking it is sound.
    for (auto* row : deliveryLayer_->findChildren<PathDeliveryRow*>(Qt::FindDirectChildrenOnly)) delete row;
    for (const auto* row : {&delivery_.downlink, &delivery_.uplink}) {
        // Either direction may have no row in the layout.
        if (!*row) continue;
        auto* view = new PathDeliveryRow(**row, delivery_.fontSize, delivery_.cut, deliveryLayer_);
        // A row's top counts from the diagram, its widget sits in the layer: a top of 118 in a
        // frame that starts at 100 becomes 18.
        view->setGeometry(0, int(std::lround((*row)->top - f.y)), int(std::floor(f.width)), int((*row)->height));
        view->show();
    }
}

} // namespace veltrane
