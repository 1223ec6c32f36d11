#include "events/ReauthRequests.hpp"

#include "host/Error.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"
#include "ReauthSeriesWalk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Request = ReauthRequests::Request;
using Series = ReauthRequests::Series;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress otherAP = mac("02:bb:00:00:00:01");
const std::set<MACAddress> clients{client};

// A protected QoS data frame from the AP whose encrypted body is `body` bytes: 26 bytes of QoS
// header and 8 of CCMP header around it, no radiotap header.
FrameBuilder shortFrame(double time, std::int64_t body, std::int64_t sequence) {
    return FrameBuilder::data(client, ap, ap).isProtected().length(26 + 8 + body).sequence(sequence).time(time);
}

FrameBuilder ackTo(MACAddress to, std::int64_t tsf) { return FrameBuilder(FrameType::ack).ra(to).tsf(tsf); }

// A request as the series see it.
Request request(double time, bool acknowledged = true, bool clientSent = false, std::int64_t length = 40,
                std::optional<std::int64_t> tid = 0, MACAddress from = ap) {
    return Request{time, from, tid, length, std::nullopt, acknowledged, clientSent};
}

std::vector<Request> at(const std::vector<double>& times) {
    std::vector<Request> run;
    for (const double t : times) run.push_back(request(t));
    return run;
}

enum class Shape { inOrder, shuffled, withOddTimes };

// Requests of two APs, three TIDs and two lengths, with steps around the limits the runs compare
// with (1 s gaps, 60 s of age), mostly acknowledged and unanswered so that series do form.
std::vector<Request> randomRequests(std::mt19937& random, std::size_t count, Shape shape) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const double steps[] = {0, 0, 0.3, 0.9, 1.0, 1.5, 2.0, 3.0, 4.5, 8.0, 20.0, 59.5, 61.0};
    const std::optional<std::int64_t> tids[] = {std::nullopt, 0, 5};
    std::vector<Request> requests;
    double time = 0;
    for (std::size_t k = 0; k < count; ++k) {
        time += steps[pick(static_cast<int>(std::size(steps)))];
        requests.push_back(request(time, pick(6) != 0, pick(8) == 0, pick(6) == 0 ? 38 : 40, tids[pick(3)],
                                   pick(4) == 0 ? otherAP : ap));
    }
    if (shape != Shape::inOrder)
        for (std::size_t k = 0; k + 1 < requests.size(); ++k)
            if (pick(4) == 0) std::swap(requests[k].time, requests[k + 1 + static_cast<std::size_t>(pick(static_cast<int>(std::min<std::size_t>(requests.size() - k - 1, 4))))].time);
    if (shape == Shape::withOddTimes && !requests.empty()) {
        const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (const double t : odd) requests[static_cast<std::size_t>(pick(static_cast<int>(requests.size())))].time = t;
    }
    return requests;
}

} // namespace

