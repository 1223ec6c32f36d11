/*
 * Feeds built frames to AccessCategoryTracker and checks the counts that come out per direction
 * and access category, which CallRhythm::detect then turns into a call or into nothing. A tracker
 * is made with an interval length in seconds, takes frames through add and delivery totals through
 * addDelivered, and sums them in counts, over everything or over one window. Each stream of one
 * direction and category has its own beat, judged from one frame to the next, so the order in
 * which a test adds frames matters. The later tests need no tracker: they hand detect ready-made
 * counts, and take categories, counts and rhythms to JSON and back.
 */
#include "analysis/AccessCategories.hpp"

#include "FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:aa");
const MACAddress stranger = mac("02:00:00:00:00:bb");
// Passed along with each add. The stranger is left out, so that a frame to it can be shown to
// leave no trace.
const std::set<MACAddress> clients{client};

// A QoS data frame of `bytes` after a 36-byte radiotap header, captured without its FCS.
FrameBuilder frame(Direction direction, std::int64_t tid, double time, std::int64_t bytes = 120) {
    // The first address receives and the second transmits, so the client comes second on the way
    // up and first on the way down.
    auto b = direction == Direction::uplink ? FrameBuilder::data(ap, client, ap) : FrameBuilder::data(client, ap, ap);
    // The length covers the radiotap header too. With 400 bytes it is 436; the tracker takes 36
    // off, adds 4 for the FCS that was not captured, and counts 404.
    b.tid(tid).time(time).radiotapLength(36).length(36 + bytes).frequency(5180);
    return b;
}

// Looks up one category over the whole run. A missing direction or category gives zeros, so a
// result of 0 does not prove that there is no entry; a test that cares has to look at counts()
// itself.
AccessCategoryCounts countsOf(const AccessCategoryTracker& tracker, Direction direction, AccessCategory category) {
    const auto all = tracker.counts();
    const auto d = all.find(direction);
    if (d == all.end()) return {};
    const auto c = d->second.find(category);
    return c == d->second.end() ? AccessCategoryCounts{} : c->second;
}

