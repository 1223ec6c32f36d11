#pragma once

// What the sensor's radios listened for, as the Sensor pane and the chart series read it from the
// session's recorded captures.

#include "decode/base/MACAddress.hpp"

#include <set>
#include <string_view>

namespace veltrane {

struct SensorListening {
    // The addresses a capture filter keeps by transmitter: each "addr2 " (as the capture filters
    // write it, case as written) followed by a valid address; the rest of the text is not read.
    static std::set<MACAddress> filterAddresses(std::string_view filter);
};

} // namespace veltrane
