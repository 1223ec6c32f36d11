/*
 * Feeds hand-built 802.11 frames to an EventExtractor and checks which events come out. Most tests
 * go from a frame through Link::feed to a list of events, and pin down the address filter, the
 * choice of event kind and the state kept between frames: replay counters, the last operating mode
 * and the sequence numbers used to drop copies. Because of that state, the table tests make a new
 * Link for each case, and order matters where one Link is fed several frames. The tests of
 * encrypted action frames call the static encryptedAction instead and pass it the earlier events
 * themselves.
 */
#include "events/EventExtractor.hpp"

#include "analysis/EngineConfiguration.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;
using Kind = Event::Kind;

namespace {

// The second octet tells the roles apart when a failure prints an address: 00 is the client, aa
// its AP and bb a station that is neither. The extractor is built for the client alone.
const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress stranger = mac("02:bb:00:00:00:09");
const MACAddress broadcastAddress = mac("ff:ff:ff:ff:ff:ff");

// One client's extractor together with the APs that count as the client's own. Members are
// initialised in the order of their declaration, so configuration has to stay above extractor,
// which is built from it. A test that changes configuration afterwards builds the extractor anew,
// as the one with the narrow duplicate window does.
struct Link {
    EngineConfiguration configuration = EngineConfiguration::defaults();
    EventExtractor extractor{{client}, configuration};
    // The set goes in with each frame and not at construction. It holds just ap, which makes
    // stranger a foreign transmitter.
    std::set<MACAddress> aps{ap};

    std::vector<Event> feed(const Frame& frame) { return extractor.events(frame, aps); }
};

// The addresses go in as receiver, transmitter, BSSID. Swapping the first two turns a client frame
// into an AP frame, which flips fromClient and for some actions changes the kind as well, as with
// SM power save.
FrameBuilder fromAP(std::int64_t type) { return FrameBuilder::management(type, client, ap, ap); }
FrameBuilder fromClient(std::int64_t type) { return FrameBuilder::management(type, ap, client, ap); }
FrameBuilder dataFromClient() { return FrameBuilder::data(ap, client, ap); }
FrameBuilder dataToClient() { return FrameBuilder::data(client, ap, ap); }

// smPowerSave stays empty, so two modes made here can differ only in streams and width.
OperatingMode omControl(std::int64_t streams, std::int64_t width) {
    OperatingMode mode;
    mode.source = OperatingMode::Source::omControl;
    mode.rxStreams = streams;
    mode.width = width;
    return mode;
}

} // namespace

// A frame needs the client at one end and a known AP at the other. Broadcast is the exception: a
// deauthentication to ff:ff:ff:ff:ff:ff from ap reaches the client too and gives an event with
// broadcast set, while the same frame from stranger gives none.
TEST(EventExtractor, OnlyFramesBetweenTheClientAndItsAPsMakeEvents) {
    Link link;
    // An Ack has a receiver but no transmitter.
    EXPECT_TRUE(link.feed(FrameBuilder(FrameType::ack).ra(client)).empty());
    // Two other stations talking.
    EXPECT_TRUE(link.feed(FrameBuilder::management(FrameType::deauthentication, stranger, ap, ap).reasonCode(3)).empty());
    // A broadcast deauthentication from an address outside the client's APs.
    EXPECT_TRUE(
        link.feed(FrameBuilder::management(FrameType::deauthentication, broadcastAddress, stranger, stranger).reasonCode(3))
            .empty());

    const auto events = link.feed(FrameBuilder::management(FrameType::deauthentication, broadcastAddress, ap, ap)
                                      .time(4.25).number(31).sequence(5).reasonCode(3).dialogToken(std::nullopt));
    ASSERT_EQ(events.size(), 1u);
    // Comparing a whole Event and not single fields also catches a field that is filled when it
    // should be empty. What is not assigned here, such as dialogToken, candidates and btm, has to
    // keep its default.
    Event expected;
    expected.time = 4.25;
    expected.frame = 31;
    expected.fromClient = false;
    expected.broadcast = true;
    expected.ap = ap;
    expected.kind = Kind::Deauthentication{3};
    EXPECT_EQ(events[0], expected);

    // A broadcast frame of another subtype from the AP is no disconnect and not for the client.
    EXPECT_TRUE(link.feed(FrameBuilder::management(FrameType::action, broadcastAddress, ap, ap).action(10, 7)).empty());
}

