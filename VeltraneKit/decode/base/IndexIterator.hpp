/*
 * Walks a container by position: the iterator holds a container pointer and an index, and reads go
 * through `container[index]` at the moment of dereference. Movement comes down to operator+=,
 * which changes the index alone, while comparison and distance use the indices without touching
 * the container. The container must outlive the iterator.
 */
#pragma once

// A random-access, read-only iterator over any container read by index (`container[index]`),
// for the chunked containers whose elements do not lie in one array. It stays valid while the
// container is not changed.

#include <compare>
#include <cstddef>
#include <iterator>

namespace veltrane {

template <class Container, class T>
class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    // Points at no container: it may be compared or assigned to, but not dereferenced until then.
    IndexIterator() = default;
    IndexIterator(const Container* container, std::size_t index) : container_(container), index_(index) {}

    reference operator*() const { return (*container_)[index_]; }
    // Takes the element's address, so `container[index]` must yield a reference to a stored
    // element, not a temporary.
    pointer operator->() const { return &(*container_)[index_]; }
    reference operator[](difference_type offset) const { return *(*this + offset); }

    IndexIterator& operator++() { return *this += 1; }
    IndexIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    IndexIterator& operator--() { return *this -= 1; }
    IndexIterator operator--(int) {
        auto before = *this;
        --*this;
        return before;
    }
    // Adds in signed arithmetic so that a negative offset steps back: index 5 with offset -2 gives
    // 3. Bounds are not checked.
    IndexIterator& operator+=(difference_type offset) {
        index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + offset);
        return *this;
    }
    IndexIterator& operator-=(difference_type offset) { return *this += -offset; }
    friend IndexIterator operator+(IndexIterator it, difference_type offset) { return it += offset; }
    friend IndexIterator operator+(difference_type offset, IndexIterator it) { return it += offset; }
    friend IndexIterator operator-(IndexIterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    // Compares positions alone, so both iterators must come from the same container.
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a.index_ <=> b.index_; }

private:
    const Container* container_ = nullptr;
    std::size_t index_ = 0;
};

} // namespace veltrane
