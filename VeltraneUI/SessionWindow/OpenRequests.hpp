#pragma once

// Folders given to the application (its command line's folder arguments) wait here until a session
// window that shows nothing takes one; when there are more of them than such windows, new windows
// are opened for the surplus. Each session window takes part through its OpenRequestTaker. And the
// application's termination: every window's guard is asked, then every live session is ended at once.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace veltrane {

class SessionStore;

class OpenRequests : public QObject {
    Q_OBJECT
public:
    static OpenRequests& shared();

    const std::deque<std::filesystem::path>& pending() const { return pending_; }
    // The windows that show nothing now.
    std::set<QUuid>& empty() { return empty_; }
    // Opens a new session window; none until the first window is shown.
    std::function<void()> openWindow;

    // Queues the folders and opens a window for each one no empty window will take.
    void add(const std::vector<std::filesystem::path>& folders);
    // The oldest pending folder, removed; none when nothing waits.
    std::optional<std::filesystem::path> take();

    // The folders that command-line names ask for, in their order, each once however it is written.
    // Nothing here looks at the disk: a name that is no folder, or names nothing, opens as any folder
    // does, off the main thread, and its window says what it is.
    static std::vector<std::filesystem::path> folderArguments(const QStringList& arguments);

Q_SIGNALS:
    // Reaches the takers queued: add has counted its surplus before any window takes a folder.
    void pendingChanged();

private:
    std::deque<std::filesystem::path> pending_;
    std::set<QUuid> empty_;
};

// A shown session window's part in the open requests: while its store shows nothing it is counted
// as empty and takes the first pending folder, which `open` opens in the window.
class OpenRequestTaker : public QObject {
    Q_OBJECT
public:
    // Made when the window is shown; `openWindow` becomes the registry's way to open a window.
    OpenRequestTaker(SessionStore& store, QUuid window, std::function<void(const std::filesystem::path&)> open,
                     std::function<void()> openWindow, QObject* parent = nullptr);
    ~OpenRequestTaker() override;

private:
    bool isEmpty() const;
    void followEmpty();
    void takeOne();

    QPointer<SessionStore> store_;
    QUuid window_;
    std::function<void(const std::filesystem::path&)> open_;
    std::optional<bool> empty_;
};

namespace Termination {
// Asks each window's close guard whether the application may quit, in the order given (the order
// the windows were opened in); the first refusal cancels, and the windows after it are not asked.
bool mayTerminate(const std::vector<QWidget*>& windows);
// Starts the end of every store's live session, then waits for all of them at once, and for the
// ends handed to SessionStore::awaitAtQuit, at most `wait` seconds in total.
void endLiveSessions(const std::vector<SessionStore*>& stores, double wait);
} // namespace Termination

} // namespace veltrane
