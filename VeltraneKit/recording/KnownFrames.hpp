#pragma once

// The frame bytes a recording already holds, looked up once for every record of a fetched file.
// A long session's fetched files hold gigabytes: a node set costs a chain of cache misses and an
// allocation per frame, so the bytes sit end to end in one block and a flat table of their hashes
// finds them, with one probe into the table and one comparison per lookup.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class KnownFrames {
public:
    KnownFrames() = default;

    // Room for `frames` frames of `bytes` bytes in all without growing.
    void reserve(std::size_t frames, std::size_t bytes = 0);
    // Whether the bytes were new.
    bool insert(std::string_view bytes);
    bool contains(std::string_view bytes) const;

    std::size_t size() const noexcept { return offsets_.size(); }
    bool empty() const noexcept { return offsets_.empty(); }

    // The same frames, whatever the order of their insertion.
    friend bool operator==(const KnownFrames& a, const KnownFrames& b);

private:
    // A slot holds the frame's index plus 1 (0 is empty) and its hash, so that most misses and
    // mismatches are settled without touching the bytes.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t frame = 0;
    };

    std::string_view frame(std::size_t index) const;
    std::size_t find(std::string_view bytes, std::uint64_t hash) const; // slot index
    void grow(std::size_t slots);

    std::string bytes_;
    std::vector<std::uint64_t> offsets_; // start of each frame in bytes_; a frame ends where the next begins
    std::vector<Slot> slots_;            // a power of two, at most half full
};

} // namespace veltrane
