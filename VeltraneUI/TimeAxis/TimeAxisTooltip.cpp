/*
 * Shows a card of text lines for the hovered time, laid over the parent widget. A hover change
 * rebuilds the lines from the model and snapshot and then places the card, a location change only
 * places it, and losing the hover hides it. The card paints its background and outline, and its
 * readout child paints the lines on top. Measuring and painting share one line layout, so the size
 * hint matches what is drawn.
 */
#include "TimeAxisTooltip.hpp"

#include "Environment.hpp"
#include "Palette.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

constexpr double symbolSize = 11;
constexpr double dotSize = 7;

Ink inkOf(RunColor color) {
    switch (color) {
    case RunColor::primary: return Ink::primary();
    case RunColor::secondary: return Palette::secondary;
    case RunColor::red: return Palette::red;
    case RunColor::amber: return Palette::amber;
    case RunColor::green: return Palette::green;
    case RunColor::blue: return Palette::blue;
    case RunColor::orange: return Palette::orange;
    }
    // Reached only by a value outside the enumerators.
    return Ink::primary();
}

QFont runFont(ReadoutRun::Weight weight) {
    switch (weight) {
    case ReadoutRun::Weight::medium: return textFont(TextStyle::callout, QFont::Medium);
    case ReadoutRun::Weight::semibold: return textFont(TextStyle::callout, QFont::DemiBold);
    case ReadoutRun::Weight::regular: break;
    }
    return textFont(TextStyle::callout);
}

// The room a symbol takes ahead of its text, with a gap of 4 only when text follows: a dot with
// text takes 7 + 4 = 11, a dot alone 7, no symbol 0.
double symbolWidth(const ReadoutRun& run) {
    if (run.symbol.empty()) return 0;
    const double side = run.symbol == "dot" ? dotSize : symbolSize;
    return run.text.empty() ? side : side + 4;
}

// The width of a line and, per run, where it starts.
std::vector<double> layoutLine(const ReadoutLine& line, double& width) {
    std::vector<double> starts;
    double x = 0;
    for (std::size_t i = 0; i < line.runs.size(); ++i) {
        const auto& run = line.runs[i];
        // Only an itemised line gets spacing between its runs, and none before the first;
        // otherwise each run starts where the last one ended.
        if (line.itemised() && i > 0) x += line.spacing();
        starts.push_back(x);
        x += symbolWidth(run) + QFontMetricsF(runFont(run.weight)).horizontalAdvance(QString::fromStdString(run.text));
    }
    width = x;
    return starts;
}

// Measured from the regular weight and rounded up, so every line has the same whole height
// whatever runs it holds.
double lineHeight() { return std::ceil(QFontMetricsF(textFont(TextStyle::callout)).height()); }

} // namespace

// ---- readout ----

