#pragma once

// Reading a disconnect's reason code against the code table; private to the rules.

#include "events/CodeTables.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

// The table's row of the code; none without a code or a row.
const ReasonCode* reasonRow(const std::optional<std::int64_t>& reason);
// The code has a row of that kind (and, when asked, one that decides).
bool reasonOfKind(const std::optional<std::int64_t>& reason, ReasonCode::Kind kind, bool decides);

} // namespace veltrane
