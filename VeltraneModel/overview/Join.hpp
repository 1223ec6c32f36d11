#pragma once

// One time the client proved itself to the network, as the joins view draws it: a login (EAP
// after an association), a join (keys only after an association), a reauthentication (EAP without
// a new association) or a rekey (keys only). Made from the client link's EAP exchanges, key
// handshakes and events. A join is cut into timed segments that say who was at work from its start
// to its last step: the AP, the client, the RADIUS server, nobody (an unanswered request) or the
// key exchange; segments never overlap. Not one join a handshake: an association opens a join and
// its login and handshakes stay in it, until the keys complete, an exchange ends and another
// begins, or a minute passes without activity.

#include "decode/base/ChunkedList.hpp"
#include "events/EAPExchanges.hpp"
#include "events/Event.hpp"
#include "events/KeyHandshakes.hpp"

#include <optional>
#include <vector>

namespace veltrane {

struct Join {
    enum class Kind { login, join, reauthentication, rekey };
    enum class Outcome { complete, slow, failed, going };
    // Who a segment belongs to.
    enum class Part { ap, client, radius, unanswered, keys, keysFailed };

    struct Segment {
        Part part = Part::ap;
        double start = 0;
        double end = 0; ///< always later than start
        std::optional<EAPExchange::Step> step; ///< none for ap, keys and keysFailed
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    double start = 0; ///< the association before it, else its first exchange or handshake
    Kind kind = Kind::rekey;
    Outcome outcome = Outcome::going;
    std::vector<EAPExchange> exchanges;  ///< in time order
    std::vector<KeyHandshake> handshakes; ///< in time order
    std::vector<Segment> segments;        ///< in time order

    // The joins of a link, in time order; `events` in the link's order.
    static std::vector<Join> joins(const ChunkedList<Event>& events, const std::vector<EAPExchange>& exchanges,
                                   const std::vector<KeyHandshake>& handshakes);
    // The segments of one join from `start`; `next` is the following join's start.
    static std::vector<Segment> segmentsOf(double start, const std::vector<EAPExchange>& exchanges,
                                         const std::vector<KeyHandshake>& handshakes, const ChunkedList<Event>& events,
                                         std::optional<double> next);
    // The same, with the events' times taken out once for a list of joins.
    static std::vector<Segment> segmentsWith(double start, const std::vector<EAPExchange>& exchanges,
                                             const std::vector<KeyHandshake>& handshakes,
                                             const ChunkedList<Event>& events, const std::vector<double>* times,
                                             std::optional<double> next);
    static Outcome outcomeOf(const std::vector<EAPExchange>& exchanges, const std::vector<KeyHandshake>& handshakes,
                           const std::vector<Segment>& segments, bool later);

    // The end of the last segment, the start without any.
    double end() const;
    double duration() const { return end() - start; }
    // The time the segments of one part take together.
    double time(Part part) const;
    // Every exchange's RADIUS latencies, exchange after exchange.
    std::vector<double> radiusLatencies() const;
    // The length of the last keys segment; none without one (failed key segments do not count).
    std::optional<double> keysDuration() const;

    friend bool operator==(const Join&, const Join&) = default;
};

} // namespace veltrane
