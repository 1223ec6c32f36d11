#pragma once

// The symbols the views draw: the project's own monochrome drawings, tinted when painted.

#include "hints/base/Outcome.hpp"

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace veltrane {

// "wifi.router", "laptopcomputer", ... : the symbol that stands for a verdict's side.
std::string_view outcomeSymbol(Outcome outcome);

bool hasSymbol(std::string_view name);
// Draws the named symbol fitted into rect in one colour; an unknown name is logged and draws nothing.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& tint);
// Draws an SVG drawing fitted into rect in one colour, as drawSymbol does with its own.
void drawTintedSvg(QPainter& painter, const char* svg, const QRectF& rect, const QColor& tint);

} // namespace veltrane
