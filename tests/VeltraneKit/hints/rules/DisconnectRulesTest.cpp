/*
 * Checks how a disconnect is traced to whoever began it and which rule then reports it. The first
 * tests call ending() and the sentence helpers on single frames; the later ones wrap frames into
 * HintFacts and run apDisconnect, clientDisconnect, encryptedDisconnect and poorChannel on them.
 * The initiator that ending() derives from frame order, vendor use or the standard shows up again
 * in the outcome and wording of the rules, so a change there reaches many expectations here.
 * Frames are varied by setting fields on what apFrame and clientFrame return, and each test builds
 * its own facts.
 */
#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/DisconnectRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Sign = HintFacts::Disconnect::Order::Sign;
using HintEngine::Ending;

namespace {

// Starts from seenFacts() because the rules answer "client not seen" for bare HintFacts, whatever
// else they hold. The vector is taken by value and moved into the facts.
HintFacts withDisconnects(std::vector<HintFacts::Disconnect> disconnects) {
    auto facts = seenFacts();
    facts.disconnects = std::move(disconnects);
    return facts;
}

// Works on its own copy and sets just the initiator and the sign, so reason, time and sender stay
// those of the frame passed in. Tests that need the time between the sign and the disconnect set
// order.after themselves.
HintFacts::Disconnect ordered(HintFacts::Disconnect d, Initiator initiator, Sign sign) {
    d.order.initiator = initiator;
    d.order.sign = sign;
    return d;
}

// The looked-up name is dereferenced without a check, so the code must be one that has a name; the
// tests pass 1, 3 and 7.
std::string reasonName(std::int64_t code) { return std::string(*ReasonCode::nameOf(code)); }

} // namespace

// The order of the frames outranks the reason code. Reason 3 from the AP is the AP's by the
// standard, but the same frame after the client's logoff is the client's. When neither order,
// vendor nor standard decides, the result is nullopt and not a guess.
TEST(EndingTest, FramesVendorAndStandard) {
    // The same code 3 gives opposite initiators depending on the sender, and the basis differs
    // too: the standard for the AP's frame, the frame itself for the client's.
    EXPECT_EQ(HintEngine::ending(apFrame(3)), (Ending{Initiator::ap, Ending::Standard{}}));
    EXPECT_EQ(HintEngine::ending(clientFrame(3)), (Ending{Initiator::client, Ending::Frames{Sign::fromClient}}));
    // Reason 1 decides nothing, and without a vendor nothing measured does either.
    EXPECT_EQ(HintEngine::ending(apFrame(1)), std::nullopt);
    // A reason that could not be read decides no more than reason 1 does.
    EXPECT_EQ(HintEngine::ending(apFrame(std::nullopt)), std::nullopt);
    // A sign without an initiator is no ending of the frames.
    auto dropped = apFrame(1);
    dropped.order.sign = Sign::keysDropped;
    EXPECT_EQ(HintEngine::ending(dropped), std::nullopt);
    EXPECT_EQ(HintEngine::ending(ordered(apFrame(3), Initiator::client, Sign::logoff)),
              (Ending{Initiator::client, Ending::Frames{Sign::logoff}}));
    // Policy: the AP's word when it sends it, nothing when the client does.
    EXPECT_EQ(HintEngine::ending(apFrame(5)), (Ending{Initiator::ap, Ending::Standard{}}));
    auto policyFromClient = apFrame(5);
    // The sender flag alone is switched, which leaves a policy code that the AP did not send.
    policyFromClient.fromClient = true;
    EXPECT_EQ(HintEngine::ending(policyFromClient), std::nullopt);

    auto mist = apFrame(2);
    mist.vendor = APVendor::mist;
    mist.reasonFromMist = true;
    const auto vendorEnding = HintEngine::ending(mist);
    // Both ASSERTs guard the dereferences that follow. get_if gives null when the basis holds
    // another alternative, so the second one also proves that the ending came from the vendor
    // table.
    ASSERT_TRUE(vendorEnding);
    EXPECT_EQ(vendorEnding->initiator, Initiator::ap);
    const auto* row = std::get_if<Ending::Vendor>(&vendorEnding->basis);
    ASSERT_NE(row, nullptr);
    // Comparing with a fresh lookup, and not with copied row contents, keeps this check valid when
    // the wording of the table changes.
    EXPECT_EQ(row->row, *ReasonUse::lookup(APVendor::mist, 2, true, true, std::nullopt));
    // The row for a network without PMF needs PMF known to be off.
    mist.reasonFromMist = false;
    EXPECT_EQ(HintEngine::ending(mist), std::nullopt);
    // An unset pmf means unknown, which is not the same as off: the same frame has no ending until
    // pmf is set to false.
    mist.pmf = false;
    ASSERT_TRUE(HintEngine::ending(mist));
}

