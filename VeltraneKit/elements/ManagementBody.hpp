#pragma once

#include "decode/base/MACAddress.hpp"
#include "elements/Elements.hpp"
#include "elements/OperatingMode.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

// The Request Mode bits and timers of a BSS Transition Management request.
struct BTMRequest {
    bool preferredCandidates = false; // preferred candidate list included
    bool abridged = false;
    bool disassociationImminent = false;
    bool terminationIncluded = false; // BSS termination included
    bool essDisassociationImminent = false;
    std::optional<std::int64_t> disassociationTimer; // beacon intervals
    std::optional<std::int64_t> validityInterval;    // beacon intervals

    friend bool operator==(const BTMRequest&, const BTMRequest&) = default;
};

// The fixed fields of a FILS Discovery frame; each absent when the frame does not carry it.
struct FILSDiscovery {
    std::optional<std::int64_t> shortSSID; // 32-bit short SSID
    std::optional<std::int64_t> operatingClass;
    std::optional<std::int64_t> primaryChannel;
    std::optional<std::int64_t> channelWidth;   // BSS operating channel width code of the FD capability
    std::optional<std::int64_t> centerSegment1; // channel centre frequency segment carried
    std::optional<std::int64_t> spatialStreams; // maximum number of spatial streams code

    friend bool operator==(const FILSDiscovery&, const FILSDiscovery&) = default;
};

// The parsed body of one management frame: the fixed fields the analyses use (each optional,
// since every subtype carries only some of them) and the frame's elements.
struct ManagementBody {
    std::optional<std::int64_t> beaconInterval; // TU; beacons and probe responses
    std::optional<std::int64_t> capabilities;   // the 16-bit Capability Information field
    std::optional<std::int64_t> listenInterval; // (re)association requests
    std::optional<MACAddress> currentAP;        // reassociation requests
    std::optional<MACAddress> targetAP;         // fast transition action frames
    std::optional<BTMRequest> btmRequest;
    std::optional<MACAddress> btmTarget; // target BSSID of a BSS Transition Management response
    std::optional<std::int64_t> saQueryTransaction;
    std::optional<std::int64_t> dialogToken;
    std::optional<FILSDiscovery> fils;
    std::optional<OperatingMode> operatingMode; // an operating mode change the frame announces
    Elements elements;

    friend bool operator==(const ManagementBody&, const ManagementBody&) = default;
};

} // namespace veltrane
