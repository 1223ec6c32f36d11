#pragma once

// The serving card of the Surroundings pane: the labelled figures of the BSS that serves a link
// (its signal at the sensor, its load as the AP reports it, Mist's view of its radio, the longest
// silence of its beacons) and the load chart of its channel. Pure functions; what is missing
// leaves a figure out or shows "–".

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTable.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSample.hpp"
#include "panes/LoadPlot.hpp"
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
    static std::set<MACAddress> otherBandKept(const std::vector<BSSEntry>& entries,
                                              const std::vector<SensorListening::Kept>& kept,
                                              const std::vector<SessionMetadata::Tune>& tunes);
    // Whether a co-located AP that b reports is also one that a reports.
    static bool sharesColocatedAP(const BSSEntry& a, const BSSEntry& b);
};

} // namespace veltrane