// The result holds times, here those of disconnects the AP sent but the client began. The client's
// own frame at 5 and the AP's own ending at 6 stay out, so 4 is left.
TEST(EndingTest, EndedDisconnectsKeepTheAPFramesTheClientBegan) {
    auto logoff = ordered(apFrame(23, 4), Initiator::client, Sign::logoff);
    const auto own = clientFrame(3, 5);
    const auto plain = apFrame(3, 6);
    EXPECT_EQ(HintEngine::endedDisconnects({logoff, own, plain}), std::set<double>{4});
}

TEST(EndingTest, SentencesAndWhoBegan) {
    struct Case {
        HintFacts::Disconnect disconnect;
        std::string sentence;
        std::string whoBegan;
    };
    auto logoff = ordered(apFrame(23), Initiator::client, Sign::logoff);
    // Given in seconds and printed as 250 ms.
    logoff.order.after = 0.25;
    auto notANumberAfter = ordered(apFrame(23), Initiator::client, Sign::clientDisconnect);
    // A time that is not a number must not reach the text as such; the sentence is unchanged and
    // the item shows a dash.
    notANumberAfter.order.after = notANumber;
    auto mist = apFrame(23);
    // Setting the vendor is enough to make reason 23 the client's doing, although the AP sent the
    // frame. The same code without a vendor has no ending, as the routing table further down
    // shows.
    mist.vendor = APVendor::mist;
    auto unmeasured = apFrame(1);
    unmeasured.vendor = APVendor::ubiquiti;
    unmeasured.endsConnection = false;
    auto keys = apFrame(1);
    // This sign explains how the frames went but names no initiator, so the unknown sentence is
    // used, with the dropped keys worked in.
    keys.order.sign = Sign::keysDropped;
    const Case cases[] = {
        {apFrame(3), "The standard ties reason 3 to the AP.", "the AP, by the standard: reason 3"},
        {logoff, "The client began it. Its EAPOL-Logoff came first.", "the client: its EAPOL-Logoff 250 ms before"},
        {notANumberAfter, "The client began it. Its own disconnect came first.",
         "the client: its own disconnect \u2013 before"},
        {ordered(apFrame(std::nullopt), Initiator::ap, Sign::protectedWhileHeard),
         "The AP began it. The disconnect was protected, and the sensor heard the link and no sign of the client "
         "leaving.",
         "the AP: protected, the link heard through the 1 s before, no logoff"},
        {mist,
         "As Mist uses it: the AP ending the 802.1X session after the client\u2019s EAPOL-Logoff, its Wi-Fi off.",
         "the client, by Mist\u2019s measured use of reason 23"},
        {apFrame(1), "Reason codes are not measured for this vendor, and the frames do not show who began.",
         "not shown: reason codes not measured for this vendor"},
        {unmeasured, "UniFi\u2019s use of reason 1 is not measured, and the frames do not show who began.",
         "not shown: UniFi\u2019s use of the reason not measured"},
        {keys,
         "Reason codes are not measured for this vendor, and the frames show the AP dropped its keys first, but not "
         "who began.",
         "not shown: in the clear on a connection with its keys and PMF, the AP dropped the keys first"},
        {apFrame(7), "The AP no longer held the client. The frames do not show what ended the association.",
         "not shown: the AP no longer held the client"},
    };
    for (const auto& c : cases) {
        // An ending selects endingSentence, and nullopt selects unknownEndingSentence.
        // whoBeganItem takes the disconnect alone, so its words have to agree with the ending
        // without being handed it.
        const auto end = HintEngine::ending(c.disconnect);
        const auto sentence = end ? HintEngine::endingSentence(c.disconnect, *end)
                                  : HintEngine::unknownEndingSentence(c.disconnect);
        EXPECT_EQ(sentence, c.sentence);
        const auto item = HintEngine::whoBeganItem(c.disconnect);
        EXPECT_EQ(item.value, c.whoBegan);
        EXPECT_EQ(item.metric, "who began");
        EXPECT_EQ(item.threshold, std::nullopt);
    }
    // The lambda is called on the spot to build a Mist frame whose reason is unknown. With no code
    // to print, the text says "this reason" instead of a number.
    EXPECT_EQ(HintEngine::unknownEndingSentence([] {
                  auto d = apFrame(std::nullopt);
                  d.vendor = APVendor::mist;
                  return d;
              }()),
              "Mist\u2019s use of this reason is not measured, and the frames do not show who began.");
    // Two disconnects with the same answer share one item; their different times do not split
    // them.
    EXPECT_EQ(HintEngine::whoBeganEvidence({apFrame(3, 1), apFrame(3, 2)}).size(), 1u);
}

