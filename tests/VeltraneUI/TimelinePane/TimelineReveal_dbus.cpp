// Showing a capture in the file manager on a private session bus: a fake file manager registered
// by the test gets the file's URI; without one the folder goes to the folder opener.

#include "CaptureOpener.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace veltrane {
namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    std::vector<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

// A connection of its own on the private bus, owning the file manager's name while it lives.
class Server {
public:
    Server() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
    ~Server() {
        bus_.unregisterService(service);
        bus_.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(name_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    bool serve() { return bus_.registerObject(objectPath, &fake, QDBusConnection::ExportAllSlots) && bus_.registerService(service); }
    FakeFileManager fake;

private:
    QString name_ = QStringLiteral("fake-file-manager");
    QDBusConnection bus_;
};

class RevealOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("VELTRANE_BUS_SKIP")) GTEST_SKIP() << qgetenv("VELTRANE_BUS_SKIP").toStdString();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    std::optional<QUrl> folder;
    std::function<void(const QUrl&)> opener() {
        return [this](const QUrl& url) { folder = url; };
    }
};

TEST_F(RevealOnBus, TheFileManagerGetsTheFilesURI) {
    Server server;
    ASSERT_TRUE(server.serve());
    revealFile("/tmp/veltrane sessions/2026-12-28 login/capB.pcap", opener());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.fake.shown.empty(); }, 20000));
    ASSERT_EQ(server.fake.shown.size(), 1u);
    EXPECT_EQ(server.fake.shown[0], QStringList{"file:///tmp/veltrane%20sessions/2026-12-28%20login/capB.pcap"});
    // A round trip through the bus after the fake's answer; then a call that succeeded has opened
    // no folder.
    (void)QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.example.Nobody"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(folder);
}

TEST_F(RevealOnBus, WithoutAFileManagerTheFolderOpens) {
    revealFile("/tmp/veltrane sessions/2026-12-28 login/capB.pcap", opener());
    EXPECT_FALSE(folder) << "the answer comes later, never blocking the caller";
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.has_value(); }, 20000));
    EXPECT_EQ(*folder, QUrl::fromLocalFile("/tmp/veltrane sessions/2026-12-28 login"));
}

} // namespace
} // namespace veltrane

#include "TimelineReveal_dbus.moc"
