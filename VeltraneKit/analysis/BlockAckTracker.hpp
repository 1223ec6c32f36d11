#pragma once

// Follows the Block Ack agreements of one link and settles the MPDUs that its Block Acks answer:
// delivered, failed, given up by a Block Ack Request, flushed by a disconnect, lost at the tail
// of an A-MPDU, confirmed by a retransmission, and how many of the delivered ones the sensor
// captured. Outcomes are counted per direction of the acknowledged data (the client's Block Acks
// count for the downlink, the AP's for the uplink) in interval buckets and for the whole session.
//
// The owner calls add() for every frame of the link and reads the per-frame outputs
// (`deliveries`, `retried`, `settledByTID`) right after the call; they describe only that frame.
// The owner also keeps `client`, `mldAddress` and `association` up to date; the tracker never
// writes them.

#include "analysis/BlockAckCounts.hpp"
#include "analysis/BlockAckFlowState.hpp"
#include "analysis/BoxedBuckets.hpp"
#include "analysis/CaptureClock.hpp"
#include "analysis/Direction.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/EnumMap.hpp"
#include "analysis/PowerSaveTracker.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class BlockAckTracker {
public:
    // A later attempt the current frame closed: a number reported missing that is now acknowledged.
    struct Retried {
        Direction direction = Direction::downlink;
        double delay = 0; // s since it was reported missing
        friend bool operator==(const Retried&, const Retried&) = default;
    };
    // Give-ups kept for a while, so that a disconnect can turn them into flushed MPDUs.
    struct GiveUp {
        double time = 0;
        Direction direction = Direction::downlink;
        std::int64_t count = 0;
        std::optional<std::size_t> wake; // index into `wakes`
        MACAddress ap;                   // the AP side as captured, not mapped
        std::vector<double> fromTail;    // when those of them that had been tail lost were marked
        friend bool operator==(const GiveUp&, const GiveUp&) = default;
    };
    // The last Block Ack Request not yet answered.
    struct Request {
        FlowKey key;
        std::int64_t start = 0;
        double time = 0;
        std::optional<std::int64_t> tsf;
        friend bool operator==(const Request&, const Request&) = default;
    };
    // MPDUs the current frame settled as delivered, by TID.
    struct Settled {
        double time = 0;
        Direction direction = Direction::downlink;
        std::int64_t tid = 0;
        std::int64_t count = 0;
        friend bool operator==(const Settled&, const Settled&) = default;
    };

    // Each flow is boxed on its own, and the map of flows too, so that a copy of the tracker
    // followed by one frame clones only the index and the flows that frame touches.
    using Flows = std::map<FlowKey, Indirect<FlowState>>;
    using Buckets = BoxedBuckets::Buckets<std::map<Direction, BlockAckCounts>>;

    BlockAckTracker() : BlockAckTracker({}, EngineConfiguration::defaults()) {}
    BlockAckTracker(std::set<MACAddress> client, const EngineConfiguration& configuration);

    // One frame of the link, with the client's power-save change for it; `heardSince` (the time
    // since which the sensor heard the link without a gap) is read for Block Ack Requests only.
    void add(const Frame& frame, std::optional<PowerSaveTracker::Change> change = std::nullopt,
             double heardSince = -std::numeric_limits<double>::infinity());

    // Per direction: the whole session without a window, else the sum of the window's buckets; a
    // direction without a selected bucket is absent.
    std::map<Direction, BlockAckCounts> counts(const std::optional<TimeWindow>& window = std::nullopt) const;
    // One per bucket, ascending; none without boxedIntervals.
    std::vector<BlockAckInterval> intervals() const;
    // The last `count` of them (fewer when there are fewer), ascending: a live second reads the
    // newest without copying the session's.
    std::vector<BlockAckInterval> lastIntervals(std::size_t count) const;
    // The flow of an originator, a recipient and a TID, each address mapped to its MLD address.
    FlowKey flowKey(MACAddress originator, MACAddress recipient, std::int64_t tid) const;
    // The flow's state; null when the flow does not exist.
    const FlowState* flow(const FlowKey& key) const;

    std::set<MACAddress> client;
    EngineConfiguration configuration;
    std::map<MACAddress, MACAddress> mldAddress;
    std::optional<AssociationID> association;
    Indirect<std::vector<WakeBurst>> wakes; // in time order, never pruned
    std::vector<Direction> deliveries;      // per frame
    std::vector<Retried> retried;           // per frame
    Indirect<Flows> flows;
    std::int64_t nextAck = 0;
    // Whether `buckets` is kept: the client's link reads its intervals boxed (the series, the
    // History); a neighbour's tracker is read only for its counts, which the flat buckets answer,
    // and keeping a box a second for each of an AP's stations would cost twice as much.
    bool boxedIntervals = true;
    Buckets buckets; // empty without boxedIntervals
    // The same counts unboxed, side by side in the index's leaves, for walks over a whole session:
    // each box lies on a heap page of its own (see LinkMetrics::IntervalSums).
    IntervalBuckets::Buckets<EnumMap<Direction, BlockAckCounts, allDirections.size()>> flatBuckets;
    std::map<Direction, BlockAckCounts> whole; // always the sum of `buckets`
    std::vector<GiveUp> recentGiveUps;         // oldest first
    std::optional<Request> request;
    std::vector<Settled> settledByTID;         // per frame

    friend bool operator==(const BlockAckTracker& a, const BlockAckTracker& b);

private:
    struct Counted {
        std::int64_t delivered = 0;
        std::int64_t failed = 0;
        std::vector<double> delays;
    };
    struct GivenUp {
        std::int64_t count = 0;
        std::vector<double> fromTail;
    };

    MACAddress mapped(MACAddress address) const;
    std::optional<Direction> dataDirection(const Frame& frame) const;
    std::optional<Direction> ackDirection(const Frame& frame) const;
    // The burst `time` falls in, when it is the last one.
    WakeBurst* lastBurstAt(double time);
    FlowState& flowForChange(const FlowKey& key);

    // The one counting rule: the bucket of `time` changes by `delta` and `whole` with it.
    void record(double time, Direction direction, const BlockAckCounts& delta);

    void addAssociationResponse(const Frame& frame);
    void addDisconnect(const Frame& frame);
    void addBlockAckRequest(const Frame& frame, double heardSince);
    void addBlockAck(const Frame& frame);
    void addMultiSTABlockAck(const Frame& frame);
    void addData(const Frame& frame);
    void addRetry(const Frame& frame);

    // Settlement steps (BlockAckSettlement.cpp).
    void settle(const FlowKey& key, std::int64_t start, const std::vector<std::uint8_t>& bitmap,
                const CaptureClock& clock, bool fromBlockAck, Direction direction);
    void cashAcks(FlowState& state, const FlowKey& key, std::int64_t n, Direction direction);
    Counted countBitmap(FlowState& state, std::int64_t start, const std::vector<std::uint8_t>& bitmap,
                        std::int64_t hi, double time, Direction direction);
    void markTailLoss(FlowState& state, std::int64_t start, std::int64_t hi, std::int64_t bits,
                      const CaptureClock& clock, Direction direction);
    void finishSettlement(const Counted& counted, Direction direction, double time);
    GivenUp applyRequest(FlowState& state, std::int64_t start, double time, double heardSince,
                         Direction direction);
    void ackAll(MACAddress originator, MACAddress recipient, std::int64_t tid, bool all, double time);
};

} // namespace veltrane
