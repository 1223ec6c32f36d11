/*
 * Keeps a client's small counters: frames sent and acknowledgements received in each second, EAPOL
 * retries and block-ack requests, and a throughput estimate that makes up for frames the capture
 * missed. The first two are fed frame by frame and hold state, while Throughput is computed in one
 * go from a direction's metrics. The JSON functions read strictly, so a missing or null field
 * throws and does not become a zero.
 */
#include "analysis/LinkCounters.hpp"

#include "analysis/RequiredJSON.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "analysis/LinkMetrics.hpp"
#include "decode/Frame.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

// Control frames are type 1, so these are 16 plus the subtype: 13, 9 and 8.
static constexpr std::int64_t ackType = 29;
static constexpr std::int64_t blockAckType = 25;
static constexpr std::int64_t blockAckRequestType = 24;
// A block-ack request repeated within this many seconds for the same TID and side is one request.
static constexpr double requestRepeatWindow = 1.0;

static bool contains(const std::set<MACAddress>& clients, const std::optional<MACAddress>& address) {
    return address && clients.contains(*address);
}

void ClientActivity::add(const Frame& frame, const std::set<MACAddress>& clients) {
    if (!frame.ra || frame.ra->isGroup()) return;
    const bool toClient = clients.contains(*frame.ra);
    // A plain ack carries no transmitter address, so acknowledgements are credited by their
    // receiver alone. Frames between two of the client's own addresses count as neither kind
    // unless they are acknowledgements.
    const bool acknowledgement = (frame.typeSubtype == ackType || frame.typeSubtype == blockAckType) && toClient;
    const bool sent = !acknowledgement && contains(clients, frame.ta) && !toClient;
    if (!acknowledgement && !sent) return;
    const auto second = IntervalBuckets::index(frame.time, 1.0);
    if (!second) return;
    auto& counts = seconds[*second];
    if (acknowledgement) counts.acknowledged += 1;
    else counts.sent += 1;
}

// Sums the seconds that begin in [start, end), sent first and acknowledged second. From 10.5 to 13
// these are 11 and 12; second 10 began too early and is left out whole.
std::pair<std::int64_t, std::int64_t> ClientActivity::totals(double start, double end) const {
    std::pair<std::int64_t, std::int64_t> sums{0, 0};
    auto it = seconds.begin();
    // Seconds are bucket indexes, which stay well inside the integer range.
    if (start > IntervalBuckets::indexLimit) return sums;
    // Converting a double outside the integer range is undefined, so a start below the limit skips
    // the conversion and begins at the first entry.
    if (start > -IntervalBuckets::indexLimit) it = seconds.lower_bound(static_cast<std::int64_t>(std::ceil(start)));
    for (; it != seconds.end(); ++it) {
        const auto s = static_cast<double>(it->first);
        if (!(s < end)) break;
        // A NaN start passes both checks above; this test then rejects every second and the sums
        // stay zero.
        if (!(start <= s)) continue;
        sums.first += it->second.sent;
        sums.second += it->second.acknowledged;
    }
    return sums;
}

void SetupFrames::add(const Frame& frame, const std::set<MACAddress>& clients) {
    if (!frame.ta || !frame.ra) return;
    const bool fromClient = clients.contains(*frame.ta);
    if (!fromClient && !clients.contains(*frame.ra)) return;

    if (frame.kind() == Frame::Kind::data && frame.retry && frame.eapol().eapolType) {
        // The return keeps an EAPOL retry out of the block-ack requests below.
        eapolRetries.mutate().push_back({frame.time, fromClient});
        return;
    }
    if (frame.typeSubtype != blockAckRequestType || !frame.blockAckTID) return;
    const auto tid = *frame.blockAckTID;
    const auto& requests = *blockAckRequests;
    const auto newest = std::find_if(requests.rbegin(), requests.rend(), [&](const Request& r) {
        return r.fromClient == fromClient && r.tid == tid;
    });
    // The window runs from the last request kept, and a dropped repeat does not extend it. Of
    // requests at 0, 0.6 and 1.2, the second is dropped and the third is kept.
    if (newest != requests.rend() && frame.time - newest->time < requestRepeatWindow) return;
    blockAckRequests.mutate().push_back({frame.time, fromClient, tid});
}

// Scales the mean frame size up to the frames that were probably sent. With 100 data frames, 10
// retries, 150,000 bytes, 20 gaps and 5 given up, unique is 90, missed 15 and mpdus 105, so bytes
// is 1,500 * 105 = 157,500 and decoded 90 / 105, about 0.86.
std::optional<Throughput> Throughput::make(const DirectionMetrics& metrics, std::int64_t givenUp) {
    if (metrics.dataFrames <= 0) return std::nullopt;
    const double frames = static_cast<double>(metrics.dataFrames);
    const double unique = std::max(frames - static_cast<double>(metrics.retries), 0.0);
    const double missed = static_cast<double>(metrics.sequenceGaps) - static_cast<double>(givenUp);
    // More frames given up than gaps makes missed negative; the maximum then keeps mpdus at
    // unique, so decoded cannot exceed 1.
    const double mpdus = std::max(unique, unique + missed);
    Throughput result;
    result.bytes = static_cast<double>(metrics.dataBytes) / frames * mpdus;
    // If every frame was a retry and none was missed, mpdus is 0, and 1 stands in for the
    // division.
    result.decoded = mpdus > 0 ? unique / mpdus : 1;
    result.mpdus = mpdus;
    return result;
}

double Throughput::mbps(double duration) const {
    // The negated test also catches a NaN duration. Otherwise 157,500 bytes in 0.5 s give 2.52.
    if (!(duration > 0)) return 0;
    return bytes * 8 / duration / 1'000'000;
}

// Returns a reference into j, which must outlive its use. A null value is reported as a missing
// key.
static const nlohmann::json& requiredField(const nlohmann::json& j, const char* what, const char* key) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("expected {} object", what));
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    return *it;
}

using requiredjson::integer;
using requiredjson::number;

void to_json(nlohmann::json& j, const ClientActivity::Second& second) {
    j = nlohmann::json{{"sent", second.sent}, {"acknowledged", second.acknowledged}};
}

void from_json(const nlohmann::json& j, ClientActivity::Second& second) {
    constexpr const char* what = "an activity second";
    // Fields are read into a local first, so a throw halfway leaves the caller's object unchanged.
    ClientActivity::Second decoded;
    decoded.sent = integer(requiredField(j, what, "sent"), "sent");
    decoded.acknowledged = integer(requiredField(j, what, "acknowledged"), "acknowledged");
    second = decoded;
}

void to_json(nlohmann::json& j, const Throughput& throughput) {
    j = nlohmann::json{{"bytes", throughput.bytes}, {"decoded", throughput.decoded}, {"mpdus", throughput.mpdus}};
}

void from_json(const nlohmann::json& j, Throughput& throughput) {
    constexpr const char* what = "a throughput";
    // Assigned to the caller's object only after all three fields were read, as for an activity
    // second.
    Throughput decoded;
    decoded.bytes = number(requiredField(j, what, "bytes"), "bytes");
    decoded.decoded = number(requiredField(j, what, "decoded"), "decoded");
    decoded.mpdus = number(requiredField(j, what, "mpdus"), "mpdus");
    throughput = decoded;
}

} // namespace veltrane
