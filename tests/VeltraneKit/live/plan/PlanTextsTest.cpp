// The log texts of events, commands and updates, and the live update each plan update becomes.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

// Number alone is set, since the log line of a frame shows its radio and number and nothing else
// of it.
Frame numbered(std::int64_t number) {
    Frame frame;
    frame.number = number;
    return frame;
}
// Without a radio the texts show a dash in its place. The error appears in the remark of a failed
// hop, where a missing one is a dash too.
SweepHop hop(std::optional<Radio> radio, int frequency, bool ok = true, std::optional<std::string> error = std::nullopt) {
    SweepHop h;
    h.radio = radio;
    h.frequency = frequency;
    h.ok = ok;
    h.error = std::move(error);
    return h;
}
// The channel is fixed, so the cases vary the name alone: with "hall" the event's text ends in ",
// hall", and without a name it stops after 5500.
MistLocation place(std::optional<std::string> name) {
    MistLocation location;
    location.channel = channel(5500);
    location.name = std::move(name);
    return location;
}
// The two counters differ on purpose: a count of 1234 must print recv=1234, and a missing count
// must print recv=- and not fall back to 99.
CaptureStats received(std::optional<std::int64_t> count) {
    CaptureStats stats;
    stats.received = 99; // not what the line shows
    stats.interfaceReceived = count;
    return stats;
}

// An event has a log text in any case but a remark only where it is worth telling. Frames,
// analyzed frames, statistics, good hops, taken frames and ticks have none.
TEST(PlanTexts, Events) {
    struct Case {
        Event event;
        std::string logText;
        std::optional<std::string> remark;
    };
    // This serves two ends: as the expected remark it means that there is none, and inside an
    // event it is the missing reason or error, as in a capture that ended without one.
    const std::optional<std::string> none;
    // Where a remark exists it repeats the log text, except for a failed hop: there the log text
    // stays "hop capA 5500" and the remark adds "failed: busy".
    const std::vector<Case> cases{
        {Event::Frame{Radio::capA, numbered(7)}, "frame capA #7", none},
        {Event::Analyzed{Radio::capB, numbered(3)}, "analyzed capB #3", none},
        {Event::CaptureStats{Radio::capA, received(1234)}, "stats capA recv=1234", none},
        {Event::CaptureStats{Radio::capB, received(std::nullopt)}, "stats capB recv=-", none},
        {Event::Hop{hop(Radio::capB, 5180)}, "hop capB 5180", none},
        {Event::Hop{hop(std::nullopt, 5500, false)}, "hop - 5500", "hop - 5500 failed: -"},
        {Event::Hop{hop(Radio::capA, 5500, false, "busy")}, "hop capA 5500", "hop capA 5500 failed: busy"},
        {Event::Mist{place("hall")}, "Mist places the client on 5500, hall", "Mist places the client on 5500, hall"},
        {Event::Mist{place(std::nullopt)}, "Mist places the client on 5500", "Mist places the client on 5500"},
        {Event::Mist{std::nullopt}, "Mist places the client nowhere", "Mist places the client nowhere"},
        {Event::Target{RoamTarget{channel(5500), "hall", {}}}, "capB\u2019s target 5500, hall", "capB\u2019s target 5500, hall"},
        {Event::Target{std::nullopt}, "capB\u2019s target automatic", "capB\u2019s target automatic"},
        {Event::CaptureEnded{Radio::capA, "eof"}, "capture capA ended: eof", "capture capA ended: eof"},
        {Event::CaptureEnded{Radio::capB, none}, "capture capB ended", "capture capB ended"},
        {Event::Reached{M::mistChannel}, "reached mistChannel", "reached mistChannel"},
        {Event::SensorAnswered{Radio::capB, false}, "the sensor did not answer (capB)", "the sensor did not answer (capB)"},
        {Event::SensorAnswered{Radio::capA, true}, "the sensor answered (capA)", "the sensor answered (capA)"},
        {Event::TuneRefused{Radio::capA, SensorCommand::Tune{Radio::capA, 5180, 20, std::nullopt}, "Device busy"},
         "capA: the sensor refused 'sudo veltrane-radio tune capA 5180 20': Device busy",
         "capA: the sensor refused 'sudo veltrane-radio tune capA 5180 20': Device busy"},
        {Event::SweepEnded{Radio::capB, none}, "sweep capB ended", "sweep capB ended"},
        // "%.0f": ties to even, as printf rounds.
        {Event::Woke{12.5}, "the Mac woke after 12 s asleep", "the Mac woke after 12 s asleep"},
        {Event::Woke{13.5}, "the Mac woke after 14 s asleep", "the Mac woke after 14 s asleep"},
        {Event::LinkChecked{true}, "the sensor answered after the wake", "the sensor answered after the wake"},
        {Event::LinkChecked{false}, "the sensor did not answer after the wake", "the sensor did not answer after the wake"},
        {Event::RadioUp{Radio::capB, none}, "capB up again", "capB up again"},
        {Event::RadioUp{Radio::capA, "no device"}, "capA up failed: no device", "capA up failed: no device"},
        {Event::Start{}, "start", "start"},
        {Event::FramesTaken{}, "frames taken", none},
        {Event::Tick{}, "tick", none},
        {Event::Detached{}, "the sensor detached", "the sensor detached"},
        {Event::Dropped{}, "the connection to the sensor dropped: its recorder holds the captures",
         "the connection to the sensor dropped: its recorder holds the captures"},
        {Event::Reattached{}, "the sensor reattached", "the sensor reattached"},
        {Event::AddressesChanged{}, "the reference client has another address", "the reference client has another address"},
    };
    // The trace names the failing row by its expected text, as the rows share the two comparisons
    // below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logText);
        EXPECT_EQ(c.event.logText(), c.logText);
        EXPECT_EQ(c.event.remark(), c.remark);
    }
}

