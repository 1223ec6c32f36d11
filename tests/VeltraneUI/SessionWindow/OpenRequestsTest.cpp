/*
 * Covers how folders to open find their windows and how windows are asked before the application
 * ends. Requests queue in one shared OpenRequests; an OpenRequestTaker registers its window as
 * empty and takes one folder when its store shows nothing, and openWindow is called for folders
 * that exceed the empty windows. The queue hands work over through posted events, so tests send
 * these before checking. The Termination tests then follow a quit: guards are asked in window
 * order, and live sessions are ended with one time limit shared between them.
 */
#include "OpenRequests.hpp"
#include "WindowCloseGuard.hpp"

#include "LiveFixture.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace veltrane {
namespace {

using testing::Folder;
using testing::LiveFixture;
using testing::StoreFixture;
namespace fs = std::filesystem;

// The shared registry as a fresh application has it.
struct FreshRequests {
    // Resetting at both ends matters: requests left by another test would go to this test's first
    // window, and an openWindow left behind would refer to locals that are gone.
    FreshRequests() { reset(); }
    ~FreshRequests() { reset(); }
    static void reset() {
        auto& requests = OpenRequests::shared();
        while (requests.take()) {
        }
        requests.openWindow = nullptr;
    }
};

// A window: its store on the held port, its taker, and the folders it was asked to open.
struct Window {
    StoreFixture fixture;
    QUuid id = QUuid::createUuid();
    std::vector<fs::path> opened;
    // Declared last so that it is destroyed first, while the store it refers to and the vector its
    // callback fills still exist.
    std::unique_ptr<OpenRequestTaker> taker;
    explicit Window(std::function<void()> openWindow = {}) {
        // A folder that is already waiting can be handed over inside this constructor, so the
        // callback's targets, opened and fixture, have to be built before it.
        taker = std::make_unique<OpenRequestTaker>(
            *fixture.store, id,
            [this](const fs::path& folder) {
                opened.push_back(folder);
                fixture.store->open(folder);
            },
            std::move(openWindow));
    }
};

// Every name asks for a window of its own, once however it is written: what a name is, the window
// says as it opens it, off the main thread.
TEST(OpenRequests, EveryNamedFolderIsKeptOnceWithoutLookingAtTheDisk) {
    Folder a("a"), b("b");
    const auto file = a.path / "capA.pcap";
    a.recording(std::nullopt);
    const QString pb = QString::fromStdString(b.path.string());
    // Seven arguments give four folders. The two later spellings of b and the second
    // /no/such/folder/ are dropped as repeats, while the file and the missing folder stay because
    // nothing is checked on disk. The order is that of first appearance.
    const auto folders = OpenRequests::folderArguments({QString::fromStdString(file.string()), pb, "/no/such/folder",
                                                        QString::fromStdString(a.path.string()), pb + "/",
                                                        pb + "/../b/.", "/no/such/folder/"});
    EXPECT_EQ(folders, (std::vector<fs::path>{file, b.path, "/no/such/folder", a.path}));
    const fs::path here = fs::current_path();
    // Relative names count against the current directory, so with b's parent as that directory all
    // three arguments name one folder. The first spelling, plain b, is the one kept. The directory
    // belongs to the whole process and is put back afterwards.
    fs::current_path(b.path.parent_path());
    EXPECT_EQ(OpenRequests::folderArguments({"b", "./b", pb}), (std::vector<fs::path>{"b"}));
    fs::current_path(here);
}

TEST(OpenRequests, AFileAloneOpensNothing) {
    FreshRequests fresh;
    int windows = 0;
    Window window([&] { ++windows; });
    OpenRequests::shared().add({});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(window.opened.empty());
}

TEST(OpenRequests, TwoFoldersAndOneEmptyWindowOpenOneNewWindow) {
    FreshRequests fresh;
    Folder a("a"), b("b");
    std::vector<std::unique_ptr<Window>> windows;
    // The lambda refers to the variable that holds it, so a window it opens gets the same way of
    // opening further windows.
    std::function<void()> open = [&] { windows.push_back(std::make_unique<Window>(open)); };
    windows.push_back(std::make_unique<Window>(open));
    OpenRequests::shared().add({a.path, b.path});
    // Two folders less one empty window leaves one window to open. Counting after the first window
    // had taken a.path would find one folder and no empty window, and counting again for each step
    // could open too many.
    QCoreApplication::sendPostedEvents();
    // The surplus was counted before the empty window took its folder.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->opened, (std::vector<fs::path>{a.path}));
    EXPECT_EQ(windows[1]->opened, (std::vector<fs::path>{b.path}));
    EXPECT_TRUE(OpenRequests::shared().pending().empty());
    EXPECT_EQ(windows[0]->fixture.store->state(), SessionStore::State::loading("a"));
    // Neither window shows nothing any more.
    EXPECT_TRUE(OpenRequests::shared().empty().empty());
}

TEST(OpenRequests, FoldersBeforeAnyWindowWaitForTheFirst) {
    FreshRequests fresh;
    Folder a("a"), b("b");
    OpenRequests::shared().add({a.path, b.path});
    EXPECT_EQ(OpenRequests::shared().pending().size(), 2u);
    Window first;
    // The first window is given a folder as it is built, without any posted event being sent, and
    // takes just one of the two.
    EXPECT_EQ(first.opened, (std::vector<fs::path>{a.path}));
    EXPECT_EQ(OpenRequests::shared().pending(), (std::deque<fs::path>{b.path}));
    // A window that shows something takes nothing; a new empty one takes the next.
    QCoreApplication::sendPostedEvents();
    // With b.path still queued, the posted events offer it a chance to go to the first window,
    // which already shows something and must not be given it.
    EXPECT_EQ(first.opened.size(), 1u);
    Window second;
    EXPECT_EQ(second.opened, (std::vector<fs::path>{b.path}));
}

TEST(OpenRequests, AWindowGoneIsNoLongerCountedEmpty) {
    FreshRequests fresh;
    auto window = std::make_unique<Window>();
    EXPECT_EQ(OpenRequests::shared().empty().count(window->id), 1u);
    const auto id = window->id;
    window.reset();
    // A window that stayed in this set would be counted as able to take a folder, and a request
    // would then wait for it instead of opening a new window.
    EXPECT_EQ(OpenRequests::shared().empty().count(id), 0u);
}

// Windows with a guard each, in opening order; what each was asked.
TEST(Termination, TheFirstRefusingWindowCancelsAndTheRestAreNotAsked) {
    struct Case {
        const char* name;
        // The answer at index i belongs to window i, and asked lists the indexes in the order they
        // were put the question. With {true, false, true} the second window refuses, so asked ends
        // at {0, 1} and window 2 never hears of the quit.
        std::vector<bool> answers;
        bool terminates;
        std::vector<int> asked;
    };
    const std::vector<Case> cases{
        {"no window", {}, true, {}},
        {"all allow", {true, true}, true, {0, 1}},
        {"the second captures", {true, false, true}, false, {0, 1}},
        {"the first captures", {false, true}, false, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QWidget>> windows;
        std::vector<int> asked;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            windows.push_back(std::make_unique<QWidget>());
            WindowCloseGuard::install(*windows.back(), [&, i](const WindowCloseGuard::Closing& closing) {
                EXPECT_EQ(closing.kind, WindowCloseGuard::Closing::Kind::quit);
                asked.push_back(static_cast<int>(i));
                return c.answers[i];
            }, {});
        }
        std::vector<QWidget*> order;
        for (auto& w : windows) order.push_back(w.get());
        // The list is framed by an unguarded widget in front and a null at the end. Both must be
        // passed over: in the case with no guarded window they are the whole list, and the answer
        // is still true.
        order.push_back(nullptr);
        QWidget unguarded; // a window without a guard has nothing to say
        order.insert(order.begin(), &unguarded);
        EXPECT_EQ(Termination::mayTerminate(order), c.terminates);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(Termination, ACapturingSessionRefusesUntilItHasFinished) {
    LiveFixture f;
    auto& run = f.startLive();
    QWidget window;
    window.show();
    WindowCloseGuard::installForSession(window, *f.store);
    f.handle({testing::runState(LiveState::Phase::Focusing{}), std::nullopt});
    EXPECT_FALSE(Termination::mayTerminate({&window}));
    // The same guard answers a plain close as well as a quit, and a refusal must not end the run
    // behind the user's back, hence no "end" yet.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(run.count("end"), 0u);

    // Stopped and finished: the quit goes ahead, and a close leaves the session.
    f.store->stop();
    auto finished = testing::runState(LiveState::Phase::Finished{});
    finished.finished = testing::finishedAnalysis(60);
    f.handle(testing::finishedChange(finished, 60));
    f.settle();
    EXPECT_TRUE(Termination::mayTerminate({&window}));
    EXPECT_TRUE(window.close());
    // The single stop is the one asked for above; closing the finished session adds an end but no
    // second stop.
    EXPECT_EQ(run.count("stop"), 1u);
    EXPECT_EQ(run.count("end"), 1u);
    EXPECT_EQ(f.store->state(), SessionStore::State::empty());
}

TEST(Termination, TwoHungRunsAreWaitedForOnceAtTheBound) {
    using Clock = std::chrono::steady_clock;
    LiveFixture first, second;
    auto& a = first.startLive();
    auto& b = second.startLive();
    // A hung run uses up the whole limit, so the time taken shows whether the waits overlap:
    // together they need about 1 second, one after the other 2.
    a.hangs = true;
    b.hangs = true;
    StoreFixture replay; // no live session: nothing to wait for
    const auto began = Clock::now();
    Termination::endLiveSessions({first.store.get(), replay.store.get(), second.store.get()}, 1.0);
    const auto took = Clock::now() - began;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    // Waited in turn, the two would take twice the bound.
    EXPECT_LT(took, std::chrono::milliseconds(1900));
    EXPECT_EQ(a.count("end"), 1u);
    EXPECT_EQ(b.count("end"), 1u);
    // A run that did not answer within the limit must still leave its store empty, or the quit
    // would be stuck on it.
    EXPECT_EQ(first.store->state(), SessionStore::State::empty());
    EXPECT_EQ(second.store->state(), SessionStore::State::empty());
}

TEST(Termination, RunsThatEndAreNotWaitedForLonger) {
    using Clock = std::chrono::steady_clock;
    LiveFixture first(true, 60), second(true, 60);
    auto& a = first.startLive();
    second.startLive();
    const auto began = Clock::now();
    Termination::endLiveSessions({first.store.get(), second.store.get()}, 60);
    // The 60 passed above is an upper limit and not a delay: returning in under half of it shows
    // that the wait stops once the runs have ended.
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(a.count("end"), 1u);
}

} // namespace
} // namespace veltrane
