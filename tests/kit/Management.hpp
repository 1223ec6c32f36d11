#pragma once

// Management frames: fixed fields and element lists laid out for each subtype, and action frames.

#include "Elements.hpp"
#include "Frame.hpp"

namespace veltrane::testkit {

// Address 1 (receiver/destination), 2 (transmitter/source) and 3 (BSSID) of a management frame.
struct MgmtAddresses {
    MACAddress da{};
    MACAddress sa{};
    MACAddress bssid{};
};

// A management frame of any subtype around a ready body.
Frame management(std::uint8_t subtype, const MgmtAddresses& to, Bytes body);

struct BeaconFixed {
    std::uint64_t timestamp = 0;
    std::uint16_t interval = 100;
    std::uint16_t capability = 0x0411; ///< ESS, privacy, short slot time
};
// Sent by `bssid` to broadcast.
Frame beacon(MACAddress bssid, const Elements& elements, const BeaconFixed& fixed = {});
Frame probeResponse(MACAddress da, MACAddress bssid, const Elements& elements, const BeaconFixed& fixed = {});
Frame probeRequest(MACAddress sa, const Elements& elements, MACAddress da = broadcast, MACAddress bssid = broadcast);

struct Authentication {
    std::uint16_t algorithm = 0; ///< 0 open, 1 shared key, 2 FT, 3 SAE
    std::uint16_t sequence = 1;
    std::uint16_t status = 0;
    Bytes extra{}; ///< algorithm-specific fields (e.g. SAE) before the elements
};
Frame authentication(const MgmtAddresses& to, const Authentication& auth, const Elements& elements = {});

struct AssociationRequest {
    std::uint16_t capability = 0x0411;
    std::uint16_t listenInterval = 10;
    std::optional<MACAddress> currentAP{}; ///< present: a reassociation request
};
// From station `sta` to the AP `bssid`.
Frame associationRequest(MACAddress bssid, MACAddress sta, const AssociationRequest& fixed, const Elements& elements);

struct AssociationResponse {
    std::uint16_t capability = 0x0411;
    std::uint16_t status = 0;
    std::uint16_t aid = 1; ///< written with bits 14 and 15 set
    bool reassociation = false;
};
Frame associationResponse(MACAddress sta, MACAddress bssid, const AssociationResponse& fixed, const Elements& elements);

Frame deauthentication(const MgmtAddresses& to, std::uint16_t reason, const Elements& elements = {});
Frame disassociation(const MgmtAddresses& to, std::uint16_t reason, const Elements& elements = {});

// Category, action code and the rest of the body.
Frame action(const MgmtAddresses& to, std::uint8_t category, std::uint8_t actionCode, std::string_view body = {});

namespace action_category {
inline constexpr std::uint8_t spectrum = 0, qos = 1, blockAck = 3, public_ = 4, radioMeasurement = 5,
                              fastTransition = 6, ht = 7, saQuery = 8, protectedPublic = 9, wnm = 10, vht = 21,
                              he = 30, protectedHe = 31, eht = 36, protectedEht = 37;
} // namespace action_category

struct BssTransitionRequest {
    std::uint8_t dialogToken = 1;
    std::uint8_t requestMode = 0x01; ///< bit 0 candidate list included, 1 abridged, 2 disassociation imminent, 3 BSS termination, 4 ESS disassociation
    std::uint16_t disassociationTimer = 0;
    std::uint8_t validityInterval = 255;
    std::optional<Bytes> terminationDuration{}; ///< 12-byte BSS termination duration subelement
    std::optional<std::string> sessionInformationURL{};
    std::vector<NeighborReport> candidates{};
};
Frame bssTransitionRequest(const MgmtAddresses& to, const BssTransitionRequest& request);

struct BssTransitionResponse {
    std::uint8_t dialogToken = 1;
    std::uint8_t status = 0;
    std::uint8_t terminationDelay = 0;
    std::optional<MACAddress> targetBssid{};
    std::vector<NeighborReport> candidates{};
};
Frame bssTransitionResponse(const MgmtAddresses& to, const BssTransitionResponse& response);
// BSS transition management query (WNM action 6) with a query reason.
Frame bssTransitionQuery(const MgmtAddresses& to, std::uint8_t dialogToken, std::uint8_t reason);

Frame neighborReportRequest(const MgmtAddresses& to, std::uint8_t dialogToken, const Elements& elements = {});
Frame neighborReportResponse(const MgmtAddresses& to, std::uint8_t dialogToken,
                             const std::vector<NeighborReport>& reports);

Frame saQueryRequest(const MgmtAddresses& to, std::uint16_t transactionID);
Frame saQueryResponse(const MgmtAddresses& to, std::uint16_t transactionID);

// Over-the-DS fast transition request (action 1) and response (action 2).
Frame ftRequest(const MgmtAddresses& to, MACAddress sta, MACAddress targetAP, const Elements& elements);
Frame ftResponse(const MgmtAddresses& to, MACAddress sta, MACAddress targetAP, std::uint16_t status,
                 const Elements& elements);

// VHT operating mode notification: bits 0-1 width (0 20, 1 40, 2 80, 3 160), bit 2 160/80+80,
// bits 4-6 Rx NSS - 1, bit 7 Rx NSS type.
std::uint8_t operatingModeField(std::uint8_t channelWidth, std::uint8_t rxNss, bool bw160 = false);
Frame operatingModeNotification(const MgmtAddresses& to, std::uint8_t operatingMode);

// VHT compressed beamforming (VHT action 0): 3-byte VHT MIMO control, then the report bytes.
Frame vhtCompressedBeamforming(const MgmtAddresses& to, std::uint32_t mimoControl, std::string_view report);
// HE compressed beamforming/CQI (HE action 0): 5-byte HE MIMO control, then the report bytes.
Frame heCompressedBeamforming(const MgmtAddresses& to, std::uint64_t mimoControl, std::string_view report);

} // namespace veltrane::testkit
