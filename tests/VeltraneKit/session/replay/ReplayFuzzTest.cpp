#include "session/replay/ReplayPlayer.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "ReplayFolder.hpp"
#include "../../analysis/FrameBuilder.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const std::string goodMetadata = R"({"started":0,"configuration":{},"clients":[{"role":"client","address":"02:00:00:00:00:C1","linkAddresses":[]}],
 "clock":{"measurements":[{"offset":2.0,"uncertainty":0.01,"measuredAt":0}]},
 "searches":[{"lost":1,"started":2,"found":3}],"sleeps":[{"start":4,"end":5}],
 "deafRadios":[{"radio":"capA","start":1,"end":2,"serving":true}],"detachments":[{"start":1,"piStart":3}]})";
const std::string goodStatus = "start iface=capA insns=1 run=1\nstats ts=3 recv=1 drop=0 run=1\nend ts=4 recv=2 run=1\n";
const std::string goodSurvey = "{\"frequency\":5180,\"scan\":1,\"time\":2}\n{\"frequency\":2412,\"scan\":2,\"time\":1}\n";

// Damages a text in one of three ways: cut short, four bytes overwritten, or replaced by up to 63
// random bytes. The text must not be empty, since the second way takes a remainder by its size.
std::string garble(std::string text, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    switch (random() % 3) {
    // The + 1 lets the cut fall at either extreme, so the result can be empty or the unchanged
    // text.
    case 0: return text.substr(0, random() % (text.size() + 1));
    case 1:
        for (int k = 0; k < 4; ++k) text[random() % text.size()] = static_cast<char>(byte(random));
        return text;
    default: {
        std::string noise(random() % 64, '\0');
        for (auto& c : noise) c = static_cast<char>(byte(random));
        return noise;
    }
    }
}

} // namespace

// Damaged files end in an error of the load or in a recording that plays; never a crash or a hang.
TEST_F(ReplayFolder, DamagedFilesEndInAnErrorOrAPlayableRecording) {
    std::mt19937 random(22);
    testkit::PcapWriter pcap;
    for (int k = 0; k < 3; ++k) pcap.add(1.0 + k, std::string(30, '\x01'));
    const auto goodPcap = pcap.bytes();
    int loaded = 0;
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        // One damaged file a round, 75 rounds for each, so a failure can be traced to its file.
        const auto which = round % 4;
        // A folder a round: the link's reading task of the last round may still hold its files.
        const auto files = folder / std::to_string(round);
        std::filesystem::create_directory(files);
        const auto write = [&](const std::string& name, const std::string& bytes) {
            testkit::writeFile(files / name, bytes);
        };
        write("capA.pcap", which == 0 ? garble(goodPcap, random) : goodPcap);
        write("capA.status", which == 1 ? garble(goodStatus, random) : goodStatus);
        write("session.json", which == 2 ? garble(goodMetadata, random) : goodMetadata);
        write("survey.jsonl", which == 3 ? garble(goodSurvey, random) : goodSurvey);
        // The frame is the same whatever the bytes of capA.pcap, so damage there can only show in
        // how the loader itself reads the file.
        GivenFrames decoder({GivenFrames::Output{{FrameBuilder::data(mac("02:00:00:00:0a:01"), mac("02:00:00:00:00:c1"),
                                                                      mac("02:00:00:00:0a:01"))
                                                      .time(2)
                                                      .number(1)}}});
        try {
            const auto recording = ReplayRecording::load(ReplaySensorLink(files), decoder);
            ReplayPlayer player(recording, std::set<MACAddress>{mac("02:00:00:00:00:c1")}, std::nullopt);
            player.finish();
            EXPECT_TRUE(player.atEnd());
            // A loose upper bound: a status needs at least one byte of text, and damage does not
            // make the text longer.
            if (which == 1) { EXPECT_LE(recording->statuses.size(), goodStatus.size()); }
            if (which == 3) { EXPECT_LE(recording->survey.size(), 2u); }
            ++loaded;
        } catch (const Error&) {
            EXPECT_TRUE(which == 0 || which == 2) << "statuses and survey lines never fail the load";
            ++failed;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "an error outside the system's own: " << error.what();
        }
    }
    // Both outcomes must occur, or the rounds would have tested only half of the promise.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}
