/*
 * Checks the rules that judge the services behind the Wi-Fi link: the wait for RADIUS during a
 * login, and the DHCP, address, gateway ARP and DNS events reported by Mist. Small builders start
 * from seenFacts() and add just what a rule reads, then each test compares the hint's title,
 * texts, outcome, time or evidence. The RADIUS cases settle which of several competing waits
 * speaks. The service cases settle which event represents its kind, which kind leads the hint, and
 * when a lossy link changes the verdict.
 */
#include "hints/rules/ServiceRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using End = EAPExchange::Unanswered::End;
using Service = MistView::IPService;

namespace {

// Shared by the tests below and const, so none can shift a limit for another. Limits taken from it
// follow a changed default, but the literal texts such as "1000 ms" do not.
const HintConfiguration configuration;

// The time of 12 comes back as the hint's time. With akm 1 a pass depends on a captured login, as
// the table of passing cases shows.
HintFacts login() {
    auto facts = seenFacts();
    facts.akm = 1;
    facts.radiusTime = 12;
    return facts;
}

// Without a latency the event carries no duration, as the failures below mostly do. The default
// time suits cases in which the order in time plays no part.
Service event(Service::Kind kind, std::string type, bool failed, std::optional<double> latency = std::nullopt,
              double time = 10) {
    Service service;
    service.kind = kind;
    service.type = std::move(type);
    service.failed = failed;
    service.latency = latency;
    service.time = time;
    return service;
}

// Sets ipServices even for an empty list. That differs from leaving it unset: the rule answers "no
// DHCP or DNS from Mist" for the first and "no Mist" for the second.
HintFacts services(std::vector<Service> events) {
    auto facts = seenFacts();
    facts.ipServices = std::move(events);
    return facts;
}

} // namespace

TEST(RadiusLatencyTest, LatencyAtTheLimitIsASlowServer) {
    auto facts = login();
    // Exactly on the limit, which is inclusive: 1.0 s is written as 1000 ms and kept as 1.0 in the
    // RadiusWait.
    facts.radiusLatencyMax = configuration.radiusSlow;
    const auto hint = found(HintEngine::radiusLatency(facts, configuration));
    EXPECT_EQ(hint.title, "Slow RADIUS server");
    EXPECT_EQ(hint.text, "Up to 1000 ms between the client\u2019s answer and the next question.");
    EXPECT_EQ(hint.shortText, "RADIUS took up to 1000 ms to answer");
    EXPECT_EQ(hint.outcome, Outcome::upstream);
    EXPECT_EQ(hint.time, 12);
    EXPECT_EQ(hint.radius, (RadiusWait{RadiusWait::Kind::slow, 1.0}));
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"RADIUS latency", "1000 ms", "\u2265 1000 ms"}}));
}

TEST(RadiusLatencyTest, BelowTheLimitPassesOrLacksALogin) {
    struct Case {
        std::optional<std::int64_t> akm;
        bool loginCaptured;
        Kind expected;
    };
    // An akm of 2 passes without a captured login. An akm of 1, or none, is untested without one,
    // because a missing latency then says nothing about the server. With the login captured, akm 1
    // passes too.
    for (const auto& c : {Case{2, false, Kind::passed}, Case{std::nullopt, false, Kind::untested},
                          Case{1, false, Kind::untested}, Case{1, true, Kind::passed}}) {
        auto facts = login();
        facts.akm = c.akm;
        facts.loginCaptured = c.loginCaptured;
        facts.radiusLatencyMax = below(configuration.radiusSlow);
        const auto result = HintEngine::radiusLatency(facts, configuration);
        EXPECT_EQ(kind(result), c.expected) << c.loginCaptured;
        if (c.expected == Kind::untested) { EXPECT_EQ(reason(result), "no login captured"); }
    }
    auto unanswered = login();
    // An unanswered wait is held to the same limit as a latency, so one just below it raises no
    // hint.
    unanswered.radiusUnanswered = EAPExchange::Unanswered{below(configuration.radiusSlow), End::clientDisconnect};
    EXPECT_EQ(kind(HintEngine::radiusLatency(unanswered, configuration)), Kind::passed);
}

