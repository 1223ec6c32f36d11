#pragma once

// How long a step of a join took, as the joins view and the handshake rows write it. No Qt.

#include <string>

namespace veltrane {

// "%.1f s" from one second up; below, milliseconds: "%.0f ms" from 10 ms up, "%.1f ms" under that.
std::string durationText(double seconds);

} // namespace veltrane
