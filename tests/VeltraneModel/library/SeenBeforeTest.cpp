/*
 * Checks how earlier recordings of a library are matched against the session on screen, by access
 * point and by client address. The helpers build both sides: a library of recordings named by
 * folder, and a shown session that starts at 5000 in /r/now. SeenBefore::find takes both and
 * splits the matches into an AP list and a client list, from which groups() makes the titled lists
 * and earlier() one merged timeline. The last tests cover the cache in front of find and the step
 * that turns a snapshot into the session that find needs.
 */
#include "LibraryFixtures.hpp"

#include "library/SeenBefore.hpp"
#include "snapshot/build/SessionJudgement.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "../snapshot/SeriesStory.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::ap;
using testing::mac;
using testing::session;
using Earlier = SessionReport::Earlier;

const char* const me = "a4:83:e7:11:22:33";
const char* const someoneElse = "02:00:00:00:00:99";

// With no start time the recording is made without metadata, so the other arguments have no effect
// in that case. The name becomes the last part of the folder path, which is what names() reads
// back.
RecentRecording recording(const char* name, std::optional<double> started, std::vector<SessionMetadata::AP> aps,
                          const char* client = me, std::optional<std::string> ssid = {},
                          std::optional<Outcome> outcome = {}) {
    if (!started) return RecentRecording::make(std::string("/r/") + name, std::nullopt);
    auto metadata = session(*started, client);
    metadata.aps = std::move(aps);
    metadata.ssid = std::move(ssid);
    metadata.outcome = outcome;
    return RecentRecording::make(std::string("/r/") + name, metadata);
}

// The start of 5000 is the cut-off the tests rely on: recordings meant to match start below it.
// The folder /r/now is the same one that recording("now", ...) gets, so the two stand for one
// session.
SeenBefore::Session shown(std::vector<SessionMetadata::AP> aps, std::optional<std::string> ssid = {},
                          std::set<MACAddress> addresses = {mac(me)}) {
    SeenBefore::Session s;
    s.aps = std::move(aps);
    s.addresses = std::move(addresses);
    s.ssid = std::move(ssid);
    s.started = 5000;
    s.url = std::filesystem::path("/r/now");
    return s;
}

std::vector<std::string> names(const std::vector<RecentRecording>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->name);
    return out;
}

// The Hall addresses differ only in their last hex digit and count as one AP. The attic address
// differs further up and counts as another.
const auto hallA = ap("00:11:22:33:44:50", "Hall");
const auto hallB = ap("00:11:22:33:44:5f", "Hall"); // the same AP, another radio
const auto attic = ap("00:11:22:33:99:50", "Attic");

TEST(SeenBefore, OnlyEarlierRecordingsOfOtherFolders) {
    // Each entry but the last three fails one condition: 5000 is not earlier than 5000, 6000 is
    // later, one has no start, and "now" is early enough but is the shown session's own folder.
    // The rest are stored out of order, so the result also shows the sorting by start: 4000, 1000,
    // 900.
    const std::vector<RecentRecording> library{
        recording("same start", 5000, {hallA}), recording("later", 6000, {hallA}), recording("no start", std::nullopt, {}),
        recording("now", 1000, {hallA}),        recording("old", 1000, {hallA}),   recording("older", 900, {hallA}),
        recording("newer", 4000, {hallA})};
    auto seen = SeenBefore::find(library, shown({hallA}));
    EXPECT_EQ(names(seen.ap), (std::vector<std::string>{"newer", "old", "older"}));
    // Its own folder, however the library spells it.
    auto spelled = library;
    spelled[3].edit([](auto& f) { f.url = "/r/./now/"; });
    EXPECT_EQ(names(SeenBefore::find(spelled, shown({hallA})).ap), (std::vector<std::string>{"newer", "old", "older"}));
    // Without a folder there is nothing to recognise the session's own recording by, so "now" with
    // its start of 1000 counts as well, which makes four.
    auto folderless = shown({hallA});
    folderless.url.reset();
    EXPECT_EQ(SeenBefore::find(library, folderless).ap.size(), 4u);
}

