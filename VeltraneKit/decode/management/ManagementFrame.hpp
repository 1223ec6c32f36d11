#pragma once

// One management frame as the management decoder yields it: the frame's number in the capture
// (from 1, the fields decoder's frame.number of the same frame), its decoded body and, for a beacon,
// its traffic indication map. The merge puts body and tim into the Frame of the same number.

#include "elements/ManagementBody.hpp"
#include "elements/TrafficIndication.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

struct ManagementFrame {
    std::int64_t number = 0;
    std::optional<ManagementBody> body; // absent without a wlan.mgt layer or a decode that never came back
    std::optional<TrafficIndication> tim;

    friend bool operator==(const ManagementFrame&, const ManagementFrame&) = default;
};

} // namespace veltrane
