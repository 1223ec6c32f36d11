#include "session/ReorderBuffer.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace veltrane {

void ReorderBuffer::setRadios(const std::set<Radio>& set) {
    radios = set;
    std::erase_if(marks, [&](const auto& entry) { return !set.contains(entry.first); });
}

void ReorderBuffer::raiseMark(Radio radio, double time) {
    const auto [it, inserted] = marks.try_emplace(radio, time);
    if (!inserted) it->second = std::max(it->second, time);
}

std::vector<RadioFrame> ReorderBuffer::add(RadioFrame frame) {
    const double t = frame.frame.time;
    if (radios) {
        raiseMark(frame.radio, t);
        if (t < released) {
            ++late[frame.radio];
            std::vector<RadioFrame> alone;
            alone.push_back(std::move(frame));
            return alone;
        }
        newest = std::max(newest, t);
        push(std::move(frame));
        return release();
    }
    std::vector<RadioFrame> out;
    if (newest - t >= window) {
        out.push_back(std::move(frame));
        return out;
    }
    newest = std::max(newest, t);
    push(std::move(frame));
    while (!heap.empty() && newest - heap.front().time >= window) out.push_back(pop());
    return out;
}

std::vector<RadioFrame> ReorderBuffer::mark(Radio radio, double time) {
    raiseMark(radio, time);
    if (!radios) return {};
    return release();
}

std::vector<RadioFrame> ReorderBuffer::release() {
    double low = newest;
    if (radios && !radios->empty()) {
        low = std::numeric_limits<double>::infinity();
        for (const Radio radio : *radios) {
            const auto it = marks.find(radio);
            low = std::min(low, it == marks.end() ? -std::numeric_limits<double>::infinity() : it->second);
        }
    }
    const double limit = std::max(low, newest - hold);
    std::vector<RadioFrame> out;
    while (!heap.empty() && heap.front().time <= limit) {
        released = std::max(released, heap.front().time);
        out.push_back(pop());
    }
    return out;
}

void ReorderBuffer::push(RadioFrame&& frame) {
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

RadioFrame ReorderBuffer::pop() {
    assert(!heap.empty() && "pop of an empty buffer");
    const Key root = heap.front();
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
    RadioFrame frame = std::move(*slots[root.slot]);
    slots[root.slot].reset();
    free.push_back(root.slot);
    return frame;
}

std::vector<RadioFrame> ReorderBuffer::drain() {
    std::vector<RadioFrame> out;
    out.reserve(heap.size());
    while (!heap.empty()) out.push_back(pop());
    return out;
}

} // namespace veltrane
