#pragma once

// The neutral colours of surfaces, rules and text, and the colour sets that tint whatever belongs to
// one side of a verdict.

#include "ColorPair.hpp"

#include "hints/base/Outcome.hpp"
#include "overview/PathZone.hpp"

namespace veltrane {

namespace Theme {
inline constexpr ColorPair surface{0xFFFFFF, 0x0D1117};
inline constexpr ColorPair panel{0xF3F5F7, 0x121821};
inline constexpr ColorPair hairline{0xE1E6EB, 0x252E39};
inline constexpr ColorPair border{0xE3E8EE, 0x1D2530};
inline constexpr ColorPair outline{0xD3D9E0, 0x2E3846};
inline constexpr ColorPair wash{0xF8F9FB, 0x10151D};
inline constexpr ColorPair muted{0x74808D, 0x5D6A79};
inline constexpr ColorPair ink{0x0B1520, 0xE6EBF1};
inline constexpr ColorPair tile = surface;
inline constexpr ColorPair well = panel;
} // namespace Theme

struct BannerColors {
    ColorPair fill;
    ColorPair border;
    ColorPair ink;
    ColorPair title;

    static const BannerColors violet;
    static const BannerColors blue;
    static const BannerColors orange;
    static const BannerColors teal;
    static const BannerColors amber;
    static const BannerColors grey;
    static const BannerColors green;

    static BannerColors forOutcome(Outcome outcome);
    constexpr bool operator==(const BannerColors&) const = default;
};

inline constexpr BannerColors BannerColors::violet{{0xEEEBFB, 0x2B2647}, {0xDCD6F6, 0x3D3666}, {0x4B3BB0, 0xB9AEF5}, {0x241B5E, 0xF4F1FF}};
inline constexpr BannerColors BannerColors::blue{{0xE6F0FB, 0x1C3350}, {0xCCDDF3, 0x2A4A72}, {0x1F5FAE, 0x9CC3F5}, {0x0E2E57, 0xEEF5FF}};
inline constexpr BannerColors BannerColors::orange{{0xFBEFE3, 0x3E2814}, {0xF1D9BF, 0x5A3A1D}, {0x9A4A10, 0xF2B27A}, {0x4A2408, 0xFFF3E8}};
inline constexpr BannerColors BannerColors::teal{{0xE3F3F1, 0x143B3A}, {0xC5E5E1, 0x205653}, {0x17695F, 0x8FD6CF}, {0x0C3A34, 0xEAFBF9}};
inline constexpr BannerColors BannerColors::amber{{0xFFF4E0, 0x3A2F14}, {0xF1DDB4, 0x5C4720}, {0x8A5A00, 0xF0CF6A}, {0x4A3300, 0xFFF8E6}};
inline constexpr BannerColors BannerColors::grey{{0xF0F2F5, 0x1A2029}, {0xDFE3E8, 0x2A323D}, {0x566271, 0xC3CBD6}, {0x0B1520, 0xF2F5F9}};
inline constexpr BannerColors BannerColors::green{{0xE6F4EA, 0x17351F}, {0xCDE8D5, 0x24502F}, {0x1F7A35, 0x9BE3A6}, {0x0F3A1A, 0xF0FBF2}};

// Good green, fair amber, poor red of the palette.
ColorPair qualityColor(Quality quality);

// The tile of an icon: its symbol at 0.42 of the side, corners at a quarter of it.
constexpr double iconSymbolSize(double side) { return 0.42 * side; }
constexpr double iconCornerRadius(double side) { return 0.25 * side; }

} // namespace veltrane
