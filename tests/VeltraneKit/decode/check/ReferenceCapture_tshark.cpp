// Builds the reference capture of the tshark check and the pinned tshark's outputs over it. With
// VELTRANE_REGENERATE_REFERENCE=1 the four files of VeltraneKit/Resources/Reference/ are written;
// otherwise each is checked against a fresh build and a fresh run, so that the committed reference
// never drifts from its generator or from the pinned tshark (tools/regenerate-reference runs the
// first form).
//
// The capture is broad on purpose: a tshark that decodes any of these frames otherwise than the
// pinned one must show up as a difference.

#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/management/ManagementDecoder.hpp"
#include "host/Channel.hpp"
#include "host/ProcessRunner.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace veltrane::testkit;
using veltrane::MACAddress;
namespace fs = std::filesystem;

// These addresses go into the committed capture and so into the outputs made from it. Changing one
// means regenerating all the reference files.
static const MACAddress ap = mac("02:00:00:00:01:00");
static const MACAddress ap6 = mac("02:00:00:00:01:10"); // the AP's 6 GHz link
static const MACAddress apMLD = mac("02:00:00:00:01:ff");
static const MACAddress otherAP = mac("02:00:00:00:03:00");
static const MACAddress client = mac("02:00:00:00:02:00");
static const MACAddress client6 = mac("02:00:00:00:02:10");
static const MACAddress clientMLD = mac("02:00:00:00:02:ff");
static const MACAddress peer = mac("02:00:00:00:04:00");

// Receiver, sender, BSSID: the AP is the BSSID in both directions. These two must stay below the
// addresses they copy, because objects at namespace scope are initialized in the order of their
// definitions.
static const MgmtAddresses toClient{client, ap, ap};
static const MgmtAddresses toAP{ap, client, ap};

static Element rsnElement(std::vector<Bytes> pmkids = {}, std::vector<Suite> akms = {suite::akmSae}) {
    Rsn suites;
    suites.akms = std::move(akms);
    suites.capabilities = 0x0080;
    suites.pmkids = std::move(pmkids);
    // The group management cipher follows the PMKID list in the element and is set only along with
    // one. The test reads the member, as the parameter has been moved from by now. Only the
    // reassociation request passes a PMKID, so both forms of the element occur in the capture.
    if (!suites.pmkids.empty()) suites.groupManagementCipher = suite::bipCmac128;
    return rsn(suites);
}

static HeCapabilities heCapabilities160() {
    HeCapabilities he;
    // The two settings belong together: an HE capabilities element has a 160 MHz MCS map only when
    // its PHY bytes announce that width.
    he.phy[0] = 0x0C;
    he.rxMcs160 = 0xFFFE;
    return he;
}

static EhtCapabilities ehtCapabilities320() {
    EhtCapabilities eht;
    eht.phy[0] = 0x02;
    // The length is given because the literal holds zero bytes. Read as a C string it would end
    // after two of the nine, and the maps for the wider channels would be lost.
    eht.mcsNss = Bytes("\x44\x22\x00\x33\x11\x00\x22\x11\x00", 9); // up to 80, 160 and 320 MHz
    return eht;
}

