// Names from outside holding a right-to-left override (an SSID from the air, an AP's name from the
// metadata or Mist) through the sentences the models build around them: each name must come
// between a first-strong isolate and its pop, so that the override ends where the name does and
// our words after it keep their order. A name that is a whole cell stays as it is.

#include "overview/OverviewModel.hpp"
#include "overview/story/Story.hpp"
#include "panes/ContextRow.hpp"
#include "panes/MistAP.hpp"
#include "panes/ServingSummary.hpp"

#include "OverviewSessions.hpp"
#include "VeltraneModel/overview/story/StorySession.hpp"

#include "mist/MistState.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrane {
namespace {

#define RLO "\xE2\x80\xAE"
#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"

const std::string ssidName = "Lab" RLO "evil";
const std::string apName = "Hall" RLO "evil";
const std::string isolatedSSID = FSI "Lab" RLO "evil" PDI;
const std::string isolatedAP = FSI "Hall" RLO "evil" PDI;

// A PSK join of AP1, which beacons `ssidName` and which the metadata names `apName`. The snapshot
// reads the feed's analyzer, so the feed outlives it.
SessionSnapshot joinedHostileNetwork(testing::TimedFeed& s) {
    Elements network = testing::networkElements();
    network.ssid = SSID{std::vector<std::uint8_t>(ssidName.begin(), ssidName.end())};
    testing::beaconsOfAP1(s, 0, 4, network);
    s.join(1.0, testing::storyAP1);
    testing::traffic(s, 1.1, 3.0);
    s.flush();
    const auto metadata = testing::overviewMetadata(R"(, "aps": [{"bssid": "02:00:00:00:0a:01", "name": ")" + apName +
                                                    R"("}])");
    return testing::overviewSnapshot(s, metadata, true);
}

// The text of the story's first line whose text starts with `start`, and its note.
std::pair<std::string, std::string> storyLine(const SessionSnapshot& snapshot, std::string_view start) {
    for (const auto& phase : veltrane::Story::build(snapshot))
        for (const auto& line : phase.lines)
            if (line.text.str().starts_with(start)) return {line.text, line.note.value_or("")};
    ADD_FAILURE() << "no story line starts with " << start;
    return {};
}

TEST(OutsideNames, EachComesIsolatedInsideOurSentences) {
    testing::TimedFeed feed;
    const auto snapshot = joinedHostileNetwork(feed);
    const auto rows = ContextRow::all(snapshot);
    const auto row = std::find_if(rows.begin(), rows.end(), [](const ContextRow& r) { return r.bssid == testing::storyAP1; });
    ASSERT_NE(row, rows.end());
    const auto& entry = snapshot.analyzer->table.entries.at(testing::storyAP1);
    MistAP mist;
    mist.names = *snapshot.apNames;

    MistLocation location;
    location.channel.primaryMHz = 2437;
    location.name = apName;
    const LiveSearch search{10, 12, LiveSearch::Attempt::Mist{location}, std::nullopt};
    const auto lock = LockProposal::Lock(Radio::capA, testing::storyAP1, ChannelInfo::make(Band::ghz5, 36, 80),
                                         LockProposal::Reason::Serving{});

    struct Case {
        const char* where;
        std::string sentence;
        std::string expected;
    };
    const Case cases[] = {
        {"the story's join", storyLine(snapshot, "Joined").first, "Joined " + isolatedSSID + " via " + isolatedAP},
        {"the story's last note", storyLine(snapshot, "Still connected").second,
         isolatedSSID + " via " + isolatedAP + ", 5 GHz ch 36"},
        {"the status line", OverviewModel::build(snapshot, nullptr).statusLine, isolatedAP + ", 5 GHz ch 36"},
        {"the AP's label", snapshot.apNames->label(testing::storyAP1), "02:00:00:00:0a:01 (" + isolatedAP + ")"},
        {"a context row's BSSID cell", ContextRow::cells(*row, false).at(1), "02:00:00:00:0a:01 (" + isolatedAP + ")"},
        {"a serving list's row", ServingSummary::Row::make(entry, "", mist).name, isolatedAP + ", 5 GHz ch 36"},
        {"the search line", OverviewModel::searchLine(search, std::nullopt),
         "Searching: capA on 2.4 GHz ch 6, where Mist places the client (" + isolatedAP + ")."},
        {"a lock row's place",
         OverviewModel::LockRow::make(0, lock, testing::focusingRun(), {},
                                      testing::siteWithRadio(apName, testing::storyAP1))
             .place,
         isolatedAP + " (02:00:00:00:0a:01)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.sentence, c.expected) << c.where;
    const auto detail = ContextRow::detailText(*row);
    EXPECT_THAT(detail, ::testing::HasSubstr("SSID " + isolatedSSID + ", BSSID")) << "a context row's detail";
    EXPECT_THAT(detail, ::testing::HasSubstr("AP " + isolatedAP + ", Channel")) << "a context row's detail";

    // A name alone in its cell needs no isolate.
    EXPECT_EQ(ContextRow::cells(*row, false).at(0), ssidName);
}

} // namespace
} // namespace veltrane

#undef RLO
#undef FSI
#undef PDI
