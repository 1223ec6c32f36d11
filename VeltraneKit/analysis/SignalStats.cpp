/*
 * Keeps running totals of signal and utilization values, so that records can be merged and means
 * formed without storing the values.
 */
#include "analysis/SignalStats.hpp"

namespace veltrane {

void SignalStats::record(std::int64_t dBm) {
    ++count;
    sum += static_cast<double>(dBm);
    if (!minimum || dBm < *minimum) minimum = dBm;
    if (!maximum || dBm > *maximum) maximum = dBm;
}

void SignalStats::add(const SignalStats& other) {
    count += other.count;
    sum += other.sum;
    // An absent extreme on the other side means it holds no value and changes nothing here.
    if (other.minimum && (!minimum || *minimum > *other.minimum)) minimum = other.minimum;
    if (other.maximum && (!maximum || *maximum < *other.maximum)) maximum = other.maximum;
}

std::optional<double> SignalStats::mean() const {
    if (count < 1) return std::nullopt;
    return sum / count;
}

std::optional<double> UtilizationStats::mean() const {
    if (count <= 0) return std::nullopt;
    // Values 51 and 204 give 255 / 2 / 255 = 0.5.
    return static_cast<double>(sum) / count / 255.0;
}

} // namespace veltrane
