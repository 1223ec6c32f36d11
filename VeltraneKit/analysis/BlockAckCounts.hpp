#pragma once

#include "analysis/Direction.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

// Outcome counts of the MPDUs of one direction that the block-ack tracker settled over some span
// (an interval bucket, a window, the session).
struct BlockAckCounts {
    // Compressed bitmaps settled (also those without an acknowledged bit), plus Multi-STA
    // acknowledgements without bitmap.
    std::int64_t blockAcks = 0;
    std::int64_t delivered = 0;
    // Not delivered: a 0 below the highest 1 of a bitmap, plus every MPDU given up; less flushed.
    std::int64_t failed = 0;
    // Of the failed, those whose retransmission with the retry bit was captured afterwards.
    std::int64_t confirmedByRetry = 0;
    std::int64_t empty = 0;    // Block Acks without any acknowledged bit; they settle nothing
    std::int64_t captured = 0; // of the delivered, those the sensor decoded as data frames
    // Moved past by a Block Ack Request before a Block Ack settled them (also in `failed`).
    std::int64_t givenUp = 0;
    // Given up shortly before a disconnect: the AP dropped its queue. Neither delivered nor failed.
    std::int64_t flushed = 0;
    // Captured in the answered A-MPDU above the highest acknowledged bit; not settled.
    std::int64_t tailLost = 0;

    // The delivery rate of settled MPDUs, or too little traffic to give one.
    class Result {
    public:
        static Result rate(double fraction) { return Result(fraction); }
        static Result tooLittleTraffic() { return Result(std::nullopt); }

        bool isTooLittleTraffic() const { return !fraction_; }
        // delivered / (delivered + failed); none for too little traffic.
        std::optional<double> fraction() const { return fraction_; }

        friend bool operator==(const Result&, const Result&) = default;

    private:
        explicit Result(std::optional<double> fraction) : fraction_(fraction) {}
        std::optional<double> fraction_;
    };

    // captured / delivered; none when nothing was delivered.
    std::optional<double> captureShare() const;
    // tailLost / (delivered + failed); none when nothing was settled.
    std::optional<double> tailLostShare() const;

    // A rate needs `minimumBlockAcks` Block Acks and max(minimumMPDUs, 1) settled MPDUs, or enough
    // give-ups (at least `minimumGivenUp` when that is above 0, else any; never when
    // `withoutGivenUp`).
    Result result(std::int64_t minimumBlockAcks, std::int64_t minimumMPDUs, std::int64_t minimumGivenUp,
                  bool withoutGivenUp) const;

    // Field by field. Sums beyond the 64-bit range wrap around instead of stopping the analysis,
    // so that a difference still undoes a sum.
    BlockAckCounts& operator+=(const BlockAckCounts& other);
    BlockAckCounts& operator-=(const BlockAckCounts& other);
    friend BlockAckCounts operator+(BlockAckCounts a, const BlockAckCounts& b) { return a += b; }
    friend BlockAckCounts operator-(BlockAckCounts a, const BlockAckCounts& b) { return a -= b; }

    friend bool operator==(const BlockAckCounts&, const BlockAckCounts&) = default;
};

// The counts of one interval bucket; a direction without Block Ack traffic in it is absent.
struct BlockAckInterval {
    double start = 0; // bucket index times the configuration's interval
    std::map<Direction, BlockAckCounts> counts;

    friend bool operator==(const BlockAckInterval&, const BlockAckInterval&) = default;
};

// The stretch right after the client wakes from power save, while its AP sends what it held back.
struct WakeBurst {
    double time = 0; // the client's frame with the power-management bit clear after a doze
    double end = 0;  // time + wakeBurst, or earlier when the client dozed again
    double doze = 0; // how long the client dozed before this wake
    std::int64_t delivered = 0;  // downlink MPDUs settled as delivered inside the burst
    std::int64_t failed = 0;     // settled as failed or given up inside the burst, less flushed
    std::int64_t dataFrames = 0; // the AP's QoS data frames to the client (not EAPOL) captured
    std::int64_t retries = 0;    // of those, the frames with the retry bit

    static WakeBurst make(double time, double end, double doze) { return WakeBurst{time, end, doze}; }

    // failed / (delivered + failed); none when nothing was settled.
    std::optional<double> lossShare() const;

    friend bool operator==(const WakeBurst&, const WakeBurst&) = default;
};

// The client's association ID as its AP gave it, for finding the client's entries in the AP's
// Multi-STA Block Acks and triggers.
struct AssociationID {
    std::int64_t aid = 0;
    MACAddress client; // the address the (re)association response was sent to
    MACAddress ap;     // the AP that sent it
    // The AP, its affiliated links and their transmitted BSSIDs: frames of these carry this AID.
    std::set<MACAddress> transmitters;

    static AssociationID make(std::int64_t aid, MACAddress client, MACAddress ap,
                              const std::vector<MACAddress>& transmitters) {
        return AssociationID{aid, client, ap, {transmitters.begin(), transmitters.end()}};
    }

    // The AID for a frame from `transmitter`; none when it is absent or not one of ours.
    std::optional<std::int64_t> aidFor(std::optional<MACAddress> transmitter) const {
        if (!transmitter || !transmitters.contains(*transmitter)) return std::nullopt;
        return aid;
    }

    friend bool operator==(const AssociationID&, const AssociationID&) = default;
};

} // namespace veltrane
