#pragma once

// The application's named colours and the small rules that pick one for a band, a direction of
// traffic, a timeline severity or a grade level.

#include "ColorPair.hpp"

#include "analysis/channels/Band.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <optional>

namespace veltrane::Palette {

inline constexpr ColorPair green{0x1A6B32, 0x4CC26A};
inline constexpr ColorPair amber{0x8A5A00, 0xE0A43A};
inline constexpr ColorPair red{0xB42318, 0xF07065};
inline constexpr ColorPair greenFill{0xE8F4EC, 0x13281B};
inline constexpr ColorPair amberFill{0xFFF5E3, 0x2E2611};
inline constexpr ColorPair redFill{0xFCECE9, 0x331B17};
inline constexpr ColorPair blue{0x2A78D6, 0x3987E5};
inline constexpr ColorPair orange{0xEB6834, 0xD95926};
inline constexpr ColorPair cyan{0x1190B0, 0x2BA9C9};
inline constexpr ColorPair magenta{0xB44AB0, 0xD87AD2};
inline constexpr ColorPair violet{0x6250D6, 0x8072F0};
inline constexpr ColorPair cyanShade{0x16648F, 0xA3DCEB};
inline constexpr ColorPair magentaShade{0xE39BDB, 0x8E3289};
inline constexpr ColorPair violetShade{0x3A2A9E, 0xC4BCFF};
inline constexpr Ink secondary = Ink::secondary();
inline constexpr ColorPair fixedGreen{0x0CA30C, 0x0CA30C};
inline constexpr ColorPair fixedAmber{0xFAB219, 0xFAB219};
inline constexpr ColorPair fixedOrange{0xEC835A, 0xEC835A};
inline constexpr ColorPair fixedRed{0xD03B3B, 0xD03B3B};
// The neutral gray of a series without a band.
inline constexpr ColorPair gray{0x8E8E93, 0x8E8E93};

constexpr ColorPair dynamic(std::uint32_t light, std::uint32_t dark) { return {light, dark}; }

ColorPair band(std::optional<Band> band);
// Neighbouring series of one band alternate base colour and shade: odd positions take the shade.
// The remainder is C++'s, so a negative odd index (remainder -1) gets the base colour.
ColorPair band(std::optional<Band> band, int index);
ColorPair direction(bool uplink);
Ink severity(TimelineEntry::Severity severity);
// 0 good, 1 fair, anything else poor.
ColorPair levelFill(int level);

} // namespace veltrane::Palette
