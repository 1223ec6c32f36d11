/*
 * Each test builds its facts by hand, gives them to one rule of the hint engine and checks the
 * hint that comes back, so no session analyzer runs here. The helpers below make a disconnect,
 * attach a request series where a rule reads one, and place the list in facts where the client
 * counts as seen. Four rules are covered: the AP dropping every client, the RADIUS timeout,
 * unanswered reauthentication and the unanswered group key. Titles, texts and evidence lists are
 * compared literally, including the order of the evidence, so rewording a rule or moving an item
 * shows up here.
 */
#include "hints/rules/APCauseRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Limit = CaptureSource::Limit;

namespace {

// Differs from `apFrame` only in the flag, so a list mixing the two shows which frames a rule
// counts.
HintFacts::Disconnect broadcastFrame(std::optional<std::int64_t> reason, double time) {
    auto d = apFrame(reason, time);
    d.broadcast = true;
    return d;
}

// Starts from `seenFacts()` because the reauthentication and group key rules answer "client not
// seen" on a bare `HintFacts{}`. The given list replaces the disconnects as a whole.
HintFacts withDisconnects(std::vector<HintFacts::Disconnect> disconnects) {
    auto facts = seenFacts();
    facts.disconnects = std::move(disconnects);
    return facts;
}

// The disconnect at 40 comes after the series' last request at 38, so an expected hint time of 40
// shows that the hint is dated by the disconnect and not by a request.
HintFacts::Disconnect reauthFrame(ReauthRequests::Series series) {
    auto d = apFrame(23, 40);
    d.reauthentication = series;
    return d;
}

// The gaps are set independently of `first` and `last`: a test can pick the wording about spacing
// while the count, the length and the TID stay the same.
ReauthRequests::Series series(double firstGap, double longestGap) {
    ReauthRequests::Series s;
    s.first = 30;
    s.last = 38;
    s.count = 4;
    s.unanswered = 3;
    s.tid = 6;
    s.length = 95;
    s.firstGap = firstGap;
    s.longestGap = longestGap;
    return s;
}

// The messages span 49.25 - 41 = 8.25 s, which the evidence prints as "8.2 s". The length and TID
// are not set here; a test that checks them in the evidence sets them itself.
HintFacts::Disconnect groupKeyFrame(std::int64_t count, std::int64_t acknowledged, std::int64_t answered) {
    auto d = apFrame(16, 50);
    GroupKeyRequests::Series g;
    g.first = 41;
    g.last = 49.25;
    g.count = count;
    g.acknowledged = acknowledged;
    g.answered = answered;
    d.groupKey = g;
    return d;
}

} // namespace

TEST(APDisconnectAllTest, LeadCountsAndReasons) {
    const HintConfiguration configuration;
    const auto one = found(HintEngine::apDisconnectAll(withDisconnects({broadcastFrame(3, 5)}), configuration));
    EXPECT_EQ(one.outcome, Outcome::apSide);
    EXPECT_EQ(one.title, "The AP disconnected every client");
    EXPECT_EQ(one.text, "Reason 3: " + std::string(*ReasonCode::nameOf(3)) + ".");
    EXPECT_EQ(one.shortText, "The AP disconnected every client (reason 3)");
    EXPECT_EQ(one.evidence, (std::vector<Evidence>{{"deauthentication", "to every client, reason 3", std::nullopt}}));
    EXPECT_EQ(one.time, 5);

    // Three frames but "2 times": the one at 6 went to this client alone and is not counted.
    const auto two = found(HintEngine::apDisconnectAll(
        withDisconnects({broadcastFrame(3, 5), apFrame(1, 6), broadcastFrame(3, 7)}), configuration));
    EXPECT_TRUE(two.text.starts_with("2 times, reason 3: ")) << two.text;

    // The restart at 65 follows the disconnect at 5, which gives the "60 s after" in the text. An
    // absent reason must read as unknown in both the text and the short text.
    auto unknown = withDisconnects({broadcastFrame(std::nullopt, 5)});
    MistAPEvent restart;
    restart.kind = MistAPEvent::Kind::restarted;
    restart.time = 65;
    unknown.apEvents = {restart};
    const auto hint = found(HintEngine::apDisconnectAll(unknown, configuration));
    EXPECT_EQ(hint.text, "Reason unknown. Mist logged on the AP 60 s after: restarted.");
    EXPECT_EQ(hint.shortText, "The AP disconnected every client (reason unknown)");
    EXPECT_EQ(hint.evidence.back().metric, "the AP in Mist");

    // Finding no broadcast disconnect means something only if the AP was heard. Without an AP
    // signal the rule gives a reason for not judging; with one it passes.
    EXPECT_EQ(reason(HintEngine::apDisconnectAll(seenFacts(), configuration)), "AP not heard");
    auto heard = seenFacts();
    heard.apSignal = -60;
    EXPECT_EQ(kind(HintEngine::apDisconnectAll(heard, configuration)), Kind::passed);
}

