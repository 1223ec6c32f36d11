/*
 * Answers first-at-or-after and last-before questions on a list of times. The constructor decides
 * once which way searches go: a list in order is searched by binary partition, any other through a
 * tree holding the minimum and maximum of each range. The public searches settle the bounds, then
 * pick the path by inOrder_. Nothing changes after construction; the probe counter belongs to the
 * caller.
 */
#include "decode/base/TimeSearch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace veltrane {

namespace {

void probe(std::int64_t* probes) {
    if (probes) ++*probes;
}

} // namespace

// Equal neighbours count as in order. The test for not-a-number is needed because every ordering
// comparison with such a time is false and would let it through.
TimeSearch::TimeSearch(std::vector<double> times) : times_(std::move(times)) {
    for (std::size_t i = 0; i < times_.size(); ++i)
        if (std::isnan(times_[i]) || (i > 0 && times_[i] < times_[i - 1])) inOrder_ = false;
    if (inOrder_) return;
    // A power of two gives a full binary tree in one array: root at 1, children of n at 2n and 2n
    // + 1, time i at leaves_ + i. Three times take 4 leaves and 8 entries, entry 0 unused.
    leaves_ = 1;
    while (leaves_ < times_.size()) leaves_ *= 2;
    // A leaf that is not a number, or past the end, passes no test, not even at an infinity: fmin and
    // fmax pass it over, so a node is not a number only when nothing under it is.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    tree_.assign(2 * leaves_, Extremes{none, none});
    for (std::size_t i = 0; i < times_.size(); ++i) tree_[leaves_ + i] = {times_[i], times_[i]};
    // Runs from the last inner node down to the root, so both children are filled before their
    // parent.
    for (std::size_t node = leaves_; node-- > 1;)
        tree_[node] = {std::fmin(tree_[2 * node].minimum, tree_[2 * node + 1].minimum),
                       std::fmax(tree_[2 * node].maximum, tree_[2 * node + 1].maximum)};
}

// Under an upper test, a range whose maximum fails holds no passing time and is skipped whole. For
// {1, 5, 3} and "at least 3", leaf 0 fails on 1 and leaf 1 gives the answer, index 1.
std::size_t TimeSearch::firstFromTree(std::size_t node, std::size_t low, std::size_t high, std::size_t from,
                                      const Test& test, std::int64_t* probes) const {
    probe(probes);
    if (high <= from || std::isnan(tree_[node].maximum) || !test(tree_[node].maximum)) return size();
    if (high - low == 1) return low < size() ? low : size();
    const std::size_t middle = low + (high - low) / 2;
    const std::size_t left = firstFromTree(2 * node, low, middle, from, test, probes);
    if (left != size()) return left;
    // The left half may pass by its maximum and still give nothing, when that time lies before
    // `from`.
    return firstFromTree(2 * node + 1, middle, high, from, test, probes);
}

// The mirror of firstFromTree: a lower test is tried on the minimum, and the right half goes first
// because the latest index is wanted.
std::optional<std::size_t> TimeSearch::lastBeforeTree(std::size_t node, std::size_t low, std::size_t high,
                                                      std::size_t before, const Test& test,
                                                      std::int64_t* probes) const {
    probe(probes);
    if (low >= before || std::isnan(tree_[node].minimum) || !test(tree_[node].minimum)) return std::nullopt;
    if (high - low == 1) return low;
    const std::size_t middle = low + (high - low) / 2;
    if (const auto right = lastBeforeTree(2 * node + 1, middle, high, before, test, probes)) return right;
    return lastBeforeTree(2 * node, low, middle, before, test, probes);
}

std::size_t TimeSearch::firstFrom(std::size_t from, const Test& test, std::int64_t* probes) const {
    if (from >= size()) return size();
    if (!inOrder_) return firstFromTree(1, 0, leaves_, from, test, probes);
    // An upper test fails up to some point and passes from there on, so its negation is the
    // partition. For {1, 2, 4} and "at least 3" this gives index 2.
    const auto found = std::partition_point(times_.begin() + static_cast<std::ptrdiff_t>(from), times_.end(),
                                            [&](double time) {
                                                probe(probes);
                                                return !test(time);
                                            });
    return static_cast<std::size_t>(found - times_.begin());
}

std::optional<std::size_t> TimeSearch::lastBefore(std::size_t before, const Test& test, std::int64_t* probes) const {
    before = std::min(before, size());
    if (before == 0) return std::nullopt;
    if (!inOrder_) return lastBeforeTree(1, 0, leaves_, before, test, probes);
    const auto found = std::partition_point(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(before),
                                            [&](double time) {
                                                probe(probes);
                                                return test(time);
                                            });
    // The partition point is the first time that fails, so the answer lies one before it; at the
    // very beginning there is none.
    if (found == times_.begin()) return std::nullopt;
    return static_cast<std::size_t>(found - times_.begin()) - 1;
}

} // namespace veltrane
