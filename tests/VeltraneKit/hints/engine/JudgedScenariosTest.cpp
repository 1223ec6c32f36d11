// Windows told as frames on the air, run through the real session analyzer, the window's facts and
// the whole rule table: the finding of the rule each story is about, its words and the report's
// outcome, as the user gets them.

#include "hints/engine/HintEngine.hpp"
#include "hints/rules/DisconnectRules.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Tells sessions as frames from builders, feeds them to the analyzer without a capture or decoder,
// and compares the rule engine's findings with the expected words and outcomes. A Scene queues the
// frames, sorts them by time in play(), and facts() plays them, adds the side inputs and gathers
// the window's facts for HintEngine::judge. The table from stories() holds cases that must give a
// finding; a second table holds near misses that must pass or stay untested. The last test skips
// the window and asks the engine about the session's disconnects directly.
const MACAddress broadcastAddress(0xFFFF'FFFF'FFFFull);

// The client joined AP1 at 1 s and trades acknowledged data with it; AP1 beacons every half second.
struct Scene : SessionFeed {
    // Both the end of the judged window and the end of the beacons. A story that changes it must
    // do so before it calls beaconsOf() or connected(), which read it at once.
    double end;

    explicit Scene(double end = 100) : end(end) {}

    // Frames are told in any order and reach the analyzer in time order.
    void add(const FrameBuilder& builder, Radio radio = Radio::capA) override {
        // The builder is turned into a frame just to read its time and TSF; what is queued is the
        // builder. A TSF the story has set itself is kept.
        const Frame frame = builder;
        auto copy = builder;
        // The radio's TSF runs with the capture clock, so that acknowledgements find their frames.
        if (!frame.tsf) copy.tsf(std::llround(frame.time * 1e6));
        // Nothing reaches the analyzer here. Until play() or facts() runs, the session is empty.
        told.push_back({frame.time, std::move(copy), radio});
    }
    void play() {
        // Stable, so that frames with equal times keep the order in which they were told. Such
        // ties are common: beacons and traffic both fall on 1.5 s, 2 s and so on.
        std::stable_sort(told.begin(), told.end(), [](const Told& a, const Told& b) { return a.time < b.time; });
        // The qualified call goes past the override above; a plain add() would put the frame back
        // into the list that is being walked.
        for (const auto& t : told) SessionStory::add(t.builder, t.radio);
        // Emptied so that facts() after an earlier play() does not feed the same frames twice.
        told.clear();
    }
    struct Told {
        double time;
        FrameBuilder builder;
        Radio radio;
    };
    std::vector<Told> told;
    // What Mist said of the session, when the story has it.
    std::optional<MistView> mist;
    // Side inputs, given to the analyzer after the frames.
    std::vector<std::function<void(SessionAnalyzer&)>> sides;