// A RADIUS timeout on the disconnect is enough for this rule as long as no reauthentication series
// hangs on the same frame.
TEST(RadiusDisconnectTest, TimeoutsWithoutReauthentication) {
    const HintConfiguration configuration;
    auto timedOut = apFrame(23, 9);
    timedOut.radiusTimeout = true;
    const auto hint = found(HintEngine::radiusDisconnect(withDisconnects({timedOut}), configuration));
    EXPECT_EQ(hint.outcome, Outcome::upstream);
    EXPECT_EQ(hint.title, "RADIUS server not answering");
    EXPECT_EQ(hint.radius, (RadiusWait{RadiusWait::Kind::notAnswering, std::nullopt}));
    EXPECT_EQ(hint.evidence.back(), (Evidence{"Mist\u2019s 802.1X failure", "RADIUS server did not respond (514)",
                                              std::nullopt, Evidence::Source::mist}));
    EXPECT_EQ(hint.time, 9);

    // With a series on the frame the RADIUS rule gives way, and the same facts make
    // `reauthUnanswered` report instead.
    timedOut.reauthentication = series(1, 2);
    auto withSeries = withDisconnects({timedOut});
    EXPECT_EQ(reason(HintEngine::radiusDisconnect(withSeries, configuration)), "no Mist");
    EXPECT_TRUE(isFound(HintEngine::reauthUnanswered(withSeries, configuration)));
    // AKM 2 is a pre-shared key, which involves no RADIUS server, so the rule passes even without
    // a Mist view.
    withSeries.akm = 2;
    EXPECT_EQ(kind(HintEngine::radiusDisconnect(withSeries, configuration)), Kind::passed);
    // AKM goes back to 1 first, so that the pass below comes from the Mist view being present and
    // not from the pre-shared key.
    withSeries.akm = 1;
    withSeries.mist = std::make_shared<const MistView>();
    EXPECT_EQ(kind(HintEngine::radiusDisconnect(withSeries, configuration)), Kind::passed);
}

TEST(ReauthUnansweredTest, SeriesAndWhereTheSensorStands) {
    const HintConfiguration configuration;
    // Taken from the configuration so the rows follow the threshold. The literal "−60 dBm" in the
    // evidence expected further down still depends on its default.
    const double near = configuration.clientNearSensor;
    struct Case {
        std::optional<double> signal;
        CapturePlace place;
        Outcome outcome;
        bool signalItem;
    };
    // A signal outranks the capture place: a weak one stays undecided even at the client. The
    // threshold itself counts as near. NaN compares false with every number, so it must land on
    // the undecided side. Only without a signal does the place decide.
    const Case cases[] = {
        {near, CapturePlace::unknown, Outcome::clientSide, false},
        {below(near), CapturePlace::client, Outcome::undecided, true},
        {notANumber, CapturePlace::client, Outcome::undecided, true},
        {std::nullopt, CapturePlace::client, Outcome::clientSide, false},
        {std::nullopt, CapturePlace::unknown, Outcome::undecided, false},
    };
    for (const auto& c : cases) {
        auto facts = withDisconnects({reauthFrame(series(0.5, 0.5))});
        facts.clientSignal = c.signal;
        facts.place = c.place;
        const auto hint = found(HintEngine::reauthUnanswered(facts, configuration));
        EXPECT_EQ(hint.outcome, c.outcome);
        EXPECT_EQ(hint.title, c.outcome == Outcome::clientSide ? "Reauthentication unanswered"
                                                               : "Reauthentication unanswered?");
        EXPECT_EQ(hint.evidence.back().metric == "client at the sensor", c.signalItem);
        EXPECT_FALSE(hint.note);
        EXPECT_EQ(hint.time, 40);
    }

    // Different gaps give a range. 2.25 lies exactly between two tenths and is printed as "2.2".
    auto d = reauthFrame(series(1.0, 2.25));
    d.beforeReauthentication = ClientActivity::Second{14, 9};
    d.mistReauthFailure = true;
    auto facts = withDisconnects({d});
    facts.clientSignal = -75;
    const auto hint = found(HintEngine::reauthUnanswered(facts, configuration));
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{
                  {"deauthentication", "from the AP, reason 23", std::nullopt},
                  {"the AP\u2019s requests", "4 of 95 bytes on TID 6, 1.0 to 2.2 s apart",
                   "the same length, each time later"},
                  {"left unanswered", "3 acknowledged, no data from the client after them", "\u2265 3"},
                  {"the client before them", "14 frames in 60 s", std::nullopt},
                  HintEngine::reauthMistEvidence(),
                  {"client at the sensor", "\u221275 dBm", "\u2265 \u221260 dBm"}}));

    // A first gap of 0 switches the wording to "in one wake", although the longest gap is 0.5.
    auto oneWake = withDisconnects({reauthFrame(series(0, 0.5))});
    EXPECT_EQ(found(HintEngine::reauthUnanswered(oneWake, configuration)).evidence[1].value,
              "4 of 95 bytes on TID 6, in one wake");
}