// The event's ap is the AP's address whichever side transmitted: in the request it is the
// receiver, in the answer the transmitter. Taking the transmitter both times would put the
// client's address into the request's event.
TEST(EventExtractor, EventsCarryTheAPSideAndTheBodysDialogToken) {
    Link link;
    const auto request = link.feed(fromClient(FrameType::action).time(1).sequence(1).action(5, 4).dialogToken(9));
    ASSERT_EQ(request.size(), 1u);
    EXPECT_TRUE(request[0].fromClient);
    EXPECT_EQ(request[0].ap, ap);
    EXPECT_EQ(request[0].dialogToken, 9);
    EXPECT_EQ(request[0].kind, Kind{Kind::NeighborReportRequest{}});

    Elements reports;
    reports.neighborReports = {NeighborReport{mac("02:cc:00:00:00:01"), 0, 115, 36, 255},
                               NeighborReport{mac("02:cc:00:00:00:02"), 0, 115, 40, std::nullopt}};
    BTMRequest btm;
    btm.disassociationImminent = true;
    btm.disassociationTimer = 20;
    const auto answer =
        link.feed(fromAP(FrameType::action).time(2).sequence(2).action(10, 7).elements(reports).btmRequest(btm));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_FALSE(answer[0].fromClient);
    EXPECT_EQ(answer[0].ap, ap);
    // The two values come from different parts of the frame: true from the disassociationImminent
    // bit, 2 from the number of neighbour reports in the elements. The reports and the request are
    // also carried whole in candidates and btm, the timer of 20 included.
    EXPECT_EQ(answer[0].kind, (Kind{Kind::BtmRequest{true, 2}}));
    EXPECT_EQ(answer[0].candidates, reports.neighborReports);
    EXPECT_EQ(answer[0].btm, btm);
    EXPECT_EQ(answer[0].radio, std::nullopt);
    EXPECT_EQ(answer[0].sender, std::nullopt);

    // Reports outside a neighbour report response or BTM request are not carried.
    const auto other = link.feed(fromAP(FrameType::action).time(3).sequence(3).action(5, 1).elements(reports));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].candidates, std::nullopt);
}

