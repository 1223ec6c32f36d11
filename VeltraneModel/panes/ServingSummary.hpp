#pragma once

// The serving card of the Surroundings pane, one per serving link of the client: the BSS that
// serves the link, its labelled figures (its signal at the sensor, its load as the AP reports it,
// Mist's view of its radio, the longest silence of its beacons), the load chart of its channel and
// the lists of its neighbours (the AP's other BSSs and band radios, the same network on other APs,
// the radios on and over its channel). A plain value recomputed from each snapshot; what is missing
// leaves a figure or row out or shows a short fixed text.

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTable.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSample.hpp"
#include "panes/LoadPlot.hpp"
#include "panes/MistAP.hpp"
#include "panes/SensorListening.hpp"
#include "session/replay/ServingLink.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct ServingSummary {
    struct Figure {
        std::string label;
        std::string value;
        std::string note; ///< empty when there is none

        friend bool operator==(const Figure&, const Figure&) = default;
    };

    // A neighbour BSS in one of the card's lists.
    struct Row {
        MACAddress bssid;
        std::optional<Band> band; ///< none when the BSS has no channel
        std::string name;
        std::string note;
        std::string signal;
        bool muted = false; ///< drawn dimmed

        // The AP's name (else the SSID) and the channel without width; the plain mean signal.
        static Row make(const BSSEntry& entry, std::string note, const MistAP& mist);

        friend bool operator==(const Row&, const Row&) = default;
    };

    // One radio of the serving AP that carries the network.
    struct BandRadio {
        MACAddress bssid;
        ChannelInfo channel;
        std::string signal;
        std::string note;
        bool serving = false; ///< this radio serves the link

        friend bool operator==(const BandRadio&, const BandRadio&) = default;
    };

    // The number of rows each list shows.
    static constexpr std::size_t listLimit = 5;

    std::string id;
    std::string name;
    std::optional<Band> band; ///< of the card's channel; none when the channel is unknown
    std::string subtitle;
    std::optional<std::int64_t> linkID;
    std::string radio;
    std::vector<Figure> figures;
    bool heard = false; ///< the BSS table holds the link's BSSID
    std::vector<Row> sameAP;
    std::vector<BandRadio> onBands;
    std::vector<Row> sameNetwork;
    std::int64_t sameNetworkCount = 0;
    std::string channelTitle;
    std::vector<Row> sameChannel;
    std::vector<Row> overlapping;
    std::optional<std::string> source;
    std::vector<Figure> mist;
    std::optional<LoadPlot> load;

    friend bool operator==(const ServingSummary&, const ServingSummary&) = default;

    // One card per serving link of the snapshot, in the links' order.
    static std::vector<ServingSummary> cards(const SessionSnapshot& snapshot);
    // The card of one link, with the listening computed once for all cards.
    static ServingSummary build(const ServingLink& link, const SessionSnapshot& snapshot,
                                const SensorListening& listening);
    // The same with the Mist view of the snapshot and the listening's sentence already made: both
    // are the same for every card, and the sentence names every sweep and discovery of the session.
    static ServingSummary build(const ServingLink& link, const SessionSnapshot& snapshot,
                                const SensorListening& listening, const MistAP& mist,
                                const std::optional<std::string>& source);
    // The seven neighbour fields of a card whose BSS the table holds; `radios` listen on the card's
    // channel.
    static void fillNeighbourLists(ServingSummary& card, const BSSEntry& serving, MACAddress bssid,
                                   const std::optional<ChannelInfo>& cardChannel, const std::vector<Radio>& radios,
                                   const SessionSnapshot& snapshot, const SensorListening& listening,
                                   const MistAP& mist);
    // "capA listens here", one per radio.
    static std::vector<std::string> radioNotes(const std::vector<Radio>& radios);

    // ---- the neighbour lists ----

    // Card-band BSSs first, then by mean signal (−200 without samples), then by BSSID.
    static std::vector<const BSSEntry*> sortCandidates(std::vector<const BSSEntry*> candidates,
                                                       const std::optional<ChannelInfo>& cardChannel);
    // Where and when the sensor last heard the BSS: the wide stretch around its last frame, else the
    // radios that hold its channel.
    static std::vector<std::string> heardNotes(const BSSEntry& entry, const SensorListening& listening,
                                               const SessionSnapshot& snapshot);
    // A BSS of the same network on another AP, its signal against the serving one's.
    static Row networkRow(const BSSEntry& entry, const std::optional<ChannelInfo>& cardChannel,
                          const EngineConfiguration& configuration, std::optional<double> servingSignal,
                          const SensorListening& listening, const SessionSnapshot& snapshot, const MistAP& mist,
                          const BSSTable& table, const std::optional<MistSeries>& series);
    // One row per radio group on the serving primary channel, named after its strongest BSS.
    static std::vector<Row> channelRows(const std::vector<std::vector<BSSEntry>>& groups,
                                        const EngineConfiguration& configuration, const SensorListening& listening,
                                        const SessionSnapshot& snapshot, const MistAP& mist);
    // One row per radio group whose wider channel covers the serving primary channel.
    static std::vector<Row> overlapRows(const std::vector<std::vector<BSSEntry>>& groups,
                                        const std::optional<ChannelInfo>& cardChannel,
                                        const EngineConfiguration& configuration, const SensorListening& listening,
                                        const SessionSnapshot& snapshot, const MistAP& mist);
    // "80 MHz, ch 36–48 covers 40".
    static std::string widthText(const ChannelInfo& channel, const std::optional<ChannelInfo>& cardChannel);
    // "another link" or (with band notes) "another band", then the heard notes.
    static std::string bandRadioNote(const BSSEntry& entry, bool bandNotes, const BSSEntry& serving,
                                     const std::optional<ChannelInfo>& cardChannel, const SensorListening& listening,
                                     const SessionSnapshot& snapshot);

    // "AP at the sensor", "Load, from the AP", with a Mist radio "Load, from Mist" and (with its
    // floor) "Noise floor", then "Longest beacon gap".
    static std::vector<Figure> cardFigures(const ServingLink& link, const BSSEntry* entry,
                                           const MistRadioStats* mistRadio, const BSSTable& table);
    // "2 beacons missed, interval 102.4 ms, sequence +3, so the sensor missed them". The interval
    // is in time units of 1.024 ms; the gap in seconds.
    static std::string beaconGapNote(std::optional<std::int64_t> interval, std::optional<std::int64_t> sequenceStep,
                                     double gap);
    // "Load, at the sensor" and "Noise, at the sensor" from the survey scans of the frequency up
    // to the snapshot's now: the last 10 s when they give a reading, else the session. None
    // without a scan of the frequency.
    static std::vector<Figure> sensorFigures(std::int64_t frequency, const SessionSnapshot& snapshot);
    // The last Mist sample with a load or floor, while the client has one link and was then served
    // by the link's AP; none otherwise.
    static std::optional<MistSample> mistSample(const ServingLink& link, const SessionSnapshot& snapshot);
    // The last of Mist's AP reads that describes the link's BSS.
    static std::optional<MistAPRead> apRead(const ServingLink& link, const SessionSnapshot& snapshot);
    // Mist's load, non-Wi-Fi share and noise floor of one sample, each when it was read.
    static std::vector<Figure> sampleFigures(const MistSample& sample);
    // Mist's rows of the radio, less what the figures show already.
    static std::vector<std::pair<std::string, std::string>> mistRadioRows(const MistRadioStats& radio);
    // The mean QBSS load of each second of the entry, as fractions on seconds since `start`.
    static std::optional<LoadPlot> loadPlot(const BSSEntry& entry, double start);
    // Points paired by position up to the shorter list, series "load-<segment>", label "load".
    static std::vector<PlotPoint> loadPoints(const std::vector<std::pair<double, double>>& pairs,
                                             const std::vector<std::int64_t>& segments);
    // The BSSIDs on a channel tuned for the other band of the client's AP whose BSSID or AP MLD a
    // kept capture kept.
    static std::set<MACAddress> otherBandKept(const std::vector<const BSSEntry*>& entries,
                                              const std::vector<SensorListening::Kept>& kept,
                                              const std::vector<SessionMetadata::Tune>& tunes);
    // Whether a co-located AP that b reports is also one that a reports.
    static bool sharesColocatedAP(const BSSEntry& a, const BSSEntry& b);
};

} // namespace veltrane
