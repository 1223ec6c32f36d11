#pragma once

// The two small controls of the time axis: the focus picker, a segmented row with one button per
// chart the overview layout can show, and the session strip, a band over the whole session with the
// worst grade of every judged window, the findings' flags and a box around the stretch the lanes
// show, which a press or drag moves.
//
// Threads: the main thread only.

#include "TimeAxisRules.hpp"

#include "ColorPair.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veltrane {

// Lets the session strip and the grade strips read out their values; once per process.
void installTimeAxisAccessible();

class TimeAxisFocusPicker : public QWidget {
    Q_OBJECT
public:
    explicit TimeAxisFocusPicker(QWidget* parent = nullptr);
    TimeAxisFocus selection() const { return selection_; }
    // Marks the button of `focus`; announces nothing.
    void setSelection(TimeAxisFocus focus);
    QAbstractButton* button(TimeAxisFocus focus) const;

Q_SIGNALS:
    // A button was pressed, the selected one too.
    void chosen(TimeAxisFocus focus);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimeAxisFocus selection_ = TimeAxisFocus::traffic;
    QButtonGroup group_;
};

class TimeAxisOverview : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<const TimeAxisModel> model = std::make_shared<const TimeAxisModel>(); ///< the whole session
        PlotSpan visible;
        std::vector<OverviewModel::Flag> flags;
        Ink ink = Ink::secondary();
        SessionSnapshot snapshot;
    };

    // `move` sets the end of the shown stretch (none: follow the session's end).
    TimeAxisOverview(std::function<void(std::optional<double>)> move, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    QWidget* strip() const { return strip_; }
    SessionStripRects rects() const;
    // "showing 10:00:00 to 10:05:00".
    QString valueText() const;
    // The accessibility actions: the stretch half its length later or earlier.
    void increment();
    void decrement();
    // A press or drag at strip x.
    void moveAt(double x);

private:
    Inputs inputs_;
    std::function<void(std::optional<double>)> move_;
    QWidget* strip_ = nullptr;
};

} // namespace veltrane
