/*
 * Checks the delay facts first from frames run through the real analyzer, then from histograms and
 * wake bursts made by hand. Link joins a client, and the analyzer turns its doze, retries and
 * pause into the histograms and wakes that DelayFacts::collect reduces to figures. The values made
 * by hand reach edge cases such as a count larger than its bins hold. The last test covers the
 * JSON form.
 */
#include "hints/facts/DelayFacts.hpp"

#include "analysis/BlockAckCounts.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "../../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
namespace FrameType = testing::FrameType;

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:00:00:00:00:aa");

struct Link {
    LinkAnalyzer analyzer{{client}, EngineConfiguration::defaults()};
    std::int64_t number = 0;
    std::int64_t sequence = 0;

    // A frame built without a sequence number gets the next one only if its typeSubtype is below
    // 16, a management frame; others stay as built.
    void add(const FrameBuilder& builder) {
        auto frame = builder.build();
        frame.number = ++number;
        if (!frame.sequence && frame.typeSubtype < 16) frame.sequence = ++sequence;
        analyzer.add(frame, std::nullopt, nullptr);
    }

    // Authentication, association and the four-way handshake, over by t + 0.016. The AID given
    // here is the bit a later beacon must set to flag traffic for this client.
    void join(double t, std::int64_t aid) {
        Elements elements;
        elements.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::authentication, ap, client, ap).authentication(0, 1).time(t));
        add(FrameBuilder::management(FrameType::authentication, client, ap, ap).authentication(0, 2).statusCode(0).time(t + 0.001));
        add(FrameBuilder::management(FrameType::associationRequest, ap, client, ap, elements).akmSuites({2}).time(t + 0.002));
        add(FrameBuilder::management(FrameType::associationResponse, client, ap, ap).statusCode(0).aid(aid).time(t + 0.003));
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int i = 0; i < 4; ++i) {
            const bool fromAP = i % 2 == 0;
            add(FrameBuilder::data(fromAP ? client : ap, fromAP ? ap : client, ap, FrameType::qosData)
                    .eapolKey(keys[i], i < 2 ? 1 : 2)
                    .sequence(10 + i)
                    .time(t + 0.010 + 0.002 * i));
        }
    }
};

// Entries of set are offsets from start, not sequence numbers, and must be 0 to 63, as the map has
// 8 bytes. {0, 1, 2, 3, 6} from 100 makes the first byte 0x4F: 100 to 103 and 106 arrived, 104 and
// 105 did not.
FrameBuilder clientBA(double time, std::int64_t start, std::initializer_list<int> set) {
    std::vector<std::uint8_t> bits(8, 0);
    for (const int bit : set) bits[std::size_t(bit / 8)] |= std::uint8_t(1u << (bit % 8));
    return std::move(FrameBuilder(FrameType::blockAck).time(time).ra(ap).ta(client).compressedBlockAck(0, start, bits));
}

// The count is summed from the bins, but longest is taken as given and need not agree with them,
// which the edge cases below use.
DelayHistogram histogram(std::vector<std::uint32_t> counts, double longest) {
    DelayHistogram h;
    h.counts = std::move(counts);
    h.counts.resize(DelayHistogram::binCount);
    for (const auto c : h.counts) h.count += c;
    h.longest = longest;
    return h;
}

WakeBurst wake(double time, double doze, std::int64_t delivered = 0) {
    auto burst = WakeBurst::make(time, time + 0.1, doze);
    burst.delivered = delivered;
    return burst;
}

} // namespace

TEST(DelayFactsTest, CollectsADozeRetriesAndAGapFromTheRealAnalyzer) {
    Link link;
    link.join(0.0, 4);
    TrafficIndication flagged;
    flagged.offset = 0;
    flagged.bitmap = {0x10}; // AID 4
    // The doze lasts until the null frame without power management at 1.3, so 0.3 s. The beacon at
    // 1.1 announces a held frame that arrives at 1.35, a delay of 0.25 s.
    link.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).powerManagement().time(1.0));
    link.add(FrameBuilder::beacon(ap).tim(flagged).time(1.1));
    link.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(1.3));
    link.add(FrameBuilder::data(client, ap, ap).sequence(50).time(1.35));
    // The client's Block Acks: MPDUs 104 and 105 missing, then delivered 0.25 s later; then a run
    // of deliveries with a pause inside it.
    link.add(clientBA(4.0, 100, {0, 1, 2, 3, 6}));
    link.add(clientBA(4.25, 104, {0, 1}));
    // 106 is already acknowledged, so the run starts at 107 and each Block Ack delivers one new
    // frame. The step from 4.4 to 4.9 is the longest gap.
    std::int64_t next = 107;
    for (const double t : {4.3, 4.35, 4.4, 4.9, 4.95, 5.0}) link.add(clientBA(t, next++, {0}));

    const auto& state = link.analyzer.state();
    const auto& wakes = *state.blockAcks->wakes;
    const auto facts = DelayFacts::collect(state, std::nullopt, wakes, 0, 60);
    ASSERT_TRUE(facts);
    ASSERT_TRUE(facts->powerSave);
    EXPECT_EQ(facts->powerSave->count, 1);
    EXPECT_NEAR(facts->powerSave->p95, 0.25, 1e-9);
    EXPECT_EQ(facts->wakes, std::int64_t(wakes.size()));
    EXPECT_FALSE(facts->afterWakes);
    ASSERT_EQ(facts->wakes, 1);
    EXPECT_NEAR(*facts->medianDoze, 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(*facts->wakesPerMinute, 1.0);
    ASSERT_EQ(facts->retry.size(), 1u);
    // The client's Block Acks answer frames from the AP, so their delays are downlink.
    const auto& retried = facts->retry.at(Direction::downlink);
    EXPECT_EQ(retried.count, 2);
    EXPECT_NEAR(retried.p95, 0.25, 1e-9);
    ASSERT_EQ(facts->gap.size(), 1u);
    EXPECT_NEAR(facts->gap.at(Direction::downlink).longest, 0.5, 1e-9);
    EXPECT_EQ(formatDelay(retried), "250 ms \u00b7 250 ms \u00b7 2");

    // A window after the doze keeps the retries and gaps but not the held frame.
    const auto later = DelayFacts::collect(state, TimeWindow{3.5, 6}, {}, 0, 2.5);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->powerSave);
    EXPECT_EQ(later->retry.at(Direction::downlink).count, 2);

    // A window without any of it gives nothing.
    EXPECT_FALSE(DelayFacts::collect(state, TimeWindow{100, 200}, {}, 0, 100));
}

