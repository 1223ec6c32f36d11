/*
 * Asks the file manager on the session bus to show an item, without waiting for its reply. The
 * caller's opener is the fallback on two paths: inside the call when there is no bus, or later
 * from the event loop when the reply is an error.
 */
#include "RevealFile.hpp"

#include "DesktopOpen.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace veltrane {

void openFolderWithDesktop(const QUrl& folder) { openWithDesktop(folder); }

void revealFile(const std::filesystem::path& file, std::function<void(const QUrl&)> openFolder) {
    // A bare name such as "a.txt" has an empty parent path, so it is first resolved against the
    // working directory.
    const auto absolute = std::filesystem::absolute(file);
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(absolute.parent_path().string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openFolder(folder);
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded)}
         << QString();
    // The watcher has no parent; its own finished handler must delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder = std::move(openFolder)] {
                         if (watcher->isError()) openFolder(folder);
                         watcher->deleteLater();
                     });
}

} // namespace veltrane