// Without a request series, Mist's failure alone gives just an undecided note. The hint takes its
// time, 12, from the disconnect that carries the failure, not from the earlier one at 11.
TEST(ReauthUnansweredTest, MistAloneIsANote) {
    const HintConfiguration configuration;
    auto d = clientFrame(std::nullopt, 12);
    d.mistReauthFailure = true;
    const auto hint = found(HintEngine::reauthUnanswered(withDisconnects({apFrame(3, 11), d}), configuration));
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.title, "Reauthentication ended");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"deauthentication", "from the client", std::nullopt},
                                                    HintEngine::reauthMistEvidence()}));
    EXPECT_EQ(hint.time, 12);
    EXPECT_EQ(kind(HintEngine::reauthUnanswered(seenFacts(), configuration)), Kind::passed);
    EXPECT_EQ(reason(HintEngine::reauthUnanswered(HintFacts{}, configuration)), "client not seen");
}

TEST(GroupKeyUnansweredTest, Branches) {
    const HintConfiguration configuration;
    struct Case {
        const char* name;
        HintFacts::Disconnect disconnect;
        std::set<Limit> limits;
        std::optional<double> signal;
        Outcome outcome;
        std::string title;
        std::string text;
    };
    // `apFrame` leaves `groupKey` empty, which stands for a timeout whose key messages were not
    // captured.
    auto noSeries = apFrame(16, 50);
    // The numbers passed to `groupKeyFrame` are sent, acknowledged and answered. An answer heard
    // rules out blaming the client. Acknowledged but unanswered depends on the signal: at the
    // threshold the client is blamed, at -80 the sensor may have missed the answer. Zero
    // acknowledgements mean "not received" only if the capture could pair ACKs; with the TSF limit
    // they prove nothing.
    const Case cases[] = {
        {"answered", groupKeyFrame(2, 2, 1), {}, std::nullopt, Outcome::undecided, "Group key handshake timed out",
         "The AP dropped the client with reason 16 although the client sent data right after the new group key. That "
         "answer did not reach the AP, or did not fit."},
        {"near, unanswered", groupKeyFrame(2, 2, 0), {}, configuration.clientNearSensor, Outcome::clientSide,
         "Group key handshake unanswered",
         "The client did not answer the group key handshake. It received the AP\u2019s new group key and answered none "
         "of it, so the AP dropped it with reason 16."},
        {"far, unanswered", groupKeyFrame(2, 2, 0), {}, -80, Outcome::undecided, "Group key handshake unanswered?",
         "The AP sent its new group key, the client received it, and the AP dropped the client with reason 16. The "
         "sensor heard no answer, but it is too far from the client to hear every frame."},
        {"not acknowledged, no TSF", groupKeyFrame(3, 0, 0), {Limit::tsf}, std::nullopt, Outcome::undecided,
         "Group key handshake timed out",
         "The AP sent its new group key 3 times and dropped the client with reason 16. The capture holds no TSF to "
         "pair the client\u2019s ACKs, so whether it received the key does not show."},
        {"sent once, not acknowledged", groupKeyFrame(1, 0, 0), {}, std::nullopt, Outcome::undecided,
         "Group key handshake not received?",
         "The AP sent its new group key and dropped the client with reason 16. The client acknowledged none of it, so "
         "it did not receive the messages."},
        {"no series", noSeries, {}, std::nullopt, Outcome::undecided, "Group key handshake timed out",
         "The AP dropped the client with reason 16, a group key handshake timeout. The group key messages are not in "
         "the capture."},
    };
    for (const auto& c : cases) {
        auto facts = withDisconnects({c.disconnect});
        facts.sourceLimits = c.limits;
        facts.clientSignal = c.signal;
        const auto hint = found(HintEngine::groupKeyUnanswered(facts, configuration));
        EXPECT_EQ(hint.outcome, c.outcome) << c.name;
        EXPECT_EQ(hint.title, c.title) << c.name;
        EXPECT_EQ(hint.text, c.text) << c.name;
        EXPECT_EQ(hint.time, 50) << c.name;
    }

    // One acknowledgement out of two is enough to count as received, hence the "≥ 1" beside "1 of
    // 2".
    auto facts = withDisconnects({groupKeyFrame(2, 1, 0)});
    facts.disconnects.front().groupKey->length = 121;
    facts.disconnects.front().groupKey->tid = 7;
    facts.clientSignal = -80;
    EXPECT_EQ(found(HintEngine::groupKeyUnanswered(facts, configuration)).evidence,
              (std::vector<Evidence>{{"deauthentication", "from the AP, reason 16", std::nullopt},
                                     {"the AP\u2019s group key 1/2", "2 of 121 bytes on TID 7 over 8.2 s", std::nullopt},
                                     {"acknowledged by the client", "1 of 2", "\u2265 1"},
                                     {"the client\u2019s answer", "none", "none"},
                                     {"client at the sensor", "\u221280 dBm", "\u2265 \u221260 dBm"}}));
    // With both limits set, the missing radiotap is the one named. This item closes the list
    // although the client's signal is still -80.
    facts.sourceLimits = {Limit::tsf, Limit::radiotap};
    facts.disconnects.front().groupKey->acknowledged = 0;
    EXPECT_EQ(found(HintEngine::groupKeyUnanswered(facts, configuration)).evidence.back(),
              (Evidence{"the client\u2019s ACKs", "no radiotap", std::nullopt}));
}