// One disconnect is taken by at most one of ap-disconnect, client-disconnect and
// encrypted-disconnect; poor-channel may share an entry with client-disconnect.
TEST(DisconnectRoutingTest, EachEntryGoesToItsRule) {
    // Unscoped, so the table can use the bare names; the initiators of the same name stay apart
    // because they are written with Initiator::.
    enum Rule { ap, client, encrypted, channel };
    struct Case {
        const char* name;
        HintFacts::Disconnect disconnect;
        // The rules that must report this disconnect when it stands alone. An empty set means that
        // none of the four takes it.
        std::set<Rule> takenBy;
    };
    auto mistLogin = apFrame(23);
    mistLogin.vendor = APVendor::mist;
    auto radius = apFrame(3);
    radius.radiusTimeout = true;
    auto reauth = ordered(apFrame(std::nullopt), Initiator::ap, Sign::protectedWhileHeard);
    // An empty series is enough: that a reauthentication is there takes the entry away from
    // ap-disconnect, whatever the series holds.
    reauth.reauthentication = ReauthRequests::Series{};
    auto follows = ordered(apFrame(std::nullopt), Initiator::ap, Sign::protectedWhileHeard);
    // This flag alone moves a hidden reason with an AP ending from ap-disconnect to
    // encrypted-disconnect.
    follows.followsDisconnect = true;
    auto clientNotEnding = clientFrame(3);
    clientNotEnding.endsConnection = false;
    auto broadcast = apFrame(3);
    // A frame to every client is taken by none of these four rules; apDisconnectAll, tested at the
    // end, finds such frames.
    broadcast.broadcast = true;
    auto authenticationUnkeyed = apFrame(2);
    authenticationUnkeyed.endsConnection = false;
    // Logoff and clientDisconnect both name the client as initiator but route differently. After a
    // logoff the AP's frame goes to client-disconnect. After the client's own disconnect it does
    // not: a plain code then goes nowhere, a hidden reason stays with encrypted-disconnect, and a
    // channel code stays with poor-channel alone.
    const Case cases[] = {
        {"AP channel, no ending", apFrame(34), {channel}},
        {"AP channel, client logoff", ordered(apFrame(34), Initiator::client, Sign::logoff), {channel, client}},
        {"AP channel, client's disconnect first", ordered(apFrame(34), Initiator::client, Sign::clientDisconnect),
         {channel}},
        {"AP login code, Mist's use: the client", mistLogin, {client}},
        {"AP login code, no ending", apFrame(23), {}},
        {"AP transition code, AP ending", ordered(apFrame(12), Initiator::ap, Sign::protectedWhileHeard), {}},
        {"AP leaving code", apFrame(3), {ap}},
        {"AP leaving code, RADIUS timeout", radius, {}},
        {"AP unspecified, no ending", apFrame(1), {ap}},
        {"AP code the table lacks", apFrame(99), {ap}},
        {"AP authentication code, not keyed", authenticationUnkeyed, {}},
        {"AP other code, client logoff", ordered(apFrame(1), Initiator::client, Sign::logoff), {client}},
        {"AP other code, client's disconnect first", ordered(apFrame(1), Initiator::client, Sign::clientDisconnect),
         {}},
        {"AP hidden reason, AP ending", ordered(apFrame(std::nullopt), Initiator::ap, Sign::protectedWhileHeard), {ap}},
        {"AP hidden reason, AP ending, reauthentication", reauth, {}},
        {"AP hidden reason, AP ending after a disconnect", follows, {encrypted}},
        {"AP hidden reason, no ending", apFrame(std::nullopt), {encrypted}},
        {"AP hidden reason, client's disconnect first",
         ordered(apFrame(std::nullopt), Initiator::client, Sign::clientDisconnect),
         {encrypted}},
        {"AP hidden reason, client logoff", ordered(apFrame(std::nullopt), Initiator::client, Sign::logoff), {client}},
        {"client leaving code", clientFrame(3), {client}},
        {"client leaving code, unfinished join", clientNotEnding, {}},
        {"client hidden reason", clientFrame(std::nullopt), {encrypted}},
        {"client other code", clientFrame(1), {}},
        {"client channel code", clientFrame(34), {channel}},
        {"broadcast", broadcast, {}},
    };
    const HintConfiguration configuration;
    for (const auto& c : cases) {
        // The facts hold one disconnect at a time, so a rule that finds something can have taken
        // no other entry.
        const auto facts = withDisconnects({c.disconnect});
        std::set<Rule> taken;
        if (isFound(HintEngine::apDisconnect(facts, configuration))) taken.insert(ap);
        if (isFound(HintEngine::clientDisconnect(facts, configuration))) taken.insert(client);
        if (isFound(HintEngine::encryptedDisconnect(facts, configuration))) taken.insert(encrypted);
        if (isFound(HintEngine::poorChannel(facts, configuration))) taken.insert(channel);
        EXPECT_EQ(taken, c.takenBy) << c.name;
        // Checked apart from the table, so a wrong row that lists two of these rules fails as
        // well. Channel is left out of the sum because it may share an entry.
        EXPECT_LE(taken.count(ap) + taken.count(client) + taken.count(encrypted), 1u) << c.name;
    }
}

