#pragma once

#include "analysis/channels/Band.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "analysis/channels/PHY.hpp"

#include <optional>

namespace veltrane {

struct Elements;

// The channel a BSS announces in the elements of a beacon or probe response heard in `band`:
// from the EHT, VHT, HT operation elements and the DS channel in 2.4 and 5 GHz, from the EHT
// operation and the 6 GHz part of the HE operation in 6 GHz. None when the elements do not name
// a primary channel (no HT operation and no DS channel; in 6 GHz no 6 GHz operation information).
std::optional<ChannelInfo> channelFromElements(const Elements& elements, Band band);

// The newest PHY generation the elements announce through an operation or capabilities element.
PHY phyFromElements(const Elements& elements);

} // namespace veltrane
