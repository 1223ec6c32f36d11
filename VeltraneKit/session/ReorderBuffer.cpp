/*
 * List-returning forms here wrap the header's sink templates with a collecting sink, and both rest
 * on the binary heap kept below. A frame enters through push, which fills a slot and sifts its key
 * up. It leaves by popSlot, then a sink or a move, then vacate, which must come last because it
 * destroys what the slot holds.
 */
#include "session/ReorderBuffer.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace veltrane {

void ReorderBuffer::setRadios(const std::set<Radio>& set) {
    // Nothing is released here: frames the new set would let go wait for the next add, mark or
    // release.
    radios = set;
    std::erase_if(marks, [&](const auto& entry) { return !set.contains(entry.first); });
}

void ReorderBuffer::raiseMark(Radio radio, double time) {
    const auto [it, inserted] = marks.try_emplace(radio, time);
    // A mark never moves back, so a frame arriving out of order cannot lower the release limit.
    if (!inserted) it->second = std::max(it->second, time);
}

// Collects what a sink form releases, for the forms that return a list.
namespace {
struct Collect {
    std::vector<RadioFrame>& out;
    void operator()(RadioFrame& frame) const { out.push_back(std::move(frame)); }
};
} // namespace

std::vector<RadioFrame> ReorderBuffer::add(RadioFrame frame) {
    std::vector<RadioFrame> out;
    add(std::move(frame), Collect{out});
    return out;
}

std::vector<RadioFrame> ReorderBuffer::mark(Radio radio, double time) {
    std::vector<RadioFrame> out;
    mark(radio, time, Collect{out});
    return out;
}

double ReorderBuffer::releaseLimit() const {
    double low = newest;
    if (radios && !radios->empty()) {
        low = std::numeric_limits<double>::infinity();
        for (const Radio radio : *radios) {
            const auto it = marks.find(radio);
            low = std::min(low, it == marks.end() ? -std::numeric_limits<double>::infinity() : it->second);
        }
    }
    // With marks 10.0 and 9.2, newest 10.0 and hold 0.5, low is 9.2 but the limit is 9.5. A radio
    // without a mark gives minus infinity, leaving newest - hold to decide.
    return std::max(low, newest - hold);
}

std::vector<RadioFrame> ReorderBuffer::release() {
    std::vector<RadioFrame> out;
    release(Collect{out});
    return out;
}

void ReorderBuffer::push(RadioFrame&& frame) {
    // Read before the frame is moved into its slot.
    Key key{frame.frame.time, frame.radio, frame.frame.number, 0};
    if (!free.empty()) {
        key.slot = free.back();
        free.pop_back();
        slots[key.slot] = std::move(frame);
    } else {
        key.slot = slots.size();
        slots.push_back(std::move(frame));
    }
    std::size_t i = heap.size();
    heap.push_back(key);
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!(heap[i] < heap[parent])) break;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

std::size_t ReorderBuffer::popSlot() {
    assert(!heap.empty() && "pop of an empty buffer");
    const Key root = heap.front();
    // With a single key this assigns it to itself, and the loop below ends at once.
    heap.front() = heap.back();
    heap.pop_back();
    std::size_t i = 0;
    for (;;) {
        const std::size_t left = 2 * i + 1;
        const std::size_t right = left + 1;
        if (left >= heap.size()) break;
        const std::size_t child = right < heap.size() && heap[right] < heap[left] ? right : left;
        if (!(heap[child] < heap[i])) break;
        std::swap(heap[i], heap[child]);
        i = child;
    }
    return root.slot;
}

void ReorderBuffer::vacate(std::size_t slot) {
    slots[slot].reset();
    free.push_back(slot);
}

RadioFrame ReorderBuffer::pop() {
    const std::size_t slot = popSlot();
    RadioFrame frame = std::move(*slots[slot]);
    vacate(slot);
    return frame;
}

std::vector<RadioFrame> ReorderBuffer::drain() {
    std::vector<RadioFrame> out;
    // Draining empties the heap, so its size now is the exact count.
    out.reserve(heap.size());
    drain(Collect{out});
    return out;
}

} // namespace veltrane
