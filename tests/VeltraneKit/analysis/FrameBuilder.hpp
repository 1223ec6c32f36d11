/*
 * Wraps a single Frame value: setters write into it and return the builder, so calls chain, and
 * where two of them touch the same field the later call wins. The static functions start from a
 * kind and fill in addresses, a TID or a management body, and further setters refine the result.
 * Parts of the management body go through one private accessor that creates the body on first use.
 * Nothing checks that the fields fit together, so a test can also describe a frame that no real
 * station would send.
 */
#pragma once

// Decoded frames for the tests of link analysis and connection events: start from a frame kind,
// set the fields a test is about by name, and take the Frame. Everything not set stays as the
// decoder leaves a field the capture lacks (absent, empty, false, 0).
//
//     const Frame ack = FrameBuilder(FrameType::ack).time(1.5).ra(ap).tsf(1200);
//     const Frame data = FrameBuilder::data(ap, client, ap).sequence(7).retry().tid(0);

#include "decode/Frame.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/Elements.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/OperatingMode.hpp"
#include "elements/TrafficIndication.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::testing {

// Frame type times 16 plus subtype, for the kinds the analyses look at.
namespace FrameType {
// Management frames have type 0, so their values equal the subtype and lie below 16; a test for `<
// 16` therefore means a management frame.
inline constexpr std::int64_t associationRequest = 0;
inline constexpr std::int64_t associationResponse = 1;
inline constexpr std::int64_t reassociationRequest = 2;
inline constexpr std::int64_t reassociationResponse = 3;
inline constexpr std::int64_t probeRequest = 4;
inline constexpr std::int64_t probeResponse = 5;
inline constexpr std::int64_t beacon = 8;
inline constexpr std::int64_t disassociation = 10;
inline constexpr std::int64_t authentication = 11;
inline constexpr std::int64_t deauthentication = 12;
inline constexpr std::int64_t action = 13;
inline constexpr std::int64_t actionNoAck = 14;
// Control frames have type 1: an ACK, subtype 13, becomes 16 + 13 = 29.
inline constexpr std::int64_t trigger = 18;
inline constexpr std::int64_t blockAckRequest = 24;
inline constexpr std::int64_t blockAck = 25;
inline constexpr std::int64_t psPoll = 26;
inline constexpr std::int64_t rts = 27;
inline constexpr std::int64_t cts = 28;
inline constexpr std::int64_t ack = 29;
// Data frames have type 2: QoS data, subtype 8, becomes 32 + 8 = 40, and QoS null, subtype 12,
// becomes 44.
inline constexpr std::int64_t data = 32;
inline constexpr std::int64_t nullData = 36;
inline constexpr std::int64_t qosData = 40;
inline constexpr std::int64_t qosNull = 44;
} // namespace FrameType

// An address from its text; a typo in a test fails loudly rather than making a zero address.
inline MACAddress mac(std::string_view text) {
    const auto address = MACAddress::parse(text);
    // Test files call this for constants at namespace scope. An exception thrown there, during
    // static initialization, ends the program before the first test runs.
    if (!address) throw std::invalid_argument("not a MAC address: " + std::string(text));
    return *address;
}

// Setters return a reference to the builder they were called on. A chain that starts from a
// temporary must be copied into a variable or turned into a Frame within the same statement, since
// the reference dies with the temporary.
class FrameBuilder {
public:
    // Explicit, so a bare integer is not taken for a builder by accident. The record number is the
    // same for each new builder; a test that needs distinct numbers has to set them.
    explicit FrameBuilder(std::int64_t typeSubtype = FrameType::qosData) {
        frame_.number = 1;
        frame_.typeSubtype = typeSubtype;
        frame_.length = 100;
        frame_.capturedLength = 100;
    }

