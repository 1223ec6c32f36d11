#pragma once

// Values a container sets for everything inside it, read by the views when they paint: the nearest
// container that set a value wins, else the value's default. Setting one tells every widget below
// (an EnvironmentChange event, then a repaint). Also the colour resolution, which reads the
// "appearance" value, and the width that page columns report upward.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include "hints/base/Outcome.hpp"

#include <QColor>
#include <QEvent>
#include <QVariant>

#include <optional>

class QWidget;

namespace veltrane {

enum class Look { light, dark };

enum class EnvironmentKey { appearance, verdictOutcome, paneScrollBar, paneScrollReserve, paneViewport, elementsPreset };

namespace Environment {

QEvent::Type changeEvent();

void set(QWidget* container, EnvironmentKey key, const QVariant& value);
void clear(QWidget* container, EnvironmentKey key);
// The nearest value set on the widget or an ancestor; invalid when none set one.
QVariant value(const QWidget* widget, EnvironmentKey key);

void setAppearance(QWidget* container, Look look);
void setVerdictOutcome(QWidget* container, std::optional<Outcome> outcome);
std::optional<Outcome> verdictOutcome(const QWidget* widget);
double paneScrollBar(const QWidget* widget);
double paneScrollReserve(const QWidget* widget);
double paneViewport(const QWidget* widget);

// Reports a column's width to every ancestor; each keeps the last report that is not none.
void reportPaneScrollWidth(QWidget* from, std::optional<double> width);
std::optional<double> paneScrollWidth(const QWidget* ancestor);

} // namespace Environment

// The last report that is not none wins.
constexpr std::optional<double> combinePaneScrollWidth(std::optional<double> collected, std::optional<double> next) {
    return next ? next : collected;
}

// The look a widget is painted in: an ancestor's "appearance" value, else dark exactly when the
// application was given the dark appearance.
Look lookOf(const QWidget* widget);
QColor resolve(ColorPair pair, Look look);
QColor resolve(ColorPair pair, const QWidget* widget);
QColor resolve(const Ink& ink, const QWidget* widget);
QColor withAlpha(QColor color, double alpha);

} // namespace veltrane
