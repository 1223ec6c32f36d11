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

#include "session/SessionAnalyzer.hpp"

#include <cassert>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace veltrane {

class FrameStore {
public:
    static constexpr std::size_t chunkFrames = 4096;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = RadioFrame;
        using difference_type = std::ptrdiff_t;
        using pointer = const RadioFrame*;
        using reference = const RadioFrame&;

        const_iterator() = default;
        reference operator*() const { return (*store_)[index_]; }
        pointer operator->() const { return &(*store_)[index_]; }
        reference operator[](difference_type offset) const { return *(*this + offset); }
        const_iterator& operator++() { return *this += 1; }
        const_iterator operator++(int) { auto before = *this; ++*this; return before; }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int) { auto before = *this; --*this; return before; }
        const_iterator& operator+=(difference_type offset) {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + offset);
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        friend class FrameStore;
        const_iterator(const FrameStore* store, std::size_t index) : store_(store), index_(index) {}
        const FrameStore* store_ = nullptr;
        std::size_t index_ = 0;
    };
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
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void push_back(RadioFrame frame);
    void clear();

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
