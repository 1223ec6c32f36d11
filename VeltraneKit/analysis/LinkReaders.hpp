#pragma once
// The values the read side of a link analyzer derives on demand, beside the state it hands out
// as it stands (LinkAnalyzer.hpp).
#include "decode/base/MACAddress.hpp"
#include <vector>

namespace veltrane {

// The BSSIDs that served the client from `from` until `to` (plus infinity for the last span).
struct ServingSpan {
    double from = 0;
    double to = 0;
    std::vector<MACAddress> bssids;
    friend bool operator==(const ServingSpan&, const ServingSpan&) = default;
};

} // namespace veltrane
