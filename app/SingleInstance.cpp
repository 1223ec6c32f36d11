#include "SingleInstance.hpp"

#include <QDataStream>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

namespace veltrane {

namespace {

// "VEL2": a message of this form, then the number of folders and each folder's path as bytes. The
// holder answers `offered`; the launch, while it still waits, `committed`; the holder `taken`.
constexpr quint32 messageMagic = 0x56454c32;
constexpr quint32 mostFolders = 10'000;
// A later launch's message is its command line's folders: anything longer is no launch of ours.
constexpr qint64 longestMessage = qint64{1} << 20;
// A socket that sends nothing whole within this is dropped, so that no stray client holds one open.
constexpr int messageWaitMs = 5000;
constexpr char taken = 1;
constexpr char offered = 2;
constexpr char committed = 3;

// An X display without a screen number means screen 0: ":0" and ":0.0" are one display.
QString normalisedXDisplay(const QString& display) {
    const auto colon = display.lastIndexOf(':');
    if (colon < 0 || display.indexOf('.', colon) >= 0) return display;
    return display + QStringLiteral(".0");
}

// The display the application shows on, as a part of a file name: its platform and display name.
std::string currentDisplayKey() {
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb")) display = qEnvironmentVariable("DISPLAY");
    else if (platform == QLatin1String("wayland")) display = qEnvironmentVariable("WAYLAND_DISPLAY", "wayland-0");
    return SingleInstance::displayKey(platform, display);
}


// A folder of this user's alone: a real folder (no link), owned by the user, open to nobody else.
bool isOwnFolder(const std::filesystem::path& folder) {
    struct stat attributes {};
    return ::lstat(folder.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode) &&
           attributes.st_uid == ::getuid() && (attributes.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isOwnFolder(runtime.toStdString())) return std::filesystem::path(runtime.toStdString());
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    const auto own = temporary / ("veltrane-" + std::to_string(::getuid()));
    ::mkdir(own.c_str(), 0700);
    if (isOwnFolder(own)) return own;
    return std::nullopt;
}

} // namespace

std::string SingleInstance::displayKey(const QString& platform, QString display) {
    if (platform == QLatin1String("xcb")) display = normalisedXDisplay(display);
    std::string key = (display.isEmpty() ? platform : platform + '-' + display).toStdString();
    for (auto& c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) c = '_';
    }
    return key.empty() ? std::string("none") : key;
}

std::optional<SingleInstance::Place> SingleInstance::place() {
    const auto folder = runtimeFolder();
    if (!folder) return std::nullopt;
    const std::string name = "veltrane-" + currentDisplayKey();
    return Place{*folder / (name + ".lock"), *folder / (name + ".socket")};
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_ >= 0) ::close(lock_);
}

SingleInstance::Claim SingleInstance::claim(const std::vector<std::filesystem::path>& folders, std::optional<Place> where,
                                            int waitMs) {
    if (!where) where = place();
    if (!where) return Claim::alone;
    // Not inherited by a child: a tshark that outlived this process would hold the display for good.
    const int lock = ::open(where->lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return Claim::alone;

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        std::vector<QByteArray> paths;
        for (const auto& folder : folders) {
            std::error_code error;
            const auto absolute = std::filesystem::absolute(folder, error);
            if (!error) paths.emplace_back(QByteArray::fromStdString(absolute.lexically_normal().string()));
        }
        out << messageMagic << static_cast<quint32>(paths.size());
        for (const auto& path : paths) out << path;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, ms.count()));
    };
    const QString socketName = QString::fromStdString(where->socket.string());
    // One try at handing over: taken, not taken (no server, or it dropped the message before any
    // commitment: try again), or given up at the end of the wait.
    enum class HandOver { taken, notTaken, givenUp };
    const auto handOver = [&] {
        QLocalSocket socket;
        socket.connectToServer(socketName);
        // A short try: a quitting holder's server is gone, and the lock is tried again meanwhile.
        if (!socket.waitForConnected(std::min(left(), 250))) return HandOver::notTaken;
        socket.write(message);
        if (!socket.waitForBytesWritten(left())) return left() == 0 ? HandOver::givenUp : HandOver::notTaken;
        while (socket.bytesAvailable() < 1)
            if (!socket.waitForReadyRead(left())) return left() == 0 ? HandOver::givenUp : HandOver::notTaken;
        char reply = 0;
        socket.getChar(&reply);
        if (reply != offered) return HandOver::notTaken;
        // An offer that came after the wait is left unanswered: the holder drops the message then.
        if (left() == 0) return HandOver::givenUp;
        socket.putChar(committed);
        if (!socket.waitForBytesWritten(1000)) return HandOver::notTaken;
        // Committed: the holder answers at once, unless its quit began before it read the commitment
        // (it drops the connection then, and opens nothing).
        while (socket.bytesAvailable() < 1)
            if (!socket.waitForReadyRead(std::max(left(), 1000))) return HandOver::notTaken;
        socket.getChar(&reply);
        return reply == taken ? HandOver::taken : HandOver::notTaken;
    };
    for (;;) {
        int locked;
        while ((locked = ::flock(lock, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked == 0) {
            lock_ = lock;
            // Whatever is at the socket's place was left by a process that held the lock before.
            QLocalServer::removeServer(socketName);
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            connect(server_, &QLocalServer::newConnection, this, [this] {
                while (server_ && server_->hasPendingConnections()) take(server_->nextPendingConnection());
            });
            // Without the socket the process still runs; later launches then wait and say so.
            server_->listen(socketName);
            return Claim::first;
        }
        if (errno != EWOULDBLOCK) {
            ::close(lock);
            return Claim::alone;
        }
        const auto tried = handOver();
        if (tried == HandOver::taken) {
            ::close(lock);
            return Claim::handedOver;
        }
        if (tried == HandOver::givenUp || left() == 0) {
            ::close(lock);
            return Claim::unanswered;
        }
        QThread::msleep(static_cast<unsigned long>(std::min(left(), 20)));
    }
}

void SingleInstance::closeForQuit() {
    if (!server_) return;
    // The sockets of hand-overs under way are the server's children: they go with it, unanswered.
    const auto sockets = server_->findChildren<QLocalSocket*>();
    for (auto* socket : sockets) socket->abort();
    server_->close();
    delete server_.data();
}

void SingleInstance::take(QLocalSocket* socket) {
    if (!socket) return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(messageWaitMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > longestMessage) return socket->abort();
        QDataStream in(socket);
        in.setVersion(QDataStream::Qt_6_4);
        in.startTransaction();
        quint32 magic = 0, count = 0;
        in >> magic >> count;
        if (in.status() == QDataStream::Ok && (magic != messageMagic || count > mostFolders)) return socket->abort();
        std::vector<std::filesystem::path> folders;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QByteArray path;
            in >> path;
            folders.emplace_back(path.toStdString());
        }
        if (!in.commitTransaction()) return; // the rest is still on its way
        // This process's working folder is not the launch's: only a folder it named in full.
        std::erase_if(folders, [](const std::filesystem::path& folder) { return !folder.is_absolute(); });
        socket->disconnect(this);
        socket->putChar(offered);
        socket->flush();
        // Opened only once the launch commits: a launch that gave up before the offer reached it
        // runs on its own, or has said that it could not hand over.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, folders = std::move(folders)]() mutable {
            char reply = 0;
            if (!socket->getChar(&reply)) return;
            if (reply != committed) return socket->abort();
            socket->disconnect(this);
            socket->putChar(taken);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT opened(std::move(folders));
        });
    });
}

} // namespace veltrane
