#include "overview/Join.hpp"

#include "snapshot/TimeOrder.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace veltrane {

namespace {

// An exchange or a handshake, at the time it began.
struct Item {
    bool exchange = false;
    std::size_t index = 0;
    double time = 0;
};

// The exchanges, then the handshakes, in time order; on equal times the exchanges come first.
std::vector<Item> itemsOf(const std::vector<EAPExchange>& exchanges, const std::vector<KeyHandshake>& handshakes) {
    std::vector<Item> items;
    items.reserve(exchanges.size() + handshakes.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i) items.push_back({true, i, exchanges[i].start});
    for (std::size_t i = 0; i < handshakes.size(); ++i) items.push_back({false, i, handshakes[i].start});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return TimeOrder::before(a.time, b.time); });
    return items;
}

// An exchange is over once it succeeded or failed, or once the client or a disconnect by the AP cut
// its wait short; an AP that started over may still carry it on.
bool hasEnded(const EAPExchange& exchange) {
    using End = EAPExchange::Unanswered::End;
    if (exchange.outcome != EAPExchange::Outcome::incomplete) return true;
    if (!exchange.unanswered) return false;
    const auto end = exchange.unanswered->end;
    return end == End::clientRestart || end == End::clientDisconnect || end == End::apDisconnect;
}

double lastActivityOf(const EAPExchange& exchange) {
    if (exchange.end) return *exchange.end;
    if (!exchange.steps.empty()) return exchange.steps.back().end;
    return exchange.start;
}

struct Group {
    double start = 0;
    bool afterAssociation = false;
    std::vector<EAPExchange> exchanges;
    std::vector<KeyHandshake> handshakes;
    bool closed = false;
    // The latest end of its exchanges and the latest start of its handshakes; the start without any.
    std::optional<double> exchangesUntil;
    std::optional<double> handshakesFrom;

    double lastActivity() const {
        return std::max(exchangesUntil.value_or(start), handshakesFrom.value_or(start),
                        [](double a, double b) { return TimeOrder::before(a, b); });
    }
};

// The index of the first event not before `time`, by bisection over the link's time order: over
// the events' times taken out once when there are (`times`), else over the events themselves.
std::size_t firstEventFrom(const ChunkedList<Event>& events, const std::vector<double>* times, double time) {
    std::size_t low = 0;
    std::size_t high = events.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (TimeOrder::before(times ? (*times)[middle] : events[middle].time, time))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The associations before the items: for a time h, the last association (in event order) not later
// than h. The association times are sorted once, each carrying the latest place in event order
// among those up to it, so that an item finds its association by bisection; a flood of forged
// associations with a handshake after each costs no product of the two. A time that is no number
// is later than nothing and not later than anything.
class Associations {
public:
    explicit Associations(std::vector<double> times) : times_(std::move(times)) {
        for (std::size_t i = 0; i < times_.size(); ++i)
            if (!std::isnan(times_[i])) sorted_.emplace_back(times_[i], i);
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t latest = 0;
        for (auto& [time, place] : sorted_) place = latest = std::max(latest, place);
    }

    std::optional<double> before(double h) const {
        if (std::isnan(h)) return std::nullopt;
        const auto end = std::upper_bound(sorted_.begin(), sorted_.end(), h,
                                          [](double time, const auto& entry) { return time < entry.first; });
        if (end == sorted_.begin()) return std::nullopt;
        return times_[std::prev(end)->second];
    }

private:
    std::vector<double> times_; ///< in event order
    std::vector<std::pair<double, std::size_t>> sorted_; ///< (time, the latest place up to it), by time
};

bool endsKeys(const Event::Kind& kind) {
    return kind.is<Event::Kind::Deauthentication>() || kind.is<Event::Kind::Disassociation>() ||
           kind.is<Event::Kind::EapolKey>();
}

bool isM4(const Event::Kind& kind) {
    const auto* key = kind.as<Event::Kind::EapolKey>();
    return key && key->message == EapolKeyMessage::m4;
}

} // namespace

std::vector<Join> Join::joins(const ChunkedList<Event>& events, const std::vector<EAPExchange>& exchanges,
                              const std::vector<KeyHandshake>& handshakes) {
    std::vector<double> times;
    std::vector<double> eventTimes;
    eventTimes.reserve(events.size());
    for (const auto& event : events) {
        eventTimes.push_back(event.time);
        if (const auto* response = event.kind.as<Event::Kind::AssociationResponse>(); response && response->status == 0)
            times.push_back(event.time);
    }
    const Associations associations(std::move(times));

    std::vector<Group> groups;
    for (const auto& item : itemsOf(exchanges, handshakes)) {
        const double h = item.time;
        const std::optional<double> a = associations.before(h);

        bool begins = groups.empty();
        double start = a.value_or(h);
        bool afterAssociation = a.has_value();
        if (!groups.empty()) {
            const Group& last = groups.back();
            if (a && *a > last.start) {
                begins = true;
            } else if ((item.exchange && !last.exchanges.empty() && hasEnded(last.exchanges.back())) || last.closed ||
                       h - last.lastActivity() > 60) {
                begins = true;
                start = h;
                afterAssociation = false;
            }
        }
        if (begins) {
            groups.emplace_back();
            groups.back().start = start;
            groups.back().afterAssociation = afterAssociation;
        }

        Group& group = groups.back();
        if (item.exchange) {
            const auto& exchange = exchanges[item.index];
            group.exchanges.push_back(exchange);
            const double until = lastActivityOf(exchange);
            if (!group.exchangesUntil || TimeOrder::before(*group.exchangesUntil, until)) group.exchangesUntil = until;
        } else {
            const auto& handshake = handshakes[item.index];
            group.handshakes.push_back(handshake);
            if (!group.handshakesFrom || TimeOrder::before(*group.handshakesFrom, handshake.start))
                group.handshakesFrom = handshake.start;
            if (handshake.completed() || handshake.ended) group.closed = true;
        }
    }

    std::vector<Join> result;
    result.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto& group = groups[g];
        const std::optional<double> next = g + 1 < groups.size() ? std::optional(groups[g + 1].start) : std::nullopt;
        Join join;
        join.start = group.start;
        const bool eap = !group.exchanges.empty();
        join.kind = group.afterAssociation ? (eap ? Kind::login : Kind::join) : (eap ? Kind::reauthentication : Kind::rekey);
        join.segments = segmentsWith(group.start, group.exchanges, group.handshakes, events, &eventTimes, next);
        join.outcome = outcomeOf(group.exchanges, group.handshakes, join.segments, next.has_value());
        join.exchanges = std::move(group.exchanges);
        join.handshakes = std::move(group.handshakes);
        result.push_back(std::move(join));
    }
    return result;
}

