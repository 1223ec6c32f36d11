#pragma once

// Information elements: a generic (id, body) element, extension elements, and typed helpers that lay
// out the standard bodies. Every helper returns an Element; put them in a list for a frame body.

#include "Bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane::testkit {

struct Element {
    std::uint8_t id = 0;
    Bytes body{}; ///< for an extension element, starts with the extension id

    // id, length, body; a body over 255 bytes is a test bug and throws std::length_error.
    Bytes bytes() const;
};

using Elements = std::vector<Element>;

Bytes serialize(const Elements& elements);

// Element 255 with the extension id in front of the body.
Element extension(std::uint8_t extensionID, std::string_view body);

namespace element_id {
inline constexpr std::uint8_t ssid = 0, supportedRates = 1, dsParameter = 3, tim = 5, country = 7, bssLoad = 11,
                              powerConstraint = 32, htCapabilities = 45, rsn = 48, extendedSupportedRates = 50,
                              neighborReport = 52, mobilityDomain = 54, fastTransition = 55, htOperation = 61,
                              rmEnabledCapabilities = 70, multipleBssid = 71, nontransmittedBssidCapability = 83,
                              multipleBssidIndex = 85, extendedCapabilities = 127, vhtCapabilities = 191,
                              vhtOperation = 192, transmitPowerEnvelope = 195, reducedNeighborReport = 201,
                              vendorSpecific = 221, extension = 255;
} // namespace element_id
namespace extension_id {
inline constexpr std::uint8_t heCapabilities = 35, heOperation = 36, muEdcaParameterSet = 38,
                              nonInheritance = 56, ehtOperation = 106, multiLink = 107, ehtCapabilities = 108;
} // namespace extension_id

Element ssid(std::string_view text);
// Rates in 500 kb/s units; add 0x80 for a basic rate (0x82 = basic 1 Mb/s).
Element supportedRates(const std::vector<std::uint8_t>& rates);
Element extendedSupportedRates(const std::vector<std::uint8_t>& rates);
Element dsParameter(std::uint8_t channel);

struct Tim {
    std::uint8_t dtimCount = 0;
    std::uint8_t dtimPeriod = 1;
    std::uint8_t bitmapControl = 0; ///< bit 0 group traffic, bits 1-7 bitmap offset / 2
    Bytes partialVirtualBitmap = Bytes(1, '\0');
};
Element tim(const Tim& tim);
// The TIM for buffered traffic to `aids` (and group traffic when `multicast`), with the smallest
// partial virtual bitmap that holds them.
Tim timFor(std::uint8_t dtimCount, std::uint8_t dtimPeriod, bool multicast, const std::vector<std::uint16_t>& aids);

struct CountryTriplet {
    std::uint8_t firstChannel = 1;
    std::uint8_t channelCount = 13;
    std::int8_t maxPowerDBm = 20;
};
// `code` is the 3-byte country string ("DE " or "US\x04"); two letters get a space added.
Element country(std::string_view code, const std::vector<CountryTriplet>& triplets);
Element bssLoad(std::uint16_t stationCount, std::uint8_t channelUtilization, std::uint16_t availableCapacity = 0);
Element powerConstraint(std::uint8_t dB);

// A cipher or AKM suite selector: OUI and type, written OUI first.
struct Suite {
    std::uint32_t oui = 0x000FAC;
    std::uint8_t type = 0;
    friend bool operator==(const Suite&, const Suite&) = default;
};
namespace suite {
inline constexpr Suite ccmp128{0x000FAC, 4}, gcmp256{0x000FAC, 9}, tkip{0x000FAC, 2}, bipCmac128{0x000FAC, 6},
                       bipGmac256{0x000FAC, 12};
inline constexpr Suite akm8021x{0x000FAC, 1}, akmPsk{0x000FAC, 2}, akmFt8021x{0x000FAC, 3}, akmFtPsk{0x000FAC, 4},
                       akm8021xSha256{0x000FAC, 5}, akmPskSha256{0x000FAC, 6}, akmSae{0x000FAC, 8},
                       akmFtSae{0x000FAC, 9}, akmSuiteB192{0x000FAC, 12}, akmOwe{0x000FAC, 18},
                       akmSaeExt{0x000FAC, 24};
} // namespace suite

