#pragma once

// What the Sensor section shows of a finished test: the status line with its dot, the notes, the
// software line, the fit warning with the Update button, the updater's line with Restart, and the
// raw outputs of the update and of the status command under their disclosures. It reads the test
// and the window's updater and changes neither; its two buttons call the window back.
//
// Threads: the main thread only.

#include "SettingsSensor.hpp"

#include "ColorPair.hpp"

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace veltrane {

class HouseDisclosure;
class InkLabel;
class SensorUpdater;

// A filled circle 8 by 8 in one ink.
class ResultDot : public QWidget {
    Q_OBJECT
public:
    explicit ResultDot(Ink ink, QWidget* parent = nullptr);
    Ink ink() const { return ink_; }
    QColor color() const;
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink ink_;
};

class SensorResultBlock : public QWidget {
    Q_OBJECT
public:
    SensorResultBlock(std::function<void()> update, std::function<void()> restart, QWidget* parent = nullptr);

    // Shows `test` with the state of `updater`, following the updater from now on.
    void set(const SettingsSensor::Test& test, std::shared_ptr<SensorUpdater> updater);

private:
    void refreshUpdater();

    std::function<void()> update_;
    std::function<void()> restart_;
    std::shared_ptr<SensorUpdater> updater_;
    QMetaObject::Connection following_;
    QVBoxLayout* stack_;
    // The test's own lines, made anew for each test.
    QWidget* testLines_ = nullptr;
    QWidget* details_ = nullptr;
    bool detailsOpen_ = false;
    // The updater's, kept and refreshed.
    QWidget* updaterLine_;
    InkLabel* updaterText_;
    QPushButton* restartButton_;
    HouseDisclosure* updateOutput_;
    InkLabel* outputText_;
};

} // namespace veltrane
