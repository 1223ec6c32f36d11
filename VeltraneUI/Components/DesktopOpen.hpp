#pragma once

// Opening an address or a folder with the desktop's own opener, xdg-open from PATH, started with
// the environment every child gets: the Mist tokens stay in this process. (QDesktopServices would
// start it, and the browser or file manager it starts in turn, with our whole environment.) The
// opener is started detached: in a session of its own, with /dev/null for its three streams, and
// nobody's child here, so that what it starts outlives this process (a browser writing to a pipe
// into an application that has quit would die of it) and no thread of ours waits while it runs.
//
// Threads: the main thread; returns at once.

#include <QUrl>

namespace veltrane {

// True when an opener was found and handed the URL; false, with nothing started, without one.
bool openWithDesktop(const QUrl& url);

} // namespace veltrane
