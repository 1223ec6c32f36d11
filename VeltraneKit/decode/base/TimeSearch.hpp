#pragma once

// Positions in a list of times that is in order but for now and then (a late frame of a live
// capture, a search's finding appended behind later changes), searched by a test on the time that
// holds for every later time once it holds (an upper test) or for every earlier time once it holds
// (a lower test). In order, a search is a binary search; otherwise the times are searched through a
// tree of their extremes. Either way every answer equals what walking the list would give, a time
// that is not a number never passing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veltrane {

class TimeSearch {
public:
    using Test = std::function<bool(double)>;

    TimeSearch() = default;
    explicit TimeSearch(std::vector<double> times);

    std::size_t size() const { return times_.size(); }
    bool inOrder() const { return inOrder_; }

    // The first index at or after `from` whose time passes the upper test; size() for none.
    // `probes`, when given, is raised by the times and nodes looked at.
    std::size_t firstFrom(std::size_t from, const Test& test, std::int64_t* probes = nullptr) const;
    // The last index before `before` whose time passes the lower test.
    std::optional<std::size_t> lastBefore(std::size_t before, const Test& test, std::int64_t* probes = nullptr) const;

private:
    struct Extremes {
        double minimum;
        double maximum;
    };
    std::size_t firstFromTree(std::size_t node, std::size_t low, std::size_t high, std::size_t from, const Test& test,
                              std::int64_t* probes) const;
    std::optional<std::size_t> lastBeforeTree(std::size_t node, std::size_t low, std::size_t high, std::size_t before,
                                              const Test& test, std::int64_t* probes) const;

    std::vector<double> times_;
    bool inOrder_ = true;
    std::size_t leaves_ = 0;
    std::vector<Extremes> tree_; ///< only for a list out of order
};

} // namespace veltrane
