#pragma once

// Puts the frames of the two capture radios, which arrive through two independent decoders, back
// into one time order before the session analyzer. Frames wait in a min-heap until no radio can
// still deliver an earlier one, judged by each radio's mark; a bounded hold keeps a stalled radio
// from holding the other back for long. Frames too late for their place pass on at once.
//
// Frames are large, so the heap orders small keys and the frames stay in slots that a free list
// hands out again, last in first out: the storage never exceeds the most frames queued at once.
//
// The live path releases through a sink, called once per released frame in order with the frame
// still in its slot: nothing is allocated, and a frame is moved only into the buffer. The forms
// that return a list are for callers that want the frames themselves.

#include "decode/base/BaseValues.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class ReorderBuffer {
public:
    struct Key {
        double time = 0;
        Radio radio = Radio::capA;
        std::int64_t number = 0;
        std::size_t slot = 0;

        // Earlier time, then the radio whose name sorts first, then the lower frame number.
        bool operator<(const Key& other) const {
            if (time != other.time) return time < other.time;
            if (radio != other.radio) return radio == Radio::capA;
            return number < other.number;
        }
    };

    ReorderBuffer(double window, double hold) : window(window), hold(hold) {}

    // The radios whose marks gate release; the first call switches the buffer to that mode.
    void setRadios(const std::set<Radio>& set);
    // The frames that may go to the analyzer now, in order.
    std::vector<RadioFrame> add(RadioFrame frame);
    // The radio's capture has reached `time`.
    std::vector<RadioFrame> mark(Radio radio, double time);
    std::vector<RadioFrame> release();
    // The earliest queued frame; the heap must not be empty.
    RadioFrame pop();
    std::vector<RadioFrame> drain();

    // The same, each released frame handed to `sink` (called as sink(RadioFrame&)) in order; the
    // frame is gone from the buffer once the call returns.
    template <class Sink>
    void add(RadioFrame&& frame, Sink&& sink);
    template <class Sink>
    void mark(Radio radio, double time, Sink&& sink);
    template <class Sink>
    void release(Sink&& sink);
    template <class Sink>
    void drain(Sink&& sink);

    std::size_t queued() const { return heap.size(); }

    double window; ///< s, the mode without radios
    double hold;   ///< s, the mode with radios
    std::vector<Key> heap;
    std::vector<std::optional<RadioFrame>> slots;
    std::vector<std::size_t> free;
    double newest = -std::numeric_limits<double>::infinity();
    std::optional<std::set<Radio>> radios;
    std::map<Radio, double> marks;
    double released = -std::numeric_limits<double>::infinity();
    std::map<Radio, std::int64_t> late;

private:
    void push(RadioFrame&& frame);
    void raiseMark(Radio radio, double time);
    // Takes the root key off the heap; the frame stays in its slot until `vacate`.
    std::size_t popSlot();
    void vacate(std::size_t slot);
    double releaseLimit() const;
    template <class Sink>
    void popInto(Sink& sink) {
        const std::size_t slot = popSlot();
        sink(*slots[slot]);
        vacate(slot);
    }
};

template <class Sink>
void ReorderBuffer::add(RadioFrame&& frame, Sink&& sink) {
    const double t = frame.frame.time;
    if (radios) {
        raiseMark(frame.radio, t);
        if (t < released) {
            ++late[frame.radio];
            sink(frame);
            return;
        }
        newest = std::max(newest, t);
        push(std::move(frame));
        release(sink);
        return;
    }
    if (newest - t >= window) {
        sink(frame);
        return;
    }
    newest = std::max(newest, t);
    push(std::move(frame));
    while (!heap.empty() && newest - heap.front().time >= window) popInto(sink);
}

template <class Sink>
void ReorderBuffer::mark(Radio radio, double time, Sink&& sink) {
    raiseMark(radio, time);
    if (radios) release(sink);
}

template <class Sink>
void ReorderBuffer::release(Sink&& sink) {
    const double limit = releaseLimit();
    while (!heap.empty() && heap.front().time <= limit) {
        released = std::max(released, heap.front().time);
        popInto(sink);
    }
}

template <class Sink>
void ReorderBuffer::drain(Sink&& sink) {
    while (!heap.empty()) popInto(sink);
}

} // namespace veltrane
