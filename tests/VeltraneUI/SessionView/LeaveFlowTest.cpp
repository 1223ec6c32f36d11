// The leave flow on a store told in the test: its table of transitions, row by row, and the cases
// around it that a window runs into.

#include "LeaveFlow.hpp"

#include "host/IsolatedText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {
namespace {

using Stage = WayOut::Stage;
using Wait = LiveRun::Wait;

// A request's text with its folder's isolates left out: the table follows requests, not how a
// name stands in the sentence (which the cases after it check).
std::string named(std::string text) {
    for (const std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    return text;
}

// The functions given to the flow capture `this` and read these fields when they are called.
// Setting a field therefore changes the store's next answer without telling the flow; only
// becomes() also signals the change. Because of the captured pointer, a Fake must stay where it
// was made.
struct Fake {
    std::optional<Wait> wait;
    bool holds = false;
    bool polling = false;
    bool live = true;
    bool sheetOpen = false;
    std::vector<std::string> calls;
    std::vector<std::string> proceeded;
    int changes = 0;
    // Declared last, so it is destroyed first, while the fields its functions refer to still
    // exist.
    std::unique_ptr<LeaveFlow> flow;

    Fake(std::optional<Wait> w = std::nullopt, bool h = false) : wait(w), holds(h) { make(); }
    // Builds a new flow over the present fields. A second call drops the old flow with any request
    // it held, but keeps what `calls` and `proceeded` have noted so far.
    void make() {
        LeaveFlow::Store store{[this] { return wait; },
                               [this] { return holds; },
                               [this] { return polling; },
                               [this] { return live; },
                               [this] { calls.push_back("stopToLeave"); },
                               [this] { calls.push_back("cutOffMist"); }};
        // In order: close the sheet, carry out a request, note a change. A request carried out is
        // kept as its text without isolates, so rows can compare it with plain words.
        LeaveFlow::Window window{[this] { sheetOpen = false; },
                                 [this](const Leaving& l) { proceeded.push_back(named(l.text())); },
                                 [this] { ++changes; }};
        flow = std::make_unique<LeaveFlow>(std::move(store), std::move(window));
    }
    // Empty when the flow holds no request, which is how the table writes "nothing under way".
    std::optional<Stage> stage() const {
        return flow->wayOut() ? std::optional(flow->wayOut()->stage) : std::nullopt;
    }
    std::string held() const { return flow->wayOut() ? named(flow->wayOut()->leaving.text()) : ""; }
    // The store moves on, as its signals tell the window.
    void becomes(std::optional<Wait> w, bool h) {
        // Both fields are set before the flow is told, so it never sees a new wait beside an old
        // sensor state.
        wait = w;
        holds = h;
        flow->storeChanged();
    }
};

// A request's text shows only the last part of the path, so these two read "Opening a" and
// "Opening b" in the rows.
const Leaving openA = Leaving::opening("/recordings/a");
const Leaving openB = Leaving::opening("/recordings/b");

// Brings the flow into a row's starting state with request `openA`.
void from(Fake& f, std::optional<Stage> stage) {
    // The ASSERT macros return from the function they stand in, so this helper has to return void,
    // and a failure here ends the helper but not the test that called it.
    if (!stage) return;
    switch (*stage) {
    case Stage::asking:
        f.becomes(Wait::capture, true);
        ASSERT_TRUE(f.flow->ask(openA));
        break;
    case Stage::afterStop:
        f.becomes(Wait::capture, true);
        ASSERT_TRUE(f.flow->ask(openA));
        // asking() may be dereferenced here because ask() has just returned true during a capture,
        // which leaves the request in the asking stage.
        f.flow->stopAndLeave(*f.flow->asking());
        break;
    case Stage::afterMist:
        // The fields are set before make(), so the new flow finds Mist awaited from its start and
        // ask() goes straight to the wait, with no question and no stop before it.
        f.wait = Wait::mist;
        f.holds = false;
        f.make();
        ASSERT_TRUE(f.flow->ask(openA));
        break;
    }
    ASSERT_EQ(f.stage(), stage);
}

// One transition: the stage to start from, what happens, and what must be true afterwards. An
// empty stage means no request is held, and an empty `held` matches what Fake::held() gives in
// that case.
struct Row {
    const char* name;
    std::optional<Stage> from;
    // May hold expectations of its own, such as what ask() returns: true when the request has to
    // wait, false when the caller can go on.
    std::function<void(Fake&)> event;
    std::optional<Stage> to;
    std::string held;                    // the request held afterwards
    std::vector<std::string> proceeded;  // requests carried out
};

TEST(LeaveFlow, FollowsItsTransitionTable) {
    const std::vector<Row> rows{
        {"nothing waits: the request proceeds", std::nullopt,
         [](Fake& f) { EXPECT_FALSE(f.flow->ask(openA)); }, std::nullopt, "", {}},
        {"capturing: asked", std::nullopt,
         [](Fake& f) {
             // Set without a signal, so the row passes only if ask() reads the store's wait itself
             // at the moment of the request.
             f.wait = Wait::capture;
             EXPECT_TRUE(f.flow->ask(openA));
         },
         Stage::asking, "Opening a", {}},
        {"asking, another request while capturing: asked about it", Stage::asking,
         [](Fake& f) { EXPECT_TRUE(f.flow->ask(openB)); }, Stage::asking, "Opening b", {}},
        {"waiting for Mist, a request while capturing again: asked", Stage::afterMist,
         [](Fake& f) {
             // A capture outranks the Mist wait already under way: the flow goes back to asking,
             // now about the newer request, and openA is dropped without being carried out.
             f.wait = Wait::capture;
             EXPECT_TRUE(f.flow->ask(openB));
         },
         Stage::asking, "Opening b", {}},
        {"Mist's events awaited: the Mist bar at once", std::nullopt,
         [](Fake& f) {
             // There is no recording left to stop, so no question is put and the flow goes
             // straight to the wait.
             f.wait = Wait::mist;
             EXPECT_TRUE(f.flow->ask(openA));
         },
         Stage::afterMist, "Opening a", {}},
        {"asking, the store now waits for Mist: the Mist bar", Stage::asking,
         [](Fake& f) {
             // The capture ended while the question was open. Asking again with the same request
             // must not repeat a question about stopping; it turns into the Mist wait.
             f.wait = Wait::mist;
             EXPECT_TRUE(f.flow->ask(openA));
         },
         Stage::afterMist, "Opening a", {}},
        {"asking, Cancel: all stays", Stage::asking, [](Fake& f) { f.flow->questionDismissed(); }, std::nullopt, "",
         {}},
        {"asking, Stop and Leave holding the sensor: the stop wait", Stage::asking,
         [](Fake& f) { f.flow->stopAndLeave(*f.flow->asking()); }, Stage::afterStop, "Opening a", {}},
        {"asking, Stop and Leave holding no sensor and capturing no more: proceeds at once", Stage::asking,
         [](Fake& f) {
             // Both conditions end behind the flow's back, with no storeChanged(). stopAndLeave()
             // has to look at the store again, or it would wait for a change that has already
             // happened.
             f.holds = false;
             f.wait = std::nullopt;
             f.flow->stopAndLeave(*f.flow->asking());
         },
         std::nullopt, "", {"Opening a"}},
        {"asking while connecting, Stop and Leave: the stop wait, though no sensor is held", Stage::asking,
         [](Fake& f) {
             // Here the run captures but holds no sensor. Looking at the sensor alone would let
             // the request through while the run still captures.
             f.becomes(Wait::capture, false);
             f.flow->stopAndLeave(*f.flow->asking());
         },
         Stage::afterStop, "Opening a", {}},
        {"asking while connecting, Stop and Leave, then the run no longer captures: proceeds", Stage::asking,
         [](Fake& f) {
             f.becomes(Wait::capture, false);
             f.flow->stopAndLeave(*f.flow->asking());
             f.becomes(std::nullopt, false);
         },
         std::nullopt, "", {"Opening a"}},
        {"stopping, a second request: it waits instead", Stage::afterStop,
         [](Fake& f) { EXPECT_TRUE(f.flow->ask(openB)); }, Stage::afterStop, "Opening b", {}},
        {"stopping, a dismissal after Stop and Leave changes nothing", Stage::afterStop,
         [](Fake& f) { f.flow->questionDismissed(); }, Stage::afterStop, "Opening a", {}},
        {"stopping, the sensor released: proceeds", Stage::afterStop,
         [](Fake& f) { f.becomes(std::nullopt, false); }, std::nullopt, "", {"Opening a"}},
        {"stopping, a change that keeps the sensor: still waits", Stage::afterStop,
         [](Fake& f) { f.becomes(Wait::capture, true); }, Stage::afterStop, "Opening a", {}},
        {"stopping, the sensor released while the run still captures: still waits", Stage::afterStop,
         [](Fake& f) { f.becomes(Wait::capture, false); }, Stage::afterStop, "Opening a", {}},
        {"stopping, the sensor released, then the capture over: proceeds", Stage::afterStop,
         [](Fake& f) {
             // The wait needs both ends: after the first change the sensor is free but the capture
             // goes on, so nothing proceeds; the second change ends the capture and lets the one
             // request through.
             f.becomes(Wait::capture, false);
             f.becomes(std::nullopt, false);
         },
         std::nullopt, "", {"Opening a"}},
        {"Mist awaited, the late events in: proceeds", Stage::afterMist,
         [](Fake& f) { f.becomes(std::nullopt, false); }, std::nullopt, "", {"Opening a"}},
        {"Mist awaited, the bar's Cancel: the window stays", Stage::afterMist,
         [](Fake& f) { f.flow->cancelLeaving(); }, std::nullopt, "", {}},
        {"Mist awaited, Leave Now: cut off, then proceeds on the change", Stage::afterMist,
         [](Fake& f) {
             // leaveNow() only asks the store to cut Mist off. The fake store does not react by
             // itself, so becomes() below plays its answer, and that change is what lets the
             // request proceed.
             f.flow->leaveNow();
             EXPECT_EQ(f.calls.back(), "cutOffMist");
             f.becomes(std::nullopt, false);
         },
         std::nullopt, "", {"Opening a"}},
        {"asking, the bar's Cancel does nothing", Stage::asking, [](Fake& f) { f.flow->cancelLeaving(); },
         Stage::asking, "Opening a", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Fake for each row, so no request or noted call is carried from one row to the
        // next.
        Fake f;
        from(f, row.from);
        row.event(f);
        EXPECT_EQ(f.stage(), row.to);
        EXPECT_EQ(f.held(), row.held);
        // Compares the whole list, so a request carried out twice, or one replaced earlier and
        // still carried out, fails the row.
        EXPECT_EQ(f.proceeded, row.proceeded);
    }
}

TEST(LeaveFlow, TheStopAndTheSheetAreTakenCareOf) {
    Fake f(Wait::capture, true);
    // A start asks on its sheet, which stays open; the others close it.
    f.sheetOpen = true;
    ASSERT_TRUE(f.flow->ask(Leaving::starting(SessionStart(LiveOptions(*MACAddress::parse("02:00:00:00:00:01")),
                                                           nullptr, "sensor", true, std::nullopt))));
    EXPECT_TRUE(f.sheetOpen);
    // Replaces the start that was being asked about. This request has no sheet of its own, so the
    // open one is closed.
    ASSERT_TRUE(f.flow->ask(Leaving::closing(7)));
    EXPECT_FALSE(f.sheetOpen);
    EXPECT_EQ(f.flow->asking()->window, 7u);
    EXPECT_TRUE(f.calls.empty()) << "asking stops nothing";
    f.flow->stopAndLeave(*f.flow->asking());
    // The full list again: exactly one stop, and no cut of Mist beside it.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"stopToLeave"}));
    ASSERT_TRUE(f.flow->waiting());
    EXPECT_EQ(f.flow->waiting()->sentence(), "Closing once the radios have stopped.");
    // A quit while the stop is under way takes the close's place.
    f.sheetOpen = true;
    EXPECT_TRUE(f.flow->ask(Leaving::quitting()));
    EXPECT_FALSE(f.sheetOpen);
    EXPECT_EQ(f.flow->waiting(), (LeavingWaiting{"Quitting", LeavingWaiting::Wait::stop}));
    f.becomes(std::nullopt, false);
    // Only the quit comes out. The close it replaced is dropped, not queued behind it.
    EXPECT_EQ(f.proceeded, (std::vector<std::string>{"Quitting"}));
    EXPECT_FALSE(f.flow->waiting());
}

TEST(LeaveFlow, WaitsEndOnChangesOnly) {
    // Made while the sensor is already released and Mist is in: nothing to end, nothing proceeds.
    Fake f(std::nullopt, false);
    // A signal with no request held must pass without effect.
    f.flow->storeChanged();
    EXPECT_TRUE(f.proceeded.empty());
    // The Mist wait with the Mist value unchanged by a later change: still waiting.
    Fake m(Wait::mist, false);
    ASSERT_TRUE(m.flow->ask(openA));
    m.becomes(Wait::mist, false);
    EXPECT_EQ(m.stage(), Stage::afterMist);
    EXPECT_EQ(m.flow->waiting()->sentence(),
              "Opening " + isolated("a") + " once Mist\u2019s late events are in, about a minute after Stop.");
    // Leave Now and the vanished content cut Mist off only for a live session that waits for it.
    m.live = false;
    // The wait is still for Mist here, so the session not being live is the only thing that holds
    // both calls back.
    m.flow->leaveNow();
    m.flow->contentGone();
    EXPECT_TRUE(m.calls.empty());
    m.live = true;
    m.flow->contentGone();
    EXPECT_EQ(m.calls, (std::vector<std::string>{"cutOffMist"}));
    Fake c(Wait::capture, true);
    // A live session, but one that waits for its capture: there are no late events to cut off yet.
    c.flow->leaveNow();
    EXPECT_TRUE(c.calls.empty());
}

TEST(LeaveFlow, TheQuestionNamesMistOnlyWhileItIsPolled) {
    Fake f(Wait::capture, true);
    EXPECT_EQ(f.flow->questionMessage(), "Leaving stops the recording now.");
    // The message is put together on each call, so polling that begins while the question is open
    // shows up the next time it is read.
    f.polling = true;
    EXPECT_EQ(f.flow->questionMessage(),
              "Leaving stops the recording now. Mist\u2019s events of the last minute will be missing.");
    // A slash at the end of the path must not leave the name empty; the folder's name is still the
    // last part that has text.
    EXPECT_EQ(Leaving::opening("/r/2026-01-01-1000-x/").text(), "Opening " + isolated("2026-01-01-1000-x"));
    // A name that turns right to left ends where it does: our words after it keep their direction.
    EXPECT_EQ(Leaving::opening("/r/Lab\u202Eevil").text(), "Opening \u2068Lab\u202Eevil\u2069");
    EXPECT_EQ(Leaving::starting(SessionStart(LiveOptions(*MACAddress::parse("02:00:00:00:00:01")), nullptr, "s",
                                             true, std::nullopt))
                  .text(),
              "Starting the new session");
}

} // namespace
} // namespace veltrane
