/*
 * Turns release page text into an https URL or an empty one, and passes only the former to an
 * opener.
 */
#include "ReleaseURL.hpp"

#include "DesktopOpen.hpp"

namespace veltrane {

URLOpener desktopURLOpener() {
    return [](const QUrl& url) { return openWithDesktop(url); };
}

QUrl releaseURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
    return url;
}

bool openReleaseURL(const QString& text, const URLOpener& open) {
    const QUrl url = releaseURL(text);
    if (url.isEmpty()) return false;
    // An empty std::function tests false, so the default argument selects the desktop.
    return open ? open(url) : desktopURLOpener()(url);
}

} // namespace veltrane
