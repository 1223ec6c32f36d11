/*
 * Announces a release over D-Bus in two asynchronous calls: notify asks the server for its
 * capabilities, and the answer leads to post, which sends the notification. The id in the server's
 * reply becomes the key in posted_, where a later click finds the page to open and a close removes
 * the entry. Nothing is sent or listened to until turnOn has supplied a bus, so it must run before
 * becomeDelegate or notify can have an effect.
 */
#include "SystemUpdateNotifier.hpp"

#include "host/Log.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace veltrane {

static const QString service = QStringLiteral("org.freedesktop.Notifications");
static const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
static const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The action key sent by post and compared in actionInvoked, so both must use the same text.
// Servers report "default" for a click on the notification itself.
static const QString clickAction = QStringLiteral("default");

SystemUpdateNotifier& SystemUpdateNotifier::shared() {
    static auto* notifier = new SystemUpdateNotifier; // lives until the process ends
    return *notifier;
}

std::shared_ptr<UpdateNotifier> SystemUpdateNotifier::sharedPointer() {
    // Owns nothing: the shared notifier is never destroyed.
    return std::shared_ptr<UpdateNotifier>(std::shared_ptr<void>(), &shared());
}

void SystemUpdateNotifier::turnOn() { turnOn(QDBusConnection::sessionBus(), desktopURLOpener()); }

// Only stores the bus and opener; listening begins with the next becomeDelegate, which notify also
// calls.
void SystemUpdateNotifier::turnOn(const QDBusConnection& bus, URLOpener open) {
    bus_ = bus;
    open_ = std::move(open);
}

std::optional<QDBusConnection> SystemUpdateNotifier::appNotificationCenter() const {
    if (!bus_ || !bus_->isConnected()) return std::nullopt;
    return bus_;
}

void SystemUpdateNotifier::becomeDelegate() {
    auto bus = appNotificationCenter();
    // Repeated calls for the connection already listened on end here, so notify can call this each
    // time.
    if (!bus || listeningOn_ == bus->name()) return;
    // Naming the service makes the bus connection take these signals only from the name's owner:
    // another program sending ActionInvoked cannot have a page opened.
    bus->connect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus->connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    listeningOn_ = bus->name();
}

// No server owns the name and none can be started for it: the desktop has no notifications.
static bool serverAbsent(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

void SystemUpdateNotifier::notify(const LatestRelease& release) noexcept {
    try {
        const auto bus = appNotificationCenter();
        if (!bus) return;
        becomeDelegate();
        // The server's capabilities stand in for asking leave to notify: what it answers decides
        // how the body is written, and a server that cannot answer gets nothing posted.
        const auto call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetCapabilities"));
        // The notifier is the watcher's parent, so a call still pending when the notifier is
        // destroyed goes with it.
        auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
        // The release and bus are captured by value, because notify has returned by the time the
        // answer arrives.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, release, bus = *bus](QDBusPendingCallWatcher* answered) {
                    answered->deleteLater();
                    const QDBusPendingReply<QStringList> reply = *answered;
                    // A reply that does not hold a string list also counts as an error here.
                    if (reply.isError()) {
                        if (!serverAbsent(reply.error())) logFailure(release, reply.error());
                        return;
                    }
                    post(bus, release, reply.value().contains(QStringLiteral("body-markup")));
                });
    } catch (...) {
        // The checker goes on whatever happens here; a notification lost this way is not retried.
    }
}

void SystemUpdateNotifier::post(const QDBusConnection& bus, const LatestRelease& release, bool bodyMarkup) {
    const QString version = QString::fromStdString(release.version);
    const QString notes = QString::fromStdString(release.notes);
    auto call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    // The arguments' types and order must match the server's Notify signature, hence the explicit
    // uint and int. Id 0 replaces no earlier notification, actions come as key and label pairs,
    // and -1 leaves the timeout to the server. Version 1.6 gives the summary "Veltrane 1.6 is
    // out".
    call << QStringLiteral("Veltrane") << uint(0) << QString() << QStringLiteral("Veltrane ") + version + QStringLiteral(" is out")
         << (bodyMarkup ? escapedBody(notes) : notes) << QStringList{clickAction, QStringLiteral("Download")}
         << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, release, version](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (reply.isError()) {
                    logFailure(release, reply.error());
                    return;
                }
                // The id is known only from this reply. If it is 12 for version 1.6, posted_[12]
                // holds "release-1.6" and the download text.
                posted_[reply.value()] = {QStringLiteral("release-") + version, QString::fromStdString(release.download)};
            });
}

void SystemUpdateNotifier::logFailure(const LatestRelease& release, const QDBusError& error) {
    // An error can come without a message; its name is logged then.
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    Log::update().errorPublic("no notification of " + release.version + ": " + Log::oneLine(text.toStdString()));
}

void SystemUpdateNotifier::actionInvoked(uint id, const QString& action) {
    if (action != clickAction) return;
    const auto found = posted_.find(id);
    // The server's signals also concern other programs' notifications, whose ids are not in
    // posted_.
    if (found == posted_.end()) return;
    // The stored text is checked here, at the click, and the entry stays until the server reports
    // the close.
    openReleaseURL(found->second.download, open_);
}

// Erasing an id that was never stored does nothing.
void SystemUpdateNotifier::notificationClosed(uint id, uint) { posted_.erase(id); }

// Each character is read once from the notes, so an ampersand added by an escape is not escaped
// again: "R&D" becomes "R&amp;D".
QString escapedBody(const QString& notes) {
    QString body;
    body.reserve(notes.size());
    for (const QChar c : notes) {
        if (c == QLatin1Char('&'))
            body += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            body += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            body += QStringLiteral("&gt;");
        else
            body += c;
    }
    return body;
}

} // namespace veltrane
