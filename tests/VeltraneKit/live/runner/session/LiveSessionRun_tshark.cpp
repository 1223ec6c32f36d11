// A whole live session over the simulated sensor and the pinned tshark: a client joins the first
// of two access points, the plan finds it and follows it, and the owner's stop ends the session
// with everything the analyzer took in the new recording's files.

#include "KitJoin.hpp"
#include "SessionFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using namespace veltrane::testing::kitjoin;

// Near 1.7e9 s a double has steps of about 0.24 µs, so the comparisons of record times below allow
// 1e-6 instead of asking for equality.
double seconds(const PcapRecord& record) { return static_cast<double>(record.nanoseconds) / 1e9; }

// A session over the kit folder, recording into a fresh folder, on this computer's clock.
struct KitSession {
    // Members are destroyed from the last to the first, so the session goes before the clock and
    // the two folders it works with.
    TempFolder kit;
    TempFolder recording;
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    // Empty until the constructor's body fills it, because the kit folder has to be written and
    // the options set first.
    std::optional<LiveSession> session;

    explicit KitSession(const std::string& tshark) {
        writeFolder(kit.path);
        // The recording plays ten times as fast as this computer's clock: its minute takes about 6
        // s, and the client joins after about 1 s.
        auto link = std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10);
        LiveOptions options(client());
        options.claim.session = "e2e";
        // Capturing begins on the first access point's channel, and the sweep covers the channels
        // of both.
        options.channel = SweepChannel{5180, 20, std::nullopt};
        options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
        options.record = RecordingReservation::create(recording.path / "live");
        session.emplace(link, std::make_shared<TsharkDecoder>(tshark, true), options, clock);
    }
    // Has to name the same folder as the reservation in the constructor.
    SessionDirectory folder() const { return SessionDirectory(recording.path / "live"); }
};

// Both radio and kind count, since a session also announces captures that are no focus, and ones
// on the other radio.
bool followsOnCapA(const LiveUpdate& update) {
    const auto* capturing = std::get_if<LiveUpdate::Capturing>(&update.value);
    return capturing && capturing->radio == Radio::capA && capturing->kind == SessionMetadata::Capture::Kind::focus;
}

} // namespace

