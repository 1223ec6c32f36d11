#pragma once

// A colour of the application: one 0xRRGGBB value for the light look and one for the dark, picked
// each time it is painted, so a window recolours without being rebuilt. Plain values: a pair is a
// constant, and two reads of one member are the same value.

#include <cstdint>

namespace veltrane {

struct ColorPair {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    constexpr std::uint32_t resolved(bool darkLook) const { return darkLook ? dark : light; }
    constexpr bool operator==(const ColorPair&) const = default;
};

// What a view paints with: a pair of its own, or one of the standard styles, which follow the
// widget's palette (primary is the window text, secondary the placeholder text, tertiary the window
// text at 0.3, accent the highlight).
struct Ink {
    enum class Kind { pair, primary, secondary, tertiary, accent, white };
    Kind kind = Kind::primary;
    ColorPair pair{};

    constexpr Ink() = default;
    constexpr Ink(ColorPair colors) : kind(Kind::pair), pair(colors) {}
    constexpr explicit Ink(Kind standard) : kind(standard) {}
    static constexpr Ink primary() { return Ink(Kind::primary); }
    static constexpr Ink secondary() { return Ink(Kind::secondary); }
    static constexpr Ink tertiary() { return Ink(Kind::tertiary); }
    static constexpr Ink accent() { return Ink(Kind::accent); }
    static constexpr Ink white() { return Ink(Kind::white); }
    constexpr bool operator==(const Ink&) const = default;
};

} // namespace veltrane
