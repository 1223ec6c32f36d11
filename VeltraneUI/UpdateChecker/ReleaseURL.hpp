#pragma once

// Opening a release's download page. The page's address comes from the release feed, outside
// input: handed to the desktop as it stands, a "file:" URL would open a local file and any other
// scheme would start whatever program claims it. So only an https URL with a host is opened, by
// the notification's click and by every link to a release alike.
//
// Threads: the main thread.

#include <QString>
#include <QUrl>

#include <functional>

namespace veltrane {

// What opens a URL on the desktop; true when it was handed over.
using URLOpener = std::function<bool(const QUrl&)>;

// openWithDesktop: the desktop's opener, without the Mist tokens in its environment.
URLOpener desktopURLOpener();

// The https URL with a host that `text` reads as; an empty URL for anything else.
QUrl releaseURL(const QString& text);

// Hands releaseURL(text) to `open` (the desktop when none is given); false, with nothing opened,
// when the text is no such URL or the opener refused it.
bool openReleaseURL(const QString& text, const URLOpener& open = {});

} // namespace veltrane
