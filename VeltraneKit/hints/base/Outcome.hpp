#pragma once

// Where the cause of a finding or of a verdict lies. The facts, the rules and the recording store
// share it; its stored texts are fixed ("ap", not the case name) because judged verdicts on disk
// carry them.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace veltrane {

enum class Outcome { apSide, clientSide, rfEnvironment, upstream, measurementLimit, undecided };

// "ap", "client", "rf", "upstream", "measurement", "undecided".
std::string_view rawValue(Outcome outcome);
// Exactly the six stored texts, case-sensitive; nothing for any other text.
std::optional<Outcome> outcomeFromRaw(std::string_view text);

void to_json(nlohmann::json& j, Outcome outcome);
void from_json(const nlohmann::json& j, Outcome& outcome);

} // namespace veltrane
