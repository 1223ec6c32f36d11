#pragma once

// The per-column choice PlotPoint::thin makes for one series, over a series held in any form. A
// network line holds a sample a second for hours: making a named PlotPoint of every sample only to
// thin it away cost more than the thinning, so the plots that draw such lines choose the kept
// samples first and name those alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace veltrane::PlotThinning {

// Whether column b directly follows column a.
inline bool follows(std::int64_t a, std::int64_t b) { return a != std::numeric_limits<std::int64_t>::max() && a + 1 == b; }

// keep(i), ascending, for the kept positions of a series of `count` samples in drawing order:
// per stretch of consecutive samples in one column, the first minimum, the first maximum, and its
// first and last sample where the stretch does not continue from the column before or into the
// next. columnOf(i) gives a sample's column, none for one that is never converted (passed over);
// valueOf(i) its value.
template <typename ColumnOf, typename ValueOf, typename Keep>
void thin(std::size_t count, ColumnOf columnOf, ValueOf valueOf, Keep keep) {
    std::optional<std::int64_t> before; // the column of the stretch before
    bool open = false;
    std::int64_t column = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t lowest = 0;
    std::size_t highest = 0;
    double low = 0;
    double high = 0;
    const auto close = [&](std::optional<std::int64_t> next) {
        std::size_t chosen[4];
        std::size_t n = 0;
        if (!before || !follows(*before, column)) chosen[n++] = first;
        chosen[n++] = lowest;
        chosen[n++] = highest;
        if (!next || !follows(column, *next)) chosen[n++] = last;
        std::sort(chosen, chosen + n);
        for (std::size_t k = 0; k < n; ++k)
            if (k == 0 || chosen[k] != chosen[k - 1]) keep(chosen[k]);
        before = column;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::int64_t> c = columnOf(i);
        if (!c) continue;
        const double value = valueOf(i);
        if (open && *c == column) {
            if (value < low) {
                lowest = i;
                low = value;
            }
            if (value > high) {
                highest = i;
                high = value;
            }
            last = i;
            continue;
        }
        if (open) close(c);
        open = true;
        column = *c;
        first = last = lowest = highest = i;
        low = high = value;
    }
    if (open) close(std::nullopt);
}

} // namespace veltrane::PlotThinning
