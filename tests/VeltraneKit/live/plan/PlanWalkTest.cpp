// A seeded random walk of events, answered as the runner answers its commands (a milestone reached,
// the sensor's answers, now and then a refusal of a tune of the batch), over the plan and an
// analysis that grows with the walk's frames: no step throws, and after every step the plan's
// invariants hold. Radio events come only for the radios in use, as only they capture and sweep.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

#include <random>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

struct Walk {
    // Members are built in the order of their declaration, so the generator is ready before the
    // harness, and the body may draw from it. options() runs before h exists and must not touch
    // it.
    explicit Walk(std::uint32_t seed) : random(seed), h(options(seed)) {
        h.networks();
        if (chance(0.5)) h.beacon(ap3, labElements(100), 5500, -45, Radio::capB);
        if (chance(0.3)) h.beacon(ap6, sixGHzLab(5), 5975, -70, Radio::capB);
    }

    LiveOptions options(std::uint32_t seed) {
        // A generator of its own, so that the options take no draws from the walk's. They are
        // drawn independently and may disagree: channel 5180 can meet ap3, whose beacon is on
        // 5500.
        std::mt19937 r(seed ^ 0x5eed);
        auto o = planOptions();
        if (r() % 3 == 0) o.channel = channel(5180);
        if (r() % 3 == 0) o.bssid = r() % 2 ? ap1 : ap3;
        o.reconnect = r() % 4 == 0;
        if (r() % 3 == 0) o.mldAfter = 20;
        if (r() % 4 == 0) o.roamTarget = RoamTarget{channel(r() % 2 ? 5500 : 5180), "hall", {ap3}};
        return o;
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    template <class T>
    const T& pick(const std::vector<T>& list) {
        // The list must not be empty, or size() - 1 wraps around to a huge index.
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    }
    // Read from the plan at the moment of the draw, so a radio taken out of use gets no further
    // events.
    Radio radio() { return pick(h.plan.radios); }

    Event event() {
        const std::vector<MACAddress> bssids{ap1, ap2, ap3, ap6};
        const std::vector<int> frequencies{5180, 5190, 5200, 2437, 5500, 5975};
        // Repeated labels are weights out of 23: new frames get four, while ticks get three,
        // counting the default.
        switch (std::uniform_int_distribution<int>(0, 22)(random)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            auto builder = h.uplink(pick(bssids), pick(frequencies));
            // Later choices replace earlier ones: 0.8 * 0.8 = 64 % stay uplinks, 16 % are the AP's
            // data to the client and 20 % are beacons.
            if (chance(0.2)) builder = FrameBuilder::data(planClient, ap1, ap1).frequency(5180);
            if (chance(0.2)) builder = FrameBuilder::beacon(pick(bssids), labElements(36)).frequency(pick(frequencies)).tsf(h.now * 1e6);
            // Times lie up to a second either side of the sensor's clock, so frames come out of
            // order. The frame is kept until an Analyzed event takes it.
            frames.push_back({radio(), h.made(builder.time(h.pi() + std::uniform_real_distribution<double>(-1, 1)(random)), Radio::capA)});
            return Event::Frame{frames.back().first, frames.back().second};
        }
        case 4: {
            if (frames.empty()) return Event::Tick{};
            // The newest waiting frame goes first, and older ones may wait for good. The pair is
            // copied, so pop_back leaves r and f valid. The analyzer gets the frame before the
            // plan hears that it was analyzed, as in the harness's frame().
            const auto [r, f] = frames.back();
            frames.pop_back();
            h.analyzer.add(f, r);
            return Event::Analyzed{r, f};
        }
        case 5: {
            CaptureStats stats;
            stats.time = h.pi();
            // A running total shared by the radios, which now and then falls by up to 20.
            received += std::uniform_int_distribution<std::int64_t>(-20, 400)(random);
            stats.interfaceReceived = received;
            return Event::CaptureStats{radio(), stats};
        }
        case 6: {
            SweepHop hop;
            if (chance(0.9)) hop.radio = radio();
            hop.frequency = pick(frequencies);
            hop.ok = chance(0.9);
            return Event::Hop{hop};
        }
        case 7: {
            if (chance(0.2)) return Event::Mist{std::nullopt};
            MistLocation place;
            if (chance(0.7)) place.bssid = pick(bssids);
            place.channel = channel(pick(frequencies));
            // Taken from now and not from pi(): a place is dated by this computer's clock, here up
            // to ten seconds back.
            place.time = h.now - std::uniform_real_distribution<double>(0, 10)(random);
            if (chance(0.5)) place.name = "hall";
            return Event::Mist{place};
        }
        case 8:
            if (chance(0.3)) return Event::Target{std::nullopt};
            return Event::Target{RoamTarget{channel(pick(frequencies)), "desk", chance(0.5) ? std::vector<MACAddress>{ap3}
                                                                                              : std::vector<MACAddress>{}}};
        case 9:
            return Event::CaptureEnded{radio(), chance(0.5) ? std::optional<std::string>("eof") : std::nullopt};
        case 10:
            return Event::SweepEnded{radio(), std::nullopt};
        case 11:
            return Event::Woke{std::uniform_real_distribution<double>(0, 100)(random)};
        case 12:
            return Event::Start{};
        case 13:
        case 14:
            return Event::FramesTaken{};
        case 15:
        case 16:
            return Event::Tick{};
        case 17:
            return Event::Detached{};
        case 18:
            return chance(0.3) ? Event(Event::Dropped{}) : Event(Event::Reattached{});
        case 19:
            // Just four addresses are possible, so repeats occur. The analyzer learns the address
            // before the plan is told of the change.
            h.analyzer.client->addClientAddress(MACAddress(0x0200'0000'0100ull + std::uniform_int_distribution<int>(0, 3)(random)));
            return Event::AddressesChanged{};
        case 20:
        case 21:
            // These milestones come whether or not the plan has set such a mark, so stale ones are
            // covered too.
            return Event::Reached{pick(std::vector<M>{M::discovery, M::focus, M::mistChannel})};
        default:
            return Event::Tick{};
        }
    }

