/*
 * Checks in which order, and up to which time, a replay player hands a recording's frames and side
 * inputs to its analyzer. The player is a template over the analyzer type, so the order tests give
 * it one that writes each call down as a line of text and compare the lines. The player keeps its
 * position between calls, so a later play adds only what lies beyond the earlier one. It works on
 * the recording from its construction on, so a test changes the recording before it makes the
 * player. The last test uses the real analyzer.
 */
#include "session/replay/ReplayPlayer.hpp"

#include "../../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:c1");
const MACAddress ap = mac("02:00:00:00:0a:01");
const MACAddress referenceDevice = mac("02:00:00:00:00:e1");

// Writes down every call the player makes, in order.
struct Trace {
    struct Reference {
        std::set<MACAddress> addresses;
        const std::set<MACAddress>& clientAddresses() const { return addresses; }
    };

    // Takes what the player constructs an analyzer with. Only the reference set is kept; the
    // client addresses and the configuration leave no mark on the log.
    Trace(std::optional<std::set<MACAddress>>, std::optional<std::set<MACAddress>> reference,
          const EngineConfiguration&) {
        // The parameter hides the member of the same name, hence this->. Without a reference set
        // the member stays empty, like an analyzer without a reference link.
        if (reference) this->reference = Reference{*reference};
    }

    void add(const Frame& frame, Radio radio) { log.push_back(fmt::format("frame {} {}", rawValue(radio), frame.number)); }
    // A status that is not a Message is logged as "stats" and a missing run as a dash.
    void addStatus(const CaptureStatus& status, Radio radio, std::optional<std::int64_t> run) {
        const auto* message = std::get_if<CaptureStatus::Message>(&status.value);
        log.push_back(fmt::format("status {} {} run {}", rawValue(radio), message ? message->text : "stats",
                                  run ? std::to_string(*run) : "-"));
    }
    void addSearch(const SessionAnalyzer::ClientSearch& search) {
        log.push_back(fmt::format("search {} {}", search.started, search.found ? "found" : "started"));
    }
    void addSleep(double start, double end) { log.push_back(fmt::format("sleep {}-{}", start, end)); }
    void addAway(double start, double end) { log.push_back(fmt::format("away {}-{}", start, end)); }
    void addDeaf(Radio radio, bool, double start, double end) {
        log.push_back(fmt::format("deaf {} {}-{}", rawValue(radio), start, end));
    }
    void addReferenceAddress(MACAddress address) { log.push_back("reference " + address.description()); }
    void addSurveyScan(const SurveyScan& scan) { log.push_back(fmt::format("survey {}", scan.frequency)); }

    std::set<CaptureSource::Limit> sourceLimits;
    CapturePlace place = CapturePlace::client;
    bool groupDataCaptured = false;
    PerRadio<RecordingShortfall> shortfall;
    std::optional<Reference> reference;
    std::vector<std::string> log;
};

using TracePlayer = BasicReplayPlayer<Trace>;

Frame frameAt(double time, std::int64_t number, MACAddress ta = client) {
    return FrameBuilder::data(ap, ta, ap).time(time).number(number);
}

RadioStatus message(Radio radio, std::string text, std::optional<double> time) {
    return {radio, CaptureStatus{CaptureStatus::Message{std::move(text)}}, time, std::nullopt};
}

// Frames at 10.5 and 20 on capA and 10.5 on capB, with side inputs placed at and around them: a
// sleep ending at 10.5 waits for every frame of that time, a deaf stretch and a status do not.
std::shared_ptr<ReplayRecording> story() {
    // The frames go in out of time order, so the expected logs show the sorting too. A search
    // begins with the times it was lost, started and found: 9, 10, 10 and 11, 12, 25.
    auto recording = std::make_shared<ReplayRecording>(*ReplayRecording::init(
        {{Radio::capB, frameAt(10.5, 1)}, {Radio::capA, frameAt(20, 2)}, {Radio::capA, frameAt(10.5, 1)}},
        {message(Radio::capA, "at 10.5", 10.5), message(Radio::capB, "first", std::nullopt),
         {Radio::capA, CaptureStatus::parse("stats ts=30 recv=1"), 30, 4}},
        {{9, 10, 10, ap, false}, {11, 12, 25, ap, false}}, {{1, 10.5}}, {}, {{Radio::capB, {5, 10.5}, false}}));
    // The last value of a scan is its time. The scan of 40 lies beyond 30, the furthest time
    // played to.
    recording->survey = {SurveyScan{5180, {}, {}, {}, {}, {}, 1, 5}, SurveyScan{5200, {}, {}, {}, {}, {}, 2, 40}};
    return recording;
}

} // namespace

