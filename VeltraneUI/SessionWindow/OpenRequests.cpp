/*
 * Matches waiting folders with windows that show nothing, by keeping a queue and a set of empty
 * window ids in one registry. A taker writes its id into that set whenever its store turns empty
 * or stops being so, and add() reads the set's size to decide how many windows to open. Takers
 * pull folders themselves, on the queued signal or on turning empty, so the set must be current
 * before add() counts. The Termination functions share none of this state.
 */
#include "OpenRequests.hpp"

#include "SessionStore.hpp"
#include "WindowCloseGuard.hpp"

#include "library/LibraryText.hpp"

#include <chrono>
#include <set>

namespace veltrane {

OpenRequests& OpenRequests::shared() {
    static auto* registry = new OpenRequests; // lives until the process ends
    return *registry;
}

void OpenRequests::add(const std::vector<std::filesystem::path>& folders) {
    pending_.insert(pending_.end(), folders.begin(), folders.end());
    // Signed, because there may be more empty windows than folders: 1 folder and 3 empty windows
    // give -2 and open nothing, while 3 folders and 1 window give 2.
    const auto surplus = static_cast<std::ptrdiff_t>(pending_.size()) - static_cast<std::ptrdiff_t>(empty_.size());
    if (!folders.empty()) Q_EMIT pendingChanged();
    if (!openWindow || surplus <= 0) return;
    // Opened after the windows that show nothing have taken theirs (their reaction is queued
    // before this), so that the oldest folders go to the windows already there.
    QMetaObject::invokeMethod(
        this,
        [this, surplus] {
            for (std::ptrdiff_t i = 0; i < surplus && openWindow; ++i) openWindow();
        },
        Qt::QueuedConnection);
}

std::optional<std::filesystem::path> OpenRequests::take() {
    if (pending_.empty()) return std::nullopt;
    auto folder = std::move(pending_.front());
    pending_.pop_front();
    return folder;
}

std::vector<std::filesystem::path> OpenRequests::folderArguments(const QStringList& arguments) {
    std::vector<std::filesystem::path> folders;
    std::set<std::filesystem::path> named;
    for (const auto& argument : arguments) {
        if (argument.isEmpty()) continue;
        const std::filesystem::path path = argument.toStdString();
        // The same folder however it is written (relative, with "." or ".." or a final "/"): only the
        // working folder's name is asked of the disk.
        if (named.insert(standardised(path)).second) folders.push_back(path);
    }
    return folders;
}

// The first followEmpty() finds empty_ unset, so it registers the window and takes a folder at
// once; this is how a window opened for the surplus gets its folder.
OpenRequestTaker::OpenRequestTaker(SessionStore& store, QUuid window,
                                   std::function<void(const std::filesystem::path&)> open,
                                   std::function<void()> openWindow, QObject* parent)
    : QObject(parent), store_(&store), window_(window), open_(std::move(open)) {
    auto& requests = OpenRequests::shared();
    // An empty function leaves the opener set by an earlier window in place.
    if (openWindow) requests.openWindow = std::move(openWindow);
    connect(&store, &SessionStore::stateChanged, this, &OpenRequestTaker::followEmpty);
    connect(&requests, &OpenRequests::pendingChanged, this, &OpenRequestTaker::takeOne, Qt::QueuedConnection);
    followEmpty();
}

OpenRequestTaker::~OpenRequestTaker() { OpenRequests::shared().empty().erase(window_); }

// False once the store is destroyed, so a folder is not handed to a window without one.
bool OpenRequestTaker::isEmpty() const {
    return store_ && store_->state().kind == SessionStore::State::Kind::empty;
}

void OpenRequestTaker::followEmpty() {
    const bool empty = isEmpty();
    // State changes that leave the emptiness as it was stop here.
    if (empty_ == empty) return;
    empty_ = empty;
    if (empty)
        OpenRequests::shared().empty().insert(window_);
    else
        OpenRequests::shared().empty().erase(window_);
    takeOne();
}

void OpenRequestTaker::takeOne() {
    // Checked again because the signal is queued and the window may have filled since; taking
    // first would lose the folder.
    if (!isEmpty()) return;
    if (auto folder = OpenRequests::shared().take()) open_(*folder);
}

namespace Termination {

bool mayTerminate(const std::vector<QWidget*>& windows) {
    for (auto* window : windows) {
        // A null window or one without a guard raises no objection.
        const auto* guard = window ? WindowCloseGuard::of(*window) : nullptr;
        if (guard && !guard->shouldClose(WindowCloseGuard::Closing::quit())) return false;
    }
    return true;
}

void endLiveSessions(const std::vector<SessionStore*>& stores, double wait) {
    // One deadline for all stores: with a wait of 2.5, three stores share 2.5 seconds rather than
    // getting 2.5 each.
    const auto bound = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(wait));
    std::vector<std::shared_ptr<SessionStore::QuitEnding>> endings;
    for (auto* store : stores)
        if (store)
            if (auto ending = store->beginQuit()) endings.push_back(std::move(ending));
    SessionStore::awaitQuit(endings, bound);
}

} // namespace Termination
} // namespace veltrane
