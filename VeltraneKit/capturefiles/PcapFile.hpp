#pragma once

#include <cstdint>
#include <string>

namespace veltrane {

// What was left out at the end of a pcap file that ends inside a record.
struct PcapCut {
    std::string file;             ///< last path component
    std::int64_t records = 0;     ///< whole records before the cut
    std::int64_t bytesLeftOut = 0; ///< from the end of those records to the end of the file

    friend bool operator==(const PcapCut&, const PcapCut&) = default;
};

} // namespace veltrane
