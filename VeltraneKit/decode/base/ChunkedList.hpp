#pragma once

#include "decode/base/IndexIterator.hpp"
#include "decode/base/Indirect.hpp"

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace veltrane {

// A list that grows at its end, kept in boxed chunks: a copy shares every chunk, and an append
// or a change of the last element through a copy clones only the short tail (and, once per
// chunk, the index of full chunks), so its cost does not grow with the length of the list.
// The lists of a session's state live in these, so that a snapshot followed by one frame stays
// cheap after an hour of frames.
//
// Reads never clone; changes go through `push_back`, `mutateBack` and `mutateAt`, named so that
// a read from a non-const list never clones a chunk by accident. Inserting and removing other
// than at the end rebuild the chunks from that point on, and are meant for rare cases.
template <typename T>
class ChunkedList {
public:
    static constexpr std::size_t chunkSize = 256;

    // Random access, read only; stays valid while the list is not changed.
    using const_iterator = IndexIterator<ChunkedList, T>;
    using iterator = const_iterator; // elements change only through the named changes
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = T;
    using size_type = std::size_t;

    ChunkedList() = default;
    explicit ChunkedList(std::vector<T> values) {
        for (T& value : values) push_back(std::move(value));
    }

    std::size_t size() const { return full_->size() * chunkSize + tail_->size(); }
    bool empty() const { return size() == 0; }

    const T& operator[](std::size_t index) const {
        assert(index < size() && "index out of range");
        const std::size_t chunk = index / chunkSize;
        if (chunk < full_->size()) return (*(*full_)[chunk])[index % chunkSize];
        return (*tail_)[index % chunkSize];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The element at `index`, for a change in place; clones only its chunk when shared.
    T& mutateAt(std::size_t index) {
        assert(index < size() && "index out of range");
        const std::size_t chunk = index / chunkSize;
        if (chunk < full_->size()) return full_.mutate()[chunk].mutate()[index % chunkSize];
        return tail_.mutate()[index % chunkSize];
    }
    T& mutateBack() { return mutateAt(size() - 1); }

    void push_back(T value) {
        if (tail_->size() == chunkSize) {
            full_.mutate().push_back(std::move(tail_));
            tail_ = Indirect<std::vector<T>>();
        }
        auto& tail = tail_.mutate();
        if (tail.capacity() < chunkSize) tail.reserve(chunkSize);
        tail.push_back(std::move(value));
    }

    void pop_back() {
        assert(!empty() && "pop_back of an empty list");
        if (tail_->empty()) {
            auto& full = full_.mutate();
            tail_ = std::move(full.back());
            full.pop_back();
        }
        tail_.mutate().pop_back();
    }

    // Inserts before `index`.
    void insert(std::size_t index, T value) {
        std::vector<T> rest(begin() + static_cast<std::ptrdiff_t>(index), end());
        truncate(index);
        push_back(std::move(value));
        for (auto& item : rest) push_back(std::move(item));
    }

    // Removes the elements that satisfy `remove`, keeping the order of the rest; changes nothing
    // (and clones nothing) when none does.
    template <typename Predicate>
    void eraseIf(Predicate remove) {
        std::size_t first = 0;
        while (first < size() && !remove((*this)[first])) ++first;
        if (first == size()) return;
        std::vector<T> kept;
        for (std::size_t i = first + 1; i < size(); ++i)
            if (!remove((*this)[i])) kept.push_back((*this)[i]);
        truncate(first);
        for (auto& item : kept) push_back(std::move(item));
    }

    // Keeps the first `count` elements; the chunks before the one `count` falls in stay shared.
    void truncate(std::size_t count) {
        // A full tail keeps its place: it is no full chunk yet.
        if (count >= size()) return;
        const auto kept = static_cast<std::ptrdiff_t>(count / chunkSize * chunkSize);
        std::vector<T> tail(begin() + kept, begin() + static_cast<std::ptrdiff_t>(count));
        if (full_->size() != count / chunkSize) full_.mutate().resize(count / chunkSize);
        tail_ = Indirect<std::vector<T>>(std::move(tail));
    }

    // The first position at which the two lists differ, the shorter's size where it is the
    // other's start: the chunks they still share are passed at the cost of a pointer.
    std::size_t firstDifference(const ChunkedList& other) const {
        return firstDifference(other, [](const T& a, const T& b) { return a == b; });
    }
    // The same with elements told alike by `same(mine, theirs)`.
    template <typename Same>
    std::size_t firstDifference(const ChunkedList& other, Same&& same) const {
        const std::size_t shorter = std::min(size(), other.size());
        std::size_t at = 0;
        for (std::size_t c = 0; c < std::min(full_->size(), other.full_->size()); ++c, at += chunkSize) {
            if ((*full_)[c].sharesBoxWith((*other.full_)[c])) continue;
            const auto& mine = *(*full_)[c];
            const auto& theirs = *(*other.full_)[c];
            for (std::size_t i = 0; i < chunkSize; ++i)
                if (!same(mine[i], theirs[i])) return at + i;
        }
        // A tail both still share holds the same elements.
        if (full_->size() == other.full_->size() && tail_.sharesBoxWith(other.tail_)) return shorter;
        for (; at < shorter; ++at)
            if (!same((*this)[at], other[at])) return at;
        return shorter;
    }

    // Whether two lists still share their tail, the part a change clones first (for tests of the
    // sharing itself).
    bool sharesTailWith(const ChunkedList& other) const { return tail_.sharesBoxWith(other.tail_); }

    std::vector<T> toVector() const {
        std::vector<T> all;
        all.reserve(size());
        for (const auto& chunk : *full_) all.insert(all.end(), chunk->begin(), chunk->end());
        all.insert(all.end(), tail_->begin(), tail_->end());
        return all;
    }

    // Chunks that two copies still share are equal at the cost of a pointer, so that a list and its
    // copy after a few appends compare at the cost of their tails.
    friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
        if (a.size() != b.size()) return false;
        if (a.full_->size() == b.full_->size()) return a.full_ == b.full_ && a.tail_ == b.tail_;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    Indirect<std::vector<Indirect<std::vector<T>>>> full_;
    Indirect<std::vector<T>> tail_; // never more than chunkSize elements
};

} // namespace veltrane