    // A data frame from `ta` to `ra` in the BSS `bssid`.
    static FrameBuilder data(MACAddress ra, MACAddress ta, MACAddress bssid,
                             std::int64_t typeSubtype = FrameType::qosData) {
        FrameBuilder b(typeSubtype);
        // sa and da stay absent. The direction shows in the addresses given: ra equal to bssid is
        // a frame to the AP, ta equal to bssid one from it.
        b.ra(ra).ta(ta).bssid(bssid);
        // Of the kinds named above, only these two carry a QoS Control field, which is where a TID
        // comes from. A nullData frame made here keeps its TID absent.
        if (typeSubtype == FrameType::qosData || typeSubtype == FrameType::qosNull) b.tid(0);
        return b;
    }
    // A management frame from `ta` to `ra` in `bssid` with a body holding `elements`.
    static FrameBuilder management(std::int64_t typeSubtype, MACAddress ra, MACAddress ta, MACAddress bssid,
                                   Elements elements = {}) {
        FrameBuilder b(typeSubtype);
        // elements() creates the body even for an empty list, so a frame from here has a
        // management body, while one from the plain constructor has none until a body setter is
        // called.
        b.ra(ra).ta(ta).bssid(bssid).elements(std::move(elements));
        return b;
    }
    // A beacon of `bssid` to the broadcast address.
    static FrameBuilder beacon(MACAddress bssid, Elements elements = {}) {
        // 48 one-bits are the broadcast address. The BSSID is passed twice because the AP itself
        // transmits the beacon.
        auto b = management(FrameType::beacon, MACAddress(0xFFFF'FFFF'FFFFull), bssid, bssid, std::move(elements));
        // Beacon intervals are counted in time units of 1024 µs, so 100 is about a tenth of a
        // second.
        b.beaconInterval(100);
        return b;
    }

    // Capture record and radiotap.
    FrameBuilder& number(std::int64_t v) { frame_.number = v; return *this; }
    FrameBuilder& time(double v) { frame_.time = v; return *this; }
    // Bytes of the record, radiotap header included (the captured length follows it).
    FrameBuilder& length(std::int64_t v) { frame_.length = v; frame_.capturedLength = v; return *this; }
    // Has to follow length(), which overwrites both values: length(1500).capturedLength(200)
    // describes a record of 1500 bytes cut to 200.
    FrameBuilder& capturedLength(std::int64_t v) { frame_.capturedLength = v; return *this; }
    FrameBuilder& radiotapLength(std::optional<std::int64_t> v) { frame_.radiotapLength = v; return *this; }
    FrameBuilder& frequency(std::optional<std::int64_t> v) { frame_.frequency = v; return *this; }
    FrameBuilder& signal(std::optional<std::int64_t> v) { frame_.signal = v; return *this; }
    // Appends one value per call, in call order. The overall signal is not derived from these, and
    // an antenna given twice is stored twice.
    FrameBuilder& chainSignal(std::int64_t antenna, std::int64_t dBm) {
        frame_.chainSignals.push_back({antenna, dBm});
        return *this;
    }
    // Flag setters take true when called without an argument; passing false clears a flag on a
    // builder that already has it.
    FrameBuilder& badFCS(bool v = true) { frame_.badFCS = v; return *this; }
    FrameBuilder& fcsIncluded(bool v = true) { frame_.fcsIncluded = v; return *this; }
    FrameBuilder& shortPreamble(bool v = true) { frame_.shortPreamble = v; return *this; }
    FrameBuilder& ampduReference(std::optional<std::int64_t> v) { frame_.ampduReference = v; return *this; }
    FrameBuilder& tsf(std::optional<std::int64_t> v) { frame_.tsf = v; return *this; }