TEST(RadiusLatencyTest, AnUnansweredWaitNamesWhoEndedIt) {
    struct Case {
        End end;
        std::optional<double> failureWait;
        std::string text;
        std::string metric;
        std::string title;
        RadiusWait::Kind kind;
    };
    // Who ended the wait decides the title. If the AP ended it, the server counts as not
    // answering; if the client left or started over, it counts as merely slow. A wait before the
    // EAP-Failure that reaches radiusTimeout overrides this: the last two rows sit just below that
    // timeout and exactly on it.
    const std::vector<Case> cases{
        {End::apDisconnect, std::nullopt, "No answer to the client\u2019s login for 2.5 s.",
         "no answer before the AP disconnected the client", "RADIUS server not answering", RadiusWait::Kind::notAnswering},
        {End::apRestart, std::nullopt, "No answer to the client\u2019s login for 2.5 s.",
         "no answer before the AP started over", "RADIUS server not answering", RadiusWait::Kind::notAnswering},
        {End::clientDisconnect, std::nullopt, "No answer to the client\u2019s login for 2.5 s, until the client left.",
         "no answer before the client left", "Slow RADIUS server", RadiusWait::Kind::slow},
        {End::clientRestart, below(configuration.radiusTimeout),
         "No answer to the client\u2019s login for 2.5 s, until the client started over.",
         "no answer before the client started over", "Slow RADIUS server", RadiusWait::Kind::slow},
        {End::clientDisconnect, configuration.radiusTimeout,
         "No answer to the client\u2019s login for 2.5 s, until the client left.", "no answer before the client left",
         "RADIUS server not answering", RadiusWait::Kind::notAnswering},
    };
    for (const auto& c : cases) {
        auto facts = login();
        // 0.3 s is below the limit, so the unanswered 2.5 s brings about the hint. The latency is
        // still listed as the first evidence.
        facts.radiusLatencyMax = 0.3;
        facts.radiusUnanswered = EAPExchange::Unanswered{2.5, c.end};
        facts.eapFailureWait = c.failureWait;
        const auto hint = found(HintEngine::radiusLatency(facts, configuration));
        EXPECT_EQ(hint.text, c.text);
        EXPECT_EQ(hint.shortText, "RADIUS gave no answer for 2.5 s");
        EXPECT_EQ(hint.title, c.title) << c.text;
        EXPECT_EQ(hint.radius, (RadiusWait{c.kind, 2.5})) << c.text;
        // A lower bound rather than an exact size, since an EAP-Failure past the timeout can add
        // its own entry at the end. It also guards the two index accesses below.
        ASSERT_GE(hint.evidence.size(), 2u);
        EXPECT_EQ(hint.evidence[0], (Evidence{"RADIUS latency", "300 ms", "\u2265 1000 ms"}));
        EXPECT_EQ(hint.evidence[1], (Evidence{c.metric, "2500 ms", "\u2265 1000 ms"}));
    }
}

TEST(RadiusLatencyTest, AnEAPFailureAfterTheTimeoutAndALongerLatency) {
    auto failure = login();
    failure.radiusLatencyMax = 1.2;
    // 6 s is past the timeout of 5000 ms, so the failure speaks although the latency of 1.2 s is
    // over its own limit as well.
    failure.eapFailureWait = 6;
    auto hint = found(HintEngine::radiusLatency(failure, configuration));
    EXPECT_EQ(hint.text, "EAP-Failure 6.0 s after the client\u2019s answer. The AP gave up waiting for the server.");
    EXPECT_EQ(hint.shortText, "The AP gave up on RADIUS after 6.0 s");
    EXPECT_EQ(hint.title, "RADIUS server not answering");
    EXPECT_EQ(hint.radius, (RadiusWait{RadiusWait::Kind::notAnswering, 6.0}));
    EXPECT_EQ(hint.evidence.back(), (Evidence{"EAP-Failure after the client\u2019s answer", "6000 ms", "\u2265 5000 ms"}));

    // The latency outlasts the unanswered wait: the latency case speaks.
    auto longer = login();
    // 3 s against 2 s. The AP's disconnect alone would have meant "not answering", but the longer
    // latency wins and the title stays "Slow".
    longer.radiusLatencyMax = 3;
    longer.radiusUnanswered = EAPExchange::Unanswered{2, End::apDisconnect};
    hint = found(HintEngine::radiusLatency(longer, configuration));
    EXPECT_EQ(hint.shortText, "RADIUS took up to 3000 ms to answer");
    EXPECT_EQ(hint.title, "Slow RADIUS server");
}

