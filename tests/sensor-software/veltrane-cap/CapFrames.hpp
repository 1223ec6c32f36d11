#pragma once

// Kit-built frames with the number of bytes the capture program keeps of each.

#include "kit/TestKit.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::captest {

struct KeptCase {
    std::string name;
    testkit::Bytes packet;           ///< radiotap header and frame
    std::optional<std::uint32_t> kept; ///< captured length written; none when counted bad
};

inline std::uint32_t radiotapLength(const testkit::Bytes& packet) {
    return std::uint8_t(packet[2]) | std::uint32_t(std::uint8_t(packet[3])) << 8;
}

inline const MACAddress capSta = testkit::mac("02:00:00:00:00:0c");
inline const MACAddress capAP = testkit::mac("0c:00:00:00:00:01");
inline const MACAddress capOther = testkit::mac("0c:00:00:00:00:77");

// The table of kept lengths: every frame type, each boundary of the length rule and the frames
// that end before it.
std::vector<KeptCase> keptCases();

// The same frames written as one capture, a millisecond apart from `start`.
testkit::Bytes keptCapture(const std::vector<KeptCase>& cases, double start = 1000.0);

} // namespace veltrane::captest