TEST(APDisconnectTest, ReasonEndingAndWording) {
    const HintConfiguration configuration;
    // No time is passed, and the hint's time of 10 is the default that apFrame gives.
    const auto standard = found(HintEngine::apDisconnect(withDisconnects({apFrame(3)}), configuration));
    EXPECT_EQ(standard.outcome, Outcome::apSide);
    EXPECT_EQ(standard.title, "Disconnected by the AP");
    EXPECT_EQ(standard.text, "Reason 3: " + reasonName(3) + ". The standard ties reason 3 to the AP.");
    EXPECT_EQ(standard.shortText, "The AP ended the connection (reason 3)");
    EXPECT_EQ(standard.time, 10);
    ASSERT_EQ(standard.evidence.size(), 2u);
    EXPECT_EQ(standard.evidence[0], (Evidence{"deauthentication", "from the AP, reason 3",
                                              "not a login, BSS transition or poor channel"}));
    EXPECT_EQ(standard.evidence[1].value, "the AP, by the standard: reason 3");

    const auto unknown = found(HintEngine::apDisconnect(withDisconnects({apFrame(1)}), configuration));
    // The AP sent the frame, but sending is not beginning: without an ending the outcome stays
    // undecided and the short text says so.
    EXPECT_EQ(unknown.outcome, Outcome::undecided);
    EXPECT_EQ(unknown.shortText, "Disconnected (reason 1), who began is not shown");
    EXPECT_EQ(unknown.text, "Reason 1: " + reasonName(1) +
                                ". Reason codes are not measured for this vendor, and the frames do not show who began.");

    const auto state = found(HintEngine::apDisconnect(withDisconnects({apFrame(7)}), configuration));
    EXPECT_EQ(state.shortText, "The AP no longer held the client (reason 7)");

    // Of two disconnects the one with a known ending leads. The hidden one at 12 supplies outcome,
    // sentence and time, although the one at 11 came first. The reasons are still listed in order,
    // and the short text names reason 7, the one that can be read.
    auto hidden = ordered(apFrame(std::nullopt, 12), Initiator::ap, Sign::protectedWhileHeard);
    const auto two = found(HintEngine::apDisconnect(withDisconnects({apFrame(7, 11), hidden}), configuration));
    EXPECT_EQ(two.text, "2 times, reason 7: " + reasonName(7) +
                            "; reason encrypted (PMF). The AP began it. The disconnect was protected, and the sensor "
                            "heard the link and no sign of the client leaving.");
    EXPECT_EQ(two.outcome, Outcome::apSide);
    EXPECT_EQ(two.time, 12);
    EXPECT_EQ(two.shortText, "The AP ended the connection (reason 7)");

    // Alone, the hidden disconnect has no code to lend it, so both texts say that the reason is
    // encrypted.
    const auto onlyHidden = found(HintEngine::apDisconnect(withDisconnects({hidden}), configuration));
    EXPECT_EQ(onlyHidden.shortText, "The AP ended the connection (reason encrypted)");
    EXPECT_TRUE(onlyHidden.text.starts_with("Reason encrypted (PMF). "));
}

