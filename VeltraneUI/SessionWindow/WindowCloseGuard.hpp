#pragma once

// Lets a window refuse to close, and the application to quit, while its live session still
// captures. The guard filters its window's close events: a refused close is consumed before the
// window's own closeEvent runs; an allowed one is delivered, and when the window accepts it the
// guard's `closed` runs before the close goes on. One guard a window, made by the first install;
// without a guard (or once it is destroyed) every close passes. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltrane {

class SessionStore;

class WindowCloseGuard : public QObject {
    Q_OBJECT
public:
    // What is asked: this window closes (button, menu, program), or the application quits.
    struct Closing {
        enum class Kind { window, quit };
        Kind kind = Kind::quit;
        QWidget* window = nullptr;
        static Closing quit() { return {}; }
        static Closing ofWindow(QWidget* window) { return {Kind::window, window}; }
    };
    using ShouldClose = std::function<bool(const Closing&)>;

    // The window's guard; a window that has one keeps it, and gets the new functions.
    static WindowCloseGuard* install(QWidget& window, ShouldClose shouldClose, std::function<void()> closed);
    // The guard of a session window until the window's leave flow asks the user: a close or quit is
    // allowed while the store waits for nothing (no capture, no late Mist events), and a closing
    // window leaves its live session at once.
    static WindowCloseGuard* installForSession(QWidget& window, SessionStore& store);
    // The guard of `window`, if it has one.
    static WindowCloseGuard* of(const QWidget& window);

    void setShouldClose(ShouldClose shouldClose);
    void setClosed(std::function<void()> closed);
    // True allows the close or the quit now.
    bool shouldClose(const Closing& closing) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowCloseGuard(QWidget& window);

    QPointer<QWidget> window_;
    ShouldClose shouldClose_;
    std::function<void()> closed_;
    bool delivering_ = false;
};

} // namespace veltrane