TEST(EventExtractor, ManagementSubtypesGiveTheirEvents) {
    struct Case {
        std::string name;
        Frame frame;
        // Empty means that the frame must give no event at all.
        std::optional<Kind> kind;
    };
    // The request keeps the first AKM suite: {8, 24} gives 8, and no suites give an empty value. A
    // PMKID count of 1 gives true, a count of 0 false. The second value of Deauthentication says
    // that the reason is really absent: an unprotected frame without one gives true, a protected
    // one false, because there the reason may exist and just can't be read.
    const std::vector<Case> cases = {
        {"association request", fromClient(FrameType::associationRequest).akmSuites({8, 24}).pmkidCount(1),
         Kind::AssociationRequest{false, 8, true}},
        {"reassociation request without RSN", fromClient(FrameType::reassociationRequest).pmkidCount(0),
         Kind::AssociationRequest{true, std::nullopt, false}},
        {"association response", fromAP(FrameType::associationResponse).statusCode(0).aid(5),
         Kind::AssociationResponse{false, 0, 5}},
        {"reassociation response", fromAP(FrameType::reassociationResponse).statusCode(17),
         Kind::AssociationResponse{true, 17, std::nullopt}},
        {"disassociation", fromAP(FrameType::disassociation).reasonCode(8), Kind::Disassociation{8}},
        {"deauthentication without reason", fromClient(FrameType::deauthentication),
         Kind::Deauthentication{std::nullopt, true}},
        {"protected deauthentication, reason hidden", fromClient(FrameType::deauthentication).isProtected(true),
         Kind::Deauthentication{std::nullopt, false}},
        {"authentication", fromAP(FrameType::authentication).authentication(3, 2).statusCode(0),
         Kind::Authentication{3, 2, 0}},
        {"probe request", fromClient(FrameType::probeRequest), std::nullopt},
        {"probe response", fromAP(FrameType::probeResponse), std::nullopt},
        {"beacon to the client", fromAP(FrameType::beacon), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own Link, so no sequence number, key message or operating mode from
        // an earlier case can change the result.
        Link link;
        const auto events = link.feed(c.frame);
        if (!c.kind) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // ASSERT and not EXPECT, because with an empty list events[0] would read past the end. A
        // failure here returns from the whole test, so the later cases of the table don't run.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, *c.kind);
    }
}

// The category picks the group and the action picks the kind. A pair without a kind of its own,
// such as 5/6 or 6/5, falls back to Action with both numbers. The beamforming reports 21/0, 30/0
// and 36/0 are dropped, whereas 30/1 still gives an Action.
TEST(EventExtractor, ActionFramesByCategoryAndAction) {
    const MACAddress target = mac("02:dd:00:00:00:01");
    OperatingMode smps;
    smps.source = OperatingMode::Source::smPowerSave;
    smps.rxStreams = 1;
    smps.smPowerSave = OperatingMode::SMPowerSave::static_;
    Elements twoReports;
    // Both reports name the same address on different channels and the expected count is still 2:
    // reports are counted, not distinct addresses.
    twoReports.neighborReports = {NeighborReport{target, 0, 115, 36, std::nullopt},
                                  NeighborReport{target, 0, 115, 40, std::nullopt}};

    struct Case {
        std::string name;
        Frame frame;
        std::optional<Kind> kind;
    };
    // Direction and missing data change the result. Action 7/1 is an OperatingMode when the client
    // sends it with a mode, but stays Action{7, 1} from the AP or without a mode. The FT status is
    // kept for action 2 (53) and dropped for 1 and 3, although those frames carry 0. A neighbour
    // report response without a body has an unknown count, a BTM request without reports counts 0.
    // A missing category gives ProtectedAction if the frame is protected, otherwise an Action
    // without numbers.
    const std::vector<Case> cases = {
        {"VHT beamforming report", fromClient(FrameType::actionNoAck).action(21, 0), std::nullopt},
        {"HE beamforming report", fromClient(FrameType::actionNoAck).action(30, 0), std::nullopt},
        {"EHT beamforming report", fromClient(FrameType::action).action(36, 0), std::nullopt},
        {"HE action 1", fromClient(FrameType::action).action(30, 1), Kind::Action{30, 1}},
        {"link measurement request", fromAP(FrameType::action).action(5, 2), Kind::RadioMeasurement{2}},
        {"neighbour report request", fromClient(FrameType::action).action(5, 4), Kind::NeighborReportRequest{}},
        {"neighbour report response", fromAP(FrameType::action).action(5, 5).elements(twoReports),
         Kind::NeighborReportResponse{2}},
        {"neighbour report response without body",
         FrameBuilder(FrameType::action).ra(client).ta(ap).bssid(ap).action(5, 5),
         Kind::NeighborReportResponse{std::nullopt}},
        {"radio measurement action 6", fromAP(FrameType::action).action(5, 6), Kind::Action{5, 6}},
        {"FT request", fromClient(FrameType::action).action(6, 1).targetAP(target).statusCode(0),
         Kind::FtAction{1, target, std::nullopt}},
        {"FT response", fromAP(FrameType::action).action(6, 2).targetAP(target).statusCode(53),
         Kind::FtAction{2, target, 53}},
        {"FT confirm carries no status", fromClient(FrameType::action).action(6, 3).targetAP(target).statusCode(0),
         Kind::FtAction{3, target, std::nullopt}},
        {"FT action 5", fromAP(FrameType::action).action(6, 5), Kind::Action{6, 5}},
        {"SM power save from the client", fromClient(FrameType::action).action(7, 1).announcedOperatingMode(smps),
         Kind::OperatingMode{smps}},
        {"SM power save from the AP", fromAP(FrameType::action).action(7, 1).announcedOperatingMode(smps),
         Kind::Action{7, 1}},
        {"SM power save without a mode", fromClient(FrameType::action).action(7, 1), Kind::Action{7, 1}},
        {"SA Query request", fromAP(FrameType::action).action(8, 0).saQueryTransaction(0x1234),
         Kind::SaQuery{0, 0x1234}},
        {"SA Query response", fromClient(FrameType::action).action(8, 1), Kind::SaQuery{1, std::nullopt}},
        {"BTM query", fromClient(FrameType::action).action(10, 6), Kind::BtmQuery{}},
        {"BTM request without a request field", fromAP(FrameType::action).action(10, 7),
         Kind::BtmRequest{std::nullopt, 0}},
        {"BTM response", fromClient(FrameType::action).action(10, 8).btmStatus(0).btmTarget(target),
         Kind::BtmResponse{0, target}},
        {"operating mode notification", fromClient(FrameType::action).action(21, 2).announcedOperatingMode(smps),
         Kind::OperatingMode{smps}},
        {"protected, category hidden", fromClient(FrameType::action).isProtected(), Kind::ProtectedAction{}},
        {"unprotected, category missing", FrameBuilder(FrameType::action).ra(ap).ta(client).bssid(ap),
         Kind::Action{std::nullopt, std::nullopt}},
        {"unprotected, action missing", fromClient(FrameType::action).action(10, std::nullopt),
         Kind::Action{10, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        const auto events = link.feed(c.frame);
        if (!c.kind) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, *c.kind);
    }
}

// The EAP code picks the kind: 1 request, 2 response, 3 success, 4 failure, while 5 gives nothing.
// Direction plays no part in that, as the TTLS case shows: code 2 toward the client is still a
// response.
TEST(EventExtractor, DataFramesGiveTheirEAPOLAndEAPEvents) {
    struct Case {
        std::string name;
        Frame frame;
        std::optional<Kind> kind;
    };
    // The values of eap() are code, id, type and length. Length 13 marks a TLS alert: 4 bytes of
    // EAP header, 1 of type, 1 of flags, 5 of TLS record header and 2 of alert. The optional TLS
    // length field adds 4 and makes it 17. The type has to be TLS-based as well, so type 26 with
    // length 13 is no alert, and neither is type 25 with length 14.
    const std::vector<Case> cases = {
        {"message 1", dataToClient().eapolKey(0x008A, 1), Kind::EapolKey{EapolKeyMessage::m1, 1}},
        {"message 2", dataFromClient().eapolKey(0x010A, 1), Kind::EapolKey{EapolKeyMessage::m2, 1}},
        {"key without key information", dataToClient().eapolType(3), std::nullopt},
        {"EAPOL-Start", dataFromClient().eapolType(1), Kind::EapolStart{}},
        {"EAPOL-Logoff", dataFromClient().eapolType(2), Kind::EapolLogoff{}},
        {"EAPOL type 4", dataFromClient().eapolType(4), std::nullopt},
        {"plain data", dataFromClient(), std::nullopt},
        {"identity request", dataToClient().eap(1, 7, 1), Kind::EapRequest{7, 1}},
        {"identity response",
         dataFromClient().eap(2, 7, 1, 20).eapIdentityHash(std::string("0123456789abcdef")),
         Kind::EapResponse{7, 1, "0123456789abcdef", false}},
        {"PEAP alert", dataFromClient().eap(2, 9, 25, 13), Kind::EapResponse{9, 25, std::nullopt, true}},
        {"TLS alert with length field", dataFromClient().eap(2, 9, 13, 17), Kind::EapResponse{9, 13, std::nullopt, true}},
        {"TTLS alert", dataToClient().eap(2, 9, 21, 13), Kind::EapResponse{9, 21, std::nullopt, true}},
        {"FAST alert", dataFromClient().eap(2, 9, 43, 13), Kind::EapResponse{9, 43, std::nullopt, true}},
        {"TEAP alert", dataFromClient().eap(2, 9, 55, 17), Kind::EapResponse{9, 55, std::nullopt, true}},
        {"alert length, not a TLS method", dataFromClient().eap(2, 9, 26, 13),
         Kind::EapResponse{9, 26, std::nullopt, false}},
        {"PEAP record of another length", dataFromClient().eap(2, 9, 25, 14),
         Kind::EapResponse{9, 25, std::nullopt, false}},
        {"success", dataToClient().eap(3, 9), Kind::EapSuccess{9}},
        {"failure", dataToClient().eap(4, 9), Kind::EapFailure{9}},
        {"EAP code 5", dataToClient().eap(5, 9), std::nullopt},
        // 54 bytes: a 26-byte QoS header, 8 bytes of CCMP header, 20 bytes of body.
        {"encrypted logoff, 8-byte MIC", dataFromClient().isProtected().radiotapLength(0).length(54),
         Kind::EncryptedLogoff{}},
        {"encrypted logoff, 8-byte MIC, with the FCS", dataFromClient().isProtected().fcsIncluded().radiotapLength(0).length(58),
         Kind::EncryptedLogoff{}},
        {"encrypted logoff, 16-byte MIC", dataFromClient().isProtected().radiotapLength(20).length(82),
         Kind::EncryptedLogoff{}},
        {"logoff size toward the client", dataToClient().isProtected().radiotapLength(0).length(54), std::nullopt},
        {"another protected size", dataFromClient().isProtected().radiotapLength(0).length(58), std::nullopt},
    };
    // The last five cases recognise a logoff by its size once radiotap header and FCS are taken
    // off: 58 - 4 = 54, and 82 - 20 = 62, which is 54 plus the 8 extra bytes of a 16-byte MIC. A
    // length of 58 without an FCS fits neither size, and the right size sent toward the client is
    // no logoff.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        const auto events = link.feed(c.frame);
        if (!c.kind) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, *c.kind);
        // Dialog tokens belong to action frames, so an event made from a data frame must not carry
        // one.
        EXPECT_EQ(events[0].dialogToken, std::nullopt);
    }
}

