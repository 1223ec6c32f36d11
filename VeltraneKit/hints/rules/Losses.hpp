#pragma once

// The loss analysis of one window: what its facts say about frame loss on the client's link in
// each direction, and what beside it explains the loss or sets it apart (the link's usual level,
// a reference client on the same AP, the AP's other stations, Mist's view of the AP's radio,
// power save). The three loss rules decide on it and quote it; other rules, the session judge and
// the report read it too. A pure function of the facts and the thresholds: nothing is cached, so
// every caller computes it afresh.
//
// Shares are fractions from 0 to 1. A comparison with an absent value is false.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane::HintEngine {

struct Losses {
    std::optional<double> down; // downlink delivery success
    std::optional<double> up;   // uplink delivery success
    bool downLow = false;       // down below baLow
    bool upLow = false;
    bool downClean = false; // down at least baGood
    bool upClean = false;
    std::optional<double> again; // the AP's frames to the client sent again, from the capture or Mist
    bool againByMist = false;
    bool bySentAgain = false;      // delivered well enough, but much sent again
    std::optional<double> upAgain; // the client's frames with the retry flag, where the capture is complete
    bool upBySentAgain = false;
    std::optional<double> downLevel; // usual level of `again`, same source
    std::optional<double> upLevel;   // usual level of the client's resent share
    std::optional<bool> downJumped;  // absent when not judged
    std::optional<bool> upJumped;
    bool comparedBothWays = false; // the reference beside the client measured both ways alike
    bool downAlone = false;        // the downlink loss is new while the uplink resends at its usual level
    bool upAlone = false;
    std::optional<HintFacts::PowerSave> afterWakes; // kept when most losses follow a wake
    bool beside = false;                            // the reference client is on the same BSS
    std::optional<double> referenceAgain;
    bool compared = false;
    bool near = false; // the client is near the sensor
    bool interferenceAtAP = false;
    std::optional<HintFacts::Others> others; // kept when enough other stations were measured
    bool othersThrough = false;
    bool othersLost = false;
    std::optional<HintFacts::RadioClients> radio; // kept when enough of the radio's clients were counted
    bool radioLost = false;
    bool radioThrough = false;
    bool radioSNRLow = false;

    friend bool operator==(const Losses&, const Losses&) = default;

    static Losses analyze(const HintFacts& facts, const HintConfiguration& configuration);
    // The window's power-save record when most of its losses (with bySentAgain: its retries)
    // followed a wake; more after wakes than in all counts as all.
    static std::optional<HintFacts::PowerSave>
    lossesAfterWakes(const HintFacts& facts, const HintConfiguration& configuration, bool bySentAgain);
    // The AP's other stations lose their uplink while the client's downlink is clean; false in a
    // window that cannot be judged. The congestion rule stays silent when it holds.
    static bool othersLoseUplink(const HintFacts& facts, const HintConfiguration& configuration);

    // ---- wording the loss findings share ----

    // "the client’s frames sent again" with the caller's threshold.
    static Evidence clientSentAgainEvidence(double share, std::optional<std::string> threshold);
    // "the AP’s usual frames sent again"; none without a downlink level.
    static std::optional<Evidence> usualAPSentAgainEvidence(const Losses& losses);
    // "the client’s usual frames sent again"; none without an uplink level.
    static std::optional<Evidence> usualClientSentAgainEvidence(const Losses& losses);
    // Zero to two rows on the uplink of the AP's other stations.
    static std::vector<Evidence> othersEvidence(const HintFacts& facts, const Losses& losses,
                                                const HintConfiguration& configuration);
    // The SNR at the AP of its radio's other clients, when enough carry one.
    static std::optional<Evidence> radioClientsSNREvidence(const Losses& losses, const HintFacts& facts,
                                                           const HintConfiguration& configuration);
    // Zero to two rows on the AP's frames sent again to its radio's other clients (Mist).
    static std::vector<Evidence> radioClientsEvidence(const HintFacts& facts, const Losses& losses,
                                                      const HintConfiguration& configuration);
    // "client at the sensor", only when the client is away from it.
    static std::optional<Evidence> clientAtSensorEvidence(const HintFacts& facts, const Losses& losses,
                                                          const HintConfiguration& configuration);

    struct JoinNote {
        std::string sentence; // lower case, no full stop
        Evidence evidence;
        friend bool operator==(const JoinNote&, const JoinNote&) = default;
    };
    // How long after the client's last join the window lies; none without joins.
    static std::optional<JoinNote> joinNote(const HintFacts& facts);
    // The text with the join note appended as its own sentence, when there is a note and the text
    // ends with a full stop; else the text as it is.
    static std::string withJoinNote(const std::string& text, const HintFacts& facts);

    // "the AP’s 3 other stations", counting the kept stations.
    static std::string otherStationsPhrase(const Losses& losses);
    // "the radio’s 5 other clients", counting the kept radio's clients.
    static std::string otherClientsPhrase(const Losses& losses);
    // ". The radio’s 5 other clients get the AP’s frames sent again at a median of 18.0% (Mist).
    // The cause is the AP’s radio, or clients that doze.": to follow a sentence without its stop.
    static std::string radioSentence(const Losses& losses);
    // "≥ " and the larger of retransmitHigh and the level plus levelJump.
    static std::string sentAgainThreshold(std::optional<double> level, const HintConfiguration& configuration);
    // "12% sent again" or "8% unacknowledged".
    static std::string directionShortText(bool sentAgain, std::optional<double> share, double success);
};

} // namespace veltrane::HintEngine
