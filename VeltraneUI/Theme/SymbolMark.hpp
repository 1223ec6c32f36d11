#pragma once

// A tinted symbol beside text, shared by the views that mark lines with one.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include <QColor>
#include <QWidget>

#include <string>

namespace veltrane {

// One of the project's symbols in one ink, side by side with text of the given font's height.
class SymbolMark : public QWidget {
    Q_OBJECT
public:
    SymbolMark(std::string symbol, Ink ink, double side, QWidget* parent = nullptr);
    void setSymbol(std::string symbol, Ink ink);
    const std::string& symbol() const { return symbol_; }
    Ink ink() const { return ink_; }
    QColor color() const;
    // 0 hides the drawing but keeps its room.
    void setOpacity(double opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    Ink ink_;
    double side_;
    double opacity_ = 1;
};

} // namespace veltrane
