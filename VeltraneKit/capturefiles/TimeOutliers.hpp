#pragma once

// A damaged record header can date one record decades away from the capture around it: kept, it
// stretches the session to decades, lays out millions of judged windows and shows a beacon gap of
// years. Such a record is recognised by its neighbours in the same file: it lies more than a day
// from both the record before it and the record after it. A first or last record has one
// neighbour; it is an outlier when it lies more than a day from that one while that one lies
// within a day of its own other neighbour. A real gap of days between two stretches of a capture
// keeps every record, since each record at the gap has a neighbour on its own side.
//
// The rule never makes a damaged time of most of a file: when it would leave out half of the
// records or more, their times are the capture's own (a clock set while it ran, interfaces offset
// from one another) and every record is kept.

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrane::TimeOutliers {

// More than this far from its neighbours a record's time is damaged, s.
constexpr double farApart = 86'400;

// The rule for the record at `time`, given the records before and after it in the file (none at
// the file's ends) and their own neighbours on the far side. A time that is not a number is never
// an outlier.
bool isOutlier(std::optional<double> beforeBefore, std::optional<double> before, double time,
               std::optional<double> after, std::optional<double> afterAfter);

// The rule over a file's records given one by one, in file order, holding only the last five times.
class Finder {
public:
    void add(double time);
    // The same with the record's position given: the finder of one interface among several.
    void add(double time, std::int64_t position);
    // The positions (from 0, in file order) of the outliers, ascending; the finder is done then.
    std::vector<std::int64_t> finish();

private:
    void decide(std::int64_t position);
    std::optional<double> timeAt(std::int64_t position) const;

    double recent_[5] = {};
    std::int64_t positions_[5] = {};
    std::int64_t count_ = 0;
    std::vector<std::int64_t> outliers_;
};

} // namespace veltrane::TimeOutliers