// The reference client's own timeout counts only if it is served by the same AP. The first check
// uses another address, the second copies the client's serving AP.
TEST(GroupKeyUnansweredTest, ReferenceAndWhichFrames) {
    const HintConfiguration configuration;
    auto facts = withDisconnects({groupKeyFrame(2, 2, 0)});
    HintFacts::Reference reference;
    reference.groupKeyTimeout = true;
    reference.serving = "02:00:00:00:00:02";
    facts.reference = reference;
    EXPECT_NE(found(HintEngine::groupKeyUnanswered(facts, configuration)).title,
              "Group key handshake failed for both clients");
    facts.reference->serving = facts.serving;
    const auto both = found(HintEngine::groupKeyUnanswered(facts, configuration));
    EXPECT_EQ(both.title, "Group key handshake failed for both clients");
    EXPECT_EQ(both.evidence.back(), (Evidence{"the reference client", "dropped with reason 16 as well", std::nullopt}));

    // Both frames carry a full unanswered series, yet the rule passes: one was sent by the client
    // and the other went to everyone, and neither is the AP dropping this client.
    auto own = groupKeyFrame(2, 2, 0);
    own.fromClient = true;
    auto everyone = groupKeyFrame(2, 2, 0);
    everyone.broadcast = true;
    EXPECT_EQ(kind(HintEngine::groupKeyUnanswered(withDisconnects({own, everyone}), configuration)), Kind::passed);
    EXPECT_EQ(reason(HintEngine::groupKeyUnanswered(HintFacts{}, configuration)), "client not seen");
}
