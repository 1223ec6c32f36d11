#include "elements/EDCA.hpp"

#include "host/Notation.hpp"

#include <fmt/format.h>

namespace veltrane {

const std::array<EDCAParameters::Default, 4>& EDCAParameters::defaults() {
    static const std::array<Default, 4> table{{
        {"BE", 3, 4, 10, 0, 0},
        {"BK", 7, 4, 10, 0, 0},
        {"VI", 2, 3, 4, 94, 188},
        {"VO", 2, 2, 3, 47, 102},
    }};
    return table;
}

// 2^exponent - 1. The exponents are 4-bit fields; a value outside 0 to 15 (only a record made by
// hand can hold one) is taken by its low four bits rather than shifted out of range.
static std::int64_t contentionWindow(std::int64_t exponent) { return (std::int64_t{1} << (exponent & 0x0F)) - 1; }

std::string EDCAParameters::text() const {
    // An MU EDCA record with AIFSN 0 disables EDCA for the timer's duration.
    std::string out = aifsn == 0 && timer ? std::string("no EDCA") : fmt::format("AIFSN {}", aifsn);
    out += fmt::format(", CW {}\u2013{}", contentionWindow(ecwMin), contentionWindow(ecwMax));
    if (txopLimit > 0) out += ", TXOP " + Notation::decimal(static_cast<double>(txopLimit) * 0.032, 1) + " ms";
    if (timer) out += ", for " + Notation::decimal(static_cast<double>(*timer) * 8 * 1.024, 1) + " ms";
    return out;
}

bool EDCAParameters::isDefault() const {
    if (timer) return false;
    for (const auto& row : defaults()) {
        if (row.category != category) continue;
        return aifsn == row.aifsn && ecwMin == row.ecwMin && ecwMax == row.ecwMax &&
               (txopLimit == row.txopOFDM || txopLimit == row.txopDSSS);
    }
    return false;
}

} // namespace veltrane
