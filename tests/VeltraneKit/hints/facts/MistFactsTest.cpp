// The Mist facts of a window: which AP reads, IP-service and AP events it keeps, and the shares
// and counts made of Mist's numbers. Every clock here has an offset other than 0, so that a time
// moved the wrong way between the two clocks shows.

#include "hints/facts/HintFacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrane;

namespace {

const MACAddress ap = *MACAddress::parse("02:00:00:00:01:00");
const MACAddress otherAP = *MACAddress::parse("02:00:00:00:02:00");

// Sensor clock 2 s ahead of the Mac's everywhere.
ClockModel ahead() { return ClockModel({ClockOffset{2.0, 0.01, 0}, ClockOffset{2.0, 0.01, 100000}}); }

MistAPRead read(double time, std::optional<MACAddress> mac = ap) {
    MistAPRead read;
    read.time = time;
    read.mac = mac;
    read.bssid = mac;
    return read;
}

std::vector<double> times(const std::optional<std::vector<MistAPRead>>& reads) {
    std::vector<double> out;
    if (reads)
        for (const auto& r : *reads) out.push_back(r.time);
    return out;
}

SessionAnalyzer emptySession() { return SessionAnalyzer(std::nullopt, std::nullopt); }

} // namespace

TEST(MistFactsTest, APReadsBracketTheWindowEnd) {
    const auto session = emptySession();
    const ClockModel clock = ahead();
    struct Case {
        std::vector<double> reads;
        double end; // Mac clock
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0, 50, 120, 200}, 210, {50, 200}},
        // No read is 110 s older than the current one: the oldest read of the AP stands in.
        {{0, 100}, 150, {0, 100}},
        {{100, 200}, 50, {100}},
        {{100}, 100, {100}},
    };
    for (const auto& c : cases) {
        MistView view;
        for (const double t : c.reads) view.apReads.push_back(read(t));
        const TimeWindow window{c.end - 60 + 2, c.end + 2};
        EXPECT_EQ(times(HintFacts::collectAPReads(&view, window, clock, ap, session, nullptr)), c.expected)
            << "window end " << c.end;
    }
}

TEST(MistFactsTest, APReadsKeepTheServingAPOnly) {
    const auto session = emptySession();
    MistView view;
    view.apReads = {read(10, otherAP), read(20), read(30, otherAP)};
    // A radio address one hexadecimal digit off the BSSID is the same AP.
    MistAPRead radio = read(40, std::nullopt);
    radio.radios = {*MACAddress::parse("02:00:00:00:01:0c")};
    view.apReads.push_back(radio);
    EXPECT_EQ(times(HintFacts::collectAPReads(&view, std::nullopt, ahead(), ap, session, nullptr)),
              (std::vector<double>{20, 40}));
    EXPECT_EQ(times(HintFacts::collectAPReads(&view, std::nullopt, ahead(), std::nullopt, session, nullptr)),
              (std::vector<double>{10, 20, 30, 40}));
    // The current read's earlier read has the same AP address: absent ones count as one.
    EXPECT_EQ(times(HintFacts::collectAPReads(&view, TimeWindow{0, 200}, ahead(), std::nullopt, session, nullptr)),
              (std::vector<double>{40}));
    EXPECT_FALSE(HintFacts::collectAPReads(nullptr, std::nullopt, ahead(), ap, session, nullptr));
}

TEST(MistFactsTest, DescribesByAddressOrRadioFamily) {
    const BSSTable table;
    const auto radioRead = [](const char* radio) {
        MistAPRead r;
        r.radios = {*MACAddress::parse(radio)};
        return r;
    };
    EXPECT_TRUE(HintFacts::describes(read(0), ap, table, nullptr));
    EXPECT_FALSE(HintFacts::describes(read(0, otherAP), ap, table, nullptr));
    EXPECT_TRUE(HintFacts::describes(radioRead("02:00:00:00:01:0f"), ap, table, nullptr));
    EXPECT_TRUE(HintFacts::describes(radioRead("06:00:00:00:01:00"), ap, table, nullptr));
    EXPECT_FALSE(HintFacts::describes(radioRead("06:00:00:00:01:01"), ap, table, nullptr));
}

