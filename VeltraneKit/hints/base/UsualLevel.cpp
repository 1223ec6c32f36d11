/*
 * Writes and reads the usual levels through their field table, without hand-written keys.
 */
#include "hints/base/UsualLevel.hpp"

namespace veltrane {

void to_json(nlohmann::json& j, const UsualLevel& level) { j = fields::encode(level, "usualLevel"); }

void from_json(const nlohmann::json& j, UsualLevel& level) { level = fields::decode<UsualLevel>(j, ""); }

} // namespace veltrane
