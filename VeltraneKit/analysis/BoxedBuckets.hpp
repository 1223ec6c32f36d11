#pragma once

// Interval buckets whose values are boxed one by one inside a map that shares its nodes between
// copies, so that a copy of a tracker followed by one frame clones a few index nodes (shared boxes
// only) and the one bucket the frame touches, never every bucket of the session.

#include "analysis/IntervalBuckets.hpp"
#include "decode/base/Indirect.hpp"

#include <cstdint>

namespace veltrane::BoxedBuckets {

template <class Value>
using Buckets = IntervalBuckets::Buckets<Indirect<Value>>;

// The bucket of `time`, unshared and created empty when missing; null when the time has no bucket.
template <class Value>
Value* mutableAt(Buckets<Value>& buckets, double time, double interval) {
    const auto k = IntervalBuckets::index(time, interval);
    if (!k) return nullptr;
    return &buckets[*k].mutate();
}

// Equal indexes and equal values, box by box.
template <class Value>
bool equal(const Buckets<Value>& a, const Buckets<Value>& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !(*x->second == *y->second)) return false;
    return true;
}

} // namespace veltrane::BoxedBuckets
