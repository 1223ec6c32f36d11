/*
 * Holds the fixed data that ties the rules together: which judge runs under which name, which
 * questions its checks count for, which rules never grade, and which rules have recordings behind
 * their findings. The three tables are function-local statics, filled at the first call and handed
 * out by const reference, so callers share one copy, and threads that race for the first call wait
 * until it is complete. RuleName is the key that links them: a finding carries the name of its
 * row, and isUnconfirmed looks that name up among the confirmations.
 */
#include "hints/rules/RuleTable.hpp"

#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/ChannelRules.hpp"
#include "hints/rules/CoverageRules.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/JoinRules.hpp"
#include "hints/rules/LoginRules.hpp"
#include "hints/rules/LossRules.hpp"
#include "hints/rules/RateLimit.hpp"
#include "hints/rules/RateRules.hpp"
#include "hints/rules/RoamRules.hpp"
#include "hints/rules/SensorRules.hpp"
#include "hints/rules/ServiceRules.hpp"
#include "hints/rules/SilenceRules.hpp"
#include "hints/rules/TrafficDelayRules.hpp"

namespace veltrane::HintEngine {

namespace {

// One row per built judge, at its place in the evaluation order. A judge not built yet has no row:
// a placeholder would run as a rule that always passes and grade questions it never looked at.
std::vector<Rule> makeRules() {
    // The columns are the name, the questions, the judge and whether a passed check may grade. The
    // names are qualified because a plain drops means the judge function in this namespace. The
    // judges share one signature, so a row that pairs a name with another rule's judge still
    // compiles. An empty question list ties the row's checks to no question, as for drops or
    // apPower. The order inside a list counts too: twoWayLoss puts downlink before uplink. A row
    // that ends in false must also stand in noteRules(), and the other way round.
    return {
        {RuleNames::drops, {}, &drops, true},
        {RuleNames::usbPort, {}, &usbPort, true},
        {RuleNames::notHeard, {}, &notHeard, true},
        {RuleNames::otherSite, {}, &otherSite, true},
        {RuleNames::credentials, {Question::connection}, &credentials, true},
        {RuleNames::cachedKey, {Question::connection}, &cachedKey, true},
        {RuleNames::loginKeys, {Question::connection}, &loginKeys, true},
        {RuleNames::saeKeys, {Question::connection}, &saeKeys, true},
        {RuleNames::m3Missed, {Question::connection}, &m3Missed, true},
        {RuleNames::saeConfig, {Question::connection}, &saeConfig, true},
        {RuleNames::saeCompatibility, {Question::connection}, &saeCompatibility, true},
        {RuleNames::channelSwitch, {Question::channel}, &channelSwitch, true},
        {RuleNames::apDisconnectAll, {Question::connection}, &apDisconnectAll, true},
        {RuleNames::associationRefused, {Question::connection}, &associationRefused, true},
        {RuleNames::associationIncompatible, {Question::connection}, &associationIncompatible, true},
        {RuleNames::joinUnanswered, {Question::connection}, &joinUnanswered, true},
        {RuleNames::radiusDisconnect, {Question::connection}, &radiusDisconnect, true},
        {RuleNames::reauthUnanswered, {Question::connection}, &reauthUnanswered, true},
        {RuleNames::groupKeyUnanswered, {Question::connection}, &groupKeyUnanswered, true},
        {RuleNames::apDisconnect, {Question::connection}, &apDisconnect, true},
        {RuleNames::notFromAP, {Question::connection}, &notFromAP, false},
        {RuleNames::beaconLoss, {Question::connection}, &beaconLoss, true},
        {RuleNames::poorChannel, {Question::connection}, &poorChannel, true},
        {RuleNames::clientDisconnect, {Question::connection}, &clientDisconnect, true},
        {RuleNames::clientSilent, {Question::connection}, &clientSilent, true},
        {RuleNames::encryptedDisconnect, {Question::connection}, &encryptedDisconnect, true},
        {RuleNames::roamRefused, {Question::roaming}, &roamRefused, true},
        {RuleNames::radiusLatency, {Question::connection}, &radiusLatency, true},
        {RuleNames::ipServices, {Question::connection}, &ipServices, true},
        {RuleNames::roamFullLogin, {Question::roaming}, &roamFullLogin, true},
        {RuleNames::slowRoam, {Question::roaming}, &slowRoam, true},
        {RuleNames::pingPong, {Question::roaming}, &pingPong, true},
        {RuleNames::stickyClient, {Question::roaming}, &stickyClient, true},
        {RuleNames::bandChoice, {Question::roaming}, &bandChoice, false},
        {RuleNames::apPower, {}, &apPower, true},
        {RuleNames::weakCoverage, {Question::coverage}, &weakCoverage, true},
        {RuleNames::asymmetricLink, {Question::coverage}, &asymmetricLink, true},
        {RuleNames::weakerRoam, {Question::roaming}, &weakerRoam, true},
        {RuleNames::btmDeclined, {Question::roaming}, &btmDeclined, false},
        {RuleNames::congestion, {Question::channel}, &congestion, true},
        {RuleNames::protection, {Question::channel}, &protection, false},
        {RuleNames::uplinkLoss, {Question::uplink}, &uplinkLoss, true},
        {RuleNames::twoWayLoss, {Question::downlink, Question::uplink}, &twoWayLoss, true},
        {RuleNames::downlinkLoss, {Question::downlink}, &downlinkLoss, true},
        {RuleNames::lowMCS, {Question::downlink}, &lowMCS, true},
        {RuleNames::oneStream, {Question::downlink}, &oneStream, false},
        {RuleNames::clientDozes, {Question::downlink}, &clientDozes, false},
        {RuleNames::callPriority, {}, &callPriority, false},
        {RuleNames::probeStorm, {Question::roaming}, &probeStorm, false},
        {RuleNames::rateLimit, {}, &rateLimit, false},
        {RuleNames::apUplink, {}, &apUplink, true},
    };
}

} // namespace

// Calls makeRules once and returns the same vector from then on, so references and pointers to its
// rows stay valid until the program's statics are destroyed. Rows come in evaluation order, which
// a caller that walks the vector from front to back keeps.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = makeRules();
    return table;
}

