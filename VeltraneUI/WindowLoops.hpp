#pragma once

// The nested event loops that run on behalf of a window: a dialog's or a menu's exec(). Anything
// may happen inside one (a live run finishes and the leave flow closes the window, the application
// quits, a list is made again), and a window deleted there takes the dialog or menu from under its
// own exec() and the code after it. So every exec() of the views goes through here: the window
// counts the loops it stands under, and what would close, quit or leave it meanwhile goes to
// after(), which keeps it until the last of them has returned.
//
// A sheet shown with open(), or a menu shown with popup(), runs no loop of its own, but the user is
// in the middle of it all the same (picking a folder, choosing an entry): hold() makes it hold its
// window as a loop does for as long as it is shown, so that what would close the window meanwhile
// waits until it has gone.
//
// After an exec() the caller touches only locals until it has checked, through a QPointer, that
// what it belongs to still exists: the dialog itself can still go (a test deletes its window).
//
// Threads: the main thread only.

#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace veltrane::WindowLoops {

// `dialog`'s exec() on behalf of `owner`'s window: its result, or none when the dialog was deleted
// meanwhile. Without an owner nothing is held.
std::optional<int> exec(QDialog* dialog, QWidget* owner);
// `menu`'s exec() at `at` on behalf of `owner`'s window: the chosen entry, or null when none was
// chosen or the menu was deleted meanwhile.
QAction* exec(QMenu* menu, const QPoint& at, QWidget* owner);

// From now on `shown` (a sheet, a popup), whenever it is visible, holds `owner`'s window as a loop
// does; it lets go as it hides or goes. Without an owner nothing is held.
void hold(QWidget* shown, QWidget* owner);

// Whether a loop runs now on behalf of `widget`'s window.
bool running(const QWidget* widget);
// Runs `then` at once when no loop runs on behalf of `widget`'s window; otherwise once the last of
// them has returned, from the event loop outside it, and never once the window is gone.
void after(QWidget* widget, std::function<void()> then);

} // namespace veltrane::WindowLoops
