#pragma once

// Showing a file or folder in the desktop's file manager, for every view that offers it.
//
// Threads: the main thread only.

#include <QUrl>

#include <filesystem>
#include <functional>

namespace veltrane {

// Shows the item selected in the desktop's file manager over the session bus; when none answers
// (or there is no bus), `openFolder` gets the item's folder. Returns at once, so a slow file
// manager never holds the window; the fallback comes later on this thread.
void revealFile(const std::filesystem::path& file, std::function<void(const QUrl&)> openFolder);
// openWithDesktop: the desktop's opener, without the Mist tokens in its environment.
void openFolderWithDesktop(const QUrl& folder);

} // namespace veltrane
