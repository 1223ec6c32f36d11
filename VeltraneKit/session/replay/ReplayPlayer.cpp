/*
 * Instantiates the session analyzer's player here, matching the header's extern template
 * declaration.
 */
#include "session/replay/ReplayPlayer.hpp"

namespace veltrane {

template class BasicReplayPlayer<SessionAnalyzer>;

} // namespace veltrane
