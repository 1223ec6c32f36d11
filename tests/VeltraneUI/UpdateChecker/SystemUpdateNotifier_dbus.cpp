// The desktop notification against a fake notification server: a connection of the test's own
// owns org.freedesktop.Notifications on the program's private session bus.

#include "CheckerRig.hpp"
#include "SystemUpdateNotifier.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace veltrane {
namespace {

// Drives SystemUpdateNotifier over a real session bus and checks what reaches the server, which
// ids the notifier keeps and which signals open a page. A Server opens a second connection,
// exports its FakeNotifications and takes the service name, while the notifiers use the process's
// sessionBus() connection. The fake's slots run in the test's thread, so the event loop has to
// turn before a call is answered. Tests therefore wait with posted(), qWaitFor() or settle()
// before they assert, above all before asserting that nothing happened.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

// The class info sets the interface name the slots are exported under; without it Qt makes one up
// from the class name and calls to org.freedesktop.Notifications find no method. QDBusContext is
// what lets a slot answer with an error.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString application;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    bool capabilitiesFail = false;
    bool notifyFails = false;
    std::vector<Notification> received;
    // Ids differ between the servers of one run, so that a later server's cannot stand for an earlier's.
    inline static uint lastID = 40;
    // Runs for each fake constructed: the first hands out ids from 140, the next from 240. After
    // an accepted Notify, nextID - 1 is the id just given, which the tests rely on.
    uint nextID = lastID += 100;

public Q_SLOTS:
    QStringList GetCapabilities() {
        // The error is the whole reply: QDBusContext then suppresses the normal one, so the list
        // returned below never reaches the caller.
        if (capabilitiesFail) sendErrorReply(QStringLiteral("org.example.Broken"), QStringLiteral("the server is broken"));
        return capabilities;
    }
    // The parameter types make up the D-Bus signature susssasa{sv}i. Changing one, even of an
    // unnamed parameter, stops the notifier's call from matching this slot.
    uint Notify(const QString& application, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        if (notifyFails) {
            sendErrorReply(QStringLiteral("org.example.Broken"), QStringLiteral("the server is broken"));
            return 0;
        }
        received.push_back({application, replaces, summary, body, actions});
        return nextID++;
    }
    // Accepts the call but sends no NotificationClosed; a test that needs that signal emits it
    // itself.
    void CloseNotification(uint) {}
};

