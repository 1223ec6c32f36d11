/*
 * Gives each rule one RuleName constant and repeats the same 51 texts, in the same order, in
 * evaluationOrder. The rows of the rule table, the set of note rules and the map of confirmations
 * all refer to a rule through its constant, so a misspelt name fails to compile instead of missing
 * a lookup. Because each text stands twice, a new rule needs its constant and its array entry at
 * the same place, and the array's size raised by one. The constants are inline, so the source
 * files that include this header share one object per name.
 */
#pragma once

// The names of the rules, one constant each, declared in evaluation order. The texts are stored in
// judged verdicts and key the remedies, so they never change.

#include "hints/base/HintResults.hpp"

#include <array>
#include <string_view>

namespace veltrane::RuleNames {

// The first four rules, down to other-site, check the measurement before the link is judged; their
// rows in the table name no question.
inline const RuleName drops{"drops"};
inline const RuleName usbPort{"usb-port"};
inline const RuleName notHeard{"not-heard"};
inline const RuleName otherSite{"other-site"};
inline const RuleName credentials{"credentials"};
inline const RuleName cachedKey{"cached-key"};
inline const RuleName loginKeys{"login-keys"};
// Covers OWE as well as SAE: the judge tells the two apart by the AKM, while the stored text stays
// the same.
inline const RuleName saeKeys{"sae-keys"};
inline const RuleName m3Missed{"m3-missed"};
// sae-config and sae-compatibility share one failure between them: this rule reports it when a
// comparable reference client failed to connect too, the next one in the other cases.
inline const RuleName saeConfig{"sae-config"};
inline const RuleName saeCompatibility{"sae-compatibility"};
inline const RuleName channelSwitch{"channel-switch"};
inline const RuleName apDisconnectAll{"ap-disconnect-all"};
inline const RuleName associationRefused{"association-refused"};
inline const RuleName associationIncompatible{"association-incompatible"};
inline const RuleName joinUnanswered{"join-unanswered"};
inline const RuleName radiusDisconnect{"radius-disconnect"};
inline const RuleName reauthUnanswered{"reauth-unanswered"};
inline const RuleName groupKeyUnanswered{"group-key-unanswered"};
inline const RuleName apDisconnect{"ap-disconnect"};
// The first in this order of the nine rules whose passed checks never grade a question;
// noteRules() lists them.
inline const RuleName notFromAP{"not-from-ap"};
inline const RuleName beaconLoss{"beacon-loss"};
inline const RuleName poorChannel{"poor-channel"};
inline const RuleName clientDisconnect{"client-disconnect"};
inline const RuleName clientSilent{"client-silent"};
inline const RuleName encryptedDisconnect{"encrypted-disconnect"};
inline const RuleName roamRefused{"roam-refused"};
inline const RuleName radiusLatency{"radius-latency"};
inline const RuleName ipServices{"ip-services"};
inline const RuleName roamFullLogin{"roam-full-login"};
inline const RuleName slowRoam{"slow-roam"};
inline const RuleName pingPong{"ping-pong"};
inline const RuleName stickyClient{"sticky-client"};
inline const RuleName bandChoice{"band-choice"};
inline const RuleName apPower{"ap-power"};
inline const RuleName weakCoverage{"weak-coverage"};
inline const RuleName asymmetricLink{"asymmetric-link"};
inline const RuleName weakerRoam{"weaker-roam"};
inline const RuleName btmDeclined{"btm-declined"};
inline const RuleName congestion{"congestion"};
inline const RuleName protection{"protection"};
inline const RuleName uplinkLoss{"uplink-loss"};
// The one rule whose row counts for two questions, downlink and uplink.
inline const RuleName twoWayLoss{"two-way-loss"};
inline const RuleName downlinkLoss{"downlink-loss"};
inline const RuleName lowMCS{"low-mcs"};
inline const RuleName oneStream{"one-stream"};
inline const RuleName clientDozes{"client-dozes"};
inline const RuleName callPriority{"call-priority"};
inline const RuleName probeStorm{"probe-storm"};
inline const RuleName rateLimit{"rate-limit"};
inline const RuleName apUplink{"ap-uplink"};

// Every rule of the complete table in evaluation order, also those whose judges are not built yet:
// the table is checked against it, and a row added later must land at its place.
inline constexpr std::array<std::string_view, 51> evaluationOrder{
    "drops",
    "usb-port",
    "not-heard",
    "other-site",
    "credentials",
    "cached-key",
    "login-keys",
    "sae-keys",
    "m3-missed",
    "sae-config",
    "sae-compatibility",
    "channel-switch",
    "ap-disconnect-all",
    "association-refused",
    "association-incompatible",
    "join-unanswered",
    "radius-disconnect",
    "reauth-unanswered",
    "group-key-unanswered",
    "ap-disconnect",
    "not-from-ap",
    "beacon-loss",
    "poor-channel",
    "client-disconnect",
    "client-silent",
    "encrypted-disconnect",
    "roam-refused",
    "radius-latency",
    "ip-services",
    "roam-full-login",
    "slow-roam",
    "ping-pong",
    "sticky-client",
    "band-choice",
    "ap-power",
    "weak-coverage",
    "asymmetric-link",
    "weaker-roam",
    "btm-declined",
    "congestion",
    "protection",
    "uplink-loss",
    "two-way-loss",
    "downlink-loss",
    "low-mcs",
    "one-stream",
    "client-dozes",
    "call-priority",
    "probe-storm",
    "rate-limit",
    "ap-uplink",
};

} // namespace veltrane::RuleNames
