#pragma once

// The desktop's notification of a new release: one notification a release from the session bus's
// notification server (org.freedesktop.Notifications), whose click opens the release's download
// page. Only the application itself posts: the notifier is off until the program's entry turns it
// on, so that test programs and tools never show a notification, and without a server on the bus
// nothing is posted or logged. Failures of the server are logged on "update", one line each.
//
// Threads: the main thread; every bus call is asynchronous, so nothing here waits for the server.

#include "ReleaseURL.hpp"
#include "UpdateNotifier.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QDBusError;

namespace veltrane {

class SystemUpdateNotifier final : public QObject, public UpdateNotifier {
    Q_OBJECT

public:
    // What a posted notification keeps, under the server's id for it, until the server closes it.
    struct Posted {
        QString identifier; // "release-" + the version
        QString download;   // the release's download URL as written
        friend bool operator==(const Posted&, const Posted&) = default;
    };

    // The application's notifier, made on first use and never destroyed; off until turned on.
    static SystemUpdateNotifier& shared();
    // shared() for those that hold their notifier by pointer.
    static std::shared_ptr<UpdateNotifier> sharedPointer();

    // Off: no bus is ever asked.
    SystemUpdateNotifier() = default;

    // From now on notifications go to the server on `bus`, and a click opens its release through
    // `open` (openReleaseURL's rule holds). The first form is the application's: the session bus
    // and the desktop.
    void turnOn();
    void turnOn(const QDBusConnection& bus, URLOpener open);

    // The bus to post on: only once turned on, and while connected.
    std::optional<QDBusConnection> appNotificationCenter() const;

    // Listens to the server's clicks and closes, once for the bus; nothing without a centre.
    void becomeDelegate();

    // Asks the server what it can show, then posts the notification: the summary "Veltrane " +
    // version + " is out", the notes as body (escaped for a server that reads body markup), the
    // action "default". Returns at once.
    void notify(const LatestRelease& release) noexcept override;

    const std::map<uint, Posted>& posted() const { return posted_; }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void post(const QDBusConnection& bus, const LatestRelease& release, bool bodyMarkup);
    static void logFailure(const LatestRelease& release, const QDBusError& error);

    std::optional<QDBusConnection> bus_;
    URLOpener open_;
    QString listeningOn_; // the name of the connection becomeDelegate listens on
    std::map<uint, Posted> posted_;
};

// The notes as a body that a server reading markup shows as written: "&", "<" and ">" escaped.
QString escapedBody(const QString& notes);

} // namespace veltrane