    // Radiotap rate fields.
    FrameBuilder& rate(Frame::Rate v) { frame_.rate = std::move(v); return *this; }
    // Changes one field of the rate already held, so it has to come after rate(), which replaces
    // all the rate fields at once.
    FrameBuilder& phy(std::optional<std::int64_t> v) { frame_.rate.phy = v; return *this; }
    FrameBuilder& dataRate(std::optional<double> v) { frame_.rate.dataRate = v; return *this; }
    // Sets the PHY number together with the HT fields so that the two agree. Fields of another
    // generation set earlier are not cleared, so use just one of ht, vht, he and eht on a builder.
    // The defaults are present values; pass std::nullopt for a capture that lacks the field.
    FrameBuilder& ht(std::int64_t mcs, std::optional<std::int64_t> bandwidth = 0,
                     std::optional<bool> shortGI = false) {
        frame_.rate.phy = 7;
        frame_.rate.htMCS = mcs;
        frame_.rate.htBandwidth = bandwidth;
        frame_.rate.htShortGI = shortGI;
        return *this;
    }
    // The stream count is an argument of its own because a VHT MCS does not include it, whereas an
    // HT MCS does: HT MCS 8 already means two streams.
    FrameBuilder& vht(std::int64_t mcs, std::optional<std::int64_t> nss = 1, std::optional<std::int64_t> bandwidth = 0,
                      std::optional<bool> shortGI = false) {
        frame_.rate.phy = 8;
        frame_.rate.vhtMCS = mcs;
        frame_.rate.vhtNSS = nss;
        frame_.rate.vhtBandwidth = bandwidth;
        frame_.rate.vhtShortGI = shortGI;
        return *this;
    }
    // HE knows three guard interval lengths, so gi is a number here and not the short-or-long flag
    // of HT and VHT.
    FrameBuilder& he(std::int64_t mcs, std::optional<std::int64_t> nsts = 1, std::optional<std::int64_t> bandwidthRU = 0,
                     std::optional<std::int64_t> gi = 0) {
        frame_.rate.phy = 11;
        frame_.rate.heMCS = mcs;
        frame_.rate.heNSTS = nsts;
        frame_.rate.heBandwidthRU = bandwidthRU;
        frame_.rate.heGI = gi;
        return *this;
    }
    // The bandwidth goes into usigBandwidth, as EHT frames signal it in the U-SIG part of the
    // preamble.
    FrameBuilder& eht(std::int64_t mcs, std::optional<std::int64_t> nss = 1, std::optional<std::int64_t> usigBandwidth = 0,
                      std::optional<std::int64_t> gi = 0) {
        frame_.rate.phy = 12;
        frame_.rate.ehtMCS = mcs;
        frame_.rate.ehtNSS = nss;
        frame_.rate.usigBandwidth = usigBandwidth;
        frame_.rate.ehtGI = gi;
        return *this;
    }

    // MAC header.
    FrameBuilder& typeSubtype(std::int64_t v) { frame_.typeSubtype = v; return *this; }
    FrameBuilder& retry(bool v = true) { frame_.retry = v; return *this; }
    FrameBuilder& powerManagement(bool v = true) { frame_.powerManagement = v; return *this; }
    FrameBuilder& moreData(bool v = true) { frame_.moreData = v; return *this; }
    FrameBuilder& isProtected(bool v = true) { frame_.isProtected = v; return *this; }
    FrameBuilder& order(bool v = true) { frame_.order = v; return *this; }
    // Addresses are set one by one and none is derived from another. std::nullopt removes an
    // address that a static function has filled in.
    FrameBuilder& ra(std::optional<MACAddress> v) { frame_.ra = v; return *this; }
    FrameBuilder& ta(std::optional<MACAddress> v) { frame_.ta = v; return *this; }
    FrameBuilder& sa(std::optional<MACAddress> v) { frame_.sa = v; return *this; }
    FrameBuilder& da(std::optional<MACAddress> v) { frame_.da = v; return *this; }
    FrameBuilder& bssid(std::optional<MACAddress> v) { frame_.bssid = v; return *this; }
    // Left absent unless set, so code that receives the frame can tell a missing number from 0 and
    // fill in its own.
    FrameBuilder& sequence(std::optional<std::int64_t> v) { frame_.sequence = v; return *this; }
    FrameBuilder& fragment(std::optional<std::int64_t> v) { frame_.fragment = v; return *this; }
    FrameBuilder& duration(std::optional<std::int64_t> v) { frame_.duration = v; return *this; }
    FrameBuilder& tid(std::optional<std::int64_t> v) { frame_.tid = v; return *this; }
    FrameBuilder& amsdu(bool v = true) { frame_.amsdu = v; return *this; }
    FrameBuilder& operatingMode(std::optional<OperatingMode> v) { frame_.operatingMode = v; return *this; }