// The runs grown request by request give the series the walk over whole lists gave, for lists in
// order or not, times repeated, not numbers or infinite, and bounds anywhere.
TEST(ReauthRequests, SeriesAreWhatTheWalkOverEveryRunFound) {
    std::mt19937 random(29);
    constexpr double infinity = std::numeric_limits<double>::infinity();
    int found = 0;
    for (const Shape shape : {Shape::inOrder, Shape::shuffled, Shape::withOddTimes}) {
        for (int round = 0; round < 60; ++round) {
            const auto requests = randomRequests(random, 5 + static_cast<std::size_t>(round), shape);
            std::vector<double> bounds{-infinity, infinity, std::nan(""), -1};
            for (const auto& r : requests)
                for (const double shift : {-0.5, 0.0, 0.001, 30.0, 60.0, 61.0}) bounds.push_back(r.time + shift);
            for (const double from : {-infinity, bounds[5 + static_cast<std::size_t>(round) % (bounds.size() - 5)], std::nan("")}) {
                for (const double until : bounds) {
                    SCOPED_TRACE(::testing::Message() << "shape " << int(shape) << ", round " << round << ", from "
                                                      << from << ", until " << until);
                    for (const auto& who : {ap, otherAP}) {
                        const auto expected = walkedReauthSeries(who, requests, until, from);
                        EXPECT_EQ(ReauthRequests::series(who, requests, until, from), expected);
                        found += expected ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(found, 1000) << "most bounds hold a series";
}

// Asked between its requests, the runs give the latest series so far, as the walk gives it for the
// requests up to then.
TEST(ReauthRequests, RunsAnswerBetweenTheirRequests) {
    std::mt19937 random(31);
    int found = 0;
    for (int round = 0; round < 40; ++round) {
        auto requests = randomRequests(random, 10 + static_cast<std::size_t>(round) * 2, Shape::inOrder);
        for (auto& r : requests) r.ap = ap;
        ReauthRequests::Runs runs;
        for (std::size_t k = 0; k < requests.size(); ++k) {
            runs.add(requests[k]);
            const std::vector<Request> sofar(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            // Up to before the next request, which may come at the same time.
            const double next = k + 1 < requests.size() ? requests[k + 1].time : requests[k].time + 100;
            for (const double at : {requests[k].time + 0.001, requests[k].time + 60, requests[k].time + 60.5}) {
                if (!(at <= next)) continue;
                SCOPED_TRACE(::testing::Message() << "round " << round << ", request " << k << ", at " << at);
                const auto expected = walkedReauthSeries(ap, sofar, at, -std::numeric_limits<double>::infinity());
                EXPECT_EQ(runs.latest(at), expected);
                found += expected ? 1 : 0;
            }
        }
    }
    EXPECT_GT(found, 100);
}

TEST(ReauthRequests, WhichFramesAreRequests) {
    struct Case {
        const char* name;
        Frame frame;
        bool request;
    };
    const std::vector<Case> cases{
        {"43-byte body", shortFrame(1, 43, 1), true},
        {"44-byte body", shortFrame(1, 44, 1), false},
        {"unprotected", FrameBuilder::data(client, ap, ap).length(26 + 8 + 20).sequence(1).time(1), false},
        {"no sequence number", shortFrame(1, 20, 1).sequence(std::nullopt), false},
        {"QoS Null", shortFrame(1, 20, 1).typeSubtype(FrameType::qosNull), false},
        {"from the client", FrameBuilder::data(ap, client, ap).isProtected().length(54).sequence(1).time(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReauthRequests tracker;
        tracker.add(c.frame, clients, Radio::capA);
        EXPECT_EQ(tracker.requests->size(), c.request ? 1u : 0u);
    }
}

TEST(ReauthRequests, AnUnansweredReauthenticationSeries) {
    // The AP asks the client to reauthenticate; the client acknowledges every copy at the link
    // layer but never sends anything back, and the AP backs off: 1, 2, then 4 s. Then it gives up
    // and disconnects the client.
    ReauthRequests tracker(200);
    const std::vector<double> times{100.0, 101.0, 103.0, 107.0};
    std::int64_t sequence = 40;
    for (const double t : times) {
        const auto tsf = static_cast<std::int64_t>(t) * 1'000'000;
        tracker.add(shortFrame(t, 40, ++sequence).tid(0).tsf(tsf), clients, Radio::capA);
        tracker.add(ackTo(ap, tsf + 44), clients, Radio::capA);
        // The client's own traffic comes long after each request and answers none of them.
        tracker.add(FrameBuilder::data(ap, client, ap).isProtected().length(500).sequence(sequence).time(t + 0.5),
                    clients, Radio::capA);
    }
    ASSERT_EQ(tracker.requests->size(), 4u);
    for (const auto& r : *tracker.requests) {
        EXPECT_TRUE(r.acknowledged);
        EXPECT_FALSE(r.clientSent);
        EXPECT_EQ(r.length, 40);
        EXPECT_EQ(r.ap, ap);
    }

    const auto series = ReauthRequests::series(ap, *tracker.requests, 110.0, 90.0);
    ASSERT_TRUE(series);
    EXPECT_EQ(*series, (Series{100.0, 107.0, 4, 4, 0, 40, 1.0, 4.0}));
    // The disconnect's AP is another one, or the client associated after the requests: no series.
    EXPECT_FALSE(ReauthRequests::series(otherAP, *tracker.requests, 110.0, 90.0));
    EXPECT_FALSE(ReauthRequests::series(ap, *tracker.requests, 110.0, 108.0));
    // Bounds are exclusive: a request exactly at `from` is left out, leaving 3 with gaps 2 and 4.
    const auto fromFirst = ReauthRequests::series(ap, *tracker.requests, 110.0, 100.0);
    ASSERT_TRUE(fromFirst);
    EXPECT_EQ(fromFirst->count, 3);
    EXPECT_EQ(fromFirst->first, 101.0);
    EXPECT_EQ(ReauthRequests::series(ap, *tracker.requests, 107.0, 90.0)->count, 3);
}

TEST(ReauthRequests, RetriesAndAcknowledgements) {
    ReauthRequests tracker(200);
    tracker.add(shortFrame(1.0, 30, 7).tsf(1'000'000), clients, Radio::capA);
    tracker.add(ackTo(ap, 1'000'300), clients, Radio::capA); // too late
    tracker.add(shortFrame(1.01, 30, 7).retry().tsf(1'010'000), clients, Radio::capA);
    tracker.add(ackTo(ap, 1'010'000), clients, Radio::capB); // another radio's clock
    tracker.add(ackTo(otherAP, 1'010'020), clients, Radio::capA);
    EXPECT_FALSE((*tracker.requests)[0].acknowledged);
    tracker.add(ackTo(ap, 1'010'050), clients, Radio::capA);
    ASSERT_EQ(tracker.requests->size(), 1u); // the retry added nothing
    EXPECT_TRUE((*tracker.requests)[0].acknowledged);

    // A retry of a new sequence number is a new request; a frame without TSF never waits.
    tracker.add(shortFrame(2.0, 30, 8).retry(), clients, Radio::capA);
    tracker.add(ackTo(ap, 2'000'010), clients, Radio::capA);
    ASSERT_EQ(tracker.requests->size(), 2u);
    EXPECT_FALSE((*tracker.requests)[1].acknowledged);

    // A negative window acknowledges nothing and stops nothing.
    ReauthRequests negative(-5);
    negative.add(shortFrame(1.0, 30, 7).tsf(1'000'000), clients, Radio::capA);
    negative.add(ackTo(ap, 1'000'000), clients, Radio::capA);
    negative.add(shortFrame(2.0, 30, 8), clients, Radio::capA);
    ASSERT_EQ(negative.requests->size(), 2u);
    EXPECT_FALSE((*negative.requests)[0].acknowledged);
}

TEST(ReauthRequests, AClientFrameAnswersTheRequestsJustBeforeIt) {
    ReauthRequests tracker;
    tracker.add(shortFrame(5.0, 30, 1), clients, Radio::capA);
    tracker.add(shortFrame(10.0, 30, 2), clients, Radio::capA);
    tracker.add(shortFrame(10.02, 30, 3), clients, Radio::capA);
    tracker.add(shortFrame(10.2, 30, 4), clients, Radio::capA); // after the client's frame
    tracker.add(FrameBuilder::data(ap, client, ap).sequence(9).time(10.07), clients, Radio::capA);
    const auto& r = *tracker.requests;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FALSE(r[0].clientSent);
    EXPECT_TRUE(r[1].clientSent);
    EXPECT_TRUE(r[2].clientSent);
    EXPECT_FALSE(r[3].clientSent);

    // 0.2 s after the last request: nothing, and the walk stops there.
    ReauthRequests late;
    late.add(shortFrame(10.0, 30, 2), clients, Radio::capA);
    late.add(shortFrame(10.5, 30, 3), clients, Radio::capA);
    late.add(FrameBuilder::data(ap, client, ap).sequence(9).time(10.7), clients, Radio::capA);
    EXPECT_FALSE((*late.requests)[0].clientSent);
    EXPECT_FALSE((*late.requests)[1].clientSent);
    // A null frame from the client answers nothing.
    late.add(FrameBuilder::data(ap, client, ap, FrameType::nullData).time(10.55), clients, Radio::capA);
    EXPECT_FALSE((*late.requests)[1].clientSent);
}

TEST(ReauthRequests, WhenARunMakesASeries) {
    struct Case {
        const char* name;
        std::vector<Request> run;
        double at;
        bool series;
        double firstGap = 0, longestGap = 0;
    };
    auto answered = at({0, 1, 3, 7});
    answered[1].clientSent = true;
    answered[2].acknowledged = false;
    const std::vector<Case> cases{
        {"gaps 1, 2, 4", at({0, 1, 3, 7}), 10, true, 1, 4},
        {"even gaps", at({0, 2, 4, 6}), 10, false},
        {"no gap of a second", at({0, 0.5, 1.0}), 10, true, 0, 0},
        {"one gap", at({0, 0.5, 5.0}), 10, true, 4.5, 4.5},
        {"two unanswered", at({0, 0.5}), 10, false},
        {"only two of four unanswered", answered, 10, false},
        {"last request 61 s ago", at({0, 1, 3, 7}), 68, false},
        {"last request 60 s ago", at({0, 1, 3, 7}), 67, true, 1, 4},
        {"empty run", {}, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto series = Series::make(c.run, c.at);
        ASSERT_EQ(series.has_value(), c.series);
        if (!series) continue;
        EXPECT_EQ(series->count, static_cast<std::int64_t>(c.run.size()));
        EXPECT_DOUBLE_EQ(series->firstGap, c.firstGap);
        EXPECT_DOUBLE_EQ(series->longestGap, c.longestGap);
    }
}

TEST(ReauthRequests, RunsSplitByLengthTIDAndAge) {
    // TID 0: three 40-byte requests, then a 38-byte run; TID 5 interleaved; a late TID 0 run.
    std::vector<Request> requests{
        request(0, true, false, 40, 0),  request(1, true, false, 40, 0),  request(2.5, true, false, 40, 5),
        request(3, true, false, 40, 0),  request(4, true, false, 38, 0),  request(4.5, true, false, 40, 5),
        request(6, true, false, 38, 0),  request(6.5, true, false, 40, 5), request(9, true, false, 38, 0),
        request(13, true, false, 40, std::nullopt), request(20, true, false, 40, std::nullopt),
        request(81, true, false, 40, std::nullopt),
    };
    // At 15: TID 0 / 40 bytes (0..3) and TID 0 / 38 bytes (4..9) make series, TID 5 (even gaps of 2 s)
    // none; the 38-byte run ends last.
    const auto latest = ReauthRequests::series(ap, requests, 15, -std::numeric_limits<double>::infinity());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->length, 38);
    EXPECT_EQ(latest->first, 4.0);
    EXPECT_EQ(latest->last, 9.0);
    EXPECT_EQ(latest->tid, 0);

    // At 100: only the requests without a TID remain young enough, and the one 61 s after its
    // predecessor starts a run of its own, too short for a series.
    EXPECT_FALSE(ReauthRequests::series(ap, requests, 100, 0.5));
    // At 25 the empty-TID run 13, 20 has only two requests; the 38-byte run still wins.
    EXPECT_EQ(ReauthRequests::series(ap, requests, 25, -1)->length, 38);
}

TEST(ReauthRequests, SeriesJSON) {
    const Series series{100.0, 107.0, 4, 4, 0, 40, 1.0, 4.0};
    const auto json = nlohmann::json(series);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"first": 100.0, "last": 107.0, "count": 4, "unanswered": 4, "tid": 0,
                                              "length": 40, "firstGap": 1.0, "longestGap": 4.0})"));
    EXPECT_EQ(json.get<Series>(), series);

    Series noTID = series;
    noTID.tid.reset();
    const auto withoutTID = nlohmann::json(noTID);
    EXPECT_FALSE(withoutTID.contains("tid"));
    EXPECT_EQ(withoutTID.get<Series>(), noTID);

    for (const char* key : {"first", "count", "length", "longestGap"}) {
        SCOPED_TRACE(key);
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<Series>(), JSONDecodingError);
    }
    auto fractional = json;
    fractional["count"] = 4.5;
    EXPECT_THROW(fractional.get<Series>(), JSONDecodingError);
}
