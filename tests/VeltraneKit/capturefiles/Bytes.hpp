#pragma once

// Kit-built byte strings as the views the capture readers take.

#include "capturefiles/PacketHeader.hpp"

#include <string>

namespace veltrane::capturetest {

inline ByteView view(const std::string& bytes) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace veltrane::capturetest