    // Block Ack, Block Ack Request, Multi-STA Block Ack, Trigger.
    FrameBuilder& blockAckType(std::optional<std::int64_t> v) { frame_.blockAckType = v; return *this; }
    FrameBuilder& blockAckTID(std::optional<std::int64_t> v) { frame_.blockAckTID = v; return *this; }
    FrameBuilder& blockAckStart(std::optional<std::int64_t> v) { frame_.blockAckStart = v; return *this; }
    // An absent bitmap and a present one made of zero bytes are different states; std::nullopt
    // gives the first.
    FrameBuilder& blockAckBitmap(std::optional<std::vector<std::uint8_t>> v) {
        frame_.blockAckBitmap = std::move(v);
        return *this;
    }
    // A compressed Block Ack (or Request, without a bitmap) for `tid` starting at `start`.
    FrameBuilder& compressedBlockAck(std::int64_t tid, std::int64_t start,
                                     std::optional<std::vector<std::uint8_t>> bitmap = std::nullopt) {
        // Overwrites all four fields, so a bitmap set earlier is dropped when none is passed. A
        // bitmap of 8 bytes covers 64 sequence numbers: from start 60 it reaches to 123.
        frame_.blockAckType = 2;
        frame_.blockAckTID = tid;
        frame_.blockAckStart = start;
        frame_.blockAckBitmap = std::move(bitmap);
        return *this;
    }
    FrameBuilder& multiSTAEntry(Frame::MultiSTAEntry entry) {
        frame_.blockAckType = 11;
        // Read the AID before the next line moves the entry away. Both lists grow by one item per
        // call, so the same index names the same station in each.
        frame_.multiSTAAIDs.push_back(entry.aid);
        frame_.multiSTA.push_back(std::move(entry));
        return *this;
    }
    // Replaces the whole list, unlike multiSTAEntry, which appends.
    FrameBuilder& triggerAIDs(std::vector<std::int64_t> v) { frame_.triggerAIDs = std::move(v); return *this; }

    // Management fixed fields.
    FrameBuilder& authentication(std::int64_t algorithm, std::int64_t sequence) {
        // This sequence is the step within the authentication exchange, 1 for the request and 2
        // for the answer. The sequence number of the MAC header is set by sequence().
        frame_.mutableAuth().authAlgorithm = algorithm;
        frame_.mutableAuth().authSequence = sequence;
        return *this;
    }
    // Status and reason sit in the same block as the authentication fields but serve other kinds
    // too: an association response takes its status from here, a deauthentication its reason.
    FrameBuilder& statusCode(std::optional<std::int64_t> v) { frame_.mutableAuth().statusCode = v; return *this; }
    FrameBuilder& reasonCode(std::optional<std::int64_t> v) { frame_.mutableAuth().reasonCode = v; return *this; }
    FrameBuilder& aid(std::optional<std::int64_t> v) { frame_.aid = v; return *this; }
    // Stores only category and action number, both on the frame itself. What the action carries,
    // such as an SA Query transaction, goes into the management body through its own setter.
    FrameBuilder& action(std::int64_t category, std::optional<std::int64_t> action) {
        frame_.category = category;
        frame_.action = action;
        return *this;
    }
    FrameBuilder& btmStatus(std::optional<std::int64_t> v) { frame_.btmStatus = v; return *this; }
    FrameBuilder& akmSuites(std::vector<std::int64_t> v) { frame_.akmSuites = std::move(v); return *this; }
    FrameBuilder& pmkidCount(std::optional<std::int64_t> v) { frame_.pmkidCount = v; return *this; }

