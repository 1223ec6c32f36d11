#pragma once

// When an AP renews its group key it sends every station message 1 of the group key handshake and
// resends it while no answer comes; a station that keeps silent is disconnected. The tracker
// recognises these messages on the client's link (decoded group messages 1, or protected data
// frames to the client with an encrypted body long enough for one), groups them per TID into runs
// of resends, marks which of them the client acknowledged at the link layer and which it followed
// with a data frame of its own, and when the AP disconnects the client keeps a series of the run
// that went before, so that a disconnect after an unanswered renewal can be told.
//
// The session analyzer owns one for the client and feeds it, on its one task, every frame the
// client's link analyzer placed on the link, and the client's disconnects by the AP.

#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/KeyAcks.hpp"
#include "events/ReauthRequests.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

struct Frame;

class GroupKeyRequests {
public:
    // The record of one request; `length` is -1 for a decoded, unencrypted group message 1.
    using Request = ReauthRequests::Request;
    // Per TID (an absent TID is a key of its own) the current run of requests, oldest first.
    using Runs = std::map<std::optional<std::int64_t>, std::vector<Request>>;

    // The run of requests that went before a disconnect by the AP.
    struct Series {
        double first = 0;               ///< time of the first request counted
        double last = 0;                ///< time of the last request counted
        std::int64_t count = 0;         ///< requests counted
        std::int64_t acknowledged = 0;  ///< of them, acknowledged by the client
        std::int64_t answered = 0;      ///< of them, followed by a client data frame within 0.1 s
        std::optional<std::int64_t> length; ///< body of the first request; none for a decoded message 1
        std::optional<std::int64_t> tid;    ///< of the first request

        friend bool operator==(const Series&, const Series&) = default;
    };

    // What the request waiting for its ACK is: its run's TID and the time of the run's last request.
    struct WaitTag {
        std::optional<std::int64_t> tid;
        double time = 0;
        friend bool operator==(const WaitTag&, const WaitTag&) = default;
    };

    struct State {
        Runs runs;
        AckWait<WaitTag> waiting;                  ///< per capture radio
        std::map<double, Series> beforeDisconnect; ///< keyed by the disconnect's time

        friend bool operator==(const State&, const State&) = default;
    };

    // One frame of the link heard by `radio`; `clients` are the client's addresses and `ctsWindow`
    // the longest TSF distance, in microseconds, from a request to its ACK.
    void add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio,
             std::int64_t ctsWindow);

    // A disconnect of the client by `ap` at `at`: keeps the series of that AP's latest run before
    // then in `beforeDisconnect`[`at`], replacing one noted at the same time; nothing without one.
    void note(MACAddress ap, double at);

    // For each run, its requests earlier than `at` and at most 30 s before it (possibly none).
    static Runs recentRuns(const Runs& runs, double at);

    const std::map<double, Series>& beforeDisconnect() const { return state->beforeDisconnect; }

    Indirect<State> state;

    friend bool operator==(const GroupKeyRequests& a, const GroupKeyRequests& b) { return *a.state == *b.state; }
};

// "first", "last", "count", "acknowledged", "answered" required; "length" and "tid" left out when
// empty and optional when reading.
void to_json(nlohmann::json& j, const GroupKeyRequests::Series& series);
void from_json(const nlohmann::json& j, GroupKeyRequests::Series& series);

} // namespace veltrane