// The key information bits mislead when a client leaves Secure clear in message 4 or sets it in
// message 2. The client echoes the AP's replay counter, so an answer with the counter of message 1
// is message 2, and one with the counter of message 3 is message 4.
TEST(EventExtractor, TheReplayCounterTellsMessage2FromMessage4) {
    struct Key {
        bool fromAP;
        std::int64_t keyInfo;
        std::int64_t replay;
    };
    struct Case {
        std::string name;
        std::vector<Key> keys;
        std::vector<EapolKeyMessage> messages;
    };
    using M = EapolKeyMessage;
    // In the second case 0x010a comes twice: with counter 1 it echoes message 1 and is m2, with
    // counter 2 it echoes message 3 and is m4. In the rekey, 0x030a with counter 3 echoes 0x028a
    // and is m2, though its bits alone say m4. A counter of 9 after an AP message with 1 echoes
    // nothing, so there the bits are used.
    const std::vector<Case> cases = {
        {"WPA2 as the bits say", {{true, 0x008a, 1}, {false, 0x010a, 1}, {true, 0x13ca, 2}, {false, 0x030a, 2}},
         {M::m1, M::m2, M::m3, M::m4}},
        {"WPA2, message 4 with Secure clear", {{true, 0x008a, 1}, {false, 0x010a, 1}, {true, 0x13ca, 2}, {false, 0x010a, 2}},
         {M::m1, M::m2, M::m3, M::m4}},
        {"WPA (TKIP), message 4 with Secure clear and no key data",
         {{true, 0x0089, 1}, {false, 0x0109, 1}, {true, 0x01c9, 2}, {false, 0x0109, 2}}, {M::m1, M::m2, M::m3, M::m4}},
        {"a rekey: message 2 with Secure set",
         {{true, 0x008a, 1}, {false, 0x010a, 1}, {true, 0x13ca, 2}, {false, 0x030a, 2},
          {true, 0x028a, 3}, {false, 0x030a, 3}, {true, 0x13ca, 4}, {false, 0x030a, 4}},
         {M::m1, M::m2, M::m3, M::m4, M::m1, M::m2, M::m3, M::m4}},
        {"no earlier message: the bits decide", {{false, 0x010a, 5}, {false, 0x030a, 6}}, {M::m2, M::m4}},
        {"a counter that echoes neither: the bits decide", {{true, 0x008a, 1}, {false, 0x030a, 9}}, {M::m1, M::m4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One Link serves the whole exchange, since the extractor has to remember the AP's
        // counters from frame to frame.
        Link link;
        std::vector<EapolKeyMessage> messages;
        std::int64_t sequence = 0;
        for (const auto& key : c.keys) {
            // A new sequence number for each frame keeps the duplicate check from dropping one as
            // a copy of an earlier one.
            auto frame = (key.fromAP ? dataToClient() : dataFromClient()).eapolKey(key.keyInfo, key.replay).sequence(++sequence);
            const auto events = link.feed(frame);
            ASSERT_EQ(events.size(), 1u);
            const auto* eapolKey = events[0].kind.as<Kind::EapolKey>();
            // The pointer is null if the event is of another kind, so this has to hold before it
            // is used.
            ASSERT_NE(eapolKey, nullptr);
            EXPECT_EQ(eapolKey->replayCounter, key.replay);
            messages.push_back(eapolKey->message);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

// The client's operating mode is compared with its last one and gives an event only when it
// differs: 2 streams at 80 MHz the first time, nothing for the repeat, then 1 stream at 80 MHz.
TEST(EventExtractor, OperatingModeChangesAreReportedOnce) {
    Link link;
    // The client's first key message also announces a new OM control: two events of one frame.
    const auto both = link.feed(
        dataFromClient().time(1.5).number(12).sequence(1).eapolKey(0x010A, 1).operatingMode(omControl(2, 80)));
    ASSERT_EQ(both.size(), 2u);
    // The order is checked too: the key event comes first and the mode change second. The second
    // event takes time, frame number and AP from the same frame.
    EXPECT_EQ(both[0].kind, (Kind{Kind::EapolKey{EapolKeyMessage::m2, 1}}));
    EXPECT_EQ(both[1].kind, Kind{Kind::OperatingMode{omControl(2, 80)}});
    EXPECT_EQ(both[1].time, 1.5);
    EXPECT_EQ(both[1].frame, 12);
    EXPECT_EQ(both[1].ap, ap);

    // The same OM control again in QoS data gives nothing; a change gives the one event.
    EXPECT_TRUE(link.feed(dataFromClient().time(2).sequence(2).operatingMode(omControl(2, 80))).empty());
    const auto change = link.feed(dataFromClient().time(3).sequence(3).operatingMode(omControl(1, 80)));
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].kind, Kind{Kind::OperatingMode{omControl(1, 80)}});

    // The AP's OM control is not the client's.
    EXPECT_TRUE(link.feed(dataToClient().time(4).sequence(4).operatingMode(omControl(4, 160))).empty());
}

// A number seen before is dropped under two rules. With Retry set the frame is a retransmission;
// without it the time decides, so the copy at 10.05 is still inside the duplicate window and the
// one at 10.5 is past it.
TEST(EventExtractor, RetransmissionsAndCopiesAreDroppedOnce) {
    Link link;
    // Just time and Retry vary. Subtype, addresses and number 100 stay the same, so the duplicate
    // check alone decides the outcome.
    const auto request = [](double time, bool retry) {
        return fromClient(FrameType::associationRequest).time(time).sequence(100).retry(retry);
    };
    ASSERT_EQ(link.feed(request(10.0, false)).size(), 1u);
    // Retry with the same number from the same transmitter and class: a retransmission.
    EXPECT_TRUE(link.feed(request(10.001, true)).empty());
    // The same number without Retry is a copy only within the duplicate window.
    EXPECT_TRUE(link.feed(request(10.05, false)).empty());
    EXPECT_EQ(link.feed(request(10.5, false)).size(), 1u);

    // A data frame with the same sequence number from the client is another sequence space.
    EXPECT_EQ(link.feed(dataFromClient().time(10.6).sequence(100).retry().eapolType(1)).size(), 1u);

    // A Retry whose number differs from the last is a new frame.
    EXPECT_EQ(link.feed(fromClient(FrameType::associationRequest).time(20).sequence(101).retry()).size(), 1u);
}

// Without a number there is nothing to compare, so two identical frames with the same time both
// count, and neither leaves an entry in eventFrames.
TEST(EventExtractor, FramesWithoutSequenceNumbersAreNeverDuplicates) {
    Link link;
    const auto deauth = fromAP(FrameType::deauthentication).time(5).reasonCode(7);
    EXPECT_EQ(link.feed(deauth).size(), 1u);
    EXPECT_EQ(link.feed(deauth).size(), 1u);
    EXPECT_TRUE(link.extractor.eventFrames.empty());
}

TEST(EventExtractor, OneFrameHeardByBothRadiosGivesOneEvent) {
    Link link;
    // The check uses the distance in time without its sign: 30.002 and 29.999 lie 2 ms and 1 ms
    // from 30.000 and are dropped, while 30.2 lies 200 ms away and counts.
    const auto deauth = [](double time) { return fromAP(FrameType::deauthentication).time(time).sequence(7).reasonCode(3); };
    EXPECT_EQ(link.feed(deauth(30.000)).size(), 1u);
    EXPECT_TRUE(link.feed(deauth(30.002)).empty());
    // A copy heard first by the later radio: the difference counts either way.
    EXPECT_TRUE(link.feed(deauth(29.999)).empty());
    // The sequence number comes round again after the window: a new frame.
    EXPECT_EQ(link.feed(deauth(30.2)).size(), 1u);

    Link narrow;
    narrow.configuration.duplicateWindow = 0.001;
    // The extractor is built again so that it works with the narrow window. The same 2 ms are now
    // more than the 1 ms allowed, and both frames give an event.
    narrow.extractor = EventExtractor({client}, narrow.configuration);
    EXPECT_EQ(narrow.feed(deauth(30.000)).size(), 1u);
    EXPECT_EQ(narrow.feed(deauth(30.002)).size(), 1u);
}

TEST(EventExtractor, EventFramesArePrunedOfOldEntriesPastTheLimit) {
    Link link;
    // 4097 distinct frames long ago: every management sequence number of the AP, one of the client.
    for (std::int64_t seq = 0; seq < 4096; ++seq)
        ASSERT_EQ(link.feed(fromAP(FrameType::deauthentication).time(1.0).sequence(seq).reasonCode(3)).size(), 1u);
    // A 12-bit sequence number gives one AP at most 4096 different values, so one more key needs a
    // second transmitter.
    ASSERT_EQ(link.feed(fromClient(FrameType::deauthentication).time(1.0).sequence(0).reasonCode(3)).size(), 1u);
    // Recent enough to stay.
    ASSERT_EQ(link.feed(fromClient(FrameType::deauthentication).time(50.0).sequence(7).reasonCode(3)).size(), 1u);
    // Number 1 of the AP was already stored at 1.0. Storing it again moves its time to 61.0, so
    // the key has to survive although its first entry is 60 s old. The client's entry from 50.0 is
    // 11 s old and stays as well; the others go, which leaves 2.
    ASSERT_EQ(link.feed(fromAP(FrameType::deauthentication).time(61.0).sequence(1).reasonCode(3)).size(), 1u);
    EXPECT_EQ(link.extractor.eventFrames.size(), 2u);
    EXPECT_TRUE(link.extractor.eventFrames.contains({client, true, -1, 7}));
    EXPECT_TRUE(link.extractor.eventFrames.contains({ap, true, -1, 1}));
    // The queue may be longer than the map, because a key stored twice can leave an outdated entry
    // behind. The bound here is 2 * 2 + 64 = 68.
    EXPECT_LE(link.extractor.storedOrder.size(), 2 * link.extractor.eventFrames.size() + 64);
}

// Two keys take turns and each comes back after 2 s, so no frame counts as a copy and each one is
// stored again. The map stays at 2 entries whatever happens; it is the queue that would grow to
// 5000 if outdated entries were left in it.
TEST(EventExtractor, OneKeyStoredAgainAndAgainKeepsTheQueueShort) {
    Link link;
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(link.feed(fromAP(FrameType::deauthentication).time(i * 1.0).sequence(i % 2).reasonCode(3)).size(), 1u);
    EXPECT_EQ(link.extractor.eventFrames.size(), 2u);
    EXPECT_LE(link.extractor.storedOrder.size(), 2u * 2 + 64);
    // Under 10000 for 5000 frames means less than two units of work a frame on average, which
    // rules out walking through a long queue for each frame.
    EXPECT_LT(link.extractor.pruneWork, 2u * 5000);
}

namespace {

// Makes an event for encryptedAction without going through a frame. The AP side defaults to the
// client's own AP; passing stranger makes an event that must not be matched with the others.
Event eventAt(double time, bool fromClient, Kind kind, std::optional<MACAddress> side = ap) {
    Event e;
    e.time = time;
    e.fromClient = fromClient;
    e.kind = std::move(kind);
    e.ap = side;
    return e;
}

} // namespace

// A client that uses PMF answers an unprotected disconnect from its AP with an SA Query, to learn
// whether the association still stands. The query is encrypted, so it is recognised by its 4 bytes
// (category, action and a 2-byte transaction), its direction and a disconnect shortly before it.
TEST(EventExtractor, EncryptedSAQueryAfterAnAPsDeauthentication) {
    auto configuration = EngineConfiguration::defaults();
    // Both limits are set here so that the times below don't hang on the defaults: a request at
    // 10.1 comes 0.1 s after the disconnect and is inside the 0.2 s, one at 10.3 is not.
    configuration.saQueryWindow = 0.2;
    configuration.saQueryTimeout = 1.0;
    std::vector<Event> events = {eventAt(10.0, false, Kind::Deauthentication{7})};

    const auto request = eventAt(10.1, true, Kind::ProtectedAction{});
    const auto asked = EventExtractor::encryptedAction(request, 4, events, configuration);
    EXPECT_EQ(asked.kind, Kind{Kind::EncryptedSAQuery{true}});
    EXPECT_EQ(asked.answered, std::nullopt);

    // The list must hold the request with the kind it was just given, because the AP's answer is
    // recognised by an earlier EncryptedSAQuery{true}, here 20 ms before it.
    events.push_back(eventAt(10.1, true, asked.kind));
    const auto answered = EventExtractor::encryptedAction(eventAt(10.12, false, Kind::ProtectedAction{}), 4, events,
                                                          configuration);
    EXPECT_EQ(answered.kind, Kind{Kind::EncryptedSAQuery{false}});

    // Disconnects that do not ask for an SA Query leave the frame a protected action.
    struct Case {
        std::string name;
        Event disconnect;
        double requestTime;
    };
    auto broadcastDeauth = eventAt(10.0, false, Kind::Deauthentication{7});
    broadcastDeauth.broadcast = true;
    // Each case breaks one condition of the pair that matched above, and its disconnect is the
    // only earlier event, so nothing else can make the frame a query.
    const std::vector<Case> cases = {
        {"outside the SA Query window", eventAt(10.0, false, Kind::Deauthentication{7}), 10.3},
        {"without a reason", eventAt(10.0, false, Kind::Disassociation{std::nullopt}), 10.1},
        {"from the client", eventAt(10.0, true, Kind::Deauthentication{7}), 10.1},
        {"broadcast", broadcastDeauth, 10.1},
        {"after the frame", eventAt(10.0, false, Kind::Deauthentication{7}), 9.9},
        {"another AP", eventAt(10.0, false, Kind::Deauthentication{7}, stranger), 10.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = EventExtractor::encryptedAction(eventAt(c.requestTime, true, Kind::ProtectedAction{}), 4,
                                                            {c.disconnect}, configuration);
        // The 4 is the size passed in. A frame that is not recognised keeps it in its kind, and
        // this is what lets a later frame be paired with it by size.
        EXPECT_EQ(result.kind, Kind{Kind::ProtectedAction{4}});
    }
    // Without an earlier request an AP's 4-byte frame is no answer.
    EXPECT_EQ(EventExtractor::encryptedAction(eventAt(10.1, false, Kind::ProtectedAction{}), 4,
                                              {eventAt(10.0, false, Kind::Deauthentication{7})}, configuration)
                  .kind,
              Kind{Kind::ProtectedAction{4}});
}

// Two encrypted action frames count as a Block Ack setup when they go in opposite directions, have
// fitting sizes, here 9 and 12, and lie no further apart than blockAckAnswer.
TEST(EventExtractor, EncryptedBlockAckSetupPairsARequestWithItsAnswer) {
    const auto configuration = EngineConfiguration::defaults(); // blockAckAnswer 5 ms
    const std::vector<Event> events = {
        eventAt(5.000, false, Kind::ProtectedAction{12}), // too early to pair
        eventAt(5.100, true, Kind::ProtectedAction{9}),   // the request
        eventAt(5.101, false, Kind::ProtectedAction{12}), // same direction as the answer
        eventAt(5.102, false, Kind::ProtectedAction{20}), // another size
    };
    const auto answer = EventExtractor::encryptedAction(eventAt(5.103, false, Kind::ProtectedAction{}), 12, events,
                                                        configuration);
    EXPECT_EQ(answer.kind, Kind{Kind::EncryptedBlockAckSetup{}});
    // This is the request's index in the list passed in. 5.103 - 5.100 is 3 ms and within the 5
    // ms; the AP's frames at 5.101 and 5.102 are nearer in time but go the same way as the answer,
    // so they are passed over.
    EXPECT_EQ(answer.answered, 1u);

    // By 5.2 the request is 100 ms old, far more than 5 ms, so the frame stays a protected action
    // with its size and points to no request.
    const auto late = EventExtractor::encryptedAction(eventAt(5.2, false, Kind::ProtectedAction{}), 12, events,
                                                      configuration);
    EXPECT_EQ(late.kind, Kind{Kind::ProtectedAction{12}});
    EXPECT_EQ(late.answered, std::nullopt);

    // Only the last 64 events are looked at.
    std::vector<Event> many = {eventAt(5.100, true, Kind::ProtectedAction{9})};
    // With 64 fillers behind it the request is the 65th event from the end, one place too far
    // back. The fillers are no action frames and belong to another AP, so they take up places
    // without being able to pair.
    for (int i = 0; i < 64; ++i) many.push_back(eventAt(5.1, true, Kind::EapolStart{}, stranger));
    EXPECT_EQ(EventExtractor::encryptedAction(eventAt(5.101, false, Kind::ProtectedAction{}), 12, many, configuration)
                  .kind,
              Kind{Kind::ProtectedAction{12}});
    // Dropping a filler and not the request leaves 64 events. The request at index 0 is now the
    // last one within reach, so the same call finds it.
    many.erase(many.begin() + 1);
    EXPECT_EQ(EventExtractor::encryptedAction(eventAt(5.101, false, Kind::ProtectedAction{}), 12, many, configuration)
                  .answered,
              0u);
}
