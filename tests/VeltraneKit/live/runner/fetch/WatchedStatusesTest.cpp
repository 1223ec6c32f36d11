/*
 * Runs two pieces of LiveSession over tables of cases, with no sensor or session behind them. One
 * turns a list of watched BSS entries into a BSSID for each radio and a set of serving radios, the
 * other cuts a log's text down to the statuses that matter from a given time on. SCOPED_TRACE puts
 * the case's name into a failure.
 */
#include "live/runner/LiveSession.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using WatchedBSS = SessionMetadata::Detachment::WatchedBSS;

TEST(LiveSessionWatched, TheLastEntryOfARadioWinsAndAnyServingOneCounts) {
    const auto a = tk::mac("02:aa:00:00:00:01"), b = tk::mac("02:aa:00:00:00:02"), c = tk::mac("02:aa:00:00:00:03");
    struct Case {
        const char* name;
        std::optional<std::vector<WatchedBSS>> list;
        std::map<Radio, MACAddress> bssids;
        std::set<Radio> serving;
    };
    // The two results follow different rules. In "capA twice" the second entry replaces address a
    // with b, yet capA stays in the serving set because the first entry was serving.
    const Case cases[] = {
        {"absent", std::nullopt, {}, {}},
        {"empty", std::vector<WatchedBSS>{}, {}, {}},
        {"capA twice", std::vector<WatchedBSS>{{Radio::capA, a, true}, {Radio::capA, b, false}}, {{Radio::capA, b}},
         {Radio::capA}},
        {"both radios", std::vector<WatchedBSS>{{Radio::capB, c, false}, {Radio::capA, a, true}},
         {{Radio::capA, a}, {Radio::capB, c}}, {Radio::capA}},
    };
    // Inside the loop c is the case and hides the address c above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LiveSession::Watched watched(c.list);
        EXPECT_EQ(watched.bssids, c.bssids);
        EXPECT_EQ(watched.serving, c.serving);
    }
}

TEST(LiveSessionFetchedStatuses, KeepsTheStretchFromSinceWithTheStartsThatLeadIntoIt) {
    const auto start = CaptureStatus::parse("start iface=capA insns=97 kernel_filter=yes usb=5000");
    const auto stats100 = CaptureStatus::parse("stats ts=100 recv=10 written=10");
    const auto end160 = CaptureStatus::parse("end ts=160 recv=20 written=20");
    const auto stats200 = CaptureStatus::parse("stats ts=200 recv=30 written=30");
    const auto untimed = CaptureStatus::parse("stats recv=5 written=5");
    // The start leads into stats100 across the warning line between them. Since 90 keeps stats100
    // and so its start; since 120 drops stats100, and the start goes with it.
    const std::string story = "start iface=capA insns=97 kernel_filter=yes usb=5000\n"
                              "capture warning: something odd\n"
                              "stats ts=100 recv=10 written=10\n"
                              "\n"
                              "end ts=160 recv=20 written=20\n";
    const std::string trailingStart = "stats ts=200 recv=30 written=30\n"
                                      "start iface=capA insns=97 kernel_filter=yes usb=5000\n";
    const std::string startsOnly = "start iface=capA insns=97 kernel_filter=yes usb=5000\nhello\n";
    const std::string withUntimed = "start iface=capA insns=97 kernel_filter=yes usb=5000\nstats recv=5 written=5\n";
    // Minus infinity lies before any time, so no timed line is cut off.
    const auto none = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string log;
        double since;
        std::vector<CaptureStatus> kept;
    };
    // A start is kept for the statistics around it, not for itself: without any statistics or end
    // line the result is empty, even with no bound. A statistics line without a time can't be
    // compared with the bound, so it stays even at 1e12 and brings its start along.
    const Case cases[] = {
        {"since 120", story, 120, {end160}},
        {"since 90", story, 90, {start, stats100, end160}},
        {"a trailing start, since 150", trailingStart, 150, {stats200}},
        {"a trailing start, no bound", trailingStart, none, {stats200, start}},
        {"starts and messages only", startsOnly, 0, {}},
        {"starts and messages only, no bound", startsOnly, none, {}},
        {"a statistics line without a time", withUntimed, 1e12, {start, untimed}},
        {"empty", "", none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveSession::fetchedStatuses(c.log, c.since), c.kept);
    }
}

} // namespace
} // namespace veltrane
