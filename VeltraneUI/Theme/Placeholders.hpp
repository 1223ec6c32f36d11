#pragma once

// The empty state that stands where a pane has nothing yet, a strip of headline figures, and facts
// split into columns.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "InkText.hpp"
#include "SharedViews.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace veltrane {

// The symbol, the title, the text wrapped at most 440 wide, the actions; padded 28 in a dashed outline.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& symbol, const QString& title, std::optional<QString> text = std::nullopt,
               QWidget* actions = nullptr, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct StatValue {
    QString label;
    QString value;
    std::optional<QString> note;
    std::optional<ColorPair> valueColor;
};

// The label, the value at 20 (shrinking to 70 % before it elides) and the note.
class Stat : public QWidget {
    Q_OBJECT
public:
    explicit Stat(const StatValue& stat, QWidget* parent = nullptr);
    LineText* value() const { return value_; }

private:
    LineText* value_;
};

class StatStrip : public QWidget {
    Q_OBJECT
public:
    explicit StatStrip(const std::vector<StatValue>& stats, QWidget* parent = nullptr);
};

class FactColumns : public QWidget {
    Q_OBJECT
public:
    FactColumns(const FactRows& rows, int columns, double labelWidth, QWidget* parent = nullptr);
};

} // namespace veltrane