TEST(APDisconnectTest, RestartNearTheChosenDisconnect) {
    auto facts = withDisconnects({apFrame(3, 100)});
    MistAPEvent event;
    event.kind = MistAPEvent::Kind::restarted;
    // 130 minus the disconnect's time of 100 gives the "30 s after" that both the text and the
    // last evidence item state.
    event.time = 130;
    facts.apEvents = {event};
    const auto hint = found(HintEngine::apDisconnect(facts, HintConfiguration{}));
    EXPECT_TRUE(hint.text.ends_with(". Mist logged on the AP 30 s after: restarted.")) << hint.text;
    ASSERT_FALSE(hint.evidence.empty());
    EXPECT_EQ(hint.evidence.back(),
              (Evidence{"the AP in Mist", "AP restarted, 30 s after", std::nullopt, Evidence::Source::mist}));
}

TEST(APDisconnectTest, InactivityTimeouts) {
    HintConfiguration configuration;
    auto sentOnly = apFrame(4, 1);
    // The pair holds the frames the client sent to the AP and how many of them the AP
    // acknowledged, as the evidence "7" and "3" shows for the next frame. So this is 5 sent and
    // none acknowledged.
    sentOnly.before = ClientActivity::Second{5, 0};
    auto heard = apFrame(4, 2);
    heard.before = ClientActivity::Second{7, 3};
    auto idle = apFrame(4, 3);
    // Zero frames sent is a measurement, unlike a frame whose before is unset, which gives no
    // verdict at all.
    idle.before = ClientActivity::Second{0, 0};

    // The strongest case against the AP wins over list order and time: a client that was
    // acknowledged and still timed out, at time 2 between the other two.
    const auto heardHint = found(HintEngine::apDisconnect(withDisconnects({sentOnly, heard, idle}), configuration));
    EXPECT_EQ(heardHint.title, "The AP timed out a client it heard");
    EXPECT_EQ(heardHint.outcome, Outcome::apSide);
    EXPECT_EQ(heardHint.time, 2);
    ASSERT_EQ(heardHint.evidence.size(), 3u);
    EXPECT_EQ(heardHint.evidence[1], (Evidence{"the client\u2019s frames to the AP in the 60 s before", "7", std::nullopt}));
    EXPECT_EQ(heardHint.evidence[2], (Evidence{"acknowledged by the AP (ACK or Block Ack)", "3", std::nullopt}));

    // With none acknowledged, sent frames outweigh silence even though the idle disconnect is
    // listed first. The outcome is undecided, yet this is a full finding and no note.
    const auto unheard = found(HintEngine::apDisconnect(withDisconnects({idle, sentOnly}), configuration));
    EXPECT_EQ(unheard.title, "The AP did not hear the client");
    EXPECT_EQ(unheard.outcome, Outcome::undecided);
    EXPECT_FALSE(unheard.note);

    // Printed as "90 s", so the window is cut to whole seconds and not rounded to 91.
    configuration.inactivityWindow = 90.9;
    const auto asleep = found(HintEngine::apDisconnect(withDisconnects({idle}), configuration));
    EXPECT_EQ(asleep.title, "The AP timed out an idle client");
    EXPECT_EQ(asleep.shortText, "Inactivity timeout, the client sent nothing for 90 s");
    EXPECT_TRUE(asleep.note);
    // NaN has no whole number of seconds to cut to, so a dash stands in its place.
    configuration.inactivityWindow = notANumber;
    EXPECT_EQ(found(HintEngine::apDisconnect(withDisconnects({idle}), configuration)).shortText,
              "Inactivity timeout, the client sent nothing for \u2013 s");

    // Neither frame has before set, so nothing tells an idle client from an unheard one, and the
    // result is untested.
    EXPECT_EQ(reason(HintEngine::apDisconnect(withDisconnects({apFrame(4), apFrame(4)}), configuration)),
              "no capture before the disconnect");
    // Another reason beside the timeouts makes it a plain AP disconnect.
    EXPECT_EQ(found(HintEngine::apDisconnect(withDisconnects({idle, apFrame(3)}), configuration)).title,
              "Disconnected by the AP");
}