struct Rsn {
    std::uint16_t version = 1;
    Suite groupCipher = suite::ccmp128;
    std::vector<Suite> pairwise{suite::ccmp128};
    std::vector<Suite> akms{suite::akmPsk};
    std::optional<std::uint16_t> capabilities = 0; ///< bit 6 MFP required, bit 7 MFP capable
    std::vector<Bytes> pmkids{};                     ///< 16 bytes each; written with their count when present
    std::optional<Suite> groupManagementCipher{};
};
// Writes the fields in order and stops after the last one that is present, as the standard allows.
Element rsn(const Rsn& rsn);

Element mobilityDomain(std::uint16_t mdid, std::uint8_t ftCapabilityAndPolicy = 0x01);

struct FtElement {
    std::uint16_t micControl = 0; ///< bits 8-15 element count
    Bytes mic = Bytes(16, '\0');
    Bytes anonce = Bytes(32, '\0');
    Bytes snonce = Bytes(32, '\0');
    std::optional<Bytes> r1khID{}; ///< subelement 1, 6 bytes
    std::optional<Bytes> r0khID{}; ///< subelement 3, 1..48 bytes
    Bytes otherSubelements{};      ///< already encoded (id, length, data) subelements, e.g. GTK
};
Element fastTransition(const FtElement& ft);

struct HtCapabilities {
    std::uint16_t info = 0x01EF; ///< LDPC, 40 MHz, SM power save disabled, SGI 20/40, Tx STBC, Rx STBC 1
    std::uint8_t ampduParameters = 0x17;
    std::array<std::uint8_t, 10> rxMcsBitmask{0xFF, 0xFF};
    std::uint16_t rxHighestRate = 0;
    std::uint8_t txParameters = 0;
    std::uint16_t extended = 0;
    std::uint32_t txBeamforming = 0;
    std::uint8_t asel = 0;
};
Element htCapabilities(const HtCapabilities& ht);

struct HtOperation {
    std::uint8_t primaryChannel = 1;
    std::uint8_t secondaryChannelOffset = 0; ///< 0 none, 1 above, 3 below
    bool anyChannelWidth = false;            ///< STA channel width: 40 MHz allowed
    std::uint8_t htProtection = 0;
    std::array<std::uint8_t, 16> basicMcsSet{};
};
Element htOperation(const HtOperation& ht);

struct VhtCapabilities {
    std::uint32_t info = 0x0000'01B0;
    std::uint16_t rxMcsMap = 0xFFFA; ///< two streams at MCS 0-9
    std::uint16_t rxHighest = 0;
    std::uint16_t txMcsMap = 0xFFFA;
    std::uint16_t txHighest = 0;
};
Element vhtCapabilities(const VhtCapabilities& vht);

struct VhtOperation {
    std::uint8_t channelWidth = 1; ///< 0 20/40, 1 80/160/80+80
    std::uint8_t centerSegment0 = 0;
    std::uint8_t centerSegment1 = 0;
    std::uint16_t basicMcsMap = 0xFFFC;
};
Element vhtOperation(const VhtOperation& vht);

struct HeCapabilities {
    std::array<std::uint8_t, 6> mac{};
    // PHY byte 0 bits 1-7 are the channel width set: bit 1 40 MHz in 2.4 GHz, bit 2 40/80 MHz in
    // 5/6 GHz, bit 3 160 MHz, bit 4 80+80 MHz. They decide how many MCS maps follow.
    std::array<std::uint8_t, 11> phy{0x04};
    std::uint16_t rxMcs80 = 0xFFFA, txMcs80 = 0xFFFA;
    std::uint16_t rxMcs160 = 0xFFFA, txMcs160 = 0xFFFA;
    std::uint16_t rxMcs8080 = 0xFFFA, txMcs8080 = 0xFFFA;
    Bytes ppeThresholds{}; ///< written when PHY byte 6 bit 7 (PPE thresholds present) is set
};
Element heCapabilities(const HeCapabilities& he);

