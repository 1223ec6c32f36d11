/*
 * Builds a table of frames, each with the byte count expected to be kept, and writes that table
 * out as one capture. Each entry pairs a kit-built packet with a small function that works out the
 * kept length from the finished packet, so the radiotap header's size is read back rather than
 * assumed. The entries run from whole frames, through payloads dropped at a header boundary, to
 * frames cut short and frames flagged with a bad FCS. keptCapture writes the entries in table
 * order, those expected to be bad included, so record n of the file is case n.
 */
#include "CapFrames.hpp"

namespace veltrane::captest {

using namespace testkit;

std::vector<KeptCase> keptCases() {
    const auto rt = [] { return Radiotap().channel(5180).antennaSignal(-50); };
    const std::string payload(300, 'p');
    const auto ipv4 = llcSnap(0x0800, payload);
    // The size of the packet as finally built, so it counts an FCS when one was added, and for a
    // cut packet it is the shortened size.
    const auto whole = [](const Bytes& p) { return std::optional<std::uint32_t>(std::uint32_t(p.size())); };
    // n counts from the start of the 802.11 frame; the radiotap length is added because the kept
    // length covers both.
    const auto at = [](const Bytes& p, std::uint32_t n) { return std::optional<std::uint32_t>(radiotapLength(p) + n); };
    const auto cut = [](Bytes p, std::size_t n) { return p.substr(0, n); };

    std::vector<KeptCase> cases;
    // keptOf must run before p is moved into the case, as it reads the packet's size and radiotap
    // length.
    const auto add = [&](std::string name, Bytes p, auto keptOf) {
        const auto kept = keptOf(p);
        cases.push_back({std::move(name), std::move(p), kept});
    };
    const auto none = [](const Bytes&) { return std::optional<std::uint32_t>(); };

    add("beacon whole", packet(rt(), beacon(capAP, {ssid("Lab"), dsParameter(36)}).seq(1), Fcs::good), whole);
    add("ack whole", packet(rt(), ack(capAP)), whole);
    add("block ack whole", packet(rt(), blockAck(capAP, capSta, 0, 100, std::string(8, '\xff'))), whole);
    {
        Frame ext(FrameType::extension, 1);
        ext.addresses = {capAP, capSta};
        ext.body = payload;
        add("extension radiotap + 24", packet(rt(), ext), [&](const Bytes& p) { return at(p, 24); });
    }
    {
        // The 36 bytes are the 24-byte base header, 6 for the fourth address, 2 of QoS Control and
        // 4 of HT Control; the 8 bytes of LLC/SNAP follow.
        auto f = qosData(Direction::toAP, capSta, capAP, QoSControl{.tid = 5}, ipv4).fromDS().addr4(capOther).ht(0);
        add("QoS data, four addresses and HT Control: 36-byte header", packet(rt(), f),
            [&](const Bytes& p) { return at(p, 36 + 8); });
    }
    add("QoS data, IPv4 to the end of LLC/SNAP", packet(rt(), qosData(Direction::fromAP, capSta, capAP, {}, ipv4)),
        [&](const Bytes& p) { return at(p, 26 + 8); });
    add("data, IPv4 to the end of LLC/SNAP", packet(rt(), data(Direction::toAP, capSta, capAP, ipv4), Fcs::good),
        [&](const Bytes& p) { return at(p, 24 + 8); });
    // The payload is plain 'p' bytes without LLC/SNAP, so the 8 bytes kept here come from the
    // protected bit and not from a recognised protocol.
    add("protected QoS data + 8", packet(rt(), qosData(Direction::toAP, capSta, capAP, {}, payload).protect()),
        [&](const Bytes& p) { return at(p, 26 + 8); });
    add("protected four-address data + 8",
        packet(rt(), data(Direction::toAP, capSta, capAP, payload).fromDS().addr4(capOther).protect()),
        [&](const Bytes& p) { return at(p, 30 + 8); });
    add("Null to its header", packet(rt(), nullData(Direction::toAP, capSta, capAP), Fcs::good),
        [&](const Bytes& p) { return at(p, 24); });
    add("QoS Null to its header", packet(rt(), qosNull(Direction::toAP, capSta, capAP), Fcs::good),
        [&](const Bytes& p) { return at(p, 26); });
    // With the A-MSDU bit set nothing after the 26-byte header is kept, although each subframe
    // carries IPv4 behind LLC/SNAP.
    add("A-MSDU to its header",
        packet(rt(), qosData(Direction::fromAP, capSta, capAP, QoSControl{.amsduPresent = true},
                             amsdu({{capSta, capAP, ipv4}, {capSta, capAP, ipv4}}))),
        [&](const Bytes& p) { return at(p, 26); });
    add("EAPOL-Key whole", packet(rt(), eapolFrame(Direction::fromAP, capSta, capAP, eapolKey(fourWayMessage(1, 1)))),
        whole);
    add("EAPOL-Key, plain data, whole",
        packet(rt(), eapolFrame(Direction::toAP, capSta, capAP, eapolKey(fourWayMessage(2, 1)), false), Fcs::good),
        whole);
    // The 4 bytes are the EAPOL header; the six bytes of body after it are expected to go.
    add("EAPOL logoff to the end of its header",
        packet(rt(), eapolFrame(Direction::toAP, capSta, capAP, eapol(eapol_type::logoff, "abcdef"))),
        [&](const Bytes& p) { return at(p, 26 + 8 + 4); });
    // The last 5 bytes are the EAP code, identifier, two-byte length and type, so the greeting
    // text is left out.
    add("EAP Request to its type",
        packet(rt(), eapolFrame(Direction::fromAP, capSta, capAP,
                                eapolEap(Eap{eap_code::request, 1, std::uint8_t(1), "Welcome to the lab"}))),
        [&](const Bytes& p) { return at(p, 26 + 8 + 4 + 5); });
    add("EAP Response of another type to its type",
        packet(rt(), eapolFrame(Direction::toAP, capSta, capAP,
                                eapolEap(Eap{eap_code::response, 2, std::uint8_t(25), std::string(60, 't')}))),
        [&](const Bytes& p) { return at(p, 26 + 8 + 4 + 5); });
    add("EAP Response Identity whole",
        packet(rt(), eapolFrame(Direction::toAP, capSta, capAP, eapolEap(eapIdentityResponse(1, "user@example.org")))),
        whole);
    add("EAP Success to its end",
        packet(rt(), eapolFrame(Direction::fromAP, capSta, capAP, eapolEap(eapSuccess(3)))), whole);

    // Frames that end before a boundary.
    const auto qosIPv4 = packet(rt(), qosData(Direction::fromAP, capSta, capAP, {}, ipv4));
    // Serves the cuts of eapRequest too, whose radiotap header is built from the same fields.
    const auto rl = radiotapLength(qosIPv4);
    add("ends inside Frame Control: bad", cut(qosIPv4, rl + 1), none);
    add("ends before QoS Control: bad", cut(qosIPv4, rl + 24), none);
    // One byte of QoS Control is enough: the frame counts as readable at 25 bytes, one short of
    // its full header, and is kept as it is.
    add("ends after QoS Control byte 0: whole", cut(qosIPv4, rl + 25), whole);
    // Only 5 of the 8 LLC/SNAP bytes are there, so the frame ends before the usual limit of 34 and
    // nothing is left to cut.
    add("ends inside LLC/SNAP: whole", cut(qosIPv4, rl + 26 + 5), whole);
    const auto eapRequest = packet(rt(), eapolFrame(Direction::fromAP, capSta, capAP,
                                                    eapolEap(Eap{eap_code::request, 1, std::uint8_t(4), "md5"})));
    add("ends inside the EAPOL header: whole", cut(eapRequest, rl + 26 + 8 + 2), whole);
    add("ends inside the EAP header: whole", cut(eapRequest, rl + 26 + 8 + 4 + 3), whole);

    // The radiotap Flags field: a bad FCS caps the frame, wherever the field sits.
    add("bad FCS beacon capped", packet(rt(), beacon(capAP, {ssid("Lab")}), Fcs::bad),
        [&](const Bytes& p) { return at(p, 24); });
    add("bad FCS QoS data capped", packet(rt(), qosData(Direction::fromAP, capSta, capAP, {}, ipv4), Fcs::bad),
        [&](const Bytes& p) { return at(p, 24); });
    // An incomplete header takes precedence over the cap: the frame counts as bad instead of being
    // kept up to 24 bytes.
    add("bad FCS, unreadable header: bad",
        cut(packet(rt(), qosData(Direction::fromAP, capSta, capAP, {}, ipv4), Fcs::bad), rl + 24), none);
    // Three presence words end at offset 16 and TSFT fills 16 to 23, so Flags sits at 24 instead
    // of directly after a single word at 8. A reader that assumes a fixed place misses the bad FCS
    // bit.
    add("bad FCS after TSFT and extended presence words",
        packet(Radiotap().tsft(123456789).channel(2437).chain(0, -40).chain(1, -44),
               beacon(capAP, {ssid("Lab")}), Fcs::bad),
        [&](const Bytes& p) { return at(p, 24); });
    add("good FCS after TSFT and extended presence words",
        packet(Radiotap().tsft(123456789).channel(2437).chain(0, -40).chain(1, -44),
               beacon(capAP, {ssid("Lab")}), Fcs::good),
        whole);
    {
        auto p = packet(rt(), beacon(capAP, {ssid("Lab")}));
        // Bytes 2 and 3 hold the little-endian header length, which now claims 240 bytes, more
        // than this short beacon has in all.
        p[2] = char(0xf0);
        p[3] = 0;
        add("radiotap length past the frame: bad", p, none);
    }
    return cases;
}

Bytes keptCapture(const std::vector<KeptCase>& cases, double start) {
    PcapWriter pcap(PcapWriter::Options{.snaplen = 262144});
    double t = start;
    for (const auto& c : cases) {
        pcap.add(t, c.packet);
        t += 0.001;
    }
    return pcap.bytes();
}

} // namespace veltrane::captest
