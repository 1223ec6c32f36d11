#pragma once

// The access points whose names label BSSIDs in a session's texts: the recorded session's APs
// followed by its site's, or, without a recorded site list, the named devices Mist knows of the
// site. The snapshot builds and the session report make their AP names from it.

#include "mist/MistState.hpp"
#include "recording/SessionMetadata.hpp"

#include <optional>
#include <vector>

namespace veltrane {

std::vector<SessionMetadata::AP> namedAPs(const std::optional<SessionMetadata>& metadata,
                                          const std::optional<MistState>& mist);

} // namespace veltrane
