#pragma once

// The readiness block of the sheet: one drawn line per value of checkLines, in a box, with the
// buttons that clear the checks; and the sensor update button with its progress. Redrawn whenever
// a field it reads changes; the buttons start the model's operations, which finish on their own.
//
// Threads: the main thread only.

#include "CheckLines.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltrane {

class NewSessionBox;
class NewSessionModel;
class SensorUpdater;

// A small turning wheel of spokes.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer turn_;
    int step_ = 0;
};

// "Update Sensor" while the fit allows it; the step's progress and Cancel while updating (Cancel
// off once asked); the indicator alone while restarting; nothing otherwise.
class SensorUpdateButton : public QWidget {
    Q_OBJECT
public:
    SensorUpdateButton(std::shared_ptr<SensorUpdater> updater, std::optional<SensorFit> fit, std::function<void()> update,
                       QWidget* parent = nullptr);
    void setFit(std::optional<SensorFit> fit);
    UpdateButtonLook look() const { return look_; }
    QPushButton* button() const { return button_; }
    ActivityIndicator* indicator() const { return indicator_; }
    QLabel* step() const { return step_; }
    QPushButton* cancel() const { return cancel_; }

private:
    void refresh();
    std::shared_ptr<SensorUpdater> updater_;
    std::optional<SensorFit> fit_;
    std::function<void()> update_;
    QPushButton* button_;
    QPushButton* cancel_;
    ActivityIndicator* indicator_;
    QLabel* step_;
    UpdateButtonLook look_;
};

class NewSessionChecks : public QWidget {
    Q_OBJECT
public:
    explicit NewSessionChecks(NewSessionModel& model, QWidget* parent = nullptr);
    // The values drawn now.
    const std::vector<CheckLine>& lines() const { return lines_; }
    // The drawn lines (dividers included), in order.
    std::vector<QWidget*> lineWidgets() const;

private:
    void refresh();
    QWidget* makeLine(const CheckLine& line);
    NewSessionModel& model_;
    NewSessionBox* box_;
    std::vector<CheckLine> lines_;
    std::vector<QPointer<QWidget>> drawn_;
    bool built_ = false;
};

} // namespace veltrane
