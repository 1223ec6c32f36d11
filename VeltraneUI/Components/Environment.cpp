/*
 * Stores inherited values as dynamic properties on widgets: a lookup climbs the parent chain to
 * the nearest widget that has one, and a change is announced down the whole subtree. Colour
 * resolution builds on that lookup, with lookOf choosing the side of a pair. Pane widths travel
 * the other way, written onto each ancestor of the reporting widget under a property of their own.
 */
#include "Environment.hpp"

#include "Appearance.hpp"

#include <QCoreApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace veltrane {

static const char* propertyName(EnvironmentKey key) {
    switch (key) {
    case EnvironmentKey::appearance: return "veltrane.environment.appearance";
    case EnvironmentKey::verdictOutcome: return "veltrane.environment.verdictOutcome";
    case EnvironmentKey::paneScrollBar: return "veltrane.environment.paneScrollBar";
    case EnvironmentKey::paneScrollReserve: return "veltrane.environment.paneScrollReserve";
    case EnvironmentKey::paneViewport: return "veltrane.environment.paneViewport";
    case EnvironmentKey::elementsPreset: return "veltrane.environment.elementsPreset";
    }
    return "veltrane.environment.unknown";
}

static constexpr const char* scrollWidthProperty = "veltrane.paneScrollWidth";

namespace Environment {

QEvent::Type changeEvent() {
    // Registered once and kept: a new registration on each call would give a different number, and
    // no receiver's comparison would match.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

static void notify(QWidget* container) {
    QEvent event(changeEvent());
    QCoreApplication::sendEvent(container, &event);
    container->update();
    // A widget that hears of the change may rebuild its contents and delete others of this list
    // before their turn: each is held weakly and skipped once gone.
    std::vector<QPointer<QWidget>> children;
    for (auto* child : container->findChildren<QWidget*>()) children.emplace_back(child);
    for (const auto& child : children) {
        if (!child) continue;
        QEvent childEvent(changeEvent());
        QCoreApplication::sendEvent(child, &childEvent);
        // Handling the event may have deleted this very child, so the pointer is checked again.
        if (child) child->update();
    }
}

void set(QWidget* container, EnvironmentKey key, const QVariant& value) {
    // Only the container's own property is compared. Repeating a value costs no repaint, while a
    // value equal to an inherited one is still stored, so it holds when the outer one changes.
    if (container->property(propertyName(key)) == value) return;
    container->setProperty(propertyName(key), value);
    notify(container);
}

// Setting an invalid QVariant removes a dynamic property, so lookups from below climb on to the
// next ancestor that has a value.
void clear(QWidget* container, EnvironmentKey key) { set(container, key, QVariant()); }

QVariant value(const QWidget* widget, EnvironmentKey key) {
    // The search begins at the widget itself; a null widget skips the loop and counts as nothing
    // set.
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        const QVariant found = at->property(propertyName(key));
        if (found.isValid()) return found;
    }
    return {};
}

void setAppearance(QWidget* container, Look look) {
    set(container, EnvironmentKey::appearance, look == Look::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void setVerdictOutcome(QWidget* container, std::optional<Outcome> outcome) {
    // An explicit "no verdict" must hide an outer verdict, so none is stored as -1, not cleared.
    set(container, EnvironmentKey::verdictOutcome, outcome ? static_cast<int>(*outcome) : -1);
}

std::optional<Outcome> verdictOutcome(const QWidget* widget) {
    const QVariant found = value(widget, EnvironmentKey::verdictOutcome);
    if (!found.isValid()) return std::nullopt;
    const int raw = found.toInt();
    // The stored -1 comes back as none, and so does a number above undecided: an outcome added
    // after that one would be lost here unless the bound moves with it.
    if (raw < 0 || raw > static_cast<int>(Outcome::undecided)) return std::nullopt;
    return static_cast<Outcome>(raw);
}

static double number(const QWidget* widget, EnvironmentKey key) {
    const QVariant found = value(widget, key);
    return found.isValid() ? found.toDouble() : 0.0;
}

double paneScrollBar(const QWidget* widget) { return number(widget, EnvironmentKey::paneScrollBar); }
double paneScrollReserve(const QWidget* widget) { return number(widget, EnvironmentKey::paneScrollReserve); }
double paneViewport(const QWidget* widget) { return number(widget, EnvironmentKey::paneViewport); }

void reportPaneScrollWidth(QWidget* from, std::optional<double> width) {
    // The reporting widget itself is left out, and a null one reports nothing.
    for (QWidget* at = from ? from->parentWidget() : nullptr; at; at = at->parentWidget()) {
        // A report of none does not erase an earlier width: 320 followed by none stays 320. No
        // changeEvent is sent, so an ancestor learns the width by asking paneScrollWidth.
        const auto combined = combinePaneScrollWidth(paneScrollWidth(at), width);
        at->setProperty(scrollWidthProperty, combined ? QVariant(*combined) : QVariant());
    }
}

// Reads this one widget without climbing; it must not be null.
std::optional<double> paneScrollWidth(const QWidget* ancestor) {
    const QVariant found = ancestor->property(scrollWidthProperty);
    if (!found.isValid()) return std::nullopt;
    return found.toDouble();
}

} // namespace Environment

Look lookOf(const QWidget* widget) {
    const QVariant found = Environment::value(widget, EnvironmentKey::appearance);
    // Whatever is set here outranks the application's appearance, and text other than "dark"
    // counts as light.
    if (found.isValid()) return found.toString() == QStringLiteral("dark") ? Look::dark : Look::light;
    return appliedAppearance() == Appearance::dark ? Look::dark : Look::light;
}

QColor resolve(ColorPair pair, Look look) {
    const auto value = pair.resolved(look == Look::dark);
    // Takes the bytes from the top down: 0x336699 becomes red 51, green 102, blue 153.
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor resolve(ColorPair pair, const QWidget* widget) { return resolve(pair, lookOf(widget)); }

QColor withAlpha(QColor color, double alpha) {
    // Scales the alpha the colour already has: 0.5 with a factor of 0.3 gives 0.15.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor resolve(const Ink& ink, const QWidget* widget) {
    // Without a widget the default palette is used, and a pair follows the application's
    // appearance through lookOf.
    const QPalette palette = widget ? widget->palette() : QPalette();
    switch (ink.kind) {
    case Ink::Kind::pair: return resolve(ink.pair, widget);
    // The active group's colours: a disabled control keeps them and is dimmed as a whole.
    case Ink::Kind::primary: return palette.color(QPalette::Active, QPalette::WindowText);
    case Ink::Kind::secondary: return palette.color(QPalette::Active, QPalette::PlaceholderText);
    case Ink::Kind::tertiary: return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), 0.3);
    case Ink::Kind::accent: return palette.color(QPalette::Active, QPalette::Highlight);
    case Ink::Kind::white: return QColor(Qt::white);
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

} // namespace veltrane