TEST(AccessCategoryTrackerTest, AVoiceCallIsToldApartFromBulkTraffic) {
    AccessCategoryTracker tracker(1.0);
    // Ten seconds of a call: 160-byte voice frames every 20 ms each way, by the radio's TSF, with
    // capture times that jitter as a busy sensor's do; beside it a best-effort download of large
    // frames and small acknowledgements at no steady pace.
    std::int64_t tsf = 5'000'000;
    for (int i = 0; i < 500; ++i) {
        // The jitter adds 0, 4 and 8 ms in turn, so the capture gaps run 24, 24 and 12 ms, none of
        // them within the 17 to 23 ms that count as on the beat. The rhythm can be found only
        // through the TSF, which moves on by exactly 20 ms.
        const double t = 100.0 + 0.02 * i + (i % 3) * 0.004;
        tracker.add(frame(Direction::downlink, 6, t, 160).tsf(tsf), clients);
        tracker.add(frame(Direction::uplink, 6, t + 0.001, 160).tsf(tsf + 1'000), clients);
        tracker.add(frame(Direction::downlink, 0, t + 0.002, 1500).tsf(tsf + 2'000), clients);
        // At 80 bytes these frames are small, like the voice frames. The 9 ms shift of every other
        // one is what keeps this stream off the beat; at a steady 20 ms it would look like one
        // side of a call.
        tracker.add(frame(Direction::uplink, 0, t + 0.003 + (i % 2) * 0.009, 80).tsf(tsf + 3'000 + (i % 2) * 9'000), clients);
        tsf += 20'000;
    }
    // For i = 499, t is 109.984 and the last frame comes 12 ms later, at 109.996, so the window
    // holds all 500 frames of each stream.
    const auto window = TimeWindow{100.0, 110.0};
    const auto counts = tracker.counts(window);
    const auto rhythm = CallRhythm::detect(counts, 10.0);
    ASSERT_TRUE(rhythm);
    EXPECT_EQ(rhythm->downlink.category, AccessCategory::voice);
    EXPECT_EQ(rhythm->uplink.category, AccessCategory::voice);
    // 500 small frames over the 10 seconds given to detect.
    EXPECT_DOUBLE_EQ(rhythm->downlink.perSecond, 50.0);
    // The first frame of a stream has none before it to be measured from, so 500 frames give 499
    // beats at most.
    EXPECT_DOUBLE_EQ(rhythm->uplink.onBeat, 499.0 / 500);
    EXPECT_EQ(rhythm->side(Direction::uplink), rhythm->uplink);

    const auto download = counts.at(Direction::downlink).at(AccessCategory::bestEffort);
    EXPECT_EQ(download.frames, 500);
    // The download also comes every 20 ms by TSF, so size and not pace marks it as bulk: 1500
    // bytes is far over the limit of 400 for a small frame.
    EXPECT_EQ(download.small, 0);
    // 1500 captured bytes and 4 of FCS for each frame.
    EXPECT_EQ(download.bytes, 500 * 1504);
    // The small acknowledgements alternate 11 ms and 29 ms apart: never on the beat.
    EXPECT_EQ(counts.at(Direction::uplink).at(AccessCategory::bestEffort).small, 500);
    EXPECT_EQ(counts.at(Direction::uplink).at(AccessCategory::bestEffort).onBeat, 0);

    // Without the voice frames, the same window has no call.
    auto bulk = counts;
    bulk[Direction::downlink].erase(AccessCategory::voice);
    bulk[Direction::uplink].erase(AccessCategory::voice);
    // What is left is a downlink without small frames and an uplink with 500 small ones but no
    // beat, so neither direction can give a side.
    EXPECT_EQ(CallRhythm::detect(bulk, 10.0), std::nullopt);
}

TEST(AccessCategoryTrackerTest, TheBeatIsTwentyMillisecondsGiveOrTakeThree) {
    struct Case {
        const char* name;
        std::int64_t firstTSF, secondTSF;
        // The first frame is on 5180. Another value here means that the two TSFs come from
        // different clocks and cannot be compared.
        std::optional<std::int64_t> secondFrequency;
        double secondTime;
        bool onBeat;
    };
    // The first five rows put the captures 500 ms apart, so a beat there can come only from the
    // TSF, and 17 and 23 ms themselves still count. The rows with another frequency set the two
    // clocks against each other: a TSF gap of 500 ms passes because the captures are 20 ms apart,
    // and a TSF gap of 20 ms fails because they are 30 ms apart.
    const std::vector<Case> cases = {
        {"20 ms by TSF", 1'000'000, 1'020'000, 5180, 1.5, true},
        {"23 ms", 1'000'000, 1'023'000, 5180, 1.5, true},
        {"23.5 ms", 1'000'000, 1'023'500, 5180, 1.5, false},
        {"17 ms", 1'000'000, 1'017'000, 5180, 1.5, true},
        {"16.9 ms", 1'000'000, 1'016'900, 5180, 1.5, false},
        // A TSF that ran backwards, or one of another channel, leaves the capture times to decide.
        {"TSF reset, capture times 20 ms", 1'000'000, 5'000, 5180, 1.02, true},
        {"TSF reset, capture times 50 ms", 1'000'000, 5'000, 5180, 1.05, false},
        {"other frequency, capture times 20 ms", 1'000'000, 1'500'000, 5200, 1.02, true},
        {"other frequency, capture times 30 ms", 1'000'000, 1'020'000, 5200, 1.03, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh tracker, or its first frame would be measured against the last
        // one of the row before.
        AccessCategoryTracker tracker(1.0);
        tracker.add(frame(Direction::downlink, 7, 1.0).tsf(c.firstTSF), clients);
        tracker.add(frame(Direction::downlink, 7, c.secondTime).tsf(c.secondTSF).frequency(c.secondFrequency), clients);
        const auto voice = countsOf(tracker, Direction::downlink, AccessCategory::voice);
        EXPECT_EQ(voice.small, 2);
        EXPECT_EQ(voice.onBeat, c.onBeat ? 1 : 0);
    }
}

TEST(AccessCategoryTrackerTest, SmallFramesAndBytes) {
    struct Case {
        const char* name;
        FrameBuilder frame;
        AccessCategoryCounts counts;
    };
    // The counts read frames, retries, bytes, delivered, small, onBeat. Small goes by the captured
    // size without radiotap, up to 400, before any FCS is added: 400 bytes become 404 and are
    // small, while 404 bytes that already hold the FCS also count as 404 but are not. Without a
    // radiotap length nothing is taken off, so 36 + 364 = 400 gives 404 as well.
    const std::vector<Case> cases = {
        {"400 bytes is small", frame(Direction::uplink, 0, 1.0, 400), {1, 0, 404, 0, 1, 0}},
        {"401 bytes is not", frame(Direction::uplink, 0, 1.0, 401), {1, 0, 405, 0, 0, 0}},
        {"a retried small frame is not small", frame(Direction::uplink, 0, 1.0, 100).retry(), {1, 1, 104, 0, 0, 0}},
        // With the FCS captured the size already holds it.
        {"FCS included", frame(Direction::uplink, 0, 1.0, 404).fcsIncluded(), {1, 0, 404, 0, 0, 0}},
        {"no radiotap length", frame(Direction::uplink, 0, 1.0, 364).radiotapLength(std::nullopt), {1, 0, 404, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccessCategoryTracker tracker(1.0);
        tracker.add(c.frame, clients);
        EXPECT_EQ(countsOf(tracker, Direction::uplink, AccessCategory::bestEffort), c.counts);
    }

    // A retried frame neither is judged against the beat nor becomes the one the next is judged by.
    AccessCategoryTracker tracker(1.0);
    tracker.add(frame(Direction::uplink, 6, 1.00), clients);
    tracker.add(frame(Direction::uplink, 6, 1.01).retry(), clients);
    tracker.add(frame(Direction::uplink, 6, 1.02), clients);
    // The third frame comes 20 ms after the first, which is the one beat. Measured from the retry
    // the gap would be 10 ms and the count 0.
    EXPECT_EQ(countsOf(tracker, Direction::uplink, AccessCategory::voice).onBeat, 1);
}

TEST(AccessCategoryTrackerTest, WhatCountsAndWhere) {
    struct Case {
        const char* name;
        Frame frame;
        Direction direction;
        AccessCategory category;
        std::int64_t frames;
    };
    // The rows that expect 0 look in best effort, where TID 0 belongs, so a Null, EAPOL or Block
    // Ack frame taken for data would show up there.
    const std::vector<Case> cases = {
        {"TID 5 is video", frame(Direction::downlink, 5, 1.0), Direction::downlink, AccessCategory::video, 1},
        {"TID 1 is background", frame(Direction::uplink, 1, 1.0), Direction::uplink, AccessCategory::background, 1},
        {"no TID is best effort", frame(Direction::uplink, 0, 1.0).tid(std::nullopt).typeSubtype(FrameType::data),
         Direction::uplink, AccessCategory::bestEffort, 1},
        {"TID 9 is not counted", frame(Direction::uplink, 9, 1.0), Direction::uplink, AccessCategory::bestEffort, 0},
        {"QoS Null is not counted", frame(Direction::uplink, 0, 1.0).typeSubtype(FrameType::qosNull), Direction::uplink,
         AccessCategory::bestEffort, 0},
        {"EAPOL is not counted", frame(Direction::uplink, 0, 1.0).eapolType(3), Direction::uplink,
         AccessCategory::bestEffort, 0},
        {"a Block Ack is not data", frame(Direction::uplink, 0, 1.0).typeSubtype(FrameType::blockAck), Direction::uplink,
         AccessCategory::bestEffort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccessCategoryTracker tracker(1.0);
        tracker.add(c.frame, clients);
        EXPECT_EQ(countsOf(tracker, c.direction, c.category).frames, c.frames);
        // countsOf gives 0 for a missing entry too, so this makes sure that the frame left no
        // entry in another category or direction either.
        if (c.frames == 0) {
            EXPECT_TRUE(tracker.counts().empty());
        }
    }
    AccessCategoryTracker tracker(1.0);
    // The TID is a valid one; the receiver, which is not in clients, is what keeps this frame out.
    tracker.add(FrameBuilder::data(stranger, ap, ap).tid(0).time(1.0), clients);
    EXPECT_TRUE(tracker.counts().empty());
}

TEST(AccessCategoryTrackerTest, DeliveriesAndWindows) {
    // Intervals of two seconds: the frame at 1.0 falls in 0 to 2, the deliveries at 3.5 and 5.9 in
    // 2 to 4 and 4 to 6. The windows below keep to these edges.
    AccessCategoryTracker tracker(2.0);
    tracker.add(frame(Direction::downlink, 6, 1.0), clients);
    // Deliveries of a category with no captured frame in the interval still count.
    tracker.addDelivered(Direction::downlink, AccessCategory::video, 12, 3.5);
    tracker.addDelivered(Direction::downlink, AccessCategory::video, 3, 5.9);
    EXPECT_EQ(tracker.counts(TimeWindow{2.0, 4.0}).at(Direction::downlink).at(AccessCategory::video).delivered, 12);
    // Without a window the intervals add up, 12 + 3.
    EXPECT_EQ(tracker.counts().at(Direction::downlink).at(AccessCategory::video).delivered, 15);
    // The voice frame at 1.0 gives this window its downlink entry; without it at() would throw
    // before video could be looked for.
    EXPECT_EQ(tracker.counts(TimeWindow{0.0, 2.0}).at(Direction::downlink).count(AccessCategory::video), 0u);
    EXPECT_TRUE(tracker.counts(TimeWindow{6.0, 8.0}).empty());
}

TEST(CallRhythmTest, DetectFromWindowCounts) {
    // Counts in which each frame is small and none is a retry. The rows use it for video and best
    // effort too, since the category comes from the map key and not from the counts.
    const auto voice = [](std::int64_t small, std::int64_t onBeat) {
        AccessCategoryCounts c;
        c.frames = small;
        c.small = small;
        c.onBeat = onBeat;
        return c;
    };
    struct Case {
        const char* name;
        AccessCategoryCountsByDirection counts;
        double duration;
        std::optional<CallRhythm> rhythm;
    };
    // A side takes the category with most beats and then has to pass on pace and on its share of
    // beats. In the first row 300 frames in 10 seconds are 30 a second with 160 of 300 on the
    // beat, and uplink has 25 a second with 130 / 250 = 0.52. 190 frames are 19 a second, too few,
    // and 149 of 300 is just under half. In the best-effort row 150 beats win over the 149 of
    // voice, but 150 frames are only 15 a second.
    const std::vector<Case> cases = {
        {"a call",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 160)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(250, 130)}}}},
         10,
         CallRhythm{{AccessCategory::voice, 30, 160.0 / 300}, {AccessCategory::voice, 25, 0.52}}},
        {"19 frames a second uplink",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 160)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(190, 130)}}}},
         10,
         std::nullopt},
        {"under half on the beat",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 149)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(250, 130)}}}},
         10,
         std::nullopt},
        {"no uplink",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 160)}}}},
         10,
         std::nullopt},
        {"video carries the call in one direction",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 10)}, {AccessCategory::video, voice(400, 300)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(250, 130)}}}},
         10,
         CallRhythm{{AccessCategory::video, 40, 0.75}, {AccessCategory::voice, 25, 0.52}}},
        // The category with most beats is judged alone, even when another would pass.
        {"most beats but too few a second",
         {{Direction::downlink, {{AccessCategory::bestEffort, voice(150, 150)}, {AccessCategory::voice, voice(300, 149)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(250, 130)}}}},
         10,
         std::nullopt},
        {"zero duration",
         {{Direction::downlink, {{AccessCategory::voice, voice(300, 160)}}},
          {Direction::uplink, {{AccessCategory::voice, voice(250, 130)}}}},
         0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions have to give a side, so one that fails or is absent makes the whole
        // result nullopt. A duration of 0 allows no rate and ends the same way.
        EXPECT_EQ(CallRhythm::detect(c.counts, c.duration), c.rhythm);
    }

    // Equal beats: the higher priority names the side.
    const AccessCategoryCountsByDirection tie{
        {Direction::downlink, {{AccessCategory::video, voice(300, 200)}, {AccessCategory::voice, voice(300, 200)}}}};
    // Judges one direction by itself, so the missing uplink does not matter as it would to
    // CallRhythm::detect. Both categories have 200 beats in 300 frames, which leaves priority to
    // decide.
    const auto side = CallRhythm::Side::detect(Direction::downlink, tie, 10);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->category, AccessCategory::voice);
}