TEST(ReplayPlayer, FeedsEqualTimesInTheLiveOrder) {
    TracePlayer player(story(), std::set<MACAddress>{client}, std::nullopt);
    player.play(10.5);
    EXPECT_EQ(player.analyzer().log, (std::vector<std::string>{
                                         "status capB first run -",
                                         "status capA at 10.5 run -",
                                         "search 10 started",
                                         "search 10 found",
                                         "deaf capB 5-10.5",
                                         "frame capA 1",
                                         "frame capB 1",
                                         "sleep 1-10.5",
                                         "survey 5180",
                                     }));
    EXPECT_EQ(player.time(), 10.5);
    player.analyzer().log.clear();
    player.play(5); // backwards: nothing new, the time stays
    EXPECT_TRUE(player.analyzer().log.empty());
    EXPECT_EQ(player.time(), 10.5);
    player.play(30);
    EXPECT_EQ(player.analyzer().log, (std::vector<std::string>{"search 12 started", "frame capA 2",
                                                               "status capA stats run 4", "search 12 found"}));
    EXPECT_TRUE(player.atEnd());
    // These are indices into the recording's searches.
    EXPECT_EQ(player.searchesFound, (std::set<std::size_t>{0, 1}));
}

// With no frames to split them up, the side inputs come out one whole kind after another.
TEST(ReplayPlayer, FinishFeedsEverythingButLaterSurveyScans) {
    auto recording = story();
    recording->frames.clear();
    recording->detachments = {{100, 300}};
    recording->referenceAddresses = {{400, mac("02:00:00:00:00:e2")}};
    TracePlayer player(recording, std::set<MACAddress>{client}, std::set<MACAddress>{referenceDevice});
    EXPECT_FALSE(recording->start());
    // Known before anything is played: no client frame breaks the detachment, so all its 200 s are
    // one away span.
    EXPECT_EQ(player.awaySpans, (std::vector<TimeWindow>{{100, 300}}));
    player.finish();
    EXPECT_EQ(player.analyzer().log,
              (std::vector<std::string>{"status capB first run -", "status capA at 10.5 run -",
                                        "status capA stats run 4", "search 10 started", "search 10 found",
                                        "search 12 started", "search 12 found", "sleep 1-10.5", "away 100-300",
                                        "deaf capB 5-10.5", "reference 02:00:00:00:00:e2"}));
    // Without a frame the replay reaches no time, so neither the scan of 5 nor the one of 40 is
    // noted.
    EXPECT_FALSE(player.time());
    EXPECT_EQ(player.surveyNoted, 0u);
    EXPECT_EQ(player.addressesTaken, 1u);
}

TEST(ReplayPlayer, SearchesStartInOrderAndFindsComeByTime) {
    // The second search is found before the first; a start wins a tie with a find.
    auto recording = std::make_shared<ReplayRecording>(*ReplayRecording::init(
        {{Radio::capA, frameAt(100, 1)}}, {},
        {{1, 2, 50, ap, false}, {3, 4, 20, ap, false}, {5, 20, std::nullopt, std::nullopt, false}}, {}, {}, {}));
    // Starts are due at 2, 4 and 20, finds at 20 and 50, all before the frame at 100. The third
    // search has no find and adds only its start.
    TracePlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    player.play(100);
    EXPECT_EQ(player.analyzer().log,
              (std::vector<std::string>{"search 2 started", "search 4 started", "search 20 started", "search 4 found",
                                        "search 2 found", "frame capA 1"}));
}

// A recorded address is applied if the analyzer has a reference link whose addresses include the
// device's first one. With no first address recorded there is nothing to compare, and it is
// applied as well.
TEST(ReplayPlayer, ReferenceAddressesApplyOnlyToTheReferenceTheAnalyzerFollows) {
    struct Case {
        std::string name;
        std::optional<MACAddress> started;
        std::optional<std::set<MACAddress>> reference;
        bool applied;
    };
    const std::vector<Case> cases{
        {"the analyzer follows the device's first address", referenceDevice, std::set<MACAddress>{referenceDevice}, true},
        {"another device", mac("02:00:00:00:00:f0"), std::set<MACAddress>{referenceDevice}, false},
        {"no reference link", referenceDevice, std::nullopt, false},
        {"no first address known", std::nullopt, std::set<MACAddress>{referenceDevice}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = std::make_shared<ReplayRecording>(
            *ReplayRecording::init({{Radio::capA, frameAt(10, 1)}, {Radio::capA, frameAt(20, 2)}}, {}, {}, {}, {}, {}));
        recording->referenceStarted = c.started;
        // Both times lie before the 15 played to, so both addresses are due in each case.
        recording->referenceAddresses = {{10, mac("02:00:00:00:00:e2")}, {5, mac("02:00:00:00:00:e3")}};
        // The real analyzer, so that its reference link's addresses decide.
        ReplayPlayer player(recording, std::set<MACAddress>{client}, c.reference);
        player.play(15);
        // An address counts as taken once its time has passed, applied or not.
        EXPECT_EQ(player.addressesTaken, 2u);
        if (player.analyzer().reference)
            EXPECT_EQ(player.analyzer().reference->clientAddresses().contains(mac("02:00:00:00:00:e2")), c.applied);
        else
            EXPECT_FALSE(c.applied);
    }
}
