/*
 * Maps untested reasons to what can be done about them: a step at the sensor, or the wording of a
 * limit. The whole table is built inside one function from rows of reason constants and handed out
 * by const reference. StepReport::build looks reasons up here, where a limit row supplies the text
 * of a StepLimit and a step row yields no limit text.
 */
#include "hints/engine/Remedies.hpp"

#include "hints/rules/UntestedReasons.hpp"

namespace veltrane::HintEngine {

// The reference stays valid until static objects are destroyed, and the table does not change, so
// callers may point into it. A reason without a row, such as macAsleep or radioDeaf, is not found,
// so compare with end() before reading.
const std::map<std::string, Remedy, std::less<>>& remedies() {
    namespace R = UntestedReason;
    using ID = Step::ID;
    // The lambda runs on the first call only; other threads calling meanwhile wait until the table
    // is complete.
    static const std::map<std::string, Remedy, std::less<>> table = [] {
        // Several reasons may share one step: noDHCPOrDNS and clientBandsUnknown both lead to
        // reconnect. The keys are views here; the map below makes its own strings of them.
        const std::pair<std::string_view, Remedy> rows[] = {
            {R::tooLittleTraffic, Remedy::step(ID::traffic)},
            {R::awaitingWindow, Remedy::step(ID::traffic)},
            {R::noLoginCaptured, Remedy::step(ID::reconnect)},
            {R::clientACKsNotCaptured, Remedy::step(ID::reconnect)},
            {R::clientBandsUnknown, Remedy::step(ID::reconnect)},
            {R::noDHCPOrDNS, Remedy::step(ID::reconnect)},
            {R::clientNotSeen, Remedy::step(ID::wake)},
            {R::clientOffNetwork, Remedy::step(ID::wake)},
            {R::clientAway, Remedy::step(ID::placement)},
            {R::apNotHeard, Remedy::step(ID::beacons)},
            {R::fewBeacons, Remedy::step(ID::beacons)},
            {R::noRoam, Remedy::step(ID::walk)},
            {R::notSeenBySensor, Remedy::step(ID::walk)},
            // Kept so that the reason is known; the limits never show it.
            {R::noMist, Remedy::limit("found by MAC address, without Mist")},
            {R::noNeighbor, Remedy::limit("only one AP of the network heard here")},
            {R::noOtherBand, Remedy::limit("no 5 or 6 GHz of the network heard here")},
            {R::reasonEncrypted, Remedy::limit("the reason of a disconnect is encrypted (PMF), and Mist named none")},
            {R::btmEncrypted,
             Remedy::limit("the client\u2019s BTM exchange is encrypted (PMF), and Mist has no count of it")},
            {R::awaitingRejoin, Remedy::limit("the client left less than a minute before the end of the capture")},
            {R::noCaptureBeforeDisconnect, Remedy::limit("the minute before a disconnect is not in the capture")},
            {R::ratesNotMeasurable, Remedy::limit("the sensor decodes too little of the data for retries and "
                                                  "rates, though the Block Acks still count")},
            {R::noChannelLoad, Remedy::limit("the AP\u2019s beacons carry no channel load (BSS Load)")},
            {R::noCaptureStatistics, Remedy::limit("the recording has no capture statistics")},
            {R::usbPortUnknown, Remedy::limit("the recording does not say which USB port the radios were on")},
            {R::noAPPowerOrUplink, Remedy::limit("the recording holds no power or uplink of the AP from Mist")},
            {R::noSiteAPs, Remedy::limit("the recording holds no list of the site\u2019s APs from Mist")},
            {R::dropsUnknown, Remedy::limit("the capture has no counters of what its tool missed")},
            {R::noRadiotap, Remedy::limit("the capture has no radiotap, so no signal, rates or TSF")},
            {R::noChannel,
             Remedy::limit("the capture\u2019s frames name no channel, so a gap in the beacons says nothing")},
            {R::noSignal, Remedy::limit("the capture\u2019s frames carry no signal")},
            {R::noRates, Remedy::limit("the capture\u2019s data frames carry no MCS")},
            {R::noTSF, Remedy::limit("the capture\u2019s frames carry no TSF, which pairing RTS and ACKs needs")},
            {R::placeUnknown,
             Remedy::limit("the capture\u2019s place is not known, and no signal of the client says it")},
            {R::mistOfPresent, Remedy::limit("Mist\u2019s stats describe the present, not the time of the capture")},
            {R::noWLANSettings, Remedy::limit("the recording holds no settings of the client\u2019s WLAN from Mist")},
            {R::rateLimitUnclear, Remedy::limit("the WLAN\u2019s rate limit per client changed during the session, "
                                                "or more WLANs of the SSID apply to the AP")},
        };
        // std::less<> lets find() take a string_view without building a std::string for each
        // lookup.
        std::map<std::string, Remedy, std::less<>> out;
        // emplace keeps an entry that is already there, so of two rows with the same reason text
        // the first would win and the second would be dropped silently.
        for (const auto& [reason, remedy] : rows) out.emplace(std::string(reason), remedy);
        return out;
    }();
    return table;
}

} // namespace veltrane::HintEngine