    // An ack carries its receiver and no sender. Its TSF, close after that of the data frame, is
    // what links the two.
    void ack(double t, MACAddress to) { add(FrameBuilder(FrameType::ack).ra(to).time(t)); }
    void uplink(double t) {
        // The addresses are receiver, transmitter and BSSID in that order. The ack then goes to
        // the transmitter, here the client.
        data(t, storyAP1, storyClient, storyAP1);
        ack(t + 0.0002, storyClient);
    }
    void downlink(double t) {
        data(t, storyClient, storyAP1, storyAP1);
        ack(t + 0.0002, storyAP1);
    }
    void beaconsOf(double from, double to, MACAddress ap = storyAP1) {
        // The end is excluded: beaconsOf(0, 40.5) sends its last beacon at 40.0 s.
        for (double t = from; t < to; t += 0.5) beacon(t, ap, -50);
    }
    // Acknowledged traffic both ways over [from, until).
    void traffic(double from, double until) {
        // Four frames a round. traffic(1.5, 69.9) starts its last round at 69.75 s and ends with
        // the ack at 69.8502 s.
        for (double t = from; t < until; t += 0.25) {
            uplink(t);
            downlink(t + 0.1);
        }
    }
    // Beacons over the whole scene, traffic from the join up to `until`.
    void connected(double until) {
        // Beacons run on to `end` even when traffic stops earlier, so a story can cut the client
        // off while its AP stays on the air.
        beaconsOf(0, end);
        join(1.0, storyAP1);
        traffic(1.5, until);
    }
    // A join up to the association and the first `messages` of the 4-way handshake, from `t`;
    // `akm` 1 is 802.1X.
    void partialJoin(double t, int messages, std::int64_t akm = 2) {
        // The frames before the handshake are 1 ms apart. None of them is acknowledged here; a
        // story that needs acks adds them itself, as the one about M3 does.
        authentication(t, storyClient, storyAP1, 1);
        authentication(t + 0.001, storyAP1, storyClient, 2);
        Elements request;
        request.rsn = RSN{4, {4}, {akm}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1, std::move(request))
                .akmSuites({akm})
                .time(t + 0.002));
        add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                .statusCode(0)
                .aid(1)
                .time(t + 0.003));
        // 802.1X puts an EAP exchange between association and handshake: two requests with their
        // answers, then the success at t + 55 ms.
        if (akm == 1) {
            const double e = t + 0.005;
            add(FrameBuilder::data(storyClient, storyAP1, storyAP1).eap(1, 1, 1).time(e));
            add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eap(2, 1, 1).time(e + 0.001));
            add(FrameBuilder::data(storyClient, storyAP1, storyAP1).eap(1, 2, 25).time(e + 0.002));
            add(FrameBuilder::data(storyAP1, storyClient, storyAP1).eap(2, 2, 25).time(e + 0.010));
            add(FrameBuilder::data(storyClient, storyAP1, storyAP1).eap(3, 2).time(e + 0.050));
            // Moves the handshake behind the EAP success. Message 1 then goes out 60 ms after the
            // start; without the shift it would be at 10 ms, in the middle of the exchange.
            t += 0.05;
        }
        // For PSK from t = 10 s, message 1 is at 10.010 s and message 2 at 10.013 s.
        keyMessages(t + 0.010, messages);
    }
    // Sends the messages from index `first` up to, but not including, `messages`, so (t, 3, 2)
    // sends M3 alone, at t itself. `messages` must not be above 4, the size of the table.
    void keyMessages(double t, int messages, int first = 0) {
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int i = first; i < messages; ++i) {
            // Even indexes are M1 and M3, which the AP sends; odd ones are the client's answers.
            // The counter is 1 for the first pair and 2 for the second, and an M3 sent again keeps
            // its 2.
            const bool fromAP = i % 2 == 0;
            add(FrameBuilder::data(fromAP ? storyClient : storyAP1, fromAP ? storyAP1 : storyClient, storyAP1)
                    .tid(7)
                    .eapolKey(keys[i], i < 2 ? 1 : 2)
                    .time(t + 0.003 * (i - first)));
        }
    }
    // An 802.11r roam from `from` to `to` at `t`: the FT authentication, answered after `wait`
    // with `status`, then on success the reassociation.
    void ftRoam(double t, MACAddress from, MACAddress to, std::int64_t status = 0, double wait = 0.002) {
        // `wait` delays the AP's answer and everything after it. With 0.3 s, a roam from 30 s is
        // answered at 30.3 s and finished at 30.304 s.
        add(FrameBuilder::management(FrameType::authentication, to, storyClient, to).authentication(2, 1).time(t));
        add(FrameBuilder::management(FrameType::authentication, storyClient, to, to)
                .authentication(2, 2)
                .statusCode(status)
                .time(t + wait));
        // After a refusal there is no reassociation, and the client has no new AP.
        if (status != 0) return;
        Elements elements;
        elements.rsn = RSN{4, {4}, {4}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::reassociationRequest, to, storyClient, to, std::move(elements))
                .akmSuites({4})
                .currentAP(from)
                .time(t + wait + 0.002));
        add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, to, to)
                .statusCode(0)
                .aid(1)
                .time(t + wait + 0.004));
    }
    void btmRequest(double t, MACAddress ap, std::int64_t token) {
        // Category 10 with action 7 is the 802.11v request by which an AP asks a client to move.
        // The story gives each request its own token.
        add(FrameBuilder::management(FrameType::action, storyClient, ap, ap)
                .action(10, 7)
                .btmRequest(BTMRequest{})
                .dialogToken(token)
                .time(t));
    }
    // Acknowledged traffic with `ap` over [from, until).
    void trafficWith(MACAddress ap, double from, double until) {
        // The same rhythm as traffic(), but with the AP as a parameter, for stories in which the
        // client moves. Up to 30 s the client's last data frame is at 29.75 s, the point from
        // which the roam times below are counted.
        for (double t = from; t < until; t += 0.25) {
            data(t, ap, storyClient, ap);
            ack(t + 0.0002, storyClient);
            data(t + 0.1, storyClient, ap, ap);
            ack(t + 0.1002, ap);
        }
    }
    void associationResponse(double t, std::int64_t status) {
        // The request comes 1 ms before the answer, so that the status has a request to belong to.
        // No authentication is told.
        associate(t);
        add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                .statusCode(status)
                .time(t + 0.001));
    }
    void associate(double t) {
        Elements request;
        request.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1, std::move(request))
                .akmSuites({2})
                .time(t));
    }

    HintFacts facts(const HintConfiguration& configuration) {
        // The order matters: frames first, then side inputs, then the facts, which can show only
        // what the analyzer has by then. The side inputs are dropped once given, so that a second
        // call does not repeat them.
        play();
        for (const auto& side : sides) side(analyzer);
        sides.clear();
        return HintFacts::forWindow(analyzer, TimeWindow{0, end}, mist, configuration, ClockModel{});
    }
};

