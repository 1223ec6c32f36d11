#include "analysis/BlockAckFlowState.hpp"

#include <algorithm>

namespace veltrane {

bool FlowState::isBelowFloor(std::int64_t sequence) const { return floor && Sequence::isAhead(*floor, sequence); }

bool FlowState::isBridged(double now, double timeout) const {
    if (!lastTime || acks.empty()) return false;
    double previous = *lastTime;
    for (const auto& ack : acks) {
        if (ack.time - previous > timeout) return false;
        previous = ack.time;
    }
    return now - previous <= timeout;
}

std::optional<std::int64_t> FlowState::advance(std::int64_t start) const {
    if (!next || !lastStart || acks.empty()) return std::nullopt;
    const auto n = Sequence::distance(start, *next);
    if (n == 0) return std::nullopt;
    const auto c = window();
    const auto cap = std::max<std::int64_t>(Sequence::modulus - c, 0);
    std::int64_t capacity = 0;
    for (const auto& ack : acks) {
        capacity += ack.all ? c : 1;
        if (capacity >= cap) {
            capacity = cap;
            break;
        }
    }
    if (capacity >= n && Sequence::distance(start, *lastStart) <= Sequence::modulus - c) return n;
    return std::nullopt;
}

template <class Container>
static void keepOnly(Container& container, std::int64_t start, std::int64_t below, std::int64_t ahead) {
    erase_if(container, [&](const auto& element) {
        std::int64_t s;
        if constexpr (requires { element.first; }) s = element.first;
        else s = element;
        const auto back = Sequence::distance(start, s);
        return !((back >= 1 && back <= below) || Sequence::distance(s, start) < ahead);
    });
}

void FlowState::prune(std::int64_t start, std::int64_t distance) {
    const auto below = window();
    const auto ahead = std::min<std::int64_t>(Sequence::modulus - distance - below, 2048);
    keepOnly(outcome, start, below, ahead);
    keepOnly(confirmed, start, below, ahead);
    keepOnly(lostAt, start, below, ahead);
    keepOnly(tailLost, start, below, ahead);
    keepOnly(captured, start, below, ahead);
}

void FlowState::reset() {
    outcome.clear();
    confirmed.clear();
    lostAt.clear();
    tailLost.clear();
    if (lastTime) {
        const double since = *lastTime;
        erase_if(captured, [&](const auto& entry) { return !(entry.second > since); });
    }
    counting = false;
    floor.reset();
    next.reset();
    nextTime.reset();
}

void FlowState::recordSent(std::int64_t sequence, const CaptureClock& clock, bool eapol) {
    captured[sequence] = clock.time;
    if (eapol) return;
    if (sent.size() >= maximumSent) sent.clear();
    sent.push_back({sequence, clock});
}

} // namespace veltrane
