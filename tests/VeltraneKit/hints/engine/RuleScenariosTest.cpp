/*
 * Builds HintFacts by hand, runs them through HintEngine::judge and compares the resulting checks
 * with literal outcomes and texts. window() is the uneventful base; frame() makes one disconnect
 * and disconnected() puts a list of them into that base, so a case differs from it just in the
 * fields it sets. scenarios() gathers such cases as rows for the first test, the second test
 * covers passes, untested checks and special findings, and the last one feeds in numbers that are
 * not finite. checkOf() picks one rule's check out of a report.
 */
#include "hints/engine/HintEngine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

// Windows of typical failures, with the facts made as the builders leave them, judged over the
// whole rule table: the finding that leads, its words and the report's outcome as the user gets them.

using namespace veltrane;
using Sign = HintFacts::Disconnect::Order::Sign;

namespace {

// Each scenario starts from its own copy of these facts and overwrites single fields, so a value
// changed here shifts all of them at once.
HintFacts window() {
    HintFacts facts;
    facts.serving = "02:00:00:00:00:01";
    facts.loginCaptured = true;
    facts.clientAddressHeard = true;
    facts.usbSpeedKnown = true;
    facts.dropFraction = 0;
    facts.dropBurst = 0;
    facts.siteAP = true;
    facts.apSignal = -55;
    facts.clientSignal = -50;
    facts.apBeacons = 100;
    facts.beaconGap = 0.2;
    // AKM suite 2 is PSK; the login-keys scenario sets 1, which is 802.1X, for its EAP case.
    facts.akm = 2;
    // The times used in the scenarios lie inside these 60 s: a frame falls at 30 by default, and
    // the silence runs from 10 for 12 s, to 22.
    facts.window = TimeWindow{0, 60};
    return facts;
}

// An empty reason stands for a frame whose reason could not be read. The frame ends the
// connection, and no rejoin is set, so a client frame counts as a client that stayed away until
// the caller sets rejoinAfter.
HintFacts::Disconnect frame(bool fromClient, std::optional<std::int64_t> reason, double time = 30) {
    HintFacts::Disconnect d;
    d.fromClient = fromClient;
    d.reason = reason;
    d.endsConnection = true;
    d.time = time;
    d.pmf = false;
    // A client frame also names the client as the initiator, with the sign for it; for an AP frame
    // both fields of the order keep their defaults.
    if (fromClient) {
        d.order.initiator = Initiator::client;
        d.order.sign = Sign::fromClient;
    }
    return d;
}

HintFacts disconnected(std::vector<HintFacts::Disconnect> disconnects) {
    auto facts = window();
    facts.disconnects = std::move(disconnects);
    return facts;
}

// Returns the first check of the rule as a reference into the report, so the report must outlive
// its use.
const Check& checkOf(const HintReport& report, const RuleName& rule) {
    // Static, so that the reference returned for a missing rule stays valid after the call.
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    // ADD_FAILURE marks the test as failed but does not leave the function, hence the return of an
    // empty check after it.
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

// One row: the facts, the rule expected to find something, and what its hint must say. `outcome`
// belongs to that hint and `reportOutcome` to the whole report; they are equal in each row here
// but are compared separately. `name` only labels failures.
struct Scenario {
    std::string name;
    HintFacts facts;
    RuleName rule;
    Outcome outcome;
    std::string title;
    std::string shortText;
    Outcome reportOutcome;
};

std::vector<Scenario> scenarios() {
    std::vector<Scenario> list;
    list.push_back({"AP reason 3", disconnected({frame(false, 3)}), RuleNames::apDisconnect, Outcome::apSide,
                    "Disconnected by the AP", "The AP ended the connection (reason 3)", Outcome::apSide});

    auto heard = frame(false, 4);
    // The activity before the frame decides the wording for reason 4: {12, 12} gives a client the
    // AP heard, while {3, 0} in the next test gives "The AP did not hear the client".
    heard.before = ClientActivity::Second{12, 12};
    list.push_back({"AP inactivity, client heard", disconnected({heard}), RuleNames::apDisconnect, Outcome::apSide,
                    "The AP timed out a client it heard",
                    "Inactivity timeout, though the AP acknowledged the client\u2019s frames", Outcome::apSide});
    // Also sent by the AP, but reason 34 moves the case from apDisconnect to poorChannel and the
    // outcome from the AP to the RF environment.
    list.push_back({"reason 34", disconnected({frame(false, 34)}), RuleNames::poorChannel, Outcome::rfEnvironment,
                    "Disconnected on a poor channel", "Too many unacknowledged frames (reason 34)",
                    Outcome::rfEnvironment});
    list.push_back({"client reason 3, gone", disconnected({frame(true, 3)}), RuleNames::clientDisconnect,
                    Outcome::clientSide, "The client left", "The client ended the connection (reason 3)",
                    Outcome::clientSide});

    // With the reason unreadable, neither side is blamed: the outcome is undecided.
    auto protectedFrame = frame(false, std::nullopt);
    protectedFrame.pmf = true;
    list.push_back({"protected AP deauthentication", disconnected({protectedFrame}), RuleNames::encryptedDisconnect,
                    Outcome::undecided, "Disconnected by AP (PMF)",
                    "The AP disconnected the client, the reason encrypted", Outcome::undecided});
    // Same reason 3 as the first row; the broadcast flag alone moves it to apDisconnectAll.
    auto broadcast = frame(false, 3);
    broadcast.broadcast = true;
    list.push_back({"broadcast", disconnected({broadcast}), RuleNames::apDisconnectAll, Outcome::apSide,
                    "The AP disconnected every client", "The AP disconnected every client (reason 3)",
                    Outcome::apSide});

    auto password = window();
    password.stalledAfterM2 = true;
    password.stall = HintFacts::Stall::passphrase;
    password.stallTime = 5;
    list.push_back({"PSK stopped after M2", password, RuleNames::credentials, Outcome::clientSide, "Login failed",
                    "Wrong password", Outcome::clientSide});
    // Keeps stalledAfterM2 and the stall time of 5 from the password case. The other stall kind
    // and AKM turn a wrong password on the client's side into an upstream fault.
    auto keys = password;
    keys.stall = HintFacts::Stall::login;
    keys.akm = 1;
    list.push_back({"EAP success, then M2 only", keys, RuleNames::loginKeys, Outcome::upstream,
                    "Login keys do not match", "EAP succeeded, then the 4-way stopped", Outcome::upstream});
    auto m3 = window();
    m3.keyHandshakes = 1;
    // The outer braces are the list, the inner ones a single stall filled by position, so
    // reordering that struct's fields can change this fact.
    m3.m3Stalls = {{8, true, 3, false}};
    list.push_back({"M3 unacknowledged", m3, RuleNames::m3Missed, Outcome::clientSide, "The client misses M3",
                    "The client acknowledged none of the AP\u2019s M3s", Outcome::clientSide});

    auto refusedByAP = window();
    refusedByAP.refusals = {{4, 17, true}};
    list.push_back({"status 17", refusedByAP, RuleNames::associationRefused, Outcome::apSide,
                    "The AP refuses the client", "The AP refused with status 17", Outcome::apSide});
    // Differs from the row above in the status alone: 17 is put on the AP, 40 on the client.
    auto refusedClient = window();
    refusedClient.refusals = {{4, 40, true}};
    list.push_back({"status 40", refusedClient, RuleNames::associationIncompatible, Outcome::clientSide,
                    "The AP does not accept the client", "Capabilities or security refused (status 40)",
                    Outcome::clientSide});
    auto unanswered = window();
    unanswered.unansweredJoins = 2;
    unanswered.unansweredJoinTime = 3;
    list.push_back({"two unanswered joins", unanswered, RuleNames::joinUnanswered, Outcome::undecided,
                    "The AP does not answer", "2 join requests without an answer", Outcome::undecided});

    auto beacons = window();
    beacons.beaconGap = 3;
    beacons.beaconGapStart = 20;
    list.push_back({"beacons gone 3 s", beacons, RuleNames::beaconLoss, Outcome::apSide, "The AP stopped beaconing",
                    "No beacon for 3.0 s", Outcome::apSide});
    auto silent = window();
    HintFacts::Silence stretch;
    stretch.time = 10;
    stretch.seconds = 12;
    stretch.rts = 12;
    stretch.blockAckRequests = 8;
    silent.silences = {stretch};
    list.push_back({"client silent", silent, RuleNames::clientSilent, Outcome::clientSide, "The client went silent",
                    "The client stopped sending, the AP tried for 12 s", Outcome::clientSide});
    // Two requests between 20 and 28, both acknowledged, come before the AP's frame at 30: the
    // client received them and still gave no answer.
    auto groupKey = frame(false, 16);
    GroupKeyRequests::Series series;
    series.first = 20;
    series.last = 28;
    series.count = 2;
    series.acknowledged = 2;
    groupKey.groupKey = series;
    list.push_back({"group key unanswered", disconnected({groupKey}), RuleNames::groupKeyUnanswered,
                    Outcome::clientSide, "Group key handshake unanswered",
                    "The client did not answer the group key handshake", Outcome::clientSide});

    auto drops = window();
    drops.dropped = 900;
    drops.dropFraction = 0.2;
    list.push_back({"drops", drops, RuleNames::drops, Outcome::measurementLimit, "Capture not reliable",
                    "The sensor dropped 900 frames", Outcome::measurementLimit});
    auto usb = window();
    usb.slowPorts = {{SessionAnalyzer::SlowPort{}}};
    list.push_back({"slow USB port", usb, RuleNames::usbPort, Outcome::measurementLimit, "Radio on a USB 2 port",
                    "Move capA to a blue USB 3 port", Outcome::measurementLimit});
    auto unheard = window();
    unheard.clientAddressHeard = false;
    unheard.captureSpan = 30;
    list.push_back({"address not heard", unheard, RuleNames::notHeard, Outcome::measurementLimit,
                    "Client not heard, possibly Wi-Fi 7 multi-link",
                    "No frame from this address, recorded but not analyzed", Outcome::measurementLimit});
    auto power = window();
    MistAPRead read;
    read.status = "connected";
    read.powerConstrained = true;
    read.powerSource = "PoE 802.3af";
    power.apReads = std::vector<MistAPRead>{read};
    list.push_back({"AP on 802.3af", power, RuleNames::apPower, Outcome::apSide,
                    "The AP runs on less power than it needs",
                    "The AP runs on less power than it needs (PoE 802.3af)", Outcome::apSide});
    return list;
}

} // namespace

TEST(RuleScenariosTest, TheFindingAndTheVerdictAsTheUserGetsThem) {
    const HintConfiguration configuration;
    for (const auto& s : scenarios()) {
        const auto report = HintEngine::judge(s.facts, configuration);
        const auto* hint = checkOf(report, s.rule).finding();
        // Stops the whole test at the first scenario without a finding, because the lines below
        // dereference the hint; the EXPECT lines let the remaining scenarios run.
        ASSERT_NE(hint, nullptr) << s.name;
        EXPECT_EQ(hint->rule, s.rule) << s.name;
        EXPECT_EQ(hint->outcome, s.outcome) << s.name;
        EXPECT_EQ(hint->title, s.title) << s.name;
        EXPECT_EQ(hint->shortText, s.shortText) << s.name;
        EXPECT_EQ(report.outcome, s.reportOutcome) << s.name;
        nlohmann::json j;
        EXPECT_NO_THROW(to_json(j, report)) << s.name;
    }
}

TEST(RuleScenariosTest, PassesAndUntestedCasesBesideTheFindings) {
    const HintConfiguration configuration;
    // The same frame as in "client reason 3, gone", but with a return after 5 s, which the default
    // configuration accepts as a pass.
    auto rejoined = frame(true, 3);
    rejoined.rejoinAfter = 5;
    const auto back = HintEngine::judge(disconnected({rejoined}), configuration);
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(back, RuleNames::clientDisconnect).result));

    // pmf stays false from frame(), so the result expected here rests on the missing reason and
    // not on that flag.
    auto protectedFrame = frame(false, std::nullopt);
    const auto hidden = HintEngine::judge(disconnected({protectedFrame}), configuration);
    EXPECT_EQ(checkOf(hidden, RuleNames::apDisconnect).untestedReason(), "reason encrypted (PMF)");
    EXPECT_TRUE(checkOf(hidden, RuleNames::encryptedDisconnect).finding()->note);

    auto timeout = frame(false, 4);
    timeout.before = ClientActivity::Second{3, 0};
    // The report is a temporary that lives until the end of this full expression, so the title is
    // read inside it and no reference is kept.
    EXPECT_EQ(checkOf(HintEngine::judge(disconnected({timeout}), configuration), RuleNames::apDisconnect)
                  .finding()
                  ->title,
              "The AP did not hear the client");

    // An uplink limit of 0 errors: found without a severity, and the report still encodes.
    auto uplink = window();
    // The error counter is 0 in both reads, so it grows by 0, and that already reaches the limit
    // of 0 set below.
    MistAPRead first, second;
    MistAPPort port;
    port.name = "eth0";
    port.speed = 1000;
    port.rxErrors = 0;
    first.ports = {port};
    second.time = 60;
    second.ports = {port};
    uplink.apReads = std::vector<MistAPRead>{first, second};
    uplink.window.reset();
    HintConfiguration zero;
    zero.uplinkErrors = 0;
    const auto report = HintEngine::judge(uplink, zero);
    const auto* hint = checkOf(report, RuleNames::apUplink).finding();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->severity, std::nullopt);
    nlohmann::json j;
    EXPECT_NO_THROW(to_json(j, report));
}

