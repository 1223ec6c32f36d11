#pragma once

// The places along the path from the client to the network where a finding can lie, and the
// three-step grade a tile or readout shows. The path diagram highlights the verdict's zone; the
// findings are placed by their outcome, else by the question that lists their rule.

#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

enum class PathZone { client, air, ap, upstream };
inline constexpr std::array<PathZone, 4> allPathZones{PathZone::client, PathZone::air, PathZone::ap,
                                                      PathZone::upstream};

// "client", "air", "ap", "upstream".
std::string_view rawValue(PathZone zone);
std::optional<PathZone> pathZoneFromRaw(std::string_view text);
// "Client", "RF environment", "AP", "Upstream".
std::string_view title(PathZone zone);
// "Client side", "RF environment", "AP side", "Upstream / not Wi-Fi".
std::string_view side(PathZone zone);
// The zone of a verdict's side; none for a measurement limit or an undecided verdict.
std::optional<PathZone> pathZone(Outcome outcome);
// Where the trouble a question asks about lies: the connection beyond the Wi-Fi, roaming at the
// AP, every other question in the air.
PathZone pathZone(Question question);

enum class Quality { good, fair, poor };
// "Good", "Fair", "Poor".
std::string_view rawValue(Quality quality);
Quality quality(Grade grade);

} // namespace veltrane
