#pragma once
// One client's link: every tracker that follows the link of one client device, fed frame by frame
// in one fixed order, with the connection events its frames give and the probe-storm anomaly.
//
// Snapshots of a running session copy the analyzer. The state sits in one copy-on-write box, and
// inside it every tracker and every growing list in a box of its own, so that a copy followed by
// one frame clones only the trackers that frame touches, never the whole session's history.
#include "analysis/AccessCategories.hpp"
#include "analysis/BlockAckTracker.hpp"
#include "analysis/ClientSilence.hpp"
#include "analysis/Delays.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/FirstTry.hpp"
#include "analysis/FrameSummary.hpp"
#include "analysis/LinkCounters.hpp"
#include "analysis/LinkMetrics.hpp"
#include "analysis/LinkReaders.hpp"
#include "analysis/TXOP.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APFrameRun.hpp"
#include "events/ClientProfile.hpp"
#include "events/ConnectionTracker.hpp"
#include "events/EAPExchanges.hpp"
#include "events/Event.hpp"
#include "events/EventExtractor.hpp"
#include "events/KeyAcks.hpp"
#include "events/KeyHandshakes.hpp"
#include "events/ReauthRequests.hpp"
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace veltrane {

class BSSTable;
struct BSSEntry;

// Something out of the ordinary on the link, raised at one frame.
struct Anomaly {
    struct ProbeStorm {
        std::int64_t count = 0; // probe requests within the window
        double window = 0;      // s
        friend bool operator==(const ProbeStorm&, const ProbeStorm&) = default;
    };
    struct WeakerRoam {
        MACAddress from;
        MACAddress to;
        double difference = 0; // dB
        friend bool operator==(const WeakerRoam&, const WeakerRoam&) = default;
    };
    struct ChannelSwitch {
        MACAddress bssid;
        std::optional<ChannelInfo> from;
        std::int64_t channel = 0;
        std::optional<std::int64_t> operatingClass;
        std::int64_t mode = 0;
        friend bool operator==(const ChannelSwitch&, const ChannelSwitch&) = default;
    };
    using Kind = std::variant<ProbeStorm, WeakerRoam, ChannelSwitch>;

    double time = 0;
    std::int64_t frame = 0;
    Kind kind;
    std::optional<Radio> radio;
    friend bool operator==(const Anomaly&, const Anomaly&) = default;
};

struct LinkState {
    // A whole second with protected data frames, and the first and last of them in it.
    struct ProtectedSecond {
        std::int64_t second = 0;
        double first = 0;
        double last = 0;
        friend bool operator==(const ProtectedSecond&, const ProtectedSecond&) = default;
    };

    LinkState(std::set<MACAddress> requested, const EngineConfiguration& configuration);

    std::set<MACAddress> requested;
    EngineConfiguration configuration;
    Indirect<BlockAckTracker> blockAcks;
    Indirect<FirstTryTracker> firstTries;
    Indirect<AccessCategoryTracker> accessCategories;
    Indirect<TxopTracker> txops;
    Indirect<LayerTwoDelays> delays;
    Indirect<KeyAckTracker> keyAcks;
    Indirect<ReauthRequests> reauthRequests;
    Indirect<SetupFrames> setupFrames;
    Indirect<LinkMetrics> metrics;
    ChunkedList<Event> events;
    // No event earlier than one before it, and none without a time: a reader may then bisect.
    bool eventsInTimeOrder = true;
    std::vector<Anomaly> anomalies;
    std::deque<double> probes; // in time order, pruned by age from the front
    bool inStorm = false;
    FrameSummary summary;
    Indirect<std::vector<ClientProfile>> profiles;
    std::optional<MLOMapping> mlo;
    Indirect<ConnectionTracker> connection;
    std::optional<double> lastProtectedData;
    ChunkedList<ProtectedSecond> protectedSeconds;
    std::optional<double> lastCounted;
    ClientActivity activity;
    Indirect<ClientSilence> silence;
    std::optional<double> lastSent;
    std::optional<double> searchedUntil;
    Indirect<EventExtractor> extractor;
    Indirect<APFrameRun> apFrames;

    const std::set<MACAddress>& clients() const { return extractor->client; }
    bool isClient(std::optional<MACAddress> address) const { return address && clients().contains(*address); }

    // The stored mapping while the newest profile is a multi-link one; null otherwise.
    const MLOMapping* activeMLO() const;
    void noteAssociation(const Frame& frame, std::optional<Radio> radio);
    // Adds addresses to the event extractor's, the block-ack tracker's and the first-try
    // tracker's client sets, which always stay equal.
    void addClients(const std::set<MACAddress>& addresses);
    // Merges the stored mapping's link-to-MLD addresses into the block-ack tracker's (new win).
    void mergeMLDAddresses();
    void addProtectedSecond(double time);
    // Since when the sensor has heard the link's peers without a break.
    double heardSince(const Frame& frame, const BSSTable* table) const;
    std::set<MACAddress> associationTransmitters(MACAddress ap, const BSSTable* table) const;
    Event classifyProtectedAction(Event event, const Frame& frame, const BSSTable* table);
    void addProbe(std::int64_t number, std::optional<Radio> radio, double time);
    void addDelays(const Frame& frame, const BSSTable* table);
    // The channel of a BSS in the table, as the link metrics ask for it.
    struct TableLookup {
        const BSSTable* table = nullptr;
        std::optional<ChannelInfo> operator()(MACAddress bssid) const;
        // None without a table: the metrics then check no channel.
        LinkMetrics::ChannelLookupRef ref() const;
    };
};

class LinkAnalyzer {
public:
    using ProtectedSecond = LinkState::ProtectedSecond;

    LinkAnalyzer(std::set<MACAddress> requested, const EngineConfiguration& configuration);

    // One frame of a capture radio, after the BSS table took it; whether it counted for the link.
    bool add(const Frame& frame, std::optional<Radio> radio, const BSSTable* table);
    void addClientAddress(MACAddress address);
    // A search found the client served by `bssid` at `time`.
    void addSearchServing(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries, double time);
    void setSearchedUntil(std::optional<double> time) { state_.mutate().searchedUntil = time; }

    // The connection tracker's same-AP test; no entries stand for an empty table.
    static bool sameAP(MACAddress x, MACAddress y, const MLOMapping* mapping,
                       const std::map<MACAddress, BSSEntry>* entries);

    // Readers: the link's state as it stands.
    const EngineConfiguration& configuration() const { return state_->configuration; }
    const BlockAckTracker& blockAcks() const { return *state_->blockAcks; }
    const FirstTryTracker& firstTries() const { return *state_->firstTries; }
    const AccessCategoryTracker& accessCategories() const { return *state_->accessCategories; }
    const TxopTracker& txops() const { return *state_->txops; }
    const LayerTwoDelays& delays() const { return *state_->delays; }
    const KeyAckTracker& keyAcks() const { return *state_->keyAcks; }
    const ReauthRequests& reauthRequests() const { return *state_->reauthRequests; }
    const SetupFrames& setupFrames() const { return *state_->setupFrames; }
    const LinkMetrics& metrics() const { return *state_->metrics; }
    const ChunkedList<Event>& events() const { return state_->events; }
    bool eventsInTimeOrder() const { return state_->eventsInTimeOrder; }
    const std::vector<Anomaly>& anomalies() const { return state_->anomalies; }
    const FrameSummary& summary() const { return state_->summary; }
    const std::vector<ClientProfile>& profiles() const { return *state_->profiles; }
    const std::optional<MLOMapping>& mlo() const { return state_->mlo; }
    const ConnectionTracker& connection() const { return *state_->connection; }
    std::optional<double> lastProtectedData() const { return state_->lastProtectedData; }
    const ChunkedList<ProtectedSecond>& protectedSeconds() const { return state_->protectedSeconds; }
    std::optional<double> lastCounted() const { return state_->lastCounted; }
    const ClientActivity& activity() const { return state_->activity; }
    const ClientSilence& silence() const { return *state_->silence; }
    std::optional<double> searchedUntil() const { return state_->searchedUntil; }
    const std::set<MACAddress>& clientAddresses() const { return state_->clients(); }
    std::optional<MACAddress> trafficBSSID() const { return state_->connection->trafficBSSID; }
    const ChunkedList<ConnectionTracker::TrafficChange>& trafficChanges() const {
        return state_->connection->trafficChanges;
    }

    // Derived readers (LinkReaders.cpp).
    std::optional<ClientProfile> lastProfile() const;
    std::optional<MACAddress> latestServingBSSID() const;
    std::optional<MACAddress> servingBSSID(std::optional<double> time = std::nullopt) const;
    std::vector<ServingSpan> servingSpans() const;
    // The newest of servingSpans(), without making the others: a client whose data flips between
    // two APs has a span per flip.
    std::optional<ServingSpan> lastServingSpan() const;
    // Each BSSID of servingSpans() once, in the order it first served.
    std::vector<MACAddress> servingBSSIDs() const;
    std::optional<std::int64_t> lastAID() const;
    std::vector<KeyHandshake> keyHandshakes() const;
    std::vector<EAPExchange> eapExchanges() const;
    // The latest protected-data time known at or before `time`.
    std::optional<double> protectedDataBefore(double time) const;

    // Whether two analyzers share one state box (for tests of the sharing itself).
    bool sharesStateWith(const LinkAnalyzer& other) const { return state_.sharesBoxWith(other.state_); }
    const LinkState& state() const { return *state_; }

private:
    ServingSpan servingSpanAt(std::size_t index) const;

    Indirect<LinkState> state_;
};

} // namespace veltrane