TEST(PlanTexts, Commands) {
    // Two searches are compared: this one has an address, so its end prints ap1, while one fresh
    // from beginning() has none and prints a dash.
    SessionMetadata::Search found = SessionMetadata::Search::beginning(1, 2);
    found.bssid = ap1;
    // The default values here and in the client search must leave no mark on the text: the deaf
    // line comes from the stretch alone, its window in seconds with three decimals, so 2.0004
    // prints as 2.000.
    SessionMetadata::DeafRadio deafRadio;
    SessionAnalyzer::ClientSearch clientSearch;
    struct Case {
        Command command;
        std::optional<std::string> text;
    };
    // A tune without a centre frequency leaves that place out and goes straight to the colon and
    // the reason. A tune command can also carry a sensor command other than a tune, and then the
    // text is that command's shell line with the reason after it. A capture's filter stays out of
    // the line; PrintTo adds it for failure messages.
    const std::vector<Case> cases{
        {tune(Radio::capA, 5180, 80, 5210, Reason::serving()), "tune capA 5180 80 5210: serving"},
        {tune(Radio::capB, 2437, 20, std::nullopt, "the same SSID on 2.4 GHz"), "tune capB 2437 20: the same SSID on 2.4 GHz"},
        {Command::Tune{SensorCommand::RadioUp{Radio::capA}, Reason("odd")},
         shellLine(SensorCommand::RadioUp{Radio::capA}) + ": odd"},
        {sweep(Radio::capA, {5180, 5500, 2437}), "sweep capA 5180 5500 2437"},
        {stopSweep(Radio::capB), "stop sweep capB"},
        {stopCapture(Radio::capA), "stop capture capA"},
        {capture(Radio::capB, Kind::context, "x"), "capture capB context"},
        {capture(Radio::capA, Kind::reconnect, "x"), "capture capA reconnect"},
        {checkSensor(Radio::capA), "check sensor capA"},
        {radioUp(Radio::capB), "up capB"},
        {mark(M::focus), std::nullopt},
        {Command::SearchStarted{found, clientSearch}, "search started"},
        {Command::SearchEnded{found, clientSearch}, "search ended: 02:00:00:00:0a:01"},
        {Command::SearchEnded{SessionMetadata::Search::beginning(1, 2), clientSearch}, "search ended: -"},
        {Command::Deaf{deafRadio, SessionAnalyzer::DeafStretch{Radio::capB, TimeWindow{1.0, 2.0004}, false}},
         "deaf capB 1.000-2.000"},
        {fail(LiveError::ConnectionDropped{Radio::capA}), "fail: The sensor connection dropped (capA)"},
        {warning("capB stays without a lock"), "warning: capB stays without a lock"},
        {stopCaptures(), "stop captures"},
        {checkLink(), "check link"},
        {finish(), "finish"},
    };
    for (const auto& c : cases) {
        // A mark is the one row without a log text, so it needs a label of its own in the trace.
        SCOPED_TRACE(c.text.value_or("mark"));
        EXPECT_EQ(c.command.logText(), c.text);
    }
}