TEST(RadiusLatencyTest, NumbersThatAreNotFinite) {
    auto nan = login();
    // NaN compares false with the limit, so neither wait counts and the rule passes.
    nan.radiusLatencyMax = notANumber;
    nan.radiusUnanswered = EAPExchange::Unanswered{notANumber, End::apDisconnect};
    EXPECT_EQ(kind(HintEngine::radiusLatency(nan, configuration)), Kind::passed);

    auto failureNaN = login();
    failureNaN.radiusLatencyMax = 1.5;
    // A NaN failure wait neither displaces the latency of 1.5 s nor leaves an entry of its own,
    // hence the single evidence.
    failureNaN.eapFailureWait = notANumber;
    const auto slow = found(HintEngine::radiusLatency(failureNaN, configuration));
    EXPECT_EQ(slow.title, "Slow RADIUS server");
    EXPECT_EQ(slow.evidence.size(), 1u);

    auto infinite = login();
    // Infinity does reach the limit, so there is a hint, but the text shows a dash and the
    // RadiusWait keeps its kind without seconds.
    infinite.radiusLatencyMax = inf;
    const auto hint = found(HintEngine::radiusLatency(infinite, configuration));
    EXPECT_EQ(hint.shortText, "RADIUS took up to \u2013 to answer");
    ASSERT_TRUE(hint.radius);
    EXPECT_FALSE(hint.radius->seconds); // a stored verdict cannot hold it
}

TEST(IPServicesTest, UntestedWithoutMistEvents) {
    EXPECT_EQ(reason(HintEngine::ipServices(seenFacts(), configuration)), "no Mist");
    EXPECT_EQ(reason(HintEngine::ipServices(services({}), configuration)), "no DHCP or DNS from Mist");
}

TEST(IPServicesTest, TheWorstEventOfEachKindAndItsWords) {
    struct Case {
        std::string name;
        std::vector<Service> events;
        std::string title;
        std::string text;
        std::string shortText;
        Outcome outcome;
    };
    using K = Service::Kind;
    // Within a kind, a failure beats a success even when the success is later and over its limit,
    // and between two slow answers the longer one counts. The bad address comes second in its
    // list, so position does not decide there. Across kinds, gateway ARP precedes DNS although the
    // DNS event is listed first and happened earlier, and the leading kind supplies title, short
    // text and outcome. 4.25 lies exactly between two tenths and is written as 4.2.
    const std::vector<Case> cases{
        {"a failure outranks a later slow success",
         {event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_FAILURE", true, std::nullopt, 5),
          event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_ACK", false, 4.0, 9)},
         "No address from DHCP", "DHCP failed (Mist).", "DHCP failed", Outcome::upstream},
        {"another bad address outranks an invalid one",
         {event(K::address, "MARVIS_EVENT_INVALID_CLIENT_IP", true),
          event(K::address, "MARVIS_HEALTH_EVENT_BAD_IP_ASSIGNMENT_PATTERN", true)},
         "Bad address from DHCP", "The DHCP server gave the client a bad address (Mist).",
         "The DHCP server gave the client a bad address", Outcome::upstream},
        {"an invalid address alone",
         {event(K::address, "MARVIS_EVENT_INVALID_CLIENT_IP", true)}, "Invalid IP address",
         "The client\u2019s IP address is invalid (Mist). A static address from another network is the client\u2019s "
         "doing, an address from another VLAN the network\u2019s.",
         "The client\u2019s IP address is invalid", Outcome::undecided},
        {"a blocked static address",
         {event(K::address, "MARVIS_EVENT_CLIENT_STATIC_IP_BLOCKED", true)}, "Static IP address blocked",
         "The network blocks the client\u2019s static IP address (Mist).",
         "The network blocks the client\u2019s static IP address", Outcome::clientSide},
        {"a blocked DNS server", {event(K::dns, "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED", true)},
         "Own DNS server blocked", "The network blocks the client\u2019s own DNS server (Mist).",
         "The network blocks the client\u2019s own DNS server", Outcome::clientSide},
        {"DNS exactly at its limit", {event(K::dns, "CLIENT_DNS_OK", false, configuration.dnsSlow)}, "Slow DNS",
         "DNS took 500 ms (Mist).", "DNS took 500 ms", Outcome::upstream},
        {"a slow gateway and a failed DNS, in kind order",
         {event(K::dns, "MARVIS_DNS_FAILURE", true, std::nullopt, 20), event(K::arp, "CLIENT_GW_ARP_OK", false, 1.5, 30)},
         "Slow gateway", "Gateway ARP took 1.5 s; DNS failed (Mist).", "Gateway ARP took 1.5 s", Outcome::upstream},
        {"the longer of two slow answers",
         {event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_ACK", false, 3.5), event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_ACK", false, 4.25)},
         "Slow DHCP", "DHCP took 4.2 s (Mist).", "DHCP took 4.2 s", Outcome::upstream},
    };
    for (const auto& c : cases) {
        const auto hint = found(HintEngine::ipServices(services(c.events), configuration));
        EXPECT_EQ(hint.title, c.title) << c.name;
        EXPECT_EQ(hint.text, c.text) << c.name;
        EXPECT_EQ(hint.shortText, c.shortText) << c.name;
        EXPECT_EQ(hint.outcome, c.outcome) << c.name;
    }
}