TEST(DelayFactsTest, FiguresFromTheBins) {
    struct Case {
        DelayHistogram histogram;
        std::optional<double> p95;
    };
    // The p95 is the upper edge of the bin where 95 % of the count is reached, but at most the
    // longest delay. For 19 delays in the fifth bin and one higher up, the rank is 0.95 × 20 = 19,
    // so the edge of 4 ms is taken, or 3 ms when that is the longest. Without delays there are no
    // figures, whatever longest says.
    const std::vector<Case> cases{
        {histogram({1}, 0.0004), 0.0004},
        {histogram({1}, 0.5), 0.001},
        {histogram({0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 1}, 0.03), 0.004},
        {histogram({0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 1}, 0.003), 0.003},
        {histogram({}, 0.2), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto figures = DelayFacts::Figures::of(&c.histogram);
        ASSERT_EQ(figures.has_value(), c.p95.has_value());
        if (figures) {
            EXPECT_DOUBLE_EQ(figures->p95, *c.p95);
            EXPECT_EQ(figures->count, c.histogram.count);
        }
    }
    // Bins that never reach the rank: the longest delay.
    auto short_ = histogram({1}, 7.0);
    short_.count = 10;
    EXPECT_EQ(DelayFacts::Figures::of(&short_)->p95, 7.0);
    EXPECT_FALSE(DelayFacts::Figures::of(nullptr));
}

TEST(DelayFactsTest, WakesDozesAndShares) {
    const LayerTwoDelays::Histograms none;
    const std::vector<WakeBurst> four{wake(1, 0.1, 5), wake(2, 0.4, 5), wake(3, 0.2), wake(4, 0.3)};
    const auto facts = DelayFacts::collect(none, four, 4, 30);
    ASSERT_TRUE(facts);
    // Sorted, the middle dozes are 0.2 and 0.3, and their mean is taken. In order of time the
    // middle two would give 0.3.
    EXPECT_DOUBLE_EQ(*facts->medianDoze, 0.25);
    EXPECT_DOUBLE_EQ(*facts->wakesPerMinute, 8.0);
    // The wakes delivered 10 against a total of 4, so the share is held at 1 instead of 2.5.
    EXPECT_EQ(facts->afterWakes, 1.0);

    const std::vector<WakeBurst> three{wake(1, 0.1), wake(2, 0.1), wake(3, 0.1)};
    EXPECT_DOUBLE_EQ(*DelayFacts::collect(none, three, 0, 30)->wakesPerMinute, 6.0);
    // A length of 0 gives no rate, since it would divide by zero, but the other facts remain.
    EXPECT_FALSE(DelayFacts::collect(none, three, 0, 0)->wakesPerMinute);

    const std::vector<WakeBurst> one{wake(1, 0.5)};
    const auto alone = DelayFacts::collect(none, one, 0, 10);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->wakes, 1);
    EXPECT_FALSE(alone->powerSave);
    EXPECT_TRUE(alone->retry.empty() && alone->gap.empty());
    // Without wakes, neither a total of 10 nor, below, a histogram with no delays in it is enough
    // to make facts.
    EXPECT_FALSE(DelayFacts::collect(none, {}, 10, 10));
    EXPECT_FALSE(DelayFacts::collect({{DelayKey{DelayKind::gap, Direction::uplink}, DelayHistogram{}}}, {}, 0, 10));
}

TEST(DelayFactsTest, JSONRoundTripWithKeyedArrays) {
    DelayFacts facts;
    facts.retry[Direction::uplink] = {0.004, 0.01, 3};
    facts.wakes = 2;
    const nlohmann::json j = facts;
    // A map keyed by direction becomes one flat array of key and value in turn, and an empty map
    // an empty array. An absent figure gets no key and is absent again when read back.
    EXPECT_EQ(j.at("retry"), nlohmann::json::parse(R"(["uplink", {"p95": 0.004, "longest": 0.01, "count": 3}])"));
    EXPECT_EQ(j.at("gap"), nlohmann::json::array());
    EXPECT_FALSE(j.contains("powerSave"));
    EXPECT_EQ(j.get<DelayFacts>(), facts);
}

} // namespace veltrane