TEST(SeenBefore, ARecordingOfTheAPAndTheClientIsListedUnderTheAP) {
    // One recording matches on both counts, one on the AP alone through its other radio, and one
    // on the client alone.
    const std::vector<RecentRecording> library{recording("both", 3000, {hallA}),
                                               recording("ap only", 2000, {hallB}, someoneElse),
                                               recording("client elsewhere", 1000, {attic})};
    auto seen = SeenBefore::find(library, shown({hallA}));
    EXPECT_EQ(names(seen.ap), (std::vector<std::string>{"both", "ap only"}));
    EXPECT_EQ(names(seen.client), std::vector<std::string>{"client elsewhere"});
    // "both" stays out of the client list so that it is not shown twice; this set is what still
    // records that its client matched too.
    EXPECT_EQ(seen.apAndClient, std::set<std::filesystem::path>{"/r/both"});
    EXPECT_EQ(seen.apName, "Hall");
    EXPECT_FALSE(seen.severalAPs);
    auto groups = seen.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "Hall");
    EXPECT_EQ(groups[1].first, "This client elsewhere");
    // The two flags tell whether the AP and the client matched, in that order. The recording at
    // 3000 has both set although it is listed once.
    EXPECT_EQ(seen.earlier(), (std::vector<Earlier>{{3000, std::nullopt, true, true},
                                                    {2000, std::nullopt, true, false},
                                                    {1000, std::nullopt, false, true}}));

    // No recording has this AP, so "both" now falls to the client list and "ap only" drops out.
    // With no AP group beside it, the client group's title loses the word "elsewhere".
    auto noAP = SeenBefore::find(library, shown({ap("0a:00:00:00:00:00")}));
    EXPECT_TRUE(noAP.ap.empty());
    EXPECT_EQ(names(noAP.client), (std::vector<std::string>{"both", "client elsewhere"}));
    ASSERT_EQ(noAP.groups().size(), 1u);
    EXPECT_EQ(noAP.groups()[0].first, "This client");
}

TEST(SeenBefore, TheClientMatchNeedsAnAddressAndAFittingNetwork) {
    // A recording whose metadata lists no client has no address to compare, so it must not match,
    // whatever its start or network.
    auto bare = session(1500, me);
    bare.clients.clear();
    const std::vector<RecentRecording> library{
        recording("office", 4000, {}, me, "Office"), recording("guest", 3000, {}, me, "Guest"),
        recording("unknown", 2000, {}, me), RecentRecording::make("/r/no client", bare),
        recording("other client", 1000, {}, someoneElse, "Office")};
    // Two known network names must be equal, which rules out "guest". A name missing on either
    // side rules nothing out: "unknown" fits Office here, and in the next check a session without
    // a name fits all three.
    EXPECT_EQ(names(SeenBefore::find(library, shown({}, "Office")).client), (std::vector<std::string>{"office", "unknown"}));
    EXPECT_EQ(names(SeenBefore::find(library, shown({})).client), (std::vector<std::string>{"office", "guest", "unknown"}));
    // The empty address set means there is no client to look for, so even recordings without a
    // network name do not match.
    EXPECT_TRUE(SeenBefore::find(library, shown({}, {}, {})).client.empty());
    EXPECT_TRUE(SeenBefore::find(library, shown({})).groups().size() == 1);
}

TEST(SeenBefore, TheMatchedAPsName) {
    // One row per way to title the AP group; mine holds the shown session's APs and theirs those
    // of the single recording.
    struct Case {
        const char* name;
        std::vector<SessionMetadata::AP> mine;
        std::vector<SessionMetadata::AP> theirs;
        std::optional<std::string> apName;
        bool several;
        const char* title;
    };
    // These two differ only in the last hex digit as well, so they belong to the Hall AP but carry
    // no name of their own.
    const auto unnamedA = ap("00:11:22:33:44:50");
    const auto unnamedB = ap("00:11:22:33:44:51");
    // A name is given only when it is unambiguous. Hall and Corridor on one AP cancel each other
    // out, yet several stays false because it counts APs, not names. A name missing in the session
    // is taken from the recording.
    const std::vector<Case> cases{
        {"two BSSIDs of one AP", {hallA, hallB}, {hallA}, "Hall", false, "Hall"},
        {"two names on the matched AP", {hallA, ap("00:11:22:33:44:51", "Corridor")}, {hallA}, std::nullopt, false, "This AP"},
        {"the name from the recordings", {unnamedA}, {ap("00:11:22:33:44:52", "Hall")}, "Hall", false, "Hall"},
        {"no name anywhere", {unnamedA, unnamedB}, {unnamedA}, std::nullopt, false, "This AP"},
        {"two APs", {hallA, attic}, {hallB, attic}, std::nullopt, true, "These APs"},
    };
    for (const auto& c : cases) {
        // The recording has another client, so only the AP group can appear and groups()[0] is the
        // title under test.
        auto seen = SeenBefore::find({recording("old", 1000, c.theirs, someoneElse)}, shown(c.mine));
        EXPECT_EQ(seen.apName, c.apName) << c.name;
        EXPECT_EQ(seen.severalAPs, c.several) << c.name;
        ASSERT_EQ(seen.groups().size(), 1u) << c.name;
        EXPECT_EQ(seen.groups()[0].first, c.title) << c.name;
    }
}

