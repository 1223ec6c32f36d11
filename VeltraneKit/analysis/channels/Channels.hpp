#pragma once

#include "analysis/channels/Band.hpp"

#include <optional>

// The channel arithmetic of the system: channel numbers and frequencies, the centre of a wider
// channel, global operating classes, the DFS range. Frequencies are whole MHz, widths MHz, channel
// numbers the 802.11 numbers of their band. Nothing here keeps state.
namespace veltrane::Channels {

// The centre frequency of a channel number: 2.4 GHz channel 14 is 2484, others 2407 + 5n;
// 5 GHz 5000 + 5n; 6 GHz channel 2 is 5935, others 5950 + 5n.
int frequencyMHz(int channel, Band band);

// The channel number of a frequency (the inverse of frequencyMHz over the three bands, division
// truncating toward zero); none outside the bands.
std::optional<int> channel(long long frequencyMHz);

// The centre frequency of the channel of `width` MHz that holds the 20-MHz channel `primaryMHz`.
// Width 20 gives the primary itself; 2.4 GHz at any other width, 6 GHz above 160, a width of 0 or
// below, and a primary outside the bands give none.
std::optional<int> centerMHz(int primaryMHz, int width);

// Band and width of a global operating class (81...137, without 85...114); unknown classes give
// no band and width 0. The two-segment classes 130 and 135 count as one 80-MHz channel.
struct OperatingClass {
    std::optional<Band> band;
    int width = 0;

    friend bool operator==(const OperatingClass&, const OperatingClass&) = default;
};
OperatingClass operatingClass(int operatingClass);

// The DFS range of 5 GHz, 5260...5720 MHz inclusive (channels 52 to 144).
bool isDFS(long long frequencyMHz);

} // namespace veltrane::Channels