// Every number the rules compare, made NaN or infinite: no judge may crash or throw, a
// comparison that fails finds nothing, and the report stays storable.
TEST(RuleScenariosTest, NumbersThatAreNotFinite) {
    // NaN fails every ordered comparison, while the infinities lie above or below every finite
    // limit, so the three values take different branches.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        auto facts = window();
        facts.apSignal = bad;
        facts.clientSignal = bad;
        facts.beaconGap = bad;
        facts.beaconGapStart = bad;
        // Flags and counts keep ordinary values, here and below, so the facts still describe real
        // events whose numbers alone are bad.
        facts.eapFailure = true;
        facts.eapFailureWait = bad;
        facts.eapFailureTime = bad;
        facts.stallTime = bad;
        facts.downlinkSuccess = bad;
        facts.uplinkSuccess = bad;
        facts.uplinkCaptureShare = bad;
        facts.uplinkRetryFraction = bad;
        // Three ways into the disconnect rules: an inactivity timeout by the AP, a client that
        // leaves and rejoins, and a client frame without a reason.
        auto d = frame(false, 4, bad);
        d.before = ClientActivity::Second{1, 1};
        auto rejoin = frame(true, 3, bad);
        rejoin.rejoinAfter = bad;
        auto encrypted = frame(true, std::nullopt, bad);
        encrypted.rejoinAfter = bad;
        facts.disconnects = {d, rejoin, encrypted};
        HintFacts::Silence stretch;
        stretch.time = bad;
        stretch.seconds = bad;
        stretch.rts = 30;
        stretch.clientSignal = bad;
        stretch.backAfter = bad;
        facts.silences = {stretch};
        MistAPRead read;
        read.time = bad;
        read.uptime = bad;
        read.powerConstrained = true;
        read.powerAvailable = bad;
        read.powerNeeded = bad;
        MistAPPort port;
        port.name = "eth0";
        port.speed = 100;
        port.rxErrors = 50;
        read.ports = {port};
        // Errors grow from 50 to 90, but both reads carry the same bad time; even for the
        // infinities, the difference of the two times is NaN.
        MistAPRead later = read;
        later.ports[0].rxErrors = 90;
        facts.apReads = std::vector<MistAPRead>{read, later};
        facts.window.reset();
        MistAPEvent event;
        event.time = bad;
        facts.apEvents = {event};
        facts.apRestarts = {{bad, bad, std::nullopt}};

        // The limits are bad as well, so a comparison can have a number that is not finite on both
        // sides.
        HintConfiguration configuration;
        configuration.apRestartNear = bad;
        configuration.apEventNear = bad;
        configuration.inactivityWindow = bad;
        configuration.rejoinWindow = bad;
        configuration.clientNearSensor = bad;
        configuration.powerPoEPlus = bad;
        // Declared outside the macro, whose statement runs in a block of its own, so that the
        // report can be used afterwards.
        HintReport report;
        ASSERT_NO_THROW(report = HintEngine::judge(facts, configuration)) << bad;
        nlohmann::json j;
        EXPECT_NO_THROW(to_json(j, report)) << bad;
        for (const auto& check : report.checks)
            if (const auto* hint = check.finding()) {
                // Gathers the hint's texts and its evidence; a missing threshold becomes an empty
                // string, which matches neither word.
                std::vector<std::string> texts{hint->text, hint->shortText};
                for (const auto& item : hint->evidence) {
                    texts.push_back(item.value);
                    texts.push_back(item.threshold.value_or(""));
                }
                // This is a plain substring search: a hint text with a word such as "information"
                // would fail here too, even with no bad number in it.
                for (const auto& text : texts)
                    for (const char* word : {"nan", "inf"})
                        EXPECT_EQ(text.find(word), std::string::npos) << check.rule.rawValue << ": " << text;
            }
    }
}
