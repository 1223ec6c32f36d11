#pragma once

// Random names for the folders a run makes for itself under the system's temporary directory.

#include <string>

namespace veltrane {

// A new random (version 4) UUID in its standard upper-case text form.
std::string newUUID();

} // namespace veltrane
