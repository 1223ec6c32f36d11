#pragma once

// The frames of a loaded recording, held once. An hour of a busy client is millions of frames of a
// few hundred bytes each, so the store never holds a second copy of them, not even for a moment:
// frames are appended into fixed chunks (never a reallocation that holds an old and a new array at
// once), sorted in place, and two stores are merged into one by moving each frame once while each
// drained chunk of the inputs is given back at once.
//
// A chunk's memory is mapped on its own and unmapped when the chunk is released, so a merge that
// drains one store into another gives the memory back to the system as it goes, whatever thread
// made the chunks.
//
// Reads are random access and never change the store; it is built by one thread, then read by
// many (players share their recording).

#include "decode/base/IndexIterator.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cassert>
#include <cstddef>
#include <memory>
#include <vector>

namespace veltrane {

class FrameStore {
public:
    static constexpr std::size_t chunkFrames = 4096;

    using const_iterator = IndexIterator<FrameStore, RadioFrame>;
    using iterator = const_iterator;
    using value_type = RadioFrame;
    using size_type = std::size_t;

    FrameStore() = default;
    // The frames as given, in their order.
    explicit FrameStore(std::vector<RadioFrame> frames);
    FrameStore(FrameStore&&) noexcept = default;
    FrameStore& operator=(FrameStore&&) noexcept = default;
    // A copy holds every frame a second time; the load and the players never make one.
    FrameStore(const FrameStore& other);
    FrameStore& operator=(const FrameStore& other);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const RadioFrame& operator[](std::size_t index) const {
        assert(index < size_ && "index out of range");
        return chunks_[index / chunkFrames]->at(index % chunkFrames);
    }
    RadioFrame& mutableAt(std::size_t index) {
        assert(index < size_ && "index out of range");
        return chunks_[index / chunkFrames]->at(index % chunkFrames);
    }
    const RadioFrame& front() const { return (*this)[0]; }
    const RadioFrame& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void push_back(RadioFrame frame);
    void clear();
    // Leaves out the frames from `size` on, releasing the chunks they emptied.
    void truncate(std::size_t size);

    // Frame order: earlier time first, then capA before capB, then the lower frame number; frames
    // whose time is not a number go last, in radio and number order, so the order stays strict.
    static bool before(const RadioFrame& a, const RadioFrame& b);
    // Puts the frames in frame order; frames that compare equal keep their order. Costs nothing
    // but a look when they are in order already, as a radio's frames almost always are.
    void sort();
    // The frames of two stores, each in frame order, as one store in frame order (on ties, those of
    // `first` go first). Each frame is moved once; each chunk of the inputs is released as soon as
    // it has been drained, so the three stores together never hold much more than the frames.
    static FrameStore merge(FrameStore first, FrameStore second);

    std::vector<RadioFrame> toVector() const;

    friend bool operator==(const FrameStore& a, const FrameStore& b);

private:
    // Room for chunkFrames frames in a mapping of its own; destroys its frames and unmaps on release.
    class Chunk {
    public:
        Chunk();
        ~Chunk();
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        RadioFrame& at(std::size_t index) { return frames_[index]; }
        const RadioFrame& at(std::size_t index) const { return frames_[index]; }
        std::size_t size() const { return size_; }
        bool full() const { return size_ == chunkFrames; }
        void push_back(RadioFrame&& frame);
        void truncate(std::size_t size);

    private:
        RadioFrame* frames_;
        std::size_t size_ = 0;
    };

    // Takes the frames of `from` one by one from its front, releasing each chunk once drained.
    class Drain;

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
};

} // namespace veltrane
