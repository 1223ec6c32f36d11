#pragma once

// The one order in which the presentation models sort times. Times come from frames, from
// session.json and mist.json through the clock model, and an offset near the range of a double
// there gives an infinite time, or NaN; `<` is no strict weak order over NaN, and a sort under it
// is undefined. Here every number keeps its place (−0 and +0 are equal, so equal times keep their
// given order in a stable sort) and NaN, of either sign, comes after every number.

#include <cmath>
#include <compare>

namespace veltrane::TimeOrder {

inline std::weak_ordering compare(double a, double b) {
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA && nanB) return std::weak_ordering::equivalent;
    if (nanA) return std::weak_ordering::greater;
    if (nanB) return std::weak_ordering::less;
    return std::weak_order(a, b);
}

inline bool before(double a, double b) { return compare(a, b) < 0; }

} // namespace veltrane::TimeOrder