std::vector<Join::Segment> Join::segmentsOf(double start, const std::vector<EAPExchange>& exchanges,
                                          const std::vector<KeyHandshake>& handshakes,
                                          const ChunkedList<Event>& events, std::optional<double> next) {
    return segmentsWith(start, exchanges, handshakes, events, nullptr, next);
}

std::vector<Join::Segment> Join::segmentsWith(double start, const std::vector<EAPExchange>& exchanges,
                                            const std::vector<KeyHandshake>& handshakes,
                                            const ChunkedList<Event>& events, const std::vector<double>* times,
                                            std::optional<double> next) {
    std::vector<Segment> segments;
    double cursor = start;
    // The AP's stretch up to `t`. The cursor moves with it, so that a step that ends before it
    // began can never reach back over the stretch.
    const auto gap = [&](double t) {
        if (cursor < t) {
            segments.push_back({Part::ap, cursor, t, std::nullopt});
            cursor = t;
        }
    };
    // A stretch from the later of the cursor and `from`, up to `to`.
    const auto add = [&](Part part, double from, double to, std::optional<EAPExchange::Step> step) {
        gap(from);
        const double s = std::max(cursor, from);
        if (s < to) segments.push_back({part, s, to, std::move(step)});
        cursor = std::max(cursor, to);
    };

    const auto items = itemsOf(exchanges, handshakes);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto& item = items[k];
        if (item.exchange) {
            for (const auto& step : exchanges[item.index].steps) {
                const Part part = step.kind == EAPExchange::Step::Kind::client   ? Part::client
                                  : step.kind == EAPExchange::Step::Kind::radius ? Part::radius
                                                                                 : Part::unanswered;
                add(part, step.start, step.end, step);
            }
            continue;
        }
        const auto& handshake = handshakes[item.index];
        const double limit = k + 1 < items.size() ? items[k + 1].time
                                                  : next.value_or(std::numeric_limits<double>::infinity());
        std::optional<double> m4;
        std::optional<double> lastKeyOrDisconnect;
        for (std::size_t i = firstEventFrom(events, times, handshake.start);
             i < events.size() && TimeOrder::before(events[i].time, limit); ++i) {
            const auto& kind = events[i].kind;
            if (!m4 && isM4(kind)) m4 = events[i].time;
            if (endsKeys(kind)) lastKeyOrDisconnect = events[i].time;
        }
        if (handshake.completed() && m4)
            add(Part::keys, handshake.start, *m4, std::nullopt);
        else
            add(handshake.ended ? Part::keysFailed : Part::keys, handshake.start,
                lastKeyOrDisconnect.value_or(handshake.start), std::nullopt);
    }
    return segments;
}

Join::Outcome Join::outcomeOf(const std::vector<EAPExchange>& exchanges, const std::vector<KeyHandshake>& handshakes,
                            const std::vector<Segment>& segments, bool later) {
    using End = EAPExchange::Unanswered::End;
    if (std::any_of(exchanges.begin(), exchanges.end(),
                    [](const EAPExchange& e) { return e.outcome == EAPExchange::Outcome::failure; }))
        return Outcome::failed;
    if (!handshakes.empty()) {
        const auto& last = handshakes.back();
        if (last.completed()) {
            const bool slow = std::any_of(segments.begin(), segments.end(), [](const Segment& s) {
                return (s.part == Part::radius && s.end - s.start >= 1.0) || s.part == Part::unanswered;
            });
            return slow ? Outcome::slow : Outcome::complete;
        }
        if (last.stoppedAfterM2() || last.stoppedAfterM3() || last.endedByDisconnect || last.ended)
            return Outcome::failed;
        return later ? Outcome::failed : Outcome::going;
    }
    if (!exchanges.empty()) {
        const auto& wait = exchanges.back().unanswered;
        const bool waiting = !wait || wait->end == End::apRestart || wait->end == End::apDisconnect;
        return !later && waiting ? Outcome::going : Outcome::failed;
    }
    return later ? Outcome::failed : Outcome::going;
}

double Join::end() const { return segments.empty() ? start : segments.back().end; }

double Join::time(Part part) const {
    double total = 0;
    for (const auto& segment : segments)
        if (segment.part == part) total += segment.end - segment.start;
    return total;
}

std::vector<double> Join::radiusLatencies() const {
    std::vector<double> latencies;
    for (const auto& exchange : exchanges)
        latencies.insert(latencies.end(), exchange.radiusLatencies.begin(), exchange.radiusLatencies.end());
    return latencies;
}

std::optional<double> Join::keysDuration() const {
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment)
        if (segment->part == Part::keys) return segment->end - segment->start;
    return std::nullopt;
}

} // namespace veltrane
