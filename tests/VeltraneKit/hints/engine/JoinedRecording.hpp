#pragma once

// The refused-then-joined story written as a whole recording: the sensor's folder and the
// session.json a recorder leaves, so that the store and the library open it as one of their own.

#include "VeltraneKit/hints/engine/RefusedJoinRecording.hpp"
#include "recording/SessionDirectory.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace veltrane::testing {

inline void writeJoinedRecording(const RefusedJoinRecording& story, const std::filesystem::path& folder) {
    story.writeJoinedFolder(folder);
    SessionDirectory(folder).writeMetadata(nlohmann::json::parse(story.sessionJSON()).get<SessionMetadata>());
}

} // namespace veltrane::testing
