// What runs cut short left in the recordings folder goes at the next start, and nothing else: not
// a recording, not a folder whose run is alive, not what someone else put there.

#include "recording/RecordingReservation.hpp"

#include "RecordingFolder.hpp"
#include "kit/Listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

using Sweep = testing::RecordingFolderTest;

TEST_F(Sweep, TakesOnlyWhatARunCutShortLeft) {
    const std::string marker = RecordingReservation::markerName;
    const std::string unfinished = RecordingReservation::unfinishedName;
    const std::string copy = std::string(RecordingReservation::scratchPrefix) + "context.pcap";
    struct Case {
        const char* name;
        std::vector<std::string> files; // "dir/" makes a folder
        std::vector<std::string> left;  // what remains; none: the folder is gone
        bool gone;
    };
    const std::vector<Case> cases = {
        {"a reservation with nothing but its marker", {marker}, {}, true},
        {"an import cut short",
         {marker, unfinished, copy, "capA.pcap", "capB.pcap", "session.json.tmp-0123456789abcdef"},
         {},
         true},
        {"an import cut short beside a file of someone else's",
         {marker, unfinished, "capA.pcap", "notes.txt"},
         {"notes.txt"},
         false},
        {"an import cut short with a folder inside", {marker, unfinished, "capA.pcap", "mine/"}, {"mine"}, false},
        {"a recording", {marker, "capA.pcap", "session.json"}, {marker, "capA.pcap", "session.json"}, false},
        {"a recording cut short, no import's", {marker, "capA.pcap", "capA.status"}, {marker, "capA.pcap", "capA.status"}, false},
        {"a folder without a marker", {"capA.pcap"}, {"capA.pcap"}, false},
        {"an empty folder", {}, {}, false},
    };
    const auto recordings = root_ / "recordings";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto folder = recordings / ("r" + std::to_string(i));
        fs::create_directories(folder);
        for (const auto& file : cases[i].files) {
            if (file.ends_with('/')) fs::create_directory(folder / file);
            else touch(folder / file, "x");
        }
    }
    // A link to a marker-only folder elsewhere is not followed.
    fs::create_directories(root_ / "elsewhere");
    touch(root_ / "elsewhere" / marker);
    fs::create_directory_symlink(root_ / "elsewhere", recordings / "link");
    // A reservation alive in this process, as one in another would be: its folder stays.
    const auto live = RecordingReservation::create(recordings / "live");

    const auto swept = RecordingReservation::sweep(recordings);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto folder = recordings / ("r" + std::to_string(i));
        EXPECT_EQ(fs::exists(folder), !cases[i].gone);
        if (!cases[i].gone) {
            EXPECT_EQ(testkit::namesIn(folder), cases[i].left);
        }
    }
    EXPECT_EQ(testkit::namesIn(root_ / "elsewhere"), std::vector<std::string>{marker});
    EXPECT_EQ(testkit::namesIn(recordings / "live"), std::vector<std::string>{marker});
    std::vector<std::string> sweptNames;
    for (const auto& folder : swept) sweptNames.push_back(folder.filename().string());
    std::sort(sweptNames.begin(), sweptNames.end());
    EXPECT_EQ(sweptNames, (std::vector<std::string>{"r0", "r1", "r2", "r3"}));

    // Once its run has let go, a folder left with nothing but its marker is taken too.
    live->discard();
    EXPECT_FALSE(fs::exists(recordings / "live")) << "the folder the reservation made stayed";
    fs::create_directory(recordings / "live");
    touch(recordings / "live" / marker);
    EXPECT_EQ(RecordingReservation::sweep(recordings).size(), 1u);
    EXPECT_FALSE(fs::exists(recordings / "live"));
    EXPECT_TRUE(RecordingReservation::sweep(root_ / "nowhere").empty());
}

} // namespace
} // namespace veltrane