TEST(DisconnectRulesTest, UntestedAndPassed) {
    const HintConfiguration configuration;
    const auto judges = {&HintEngine::apDisconnect, &HintEngine::poorChannel, &HintEngine::clientDisconnect,
                         &HintEngine::encryptedDisconnect};
    for (const auto judge : judges) {
        // A client that was seen and has no disconnects passes, while facts without a client are
        // untested: silence counts as good news once there was something to watch.
        EXPECT_EQ(kind(judge(seenFacts(), configuration)), Kind::passed);
        EXPECT_EQ(reason(judge(HintFacts{}, configuration)), "client not seen");
    }
    // A hidden reason from the AP: ap-disconnect and poor-channel cannot place it.
    const auto hidden = withDisconnects({apFrame(std::nullopt)});
    EXPECT_EQ(reason(HintEngine::apDisconnect(hidden, configuration)), "reason encrypted (PMF)");
    EXPECT_EQ(reason(HintEngine::poorChannel(hidden, configuration)), "reason encrypted (PMF)");
    // The same facts that leave the two rules above untested are a finding here, so a hidden
    // reason is still reported once. It remains an undecided note, since the sender is known and
    // the cause is not.
    const auto encrypted = found(HintEngine::encryptedDisconnect(hidden, configuration));
    EXPECT_EQ(encrypted.title, "Disconnected by AP (PMF)");
    EXPECT_EQ(encrypted.text,
              "The AP sent the client a deauthentication. PMF encrypted the reason, and there is no Mist to give it.");
    EXPECT_EQ(encrypted.shortText, "The AP disconnected the client, the reason encrypted");
    EXPECT_TRUE(encrypted.note);
    EXPECT_EQ(encrypted.outcome, Outcome::undecided);
}

// A quick return excuses the disconnect, and the limit is inclusive: rejoining after exactly the
// window still passes. No rejoin at all counts like a late one and is found. NaN does not compare
// as later than the window, so it passes.
TEST(ClientDisconnectTest, RejoinWindowBoundary) {
    HintConfiguration configuration;
    const double window = configuration.rejoinWindow;
    struct Case {
        std::optional<double> rejoinAfter;
        Kind expected;
    };
    const Case cases[] = {{window, Kind::passed},  {below(window), Kind::passed}, {above(window), Kind::found},
                          {std::nullopt, Kind::found}, {inf, Kind::found},       {notANumber, Kind::passed}};
    for (const auto& c : cases) {
        auto d = clientFrame(3);
        d.rejoinAfter = c.rejoinAfter;
        // The −1 is what a failure message shows when there was no rejoin; it does not enter the
        // judgement.
        EXPECT_EQ(kind(HintEngine::clientDisconnect(withDisconnects({d}), configuration)), c.expected)
            << c.rejoinAfter.value_or(-1);
    }
    auto waiting = clientFrame(3);
    // While the client could still rejoin in time the answer is untested, and not the finding that
    // an absent rejoin gives above.
    waiting.awaitingRejoin = true;
    EXPECT_EQ(reason(HintEngine::clientDisconnect(withDisconnects({waiting}), configuration)),
              "waiting for the client to rejoin");
    EXPECT_EQ(reason(HintEngine::clientDisconnect(withDisconnects({clientFrame(std::nullopt)}), configuration)),
              "reason encrypted (PMF)");
}

TEST(ClientDisconnectTest, Wording) {
    const HintConfiguration configuration;
    const auto one = found(HintEngine::clientDisconnect(withDisconnects({clientFrame(3)}), configuration));
    EXPECT_EQ(one.outcome, Outcome::clientSide);
    EXPECT_EQ(one.title, "The client left");
    EXPECT_EQ(one.text, "The client ended the connection (reason 3).");
    EXPECT_EQ(one.shortText, "The client ended the connection (reason 3)");
    ASSERT_EQ(one.evidence.size(), 1u);
    EXPECT_EQ(one.evidence[0], (Evidence{"deauthentication", "from the client, reason 3", "reason 3 or 8"}));

    auto logoff = ordered(apFrame(23, 20), Initiator::client, Sign::logoff);
    // The client's own frames and its logoff get a sentence each, and reason 23 stays out of
    // "reasons 3 and 8". The short text and the time, 5, follow the client's own frames and not
    // the logoff at 20.
    const auto both = found(HintEngine::clientDisconnect(
        withDisconnects({clientFrame(3, 5), clientFrame(8, 6), logoff}), configuration));
    EXPECT_EQ(both.text, "The client ended the connection 2 times (reasons 3 and 8). The client logged off, then the "
                         "AP ended the session (reason 23).");
    EXPECT_EQ(both.shortText, "The client ended the connection (reasons 3 and 8)");
    EXPECT_EQ(both.time, 5);

    auto mist = apFrame(23, 7);
    // Nothing in the order of the frames points to the client here. The vendor's use of reason 23
    // does, so the text says "as its vendor does" and claims no observed logoff.
    mist.vendor = APVendor::mist;
    auto mist2 = mist;
    mist2.time = 8;
    const auto vendor = found(HintEngine::clientDisconnect(withDisconnects({mist, mist2}), configuration));
    EXPECT_EQ(vendor.text,
              "The AP ended the client\u2019s session 2 times (reason 23), as its vendor does after the client\u2019s "
              "logoff.");
    EXPECT_EQ(vendor.shortText, "The AP ended the client\u2019s session (reason 23)");
    // Two equal disconnects fold into one item with "2 times" and share one "who began" item,
    // which makes two.
    ASSERT_EQ(vendor.evidence.size(), 2u);
    EXPECT_EQ(vendor.evidence[0], (Evidence{"deauthentication", "from the AP, reason 23, 2 times", "the client began"}));
    EXPECT_EQ(vendor.evidence[1].value, "the client, by Mist\u2019s measured use of reason 23");
}

