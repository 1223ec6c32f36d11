#pragma once

// The reasons a judge gives when the facts cannot decide. The next steps pick their remedy by
// these exact texts, so every judge takes its reason from here rather than spelling it anew.

#include <array>
#include <string_view>

namespace veltrane::UntestedReason {

inline constexpr std::string_view clientNotSeen = "client not seen";
inline constexpr std::string_view macAsleep = "the Mac asleep";
inline constexpr std::string_view radioDeaf = "a radio of the sensor deaf";
inline constexpr std::string_view clientOffNetwork = "client off the network";
inline constexpr std::string_view awaitingWindow = "waiting for a full window of traffic";
inline constexpr std::string_view tooLittleTraffic = "too little traffic";

inline constexpr std::string_view noRadiotap = "no radiotap";
inline constexpr std::string_view noSignal = "no signal in the capture";
inline constexpr std::string_view apNotHeard = "AP not heard";
inline constexpr std::string_view fewBeacons = "too few beacons of the AP";

inline constexpr std::string_view ratesNotMeasurable = "retries and rates not measurable";
inline constexpr std::string_view noRates = "no rates in the capture";

inline constexpr std::string_view noMist = "no Mist";
inline constexpr std::string_view mistOfPresent = "Mist\u2019s stats are of the present";
inline constexpr std::string_view noSiteAPs = "no APs of the site from Mist";
inline constexpr std::string_view noDHCPOrDNS = "no DHCP or DNS from Mist";

inline constexpr std::string_view noCaptureStatistics = "no capture statistics";
inline constexpr std::string_view dropsUnknown = "drops unknown";
inline constexpr std::string_view usbPortUnknown = "USB port of the radios unknown";

// Roams, BSS transitions and the WLAN's rate limit.
inline constexpr std::string_view placeUnknown = "the capture\u2019s place unknown";
inline constexpr std::string_view btmEncrypted = "BTM encrypted (PMF)";
inline constexpr std::string_view noWLANSettings = "no WLAN settings from Mist";
inline constexpr std::string_view rateLimitUnclear = "the client\u2019s rate limit in Mist unclear";
inline constexpr std::string_view noChannelLoad = "no channel load from the AP";

// Reasons of the login, join, disconnect and AP-side rules.
inline constexpr std::string_view noLoginCaptured = "no login captured";
inline constexpr std::string_view noTSF = "no TSF in the capture";
inline constexpr std::string_view clientACKsNotCaptured = "the client\u2019s ACKs not in the capture";
inline constexpr std::string_view reasonEncrypted = "reason encrypted (PMF)";
inline constexpr std::string_view noCaptureBeforeDisconnect = "no capture before the disconnect";
inline constexpr std::string_view awaitingRejoin = "waiting for the client to rejoin";
inline constexpr std::string_view noChannel = "no channel in the capture";
inline constexpr std::string_view noAPPowerOrUplink = "no power or uplink of the AP from Mist";

// Reasons of the coverage and band rules.
inline constexpr std::string_view noNeighbor = "no other AP of the network heard";
inline constexpr std::string_view noOtherBand = "no 5 or 6 GHz of the network heard";
inline constexpr std::string_view clientBandsUnknown = "bands of the client unknown";

// Reasons the window grading puts in front of the judges' own.
inline constexpr std::string_view clientAway = "client away from the sensor";
inline constexpr std::string_view notSeenBySensor = "not seen by the sensor";
inline constexpr std::string_view noRoam = "no roam";

// Every reason above, for the checks that each one has a remedy; a new reason goes here too.
inline constexpr std::array<std::string_view, 38> all{
    clientNotSeen,
    macAsleep,
    radioDeaf,
    clientOffNetwork,
    awaitingWindow,
    tooLittleTraffic,
    noRadiotap,
    noSignal,
    apNotHeard,
    fewBeacons,
    ratesNotMeasurable,
    noRates,
    noMist,
    mistOfPresent,
    noSiteAPs,
    noDHCPOrDNS,
    noCaptureStatistics,
    dropsUnknown,
    usbPortUnknown,
    placeUnknown,
    btmEncrypted,
    noWLANSettings,
    rateLimitUnclear,
    noChannelLoad,
    noLoginCaptured,
    noTSF,
    clientACKsNotCaptured,
    reasonEncrypted,
    noCaptureBeforeDisconnect,
    awaitingRejoin,
    noChannel,
    noAPPowerOrUplink,
    noNeighbor,
    noOtherBand,
    clientBandsUnknown,
    clientAway,
    notSeenBySensor,
    noRoam,
};

} // namespace veltrane::UntestedReason
