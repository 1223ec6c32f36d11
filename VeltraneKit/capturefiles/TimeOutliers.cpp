#include "capturefiles/TimeOutliers.hpp"

#include <cmath>

namespace veltrane::TimeOutliers {

namespace {

// A time that is not a number is never far from anything.
bool far(double a, double b) { return std::fabs(a - b) > farApart; }

} // namespace

bool isOutlier(std::optional<double> beforeBefore, std::optional<double> before, double time,
               std::optional<double> after, std::optional<double> afterAfter) {
    if (before && after) return far(time, *before) && far(time, *after);
    if (after) return far(time, *after) && afterAfter && !far(*after, *afterAfter);
    if (before) return far(time, *before) && beforeBefore && !far(*before, *beforeBefore);
    return false;
}

std::optional<double> Finder::timeAt(std::int64_t position) const {
    if (position < 0 || position >= count_ || count_ - position > 5) return std::nullopt;
    return recent_[position % 5];
}

void Finder::decide(std::int64_t position) {
    if (isOutlier(timeAt(position - 2), timeAt(position - 1), *timeAt(position), timeAt(position + 1),
                  timeAt(position + 2)))
        outliers_.push_back(positions_[position % 5]);
}

void Finder::add(double time) { add(time, count_); }

void Finder::add(double time, std::int64_t position) {
    recent_[count_ % 5] = time;
    positions_[count_ % 5] = position;
    ++count_;
    // With two records after it, a record has every neighbour it needs.
    if (count_ >= 3) decide(count_ - 3);
}

std::vector<std::int64_t> Finder::finish() {
    for (std::int64_t position = count_ >= 2 ? count_ - 2 : 0; position < count_; ++position) decide(position);
    if (count_ > 0 && static_cast<std::int64_t>(outliers_.size()) * 2 >= count_) outliers_.clear();
    return std::move(outliers_);
}

} // namespace veltrane::TimeOutliers