TEST(PlanTexts, UpdatesAndTheLiveUpdatesTheyBecome) {
    // Made from channel numbers, these print as the frequency of the primary channel: 36 gives
    // 5000 + 5 * 36 = 5180, not the centre 5210, and 6 gives 2407 + 5 * 6 = 2437.
    const auto channel36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    const auto channel6 = ChannelInfo::make(Band::ghz24, 6, 20);
    LockProposal both;
    // The reasons of the locks do not show in the log line, which gives radio and frequency;
    // PrintTo adds them when a test fails.
    both.capA.emplace(Radio::capA, ap1, channel36, LockProposal::Reason::Serving{});
    both.capB.emplace(Radio::capB, ap2, channel6, LockProposal::Reason::OtherBand{Band::ghz24, false});
    // With capA empty the line must start at capB, without a stray comma: "locked capB 2437".
    const LockProposal capBOnly{std::nullopt, both.capB};
    // The leading 1 and 2 do not show in the text; the sweep's 5 does, and the held channel adds
    // ", holding 5180".
    const LiveSearch sweeping{1, 2, LiveSearch::Attempt::Sweep{5}, channel36};
    // The counterpart of the search above: no held channel, so no "holding" part, and a place
    // without a name, which shows as a dash and not as its channel 5500.
    const LiveSearch onMist{1, 2, LiveSearch::Attempt::Mist{place(std::nullopt)}, std::nullopt};
    struct Case {
        Update update;
        std::string text;
    };
    // Learned addresses are given as ap2, ap1 and must print in ascending order, ap1 first. An
    // empty proposal still prints "locked " with its trailing space.
    const std::vector<Case> cases{
        {Update::Discovered{ap1, channel36}, "discovered 02:00:00:00:0a:01 5180"},
        {Update::Searching{sweeping}, "searching sweep 5, holding 5180"},
        {Update::Searching{onMist}, "searching Mist -"},
        {Update::Locked{LockProposal{}}, "locked "},
        {Update::Locked{both}, "locked capA 5180, capB 2437"},
        {Update::Locked{capBOnly}, "locked capB 2437"},
        {Update::Context{Radio::capB, 7}, "context capB 7"},
        {Update::Learned{{ap2, ap1}}, "learned 02:00:00:00:0a:01 02:00:00:00:0b:02"},
        {Update::Reconnect{true}, "reconnect on"},
        {Update::Reconnect{false}, "reconnect off"},
        {Update::Hop{hop(std::nullopt, 2412)}, "hop - 2412"},
        {Update::Warning{"capB\u2019s sweep ended"}, "warning: capB\u2019s sweep ended"},
        {Update::RadioOut{Radio::capB, "gone"}, "capB out: gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.update.logText(), c.text);
        // Wrapped in a command, an update must keep its own text, with nothing added around it.
        EXPECT_EQ(update(c.update).logText(), c.text);
    }

    // From here on, std::get checks the kind of the live update, as it throws on another
    // alternative, and the comparison checks its content. Expected values with a comma inside
    // braces stand in parentheses, since the preprocessor would otherwise split the macro's
    // arguments there.
    EXPECT_EQ(std::get<LiveUpdate::Discovered>(Update(Update::Discovered{ap1, channel36}).liveUpdate().value),
              (LiveUpdate::Discovered{ap1, channel36}));
    EXPECT_EQ(std::get<LiveUpdate::Searching>(Update(Update::Searching{onMist}).liveUpdate().value),
              LiveUpdate::Searching{onMist});
    EXPECT_EQ(std::get<LiveUpdate::Locked>(Update(Update::Locked{both}).liveUpdate().value), LiveUpdate::Locked{both});
    EXPECT_EQ(std::get<LiveUpdate::Context>(Update(Update::Context{Radio::capB, 7}).liveUpdate().value),
              (LiveUpdate::Context{Radio::capB, 7}));
    EXPECT_EQ(std::get<LiveUpdate::Learned>(Update(Update::Learned{{ap1}}).liveUpdate().value), LiveUpdate::Learned{{ap1}});
    EXPECT_EQ(std::get<LiveUpdate::Reconnect>(Update(Update::Reconnect{true}).liveUpdate().value), LiveUpdate::Reconnect{true});
    // The frequency 1 is no real channel; the hop only has to come through unchanged.
    EXPECT_EQ(std::get<LiveUpdate::Hop>(Update(Update::Hop{hop(Radio::capA, 1)}).liveUpdate().value),
              LiveUpdate::Hop{hop(Radio::capA, 1)});
    EXPECT_EQ(std::get<LiveUpdate::Warning>(Update(Update::Warning{"w"}).liveUpdate().value), LiveUpdate::Warning{"w"});
    EXPECT_EQ(std::get<LiveUpdate::RadioOut>(Update(Update::RadioOut{Radio::capB, "r"}).liveUpdate().value),
              (LiveUpdate::RadioOut{Radio::capB, "r"}));
}

} // namespace
} // namespace veltrane::testing
