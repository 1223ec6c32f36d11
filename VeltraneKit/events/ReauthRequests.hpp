#pragma once

// On an established 802.1X connection the AP reauthenticates the client now and then with an EAP
// request inside the encrypted link. The capture cannot read it but can recognise it: a protected
// data frame from the AP to the client with an encrypted body of at most 43 bytes. The tracker
// records these short frames, notes which the client acknowledged at the link layer and whether
// the client sent anything right after, and summarises them as a series: a run of requests the
// client heard but did not answer, resent by the AP at growing intervals.
//
// A plain value inside one link's state, fed every frame of the link on the analysis task.

#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/KeyAcks.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

struct Frame;

class ReauthRequests {
public:
    // One short protected data frame from the AP to the client.
    struct Request {
        double time = 0;                      ///< capture time of the frame
        MACAddress ap;                        ///< the frame's transmitter
        std::optional<std::int64_t> tid;      ///< the frame's TID
        std::int64_t length = 0;              ///< encrypted body, bytes
        std::optional<std::int64_t> sequence; ///< the frame's sequence number
        bool acknowledged = false;            ///< an ACK from the client followed within the CTS window
        bool clientSent = false;              ///< the client sent a data frame 0 to 0.1 s after it

        friend bool operator==(const Request&, const Request&) = default;
    };

    // A run of requests of one AP and TID that the client heard and left unanswered.
    struct Series {
        double first = 0;             ///< time of the run's first request
        double last = 0;              ///< time of its last request
        std::int64_t count = 0;       ///< requests in the run
        std::int64_t unanswered = 0;  ///< acknowledged and not followed by a client frame
        std::optional<std::int64_t> tid; ///< of the first request
        std::int64_t length = 0;      ///< body length of the first request, bytes
        double firstGap = 0;          ///< first gap of at least 1 s between requests; 0 without one
        double longestGap = 0;        ///< longest such gap; 0 without one

        // The series of one run (requests of one AP and TID in time order) as it stands at `at`;
        // none for an empty run, a run older than a minute, too few unanswered requests, or gaps
        // that did not grow.
        static std::optional<Series> make(const std::vector<Request>& run, double at);

        friend bool operator==(const Series&, const Series&) = default;
    };

    // The runs `series` makes of requests taken one by one in list order, each grown as its
    // requests come: after every request the latest series is at hand, so that the disconnects
    // of one join can share a single pass over the requests before them. Fed only requests whose
    // time is a number.
    class Runs {
    public:
        void add(const Request& request);
        // The series whose last request is the latest, among the runs so far, as they stand at `at`.
        std::optional<Series> latest(double at) const;

    private:
        struct Run {
            Series series; ///< as far as the run goes, whether or not it makes one
            std::int64_t gaps = 0;
        };
        // Latest last request first; of runs that end together, the one begun first.
        struct Later {
            bool operator()(const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) const {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            }
        };

        std::vector<Run> runs_;
        std::map<std::optional<std::int64_t>, std::size_t> newest_; ///< TID -> index into runs_
        // (last request, index into runs_) of the runs that make a series if young enough: the
        // age of a run only grows with `at`, so the first of them is the only one to ask.
        std::set<std::pair<double, std::size_t>, Later> series_;
    };

    explicit ReauthRequests(std::int64_t ctsWindow = 200) : ctsWindow(ctsWindow) {}

    // One frame of the link heard by `radio`; `clients` are the client's addresses.
    void add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio);

    // The series of `ap` whose last request is the latest, among the requests strictly between
    // `from` and `until`; none when no run makes a series.
    static std::optional<Series> series(MACAddress ap, const std::vector<Request>& requests, double until,
                                        double from);

    // Every recognised request, in frame order; never pruned, so boxed.
    Indirect<std::vector<Request>> requests;
    std::int64_t ctsWindow; ///< microseconds; fixed when the link state is made
    AckWait<std::size_t> waiting; ///< tag: index into requests

    friend bool operator==(const ReauthRequests& a, const ReauthRequests& b) {
        return *a.requests == *b.requests && a.ctsWindow == b.ctsWindow && a.waiting == b.waiting;
    }
};

// "first", "last", "count", "unanswered", "tid" (left out when empty, optional), "length",
// "firstGap", "longestGap"; every key but "tid" required.
void to_json(nlohmann::json& j, const ReauthRequests::Series& series);
void from_json(const nlohmann::json& j, ReauthRequests::Series& series);

} // namespace veltrane
