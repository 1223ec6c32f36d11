/*
 * Shows one tinted symbol in a square whose size is fixed at construction; changing symbol, ink or
 * opacity only repaints, so the layout around it never moves.
 */
#include "SymbolMark.hpp"

#include "Environment.hpp"
#include "Symbols.hpp"

#include <QPainter>

#include <cmath>
#include <utility>

namespace veltrane {

SymbolMark::SymbolMark(std::string symbol, Ink ink, double side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), ink_(ink), side_(side) {
    setObjectName("symbolMark");
    setFixedSize(sizeHint());
}

void SymbolMark::setSymbol(std::string symbol, Ink ink) {
    // Setting the same pair again costs no repaint.
    if (symbol_ == symbol && ink_ == ink) return;
    symbol_ = std::move(symbol);
    ink_ = ink;
    update();
}

QColor SymbolMark::color() const { return resolve(ink_, this); }

void SymbolMark::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

QSize SymbolMark::sizeHint() const { return {int(std::ceil(side_)), int(std::ceil(side_))}; }

void SymbolMark::paintEvent(QPaintEvent*) {
    // No symbol yet (a step still to be marked) draws nothing rather than asking for a name.
    if (opacity_ <= 0 || symbol_.empty()) return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    // The drawing keeps the exact side while the widget is rounded up: 12.5 is drawn at the top
    // left of a 13 by 13 widget.
    drawSymbol(painter, symbol_, QRectF(0, 0, side_, side_), color());
}

} // namespace veltrane
