#include "mist/MistAPEvent.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace veltrane {

std::span<const std::pair<MistAPEvent::Kind, std::string_view>> enumTexts(MistAPEvent::Kind) {
    using Kind = MistAPEvent::Kind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 14> texts{{
        {Kind::restarted, "restarted"},
        {Kind::restartedByUser, "restartedByUser"},
        {Kind::cloudLost, "cloudLost"},
        {Kind::cloudBack, "cloudBack"},
        {Kind::rrm, "rrm"},
        {Kind::radar, "radar"},
        {Kind::configuredByUser, "configuredByUser"},
        {Kind::configFailed, "configFailed"},
        {Kind::upgradeStarted, "upgradeStarted"},
        {Kind::upgraded, "upgraded"},
        {Kind::upgradeFailed, "upgradeFailed"},
        {Kind::beaconStuck, "beaconStuck"},
        {Kind::portDown, "portDown"},
        {Kind::portUp, "portUp"},
    }};
    return texts;
}

void to_json(nlohmann::json& j, const MistAPEvent& event) { j = fields::encode(event, ""); }
void from_json(const nlohmann::json& j, MistAPEvent& event) { event = fields::decode<MistAPEvent>(j, ""); }

} // namespace veltrane
