#pragma once

// The analysis state of one session: everything learned from the frames of the sensor's two
// capture radios and from the session's side inputs (capture status lines, client searches, deaf
// radios, the Mac's sleeps and absences). The live runner and the replay feed it one frame at a
// time in time order, on their one task; readers get copies.
//
// Snapshots copy the analyzer whole. Everything that grows with the session sits in a shared form
// (the link analyzers' boxes, chunked lists, bucket maps), so a copy followed by one frame clones
// only what that frame touches.

#include "analysis/BSSTable.hpp"
#include "analysis/BucketMap.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/FrameSummary.hpp"
#include "analysis/GroupTraffic.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "analysis/OtherStations.hpp"
#include "analysis/channels/Band.hpp"
#include "capturefiles/CaptureSource.hpp"
#include "capturefiles/PcapFile.hpp"
#include "session/CaptureMessages.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/GroupKeyRequests.hpp"
#include "events/Roams.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/Survey.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

// One decoded frame with the capture radio that heard it.
struct RadioFrame {
    Radio radio = Radio::capA;
    Frame frame;
    friend bool operator==(const RadioFrame&, const RadioFrame&) = default;
};

// What reading back one radio's recording lost.
struct RecordingShortfall {
    std::optional<PcapCut> cut;
    std::int64_t unreadableLines = 0; ///< tshark output lines that did not parse, a frame each
    std::int64_t damaged = 0; ///< records dated more than a day from both records beside them, left out
    // Frames decoded while a live session's analysis was too far behind, left out of it; a recording
    // of the session keeps them, so a judgement from the recording has them all.
    std::int64_t leftOutLive = 0;

    bool isEmpty() const { return !cut && unreadableLines == 0 && damaged == 0 && leftOutLive == 0; }

    // The sentences that tell the user what was lost; counts written by `number` (plain decimal
    // without one).
    static std::vector<std::string> messages(const RecordingShortfall& shortfall, Radio radio,
                                             const std::function<std::string(std::int64_t)>& number = {});

    friend bool operator==(const RecordingShortfall&, const RecordingShortfall&) = default;
};

// A per-radio table: two slots indexed by the radio.
template <typename T>
struct PerRadio {
    std::array<std::optional<T>, 2> slots;

    const T* find(Radio radio) const { return slots[index(radio)] ? &*slots[index(radio)] : nullptr; }
    T& operator[](Radio radio) {
        auto& slot = slots[index(radio)];
        if (!slot) slot.emplace();
        return *slot;
    }
    bool contains(Radio radio) const { return slots[index(radio)].has_value(); }
    static std::size_t index(Radio radio) { return radio == Radio::capA ? 0 : 1; }

    friend bool operator==(const PerRadio&, const PerRadio&) = default;
};

class SessionAnalyzer {
public:
    struct Served {
        MACAddress bssid; ///< the BSS that sent or received the control frame
        double time = 0;
        friend bool operator==(const Served&, const Served&) = default;
    };

    // What one statistics line added over the previous line of its run.
    struct CaptureGrowth {
        double time = 0;
        std::int64_t received = 0;
        std::int64_t lost = 0; ///< dropped by the capture and by the interface together
        friend bool operator==(const CaptureGrowth&, const CaptureGrowth&) = default;
    };

    // A capture radio on a USB 2 port while the client used a band that needs more.
    struct SlowPort {
        Radio radio = Radio::capA;
        std::int64_t speed = 0; ///< Mbit/s
        Band band = Band::ghz5;
        friend bool operator==(const SlowPort&, const SlowPort&) = default;
    };

    // One search for the lost client; `started` identifies it.
    struct ClientSearch {
        double lost = 0;
        double started = 0;
        std::optional<double> found;
        std::optional<MACAddress> bssid;
        bool followed = false;

        // From `lost` to `found`, or to the later of `lost` and `now` while not found.
        TimeWindow span(double now) const;

        friend bool operator==(const ClientSearch&, const ClientSearch&) = default;
    };

    struct DeafStretch {
        Radio radio = Radio::capA;
        TimeWindow window;
        bool serving = false; ///< the radio was the one following the client's serving BSS
        friend bool operator==(const DeafStretch&, const DeafStretch&) = default;
    };

    // A change of AP that only a search showed.
    struct UnseenRoam {
        MACAddress from;
        MACAddress to;
        double lost = 0;
        double found = 0;
        friend bool operator==(const UnseenRoam&, const UnseenRoam&) = default;
    };

