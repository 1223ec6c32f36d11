#pragma once

// One application process per user and display. The first process holds the instance lock, an
// exclusive flock on "veltrane-<display>.lock" in the user's runtime folder, for its whole life, and
// listens on the local socket "veltrane-<display>.socket" beside it. A later launch on the same
// display finds the lock held, hands the folders its command line opens to that process over the
// socket and ends; the running process opens them as it opens any folders it is given (its other
// launch arguments are the launch's own, and go with it). The kernel lets the lock go with its
// process, so a crashed first process holds no later launch back: the next one takes the lock and
// replaces the socket file it left.
//
// A hand-over is binding for both sides or for neither: the holder offers to take the folders, the
// launch commits to them only while it still waits, and the holder opens them only once it has that
// commitment and says so. A launch that gave up has committed to nothing, so a holder that comes to
// its message late (stopped, or busy) drops it. A holder that quits closes its server as its quit
// begins, dropping every hand-over not yet committed; a launch then finds no server and tries the
// lock again for the rest of its wait, and runs as the first process once the quitting one is gone.
//
// Where no folder of the user's own can be had for the lock, every launch runs on its own, as
// before.
//
// Threads: the main thread only, once the QApplication exists.

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace veltrane {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // Where a display's instance lock and socket lie.
    struct Place {
        std::filesystem::path lock;
        std::filesystem::path socket;
    };
    // In $XDG_RUNTIME_DIR, else in a folder "veltrane-<uid>" of this user's own, mode 0700, in the
    // temporary folder; named for the display the application shows on (its platform and display
    // name). None when no such folder can be had.
    static std::optional<Place> place();
    // The display's part of those names: the platform and its display name, made fit for a file
    // name; one display has one key (an X display without a screen is its screen 0).
    static std::string displayKey(const QString& platform, QString display);

    enum class Claim {
        first,      ///< this process holds the lock and takes later launches' folders
        alone,      ///< no lock to be had: this process runs on its own
        handedOver, ///< the running process took the folders: this one ends
        unanswered, ///< the lock is held, but its holder took nothing within the wait
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Holds the lock of `place` (place() when none) and listens, or hands `folders`, made absolute
    // against this process's working folder, to the process that holds it. For at most `waitMs` it
    // tries again, both the lock and the hand-over: the holder may still be starting to listen, be
    // busy, or be quitting (its quit may take several seconds: a live session's end, an update's
    // release, the settings' last write).
    Claim claim(const std::vector<std::filesystem::path>& folders, std::optional<Place> where = std::nullopt,
                int waitMs = 10000);

    // The quit has begun: no later launch is taken any more. The server goes (a launch then tries
    // the lock until this process has ended) with every hand-over not yet committed. The lock stays
    // until the process ends.
    void closeForQuit();

Q_SIGNALS:
    // A later launch handed these folders over, absolute.
    void opened(std::vector<std::filesystem::path> folders);

private:
    void take(QLocalSocket* socket);

    int lock_ = -1;
    QPointer<QLocalServer> server_;
};

} // namespace veltrane
