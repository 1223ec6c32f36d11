/*
 * Keeps the network-side advice in one table keyed by rule and picks the text that goes with a
 * hint. The choice rests on the hint's note flag, rule and outcome alone; nothing else in the hint
 * is looked at. That is why a row whose rule covers several causes, such as the refusals with
 * their status codes, spells out each case in its text and leaves the reader to match it.
 */
#include "hints/rules/Lever.hpp"

#include "hints/rules/RuleNames.hpp"

namespace veltrane {

// A row pairs the advice with the outcomes it holds for, and std::nullopt there means all of them.
// Only roamFullLogin narrows this, to Outcome::apSide, because its advice changes the WLAN's
// roaming settings and would not help when the cause lies elsewhere.
const std::map<RuleName, Lever>& Lever::byRule() {
    // The language initialises a function-local static once, even if several threads arrive
    // together, and the map is const from then on, so readers need no lock. A new rule gets its
    // advice through a new row. Keys must stay unique: a std::map built from a list keeps one
    // entry per key and drops a duplicate without an error.
    static const std::map<RuleName, Lever> table{
        {RuleNames::weakCoverage,
         {"An AP nearer to this spot, since no other AP of the network is clearly stronger here. More "
              "Power for the band, in the RF template or in the band\u2019s Configuration on the AP\u2019s "
              "page, helps only as far as the client\u2019s uplink reaches back.",
          std::nullopt}},
        {RuleNames::asymmetricLink,
         {"Less Power for this AP, so that its cell ends where the client\u2019s uplink does. Set it "
              "with the band\u2019s min and max in the RF template, or with the Power in the band\u2019s "
              "Configuration on the AP\u2019s page. A Minimum client RSSI for the band under the "
              "WLAN\u2019s Geofence moves the client sooner.",
          std::nullopt}},
        {RuleNames::stickyClient,
         {"A Minimum client RSSI for the band under the WLAN\u2019s Geofence, with Block clients having "
              "RSSI below the minimum, so that the weak AP lets the client go. The WLAN\u2019s Data Rates "
              "at No Legacy or High Density do the same.",
          std::nullopt}},
        {RuleNames::bandChoice,
         {"The WLAN\u2019s Band Steering. Many clients take the band that reads stronger, so less Power "
              "for 2.4 GHz in the RF template helps too. Where 5 GHz covers, 2.4 GHz can go off in the "
              "WLAN\u2019s Radio Band.",
          std::nullopt}},
        {RuleNames::weakerRoam,
         {"A Minimum client RSSI for the band under the WLAN\u2019s Geofence, so that an AP refuses a "
              "client that reaches it only weakly. It holds for every AP of the WLAN.",
          std::nullopt}},
        {RuleNames::pingPong,
         {"Less overlap between the two APs, so that one of them is clearly the better AP here. Set "
              "their Power in the RF template or in the band\u2019s Configuration on their pages. When the "
              "roams cross bands, the WLAN\u2019s Band Steering.",
          std::nullopt}},
        {RuleNames::roamFullLogin,
         {"The WLAN\u2019s Fast Roaming, with .11r covering the client\u2019s AKM, or Opportunistic Key "
              "Caching (OKC).",
          std::set<Outcome>{Outcome::apSide}}},
        {RuleNames::roamRefused,
         {"For status 82, the AP\u2019s steering: the WLAN\u2019s Band Steering and a Minimum client "
              "RSSI under its Geofence. For status 53 to 55, the WLAN\u2019s Fast Roaming, which two APs "
              "share only within one WLAN. Status 17 means the AP is full, which no setting in the portal "
              "changes.",
          std::nullopt}},
        {RuleNames::associationRefused,
         {"For status 82, the AP\u2019s steering: the WLAN\u2019s Band Steering and a Minimum client "
              "RSSI under its Geofence. For status 53 to 55, the WLAN\u2019s Fast Roaming. Status 17 means "
              "the AP is full, which no setting in the portal changes.",
          std::nullopt}},
        {RuleNames::saeConfig,
         {"The WLAN\u2019s Security Type, WPA3 Personal (SAE), with or without Enable WPA3+WPA2 "
              "Transition. The reference client fails with the same AKM.",
          std::nullopt}},
        {RuleNames::channelSwitch,
         {"Leave the channels marked dfs out of Set allowable channels, under the band\u2019s Channels "
              "in the RF template, so that radar no longer moves the AP. A fixed Channel in the band\u2019s "
              "Configuration on the AP\u2019s page does the same.",
          std::nullopt}},
        {RuleNames::congestion,
         {"Another channel or a narrower width for this AP, under the band\u2019s Channels and Channel "
              "Width in the RF template. A narrower width leaves more channels. Less Power on the "
              "co-channel APs helps where their cells overlap. Fewer WLANs on the band and a higher lowest "
              "rate in the WLAN\u2019s Data Rates (No Legacy or High Density) cut the airtime that beacons "
              "take, which Surroundings gives per channel.",
          std::nullopt}},
        {RuleNames::apPower,
         {"PoE+ (802.3at) or more on the AP\u2019s switch port, outside the portal. Check the class of "
              "that port and the switch\u2019s power budget where its ports share one, or use an injector.",
          std::nullopt}},
        {RuleNames::poorChannel,
         {"Another channel for this AP. Take the interfered channel out of the band\u2019s allowable "
              "Channels in the RF template, or set a fixed Channel in the band\u2019s Configuration on the "
              "AP\u2019s page.",
          std::nullopt}},
    };
    // The table outlives the call, so references and iterators into it, such as the row that lever
    // looks up, stay valid.
    return table;
}

std::optional<std::string> lever(const Hint& hint) {
    // Comes before the lookup, so a note gets no advice even when its rule has a row.
    if (hint.note) return std::nullopt;
    const auto& table = Lever::byRule();
    // A rule without a row is a normal case, so the lookup uses find, which reports it through
    // end(), and not at(), which would throw.
    const auto row = table.find(hint.rule);
    // The end() test has to stand first, as it keeps the missing row from being dereferenced. A
    // roamFullLogin hint with Outcome::clientSide ends here without advice, while one with
    // Outcome::apSide gets its text; a weakCoverage hint gets its text with either.
    if (row == table.end() || !row->second.appliesTo(hint.outcome)) return std::nullopt;
    // Returns a copy, so a caller can change or extend the text without touching the shared table.
    return row->second.text;
}

} // namespace veltrane
