/*
 * Carries each decoded frame of a live session to the analyzer and the plan. Unfocused frames go
 * straight through, while focused ones first pass the plan's Frame event and then the reorder
 * buffer, which hands back through `released` what may be analyzed. A capture's stats line marks
 * its radio's time in that buffer, but only once the decoder has reached the line's written count;
 * until then it waits in pendingStats for takeFrame to complete it. drainOrder gives the analyzer
 * whatever is still held.
 */
#include "live/runner/LiveSessionRunner.hpp"

#include <algorithm>

namespace veltrane {

namespace {

// The order's radios follow the running captures, so that a radio whose capture stopped holds
// nothing back; checked without allocating, since this runs for every frame.
template <class Captures>
void followCaptures(ReorderBuffer& order, const Captures& captures) {
    // Equal sizes plus every capture found prove the two sets equal; unset radios fall through to
    // the rebuild.
    if (order.radios && order.radios->size() == captures.size() &&
        std::all_of(captures.begin(), captures.end(),
                    [&](const auto& entry) { return order.radios->contains(entry.first); }))
        return;
    std::set<Radio> radios;
    for (const auto& entry : captures) radios.insert(entry.first);
    order.setRadios(radios);
}

} // namespace

void LiveSession::Runner::takeFrame(LiveSession::Message::Frame&& message, bool focused, FrameOrder& frames,
                                    const PlanStep& step) {
    const Radio radio = message.radio;
    const auto running = captures.find(radio);
    const bool current = running != captures.end() && running->second.generation == message.generation;
    // A late frame of a replaced capture must not count: its 5000 would satisfy a new capture's
    // stats line of 40 written.
    if (current) decoded[radio] = message.decoded;

    if (!focused) {
        analyzer.add(message.frame, radio);
        step(LivePlan::Event::Analyzed{radio, std::move(message.frame)});
        return;
    }

    ++frames.secondFrames[radio];
    const double now = session.clock->now();
    // How long ago, on this computer's clock, the frame was on the air.
    const double lag = now - metadata.clock.macTime(message.frame.time);
    // Keeps the largest lag per radio: 0.2, 0.5, 0.3 leaves 0.5. The first is stored as it is,
    // even when negative.
    const auto [slot, fresh] = frames.secondLag.try_emplace(radio, lag);
    if (!fresh) slot->second = std::max(slot->second, lag);

    step(LivePlan::Event::Frame{radio, message.frame});

    followCaptures(frames.order, captures);
    auto& released = frames.released;
    const auto collect = [&](RadioFrame& frame) { released.push_back(std::move(frame)); };
    frames.order.add(RadioFrame{radio, std::move(message.frame)}, collect);
    // A stats line that waited for the decoder: these records complete it.
    // (The plan's step may have restarted the capture meanwhile.)
    const auto stillRunning = captures.find(radio);
    // Comes after the add, so this frame is in the order before the mark. With 120 written, the
    // frame at 119 leaves the line waiting and the one at 120 marks it.
    if (const auto pending = pendingStats.find(radio);
        pending != pendingStats.end() && message.decoded >= pending->second.written &&
        stillRunning != captures.end() && stillRunning->second.generation == message.generation) {
        const double time = pending->second.time;
        pendingStats.erase(pending);
        frames.order.mark(radio, time, collect);
    }
    analyzeReleased(frames, step);
    step(LivePlan::Event::FramesTaken{});
}

void LiveSession::Runner::orderStatus(Radio radio, const CaptureStatus& status, std::int64_t generation, bool focused,
                                      FrameOrder& frames, const PlanStep& step) {
    if (!focused) return;
    const auto* line = std::get_if<CaptureStatus::Stats>(&status.value);
    if (!line || !line->stats.time || !line->stats.written) return;
    const auto running = captures.find(radio);
    if (running == captures.end() || running->second.generation != generation) return;
    const double time = *line->stats.time;
    const std::int64_t written = *line->stats.written;

    const auto reached = decoded.find(radio);
    // A radio with no decoded frame counts as 0, so a line with 0 written marks at once.
    if ((reached == decoded.end() ? 0 : reached->second) < written) {
        // A newer line replaces the one waiting, so a radio has at most one.
        pendingStats[radio] = PendingStats{written, time};
        return;
    }
    pendingStats.erase(radio);
    followCaptures(frames.order, captures);
    frames.order.mark(radio, time, [&](RadioFrame& frame) { frames.released.push_back(std::move(frame)); });
    analyzeReleased(frames, step);
    step(LivePlan::Event::FramesTaken{});
}

void LiveSession::Runner::analyzeReleased(FrameOrder& frames, const PlanStep& step) {
    auto& released = frames.released;
    std::size_t done = 0;
    try {
        while (done < released.size()) {
            // Counted before the work, so a frame whose step throws is not analyzed again: if the
            // second of three fails, only the third stays.
            auto& frame = released[done++];
            analyzer.add(frame.frame, frame.radio);
            step(LivePlan::Event::Analyzed{frame.radio, std::move(frame.frame)});
        }
    } catch (...) {
        // A failing step ends the loop, whose drain still owes the analyzer the frames after it.
        released.erase(released.begin(), released.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    released.clear();
}

void LiveSession::Runner::drainOrder(FrameOrder& frames) {
    // Frames already released go first, ahead of those the order still holds; the plan gets no
    // event for either.
    for (auto& frame : frames.released) analyzer.add(frame.frame, frame.radio);
    frames.released.clear();
    frames.order.drain([&](RadioFrame& frame) { analyzer.add(frame.frame, frame.radio); });
}

} // namespace veltrane
