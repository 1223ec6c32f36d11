#include "Management.hpp"

namespace veltrane::testkit {

Frame management(std::uint8_t subtype, const MgmtAddresses& to, Bytes body)
{
    Frame f(FrameType::management, subtype);
    f.addresses = {to.da, to.sa, to.bssid};
    f.seq(0);
    f.body = std::move(body);
    return f;
}

static Bytes beaconBody(const Elements& elements, const BeaconFixed& fixed)
{
    return ByteWriter().u64le(fixed.timestamp).u16le(fixed.interval).u16le(fixed.capability).bytes(serialize(elements)).take();
}

Frame beacon(MACAddress bssid, const Elements& elements, const BeaconFixed& fixed)
{
    return management(mgmt::beacon, {broadcast, bssid, bssid}, beaconBody(elements, fixed));
}

Frame probeResponse(MACAddress da, MACAddress bssid, const Elements& elements, const BeaconFixed& fixed)
{
    return management(mgmt::probeResponse, {da, bssid, bssid}, beaconBody(elements, fixed));
}

Frame probeRequest(MACAddress sa, const Elements& elements, MACAddress da, MACAddress bssid)
{
    return management(mgmt::probeRequest, {da, sa, bssid}, serialize(elements));
}

Frame authentication(const MgmtAddresses& to, const Authentication& auth, const Elements& elements)
{
    return management(mgmt::authentication, to,
                      ByteWriter()
                          .u16le(auth.algorithm)
                          .u16le(auth.sequence)
                          .u16le(auth.status)
                          .bytes(auth.extra)
                          .bytes(serialize(elements))
                          .take());
}

Frame associationRequest(MACAddress bssid, MACAddress sta, const AssociationRequest& fixed, const Elements& elements)
{
    ByteWriter w;
    w.u16le(fixed.capability).u16le(fixed.listenInterval);
    if (fixed.currentAP)
        w.mac(*fixed.currentAP);
    w.bytes(serialize(elements));
    return management(fixed.currentAP ? mgmt::reassociationRequest : mgmt::associationRequest, {bssid, sta, bssid},
                      w.take());
}

Frame associationResponse(MACAddress sta, MACAddress bssid, const AssociationResponse& fixed, const Elements& elements)
{
    ByteWriter w;
    w.u16le(fixed.capability).u16le(fixed.status).u16le(static_cast<std::uint16_t>(fixed.aid | 0xC000));
    w.bytes(serialize(elements));
    return management(fixed.reassociation ? mgmt::reassociationResponse : mgmt::associationResponse,
                      {sta, bssid, bssid}, w.take());
}

Frame deauthentication(const MgmtAddresses& to, std::uint16_t reason, const Elements& elements)
{
    return management(mgmt::deauthentication, to, ByteWriter().u16le(reason).bytes(serialize(elements)).take());
}

Frame disassociation(const MgmtAddresses& to, std::uint16_t reason, const Elements& elements)
{
    return management(mgmt::disassociation, to, ByteWriter().u16le(reason).bytes(serialize(elements)).take());
}

Frame action(const MgmtAddresses& to, std::uint8_t category, std::uint8_t actionCode, std::string_view body)
{
    return management(mgmt::action, to, ByteWriter().u8(category).u8(actionCode).bytes(body).take());
}

static Bytes reports(const std::vector<NeighborReport>& candidates)
{
    Bytes out;
    for (const auto& c : candidates)
        out += neighborReport(c).bytes();
    return out;
}

Frame bssTransitionRequest(const MgmtAddresses& to, const BssTransitionRequest& r)
{
    std::uint8_t mode = r.requestMode;
    if (r.terminationDuration)
        mode |= 0x08;
    if (r.sessionInformationURL)
        mode |= 0x10; // ESS disassociation imminent: the URL field is present
    ByteWriter w;
    w.u8(r.dialogToken).u8(mode).u16le(r.disassociationTimer).u8(r.validityInterval);
    if (r.terminationDuration)
        w.bytes(*r.terminationDuration);
    if (r.sessionInformationURL)
        w.u8(static_cast<std::uint8_t>(r.sessionInformationURL->size())).bytes(*r.sessionInformationURL);
    w.bytes(reports(r.candidates));
    return action(to, action_category::wnm, 7, w.data());
}

Frame bssTransitionResponse(const MgmtAddresses& to, const BssTransitionResponse& r)
{
    ByteWriter w;
    w.u8(r.dialogToken).u8(r.status).u8(r.terminationDelay);
    if (r.targetBssid)
        w.mac(*r.targetBssid);
    w.bytes(reports(r.candidates));
    return action(to, action_category::wnm, 8, w.data());
}

Frame bssTransitionQuery(const MgmtAddresses& to, std::uint8_t dialogToken, std::uint8_t reason)
{
    return action(to, action_category::wnm, 6, ByteWriter().u8(dialogToken).u8(reason).data());
}

Frame neighborReportRequest(const MgmtAddresses& to, std::uint8_t dialogToken, const Elements& elements)
{
    return action(to, action_category::radioMeasurement, 4,
                  ByteWriter().u8(dialogToken).bytes(serialize(elements)).data());
}

Frame neighborReportResponse(const MgmtAddresses& to, std::uint8_t dialogToken, const std::vector<NeighborReport>& r)
{
    return action(to, action_category::radioMeasurement, 5, ByteWriter().u8(dialogToken).bytes(reports(r)).data());
}

Frame saQueryRequest(const MgmtAddresses& to, std::uint16_t transactionID)
{
    return action(to, action_category::saQuery, 0, ByteWriter().u16le(transactionID).data());
}

Frame saQueryResponse(const MgmtAddresses& to, std::uint16_t transactionID)
{
    return action(to, action_category::saQuery, 1, ByteWriter().u16le(transactionID).data());
}

Frame ftRequest(const MgmtAddresses& to, MACAddress sta, MACAddress targetAP, const Elements& elements)
{
    return action(to, action_category::fastTransition, 1,
                  ByteWriter().mac(sta).mac(targetAP).bytes(serialize(elements)).data());
}

Frame ftResponse(const MgmtAddresses& to, MACAddress sta, MACAddress targetAP, std::uint16_t status,
                 const Elements& elements)
{
    return action(to, action_category::fastTransition, 2,
                  ByteWriter().mac(sta).mac(targetAP).u16le(status).bytes(serialize(elements)).data());
}

std::uint8_t operatingModeField(std::uint8_t channelWidth, std::uint8_t rxNss, bool bw160)
{
    return static_cast<std::uint8_t>((channelWidth & 0x3) | bw160 << 2 | ((rxNss - 1) & 0x7) << 4);
}

Frame operatingModeNotification(const MgmtAddresses& to, std::uint8_t operatingMode)
{
    return action(to, action_category::vht, 2, ByteWriter().u8(operatingMode).data());
}

Frame vhtCompressedBeamforming(const MgmtAddresses& to, std::uint32_t mimoControl, std::string_view report)
{
    return action(to, action_category::vht, 0, ByteWriter().u24le(mimoControl).bytes(report).data());
}

Frame heCompressedBeamforming(const MgmtAddresses& to, std::uint64_t mimoControl, std::string_view report)
{
    ByteWriter w;
    w.u32le(static_cast<std::uint32_t>(mimoControl & 0xFFFF'FFFF)).u8((mimoControl >> 32) & 0xFF).bytes(report);
    return action(to, action_category::he, 0, w.data());
}

} // namespace veltrane::testkit
