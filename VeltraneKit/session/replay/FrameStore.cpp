/*
 * Keeps radio frames in fixed-size chunks of mapped memory, so that growing never moves a frame
 * already stored. Appending fills the last chunk before it maps another, which lets an index be
 * split into chunk and slot by division. Sorting permutes the frames in place through an index,
 * and merging runs two Drain objects over the inputs, each unmapping a chunk once its last frame
 * is taken. The merge relies on both inputs being sorted already, by the same comparison that sort
 * uses.
 */
#include "session/replay/FrameStore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>

#include <sys/mman.h>
#include <unistd.h>

namespace veltrane {

static std::size_t chunkBytes() {
    static const std::size_t bytes = [] {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t wanted = sizeof(RadioFrame) * FrameStore::chunkFrames;
        // Rounds up to whole pages: with pages of 4096, a wanted 10000 gives 14095 / 4096 = 3
        // pages, 12288 bytes. Mapping and unmapping must use this same length.
        return (wanted + page - 1) / page * page;
    }();
    return bytes;
}

FrameStore::Chunk::Chunk() {
    void* memory = ::mmap(nullptr, chunkBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    frames_ = static_cast<RadioFrame*>(memory);
}

FrameStore::Chunk::~Chunk() {
    // Only the first size_ slots hold constructed frames; the rest is raw memory and must not be
    // destroyed.
    std::destroy_n(frames_, size_);
    ::munmap(frames_, chunkBytes());
}

void FrameStore::Chunk::push_back(RadioFrame&& frame) {
    assert(!full() && "push_back into a full chunk");
    std::construct_at(frames_ + size_, std::move(frame));
    ++size_;
}

void FrameStore::Chunk::truncate(std::size_t size) {
    assert(size <= size_ && "truncate beyond the chunk's frames");
    std::destroy(frames_ + size, frames_ + size_);
    size_ = size;
}

class FrameStore::Drain {
public:
    explicit Drain(FrameStore store) : store_(std::move(store)) {}
    bool done() const { return next_ == store_.size_; }
    const RadioFrame& peek() const { return store_[next_]; }
    RadioFrame take() {
        RadioFrame frame = std::move(store_.mutableAt(next_));
        ++next_;
        // Runs after the increment, so next_ - 1 is the frame just taken. Taking frame 4095 makes
        // next_ 4096 and frees chunk 0; with 5000 frames in all, the last take frees the partly
        // filled chunk 1.
        if (next_ % chunkFrames == 0 || next_ == store_.size_) store_.chunks_[(next_ - 1) / chunkFrames].reset();
        return frame;
    }

private:
    FrameStore store_;
    std::size_t next_ = 0;
};

FrameStore::FrameStore(std::vector<RadioFrame> frames) {
    for (auto& frame : frames) push_back(std::move(frame));
}

FrameStore::FrameStore(const FrameStore& other) {
    for (const auto& frame : other) push_back(frame);
}

FrameStore& FrameStore::operator=(const FrameStore& other) {
    // The copy is complete before the move assignment, so a failed allocation leaves this store as
    // it was.
    if (this != &other) *this = FrameStore(other);
    return *this;
}

void FrameStore::push_back(RadioFrame frame) {
    if (chunks_.empty() || chunks_.back()->full()) chunks_.push_back(std::make_unique<Chunk>());
    chunks_.back()->push_back(std::move(frame));
    ++size_;
}

void FrameStore::clear() {
    chunks_.clear();
    size_ = 0;
}

void FrameStore::truncate(std::size_t size) {
    if (size >= size_) return;
    // Rounds up to the chunks still needed: 5000 frames keep 2 chunks, the second cut to 904. For
    // 8192 the remainder is 0 and the second chunk stays full.
    chunks_.resize((size + chunkFrames - 1) / chunkFrames);
    if (size % chunkFrames != 0) chunks_.back()->truncate(size % chunkFrames);
    size_ = size;
}

bool FrameStore::before(const RadioFrame& a, const RadioFrame& b) {
    const bool aNaN = std::isnan(a.frame.time);
    const bool bNaN = std::isnan(b.frame.time);
    if (aNaN != bNaN) return bNaN;
    if (!aNaN && a.frame.time != b.frame.time) return a.frame.time < b.frame.time;
    if (a.radio != b.radio) return a.radio < b.radio;
    return a.frame.number < b.frame.number;
}

void FrameStore::sort() {
    if (std::is_sorted(begin(), end(), before)) return;
    // Sort an index, then move each frame once along the permutation's cycles: the frames are
    // never held twice.
    std::vector<std::uint32_t> order(size_);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return before((*this)[a], (*this)[b]); });
    // order[k] is the index of the frame that belongs at k.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // Skips frames already in place, including those an earlier cycle settled, since each
        // settled slot is marked with its own index.
        if (order[start] == start) continue;
        // For times 30, 10, 20 the order is 1, 2, 0: 30 is held, 10 moves to slot 0, 20 to slot 1,
        // and 30 fills slot 2.
        RadioFrame held = std::move(mutableAt(start));
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            mutableAt(at) = std::move(mutableAt(from));
            order[at] = static_cast<std::uint32_t>(at);
            at = from;
        }
        mutableAt(at) = std::move(held);
        order[at] = static_cast<std::uint32_t>(at);
    }
}

FrameStore FrameStore::merge(FrameStore first, FrameStore second) {
    if (second.empty()) return first;
    if (first.empty()) return second;
    FrameStore merged;
    Drain a(std::move(first));
    Drain b(std::move(second));
    while (!a.done() && !b.done()) merged.push_back(before(b.peek(), a.peek()) ? b.take() : a.take());
    while (!a.done()) merged.push_back(a.take());
    while (!b.done()) merged.push_back(b.take());
    return merged;
}

std::vector<RadioFrame> FrameStore::toVector() const { return {begin(), end()}; }

bool operator==(const FrameStore& a, const FrameStore& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace veltrane