const Check& checkOf(const HintReport& report, const RuleName& rule) {
    // Returned when the rule has no check, so that the caller can go on after the failure is
    // noted. It is static because the caller gets a reference.
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

// A row of the table: how to tell the story, the rule it is about, and the finding expected of it.
// `reportOutcome` is the verdict over all rules, which is checked apart from the outcome of this
// one finding.
struct Story {
    std::string name;
    std::function<void(Scene&)> tell;
    RuleName rule;
    Outcome outcome;
    std::string title;
    std::string shortText;
    Outcome reportOutcome;
    // Compared only where a row gives it; the default lets the others leave it out.
    std::optional<std::string> text = std::nullopt;
};

// An AP's deauthentication at 70 s after traffic up to 69.9 s.
std::function<void(Scene&)> apDeauthentication(std::optional<std::int64_t> reason, bool isProtected = false,
                                               MACAddress to = storyClient) {
    // Captured by value, since the function's parameters are gone when the test runs the story.
    return [=](Scene& s) {
        s.connected(69.9);
        s.add(FrameBuilder::management(FrameType::deauthentication, to, storyAP1, storyAP1)
                  .reasonCode(reason)
                  .isProtected(isProtected)
                  .time(70));
    };
}

// Nothing of the AP for 10 s before its protected deauthentication: nothing shows who began.
void quietProtectedDeauthentication(Scene& s) {
    // The last beacon is at 59.5 s and the last ack at 59.8502 s; then nothing until the
    // deauthentication at 70 s. Beacons return at 70.5 s. No reason code is set, as the frame is
    // protected.
    s.beaconsOf(0, 60);
    s.beaconsOf(70.5, s.end);
    s.join(1.0, storyAP1);
    s.traffic(1.5, 60);
    s.add(FrameBuilder::management(FrameType::deauthentication, storyClient, storyAP1, storyAP1).isProtected().time(70));
}

const MACAddress neighbour1 = mac("02:00:00:00:0e:01");
const MACAddress neighbour2 = mac("02:00:00:00:0e:02");

// The 8 bits of a block ack's first byte as its bitmap.
std::vector<std::uint8_t> bitmap(std::uint8_t first) {
    // Bit i of this byte acknowledges the starting sequence number plus i; the 56 bits after it
    // stay clear.
    std::vector<std::uint8_t> b(8, 0);
    b[0] = first;
    return b;
}

// From 2 s on, every half second, 8 MPDUs each way under block acks: `uplinkBits` of the client's
// acknowledged by AP1 at first (the rest once sent again), all of the AP's by the client, with `resent` of those sent twice; two
// other stations of AP1 get all of theirs through.
void blockAcked(Scene& s, std::uint8_t uplinkBits, int resent = 0) {
    s.beaconsOf(0, s.end);
    s.join(1.0, storyAP1);
    std::int64_t sequence = 0;
    // With the usual `end` of 100 there are 194 rounds and 1552 sequence numbers, so the 12-bit
    // field does not wrap. A scene with more than 512 rounds, about 256 s, would need the wrap at
    // 4096.
    for (double t = 2; t < s.end - 1; t += 0.5, sequence += 8) {
        // The eight MPDUs are 0.1 ms apart, the last at t + 0.7 ms, so that the block ack at t + 1
        // ms comes after the whole burst.
        for (int i = 0; i < 8; ++i)
            s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(0).sequence(sequence + i).time(t + 0.0001 * i));
        s.add(FrameBuilder(FrameType::blockAck)
                  .ta(storyAP1)
                  .ra(storyClient)
                  .compressedBlockAck(0, sequence, bitmap(uplinkBits))
                  .time(t + 0.001));
        // The client sends the missed ones again, and they get through.
        if (uplinkBits != 0xFF) {
            // Only MPDUs whose bit is clear go out again, with the old number and the retry flag.
            // 0xEF lacks bit 4, so one frame is repeated at t + 2.4 ms.
            for (int i = 0; i < 8; ++i)
                if (!(uplinkBits & (1u << i)))
                    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1)
                              .tid(0)
                              .sequence(sequence + i)
                              .retry()
                              .time(t + 0.002 + 0.0001 * i));
            // Sent after the last possible repeat at t + 2.7 ms. What was missed is a loss at the
            // first try, not data that never arrived.
            s.add(FrameBuilder(FrameType::blockAck)
                      .ta(storyAP1)
                      .ra(storyClient)
                      .compressedBlockAck(0, sequence, bitmap(0xFF))
                      .time(t + 0.003));
        }
        const double d = t + 0.1;
        for (int i = 0; i < 8; ++i)
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(sequence + i).time(d + 0.0001 * i));
        // The repeats come ahead of the client's block ack, which acknowledges all eight numbers.
        // So nothing is missing in this direction, and only the retry flags tell of the second
        // sending.
        for (int i = 0; i < resent; ++i)
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1)
                      .tid(0)
                      .sequence(sequence + i)
                      .retry()
                      .time(d + 0.0009 + 0.0001 * i));
        s.add(FrameBuilder(FrameType::blockAck)
                  .ta(storyClient)
                  .ra(storyAP1)
                  .compressedBlockAck(0, sequence, bitmap(0xFF))
                  .time(d + 0.002));
        // The two stations send at 0.2 s and 0.3 s into the round, clear of the client's exchange
        // and of each other. Having no losses, they set the client's apart from what the AP
        // receives in general.
        for (const auto& other : {neighbour1, neighbour2}) {
            const double o = t + (other == neighbour1 ? 0.2 : 0.3);
            for (int i = 0; i < 8; ++i)
                s.add(FrameBuilder::data(storyAP1, other, storyAP1).tid(0).sequence(sequence + i).time(o + 0.0001 * i));
            s.add(FrameBuilder(FrameType::blockAck)
                      .ta(storyAP1)
                      .ra(other)
                      .compressedBlockAck(0, sequence, bitmap(0xFF))
                      .time(o + 0.001));
        }
    }
}