TEST(IPServicesTest, EvidenceForEveryKindAndTheFirstProblemsTime) {
    using K = Service::Kind;
    // The events are passed in a mixed order on purpose, because the evidence has to come out in
    // kind order: DHCP, address, gateway ARP, DNS.
    const auto hint = found(HintEngine::ipServices(
        services({event(K::dns, "CLIENT_DNS_OK", false, 0.7, 40), event(K::address, "CLIENT_IP_ASSIGNED_X", false),
                  event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_ACK", false, 0.18, 30),
                  event(K::arp, "CLIENT_GW_ARP_FAILURE", true, std::nullopt, 35)}),
        configuration));
    // Kinds without a problem are listed too. The address has no threshold because no latency
    // limit applies to it, and a failure shows its event type in place of a duration.
    const std::vector<Evidence> expected{
        {"DHCP", "180 ms", "\u2265 3.0 s", Evidence::Source::mist},
        {"IP address", "ok", std::nullopt, Evidence::Source::mist},
        {"gateway ARP", "failed (CLIENT_GW_ARP_FAILURE)", "\u2265 500 ms", Evidence::Source::mist},
        {"DNS", "700 ms", "\u2265 500 ms", Evidence::Source::mist},
    };
    EXPECT_EQ(hint.evidence, expected);
    EXPECT_EQ(hint.text, "Gateway ARP failed; DNS took 700 ms (Mist).");
    // The time of the failed ARP. The DHCP answer at 30 is earlier, but its 180 ms is far below
    // 3.0 s, so it is no problem and does not set the time.
    EXPECT_EQ(hint.time, 35);

    // Two failures alike in every rank: the earlier one stays.
    const auto tie = found(HintEngine::ipServices(
        services({event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_NAK", true, 1.0, 5),
                  event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_STUCK", true, 1.0, 9)}),
        configuration));
    EXPECT_EQ(tie.evidence.front().value, "failed (MARVIS_EVENT_CLIENT_DHCP_NAK)");
    EXPECT_EQ(tie.time, 5);
}

TEST(IPServicesTest, LimitsOfTheSlowKinds) {
    using K = Service::Kind;
    struct Case {
        K kind;
        double limit;
    };
    // Each limit is inclusive, the double just below it passes, and a NaN latency passes as well.
    // The address kind is missing here because it has no limit; it is checked at the end.
    for (const auto& c : {Case{K::dhcp, configuration.dhcpSlow}, Case{K::arp, configuration.arpSlow},
                          Case{K::dns, configuration.dnsSlow}}) {
        EXPECT_TRUE(isFound(HintEngine::ipServices(services({event(c.kind, "OK", false, c.limit)}), configuration)));
        EXPECT_EQ(kind(HintEngine::ipServices(services({event(c.kind, "OK", false, below(c.limit))}), configuration)), Kind::passed);
        EXPECT_EQ(kind(HintEngine::ipServices(services({event(c.kind, "OK", false, notANumber)}), configuration)), Kind::passed);
    }
    // A wait without end is a problem, written as the dash.
    const auto endless = found(HintEngine::ipServices(services({event(Service::Kind::dns, "OK", false, inf)}), configuration));
    EXPECT_EQ(endless.shortText, "DNS took \u2013");
    EXPECT_EQ(endless.evidence.front().value, "\u2013");
    // An address that was given is never a problem, however long it took.
    EXPECT_EQ(kind(HintEngine::ipServices(services({event(K::address, "X", false, 100.0)}), configuration)), Kind::passed);
}

TEST(IPServicesTest, DHCPTroubleOnALinkThatLosesFrames) {
    using K = Service::Kind;
    // The uplink success of 80% is under the 90% limit and the AP repeated 30% of its frames, over
    // the limit of 15%. On such a link lost DHCP frames could explain the failure, so the outcome
    // turns from upstream to undecided.
    auto lossy = services({event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_FAILURE", true)});
    lossy.downlinkSuccess = 0.95;
    lossy.uplinkSuccess = 0.8;
    lossy.downlinkRetryFraction = 0.3;
    lossy.downlinkCaptureShare = 0.95;
    auto hint = found(HintEngine::ipServices(lossy, configuration));
    EXPECT_EQ(hint.text, "DHCP failed (Mist), on a link that loses frames. DHCP crosses the air too.");
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    const std::vector<Evidence> tail{
        {"BA success DL/UL", "95.0% / 80.0%", "< 90.0%"},
        {"the AP\u2019s frames sent again", "30.0%", "\u2265 15.0%"},
    };
    ASSERT_EQ(hint.evidence.size(), 3u);
    // The DHCP entry comes first and is skipped here, so the comparison covers the link's entries
    // alone. The size check before it keeps begin() + 1 in range.
    EXPECT_EQ(std::vector<Evidence>(hint.evidence.begin() + 1, hint.evidence.end()), tail);

    // Mist's count of frames sent again stands in where the capture saw too little of the downlink,
    // and the client's own frames sent again join where the uplink was captured well.
    auto byMist = services({event(K::dhcp, "MARVIS_EVENT_CLIENT_DHCP_ACK", false, 4.0)});
    // Both success rates are 95% here, above the 90% limit, yet the link evidence still appears:
    // frames sent again are enough to bring it in. The downlink share of 0.5 makes Mist's 0.2 the
    // source of the AP's figure, which the evidence marks, while the uplink share of 0.95 admits
    // the client's 0.25.
    byMist.downlinkSuccess = 0.95;
    byMist.downlinkCaptureShare = 0.5;
    byMist.mistSentAgain = 0.2;
    byMist.uplinkSuccess = 0.95;
    byMist.uplinkCaptureShare = 0.95;
    byMist.uplinkRetryFraction = 0.25;
    hint = found(HintEngine::ipServices(byMist, configuration));
    ASSERT_EQ(hint.evidence.size(), 4u);
    EXPECT_EQ(hint.evidence[2], (Evidence{"the AP\u2019s frames sent again", "20.0%", "\u2265 15.0%", Evidence::Source::mist}));
    EXPECT_EQ(hint.evidence[3], (Evidence{"the client\u2019s frames sent again", "25.0%", "\u2265 15.0%"}));

    // A DNS problem beside it is not the air's doing.
    auto withDNS = lossy;
    withDNS.ipServices->push_back(event(K::dns, "MARVIS_DNS_FAILURE", true));
    hint = found(HintEngine::ipServices(withDNS, configuration));
    EXPECT_EQ(hint.text, "DHCP failed; DNS failed (Mist).");
    EXPECT_EQ(hint.outcome, Outcome::upstream);
}

// Durations under a second are written in milliseconds and from 1.0 s on in seconds with one
// decimal, unlike the RADIUS latency, which stays in milliseconds even at 3000 ms. 1.25 is exact
// in binary and lies halfway, so it rounds to the even digit, 1.2. Values that are not finite
// become a dash without a unit.
TEST(IPServicesTest, DurationText) {
    EXPECT_EQ(HintEngine::serviceDurationText(0.18), "180 ms");
    EXPECT_EQ(HintEngine::serviceDurationText(1.0), "1.0 s");
    EXPECT_EQ(HintEngine::serviceDurationText(1.25), "1.2 s");
    EXPECT_EQ(HintEngine::serviceDurationText(notANumber), "\u2013");
    EXPECT_EQ(HintEngine::serviceDurationText(inf), "\u2013");
}
