/*
 * Checks the rules that explain a failed login: credentials, the key stalls after M2, the missed
 * M3, and the security failures seen in SAE statuses and disconnect reasons. Each test sets a few
 * fields on the facts from seenFacts, runs a rule and compares the finding's outcome, wording,
 * evidence and time, or checks that the rule passed or gave a reason for not judging. A reference
 * client is the main switch between explanations: its success points to this client, its failure
 * away from it. Neighbouring rules are run on the same facts to show that a case belongs to one of
 * them.
 */
#include "hints/rules/LoginRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Stall = HintFacts::Stall;
using Limit = CaptureSource::Limit;

namespace {

// sameSSID is true by default so that the reference counts. With false or an unset value the
// credentials rule ignores it, as a later test shows.
HintFacts::Reference reference(bool connected, bool failed, std::optional<bool> sameSSID = true) {
    HintFacts::Reference r;
    r.connected = connected;
    r.failedToConnect = failed;
    r.sameSSID = sameSSID;
    return r;
}

HintFacts stalled(std::optional<Stall> stall) {
    auto facts = seenFacts();
    facts.stalledAfterM2 = true;
    facts.stall = stall;
    // The stall's time has to come back as the time of the finding, which is why 4 turns up in
    // later expectations.
    facts.stallTime = 4;
    return facts;
}

} // namespace

TEST(CredentialsTest, EAPFailureWaitAgainstRadiusTimeout) {
    HintConfiguration configuration;
    const double limit = configuration.radiusTimeout;
    struct Case {
        std::optional<double> wait;
        Kind expected;
    };
    // A failure that arrives at the RADIUS timeout or later, infinity included, is left to others.
    // A shorter wait is found as a login failure, and so is an absent or NaN wait, since neither
    // shows that a timeout was reached.
    const Case cases[] = {{limit, Kind::passed},       {above(limit), Kind::passed}, {below(limit), Kind::found},
                          {std::nullopt, Kind::found}, {notANumber, Kind::found},    {inf, Kind::passed}};
    for (const auto& c : cases) {
        auto facts = seenFacts();
        facts.eapFailure = true;
        facts.eapFailureTime = 9;
        facts.eapFailureWait = c.wait;
        const auto result = HintEngine::credentials(facts, configuration);
        EXPECT_EQ(kind(result), c.expected) << c.wait.value_or(-1);
        // Only a finding carries a hint to inspect; for a pass there is nothing further to
        // compare.
        if (c.expected == Kind::found) {
            const auto hint = found(result);
            EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"EAP", "Failure", std::nullopt}}));
            EXPECT_EQ(hint.outcome, Outcome::undecided);
            EXPECT_EQ(hint.shortText, "EAP failed, the air does not say why");
            EXPECT_EQ(hint.time, 9);
        }
    }
    auto facts = seenFacts();
    // Without a captured login the rule must say that it could not judge. A pass would wrongly
    // suggest that the login had been looked at.
    facts.loginCaptured = false;
    EXPECT_EQ(reason(HintEngine::credentials(facts, configuration)), "no login captured");
}

