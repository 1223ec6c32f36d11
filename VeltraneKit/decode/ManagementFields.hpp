#pragma once

// The field names the management decoder's readers look up in tshark's JSON tree, kept as one list
// so that the tshark check can ask whether the installed tshark knows every one of them.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane::ManagementFields {

// Every field name the body and element readers look up, in ascending order.
extern const std::array<std::string_view, 226> names;

// Pairs of names that different tshark versions use for one field.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> synonyms{{
    {"wlan.eht.multi_link.common_info.eml_capabilities.emlsr_padding_delay",
     "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay"},
    {"wlan.eht.multi_link.common_info.eml_capabilities.emlsr_transition_delay",
     "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_transition_delay"},
}};

// Each name of a synonym pair mapped to the other one; built once.
const std::map<std::string, std::string, std::less<>>& aliases();

} // namespace veltrane::ManagementFields