struct He6GhzOperation {
    std::uint8_t primaryChannel = 37;
    std::uint8_t control = 0x03; ///< bits 0-1 width (0 20, 1 40, 2 80, 3 160/80+80), bit 2 duplicate beacon, bits 3-5 regulatory info
    std::uint8_t centerSegment0 = 39;
    std::uint8_t centerSegment1 = 47;
    std::uint8_t minimumRate = 6;
};

struct HeOperation {
    std::uint8_t defaultPEDuration = 4;
    bool twtRequired = false;
    std::uint16_t txopDurationRtsThreshold = 1023;
    bool erSuDisable = false;
    std::uint8_t bssColor = 1; ///< bits 0-5 colour, bit 6 partial colour, bit 7 disabled
    std::uint16_t basicMcs = 0xFFFC;
    std::optional<std::array<std::uint8_t, 3>> vhtOperation{};
    std::optional<std::uint8_t> maxCohostedBssidIndicator{};
    std::optional<He6GhzOperation> sixGhz{};
};
Element heOperation(const HeOperation& he);

struct EhtCapabilities {
    std::array<std::uint8_t, 2> mac{};
    std::array<std::uint8_t, 9> phy{};
    // Supported EHT-MCS and NSS set exactly as written: 4 bytes for a 20 MHz-only station, 3 bytes
    // for up to 80 MHz, 3 more each for 160 and 320 MHz, as the HE and EHT capabilities announce.
    Bytes mcsNss = Bytes("\x22\x22\x22", 3);
    Bytes ppeThresholds{};
};
Element ehtCapabilities(const EhtCapabilities& eht);

struct EhtOperationInfo {
    std::uint8_t control = 2; ///< bits 0-2 width: 0 20, 1 40, 2 80, 3 160, 4 320 MHz
    std::uint8_t ccfs0 = 0;
    std::uint8_t ccfs1 = 0;
    std::optional<std::uint16_t> disabledSubchannels{};
};
struct EhtOperation {
    std::uint8_t parameters = 0; ///< bit 0 and bit 1 are set from the optional parts below
    std::uint32_t basicMcsNss = 0x1111'1111;
    std::optional<EhtOperationInfo> info{};
};
Element ehtOperation(const EhtOperation& eht);

// Bit n of the field is bit n % 8 of byte n / 8; the body is as long as the highest bit needs,
// at least `minimumLength` bytes.
Element extendedCapabilities(const std::vector<unsigned>& bits, std::size_t minimumLength = 8);
Element rmEnabledCapabilities(const std::array<std::uint8_t, 5>& capabilities);

struct Subelement {
    std::uint8_t id = 0;
    Bytes body{};
};

struct NeighborReport {
    MACAddress bssid{};
    std::uint32_t bssidInfo = 0x0000'008F; ///< reachability 3, security, key scope, capabilities
    std::uint8_t operatingClass = 115;
    std::uint8_t channel = 36;
    std::uint8_t phyType = 9;
    std::vector<Subelement> subelements{};
};
Element neighborReport(const NeighborReport& report);
// The BSS transition candidate preference subelement (id 3).
Subelement candidatePreference(std::uint8_t preference);

