/*
 * Joins header and frame, adding the FCS flags to its own copy of the header so the caller's stays
 * unchanged.
 */
#include "Packet.hpp"

namespace veltrane::testkit {

Bytes packet(Radiotap radiotap, const Frame& frame, Fcs fcs)
{
    if (fcs == Fcs::good)
        radiotap.addFlags(radiotap_flags::fcs);
    if (fcs == Fcs::bad)
        radiotap.addFlags(radiotap_flags::fcs | radiotap_flags::badFcs);
    return radiotap.bytes() + frame.bytes(fcs);
}

} // namespace veltrane::testkit
