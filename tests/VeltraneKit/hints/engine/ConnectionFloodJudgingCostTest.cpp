// A session flooded with forged joins after one join, and a session whose client is disconnected
// again and again: every forged authentication or association adds a join to the tracker (an
// association a client profile too), every disconnect an absence, and every window of the session
// asks which joins completed near it, the profile at its end and how long the client was away in
// it. Found by search, twice the frames (a session twice as long, with twice the windows) cost
// about twice the work; walking the lists per window would cost about three to four times.

#include "hints/base/JudgingWork.hpp"
#include "hints/engine/HintEngine.hpp"
#include "hints/engine/Judging.hpp"

#include "TapedFloods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using Forge = std::function<void(SessionFeed&, int)>;

// Authentications of the client to the two APs by turns, 50 a second (slow enough for a session of
// many windows): each one to the other AP ends the open join and opens another.
void forgedJoins(SessionFeed& s, int k) {
    s.authentication(2 + k / 50.0, storyClient, k % 2 == 0 ? storyAP2 : storyAP1, 1);
}
// Association requests of the client to the two APs by turns: a join and a client profile each.
void forgedAssociations(SessionFeed& s, int k) {
    s.associationRequest(2 + k / 50.0, k % 2 == 0 ? storyAP2 : storyAP1);
}
// The AP sends the client off, and the client's data comes back 1.2 s later: an absence every 1.5 s.
void absences(SessionFeed& s, int k) {
    const double t = 2 + (k / 2) * 1.5;
    if (k % 2 == 0)
        s.disconnect(t, false, 1);
    else
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).time(t + 1.2));
}

SessionFeed flooded(int count, const Forge& forge, double seconds) {
    return tapedFlood(seconds, [&](SessionFeed& s) {
        for (int k = 0; k < count; ++k) forge(s, k);
    });
}

} // namespace

TEST(ConnectionFloodJudgingCost, EachWindowFindsItsJoinsAndAbsencesBySearch) {
    struct Case {
        const char* name;
        Forge forge;
        double secondsPerFrame;
        std::size_t framesPerEntry; ///< at least 1 in this many frames adds a join or an absence
    };
    const Case cases[] = {
        {"forged joins", forgedJoins, 0.02, 1},
        {"forged associations", forgedAssociations, 0.02, 1},
        {"absences", absences, 0.75, 2},
    };
    constexpr int count = 8'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto single = flooded(count, c.forge, count * c.secondsPerFrame);
        const auto twice = flooded(2 * count, c.forge, 2 * count * c.secondsPerFrame);
        const auto entries = [](const SessionFeed& s) {
            const auto& connection = s.analyzer.client->connection();
            return connection.joins.size() + connection.absences.size();
        };
        ASSERT_GE(entries(single), count / c.framesPerEntry);
        ASSERT_GE(entries(twice), 2 * count / c.framesPerEntry);
        expectWorkTwiceAtMost(single, twice, std::size_t(count / 1000), count);
    }
}
