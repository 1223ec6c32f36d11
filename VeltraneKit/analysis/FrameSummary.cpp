/*
 * Tallies frames by kind and flag, and keeps the times they came at as a short sorted list of
 * stretches. Each counted frame also passes its time to the stretches, which grow, merge or gain
 * an entry. A separate step unions the stretches of several summaries, so that time heard by more
 * than one counts once.
 */
#include "analysis/FrameSummary.hpp"

#include "decode/Frame.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// A NaN or infinite time is dropped, since it would break the ordering that the binary search
// relies on.
void FrameStretches::add(double time) {
    if (!std::isfinite(time)) return;
    // Most frames come in time order and fall in the last stretch or just past it.
    if (!stretches_.empty() && time >= stretches_.back().start && time <= stretches_.back().end + gap) {
        stretches_.back().end = std::max(stretches_.back().end, time);
        return;
    }
    // `next` is the first stretch that starts after `time`, so only it and the one before can take
    // the time in.
    auto next = std::upper_bound(stretches_.begin(), stretches_.end(), time,
                                 [](double t, const TimeWindow& s) { return t < s.start; });
    if (next != stretches_.begin() && time <= std::prev(next)->end + gap) {
        auto held = std::prev(next);
        held->end = std::max(held->end, time);
        // A late frame can bridge two stretches: with 0–100 and 1000–1200, time 500 extends the
        // first to 500, and 1000 is within 500 + 600, so they become 0–1200.
        if (next != stretches_.end() && next->start <= held->end + gap) {
            held->end = std::max(held->end, next->end);
            stretches_.erase(next);
        }
        return;
    }
    // The stretch before was already found out of reach, so moving this start back cannot bring
    // the two within `gap`.
    if (next != stretches_.end() && time >= next->start - gap) {
        next->start = time;
        return;
    }
    stretches_.insert(next, TimeWindow{time, time});
    if (stretches_.size() <= most) return;
    // Finds the shortest silence, the earliest on a tie; joining across it brings the list back to
    // `most`.
    std::size_t closest = 0;
    for (std::size_t i = 1; i + 1 < stretches_.size(); ++i)
        if (stretches_[i + 1].start - stretches_[i].end < stretches_[closest + 1].start - stretches_[closest].end)
            closest = i;
    stretches_[closest].end = stretches_[closest + 1].end;
    stretches_.erase(stretches_.begin() + std::ptrdiff_t(closest) + 1);
}

double FrameStretches::covered(std::span<const FrameStretches* const> all) {
    std::vector<TimeWindow> joined;
    for (const auto* one : all)
        if (one) joined.insert(joined.end(), one->stretches_.begin(), one->stretches_.end());
    std::sort(joined.begin(), joined.end(), [](const TimeWindow& a, const TimeWindow& b) { return a.start < b.start; });
    double seconds = 0;
    std::optional<TimeWindow> current;
    for (const auto& stretch : joined) {
        if (current && stretch.start <= current->end + gap) {
            current->end = std::max(current->end, stretch.end);
            continue;
        }
        if (current) seconds += current->duration();
        current = stretch;
    }
    // The loop adds a stretch only when the next one begins, so the last is added here; no
    // stretches give 0.
    return current ? seconds + current->duration() : seconds;
}

void FrameSummary::add(const Frame& frame) {
    frames += 1;
    switch (frame.kind()) {
    case Frame::Kind::management: management += 1; break;
    case Frame::Kind::control: control += 1; break;
    case Frame::Kind::data: data += 1; break;
    case Frame::Kind::extension: other += 1; break;
    }
    if (frame.retry) retries += 1;
    if (frame.kind() == Frame::Kind::data && frame.isProtected) protectedData += 1;
    if (frame.blockAckBitmap) blockAcks += 1;
    if (frame.eapol().eapolType) eapol += 1;
    if (frame.badFCS) badFCS += 1;
    firstTime = firstTime ? std::min(*firstTime, frame.time) : frame.time;
    lastTime = lastTime ? std::max(*lastTime, frame.time) : frame.time;
    stretches.add(frame.time);
    // Frames without a transmitter address are missing here, so these counts can sum to less than
    // `frames`.
    if (frame.ta) transmitters.mutate()[*frame.ta] += 1;
}

bool operator==(const FrameSummary& a, const FrameSummary& b) {
    return a.frames == b.frames && a.management == b.management && a.control == b.control && a.data == b.data &&
           a.other == b.other && a.retries == b.retries && a.protectedData == b.protectedData &&
           a.blockAcks == b.blockAcks && a.eapol == b.eapol && a.badFCS == b.badFCS && a.firstTime == b.firstTime &&
           a.lastTime == b.lastTime && a.stretches == b.stretches && *a.transmitters == *b.transmitters;
}

} // namespace veltrane
