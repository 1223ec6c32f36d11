#pragma once

// Opening an address or a folder with the desktop's own opener, xdg-open from PATH, started
// through the process runner with the environment every child gets: the Mist tokens stay in this
// process. (QDesktopServices would start it, and the browser or file manager it starts in turn,
// with our whole environment.) The opener runs on a thread of its own, which it holds as long as
// it runs (some desktops' xdg-open waits for the program it started).
//
// Threads: the main thread; returns at once.

#include <QUrl>

namespace veltrane {

// True when an opener was found and handed the URL; false, with nothing started, without one.
bool openWithDesktop(const QUrl& url);

} // namespace veltrane
