#pragma once

// A symbol on its own, tinted when painted.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include <QWidget>

#include <string>

namespace veltrane {

// `side` points square, hidden from accessibility (the text beside it says it).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string name, double side, Ink ink, QWidget* parent = nullptr);
    const std::string& name() const { return name_; }
    void setSymbol(std::string name, Ink ink);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    double side_;
    Ink ink_;
};

} // namespace veltrane
