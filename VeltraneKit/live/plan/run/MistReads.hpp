#pragma once

// The reads the Mist task makes beside the poller's. Every one fails softly: a failed read gives
// nothing, and the poller's own failures reach the Mist state through its updates.
//
// What it keeps is bounded whatever Mist names: at most apsKept APs are remembered, and a round of
// event searches reads at most searchedPerRound APs, so that the answers held at once are that many.
//
// Threads: one Mist task uses it; readAPEvents runs its searches on threads of its own and joins them.

#include "mist/MistAPEvent.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistWLANSettings.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

class MistReads {
public:
    MistReads(const MistClient& client, std::string site, std::stop_token stop)
        : client_(client), site_(std::move(site)), stop_(std::move(stop)) {}

    // How long after the client's statistics last named an AP its events are still searched: the
    // overlap every search keeps, so the stretch up to the client's leaving is read once more.
    static constexpr double followFor = 900;
    // At most this many AP event searches run at once.
    static constexpr std::size_t searchesAtOnce = 8;
    // At most this many APs searched in one round, those named last: a poll names one AP, so a
    // round of the overlap holds some thirty at the fastest polls.
    static constexpr std::size_t searchedPerRound = 32;
    // At most this many APs remembered. Past it, those not named within the overlap are forgotten
    // (their next search reaches back as a first one does), then the longest unnamed.
    static constexpr std::size_t apsKept = 1000;

    // Notes that the client's statistics named `ap` at `at`; whether it was not followed before.
    bool noteAP(MACAddress ap, double at);
    bool following() const { return !seen_.empty(); }
    std::size_t remembered() const { return seen_.size(); }

    // The events of the APs followed, the current one and those the client left within the overlap
    // (the searchedPerRound named last). A search reaches back 900 s before the last one of its AP
    // that succeeded, so a long session does not fetch its whole history again and again, and a
    // failed one is asked again from there.
    std::vector<MistAPEvent> readAPEvents(double now, double defaultStart);

    std::optional<MistDeviceStats> readAPStats(const std::string& apID) const;
    // Only for a client whose band is known: without it the other clients cannot be told apart.
    std::optional<std::vector<MistClientStats>> readAPClients(const std::string& apID,
                                                              const std::optional<std::string>& band) const;
    std::optional<MistWLANSettings> readWLAN(const std::string& ssid, const std::optional<std::string>& apID,
                                             const std::optional<std::string>& wlanID, double now) const;

private:
    void forgetPastTheBound(double now);

    const MistClient& client_;
    const std::string site_;
    const std::stop_token stop_;
    // When the client's statistics last named each AP.
    std::map<MACAddress, double> seen_;
    std::map<MACAddress, double> eventsFrom_;
};

} // namespace veltrane
