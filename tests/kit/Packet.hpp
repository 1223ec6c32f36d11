#pragma once

// One capture record: a radiotap header and an 802.11 frame that agree about the FCS.

#include "Frame.hpp"
#include "Radiotap.hpp"

namespace veltrane::testkit {

// The header followed by the frame. With an FCS the header's Flags say so (0x10), and a bad FCS
// also sets the bad-FCS flag (0x40), as a receiver reports one.
Bytes packet(Radiotap radiotap, const Frame& frame, Fcs fcs = Fcs::none);

} // namespace veltrane::testkit
