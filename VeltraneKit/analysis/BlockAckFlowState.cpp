/*
 * Holds what one flow knows about its sequence numbers: how they were settled, which were captured
 * or lost, and where the window stands. SequenceOutcomes stores outcomes as runs that set splits
 * and rejoins. On FlowState, isBridged and advance judge whether acknowledgements without bitmap
 * explain a window move; prune then drops numbers far from the new start, and reset starts over
 * when the evidence breaks off.
 */
#include "analysis/BlockAckFlowState.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <stdexcept>

namespace veltrane {

const SequenceOutcomes::Run* SequenceOutcomes::find(std::int64_t sequence) const {
    // Only the run before the first one that starts above the number can hold it. With runs 5-9
    // and 12-20, number 10 finds 5-9, which ends too early, so the result is null.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), sequence,
                                        [](std::int64_t s, const Run& run) { return s < run.first; });
    if (after == runs_.begin() || std::prev(after)->last < sequence) return nullptr;
    return &*std::prev(after);
}

std::optional<bool> SequenceOutcomes::delivered(std::int64_t sequence) const {
    if (const auto* run = find(sequence)) return run->delivered != 0;
    return std::nullopt;
}

bool SequenceOutcomes::at(std::int64_t sequence) const {
    const auto* run = find(sequence);
    if (!run) throw std::out_of_range("SequenceOutcomes::at: number not settled");
    return run->delivered != 0;
}

void SequenceOutcomes::set(std::int64_t sequence, bool delivered) {
    assert(sequence >= 0 && sequence < Sequence::modulus && "sequence number out of range");
    const auto s = static_cast<std::uint16_t>(sequence);
    const Run single{s, s, delivered};
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), sequence,
                                        [](std::int64_t v, const Run& run) { return v < run.first; });
    auto at = static_cast<std::size_t>(after - runs_.begin());
    if (at > 0 && runs_[at - 1].last >= s) {
        // Split the run holding the number around it.
        --at;
        const Run held = runs_[at];
        if (static_cast<bool>(held.delivered) == delivered) return;
        runs_[at] = single;
        // With 10-20 delivered and 15 now failed, 16-20 goes in first, while `at` still names the
        // single entry; 10-14 then shifts that entry by one, hence the increment.
        if (s < held.last)
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                         Run{static_cast<std::uint16_t>(s + 1), held.last, held.delivered});
        if (held.first < s) {
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at),
                         Run{held.first, static_cast<std::uint16_t>(s - 1), held.delivered});
            ++at;
        }
    } else {
        runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at), single);
    }
    const auto joins = [&](std::size_t low) {
        return runs_[low].last + 1 == runs_[low + 1].first && runs_[low].delivered == runs_[low + 1].delivered;
    };
    // The upper neighbour is merged first, since erasing it leaves `at` valid for the lower merge.
    // Setting 10 between 5-9 and 11-14 gives 10-14, then 5-14.
    if (at + 1 < runs_.size() && joins(at)) {
        runs_[at].last = runs_[at + 1].last;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
    if (at > 0 && joins(at - 1)) {
        runs_[at - 1].last = runs_[at].last;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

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
    // With a window of 64, one ack of a whole A-MPDU and three single ones explain a move of 67,
    // but not of 68.
    for (const auto& ack : acks) {
        capacity += ack.all ? c : 1;
        if (capacity >= cap) {
            capacity = cap;
            break;
        }
    }
    // A start less than one window behind the last one is refused, because modulo 4096 it looks
    // like a very long move forward.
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
    // Numbers kept behind the previous start must not pass for numbers ahead after wrapping: with
    // a window of 64 and a move of 3000, only 1032 numbers from the new start on are kept.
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
    // The next bitmap with a set bit now picks a new floor; the largest bitmap size stays known.
    counting = false;
    floor.reset();
    next.reset();
    nextTime.reset();
}

void FlowState::recordSent(std::int64_t sequence, const CaptureClock& clock, bool eapol) {
    captured[sequence] = clock.time;
    if (eapol) return;
    // A full list is emptied as a whole, so the newest number then stands alone in it.
    if (sent.size() >= maximumSent) sent.clear();
    sent.push_back({sequence, clock});
}

} // namespace veltrane
