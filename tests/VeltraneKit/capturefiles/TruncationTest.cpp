/*
 * Checks how many bytes of a packet Truncation::keep says to keep, counted from the start of the
 * radiotap header. The first test gives it complete packets of each kind, both with a good and
 * with a bad checksum. The second cuts the captured bytes just before or after the field that
 * decides, where no value means that the decision cannot be made.
 */
#include "capturefiles/Truncation.hpp"

#include "Bytes.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using capturetest::view;
using namespace testkit;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

TEST(TruncationKeep, EveryKindOfFrame) {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).bytes();
    // Taken from the built header, so the expected sizes follow if its fields change.
    const auto r = static_cast<std::int64_t>(radiotap.size());
    const Bytes payload(200, 'p');
    Frame ordered = qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, payload));
    // Both DS bits with a fourth address and HT Control make the longest header here: 24 + 6 + 2 +
    // 4 = 36 bytes.
    ordered.fromDS().addr4(sta).ht(0);
    Frame amsduFrame = qosData(Direction::toAP, sta, ap, QoSControl{0, false, 0, true}, llcSnap(0x0800, payload));
    // Eight bytes stand ahead of the payload, and the expected 26 + 8 keeps just those.
    Frame protectedFrame = qosData(Direction::toAP, sta, ap, {}, Bytes(8, 's') + payload);
    protectedFrame.protect();
    const Bytes identityRequest = eapolEap(eapIdentityRequest(1));
    const Bytes identityResponse = eapolEap(eapIdentityResponse(1, "user@example.org"));
    const Bytes peapResponse = eapolEap(Eap{2, 2, 25, Bytes(20, 't')});
    struct Case {
        const char* name;
        Frame frame;
        std::optional<std::int64_t> kept; // bytes after the radiotap header; none: whole
    };
    // The sums are a MAC header, 24 bytes or 26 with QoS Control, plus what follows it. LLC/SNAP
    // takes 8, the EAPOL header 4 more (12), and the EAP header with its type byte 5 more (17).
    const std::vector<Case> cases{
        {"beacon whole", beacon(ap, {ssid("net")}), {}},
        {"ACK whole", ack(sta), {}},
        {"data, LLC/SNAP", data(Direction::toAP, sta, ap, llcSnap(0x0800, payload)), 24 + 8},
        {"QoS data, LLC/SNAP", qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, payload)), 26 + 8},
        {"four-address QoS with Order: 36-byte header", ordered, 36 + 8},
        {"A-MSDU", amsduFrame, 26},
        {"protected", protectedFrame, 26 + 8},
        {"QoS Null", qosNull(Direction::toAP, sta, ap), {}},
        {"Null", nullData(Direction::toAP, sta, ap), {}},
        {"EAPOL-Key whole", eapolFrame(Direction::fromAP, sta, ap, eapolKey(fourWayMessage(1, 1))), {}},
        {"EAPOL-Start", eapolFrame(Direction::toAP, sta, ap, eapol(1, "")), 26 + 12},
        {"EAP Request", eapolFrame(Direction::fromAP, sta, ap, identityRequest + Bytes(30, 'x')), 26 + 17},
        {"EAP Response/Identity whole", eapolFrame(Direction::toAP, sta, ap, identityResponse), {}},
        {"EAP Response of another type", eapolFrame(Direction::toAP, sta, ap, peapResponse), 26 + 17},
        {"data shorter than its LLC/SNAP", data(Direction::toAP, sta, ap, "abc"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = radiotap + c.frame.bytes();
        const auto original = static_cast<std::int64_t>(packet.size());
        // A case without a number expects the full original length, not an empty result. The
        // bad-checksum check needs its min because an ACK is shorter than 24 bytes.
        EXPECT_EQ(Truncation::keep(view(packet), original, false), c.kept ? r + *c.kept : original);
        // A frame flagged bad keeps its radiotap header and 24 bytes, whatever it is.
        EXPECT_EQ(Truncation::keep(view(packet), original, true), std::min(r + 24, original));
    }
}

TEST(TruncationKeep, CapturedBytesThatEndBeforeTheDecision) {
    const Bytes radiotap = Radiotap().flags(0).bytes();
    const Bytes eap = radiotap + eapolFrame(Direction::toAP, sta, ap, eapolEap(eapIdentityResponse(1, "u"))).bytes();
    const Bytes qos = radiotap + qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, "abcdefgh")).bytes();
    const auto r = radiotap.size();
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t original;
        std::optional<std::int64_t> kept;
    };
    // Behind the 26-byte header, the EtherType ends at byte 8, the EAPOL type is byte 9 counted
    // from 0, the EAP code byte 12 and the EAP type byte 16. Capturing 16 bytes thus stops just
    // short of the type and 17 include it, which shows an Identity response, kept whole at 200. In
    // the last case the four bytes give a radiotap length of 8, so 8 + 24 are kept.
    const std::vector<Case> cases{
        {"3 bytes", "\0\0\x08", 100, {}},
        {"radiotap longer than the capture", radiotap.substr(0, r - 1) + "", 100, {}},
        {"one frame-control byte", qos.substr(0, r + 1), 100, {}},
        {"QoS Control not captured", qos.substr(0, r + 24), 100, {}},
        {"EtherType not captured", qos.substr(0, r + 26 + 7), 200, {}},
        {"EtherType captured", qos.substr(0, r + 26 + 8), 200, static_cast<std::int64_t>(r) + 26 + 8},
        {"EAPOL type not captured", eap.substr(0, r + 26 + 9), 200, {}},
        {"EAP code not captured", eap.substr(0, r + 26 + 12), 200, {}},
        {"EAP type not captured", eap.substr(0, r + 26 + 16), 200, {}},
        {"EAP type captured", eap.substr(0, r + 26 + 17), 200, 200},
        {"bad FCS needs only the radiotap length", Bytes("\0\0\x08\0", 4), 100, 8 + 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag comes from the case's name, so renaming a case can change what it tests.
        const bool bad = std::string_view(c.name).starts_with("bad");
        EXPECT_EQ(Truncation::keep(view(c.bytes), c.original, bad), c.kept);
    }
}

} // namespace
} // namespace veltrane