TEST(CredentialsTest, Branches) {
    const HintConfiguration configuration;
    struct Case {
        const char* name;
        HintFacts facts;
        Outcome outcome;
        std::string text;
        std::string shortText;
    };
    auto wrong = stalled(Stall::passphrase);
    // AKM 2 is what puts "PSK" into the 4-way evidence checked after the loop.
    wrong.akm = 2;
    auto sae = seenFacts();
    sae.saeConfirmFailures = 1;
    auto alert = seenFacts();
    alert.eapFailure = true;
    // The client's alert explains the failure, so the outcome moves to the client. The same EAP
    // failure without it stays undecided.
    alert.eapClientAlert = true;
    auto referenceConnects = seenFacts();
    referenceConnects.eapFailure = true;
    // A reference that connects turns a bare EAP failure, otherwise undecided, into one on the
    // client's side.
    referenceConnects.reference = reference(true, false);
    auto referenceFails = stalled(Stall::passphrase);
    // The stall is the same kind as in the wrong password case, but a reference that fails as well
    // takes the blame off the client's password: the outcome becomes undecided.
    referenceFails.reference = reference(false, true);
    auto leftHeard = seenFacts();
    leftHeard.eapClientLeft = 3;
    // Whether the client was heard separates the two cases of leaving. Only when it is known to
    // have heard the request can its silence be laid on the client.
    leftHeard.eapClientHeard = true;
    auto leftUnheard = seenFacts();
    leftUnheard.eapClientLeft = 3;
    auto rejected = seenFacts();
    rejected.eapFailure = true;
    // The refusal names who rejected the login but not why, so the outcome stays undecided while
    // Mist's evidence is added as the last row.
    rejected.eapRejectedByRADIUS = true;
    const Case cases[] = {
        {"wrong password", wrong, Outcome::clientSide,
         "Wrong password. The AP stopped after the client\u2019s answer in the 4-way handshake.", "Wrong password"},
        {"stall of no kind", stalled(std::nullopt), Outcome::clientSide,
         "Wrong password or credentials. The AP stopped after the client\u2019s answer in the 4-way handshake.",
         "Wrong password or credentials"},
        {"SAE confirm", sae, Outcome::clientSide, "Wrong password. The AP did not accept the client\u2019s SAE confirm.",
         "Wrong password"},
        {"TLS alert", alert, Outcome::clientSide,
         "The client ended the TLS handshake with an alert, which is what a client does when it refuses the "
         "server\u2019s certificate.",
         "The client ended the TLS handshake"},
        {"reference connects", referenceConnects, Outcome::clientSide,
         "Wrong password or credentials. EAP ended in a failure.", "Wrong password or credentials"},
        {"reference fails too", referenceFails, Outcome::undecided, "The login fails for the reference client too.",
         "The login fails for the reference client too"},
        {"left, heard", leftHeard, Outcome::clientSide,
         "The client left the login. It disconnected without answering the server\u2019s request.",
         "The client left the login"},
        {"left, unheard", leftUnheard, Outcome::undecided,
         "The client left the login, and the air does not show that it heard the server\u2019s request.",
         "The client left the login"},
        {"rejected", rejected, Outcome::undecided,
         "EAP ended in a failure. The login was refused, and the air does not say why.",
         "EAP failed, the air does not say why"},
    };
    // The name is streamed into every expectation because all cases share these lines, and a
    // failure would otherwise not tell which one broke.
    for (const auto& c : cases) {
        const auto hint = found(HintEngine::credentials(c.facts, configuration));
        EXPECT_EQ(hint.title, "Login failed") << c.name;
        EXPECT_EQ(hint.outcome, c.outcome) << c.name;
        EXPECT_EQ(hint.text, c.text) << c.name;
        EXPECT_EQ(hint.shortText, c.shortText) << c.name;
    }
    EXPECT_EQ(found(HintEngine::credentials(wrong, configuration)).evidence,
              (std::vector<Evidence>{{"4-way", "M2 without M3, PSK", std::nullopt}}));
    EXPECT_EQ(found(HintEngine::credentials(wrong, configuration)).time, 4);
    // The row drawn from another source comes after the rows from the air, so the tests look for
    // it at the back.
    EXPECT_EQ(found(HintEngine::credentials(rejected, configuration)).evidence.back(),
              (Evidence{"Mist\u2019s 802.1X failure", "RADIUS server rejected the login (512)", std::nullopt,
                        Evidence::Source::mist}));
    EXPECT_EQ(found(HintEngine::credentials(referenceFails, configuration)).evidence.back(),
              (Evidence{"reference client connects", "no", std::nullopt, Evidence::Source::reference}));
}

