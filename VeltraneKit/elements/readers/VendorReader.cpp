/*
 * Reads vendor specific elements and the MU EDCA set into Elements. The OUI is recorded directly,
 * while the WPA mark and the EDCA lists go through updateDetails. A table with one row of field
 * names per access category drives the WMM parsing, so all four categories share one parser.
 */
#include "elements/readers/VendorReader.hpp"

#include "elements/EDCA.hpp"
#include "elements/readers/ReaderSupport.hpp"

namespace veltrane {

using namespace readers;

// The Wi-Fi Alliance OUI 00-50-F2 and its vendor element types.
static constexpr std::int64_t wfaOUI = 0x0050F2;
static constexpr std::int64_t wfaTypeWPA = 1;
static constexpr std::int64_t wfaTypeWMM = 2;

const std::array<WMMAccessCategoryFields, 4>& wmmAccessCategoryFields() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The row order must follow accessCategoryNames, from which the labels come.
    static const std::array<WMMAccessCategoryFields, 4> rows{{
        {accessCategoryNames[0], "wlan.wfa.ie.wme.acp.acm_be", "wlan.wfa.ie.wme.acp.aifsn_be",
         "wlan.wfa.ie.wme.acp.ecw.min_be", "wlan.wfa.ie.wme.acp.ecw.max_be", "wlan.wfa.ie.wme.acp.txop_limit_be"},
        {accessCategoryNames[1], "wlan.wfa.ie.wme.acp.acm_bk", "wlan.wfa.ie.wme.acp.aifsn_bk",
         "wlan.wfa.ie.wme.acp.ecw.min_bk", "wlan.wfa.ie.wme.acp.ecw.max_bk", "wlan.wfa.ie.wme.acp.txop_limit_bk"},
        {accessCategoryNames[2], "wlan.wfa.ie.wme.acp.acm_vi", "wlan.wfa.ie.wme.acp.aifsn_vi",
         "wlan.wfa.ie.wme.acp.ecw.min_vi", "wlan.wfa.ie.wme.acp.ecw.max_vi", "wlan.wfa.ie.wme.acp.txop_limit_vi"},
        {accessCategoryNames[3], "wlan.wfa.ie.wme.acp.acm_vo", "wlan.wfa.ie.wme.acp.aifsn_vo",
         "wlan.wfa.ie.wme.acp.ecw.min_vo", "wlan.wfa.ie.wme.acp.ecw.max_vo", "wlan.wfa.ie.wme.acp.txop_limit_vo"},
    }};
    return rows;
}

std::optional<EDCAParameters> parseEDCAParameters(const JSONNode& node, const WMMAccessCategoryFields& row) {
    const auto aifsn = node.integer(row.aifsn);
    const auto ecwMin = node.integer(row.ecwMin);
    const auto ecwMax = node.integer(row.ecwMax);
    // Without these three the category is dropped. A missing TXOP limit only becomes 0, and the
    // last member, the MU EDCA timer, has no counterpart in WMM.
    if (!aifsn || !ecwMin || !ecwMax) return std::nullopt;
    return EDCAParameters{std::string(row.label), *aifsn, *ecwMin, *ecwMax, integerOr(node, row.txopLimit, 0),
                          std::nullopt};
}

// Both numbers must read and match; an unreadable one is unequal to any type or OUI.
static bool isWFAType(const JSONNode& node, std::int64_t type) {
    return node.integer("wlan.tag.oui") == wfaOUI && node.integer("wlan.wfa.ie.type") == type;
}

void readVendorSpecific(const JSONNode& node, Elements& elements) {
    // Added for every readable OUI, repeats included, before the element's type is looked at.
    if (const auto oui = node.integer("wlan.tag.oui")) elements.vendorOUIs.push_back(*oui);
    // The mark is only ever set here, so a later vendor element does not clear it.
    if (isWFAType(node, wfaTypeWPA)) elements.updateDetails([](ElementDetails& details) { details.wpa = true; });
    if (!isWFAType(node, wfaTypeWMM)) return;
    // A WMM Information element has no per-category fields and so empties both lists.
    std::vector<std::string> admission;
    // Both lists are built in full first and then replace the stored ones together, so the last
    // WMM element read wins.
    std::vector<EDCAParameters> edca;
    for (const auto& row : wmmAccessCategoryFields())
        if (flag(node, row.admissionControl)) admission.emplace_back(row.label);
    for (const auto& row : wmmAccessCategoryFields())
        if (auto parameters = parseEDCAParameters(node, row)) edca.push_back(std::move(*parameters));
    elements.updateDetails([&](ElementDetails& details) {
        details.admissionControl = std::move(admission);
        details.edca = std::move(edca);
    });
}

void readMUEDCA(const JSONNode& node, Elements& elements) {
    std::vector<EDCAParameters> records;
    for (const auto& record : node.nodesContaining("wlan.ext_tag.mu_edca_parameter_set.ecwmin_ecwmax")) {
        const auto aci = record.integer("wlan.ext_tag.mu_edca_parameter_set.aci");
        // The ACI indexes accessCategoryNames below, so a value outside 0 to 3 must be dropped
        // before that.
        if (!aci || *aci < 0 || *aci > 3) continue;
        const auto aifsn = record.integer("wlan.ext_tag.mu_edca_parameter_set.aifsn");
        const auto ecw = record.integer("wlan.ext_tag.mu_edca_parameter_set.ecwmin_ecwmax");
        if (!aifsn || !ecw) continue;
        // One byte holds both exponents, ECWmin in the low four bits: 0xA4 gives ECWmin 4 and
        // ECWmax 10. The TXOP limit is set to 0, as the timer takes its place in this element.
        records.push_back(EDCAParameters{std::string(accessCategoryNames[static_cast<std::size_t>(*aci)]), *aifsn,
                                         *ecw & 0x0F, *ecw >> 4, 0,
                                         record.integer("wlan.ext_tag.mu_edca_parameter_set.mu_edca_timer")});
    }
    elements.updateDetails([&](ElementDetails& details) { details.muEDCA = std::move(records); });
}

} // namespace veltrane
