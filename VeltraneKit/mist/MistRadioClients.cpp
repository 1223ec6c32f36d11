#include "mist/MistRadioClients.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

void to_json(nlohmann::json& j, const MistRadioClients& read) { j = fields::encode(read, ""); }
void from_json(const nlohmann::json& j, MistRadioClients& read) { read = fields::decode<MistRadioClients>(j, ""); }

} // namespace veltrane