// Used by both the 5 GHz beacon and the probe response. The channel elements agree with each other
// and with the radiotap header: channel 36 is 5000 + 5 * 36 = 5180 MHz, and 42 is the centre of
// the 80 MHz block holding channels 36 to 48.
static Elements beacon5GHzElements() {
    HeOperation he;
    he.bssColor = 7;
    return {
        ssid("Reference"),
        supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
        dsParameter(36),
        tim(timFor(0, 3, true, {1, 5})),
        country("DE", {CountryTriplet{36, 8, 23}}),
        bssLoad(4, 90, 1200),
        powerConstraint(3),
        htCapabilities(HtCapabilities{}),
        htOperation(HtOperation{36, 1, true, 0, {}}),
        rsnElement(),
        rmEnabledCapabilities({0x73, 0, 0, 0, 0}),
        extendedCapabilities({2, 19, 62}),
        vhtCapabilities(VhtCapabilities{}),
        vhtOperation(VhtOperation{1, 42, 0}),
        transmitPowerEnvelope(0x02, {40, 40, 40}),
        transmitPowerEnvelope(0x1A, {30, -2}),
        reducedNeighborReport(
            {NeighborApInfo{131, 37, 0, false,
                            {TbttInfo{0x10, ap6, 0x11223344u, std::uint8_t{0x40}, std::int8_t{30},
                                      std::array<std::uint8_t, 3>{0x00, 0x11, 0x00}}}}}),
        heCapabilities(heCapabilities160()),
        heOperation(he),
        muEdcaParameterSet(0x00, {MuAcParameters{0x03, 0xA4, 8}, MuAcParameters{0x27, 0xA4, 8},
                                  MuAcParameters{0x45, 0x97, 255}, MuAcParameters{0x62, 0x32, 8}}),
        ehtCapabilities(ehtCapabilities320()),
        ehtOperation(EhtOperation{0, 0x1111'1111, EhtOperationInfo{2, 42, 0, std::nullopt}}),
        multiLink(BasicMultiLink{apMLD, std::uint8_t{0}, std::uint8_t{1}, std::nullopt, std::nullopt,
                                 std::uint16_t{0x0001}, std::nullopt, std::nullopt, {}}),
        wmmParameter(WmmParameter{}),
    };
}

// A transmitted BSSID with two nontransmitted profiles, the second inheriting all but the RSN.
static Elements beaconMultipleBssidElements() {
    // No HT or VHT element stands in this list, as is usual in 6 GHz. The channel is carried by
    // the 6 GHz part of the HE operation instead.
    HeOperation he;
    he.bssColor = 9;
    he.sixGhz = He6GhzOperation{37, 0x03 | 0x08, 39, 47, 6};
    return {
        ssid("Reference6"),
        supportedRates({0x8c, 0x12, 0x98, 0x24}),
        tim(timFor(1, 2, false, {})),
        rsnElement({}, {suite::akmSae, suite::akmSaeExt}),
        multipleBssid(2, {{nontransmittedBssidCapability(0x0011), ssid("Guest"), multipleBssidIndex(1, 2, 0)},
                          {nontransmittedBssidCapability(0x0001), ssid("Open"), multipleBssidIndex(2),
                           nonInheritance({element_id::rsn})}}),
        transmitPowerEnvelope(0x43, {46, 46, 40, 40}),
        heCapabilities(heCapabilities160()),
        heOperation(he),
        ehtCapabilities(ehtCapabilities320()),
        ehtOperation(EhtOperation{0, 0x1111'1111, EhtOperationInfo{4, 15, 31, std::uint16_t{0x0002}}}),
        multiLink(BasicMultiLink{apMLD, std::uint8_t{1}, std::uint8_t{1}, std::uint16_t{0x0000},
                                 std::uint16_t{0x0001}, std::uint16_t{0x0001}, std::nullopt, std::nullopt, {}}),
    };
}

// Shared by the probe request and both association requests, so that the client describes itself
// alike in all three.
static Elements clientCapabilities() {
    HeCapabilities he = heCapabilities160();
    return {supportedRates({0x8c, 0x12, 0x98, 0x24}), htCapabilities(HtCapabilities{}),
            vhtCapabilities(VhtCapabilities{}), heCapabilities(he),
            ehtCapabilities(ehtCapabilities320())};
}

// The association request of a multi-link client: its second link as a complete per-STA profile.
static Frame associationRequestFrame() {
    MultiLinkPerSta link;
    link.linkID = 1;
    link.staAddress = client6;
    // The profile is laid out like the body of the request it stands for: the capability field
    // first, then the elements. The bytes are written by hand in little-endian order, so the order
    // of these calls is the order on the air.
    link.profile = ByteWriter()
                       .u16le(0x0431)
                       .bytes(serialize({supportedRates({0x8c, 0x12}), heCapabilities(heCapabilities160())}))
                       .take();
    Elements elements{ssid("Reference")};
    for (auto& element : clientCapabilities()) elements.push_back(element);
    elements.push_back(rsnElement());
    elements.push_back(extendedCapabilities({2, 19}));
    // The link built above travels inside this element, while the frame itself is sent between the
    // addresses of the first link. The element names the client by its MLD address.
    elements.push_back(multiLink(BasicMultiLink{clientMLD, std::nullopt, std::nullopt, std::nullopt, std::uint16_t{0x0001},
                                                std::uint16_t{0x0001}, std::nullopt, std::nullopt, {link}}));
    return associationRequest(ap, client, AssociationRequest{}, elements);
}

// Builds the answer to either kind of request; the flag alone tells the two apart.
static Frame associationResponseFrame(bool reassociation) {
    MultiLinkPerSta link;
    link.linkID = 1;
    link.staAddress = ap6;
    // Unlike the profile in the request, this one has a status code (0, success) between the
    // capability field and the elements. Without it a reader would take the first element's bytes
    // for the status.
    link.profile = ByteWriter().u16le(0x0431).u16le(0).bytes(serialize({supportedRates({0x8c, 0x12})})).take();
    HeOperation he;
    he.bssColor = 7;
    return associationResponse(
        client, ap, AssociationResponse{0x0411, 0, 3, reassociation},
        {supportedRates({0x8c, 0x12, 0x98, 0x24}), htOperation(HtOperation{36, 1, true, 0, {}}), heOperation(he),
         multiLink(BasicMultiLink{apMLD, std::uint8_t{0}, std::uint8_t{1}, std::nullopt, std::nullopt,
                                  std::uint16_t{0x0001}, std::nullopt, std::nullopt, {link}}),
         wmmParameter(WmmParameter{})});
}

// A fast-transition reassociation with a PMKID, the mobility domain and the FT element.
static Frame reassociationRequestFrame() {
    FtElement ft;
    ft.micControl = 0x0300;
    // The length keeps the zero bytes; without it this identifier would be a single byte. The one
    // below has no zero byte and needs no length.
    ft.r1khID = Bytes("\x02\x00\x00\x00\x01\x00", 6);
    ft.r0khID = Bytes("r0kh");
    Elements elements{ssid("Reference")};
    for (auto& element : clientCapabilities()) elements.push_back(element);
    elements.push_back(rsnElement({Bytes(16, '\x5a')}, {suite::akmFtSae}));
    elements.push_back(mobilityDomain(0x1234, 0x01));
    elements.push_back(fastTransition(ft));
    // Passing otherAP, the AP the client is coming from, makes this a reassociation request. The
    // plain association request passes a default AssociationRequest.
    return associationRequest(ap, client, AssociationRequest{0x0411, 10, otherAP}, elements);
}

// The radio header and the frame stay apart until the capture is written, where they are joined
// into one packet.
struct Record {
    Bytes radiotap;
    Bytes frame;
};

// The position in this list fixes the frame number: the first record is frame 1. The comparison
// tests name frames by number, such as the beacon 1, the second beacon 2 and the authentication 5.
// Inserting a record shifts the numbers after it, while adding one at the end leaves them alone.
static std::vector<Record> referenceRecords() {
    // Each header here sets the fcs flag, which says that the frame ends with its check sequence.
    // The channel argument is the frequency in MHz: 5180 is channel 36, 2437 is channel 6, and
    // 5955 is channel 1 of the 6 GHz band.
    const Bytes legacy5 = Radiotap().tsft(1000).flags(radiotap_flags::fcs).rate(12).channel(5180).antennaSignal(-48).bytes();
    const Bytes legacy24 = Radiotap().flags(radiotap_flags::fcs).rate(2).channel(2437).antennaSignal(-61).bytes();
    const Bytes legacy6 = Radiotap().flags(radiotap_flags::fcs).rate(12).channel(5955).antennaSignal(-55).bytes();
    // Three signals in one header: -50 for the whole frame, then -52 and -51 for the two chains.
    // Only the four handshake messages use it.
    const Bytes chains = Radiotap()
                             .tsft(2000)
                             .flags(radiotap_flags::fcs | radiotap_flags::shortPreamble)
                             .rate(24)
                             .channel(5180)
                             .antennaSignal(-50)
                             .chain(0, -52)
                             .chain(1, -51)
                             .bytes();
    // From here to the EHT header no legacy rate is set; the rate follows from the fields of the
    // HT, VHT, HE or EHT part.
    const Bytes ht = Radiotap().flags(radiotap_flags::fcs).channel(5180).mcs({0x07, 0x05, 7}).ampdu({77, 0, 0}).antennaSignal(-47).bytes();
    const Bytes vht = Radiotap().flags(radiotap_flags::fcs).channel(5180).vht(RadiotapVHT::singleUser(9, 2, 4, true)).antennaSignal(-46).bytes();
    const Bytes heSU = Radiotap().flags(radiotap_flags::fcs).channel(5180).he(RadiotapHE::make(0, 11, 3, 1, 2)).antennaSignal(-45).bytes();
    const Bytes heTB = Radiotap().flags(radiotap_flags::fcs).channel(5180).he(RadiotapHE::make(3, 5, 2, 2, 1)).antennaSignal(-58).bytes();
    const Bytes eht = Radiotap()
                          .flags(radiotap_flags::fcs)
                          .channel(5955)
                          .antennaSignal(-52)
                          .usig(RadiotapUSIG::eht(4, 1))
                          .eht(RadiotapEHT::singleUser(1, 3, 13, 2))
                          .bytes();
    const Bytes badFCS = Radiotap().flags(radiotap_flags::fcs | radiotap_flags::badFcs).rate(12).channel(5180).antennaSignal(-80).bytes();

    std::vector<Record> records;
    // Takes the frame by value, since it sets the sequence number on its own copy.
    const auto add = [&records](const Bytes& radiotap, Frame frame, std::uint16_t sequence) {
        // Control frames have no sequence control field, so the number passed for them is ignored
        // and the calls below give 0.
        if (frame.fc.type != FrameType::control) frame.seq(sequence);
        // The good check sequence has to be there because the headers announce one. Without it a
        // reader would cut the last four bytes off the frame and take them for the check sequence.
        records.push_back({radiotap, frame.bytes(Fcs::good)});
    };
    // Counts the frames sent by the AP side. The client's frames carry fixed small numbers from 1
    // to 20 instead, so the two senders never share a number.
    std::uint16_t seq = 100;

    // Beacons and the probe exchange.
    add(legacy5, beacon(ap, beacon5GHzElements(), BeaconFixed{0x1000, 100, 0x1511}), seq++);
    add(legacy6, beacon(ap6, beaconMultipleBssidElements(), BeaconFixed{0x2000, 100, 0x1511}), seq++);
    Elements probe{ssid("Reference")};
    for (auto& element : clientCapabilities()) probe.push_back(element);
    add(legacy24, probeRequest(client, probe), 1);
    add(legacy5, probeResponse(client, ap, beacon5GHzElements(), BeaconFixed{0x1100, 100, 0x1511}), seq++);

    // Joining: open authentication, association, a fast-transition reassociation.
    add(legacy5, authentication(toAP, Authentication{0, 1, 0, {}}), 2);
    add(legacy5, authentication(toClient, Authentication{0, 2, 0, {}}), seq++);
    add(legacy5, associationRequestFrame(), 3);
    add(legacy5, associationResponseFrame(false), seq++);
    add(legacy5, reassociationRequestFrame(), 4);
    add(legacy5, associationResponseFrame(true), seq++);

    // The 4-way handshake and an EAP identity exchange.
    for (int n = 1; n <= 4; ++n) {
        // Messages 1 and 3 come from the AP, 2 and 4 from the client. The last argument of
        // fourWayMessage runs 1, 1, 2, 2, so each answer carries the number of the message it
        // answers. The client's sequence numbers become 5 + 2 = 7 and 5 + 4 = 9.
        const auto direction = n % 2 == 1 ? Direction::fromAP : Direction::toAP;
        add(chains, eapolFrame(direction, client, ap, eapolKey(fourWayMessage(n, n < 3 ? 1 : 2))),
            static_cast<std::uint16_t>(n % 2 == 1 ? seq++ : 5 + n));
    }
    add(legacy5, eapolFrame(Direction::fromAP, client, ap, eapolEap(eapIdentityRequest(1))), seq++);
    add(legacy5, eapolFrame(Direction::toAP, client, ap, eapolEap(eapIdentityResponse(1, "user@example.org"))), 10);

    // Actions.
    BssTransitionRequest btm;
    btm.requestMode = 0x07;
    btm.disassociationTimer = 300;
    btm.candidates = {NeighborReport{otherAP, 0x8F, 115, 36, 9, {candidatePreference(255)}},
                      NeighborReport{peer, 0x8F, 128, 149, 9, {candidatePreference(10)}}};
    add(legacy5, bssTransitionRequest(toClient, btm), seq++);
    // The client picks otherAP, the candidate offered with preference 255 against 10 for the peer.
    add(legacy5, bssTransitionResponse(toAP, BssTransitionResponse{1, 0, 0, otherAP, {}}), 11);
    // Request and response both carry 2, as an answer repeats the token of its request. The SA
    // query pair does the same with 0x4242.
    add(legacy5, neighborReportRequest(toAP, 2, {ssid("Reference")}), 12);
    add(legacy5, neighborReportResponse(toClient, 2, {NeighborReport{otherAP, 0x8F, 115, 44, 9, {}}}), seq++);
    add(legacy5, saQueryRequest(toClient, 0x4242), seq++);
    add(legacy5, saQueryResponse(toAP, 0x4242), 13);
    // Sent to the current AP but naming otherAP as the target, which is the fast transition over
    // the distribution system. The mobility domain is the one in the reassociation request.
    add(legacy5, ftRequest(MgmtAddresses{ap, client, ap}, client, otherAP,
                           {rsnElement({}, {suite::akmFtSae}), mobilityDomain(0x1234, 0x01)}),
        14);
    add(legacy5, ftResponse(toClient, client, otherAP, 0, {rsnElement({}, {suite::akmFtSae}), mobilityDomain(0x1234, 0x01)}),
        seq++);
    add(legacy5, operatingModeNotification(toAP, operatingModeField(2, 2)), 15);
    add(vht, heCompressedBeamforming(toAP, 0x00'0000'0A12ull, Bytes(16, '\x33')), 16);
    add(legacy5, deauthentication(toClient, 3), seq++);

    // Control frames.
    add(vht, rts(client, ap, 120, true), 0);
    // CTS and ACK hold a single address, the receiver's, so the capture has frames whose sender
    // cannot be read from them.
    add(legacy5, cts(client, 90), 0);
    add(legacy5, ack(ap), 0);
    add(legacy5, blockAckRequest(client, ap, 0, 200), 0);
    // Answers the request above with the same start, 200. The bitmap ff ff 0f has its first 8 + 8
    // + 4 = 20 bits set and so acknowledges 200 to 219. The length of 8 keeps the zero bytes that
    // follow.
    add(legacy5, blockAck(ap, client, 0, 200, Bytes("\xff\xff\x0f\x00\x00\x00\x00\x00", 8)), 0);
    // One entry with a bitmap of eight bytes and one without, so that a reader has to step over
    // entries of different sizes.
    add(heSU, multiStaBlockAck(broadcast, ap,
                               {MultiStaEntry{3, false, 0, 300, Bytes(8, '\xff')}, MultiStaEntry{5, true, 6, 0, {}}}),
        0);
    add(legacy5, heBasicTrigger(broadcast, ap, {TriggerUser{3}, TriggerUser{5}}, 1000, 2), 0);
    add(legacy6, ehtBasicTrigger(broadcast, ap6, {TriggerUser{3}}, 1200, 3), 0);

    // Data frames.
    add(ht, qosData(Direction::fromAP, client, ap, QoSControl{5, false, 0, false, 0}, llcSnap(0x88b5, Bytes(40, 'x'))),
        seq++);
    // The HT Control field lengthens the header by four bytes, so the payload starts later than in
    // the frame before.
    add(heSU,
        qosData(Direction::toAP, client, ap, QoSControl{0, false, 0, false, 0}, llcSnap(0x88b5, Bytes(60, 'y')))
            .ht(heOperatingModeControl(1, 2)),
        17);
    // The QoS control has its fourth member true here and false in the other QoS data frames. Only
    // that bit tells a reader that the payload is a row of subframes rather than one packet.
    add(heTB,
        qosData(Direction::toAP, client, ap, QoSControl{0, false, 0, true, 0},
                amsdu({AmsduSubframe{peer, client, llcSnap(0x88b5, Bytes(20, 'a'))},
                       AmsduSubframe{peer, client, llcSnap(0x88b6, Bytes(30, 'b'))}})),
        18);
    // The frame on the 6 GHz channel uses the addresses of the second link, client6 and ap6.
    add(eht, qosNull(Direction::toAP, client6, ap6, 0).powerManagement(), 19);
    add(legacy5, nullData(Direction::toAP, client, ap), 20);

    // A frame whose check sequence does not match: flagged bad by the radio, and wrong in fact.
    Frame corrupt = qosData(Direction::fromAP, client, ap, QoSControl{0, false, 0, false, 0}, llcSnap(0x88b5, Bytes(24, 'z')));
    // This frame does not go through add, which would give it a good check sequence, so its number
    // is set by hand.
    corrupt.seq(seq++);
    records.push_back({badFCS, corrupt.bytes(Fcs::bad)});
    return records;
}

static Bytes referenceCapture() {
    PcapWriter pcap;
    const std::vector<Record> records = referenceRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // One frame every 10.25 ms from a fixed instant, so that the epoch times print exactly.
        const Timestamp time{1'750'000'000 + static_cast<std::int64_t>(i / 100),
                             static_cast<std::uint32_t>((i % 100) * 10'250'000)};
        // Frame numbers count from 1, so record i becomes frame i + 1. For i = 5 the time is 5 *
        // 10,250,000 ns, which is 51.25 ms after the start.
        pcap.add(time, records[i].radiotap + records[i].frame);
    }
    return pcap.bytes();
}

// The standard output of one tshark run over the capture.
static std::string tsharkOutput(const std::string& tshark, const std::vector<std::string>& arguments, const Bytes& pcap) {
    veltrane::Channel<std::string> input;
    // The whole capture is queued before the run begins, so the channel must take it without a
    // reader waiting. finish marks the end of the input; without it tshark would go on waiting for
    // packets.
    input.send(pcap);
    input.finish();
    // The callbacks hold the buffers by shared pointer, so a buffer lives as long as a callback
    // that may still write to it.
    auto out = std::make_shared<veltrane::DataBuffer>();
    auto err = std::make_shared<veltrane::DataBuffer>();
    const int status = veltrane::run(
        tshark, arguments, input, veltrane::tsharkEnvironment(), [out](std::string_view chunk) { out->append(chunk); },
        [err](std::string_view chunk) { err->append(chunk); });
    // A failed run shows what tshark wrote to its error output. The expectation does not stop the
    // test, so the caller still gets the output that arrived.
    EXPECT_EQ(status, 0) << err->text();
    return out->bytes();
}

// A file that cannot be opened reads as empty text, so a missing reference file shows up as a
// stale one. Binary mode keeps the bytes of the capture as they are.
static std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReferenceCapture, CommittedFilesAreWhatTheGeneratorAndThePinnedTsharkMake) {
    // Declares the path used below, or skips the test when the pinned tshark is not installed.
    REQUIRE_PINNED_TSHARK(tshark);
    const Bytes pcap = referenceCapture();
    // Both runs read the same capture bytes, so the files belong together. All four are complete
    // before the first is written or compared.
    const std::map<std::string, std::string> files{
        {"reference.pcap", pcap},
        {"reference-fields.txt", tsharkOutput(tshark, veltrane::fieldsArguments<veltrane::FrameField>(), pcap)},
        {"reference-management.json", tsharkOutput(tshark, veltrane::ManagementDecoder::arguments(), pcap)},
        {"reference-tshark.txt", veltrane::readTsharkVersion(tshark) + "\n"},
    };
    const fs::path folder = veltrane::checktest::referenceFolder();
    // Only the exact value "1" writes files. Unset or anything else, such as "0", compares them.
    if (const char* regenerate = std::getenv("VELTRANE_REGENERATE_REFERENCE"); regenerate && std::string(regenerate) == "1") {
        fs::create_directories(folder);
        for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
        return;
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short hint and not the whole
        // capture or JSON.
        EXPECT_TRUE(fileText(folder / name) == bytes) << "stale: run tools/regenerate-reference";
    }
}

// The outputs hold what the check needs to see: every frame decoded, management frames in JSON.
TEST(ReferenceCapture, OutputsCoverEveryFrameAndTheManagementBodies) {
    // Works on the committed files alone and so runs without tshark too.
    const std::string fields = fileText(veltrane::checktest::referenceFolder() / "reference-fields.txt");
    const std::string json = fileText(veltrane::checktest::referenceFolder() / "reference-management.json");
    const auto lines = static_cast<std::size_t>(std::count(fields.begin(), fields.end(), '\n'));
    // One line per record: a frame that tshark left out, or a record added without regenerating
    // the files, changes one side only.
    EXPECT_EQ(lines, referenceRecords().size());
    // The quotes are part of the search, so a longer field name that merely begins alike does not
    // match. The PMKID list comes from the reassociation request, the action code from the action
    // frames.
    for (const char* field : {"\"wlan.ssid\"", "\"wlan.rnr.tbtt_info\"", "\"wlan.eht.multi_link.sta_profile.sta_control\"", "\"wlan.rsn.pmkid.list\"",
                              "\"wlan.fixed.action_code\"", "\"wlan.ext_tag.number\""}) {
        SCOPED_TRACE(field);
        EXPECT_NE(json.find(field), std::string::npos);
    }
}