    SessionAnalyzer(std::optional<std::set<MACAddress>> client, std::optional<std::set<MACAddress>> reference,
                    const EngineConfiguration& configuration = EngineConfiguration::defaults());

    // One decoded frame heard on one radio.
    void add(const Frame& frame, Radio radio);

    // Side inputs. `run` is the capture's run number; without one, start lines count the runs.
    void addStatus(const CaptureStatus& status, Radio radio, std::optional<std::int64_t> run = std::nullopt);
    void addSurveyScan(const SurveyScan& scan) { survey.mutate().scans.push_back(scan); }
    void addSearch(const ClientSearch& search);
    void addDeaf(Radio radio, bool serving, double start, double end);
    void addSleep(double start, double end);
    void addAway(double start, double end);
    void addReferenceAddress(MACAddress address);

    // Results.
    std::map<Radio, CaptureStats> captureStats() const;
    std::vector<SlowPort> slowPorts() const;
    // Up to when the client's link is explained by the session: plus infinity while a search is
    // unfound.
    std::optional<double> searchedUntil() const;
    std::vector<UnseenRoam> unseenRoams() const;
    bool servedTogether() const;
    bool referenceServedApart() const;
    bool sharesClientAP(MACAddress station, double span) const;
    std::optional<double> lastFrameTime() const;
    // The seconds of the stretches that hold frames of either radio: a long silence of both, a
    // capture stopped and started again, left out.
    double heardSeconds() const;
    std::set<MACAddress> allAddresses() const;
    std::optional<Served> servedStation(MACAddress station) const;

    // The two anomaly checks of every frame.
    void checkWeakerRoam(const Frame& frame, Radio radio);
    void checkChannelSwitch(const Frame& frame, Radio radio);

    EngineConfiguration configuration;
    BSSTable table;
    std::optional<LinkAnalyzer> client;
    std::optional<LinkAnalyzer> reference;
    PerRadio<FrameSummary> frames;
    PerRadio<std::map<std::int64_t, CaptureStats>> runStats; ///< run number → latest statistics
    PerRadio<std::int64_t> startLines;
    PerRadio<std::int64_t> dropBursts;
    PerRadio<ChunkedList<CaptureGrowth>> captureGrowth; ///< by time
    PerRadio<CaptureMessages> captureMessages; ///< a bounded tail of each radio's
    PerRadio<ChunkedList<CaptureStart>> captureStarts;
    PerRadio<std::set<Band>> clientBands;
    BucketMap<Served> served; ///< keyed by the station's address value
    OtherStations others;
    GroupTraffic groupTraffic;
    GroupKeyRequests groupKeyRequests;
    std::set<CaptureSource::Limit> sourceLimits;
    CapturePlace place = CapturePlace::client;
    bool groupDataCaptured = false;
    PerRadio<RecordingShortfall> shortfall;
    Indirect<SurveySeries> survey; ///< boxed: scans come every few seconds, snapshots more often
    ChunkedList<Anomaly> anomalies;
    RoamTracker clientRoams;
    RoamTracker referenceRoams;
    std::map<MACAddress, std::int64_t> switches; ///< BSSID → announced channel
    /// One announcement recorded as an anomaly, kept while a repeat of it still counts as the same switch.
    struct RecordedSwitch {
        std::int64_t channel = 0;
        std::optional<std::int64_t> operatingClass;
        std::int64_t mode = 0;
        double time = 0;
    };
    std::map<MACAddress, std::vector<RecordedSwitch>> recordedSwitches; ///< BSSID → its recent announcements
    ChunkedList<ClientSearch> searches;
    ChunkedList<TimeWindow> sleeps;
    ChunkedList<TimeWindow> away;
    ChunkedList<DeafStretch> deaf;

private:
    std::optional<MACAddress> leavingAP(const Frame& frame, MACAddress target, double time) const;
    void storeSearchedUntil();
};

bool isKnownBSS(MACAddress address, const std::map<MACAddress, BSSEntry>& entries);

// "radio", "speed", "band".
void to_json(nlohmann::json& j, const SessionAnalyzer::SlowPort& port);
void from_json(const nlohmann::json& j, SessionAnalyzer::SlowPort& port);
// "from", "to", "lost", "found".
void to_json(nlohmann::json& j, const SessionAnalyzer::UnseenRoam& roam);
void from_json(const nlohmann::json& j, SessionAnalyzer::UnseenRoam& roam);

} // namespace veltrane