TEST(LiveSessionRun, FindsTheClientFollowsItAndRecordsEveryFrameItAnalyzed) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // Made before the session, so that its thread count is the one from before the session's own
    // threads.
    const Leftovers leftovers;
    KitSession kit(*tshark);

    std::vector<LiveUpdate> updates;
    std::string error;
    bool focused = false;
    {
        auto stream = kit.session->updates();
        try {
            // Reading goes on after the stop, as the updates still to come include the final one.
            // Snapshots from before the focus do not stop the session, and a further one after it
            // just calls stop again.
            while (auto update = stream.receive()) {
                // A tick of the focus, then the owner's stop.
                if (focused && std::holds_alternative<LiveUpdate::Snapshot>(update->value)) kit.session->stop();
                focused = focused || followsOnCapA(*update);
                updates.push_back(std::move(*update));
            }
        } catch (const std::exception& e) {
            // Kept as text, so that a failing stream shows its message in the check below and does
            // not leave the test at once.
            error = e.what();
        }
    }
    EXPECT_EQ(error, "");
    ASSERT_TRUE(focused) << "the plan never followed the client";
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Radios>(updates[0].value));
    // The kind is in no argument and cannot be deduced, hence the calls through operator() with
    // the type spelled out.
    const auto count = [&]<class Kind>() {
        return std::count_if(updates.begin(), updates.end(),
                             [](const LiveUpdate& u) { return std::holds_alternative<Kind>(u.value); });
    };
    EXPECT_EQ(count.operator()<LiveUpdate::Discovered>(), 1);
    EXPECT_GE(count.operator()<LiveUpdate::Locked>(), 1);
    EXPECT_GE(count.operator()<LiveUpdate::Snapshot>(), 1);
    ASSERT_TRUE(std::holds_alternative<LiveUpdate::Finished>(updates.back().value));
    const auto& finished = std::get<LiveUpdate::Finished>(updates.back().value);
    const auto& discovered = std::get<LiveUpdate::Discovered>(
        std::find_if(updates.begin(), updates.end(),
                     [](const LiveUpdate& u) { return std::holds_alternative<LiveUpdate::Discovered>(u.value); })
            ->value);
    // Both access points carry the same network name, so only the address shows that the plan
    // found the one the client joined.
    EXPECT_EQ(discovered.bssid, ap1());

    const SessionDirectory folder = kit.folder();
    // session.json is the final metadata; each radio's file holds at least what the analyzer
    // took, from its first frame on, and the client's events point at their own records, in the
    // order the analyzer took them.
    const auto written = folder.readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, finished.metadata);
    EXPECT_TRUE(written->ended);
    EXPECT_FALSE(written->failure);
    for (const Radio radio : {Radio::capA, Radio::capB}) {
        SCOPED_TRACE(rawValue(radio));
        const auto* summary = finished.analyzer.frames.find(radio);
        // A radio that gave the analyzer no frames has nothing to compare; for capA the check
        // after the loop rules that out.
        if (!summary || summary->frames == 0) continue;
        const auto& analyzed = *summary;
        const auto pcap = folder.readPcap(radio);
        ASSERT_TRUE(pcap);
        const auto& records = pcap->records;
        // The file may hold more than the analyzer took, so the count and the last time are lower
        // bounds, while the first frame has to be the same.
        ASSERT_GE(static_cast<std::int64_t>(records.size()), analyzed.frames);
        ASSERT_TRUE(analyzed.firstTime && analyzed.lastTime);
        EXPECT_NEAR(*analyzed.firstTime, seconds(records.front()), 1e-6);
        EXPECT_LE(*analyzed.lastTime, seconds(records.back()) + 1e-6);
    }
    ASSERT_TRUE(finished.analyzer.frames.find(Radio::capA));
    EXPECT_GT(finished.analyzer.frames.find(Radio::capA)->frames, 0);
    ASSERT_TRUE(finished.analyzer.client);
    const auto pcapA = folder.readPcap(Radio::capA);
    ASSERT_TRUE(pcapA);
    const auto& events = finished.analyzer.client->events();
    EXPECT_GT(events.size(), 0U);
    // Frame numbers count from 1, so frame 1 is records[0]. Starting from 0 and asking for strict
    // growth keeps the index from going below zero and also rules out repeated or swapped events.
    std::int64_t previous = 0;
    for (const auto& event : events) {
        ASSERT_GT(event.frame, previous);
        previous = event.frame;
        ASSERT_LE(event.frame, static_cast<std::int64_t>(pcapA->records.size()));
        EXPECT_NEAR(seconds(pcapA->records[static_cast<std::size_t>(event.frame - 1)]), event.time, 1e-6);
    }

    // The session object still exists here, so its children and threads must have gone through the
    // stop and not through its destructor.
    leftovers.expectNone();
}

TEST(LiveSessionRun, AConsumerThatGoesAwayEndsTheRunQuietly) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const Leftovers leftovers;
    KitSession kit(*tshark);

    auto stream = kit.session->updates();
    bool focused = false;
    while (auto update = stream.receive()) {
        focused = focused || followsOnCapA(*update);
        // Leaves at the first focus capture, while the session is still at work and nobody has
        // called stop.
        if (focused) break;
    }
    ASSERT_TRUE(focused);
    stream.cancel();
    EXPECT_FALSE(stream.receive()); // nothing more

    // With the stream cancelled no final update can be received, so the end is read from
    // session.json. The session object is still alive, so its destructor cannot be what ended the
    // run.
    expectEndedQuietly(kit.folder());
    leftovers.expectNone();
}
