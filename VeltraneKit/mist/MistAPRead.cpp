#include "mist/MistAPRead.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

void to_json(nlohmann::json& j, const MistAPRead& read) { j = fields::encode(read, ""); }
void from_json(const nlohmann::json& j, MistAPRead& read) { read = fields::decode<MistAPRead>(j, ""); }
void to_json(nlohmann::json& j, const MistAPRead::Restart& restart) { j = fields::encode(restart, ""); }
void from_json(const nlohmann::json& j, MistAPRead::Restart& restart) {
    restart = fields::decode<MistAPRead::Restart>(j, "");
}

} // namespace veltrane
