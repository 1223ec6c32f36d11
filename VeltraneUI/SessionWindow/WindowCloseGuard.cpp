/*
 * Filters a window's close events: a replaceable predicate decides first, then the guard delivers
 * an allowed event itself and runs a callback if the window accepted it.
 */
#include "WindowCloseGuard.hpp"

#include "SessionStore.hpp"

#include <QCloseEvent>

namespace veltrane {

WindowCloseGuard::WindowCloseGuard(QWidget& window)
    : QObject(&window), window_(&window), shouldClose_([](const Closing&) { return true; }), closed_([] {}) {
    setObjectName("windowCloseGuard");
    window.installEventFilter(this);
}

WindowCloseGuard* WindowCloseGuard::install(QWidget& window, ShouldClose shouldClose, std::function<void()> closed) {
    auto* guard = of(window);
    if (!guard) guard = new WindowCloseGuard(window);
    guard->setShouldClose(std::move(shouldClose));
    guard->setClosed(std::move(closed));
    return guard;
}

WindowCloseGuard* WindowCloseGuard::installForSession(QWidget& window, SessionStore& store) {
    // A store already destroyed reads as null, so the close is allowed and nothing is left to
    // leave.
    QPointer<SessionStore> held(&store);
    return install(
        window, [held](const Closing&) { return !held || !held->leaveWait(); },
        [held] {
            if (held) held->leaveNow();
        });
}

WindowCloseGuard* WindowCloseGuard::of(const QWidget& window) {
    // Direct children only, so a guard on a nested dialog is not taken for this window's.
    return window.findChild<WindowCloseGuard*>(QString(), Qt::FindDirectChildrenOnly);
}

void WindowCloseGuard::setShouldClose(ShouldClose shouldClose) {
    // Calling an empty std::function throws, so an empty one becomes "allow".
    shouldClose_ = shouldClose ? std::move(shouldClose) : [](const Closing&) { return true; };
}

void WindowCloseGuard::setClosed(std::function<void()> closed) {
    closed_ = closed ? std::move(closed) : [] {};
}

bool WindowCloseGuard::shouldClose(const Closing& closing) const { return shouldClose_(closing); }

bool WindowCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    // A close arriving during delivery passes through unasked.
    if (event->type() != QEvent::Close || watched != window_ || delivering_) return QObject::eventFilter(watched, event);
    if (!shouldClose(Closing::ofWindow(window_))) {
        event->ignore();
        return true;
    }
    // Delivered here, so that the guard learns whether the window accepted it.
    QPointer<WindowCloseGuard> self(this);
    QPointer<QWidget> window(window_);
    delivering_ = true;
    // Calling event() directly bypasses event filters; QWidget::event is protected, hence the
    // cast.
    static_cast<QObject*>(window.data())->event(event);
    // Delivery may destroy the window and this guard with it, so no member is touched before this
    // check.
    if (!self) return true;
    delivering_ = false;
    if (window && event->isAccepted()) {
        auto closed = closed_; // the function may replace itself
        closed();
    }
    // Already delivered: returning false would hand the window the same close twice.
    return true;
}

} // namespace veltrane
