#pragma once

// Planted for tests/VeltraneUI/plain-text-rule-test.py: never built. Each line whose comment says
// "breach" is one the rule must report; no other line may be reported.

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

namespace veltrane {

class PaintedRow : public QAbstractButton {
public:
    PaintedRow(const QString& ssid, QWidget* parent);
};

class Planted : public QWidget {
public:
    void breaches(const QString& ssid, const QString& ap);
    void kept(const QString& ssid, const QString& ap);

private:
    QPushButton* choose_ = nullptr;
    static constexpr const char* ownTitle = "Choose an AP";
};

} // namespace veltrane
