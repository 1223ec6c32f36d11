/*
 * Converts between channel numbers and frequencies and places wider channels on a fixed grid of
 * blocks. The functions that start from a frequency first ask for its band, which selects the
 * formula, except the plain DFS range test.
 */
#include "analysis/channels/Channels.hpp"

namespace veltrane::Channels {

int frequencyMHz(int channel, Band band) {
    switch (band) {
    case Band::ghz24: return channel == 14 ? 2484 : 2407 + 5 * channel;
    case Band::ghz5: return 5000 + 5 * channel;
    case Band::ghz6: return channel == 2 ? 5935 : 5950 + 5 * channel;
    }
    return 0;
}

std::optional<int> channel(long long frequencyMHz) {
    const auto band = bandFromFrequency(frequencyMHz);
    if (!band) return std::nullopt;
    const auto f = static_cast<int>(frequencyMHz); // inside a band, so small
    switch (*band) {
    case Band::ghz24: return f == 2484 ? 14 : (f - 2407) / 5;
    // Division drops the remainder, so 5180 and 5183 both give 36.
    case Band::ghz5: return (f - 5000) / 5;
    case Band::ghz6: return f == 5935 ? 2 : (f - 5950) / 5;
    }
    return std::nullopt;
}

std::optional<int> centerMHz(int primaryMHz, int width) {
    const auto band = bandFromFrequency(primaryMHz);
    if (!band) return std::nullopt;
    if (width == 20) return primaryMHz;
    if (width <= 0 || *band == Band::ghz24) return std::nullopt;
    int base = 0;
    if (*band == Band::ghz5) {
        // 5735 is not a whole number of 20-MHz steps above 5170, so the upper channels need their
        // own base. Primary 5745 at 80 MHz gives 5775; counted from 5170 it would give 5770.
        base = primaryMHz < 5735 ? 5170 : 5735;
    } else {
        // 320-MHz channels in 6 GHz overlap, so the primary alone does not settle the centre.
        if (width > 160) return std::nullopt;
        base = 5945;
    }
    // The blocks of a width start at the band's base; the primary's block gives the centre.
    // Widths are far below the int range, so none of this overflows.
    const long long block = (static_cast<long long>(primaryMHz) - base) / width;
    // Primary 5300 at 80 MHz: 130 / 80 is block 1, so the centre is 5170 + 80 + 40 = 5290.
    return static_cast<int>(base + block * width + width / 2);
}

OperatingClass operatingClass(int operatingClass) {
    switch (operatingClass) {
    case 81: case 82: return {Band::ghz24, 20};
    case 83: case 84: return {Band::ghz24, 40};
    case 115: case 118: case 121: case 124: case 125: return {Band::ghz5, 20};
    case 116: case 117: case 119: case 120: case 122: case 123: case 126: case 127: return {Band::ghz5, 40};
    case 128: case 130: return {Band::ghz5, 80};
    case 129: return {Band::ghz5, 160};
    case 131: case 136: return {Band::ghz6, 20};
    case 132: return {Band::ghz6, 40};
    case 133: case 135: return {Band::ghz6, 80};
    case 134: return {Band::ghz6, 160};
    case 137: return {Band::ghz6, 320};
    default: return {std::nullopt, 0};
    }
}

bool isDFS(long long frequencyMHz) { return frequencyMHz >= 5260 && frequencyMHz <= 5720; }

} // namespace veltrane::Channels
