/*
 * Copies the elements that describe the BSSs of a multiple BSSID set, and the Non-Inheritance
 * lists, from their JSON nodes into Elements. Each function writes one field of its own, so they
 * can run in any order.
 */
#include "elements/readers/MultipleBSSIDReader.hpp"

#include "elements/readers/ElementReader.hpp"
#include "elements/readers/ReaderSupport.hpp"

namespace veltrane {

using namespace readers;

// Subelement 0 is a Nontransmitted BSSID Profile; the others (vendor specific) hold no BSS.
static constexpr std::int64_t nontransmittedProfile = 0;

void readMultipleBSSID(const JSONNode& node, Elements& elements) {
    MultipleBSSID multiple;
    multiple.maxIndicator = integerOr(node, "wlan.multiple_bssid", 0);
    for (const auto& subelement : node.nodesContaining("wlan.multiple_bssid.subelem.id")) {
        // An unreadable ID is an empty optional, which is unequal to 0, so that subelement is
        // skipped and not taken for a profile.
        if (subelement.integer("wlan.multiple_bssid.subelem.id") != nontransmittedProfile) continue;
        multiple.profiles.push_back(parseElementNodes(subelement.elementNodes()));
    }
    elements.multipleBSSID = std::move(multiple);
}

void readNontransmittedCapability(const JSONNode& node, Elements& elements) {
    // The optional itself is assigned, so an unreadable capability clears an earlier one.
    elements.nontransmittedCapabilities = node.integer("wlan.fixed.capabilities");
}

void readMultipleBSSIDIndex(const JSONNode& node, Elements& elements) {
    const auto index = node.integer("wlan.multiple_bssid_index.bssid_index");
    // Returning here leaves an index read earlier in place.
    if (!index) return;
    elements.multipleBSSIDIndex = MultipleBSSIDIndex{*index, node.integer("wlan.multiple_bssid_index.dtim_period")};
}

void readNonInheritance(const JSONNode& node, Elements& elements) {
    elements.nonInheritance =
        NonInheritance{node.ints("wlan.ext_tag.non_inheritance.element_id_list.element_id"),
                       node.ints("wlan.ext_tag.non_inheritance.element_id_ext_list.element_id_ext")};
}

} // namespace veltrane
