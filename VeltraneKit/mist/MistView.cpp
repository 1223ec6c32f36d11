#include "mist/MistView.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace veltrane {

std::span<const std::pair<MistView::IPService::Kind, std::string_view>> enumTexts(MistView::IPService::Kind) {
    using Kind = MistView::IPService::Kind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 4> texts{{
        {Kind::dhcp, "dhcp"}, {Kind::address, "address"}, {Kind::arp, "arp"}, {Kind::dns, "dns"}}};
    return texts;
}

void to_json(nlohmann::json& j, const MistView& view) { j = fields::encode(view, ""); }
void from_json(const nlohmann::json& j, MistView& view) { view = fields::decode<MistView>(j, ""); }
void to_json(nlohmann::json& j, const MistView::RadioLoad& load) { j = fields::encode(load, ""); }
void from_json(const nlohmann::json& j, MistView::RadioLoad& load) { load = fields::decode<MistView::RadioLoad>(j, ""); }
void to_json(nlohmann::json& j, const MistView::IPService& service) { j = fields::encode(service, ""); }
void from_json(const nlohmann::json& j, MistView::IPService& service) {
    service = fields::decode<MistView::IPService>(j, "");
}
std::optional<MistClientLimit> MistClientLimit::collect(const std::optional<std::vector<MistWLANSettings>>& reads) {
    if (!reads || reads->empty()) return std::nullopt;
    const auto& last = reads->back();
    MistClientLimit limit;
    limit.limit = last.clientLimit;
    limit.shared = last.shared;
    limit.changed = std::any_of(reads->begin(), reads->end(),
                                [&](const MistWLANSettings& read) { return read.clientLimit != last.clientLimit; });
    return limit;
}

void to_json(nlohmann::json& j, const MistClientLimit& limit) { j = fields::encode(limit, ""); }
void from_json(const nlohmann::json& j, MistClientLimit& limit) { limit = fields::decode<MistClientLimit>(j, ""); }

} // namespace veltrane