TEST(CredentialsTest, EvidenceOfCountsTheLeftLoginAndOtherNetworks) {
    const HintConfiguration configuration;
    auto sae = seenFacts();
    // A single failure is covered above; from this count the evidence has to spell out "3 times".
    sae.saeConfirmFailures = 3;
    sae.saeConfirmFailureTime = 6;
    EXPECT_EQ(found(HintEngine::credentials(sae, configuration)).evidence,
              (std::vector<Evidence>{{"SAE confirm", "refused or unanswered, 3 times", std::nullopt}}));
    EXPECT_EQ(found(HintEngine::credentials(sae, configuration)).time, 6);

    // A failure that waited as long as RADIUS may shows only through the client leaving.
    auto left = seenFacts();
    left.eapFailure = true;
    // With this wait the EAP failure itself no longer counts. The finding therefore rests on the
    // disconnect: its time is 12 and the evidence speaks of the unanswered request, not of a
    // failure.
    left.eapFailureWait = 30;
    left.eapClientLeft = 12;
    const auto hint = found(HintEngine::credentials(left, configuration));
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"EAP",
                                                     "the server\u2019s request unanswered, then the client\u2019s "
                                                     "disconnect",
                                                     std::nullopt}}));
    EXPECT_EQ(hint.time, 12);

    // A failing reference on another network, or on one not known to be the same, says nothing
    // about this login. The outcome stays with the client and no reference row joins the single
    // 4-way row.
    for (const std::optional<bool> same : {std::optional<bool>(false), std::optional<bool>()}) {
        auto other = stalled(Stall::passphrase);
        other.reference = reference(false, true, same);
        const auto otherHint = found(HintEngine::credentials(other, configuration));
        EXPECT_EQ(otherHint.outcome, Outcome::clientSide);
        EXPECT_EQ(otherHint.evidence.size(), 1u);
    }
}

TEST(KeyStallTest, EachKindToItsRule) {
    const HintConfiguration configuration;
    // The kind of stall alone selects the rule and with it the side: a cached key lies with the
    // AP, keys after a successful EAP lie upstream.
    const auto cached = found(HintEngine::cachedKey(stalled(Stall::cachedKey), configuration));
    EXPECT_EQ(cached.outcome, Outcome::apSide);
    EXPECT_EQ(cached.title, "Cached key fails");
    EXPECT_EQ(cached.evidence[0].value, "M2 without M3, after a cached key (PMKID) without EAP");
    EXPECT_EQ(cached.time, 4);
    const auto login = found(HintEngine::loginKeys(stalled(Stall::login), configuration));
    EXPECT_EQ(login.outcome, Outcome::upstream);
    EXPECT_EQ(login.shortText, "EAP succeeded, then the 4-way stopped");

    auto owe = stalled(Stall::afterSAE);
    // AKM 18 makes the SAE key rule speak of OWE in title, text and evidence. Without an AKM the
    // same stall is worded for SAE and the evidence ends there.
    owe.akm = 18;
    const auto oweHint = found(HintEngine::saeKeys(owe, configuration));
    EXPECT_EQ(oweHint.title, "Keys fail after OWE");
    EXPECT_EQ(oweHint.text, "The 4-way handshake stopped after the client\u2019s answer, after OWE. The cause lies in "
                            "the keys rather than the password.");
    // The expected name comes from the same table the rule uses, so rewording the table does not
    // break this test.
    EXPECT_EQ(oweHint.evidence[0].value, "M2 without M3, after OWE, " + std::string(*Codes::akmName(18)));
    const auto sae = found(HintEngine::saeKeys(stalled(Stall::afterSAE), configuration));
    EXPECT_EQ(sae.title, "Keys fail after SAE");
    EXPECT_EQ(sae.shortText, "The 4-way stopped after SAE, a key problem");
    EXPECT_EQ(sae.evidence[0].value, "M2 without M3, after SAE");

    // Each rule passes the other kinds; a passphrase stall is credentials'.
    for (const auto judge : {&HintEngine::cachedKey, &HintEngine::loginKeys, &HintEngine::saeKeys})
        EXPECT_EQ(kind(judge(stalled(Stall::passphrase), configuration)), Kind::passed);
    auto notStalled = stalled(Stall::login);
    // The stall kind stays set on purpose: once the stall flag is off, the kind must not produce a
    // finding, and the missing login decides the answer.
    notStalled.stalledAfterM2 = false;
    notStalled.loginCaptured = false;
    EXPECT_EQ(reason(HintEngine::loginKeys(notStalled, configuration)), "no login captured");
}