TEST(EncryptedDisconnectTest, GroupsFrameWordsAndRejoin) {
    HintConfiguration configuration;
    auto client = clientFrame(std::nullopt, 3);
    // Printed as 75 s and over the 60 s window, so the rejoin is mentioned in the text and has an
    // evidence item.
    client.rejoinAfter = 75.4;
    auto disassociation = apFrame(std::nullopt, 4);
    // One frame of each kind makes the text name both kinds, as it names both senders.
    disassociation.disassociation = true;
    auto facts = withDisconnects({client, disassociation});
    // An empty view is enough to change the wording: Mist is there but "gave none", where facts
    // without a view say that there is no Mist to give it.
    facts.mist = std::make_shared<const MistView>();
    const auto hint = found(HintEngine::encryptedDisconnect(facts, configuration));
    EXPECT_EQ(hint.title, "Disconnects (PMF)");
    EXPECT_EQ(hint.shortText, "Disconnects with their reasons encrypted");
    EXPECT_EQ(hint.text, "The client and the AP sent 2 deauthentications and disassociations. PMF encrypted the "
                         "reason, and Mist gave none. It joined again after 75 s.");
    // The time of the earlier of the two frames.
    EXPECT_EQ(hint.time, 3);
    ASSERT_EQ(hint.evidence.size(), 4u);
    EXPECT_EQ(hint.evidence[3], (Evidence{"the client\u2019s next join", "75 s later", "> 60 s"}));

    const auto clientOnly = found(HintEngine::encryptedDisconnect(
        withDisconnects({clientFrame(std::nullopt, 1), clientFrame(std::nullopt, 2)}), configuration));
    EXPECT_EQ(clientOnly.title, "The client left (PMF)");
    EXPECT_EQ(clientOnly.text,
              "The client sent 2 deauthentications. PMF encrypted the reason, and there is no Mist to give it.");

    // No rejoin is later than an infinite window, but the client that never came back is still
    // reported, and the window prints as a dash.
    configuration.rejoinWindow = inf;
    auto alone = clientFrame(std::nullopt);
    const auto gone = found(HintEngine::encryptedDisconnect(withDisconnects({alone}), configuration));
    EXPECT_TRUE(gone.text.ends_with(" It did not join again."));
    EXPECT_EQ(gone.evidence.back(), (Evidence{"the client\u2019s next join", "none", "> \u2013 s"}));
}

TEST(PoorChannelTest, CountsAndReasons) {
    // Frames from both sides are counted together because the reason is what matters here. There
    // is one evidence item and none on who began, and the time is that of the first frame.
    const auto hint = found(HintEngine::poorChannel(withDisconnects({apFrame(34, 2), clientFrame(34, 3)}),
                                                    HintConfiguration{}));
    EXPECT_EQ(hint.outcome, Outcome::rfEnvironment);
    EXPECT_EQ(hint.title, "Disconnected on a poor channel");
    EXPECT_EQ(hint.text, "Too many unacknowledged frames (reason 34, 2 times).");
    EXPECT_EQ(hint.shortText, "Too many unacknowledged frames (reason 34)");
    EXPECT_EQ(hint.time, 2);
    EXPECT_EQ(hint.evidence.size(), 1u);
    EXPECT_EQ(hint.evidence[0], (Evidence{"deauthentication", "reason 34, 2 times", std::nullopt}));
}