// Refused by AP2 with status 53, the client tries again 3 s later and gets through.
void refusedRoamRetried(Scene& s) {
    s.beacons(0, s.end, -55, -55);
    s.join(1.0, storyAP1);
    s.trafficWith(storyAP1, 1.5, 30);
    // The refused attempt ends with the answer at 30.002 s. The second one is over at 33.006 s,
    // ahead of the traffic with AP2.
    s.ftRoam(30, storyAP1, storyAP2, 53);
    s.ftRoam(33, storyAP1, storyAP2);
    s.trafficWith(storyAP2, 33.1, s.end);
}

std::vector<Story> stories() {
    std::vector<Story> list;
    // This row and the ones with reasons 4 and 34 tell the same frames; only the code differs. It
    // alone changes the title, and for 34 also the rule and the outcome.
    list.push_back({"AP reason 3", apDeauthentication(3), RuleNames::apDisconnect, Outcome::apSide,
                    "Disconnected by the AP", "The AP ended the connection (reason 3)", Outcome::apSide});
    // The client's frames are acknowledged up to 150 ms before the disconnect, which contradicts a
    // timeout for inactivity. That is why the AP is blamed here and not in the next row.
    list.push_back({"AP inactivity timeout after acknowledged client frames", apDeauthentication(4),
                    RuleNames::apDisconnect, Outcome::apSide, "The AP timed out a client it heard",
                    "Inactivity timeout, though the AP acknowledged the client\u2019s frames", Outcome::apSide});
    list.push_back({"AP inactivity timeout while none of the client's frames got an acknowledgement",
                    [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.join(1.0, storyAP1);
                        s.traffic(1.5, 5);
                        // From 5 s to 69.5 s the client sends 130 frames and no ack follows. With
                        // the same reason 4 the timeout is now believable, and the outcome is left
                        // undecided.
                        for (double t = 5; t < 69.9; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
                        s.disconnect(70, false, 4);
                    },
                    RuleNames::apDisconnect, Outcome::undecided, "The AP did not hear the client",
                    "Inactivity timeout, the AP acknowledged none of the client\u2019s frames", Outcome::undecided});
    list.push_back({"reason 34", apDeauthentication(34), RuleNames::poorChannel, Outcome::rfEnvironment,
                    "Disconnected on a poor channel", "Too many unacknowledged frames (reason 34)",
                    Outcome::rfEnvironment});
    list.push_back({"client reason 3 without rejoin",
                    [](Scene& s) {
                        // The client leaves at 30 s and does not return in the remaining 70 s. The
                        // same leaving followed by a join at 35 s is among the cases that pass.
                        s.connected(29.9);
                        s.disconnect(30, true, 3);
                    },
                    RuleNames::clientDisconnect, Outcome::clientSide, "The client left",
                    "The client ended the connection (reason 3)", Outcome::clientSide});
    // Heard up to the frame, the AP kept its keys: the frames say the AP began it.
    list.push_back({"protected AP deauthentication on a link heard to the end", apDeauthentication(std::nullopt, true),
                    RuleNames::apDisconnect, Outcome::apSide, "Disconnected by the AP",
                    "The AP ended the connection (reason encrypted)", Outcome::apSide});
    list.push_back({"protected AP deauthentication after a quiet link", quietProtectedDeauthentication,
                    // The radio heard nothing at all for the 10 s before it: no sign of the AP's own
                    // silence there, so nothing places the encrypted reason.
                    RuleNames::encryptedDisconnect, Outcome::undecided, "Disconnected by AP (PMF)",
                    "The AP disconnected the client, the reason encrypted", Outcome::undecided});
    // The same reason 3 as in the first row, but addressed to everyone, which brings in another
    // rule.
    list.push_back({"broadcast deauthentication", apDeauthentication(3, false, broadcastAddress),
                    RuleNames::apDisconnectAll, Outcome::apSide, "The AP disconnected every client",
                    "The AP disconnected every client (reason 3)", Outcome::apSide});

    // M1 goes out at 10.010 s and M2 at 10.013 s, then the handshake is silent. M2 is signed with
    // a key that comes from the password, so an AP with another password cannot accept it and
    // sends no M3.
    list.push_back({"PSK handshake stopped after M2", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.partialJoin(10, 2);
                    },
                    RuleNames::credentials, Outcome::clientSide, "Login failed", "Wrong password", Outcome::clientSide});
    // The handshake stops at the same message, but the EAP success at 10.055 s rules out a wrong
    // login. The finding therefore moves from the client to the systems behind the AP.
    list.push_back({"EAP success, then the handshake stopped after M2", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.partialJoin(10, 2, 1);
                    },
                    RuleNames::loginKeys, Outcome::upstream, "Login keys do not match",
                    "EAP succeeded, then the 4-way stopped", Outcome::upstream});
    list.push_back({"M3 sent three times without an acknowledgement", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.partialJoin(10, 2);
                        // Shows that the client does acknowledge frames it hears, so the silence
                        // after the M3s means something.
                        s.ack(10.0102, storyAP1); // M1 acknowledged
                        // M3 alone at 10.1, 11.1 and 12.1 s, with no ack told for any of them.
                        for (int i = 0; i < 3; ++i) s.keyMessages(10.1 + i, 3, 2);
                        // The AP gives up on the handshake.
                        s.disconnect(13.5, false, 15);
                    },
                    RuleNames::m3Missed, Outcome::clientSide, "The client misses M3",
                    "The client acknowledged none of the AP\u2019s M3s", Outcome::clientSide});

    // This story and the next differ in the status alone: 17 is laid to the AP, 40 to the client.
    list.push_back({"refused with status 17", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.associationResponse(10, 17);
                    },
                    RuleNames::associationRefused, Outcome::apSide, "The AP refuses the client",
                    "The AP refused with status 17", Outcome::apSide});
    list.push_back({"refused with status 40", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.associationResponse(10, 40);
                    },
                    RuleNames::associationIncompatible, Outcome::clientSide, "The AP does not accept the client",
                    "Capabilities or security refused (status 40)", Outcome::clientSide});
    // Two requests 2 s apart are enough for a finding. With one request the same rule passes, as
    // the second test shows.
    list.push_back({"two unanswered authentication requests", [](Scene& s) {
                        s.beaconsOf(0, s.end);
                        s.authentication(10, storyClient, storyAP1, 1);
                        s.authentication(12, storyClient, storyAP1, 1);
                    },
                    RuleNames::joinUnanswered, Outcome::undecided, "The AP does not answer",
                    "2 join requests without an answer", Outcome::undecided});

    list.push_back({"beacons gone 3 s while the AP's data goes on", [](Scene& s) {
                        // The last beacon before the gap is at 40.0 s, because 40.5 is excluded,
                        // and the next is at 43.0 s: exactly the 3.0 s in the text. The AP's data
                        // in between shows that the radio was still listening.
                        s.beaconsOf(0, 40.5);
                        s.beaconsOf(43, s.end);
                        s.join(1.0, storyAP1);
                        s.traffic(1.5, s.end);
                    },
                    RuleNames::beaconLoss, Outcome::apSide, "The AP stopped beaconing", "No beacon for 3.0 s",
                    Outcome::apSide, "No beacon for 3.0 s while the sensor kept listening."});
    list.push_back({"the AP's RTS and BARs unanswered for 12 s", [](Scene& s) {
                        // Set before the beacons are told, so that they fill the longer window
                        // too.
                        s.end = 120;
                        s.beaconsOf(0, s.end);
                        s.join(1.0, storyAP1);
                        s.traffic(1.5, 29.9);
                        // The client's last frame. The ten rounds that follow put an RTS at 30.2 s
                        // and every 1.2 s after, each with a block ack request 0.6 s later, the
                        // last at 41.6 s. That is 11.65 s after the client was last heard.
                        s.uplink(29.95);
                        for (int i = 0; i < 10; ++i) {
                            const double t = 30.2 + 1.2 * i;
                            s.add(FrameBuilder(FrameType::rts).ra(storyClient).ta(storyAP1).time(t));
                            s.add(FrameBuilder(FrameType::blockAckRequest)
                                      .ra(storyClient)
                                      .ta(storyAP1)
                                      .compressedBlockAck(0, 100)
                                      .time(t + 0.6));
                        }
                    },
                    RuleNames::clientSilent, Outcome::clientSide, "The client went silent",
                    "The client stopped sending, the AP tried for 12 s", Outcome::clientSide});
    list.push_back({"group key messages acknowledged, never answered, then reason 16", [](Scene& s) {
                        s.connected(69.9);
                        for (int i = 0; i < 3; ++i) {
                            const double t = 66 + i;
                            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).eapolKey(0x1382, 3 + i).time(t));
                            // The ack shows that the client received the message, so what is
                            // missing is its answer and not the reception.
                            s.ack(t + 0.0002, storyAP1);
                        }
                        s.disconnect(70, false, 16);
                    },
                    RuleNames::groupKeyUnanswered, Outcome::clientSide, "Group key handshake unanswered",
                    "The client did not answer the group key handshake", Outcome::clientSide});

    list.push_back({"the sensor dropped frames", [](Scene& s) {
                        s.connected(s.end);
                        s.sides.push_back([](SessionAnalyzer& a) {
                            // The counters are running totals: reports at 10, 40 and 70 s with 0,
                            // 450 and 900 frames dropped. The 900 in the text is the last total
                            // less the first, not the sum of the three.
                            for (int i = 0; i < 3; ++i) {
                                CaptureStats stats;
                                stats.time = 10.0 + 30 * i;
                                stats.received = 1000 * (i + 1);
                                stats.dropped = 450 * i;
                                stats.interfaceDropped = 0;
                                a.addStatus(CaptureStatus{CaptureStatus::Stats{stats}}, Radio::capA);
                            }
                        });
                    },
                    RuleNames::drops, Outcome::measurementLimit, "Capture not reliable",
                    "The sensor dropped 900 frames", Outcome::measurementLimit});
    list.push_back({"a capture radio on a USB 2 port", [](Scene& s) {
                        // Told before the frames but given to the analyzer after them, since
                        // facts() plays the frames first.
                        s.sides.push_back([](SessionAnalyzer& a) {
                            CaptureStart start;
                            start.source = "mon0";
                            start.usbSpeed = 480;
                            a.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capA);
                        });
                        s.connected(s.end);
                    },
                    RuleNames::usbPort, Outcome::measurementLimit, "Radio on a USB 2 port",
                    "Move capA to a blue USB 3 port", Outcome::measurementLimit});
    list.push_back({"30 s without the client's address", [](Scene& s) {
                        s.end = 30;
                        s.beaconsOf(0, 30);
                        // The client appears only as the receiver. Neither data nor acks come from
                        // it, so the window has no frame with its address as the sender.
                        for (double t = 1; t < 30; t += 0.5) s.data(t, storyClient, storyAP1, storyAP1);
                    },
                    RuleNames::notHeard, Outcome::measurementLimit, "Client not heard, possibly Wi-Fi 7 multi-link",
                    "No frame from this address, recorded but not analyzed", Outcome::measurementLimit});
    list.push_back({"Mist reads the serving AP constrained on 802.3af", [](Scene& s) {
                        s.connected(s.end);
                        MistAPRead read;
                        // The read lies inside the window, and its BSSID is that of the AP the
                        // client is on. Both are needed for it to speak about this session.
                        read.time = 50;
                        read.bssid = storyAP1;
                        read.status = "connected";
                        read.powerConstrained = true;
                        read.powerSource = "PoE 802.3af";
                        MistView view;
                        view.bssids = {storyAP1};
                        view.apReads = {read};
                        s.mist = view;
                    },
                    RuleNames::apPower, Outcome::apSide, "The AP runs on less power than it needs",
                    "The AP runs on less power than it needs (PoE 802.3af)", Outcome::apSide});

    list.push_back({"an 802.11r roam refused with status 53, retried 3 s later", refusedRoamRetried,
                    RuleNames::roamRefused, Outcome::apSide, "Roam refused by the AP",
                    "The new AP refused with status 53", Outcome::apSide});
    list.push_back({"an 802.11r roam the AP answered after 300 ms", [](Scene& s) {
                        s.beacons(0, s.end, -55, -55);
                        s.join(1.0, storyAP1);
                        s.trafficWith(storyAP1, 1.5, 30);
                        // Of the 554 ms, the 300 ms before the AP's answer are the largest part,
                        // hence "mostly waiting for the AP".
                        s.ftRoam(30, storyAP1, storyAP2, 0, 0.3);
                        s.trafficWith(storyAP2, 30.4, s.end);
                    },
                    // From the client's last frame to AP1 at 29.75 s to AP2's answer at 30.304 s.
                    RuleNames::slowRoam, Outcome::apSide, "Slow roam",
                    "A roam took 554 ms, mostly waiting for the AP", Outcome::apSide});
    // AP2 still holds a protected association of the client and answers "come back in 1000 TU"
    // (status 30) while its SA Query runs; the client is back 14 ms after that. The wait is the
    // AP's, by its own request: no slow roam of the client. (From the client's last frame to AP1
    // at 29.75 s to AP2's answer at 31.046 s.)
    list.push_back({"an 802.11r roam AP2 asks to come back after 1000 TU", [](Scene& s) {
                        s.beacons(0, s.end, -55, -55);
                        s.join(1.0, storyAP1);
                        s.trafficWith(storyAP1, 1.5, 30);
                        s.add(FrameBuilder::management(FrameType::authentication, storyAP2, storyClient, storyAP2)
                                  .authentication(2, 1)
                                  .time(30));
                        s.add(FrameBuilder::management(FrameType::authentication, storyClient, storyAP2, storyAP2)
                                  .authentication(2, 2)
                                  .statusCode(0)
                                  .time(30.002));
                        ElementDetails comeback;
                        comeback.associationComeback = 1000;
                        Elements refusal;
                        refusal.setDetails(comeback);
                        // Two attempts with one authentication before them. The refusal is sent at
                        // 30.006 s, and 1000 TU of 1.024 ms end at 31.030 s, so the request at
                        // 31.044 s is the one 14 ms late. Only the refusal carries the comeback
                        // time.
                        for (const auto& [at, status] : {std::pair{30.004, 30}, std::pair{31.044, 0}}) {
                            Elements request;
                            request.rsn = RSN{4, {4}, {4}, std::nullopt, false, false, 0};
                            s.add(FrameBuilder::management(FrameType::reassociationRequest, storyAP2, storyClient,
                                                           storyAP2, std::move(request))
                                      .akmSuites({4})
                                      .currentAP(storyAP1)
                                      .time(at));
                            s.add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, storyAP2,
                                                           storyAP2, status == 30 ? refusal : Elements{})
                                      .statusCode(status)
                                      .aid(1)
                                      .time(at + 0.002));
                        }
                        s.trafficWith(storyAP2, 31.1, s.end);
                    },
                    RuleNames::slowRoam, Outcome::apSide, "Slow roam", "A roam took 1296 ms, mostly waiting for the AP",
                    Outcome::apSide});
    list.push_back({"three roams back and forth in 40 s, each after the AP's BTM request", [](Scene& s) {
                        s.beacons(0, s.end, -55, -55);
                        s.join(1.0, storyAP1);
                        MACAddress from = storyAP1, to = storyAP2;
                        double last = 1.5;
                        for (int i = 0; i < 3; ++i) {
                            // Roams at 20, 40 and 60 s, each half a second after a request from
                            // the AP the client is on. Traffic pauses by t - 1 and resumes 0.1 s
                            // after the roam, when the exchange of 6 ms is over.
                            const double t = 20 + 20 * i;
                            s.trafficWith(from, last, t - 1);
                            s.btmRequest(t - 0.5, from, i + 1);
                            s.ftRoam(t, from, to);
                            // Keeps `from` as the AP now in use; after three swaps it is AP2,
                            // which the closing traffic needs.
                            std::swap(from, to);
                            last = t + 0.1;
                        }
                        s.trafficWith(from, last, s.end);
                    },
                    RuleNames::pingPong, Outcome::apSide, "Sent back and forth",
                    "3 roams between two APs in 40 s, each sent by the AP", Outcome::apSide});

    // One of eight MPDUs is 12.5%, which the text gives as 12%.
    list.push_back({"an eighth of the client's MPDUs unacknowledged, the other stations' through",
                    [](Scene& s) { blockAcked(s, 0xEF); }, RuleNames::uplinkLoss, Outcome::clientSide,
                    "Losses towards the AP", "12% of the client\u2019s data not delivered the first time",
                    Outcome::clientSide});
    // Two repeats beside eight originals make 2 of 10 frames, the 20% of the text.
    list.push_back({"the AP sends a fifth of its frames again", [](Scene& s) { blockAcked(s, 0xFF, 2); },
                    RuleNames::downlinkLoss, Outcome::undecided, "Sent again", "20% of the AP\u2019s frames sent again",
                    Outcome::undecided});
    // Both losses at once are laid to the air between the two, under a rule of their own, and no
    // longer to one side.
    list.push_back({"an eighth lost towards the AP and a fifth sent again to the client",
                    [](Scene& s) { blockAcked(s, 0xEF, 2); }, RuleNames::twoWayLoss, Outcome::rfEnvironment,
                    "Losses both ways", "AP 20% sent again, client 12% unacknowledged", Outcome::rfEnvironment});
    return list;
}

} // namespace

