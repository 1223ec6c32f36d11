/*
 * Paints one named symbol into a fixed square, resolving its ink against the widget at each paint.
 */
#include "PaneSymbols.hpp"

#include "Environment.hpp"
#include "Symbols.hpp"

#include <QPainter>

#include <cmath>
#include <utility>

namespace veltrane {

SymbolView::SymbolView(std::string name, double side, Ink ink, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), side_(side), ink_(ink) {
    setObjectName("symbol");
    setAccessibleName(QString());
    // The side is rounded up to whole pixels, so 12.5 gives 13. setSymbol() never changes it,
    // which is why a repaint is enough there.
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(std::string name, Ink ink) {
    if (name == name_ && ink == ink_) return;
    name_ = std::move(name);
    ink_ = ink;
    update();
}

QSize SymbolView::sizeHint() const { return QSize(int(std::ceil(side_)), int(std::ceil(side_))); }

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, name_, QRectF(rect()), resolve(ink_, this));
}

} // namespace veltrane