TEST(M3MissedTest, StallsAndTheirWording) {
    const HintConfiguration configuration;
    auto facts = seenFacts();
    facts.keyHandshakes = 1;
    // As the expectations read them, the four values are the time, whether M1 was acknowledged,
    // how often M3 was sent and whether M3 was acknowledged.
    facts.m3Stalls = {{20, true, 3, false}};
    // The evidence shows whole dBm, so -55.4 appears as -55.
    facts.apSignal = -55.4;
    const auto one = found(HintEngine::m3Missed(facts, configuration));
    EXPECT_EQ(one.outcome, Outcome::clientSide);
    EXPECT_EQ(one.title, "The client misses M3");
    EXPECT_EQ(one.text, "In the 4-way handshake the client acknowledged M1 but none of the AP\u2019s attempts of M3. It "
                        "does not hear the AP right after sending its own M2.");
    EXPECT_EQ(one.shortText, "The client acknowledged none of the AP\u2019s M3s");
    EXPECT_EQ(one.evidence, (std::vector<Evidence>{{"4-way handshakes stopped after M3", "1 of 1", std::nullopt},
                                                   {"M3", "sent 3 times, none acknowledged", std::nullopt},
                                                   {"M1", "acknowledged", std::nullopt},
                                                   {"AP at the sensor", "\u221255 dBm", std::nullopt}}));
    EXPECT_EQ(one.time, 20);

    // Every stall counts in the first item; only the missed ones in the short.
    facts.keyHandshakes = 5;
    // The first stall has no acknowledged M1 and the last one has its M3 acknowledged, so two
    // count as missed. All four still make "4 of 5". The 4 attempts and the time 3 belong to the
    // third stall, the later of the two missed.
    facts.m3Stalls = {{1, false, 2, false}, {2, true, 2, false}, {3, true, 4, false}, {4, true, 1, true}};
    const auto some = found(HintEngine::m3Missed(facts, configuration));
    EXPECT_EQ(some.evidence[0].value, "4 of 5");
    EXPECT_EQ(some.evidence[1].value, "sent 4 times, none acknowledged");
    EXPECT_EQ(some.shortText, "No M3 acknowledged in 2 of 5 4-way handshakes");
    EXPECT_TRUE(some.text.starts_with("In 2 of the 5 4-way handshakes the client"));
    EXPECT_EQ(some.time, 3);

    // Here M3 was acknowledged and only M4 is lacking, so the client did hear the AP. Title and
    // evidence must change with that.
    facts.m3Stalls = {{7, true, 1, true}};
    const auto noM4 = found(HintEngine::m3Missed(facts, configuration));
    EXPECT_EQ(noM4.title, "The client does not answer M3");
    EXPECT_EQ(noM4.evidence[1].value, "acknowledged, no M4");

    // When the reference fails too, the title no longer names the client as the one not answering.
    facts.reference = reference(false, true);
    EXPECT_EQ(found(HintEngine::m3Missed(facts, configuration)).title, "4-way stops after M3");

    // Without an acknowledged M1 it cannot tell; it never passes.
    facts.m3Stalls = {{1, false, 3, false}};
    EXPECT_EQ(reason(HintEngine::m3Missed(facts, configuration)), "the client\u2019s ACKs not in the capture");
    // A limit of the capture source explains the missing ACKs better than the general reason does.
    // With both limits present radiotap is named, although it comes second in the list.
    facts.sourceLimits = {Limit::tsf};
    EXPECT_EQ(reason(HintEngine::m3Missed(facts, configuration)), "no TSF in the capture");
    facts.sourceLimits = {Limit::tsf, Limit::radiotap};
    EXPECT_EQ(reason(HintEngine::m3Missed(facts, configuration)), "no radiotap");
}