TimeAxisReadout::TimeAxisReadout(QWidget* parent) : QWidget(parent) {
    setObjectName("TimeAxisReadout");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TimeAxisReadout::setLines(std::vector<ReadoutLine> lines) {
    // A hover that moves without changing the text stops here, with no repaint.
    if (lines == lines_) return;
    lines_ = std::move(lines);
    updateGeometry();
    update();
}

QSize TimeAxisReadout::sizeHint() const {
    double widest = 0;
    for (const auto& line : lines_) {
        double width = 0;
        layoutLine(line, width);
        widest = std::max(widest, width);
    }
    const double n = double(lines_.size());
    // Spacing lies between lines only: three lines take three heights and two gaps. The max keeps
    // an empty readout from subtracting a gap.
    const double height = n * lineHeight() + std::max(0.0, n - 1) * lineSpacing;
    return QSize(int(std::ceil(widest + 2 * padX)), int(std::ceil(height + 2 * padY)));
}

void TimeAxisReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = lineHeight();
    double y = padY;
    for (const auto& line : lines_) {
        double width = 0;
        const auto starts = layoutLine(line, width);
        for (std::size_t i = 0; i < line.runs.size(); ++i) {
            const auto& run = line.runs[i];
            double x = padX + starts[i];
            if (run.symbol == "dot") {
                painter.setPen(Qt::NoPen);
                painter.setBrush(resolve(inkOf(run.symbolColor), this));
                // Centred in the line: with a height of 17, a dot of 7 leaves 5 above and below.
                painter.drawEllipse(QRectF(x, y + (h - dotSize) / 2, dotSize, dotSize));
                x += symbolWidth(run);
            } else if (!run.symbol.empty()) {
                drawSymbol(painter, run.symbol, QRectF(x, y + (h - symbolSize) / 2, symbolSize, symbolSize),
                           resolve(inkOf(run.symbolColor), this));
                x += symbolWidth(run);
            }
            // Texts from the air are painted as they are: nothing here reads markup.
            painter.setFont(runFont(run.weight));
            painter.setPen(resolve(inkOf(run.color), this));
            // The rectangle starts at the run yet is as wide as the whole line plus padding, so
            // the run's text is not cut off at the right.
            painter.drawText(QRectF(x, y, width + padX, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::fromStdString(run.text));
        }
        y += h + lineSpacing;
    }
}

// ---- tooltip ----

TimeAxisTooltip::TimeAxisTooltip(TimeAxisPointer* pointer, QWidget* over) : QWidget(over), pointer_(pointer) {
    setObjectName("TimeAxisTooltip");
    // Mouse events pass through to the widget beneath; otherwise the card would take the moves
    // that keep the hover going.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    readout_ = new TimeAxisReadout(this);
    if (pointer_) {
        connect(pointer_, &TimeAxisPointer::hoverChanged, this, &TimeAxisTooltip::follow);
        connect(pointer_, &TimeAxisPointer::locationChanged, this, &TimeAxisTooltip::place);
    }
    hide();
}

void TimeAxisTooltip::setInputs(std::shared_ptr<const TimeAxisModel> model, SessionSnapshot snapshot, double plotLeft,
                                double plotWidth) {
    model_ = std::move(model);
    snapshot_ = std::move(snapshot);
    plotLeft_ = plotLeft;
    plotWidth_ = plotWidth;
    // Refreshes a card already showing, even if the pointer rests. The model must not be null,
    // since it is dereferenced once there is a hover.
    follow();
}

void TimeAxisTooltip::follow() {
    if (!pointer_ || !pointer_->hover()) {
        hide();
        return;
    }
    readout_->setLines(AxisReadout::lines(*model_, snapshot_.macTime(snapshot_.start), *pointer_->hover()));
    // New lines can change the card's size while the location stays the same, so placing cannot
    // wait for locationChanged.
    place();
}

void TimeAxisTooltip::place() {
    // The hover is checked again because a location change arrives here directly, possibly after
    // the hover was cleared; without this the card would reappear.
    if (!pointer_ || !pointer_->hover() || !parentWidget()) {
        hide();
        return;
    }
    std::optional<AxisPoint> location;
    if (const auto& at = pointer_->location()) location = AxisPoint{at->x(), at->y()};
    const QSize bounds = parentWidget()->size();
    const auto origin = TimeAxisTooltipPlacement::origin(location, *pointer_->hover(), model_->domain, plotLeft_,
                                                         plotWidth_, AxisSize{double(bounds.width()), double(bounds.height())},
                                                         size_);
    const QSize card = readout_->sizeHint();
    // No layout manages the readout, so it and the card are both given the size it asks for.
    readout_->setGeometry(QRect(QPoint(0, 0), card));
    setGeometry(QRect(QPoint(int(std::round(origin.x)), int(std::round(origin.y))), card));
    size_ = AxisSize{double(card.width()), double(card.height())};
    raise();
    show();
}

void TimeAxisTooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 reaches half a unit to each side of its path, so the inset keeps the
    // outline inside the widget: at width 100 the path runs from 0.5 to 99.5.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(resolve(Theme::outline, this), 1));
    painter.setBrush(resolve(Theme::border, this));
    painter.drawRoundedRect(card, 8, 8);
}

} // namespace veltrane
