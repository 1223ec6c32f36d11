// A session flooded with forged login frames after one join: every frame adds a key handshake, an
// EAP exchange, an SAE failure or a refused roam to the session's lists, and every window of the
// session asks which of them it holds. Found by search, twice the frames (a session twice as long, with twice
// the windows) cost about twice the work; walking the lists per window would cost four times.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/HintEngine.hpp"
#include "hints/engine/Judging.hpp"

#include "../facts/Floods.hpp"
#include "TapedFloods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Slow enough for a session of many windows: 8,000 frames last 80 s.
constexpr double rate = 100; // frames a second

FrameBuilder toClient(double t) { return FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).time(t); }

// The AP's message 1 and message 3 by turns: each message 1 after a message 3 opens a handshake.
void keyRestarts(SessionFeed& s, double t, int k) {
    s.add(toClient(t).eapolKey(k % 2 == 0 ? 0x008A : 0x13CA, k + 10));
}
// An EAP-Failure with nothing before it opens and closes a failed exchange of its own.
void eapFailures(SessionFeed& s, double t, int k) { s.add(toClient(t).eap(4, k % 256)); }
// An SAE commit of the AP with a failing status.
void saeFailures(SessionFeed& s, double t, int) { s.sae(t, false, 1, 1); }
// The client's SAE confirm, then a failing commit of the AP: a confirm failure with every pair.
void saeConfirmFailures(SessionFeed& s, double t, int k) {
    if (k % 2 == 0)
        s.sae(t, true, 2, 0);
    else
        s.sae(t, false, 1, 1);
}

SessionFeed flooded(int count, const Forge& forge) {
    return tapedFlood(count / rate, [&](SessionFeed& s) {
        for (int k = 0; k < count; ++k) forge(s, 2 + k / rate, k);
    });
}

// The lists of the client's History the flood grew.
std::size_t loginEntries(const SessionFeed& s) {
    const auto history = s.history();
    const auto& client = *history.client;
    return client.handshakes.size() + client.exchanges.size() + client.saeFailures.size() +
           client.saeConfirmFailures.size();
}

} // namespace

TEST(LoginFloodJudgingCost, EachWindowFindsItsLoginEntriesBySearch) {
    struct Case {
        const char* name;
        Forge forge;
        std::size_t entriesPerFrame; ///< at least 1 in this many frames adds an entry
    };
    const Case cases[] = {
        {"key handshakes", keyRestarts, 2},
        {"EAP failures", eapFailures, 1},
        {"SAE failures", saeFailures, 1},
        {"SAE confirm failures", saeConfirmFailures, 1},
    };
    constexpr int count = 8'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto single = flooded(count, c.forge);
        const auto twice = flooded(2 * count, c.forge);
        ASSERT_GE(loginEntries(single), count / c.entriesPerFrame);
        ASSERT_GE(loginEntries(twice), 2 * count / c.entriesPerFrame);
        expectWorkTwiceAtMost(single, twice, std::size_t(count / 1000), count);
    }
}

// Refused fast transitions: each window finds its roams, and the AP's refusals it tells apart from
// those of refused roams, among the session's thousands of roams by search.
TEST(LoginFloodJudgingCost, EachWindowFindsItsRoamsBySearch) {
    constexpr int count = 8'000;
    const auto single = flooded(count, refusedFastTransition);
    const auto twice = flooded(2 * count, refusedFastTransition);
    ASSERT_GE(single.analyzer.clientRoams.roams.size(), std::size_t(count / 2 - 1));
    ASSERT_GE(twice.analyzer.clientRoams.roams.size(), std::size_t(count - 1));
    // Each roam's fall-back is a search among the refused roams before it: the log of their number
    // adds a little to twice the work (walks would take 3.6 times).
    expectWorkTwiceAtMost(single, twice, std::size_t(count / 1000), count / 2, 2.3);
}