    // EAPOL and EAP.
    FrameBuilder& eapolType(std::optional<std::int64_t> v) { frame_.mutableEAPOL().eapolType = v; return *this; }
    // An EAPOL-Key frame with its Key Information field and replay counter.
    FrameBuilder& eapolKey(std::int64_t keyInfo, std::optional<std::int64_t> replayCounter = std::nullopt) {
        // 3 is the EAPOL packet type of key frames. In a four-way handshake an answer repeats the
        // replay counter of the message it answers, so messages 1 and 2 share a value, and so do 3
        // and 4.
        frame_.mutableEAPOL().eapolType = 3;
        frame_.mutableEAPOL().keyInfo = keyInfo;
        frame_.mutableEAPOL().replayCounter = replayCounter;
        return *this;
    }
    // An EAP packet (EAPOL type 0).
    FrameBuilder& eap(std::int64_t code, std::optional<std::int64_t> id, std::optional<std::int64_t> type = std::nullopt,
                      std::optional<std::int64_t> length = std::nullopt) {
        // Writes the optional fields even when they are not passed, so a second call clears the
        // type and length of the first. That suits EAP Success and Failure, which carry no type.
        frame_.mutableEAPOL().eapolType = 0;
        frame_.mutableEAPOL().eapCode = code;
        frame_.mutableEAPOL().eapID = id;
        frame_.mutableEAPOL().eapType = type;
        frame_.mutableEAPOL().eapLength = length;
        return *this;
    }
    FrameBuilder& eapIdentityHash(std::optional<std::string> v) { frame_.mutableEAPOL().eapIdentityHash = std::move(v); return *this; }

    // Management body: the whole body, or one part of it (a body is created when missing).
    FrameBuilder& management(std::optional<ManagementBody> body) {
        // Replaces the body as a whole, so parts set earlier are lost; set parts afterwards.
        // std::nullopt removes the body, and the next part setter creates an empty one again.
        if (body) frame_.management = Indirect<ManagementBody>(std::move(*body));
        else frame_.management.reset();
        return *this;
    }
    // Replaces the element list but keeps the fixed fields: a beacon() given other elements still
    // has its interval of 100.
    FrameBuilder& elements(Elements v) { body().elements = std::move(v); return *this; }
    FrameBuilder& beaconInterval(std::optional<std::int64_t> v) { body().beaconInterval = v; return *this; }
    FrameBuilder& capabilities(std::optional<std::int64_t> v) { body().capabilities = v; return *this; }
    FrameBuilder& listenInterval(std::optional<std::int64_t> v) { body().listenInterval = v; return *this; }
    FrameBuilder& currentAP(std::optional<MACAddress> v) { body().currentAP = v; return *this; }
    FrameBuilder& targetAP(std::optional<MACAddress> v) { body().targetAP = v; return *this; }
    FrameBuilder& btmRequest(std::optional<BTMRequest> v) { body().btmRequest = v; return *this; }
    FrameBuilder& btmTarget(std::optional<MACAddress> v) { body().btmTarget = v; return *this; }
    FrameBuilder& saQueryTransaction(std::optional<std::int64_t> v) { body().saQueryTransaction = v; return *this; }
    FrameBuilder& dialogToken(std::optional<std::int64_t> v) { body().dialogToken = v; return *this; }
    FrameBuilder& fils(std::optional<FILSDiscovery> v) { body().fils = v; return *this; }
    // Writes the body's operatingMode. The setter operatingMode() writes the field of that name on
    // the frame itself, and neither touches the other.
    FrameBuilder& announcedOperatingMode(std::optional<OperatingMode> v) { body().operatingMode = v; return *this; }
    // Stored on the frame and not in the body, so this call creates no management body.
    FrameBuilder& tim(std::optional<TrafficIndication> v) { frame_.tim = std::move(v); return *this; }

    // Returns a copy, so the builder can be changed further and give the next frame of a series.
    Frame build() const { return frame_; }
    // Lets a whole chain be passed where a Frame is expected. If a function has overloads for
    // both, the one taking a builder is the closer match and wins.
    operator Frame() const { return frame_; } // NOLINT: a builder stands in for its frame

private:
    // Creates the body only when there is none, so part setters called in turn add to the same
    // body. Calling this merely to look would give the frame a body it did not have.
    ManagementBody& body() {
        if (!frame_.management) frame_.management = Indirect<ManagementBody>(ManagementBody{});
        return frame_.management->mutate();
    }

    Frame frame_;
};

} // namespace veltrane::testing
