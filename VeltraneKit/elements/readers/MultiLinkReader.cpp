/*
 * Turns the node of a Multi-Link element into a MultiLink value: the control type and common info
 * first, then one profile for each node that holds a STA control field. Plain numbers and flags
 * fall back to 0 or false, while optional parts stay empty, so a partly readable element still
 * gives a result. The elements nested in a profile go to parseElementNodes and are stored unmerged
 * with that profile.
 */
#include "elements/readers/MultiLinkReader.hpp"

#include "elements/readers/ElementReader.hpp"
#include "elements/readers/ReaderSupport.hpp"

namespace veltrane {

using namespace readers;

// The first of two fields that reads: the EMLSR-only and the combined EMLSR/EMLMR forms of one
// subfield.
static std::int64_t eitherInteger(const JSONNode& node, const std::string& first, const std::string& second) {
    // A first field that reads as 0 still wins. The second is asked only when the first does not
    // read.
    if (const auto value = node.integer(first)) return *value;
    return integerOr(node, second, 0);
}

static std::optional<EMLCapabilities> readEML(const JSONNode& node) {
    // Presence is tested on the parent field, whatever its value, so a subfield that is there with
    // all its bits clear gives zeros, not nullopt.
    if (!present(node, "wlan.eht.multi_link.common_info.eml_capabilities")) return std::nullopt;
    const std::string prefix = "wlan.eht.multi_link.common_info.eml_capabilities.";
    EMLCapabilities eml;
    eml.emlsr = flag(node, prefix + "emlsr_support");
    eml.emlmr = flag(node, prefix + "emlmr_support");
    eml.paddingDelay = eitherInteger(node, prefix + "emlsr_padding_delay", prefix + "emlsr_emlmr_padding_delay");
    eml.transitionDelay =
        eitherInteger(node, prefix + "emlsr_transition_delay", prefix + "emlsr_emlmr_transition_delay");
    eml.transitionTimeout = integerOr(node, prefix + "transition_timeout", 0);
    return eml;
}

static std::optional<MLDCapabilities> readMLD(const JSONNode& node) {
    if (!present(node, "wlan.eht.multi_link.common_info.mld_capabilities")) return std::nullopt;
    return MLDCapabilities{
        integerOr(node, "wlan.eht.multi_link.common_info.mld_capabilities.max_simultaneous_links", 0),
        integerOr(node, "wlan.eht.multi_link.common_info.mld_capabilities.tid_to_link_neg_sup", 0)};
}

MultiLink parseMultiLink(const JSONNode& node) {
    MultiLink multiLink;
    multiLink.type = integerOr(node, "wlan.eht.multi_link.control.type", 0);
    multiLink.mldAddress = macAddress(node, "wlan.eht.multi_link.common_info.mld_mac_address");
    // Left optional because 0 is a real link ID. MLOMapping::update overwrites a link's ID only
    // when this one is set.
    multiLink.linkID = node.integer("wlan.eht.multi_link.common_info.link_id_subfield.link_id");
    multiLink.changeCount = node.integer("wlan.eht.multi_link.common_info.bss_parameters_change_count");
    multiLink.eml = readEML(node);
    multiLink.mld = readMLD(node);
    for (const auto& sta : node.nodesContaining("wlan.eht.multi_link.sta_profile.sta_control")) {
        PerSTAProfile profile;
        profile.linkID = integerOr(sta, "wlan.eht.multi_link.sta_profile.sta_control.link_id", 0);
        profile.complete = flag(sta, "wlan.eht.multi_link.sta_profile.sta_control.complete_profile");
        profile.address = macAddress(sta, "wlan.eht.multi_link.sta_profile.sta_info.sta_mac_addr");
        // The profile's own fixed fields; those of elements inside it stay out of its lookups.
        profile.capabilities = sta.integer("wlan.fixed.capabilities");
        // Empty where the profile carries no status code. MLOMapping::update copies it to the
        // matching link.
        profile.status = sta.integer("wlan.fixed.status_code");
        profile.elements = parseElementNodes(sta.elementNodes());
        multiLink.profiles.push_back(std::move(profile));
    }
    return multiLink;
}

} // namespace veltrane