// A connection of its own on the private bus, owning the server's name while it lives.
class Server {
public:
    // connectToBus() returns the existing connection when the name is already in use, so two
    // servers alive together need different names. name_ is declared before bus_ and is thus set
    // when bus_ is initialised from it.
    explicit Server(QString connection = QStringLiteral("fake-notifications"))
        : name_(std::move(connection)), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
    // Dropping the name from Qt's list lets the next Server with the same connection name get a
    // fresh connection. The old one closes when bus_, the last reference, is destroyed.
    ~Server() {
        bus_.unregisterService(service);
        bus_.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(name_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Owns the name with the fake behind it.
    bool serve() {
        // The object goes first, so that whoever sees the name owned also finds the object behind
        // it. The result is false if another connection owns the name already.
        return bus_.registerObject(objectPath, &fake, QDBusConnection::ExportAllSlots) && bus_.registerService(service);
    }
    // The message is built by hand, so a Server that never called serve() can send it too. The bus
    // stamps it with the sender's unique name, the one thing that differs between a true signal
    // and an impostor's.
    void emitSignal(const char* name, const QVariantList& arguments) {
        auto signal = QDBusMessage::createSignal(objectPath, service, QString::fromLatin1(name));
        signal.setArguments(arguments);
        bus_.send(signal);
        // Answered by the bus after it has routed the signal.
        (void)bus_.interface()->isServiceRegistered(QStringLiteral("org.example.Nobody"));
    }

    FakeNotifications fake;

private:
    QString name_;
    QDBusConnection bus_;
};

class NotifierOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A set variable, even an empty one, skips the test with its value as the reason. This
        // comes before the connection check, which would otherwise fail where there is no bus.
        if (const char* skip = std::getenv("VELTRANE_BUS_SKIP")) GTEST_SKIP() << skip;
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The opener only records the URL, so no browser starts, and reports success.
        notifier.turnOn(QDBusConnection::sessionBus(), [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }

    // Everything the bus has sent the notifier so far has been handled.
    static void settle() {
        (void)QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.example.Nobody"));
        // The round trip above puts what the bus sent earlier ahead of its own reply; it now waits
        // as events for this thread. Without delivering them, a check that nothing was opened
        // could pass merely because the signal was still queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Posts `release` and waits until the server has it and the notifier its id.
    [[nodiscard]] bool posted(Server& server, const LatestRelease& release) {
        // Counted beforehand because the notifier outlives a server: in the second row of the
        // first test it already holds one id and has to reach two, while the new server goes from
        // none to one. Both counts are awaited, since the server records a notification before its
        // reply reaches the notifier.
        const auto before = server.fake.received.size();
        const auto known = notifier.posted().size();
        notifier.notify(release);
        return QTest::qWaitFor(
            [&] { return server.fake.received.size() == before + 1 && notifier.posted().size() == known + 1; }, 10000);
    }

    SystemUpdateNotifier notifier;
    std::vector<QUrl> opened;
    updatetest::UpdateLog log;
};

TEST_F(NotifierOnBus, TheNotificationNamesTheReleaseAndShowsItsNotesAsWritten) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    // Only the server offering body-markup gets &, < and > escaped. The quotes stay as they are in
    // both rows.
    const Case cases[] = {
        {"plain", {QStringLiteral("body"), QStringLiteral("actions")}, QStringLiteral("Faster & <smaller> \"builds\"")},
        {"markup", {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")},
         QStringLiteral("Faster &amp; &lt;smaller&gt; \"builds\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row, with the same notifier: the second row fails if the first
        // server's capabilities are still used.
        Server server;
        ASSERT_TRUE(server.serve());
        server.fake.capabilities = c.capabilities;
        ASSERT_TRUE(posted(server, updatetest::release("1.5", "Faster & <smaller> \"builds\"")));
        const auto& n = server.fake.received[0];
        EXPECT_EQ(n.application, QStringLiteral("Veltrane"));
        EXPECT_EQ(n.replaces, 0u);
        EXPECT_EQ(n.summary, QStringLiteral("Veltrane 1.5 is out"));
        EXPECT_EQ(n.body, c.body);
        // Actions come as pairs of key and label, so two strings are one action; the label is not
        // checked.
        ASSERT_EQ(n.actions.size(), 2);
        EXPECT_EQ(n.actions[0], QStringLiteral("default"));
        const auto kept = notifier.posted().find(server.fake.nextID - 1);
        ASSERT_NE(kept, notifier.posted().end());
        EXPECT_EQ(kept->second, (SystemUpdateNotifier::Posted{QStringLiteral("release-1.5"),
                                                              QStringLiteral("https://example.org/download/veltrane")}));
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(NotifierOnBus, AClickOpensOnlyAnHttpsDownloadOfTheServersOwnNotification) {
    Server server;
    ASSERT_TRUE(server.serve());
    ASSERT_TRUE(posted(server, updatetest::release("1.5")));
    const uint page = server.fake.nextID - 1;
    LatestRelease local = updatetest::release("1.6");
    // The notification is still posted with such a download; the URL is refused when it is
    // clicked.
    local.download = "file:///home/user/.bashrc";
    ASSERT_TRUE(posted(server, local));
    const uint file = server.fake.nextID - 1;

    // Another program on the bus cannot have a page opened by naming the notification.
    Server impostor(QStringLiteral("impostor"));
    // Each of these three signals is wrong in one way only: the sender, the URL's scheme, the
    // action key.
    impostor.emitSignal("ActionInvoked", {page, QStringLiteral("default")});
    server.emitSignal("ActionInvoked", {file, QStringLiteral("default")});
    server.emitSignal("ActionInvoked", {page, QStringLiteral("other")});
    settle();
    EXPECT_TRUE(opened.empty());

    // The impostor's arguments again, now from the owner of the name. That they work shows the
    // signals above were refused for their own faults and left the entry in place.
    server.emitSignal("ActionInvoked", {page, QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/download/veltrane")));

    // Once the server has closed it, the notification is forgotten.
    server.emitSignal("NotificationClosed", {page, 2u});
    settle();
    EXPECT_EQ(notifier.posted().count(page), 0u);
    // Still kept: neither a refused click nor the closing of another notification removes an
    // entry.
    EXPECT_EQ(notifier.posted().count(file), 1u);
}

TEST_F(NotifierOnBus, WithoutAServerNothingIsPostedOrLogged) {
    notifier.notify(updatetest::release("1.5"));
    settle();
    // A server that comes later gets nothing of what was not posted.
    Server server;
    ASSERT_TRUE(server.serve());
    settle();
    EXPECT_TRUE(server.fake.received.empty());
    EXPECT_TRUE(notifier.posted().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(NotifierOnBus, ANotifierNotTurnedOnNeverAsksTheBus) {
    Server server;
    ASSERT_TRUE(server.serve());
    SystemUpdateNotifier off;
    EXPECT_FALSE(off.appNotificationCenter());
    off.notify(updatetest::release("1.5"));
    // Posted after the silent one and awaited, so anything the other notifier had sent would have
    // had its chance to arrive before the count.
    ASSERT_TRUE(posted(server, updatetest::release("1.6")));
    ASSERT_EQ(server.fake.received.size(), 1u) << "only the one turned on";
    EXPECT_EQ(server.fake.received[0].summary, QStringLiteral("Veltrane 1.6 is out"));
}

TEST_F(NotifierOnBus, AFailingServerGivesOneErrorLine) {
    for (const bool atCapabilities : {true, false}) {
        SCOPED_TRACE(atCapabilities ? "capabilities" : "notify");
        updatetest::UpdateLog failures;
        Server server;
        ASSERT_TRUE(server.serve());
        // Exactly one of the two calls fails in each pass; with the second, GetCapabilities has to
        // succeed first.
        server.fake.capabilitiesFail = atCapabilities;
        server.fake.notifyFails = !atCapabilities;
        notifier.notify(updatetest::release("1.5"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.lines().empty(); }, 10000));
        // Both stages give the same line, which carries the message of the error reply but not its
        // name, org.example.Broken.
        EXPECT_EQ(failures.lines(), std::vector<std::string>{"error: no notification of 1.5: the server is broken"});
        EXPECT_TRUE(server.fake.received.empty());
        EXPECT_TRUE(notifier.posted().empty());
    }
}

TEST_F(NotifierOnBus, TheCheckerPostsOneNotificationPerRelease) {
    Server server;
    ASSERT_TRUE(server.serve());
    // The checker gets a notifier of its own, turned on here; the fixture's stays idle in this
    // test.
    auto system = std::make_shared<SystemUpdateNotifier>();
    system->turnOn(QDBusConnection::sessionBus(), [](const QUrl&) { return true; });
    updatetest::CheckerRig rig("1.4", {}, system);
    rig.feed->script({updatetest::release("1.5"), updatetest::release("1.5"), updatetest::release("1.6")});
    rig.checker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake.received.size() == 1; }, 10000));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    rig.clock->advance(UpdateChecker::dailyWait);
    // The second look brings 1.5 again and posts nothing, so there is no arrival to wait for. Its
    // end shows in the second fetch and the new daily wait.
    ASSERT_TRUE(rig.fetched(2));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.fake.received.size() == 2; }, 10000));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    settle();
    ASSERT_EQ(server.fake.received.size(), 2u);
    EXPECT_EQ(server.fake.received[0].summary, QStringLiteral("Veltrane 1.5 is out"));
    EXPECT_EQ(server.fake.received[1].summary, QStringLiteral("Veltrane 1.6 is out"));
}

} // namespace
} // namespace veltrane

#include "SystemUpdateNotifier_dbus.moc"