TEST(SeenBefore, EarlierLinesNewestFirstWithOutcomes) {
    const std::vector<RecentRecording> library{recording("c1", 1000, {}, me, {}, Outcome::clientSide),
                                               recording("a1", 2000, {attic}, someoneElse, {}, Outcome::apSide),
                                               recording("c2", 3000, {}, me)};
    // The matches come from two lists, client at 3000 and 1000 and AP at 2000, so the expected
    // order holds only if they are merged by start rather than appended.
    auto seen = SeenBefore::find(library, shown({attic}));
    EXPECT_EQ(seen.earlier(), (std::vector<Earlier>{{3000, std::nullopt, false, true},
                                                    {2000, Outcome::apSide, true, false},
                                                    {1000, Outcome::clientSide, false, true}}));
}

TEST(SeenBeforeCache, FindsOnceForEqualInputs) {
    std::vector<RecentRecording> library{recording("old", 1000, {hallA})};
    SeenBeforeCache cache;
    const auto s = shown({hallA});
    EXPECT_EQ(cache.seen(s, library).ap.size(), 1u);
    EXPECT_EQ(cache.seen(s, library).ap.size(), 1u);
    EXPECT_EQ(cache.finds(), 1u);
    // Any change in a recording has to lead to a new search, even in a field such as the profile
    // that plays no part in the matches expected here.
    library[0].edit([](auto& f) { f.profile = "changed"; });
    EXPECT_EQ(cache.seen(s, library), SeenBefore::find(library, s));
    EXPECT_EQ(cache.finds(), 2u);
    // The session is part of the key too: the library is unchanged here, and the new network name
    // alone raises the count to 3.
    auto other = s;
    other.ssid = "Office";
    cache.seen(other, library);
    EXPECT_EQ(cache.finds(), 3u);
}

TEST(SeenBeforeSession, FromASnapshot) {
    // A snapshot with nothing in it gives no session at all, rather than one with empty fields.
    EXPECT_FALSE(SeenBefore::Session::make(SessionSnapshot{}, std::nullopt));

    // Sixteen beacons, from 0 to 7.5 in half seconds, and a join at 1 give the snapshot an AP that
    // serves the client; without it the list of APs below would have nothing to hold.
    testing::SeriesStory story;
    for (double t = 0; t < 8; t += 0.5) story.beacon(t, hallA.bssid, -50);
    story.join(1, hallA.bssid);
    auto metadata = session(1000, "02:00:00:00:00:c1");
    const auto snapshot = SnapshotBuild::build(story.analyzer, metadata, HintConfiguration::defaults(), std::nullopt,
                                               std::nullopt, std::nullopt, 0, 8, true, false);
    // The path is normalised on the way in: "x/.." cancels out and the closing slash goes, which
    // leaves /r/now. That lets it be compared with library folders spelled differently.
    auto made = SeenBefore::Session::make(snapshot, std::filesystem::path("/r/x/../now/"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->aps, SessionJudgement::servingAPs(snapshot));
    ASSERT_FALSE(made->aps.empty());
    EXPECT_EQ(made->aps[0].bssid, hallA.bssid);
    EXPECT_EQ(made->ssid, SessionJudgement::firstSSID(snapshot));
    EXPECT_EQ(made->addresses, metadata.clientAddresses());
    EXPECT_EQ(made->started, 1000);
    EXPECT_EQ(made->url, std::filesystem::path("/r/now"));
}

} // namespace
} // namespace veltrane