TEST(MistFactsTest, IPServicesOnTheSensorClock) {
    MistView view;
    const auto service = [](double time, std::optional<double> since) {
        MistView::IPService s;
        s.time = time;
        s.sinceAssociation = since;
        return s;
    };
    // Mac times; the sensor clock is 2 s ahead.
    view.ipServices = {service(98, std::nullopt), service(99, std::nullopt), service(148, std::nullopt),
                       service(149, std::nullopt), service(178, 30), service(179, 30)};
    const auto kept = [&](std::optional<TimeWindow> window) {
        std::vector<double> out;
        const auto services = HintFacts::collectIPServices(&view, window, ahead(), 100, 150);
        for (const auto& s : *services) out.push_back(s.time);
        return out;
    };
    EXPECT_EQ(kept(TimeWindow{101, 150}), (std::vector<double>{101, 150}));
    // Without a window: the event at `last` stays; a late report stays while its association began by `last`.
    EXPECT_EQ(kept(std::nullopt), (std::vector<double>{100, 101, 150, 180}));
    EXPECT_FALSE(HintFacts::collectIPServices(nullptr, std::nullopt, ahead(), 0, 1));
    const MistView empty;
    EXPECT_TRUE(HintFacts::collectIPServices(&empty, std::nullopt, ahead(), 0, 1)->empty());
}

TEST(MistFactsTest, APEventsNearTheSpan) {
    const auto event = [](double time, std::optional<std::string> band) {
        MistAPEvent e;
        e.time = time;
        e.ap = ap;
        e.band = std::move(band);
        return e;
    };
    // Span 1000 to 1100 on the sensor clock, i.e. 998 to 1098 on the Mac's.
    const std::vector<MistAPEvent> events{event(398, std::nullopt), event(397.5, std::nullopt),
                                          event(1698, std::nullopt), event(1698.5, std::nullopt),
                                          event(1000, "24"),         event(1001, "5"),
                                          event(1002, "radio")};
    const auto kept = HintFacts::collectAPEvents(events, {Band::ghz24}, ahead(), 1000, 1100);
    std::vector<double> out;
    for (const auto& e : kept) out.push_back(e.time);
    EXPECT_EQ(out, (std::vector<double>{400, 1700, 1002, 1004}));
    EXPECT_EQ(HintFacts::collectAPEvents(events, {}, ahead(), 1000, 1100).size(), 5u);
}

TEST(MistFactsTest, ChannelChangeNotAnnouncedOnTheAir) {
    const auto change = [](MistAPEvent::Kind kind, double time, std::optional<std::int64_t> pre,
                           std::optional<std::int64_t> channel, MACAddress mac = ap) {
        MistAPEvent e;
        e.kind = kind;
        e.time = time;
        e.ap = mac;
        e.preChannel = pre;
        e.channel = channel;
        return e;
    };
    using K = MistAPEvent::Kind;
    const std::set<MACAddress> aps{ap};
    const auto radar = change(K::radar, 100, 52, 36);
    // A switch to the same channel exactly apEventNear away is the same change.
    EXPECT_FALSE(HintFacts::findChannelChange({radar}, aps, {{160, 36}}, 0, 200, 60));
    EXPECT_EQ(HintFacts::findChannelChange({radar}, aps, {{160.5, 36}}, 0, 200, 60), radar);
    EXPECT_EQ(HintFacts::findChannelChange({radar}, aps, {{100, 40}}, 0, 200, 60), radar);
    const std::vector<MistAPEvent> skipped{change(K::restarted, 100, 52, 36), change(K::rrm, 100, 36, 36),
                                           change(K::rrm, 100, std::nullopt, 36), change(K::rrm, 201, 1, 6),
                                           change(K::rrm, 100, 1, 6, otherAP)};
    EXPECT_FALSE(HintFacts::findChannelChange(skipped, aps, {}, 0, 200, 60));
    EXPECT_EQ(HintFacts::findChannelChange(skipped, {}, {}, 0, 200, 60), skipped.back());
}

TEST(MistFactsTest, RadioClientsOfTheReads) {
    const auto client = [](std::optional<std::int64_t> frames, std::optional<double> sentAgain,
                           std::optional<double> snr) {
        MistRadioClients::Client c;
        c.frames = frames;
        c.sentAgain = sentAgain;
        c.snr = snr;
        return c;
    };
    MistRadioClients first;
    first.clients = {client(500, 0.3, 20), client(99, 0.9, 10), client(100, 0.1, 30)};
    MistRadioClients second;
    second.clients = {client(std::nullopt, std::nullopt, 25), client(1000, 0.2, 12)};
    const auto clients = HintFacts::collectRadioClients({first, second}, 100);
    ASSERT_TRUE(clients);
    EXPECT_EQ(clients->clients, 3);
    EXPECT_EQ(clients->counted, 2);
    EXPECT_EQ(clients->sentAgain, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(clients->snr, (std::vector<double>{12, 25}));
    // With no minimum, a client without a frame count counts too.
    EXPECT_EQ(HintFacts::collectRadioClients({second}, 0)->counted, 2);
    EXPECT_FALSE(HintFacts::collectRadioClients({}, 100));
}