// One TBTT information field of a reduced neighbour report; the fields present set its length
// (1 offset only, 7 +BSSID, 11 +short SSID, 12 +BSS parameters, 13 +20 MHz PSD, 16 +MLD parameters).
struct TbttInfo {
    std::uint8_t tbttOffset = 0xFF;
    std::optional<MACAddress> bssid{};
    std::optional<std::uint32_t> shortSsid{};
    std::optional<std::uint8_t> bssParameters{};
    std::optional<std::int8_t> psd20MHz{};
    std::optional<std::array<std::uint8_t, 3>> mldParameters{}; ///< AP MLD id, link id/change count, ...
};
struct NeighborApInfo {
    std::uint8_t operatingClass = 131;
    std::uint8_t channel = 37;
    std::uint8_t fieldType = 0;
    bool filtered = false;
    std::vector<TbttInfo> tbtts{}; ///< all of one layout (the header carries one length for the set)
};
Element reducedNeighborReport(const std::vector<NeighborApInfo>& aps);

// Transmit power information byte: bits 0-2 count (values - 1), 3-5 interpretation, 6-7 category.
// Values are in 0.5 dB(m) steps as signed bytes.
Element transmitPowerEnvelope(std::uint8_t information, const std::vector<std::int8_t>& values);

Element nontransmittedBssidCapability(std::uint16_t capability);
Element multipleBssidIndex(std::uint8_t index, std::optional<std::uint8_t> dtimPeriod = {},
                           std::optional<std::uint8_t> dtimCount = {});
Element nonInheritance(const std::vector<std::uint8_t>& ids, const std::vector<std::uint8_t>& extensionIDs = {});
// A multiple BSSID element: max BSSID indicator and one nontransmitted BSSID profile subelement
// (id 0) per entry, each holding the profile's elements.
Element multipleBssid(std::uint8_t maxBssidIndicator, const std::vector<Elements>& profiles);

struct MultiLinkPerSta {
    std::uint8_t linkID = 0;
    bool completeProfile = true;
    std::optional<MACAddress> staAddress{};
    std::optional<std::uint16_t> beaconInterval{};
    std::optional<std::uint64_t> tsfOffset{};
    std::optional<std::uint16_t> dtimInfo{};
    std::optional<std::uint8_t> bssParametersChangeCount{};
    // STA profile: the fixed fields of the frame (e.g. capability info) and then its elements.
    Bytes profile{};
};
struct BasicMultiLink {
    MACAddress mldAddress{};
    std::optional<std::uint8_t> linkIDInfo{};
    std::optional<std::uint8_t> bssParametersChangeCount{};
    std::optional<std::uint16_t> mediumSyncDelay{};
    std::optional<std::uint16_t> emlCapabilities{};
    std::optional<std::uint16_t> mldCapabilities{};
    std::optional<std::uint8_t> apMldID{};
    std::optional<std::uint16_t> extendedMldCapabilities{};
    std::vector<MultiLinkPerSta> perSta{};
};
// The basic variant (type 0): control with the presence bits of the optional common info fields,
// common info, and one per-STA profile subelement (id 0) per link.
Element multiLink(const BasicMultiLink& ml);

struct AcParameters {
    std::uint8_t aciAifsn = 0x03;  ///< bits 0-3 AIFSN, bit 4 ACM, bits 5-6 ACI
    std::uint8_t ecw = 0xA4;       ///< ECWmin low nibble, ECWmax high nibble
    std::uint16_t txopLimit = 0;
};
struct WmmParameter {
    std::uint8_t qosInfo = 0x80;
    std::array<AcParameters, 4> ac{AcParameters{0x03, 0xA4, 0}, AcParameters{0x27, 0xA4, 0},
                                   AcParameters{0x42, 0x43, 94}, AcParameters{0x62, 0x32, 47}};
};
// Vendor element 00:50:f2, type 2, subtype 1, version 1.
Element wmmParameter(const WmmParameter& wmm);

struct MuAcParameters {
    std::uint8_t aciAifsn = 0;
    std::uint8_t ecw = 0;
    std::uint8_t timer = 0; ///< units of 8 TUs
};
Element muEdcaParameterSet(std::uint8_t qosInfo, const std::array<MuAcParameters, 4>& ac);

Element vendorSpecific(std::uint32_t oui, std::string_view data);

} // namespace veltrane::testkit