// A forged flood chooses a new reason for every frame; the texts name the first few and count the
// rest, so a finding stays short whatever the sender picks.
TEST(DisconnectReasonsTest, AFloodOfReasonsNamesTheFirstFewAndCountsTheRest) {
    // apDisconnectAll is fed broadcast frames, so the flag is set on each frame of its flood.
    const auto broadcast = [](std::int64_t code, double time) {
        auto d = apFrame(code, time);
        d.broadcast = true;
        return d;
    };
    // The client's logoff before each frame is what brings the AP's frames to client-disconnect.
    const auto afterLogoff = [](std::int64_t code, double time) {
        return ordered(apFrame(code, time), Initiator::client, Sign::logoff);
    };
    using Judge = std::function<Check::Result(const HintFacts&, const HintConfiguration&)>;
    using Frame = std::function<HintFacts::Disconnect(std::int64_t, double)>;
    struct Case {
        const char* rule;
        Judge judge;
        Frame frame;
        std::string fewText, manyText, manyShort;
    };
    // Six reasons are named and the rest counted: 5000 distinct codes minus 6 leaves 4994.
    const std::string sixLabels =
        "reason 1000; reason 1001; reason 1002; reason 1003; reason 1004; reason 1005; and 4994 other reasons.";
    const std::string sixCodes = "reasons 1000, 1001, 1002, 1003, 1004, 1005 and 4994 other reasons";
    const std::vector<Case> cases{
        {"ap-disconnect", HintEngine::apDisconnect, apFrame, "3 times, reason 1000; reason 1001; reason 1002. ",
         "5000 times, " + sixLabels + " ", "Disconnected (" + sixCodes + "), who began is not shown"},
        {"ap-disconnect-all", HintEngine::apDisconnectAll, broadcast, "3 times, reason 1000; reason 1001; reason 1002.",
         "5000 times, " + sixLabels, "The AP disconnected every client (" + sixCodes + ")"},
        {"client-disconnect", HintEngine::clientDisconnect, afterLogoff,
         "The client logged off, then the AP ended the session 3 times (reasons 1000, 1001 and 1002).",
         "The client logged off, then the AP ended the session 5000 times (" + sixCodes + ").",
         "The client logged off, then the AP ended the session (" + sixCodes + ")"},
    };
    const HintConfiguration configuration;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto flood = [&](int count) {
            std::vector<HintFacts::Disconnect> frames;
            // Each frame gets its own code and its own time, so no two can be merged: frame 0 has
            // reason 1000 at time 10, frame 1 has reason 1001 at time 11.
            for (int i = 0; i < count; ++i) frames.push_back(c.frame(1000 + i, 10 + i));
            return found(c.judge(withDisconnects(frames), configuration));
        };
        const auto few = flood(3);
        EXPECT_TRUE(few.text.starts_with(c.fewText)) << few.text;
        // Three reasons are under the limit of six, so no remainder may be mentioned.
        EXPECT_EQ(few.shortText.find("other"), std::string::npos) << few.shortText;
        // The search text matches codes 1000 to 1009, which covers the three used here. Each
        // reason must have exactly one item.
        EXPECT_EQ(std::count_if(few.evidence.begin(), few.evidence.end(),
                                [](const Evidence& e) { return e.value.find("reason 100") != std::string::npos; }),
                  3);

        const auto many = flood(5000);
        EXPECT_TRUE(many.text.starts_with(c.manyText)) << many.text.substr(0, 400);
        EXPECT_EQ(many.shortText, c.manyShort);
        // Unbounded, the reasons alone would fill tens of kilobytes.
        std::size_t length = many.text.size() + many.shortText.size();
        // Metric and value are counted because the sender's reasons end up in them; the title and
        // the thresholds are left out of the sum.
        for (const auto& e : many.evidence) length += e.metric.size() + e.value.size();
        EXPECT_LT(length, 3000u);
        // Leaves room for the six named reasons, the item for the rest and a few more, but none
        // for an item per frame.
        EXPECT_LE(many.evidence.size(), 12u);
        const auto other = std::find_if(many.evidence.begin(), many.evidence.end(),
                                        [](const Evidence& e) { return e.metric == "other disconnects"; });
        // Stops the test before the next line dereferences the end iterator.
        ASSERT_NE(other, many.evidence.end());
        // Reasons and times are counted apart; they agree here because each of the remaining codes
        // occurs once.
        EXPECT_TRUE(other->value.ends_with("4994 other reasons, 4994 times")) << other->value;
    }
}
