#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

// The tshark fields of one access category of a WMM Parameter element.
struct WMMAccessCategoryFields {
    std::string_view label; // "BE", "BK", "VI" or "VO"
    const char* admissionControl;
    const char* aifsn;
    const char* ecwMin;
    const char* ecwMax;
    const char* txopLimit;
};

// BE, BK, VI and VO, in ACI order.
const std::array<WMMAccessCategoryFields, 4>& wmmAccessCategoryFields();

// One access category of a WMM element; none unless AIFSN, ECWmin and ECWmax all read.
std::optional<EDCAParameters> parseEDCAParameters(const JSONNode& node, const WMMAccessCategoryFields& row);

// Vendor Specific (221): the OUI, and for 00-50-F2 the WPA marker or the WMM parameters.
void readVendorSpecific(const JSONNode& node, Elements& elements);
// MU EDCA Parameter Set (extension 38): always replaces the details' `muEDCA`.
void readMUEDCA(const JSONNode& node, Elements& elements);

} // namespace veltrane