// Answers by name what the grades flag says by row. The nine names here are exactly those of the
// rows that end in false, and nothing in this function compares the two, so a rule that starts or
// stops grading has to change in both places.
const std::set<RuleName>& noteRules() {
    // Fixed rather than gathered from the rows, so that grading is right while rows are still missing.
    static const std::set<RuleName> names{RuleNames::notFromAP,    RuleNames::bandChoice,   RuleNames::btmDeclined,
                                          RuleNames::protection,   RuleNames::oneStream,    RuleNames::clientDozes,
                                          RuleNames::callPriority, RuleNames::probeStorm,   RuleNames::rateLimit};
    return names;
}

// Maps a rule to the names of the recordings that confirmed its findings. A rule without an entry
// counts as unconfirmed: saeConfig has none, while saeCompatibility has one recording. No note
// rule is listed, since isUnconfirmed answers for a note before it looks here.
const std::map<RuleName, std::vector<std::string>>& confirmations() {
    // The entries need no particular order, as the map sorts them by name. A rule may appear only
    // once: a map keeps one entry per key, so the recordings of a second entry would be lost. New
    // recordings therefore go into the rule's existing list.
    static const std::map<RuleName, std::vector<std::string>> map{
        {RuleNames::usbPort, {"sensor-usb2-port-wpa2-laptop"}},
        {RuleNames::notHeard, {"sensor-multilink-address-wpa3-phone"}},
        {RuleNames::credentials,
         {"lab-wrong-password-wpa2-laptop", "lab-wrong-password-wpa2-phone", "lab-wrong-password-wpa3-phone",
          "lab-wrong-password-wpa3-laptop", "lab-wrong-identity-eap-laptop", "lab-wrong-identity-eap-phone",
          "office-expired-password-eap-laptop", "office-wrong-password-psk-tablet"}},
        {RuleNames::m3Missed, {"lab-m3-dropped-wpa2-laptop", "lab-m3-dropped-wpa2-phone"}},
        {RuleNames::saeCompatibility, {"lab-sae-h2e-only-wpa3-phone"}},
        {RuleNames::apDisconnectAll, {"lab-ap-reboot-wpa2-laptop", "office-ap-kicks-all-eap-phone"}},
        {RuleNames::reauthUnanswered, {"lab-radius-down-reauth-eap-laptop"}},
        {RuleNames::apDisconnect,
         {"lab-ap-deauth-wpa2-laptop", "lab-ap-deauth-wpa2-phone", "lab-ap-deauth-wpa3-phone",
          "lab-ap-disassoc-wpa2-laptop", "lab-ap-inactivity-wpa2-phone", "office-ap-deauth-eap-laptop",
          "office-ap-deauth-eap-phone", "office-ap-band-steer-psk-phone", "home-ap-deauth-psk-laptop"}},
        {RuleNames::beaconLoss, {"lab-ap-radio-off-wpa2-laptop", "office-beacons-lost-eap-phone"}},
        {RuleNames::clientDisconnect,
         {"lab-client-off-wpa2-laptop", "lab-client-off-wpa2-phone", "lab-client-off-wpa3-phone",
          "lab-client-forget-wpa2-laptop", "office-client-sleep-eap-laptop", "office-client-off-eap-phone",
          "home-client-off-psk-tablet"}},
        {RuleNames::twoWayLoss,
         {"lab-attenuated-wpa2-laptop", "lab-attenuated-wpa2-phone", "office-far-corner-eap-laptop",
          "home-two-walls-psk-phone"}},
        {RuleNames::clientSilent, {"lab-client-frozen-wpa2-laptop"}},
        {RuleNames::radiusLatency, {"lab-radius-delay-eap-laptop", "office-radius-remote-eap-phone"}},
        {RuleNames::ipServices, {"lab-dhcp-slow-wpa2-laptop"}},
        {RuleNames::roamRefused, {"lab-ft-refused-wpa2-phone"}},
        {RuleNames::pingPong, {"office-two-aps-ping-pong-eap-phone"}},
        {RuleNames::stickyClient, {"office-sticky-far-ap-eap-laptop"}},
        {RuleNames::channelSwitch, {"lab-dfs-radar-wpa2-laptop"}},
        {RuleNames::congestion,
         {"lab-busy-channel-wpa2-laptop", "office-crowded-channel-eap-laptop", "office-crowded-channel-eap-phone",
          "home-neighbor-traffic-psk-laptop"}},
        {RuleNames::downlinkLoss, {"lab-downlink-interference-wpa2-laptop"}},
        {RuleNames::uplinkLoss, {"lab-uplink-weak-client-wpa2-phone"}},
        {RuleNames::lowMCS, {"lab-low-rate-fixed-wpa2-laptop"}},
    };
    return map;
}

// Needs a hint that already carries its rule. Judges leave that field empty and the runner fills
// it in from the row; before that, the lookup finds no entry and the finding counts as
// unconfirmed, whichever rule made it.
bool isUnconfirmed(const Hint& hint) {
    // Decided by the flag on the finding itself, not by noteRules(): a note answers false even
    // though its rule has no entry.
    if (hint.note) return false;
    // Only the presence of the key counts, not the length of its list, so an entry with an empty
    // list would already mark the rule as confirmed. A stickyClient finding gives false here, an
    // otherSite finding true.
    return !confirmations().contains(hint.rule);
}

} // namespace veltrane::HintEngine