    // One step and, depth first, the steps of the events its commands produce.
    void step(const Event& event) {
        // Copied before the step, which may itself take a radio out: its commands may still name
        // that radio.
        const auto before = h.plan.radios;
        std::vector<Command> commands;
        ASSERT_NO_THROW(commands = h.step(event)) << event.logText();
        check(commands, before, event);
        // At most one tune of a batch is refused, and the refusal waits until the other answers of
        // the batch have been stepped.
        std::optional<Event> refused;
        for (const auto& command : commands) {
            std::optional<Event> answer;
            if (const auto* mark = std::get_if<Command::Mark>(&command.value)) answer = Event::Reached{mark->milestone};
            else if (const auto* c = std::get_if<Command::CheckSensor>(&command.value)) answer = Event::SensorAnswered{c->radio, chance(0.9)};
            else if (const auto* c = std::get_if<Command::RadioUp>(&command.value))
                answer = Event::RadioUp{c->radio, chance(0.7) ? std::nullopt : std::optional<std::string>("gone")};
            else if (is<Command::CheckLink>(command)) answer = Event::LinkChecked{chance(0.9)};
            else if (const auto* c = std::get_if<Command::Tune>(&command.value); c && !refused && chance(0.1))
                refused = Event::TuneRefused{*command.radio(), c->command, "busy"};
            if (answer) step(*answer);
        }
        if (refused) step(*refused);
    }

    void check(const std::vector<Command>& commands, const std::vector<Radio>& before, const Event& event) {
        SCOPED_TRACE(event.logText());
        const auto& plan = h.plan;
        // Holds both ways: without a capB lock there must be no roam target left over.
        EXPECT_EQ(plan.roamTarget, plan.proposal.capB ? plan.proposal.capB->bssid() : std::nullopt);
        if (plan.context) {
            EXPECT_FALSE(plan.proposal.capB) << "a context sweep only without a capB lock";
            EXPECT_FALSE(plan.context->channels.empty());
        }
        if (plan.focus) {
            EXPECT_FALSE(plan.discovery);
        }
        for (const auto& command : commands) {
            const auto radio = command.radio();
            // Commands that name no radio are exempt from this check.
            if (radio && std::find(before.begin(), before.end(), *radio) == before.end())
                ADD_FAILURE() << "a command for a radio out of use: " << command.logText().value_or("");
        }
    }

    std::mt19937 random;
    PlanHarness h;
    std::vector<std::pair<Radio, Frame>> frames;
    std::int64_t received = 0;
};

TEST(PlanWalk, RandomEventsKeepThePlansInvariants) {
    int focused = 0;
    int searched = 0;
    int tookOut = 0;
    // 300 walks of up to 400 events; a seed fixes its walk, and the trace names it on failure.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Walk walk(seed);
        walk.step(Event::Start{});
        for (int i = 0; i < 400 && !::testing::Test::HasFatalFailure(); ++i) {
            // Time never runs back. One step in twenty jumps 70 seconds, to pass timeouts that
            // steps of at most two seconds reach slowly.
            walk.h.now += walk.chance(0.05) ? 70 : std::uniform_real_distribution<double>(0, 2)(walk.random);
            walk.step(walk.event());
            // Counted per step, so one long search counts many times; the other two counters go by
            // the state at the end of a walk.
            if (walk.h.plan.focus && walk.h.plan.focus->search) ++searched;
        }
        if (::testing::Test::HasFailure()) break;
        focused += walk.h.plan.focus.has_value();
        tookOut += walk.h.plan.radios.size() == 1;
    }
    // The walk reaches the plan's corners, not only its start.
    EXPECT_GT(focused, 100);
    // These floors guard the test itself: if the walks stopped reaching searches or lost radios,
    // the invariants would hold without being tried there.
    EXPECT_GT(searched, 100);
    EXPECT_GT(tookOut, 5);
}

} // namespace
} // namespace veltrane::testing
