#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The access category labels in ACI order (0 to 3), the order in which EDCA records are listed.
inline constexpr std::array<std::string_view, 4> accessCategoryNames{"BE", "BK", "VI", "VO"};

// One access category's EDCA parameters, from the WMM parameter element or from the MU EDCA
// Parameter Set element.
struct EDCAParameters {
    std::string category;      // "BE", "BK", "VI" or "VO"
    std::int64_t aifsn = 0;
    std::int64_t ecwMin = 0;   // CWmin = 2^ecwMin - 1
    std::int64_t ecwMax = 0;
    std::int64_t txopLimit = 0; // units of 32 us; 0 when the element gives none
    std::optional<std::int64_t> timer; // MU EDCA timer in units of 8 TU; MU EDCA records only

    // The standard default of one access category.
    struct Default {
        std::string_view category;
        std::int64_t aifsn;
        std::int64_t ecwMin;
        std::int64_t ecwMax;
        std::int64_t txopOFDM;
        std::int64_t txopDSSS;
    };
    // The standard defaults of BE, BK, VI and VO, in that order.
    static const std::array<Default, 4>& defaults();

    // One line: "AIFSN 3, CW 15–1023", "AIFSN 2, CW 7–15, TXOP 3 ms",
    // "no EDCA, CW 32767–32767, for 2089 ms".
    std::string text() const;
    // Equals the standard default of its category (either TXOP limit of the row); a record with a
    // timer never does.
    bool isDefault() const;

    friend bool operator==(const EDCAParameters&, const EDCAParameters&) = default;
};

} // namespace veltrane