TEST(JudgedScenarios, FramesToTheFindingAndTheVerdict) {
    const auto configuration = HintConfiguration::defaults();
    for (const auto& story : stories()) {
        SCOPED_TRACE(story.name);
        // A new scene for each story, since the analyzer keeps what it has been fed.
        Scene s;
        story.tell(s);
        const auto facts = s.facts(configuration);
        const auto report = HintEngine::judge(facts, configuration);
        const auto& check = checkOf(report, story.rule);
        const auto* hint = check.finding();
        if (!hint) {
            ADD_FAILURE() << "no finding: " << check.untestedReason().value_or("passed");
            // Goes on to the next story, so one missing finding does not hide the results of the
            // rest; it also keeps the null pointer from being used below.
            continue;
        }
        EXPECT_EQ(hint->rule, story.rule);
        EXPECT_EQ(hint->outcome, story.outcome);
        EXPECT_EQ(hint->title, story.title);
        EXPECT_EQ(hint->shortText, story.shortText);
        if (story.text) {
            EXPECT_EQ(hint->text, *story.text);
        }
        // Fails if another rule outweighs the one the story is about, even when the finding itself
        // is right.
        EXPECT_EQ(report.outcome, story.reportOutcome);
    }
}

// The other side of the table above: stories close to a finding that must not give one. A check
// that was not made counts as different from one that passed, and its reason is compared word for
// word.
TEST(JudgedScenarios, PassedAndUntestedFromFrames) {
    struct Case {
        std::string name;
        std::function<void(Scene&)> tell;
        RuleName rule;
        std::optional<std::string> untested; ///< none: passed
    };
    const std::vector<Case> cases{
        {"the client left and rejoined after 5 s",
         [](Scene& s) {
             // The same leaving as in the story of the client that left, except that the client is
             // back 5 s later.
             s.connected(29.9);
             s.disconnect(30, true, 3);
             s.join(35, storyAP1);
             s.traffic(35.5, s.end);
         },
         RuleNames::clientDisconnect, std::nullopt},
        {"a protected AP deauthentication nothing places", quietProtectedDeauthentication, RuleNames::apDisconnect,
         "reason encrypted (PMF)"},
        {"one unanswered authentication request",
         [](Scene& s) {
             s.beaconsOf(0, s.end);
             s.authentication(10, storyClient, storyAP1, 1);
         },
         RuleNames::joinUnanswered, std::nullopt},
        // Nothing at all reached the radio from 40.4 to 45.5 s: the beacons' gap is the capture's.
        {"beacons gone 5 s while the radio heard nothing",
         [](Scene& s) {
             // The beacons are missing from 40.0 s to 45.5 s, longer than in the story with a
             // finding. But here the traffic stops as well, its last ack being at 40.3502 s.
             s.beaconsOf(0, 40.5);
             s.beaconsOf(45.5, s.end);
             s.join(1.0, storyAP1);
             s.traffic(1.5, 40.4);
             s.traffic(45.5, s.end);
         },
         RuleNames::beaconLoss, std::nullopt},
        // The retry after a refusal is no slow roam, though 3 s passed since the client left.
        {"the roam after a refused 802.11r attempt", refusedRoamRetried, RuleNames::slowRoam, std::nullopt},
    };
    const auto configuration = HintConfiguration::defaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.tell(s);
        const auto report = HintEngine::judge(s.facts(configuration), configuration);
        const auto& check = checkOf(report, c.rule);
        if (c.untested) {
            // Compares two optionals, so a check that passed, or one with a finding, fails here
            // just as a different reason does.
            EXPECT_EQ(check.untestedReason(), c.untested);
        } else {
            // Looks for Passed itself; having no finding would not do, since an untested check has
            // none either.
            EXPECT_TRUE(std::holds_alternative<Check::Passed>(check.result));
        }
    }
}