TEST(AccessCategoryTest, TIDsNamesAndStoredForms) {
    struct Case {
        std::int64_t tid;
        std::optional<AccessCategory> category;
    };
    // -1 and 8 lie just outside the valid TIDs. The categories do not rise with the number: 1 and
    // 2 are background, while 0 and 3 on either side of them are best effort.
    const std::vector<Case> cases = {{-1, std::nullopt},
                                     {0, AccessCategory::bestEffort},
                                     {1, AccessCategory::background},
                                     {2, AccessCategory::background},
                                     {3, AccessCategory::bestEffort},
                                     {4, AccessCategory::video},
                                     {5, AccessCategory::video},
                                     {6, AccessCategory::voice},
                                     {7, AccessCategory::voice},
                                     {8, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tid);
        EXPECT_EQ(accessCategoryForTID(c.tid), c.category);
        if (c.category) {
            // The way back from category to TIDs. Two TIDs share a category, and this one may
            // stand in either place.
            const auto pair = tids(*c.category);
            EXPECT_TRUE(pair[0] == c.tid || pair[1] == c.tid);
        }
    }
    EXPECT_EQ(name(AccessCategory::bestEffort), "best effort");
    EXPECT_EQ(abbreviation(AccessCategory::background), "BK");
    // The stored form has a hyphen where name() has a space, so one cannot be used for the other.
    EXPECT_EQ(nlohmann::json(AccessCategory::bestEffort).dump(), R"("best-effort")");
    for (const auto category : allAccessCategories)
        EXPECT_EQ(nlohmann::json(category).get<AccessCategory>(), category);
    // The display name, a capital letter and a number. Stored forms are matched exactly, and a
    // value of the wrong type raises the same error as an unknown string.
    for (const auto* bad : {R"("best effort")", R"("Voice")", "3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<AccessCategory>(), JSONDecodingError);
    }
}

TEST(AccessCategoryTest, JSONOfCountsAndRhythm) {
    // Six different values in field order, so two fields swapped in the conversion would show.
    const AccessCategoryCounts counts{10, 2, 1200, 8, 5, 3};
    const nlohmann::json j = counts;
    // nlohmann::json sorts object keys, so the text does not follow the order of the fields.
    EXPECT_EQ(j.dump(), R"({"bytes":1200,"delivered":8,"frames":10,"onBeat":3,"retries":2,"small":5})");
    EXPECT_EQ(j.get<AccessCategoryCounts>(), counts);
    // Missing keys are an error and are not read as zeros.
    EXPECT_THROW(nlohmann::json::parse(R"({"frames":1})").get<AccessCategoryCounts>(), JSONDecodingError);

    const CallRhythm rhythm{{AccessCategory::voice, 30, 0.5}, {AccessCategory::video, 25, 0.75}};
    const nlohmann::json r = rhythm;
    EXPECT_EQ(r.dump(), R"({"downlink":{"category":"voice","onBeat":0.5,"perSecond":30.0},)"
                        R"("uplink":{"category":"video","onBeat":0.75,"perSecond":25.0}})");
    EXPECT_EQ(r.get<CallRhythm>(), rhythm);
    // The uplink side is missing, and a rhythm with one side cannot be read.
    EXPECT_THROW(nlohmann::json::parse(R"({"downlink":{"category":"voice","onBeat":0.5,"perSecond":30}})").get<CallRhythm>(),
                 JSONDecodingError);
}

} // namespace
} // namespace veltrane
