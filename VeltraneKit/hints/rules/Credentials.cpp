/*
 * Judges a login that did not complete and picks the clue that best explains it. Three clues let
 * it go on: a refused key, an EAP failure that came sooner than the RADIUS timeout, or a client
 * that left during EAP; without one of them loginFallback answers instead. The evidence rows are
 * collected first and independently of the verdict. The verdict then goes down a chain of branches
 * in which a reference client that also failed outranks every clue about this client.
 */
#include "hints/rules/LoginRules.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

using Stall = HintFacts::Stall;

Check::Result credentials(const HintFacts& facts, const HintConfiguration& configuration) {
    // An unknown stall kind counts as a passphrase stall too. The two cases part again further
    // down: a known kind is worded "Wrong password", an unknown one "Wrong password or
    // credentials".
    const bool passphraseStall = facts.stalledAfterM2 && (!facts.stall || *facts.stall == Stall::passphrase);
    const bool keyRefusal = passphraseStall || facts.saeConfirmFailures > 0;
    // An EAP failure that waited as long as RADIUS may is the RADIUS rules' to name.
    const bool longWait = facts.eapFailureWait.value_or(0) >= configuration.radiusTimeout;
    bool leftLogin = false;
    // The wait bound is inclusive: with a timeout of 5, a wait of 5 is long and is passed on, a
    // wait of 4 stays here. A missing wait counts as 0.
    if (!keyRefusal && (!facts.eapFailure || longWait)) {
        if (!facts.eapClientLeft) return loginFallback(facts);
        // Reached without a key refusal and without a short EAP failure, so leftLogin excludes
        // both, and the branches below may test it ahead of them.
        leftLogin = true;
    }
    const auto reference = sameNetworkReference(facts);

    Hint hint;
    if (passphraseStall) {
        std::string value = "M2 without M3";
        if (facts.akm)
            if (const auto name = Codes::akmName(*facts.akm)) value += ", " + std::string(*name);
        hint.evidence.push_back({"4-way", value, std::nullopt});
    }
    if (facts.saeConfirmFailures > 0) {
        std::string value = "refused or unanswered";
        // A single failure gets no count; three give "refused or unanswered, 3 times".
        if (facts.saeConfirmFailures != 1) value += ", " + Notation::integer(facts.saeConfirmFailures) + " times";
        hint.evidence.push_back({"SAE confirm", value, std::nullopt});
    }
    if (facts.eapFailure && !longWait) {
        hint.evidence.push_back({"EAP", "Failure", std::nullopt});
        if (facts.eapClientAlert)
            hint.evidence.push_back({"client\u2019s last response", "a TLS alert, the tunnel never up", std::nullopt});
    }
    if (leftLogin)
        hint.evidence.push_back({"EAP", std::string(facts.eapClientHeard
                                                        ? "the server\u2019s request acknowledged and asked again"
                                                        : "the server\u2019s request unanswered") +
                                            ", then the client\u2019s disconnect", std::nullopt});
    if (reference) hint.evidence.push_back(referenceItem(*reference));

    // The time is that of the clue the verdict rests on. In the last branch a short EAP failure is
    // certain, since the gate above lets nothing else through.
    if (leftLogin)
        hint.time = facts.eapClientLeft;
    else if (passphraseStall)
        hint.time = facts.stallTime;
    else if (facts.saeConfirmFailures > 0)
        hint.time = facts.saeConfirmFailureTime;
    else
        hint.time = facts.eapFailureTime;

    hint.title = "Login failed";
    // This has to stay the first branch: a login that fails for both clients does not single out
    // this one, so even a refused key becomes undecided here.
    if (reference && reference->failedToConnect) {
        hint.outcome = Outcome::undecided;
        hint.text = "The login fails for the reference client too.";
        hint.shortText = "The login fails for the reference client too";
    } else if (leftLogin) {
        // Blame needs proof that the client heard the request; otherwise the request may have been
        // lost on the air.
        hint.outcome = facts.eapClientHeard ? Outcome::clientSide : Outcome::undecided;
        hint.text = facts.eapClientHeard
                        ? "The client left the login. It disconnected without answering the server\u2019s request."
                        : "The client left the login, and the air does not show that it heard the server\u2019s "
                          "request.";
        hint.shortText = "The client left the login";
    } else if (!keyRefusal && facts.eapClientAlert) {
        hint.outcome = Outcome::clientSide;
        hint.text = "The client ended the TLS handshake with an alert, which is what a client does when it refuses "
                    "the server\u2019s certificate.";
        hint.shortText = "The client ended the TLS handshake";
    } else if (keyRefusal || (reference && reference->connected)) {
        // A refused key is enough by itself. An EAP failure blames the client only when the
        // reference client connected, which shows that the network does accept logins.
        hint.outcome = Outcome::clientSide;
        if (passphraseStall && facts.stall == Stall::passphrase) {
            hint.text = "Wrong password. The AP stopped after the client\u2019s answer in the 4-way handshake.";
            hint.shortText = "Wrong password";
        } else if (passphraseStall) {
            hint.text = "Wrong password or credentials. The AP stopped after the client\u2019s answer in the 4-way "
                        "handshake.";
            hint.shortText = "Wrong password or credentials";
        } else if (facts.saeConfirmFailures > 0) {
            hint.text = "Wrong password. The AP did not accept the client\u2019s SAE confirm.";
            hint.shortText = "Wrong password";
        } else {
            hint.text = "Wrong password or credentials. EAP ended in a failure.";
            hint.shortText = "Wrong password or credentials";
        }
    } else {
        // What is left is an EAP failure with no alert and no reference client that either
        // connected or failed.
        hint.outcome = Outcome::undecided;
        hint.text = "EAP ended in a failure. The login was refused, and the air does not say why.";
        hint.shortText = "EAP failed, the air does not say why";
        if (facts.eapRejectedByRADIUS)
            hint.evidence.push_back({"Mist\u2019s 802.1X failure", "RADIUS server rejected the login (512)",
                                     std::nullopt, Evidence::Source::mist});
    }
    return hint;
}

} // namespace veltrane::HintEngine