// The session's form: the AP's disconnects that ended a leaving the client began.
TEST(JudgedScenarios, EndedDisconnectsOfTheSession) {
    Scene s;
    s.connected(29.9);
    // The client begins at 30.0 s and the AP's frame follows 0.4 s later, so it belongs to the
    // same leaving. The one at 60 s comes after a new join and traffic, with nothing from the
    // client before it, and must stay out of the result.
    s.disconnect(30.0, true, 3);
    s.disconnect(30.4, false, 6); // the rest of the client's leaving
    s.join(40, storyAP1);
    s.traffic(40.5, 59.9);
    s.disconnect(60, false, 3); // the AP's own
    // Needed here because facts(), which would play the frames, is not called. The result is a set
    // of frame times, compared exactly.
    s.play();
    EXPECT_EQ(HintEngine::endedDisconnects(s.analyzer, {}), (std::set<double>{30.4}));

    // Reason 23 from an AP that Mist manages reads as the client's doing by Mist's measured use of
    // it; the code alone decides nothing.
    Scene managed;
    managed.connected(29.9);
    managed.disconnect(30, false, 23);
    managed.play();
    // The same session is asked twice. With the AP in the managed set its disconnect at 30 s is
    // listed; with an empty set it is not.
    EXPECT_EQ(HintEngine::endedDisconnects(managed.analyzer, {storyAP1}), (std::set<double>{30}));
    EXPECT_TRUE(HintEngine::endedDisconnects(managed.analyzer, {}).empty());

    // A plain feed without a client and without the queue of a Scene: there is no play(), so the
    // frames are told in time order. The two disconnects repeat the 0.4 s pattern from above, yet
    // with no client there is nobody whose leaving they could end.
    SessionFeed withoutClient(std::nullopt);
    withoutClient.disconnect(10, true, 3);
    withoutClient.disconnect(10.4, false, 6);
    EXPECT_TRUE(HintEngine::endedDisconnects(withoutClient.analyzer, {}).empty());
}
