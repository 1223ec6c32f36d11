/*
 * Stores distinct byte strings end to end and finds them through an open-addressed hash table with
 * linear probing. An insert makes room first, then looks the bytes up, and only new ones are
 * appended and given a slot. Nothing is ever removed, so a probe may stop at the first empty slot.
 */
#include "recording/KnownFrames.hpp"

#include <algorithm>
#include <bit>

// The hash only: inlined from the header, no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace veltrane {

namespace {

std::uint64_t hashOf(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

} // namespace

// The view points into bytes_, so a later insert or reserve that reallocates the block leaves it
// dangling.
std::string_view KnownFrames::frame(std::size_t index) const {
    const auto begin = offsets_[index];
    const auto end = index + 1 < offsets_.size() ? offsets_[index + 1] : bytes_.size();
    return std::string_view(bytes_).substr(begin, end - begin);
}

// Returns the matching slot or the empty one where the bytes belong. The table must not be empty:
// the mask would wrap and index nothing.
std::size_t KnownFrames::find(std::string_view bytes, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const auto& slot = slots_[at];
        if (slot.frame == 0) return at;
        if (slot.hash == hash && frame(slot.frame - 1) == bytes) return at;
    }
}

void KnownFrames::grow(std::size_t slots) {
    std::vector<Slot> old(std::bit_ceil(std::max<std::size_t>(slots, 16)));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const auto& slot : old) {
        if (slot.frame == 0) continue;
        // Stored frames are distinct, so the first free slot will do, without comparing bytes or
        // hashing again.
        std::size_t at = slot.hash & mask;
        while (slots_[at].frame != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void KnownFrames::reserve(std::size_t frames, std::size_t bytes) {
    offsets_.reserve(frames);
    bytes_.reserve(bytes);
    if (2 * frames > slots_.size()) grow(2 * frames);
}

bool KnownFrames::insert(std::string_view bytes) {
    // Growing comes before the lookup because it would invalidate the slot reference. With 8
    // frames in 16 slots, the ninth asks for 18 and gets 32.
    if (2 * (offsets_.size() + 1) > slots_.size()) grow(2 * (offsets_.size() + 1));
    const auto hash = hashOf(bytes);
    auto& slot = slots_[find(bytes, hash)];
    if (slot.frame != 0) return false;
    offsets_.push_back(bytes_.size());
    bytes_.append(bytes);
    slot = Slot{hash, offsets_.size()};
    return true;
}

bool KnownFrames::contains(std::string_view bytes) const {
    if (slots_.empty()) return false;
    return slots_[find(bytes, hashOf(bytes))].frame != 0;
}

bool operator==(const KnownFrames& a, const KnownFrames& b) {
    // Neither side holds duplicates, so equal sizes and containment one way prove equality.
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (!b.contains(a.frame(index))) return false;
    return true;
}

} // namespace veltrane