TEST(SecurityFailureTest, StatusReasonAndReference) {
    // Folding maps a fast transition AKM onto its plain counterpart and leaves a plain one alone:
    // 4 becomes 2, 19 becomes 20, and 2 stays 2.
    EXPECT_EQ(foldFastTransition(4), 2);
    EXPECT_EQ(foldFastTransition(19), 20);
    EXPECT_EQ(foldFastTransition(2), 2);
    EXPECT_EQ(HintEngine::securityFailure(seenFacts()), std::nullopt);

    auto facts = seenFacts();
    // Of the two statuses only 77 reaches the evidence, and of the two disconnects below only
    // reason 17 does.
    facts.saeStatuses = {1, 77};
    facts.saeTime = 3;
    auto d = apFrame(17, 8);
    facts.disconnects = {apFrame(3, 7), d};
    facts.akm = 8;
    const auto both = HintEngine::securityFailure(facts);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->wpa3);
    // The time is that of the SAE status, 3, ahead of the matching disconnect at 8.
    EXPECT_EQ(both->time, 3);
    EXPECT_EQ(both->evidence, (std::vector<Evidence>{{"SAE status", "77", "77"},
                                                     {"reason", "17", std::nullopt},
                                                     {"AKM", std::string(*Codes::akmName(8)), std::nullopt}}));

    // FT-PSK against PSK is one AKM: the reference stays.
    auto ft = seenFacts();
    ft.disconnects = {apFrame(17, 8)};
    ft.akm = 2;
    ft.reference = reference(true, false);
    // AKM 4 folds to 2, the client's own, so the two remain comparable and the reference's success
    // is kept as "yes".
    ft.reference->akm = 4;
    const auto kept = HintEngine::securityFailure(ft);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->wpa3);
    EXPECT_EQ(kept->time, 8);
    EXPECT_TRUE(kept->reference);
    EXPECT_EQ(kept->evidence.back().value, "yes");
    // AKM 8 does not fold to 2. A reference that connected with another AKM proves nothing here,
    // so it is dropped from the result while its row names the AKM as the ground.
    ft.reference->akm = 8;
    const auto other = HintEngine::securityFailure(ft);
    EXPECT_FALSE(other->reference);
    EXPECT_EQ(other->evidence.back().value, "other AKM (" + std::string(*Codes::akmName(8)) + ")");
}

TEST(SecurityFailureTest, ConfigAgainstCompatibility) {
    const HintConfiguration configuration;
    auto facts = seenFacts();
    facts.saeStatuses = {77};
    // The same SAE failure is run through both rules with the reference first failing, then
    // connecting. Exactly one rule speaks each time: the configuration rule for a shared failure,
    // the compatibility rule for this client alone.
    facts.reference = reference(false, true);
    const auto config = found(HintEngine::saeConfig(facts, configuration));
    EXPECT_EQ(config.outcome, Outcome::apSide);
    EXPECT_EQ(config.title, "WPA3 fails for every client");
    EXPECT_EQ(config.text, "SAE fails for the reference client too, so the network\u2019s settings are the cause.");
    EXPECT_EQ(kind(HintEngine::saeCompatibility(facts, configuration)), Kind::passed);

    facts.reference = reference(true, false);
    EXPECT_EQ(kind(HintEngine::saeConfig(facts, configuration)), Kind::passed);
    const auto compatibility = found(HintEngine::saeCompatibility(facts, configuration));
    EXPECT_EQ(compatibility.outcome, Outcome::clientSide);
    EXPECT_EQ(compatibility.text, "SAE fails for this client. The reference client connects.");
    EXPECT_EQ(compatibility.shortText, "SAE fails, while the reference client connects");

    auto reason17 = seenFacts();
    // Reason 17 without SAE statuses or a reference still gives a compatibility finding, worded
    // for the 4-way handshake instead of WPA3.
    reason17.disconnects = {apFrame(17)};
    const auto plain = found(HintEngine::saeCompatibility(reason17, configuration));
    EXPECT_EQ(plain.title, "Security fails for this client");
    EXPECT_EQ(plain.text, "The 4-way handshake does not match the association (reason 17).");
    EXPECT_EQ(plain.shortText, "The 4-way fails (reason 17)");
    reason17.loginCaptured = false;
    // The disconnect has to go as well, so that no failure is left to report and the missing login
    // is what the rule answers with.
    reason17.disconnects.clear();
    EXPECT_EQ(reason(HintEngine::saeConfig(reason17, configuration)), "no login captured");
}
