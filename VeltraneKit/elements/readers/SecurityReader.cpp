/*
 * Reads the security elements of a frame: RSN, its extension and the mobility domain. Cipher and
 * AKM suites all pass through parseSuites, so the same suite has the same number wherever it
 * occurs.
 */
#include "elements/readers/SecurityReader.hpp"

#include "elements/readers/ReaderSupport.hpp"

namespace veltrane {

using namespace readers;

// The IEEE 802.11 OUI 00-0F-AC, whose suites are known by their type alone.
static constexpr std::int64_t ieeeOUI = 0x000FAC;

std::vector<std::int64_t> parseSuites(const std::string& prefix, const JSONNode& node) {
    const auto types = node.ints(prefix + ".type");
    const auto ouis = node.ints(prefix + ".oui");
    std::vector<std::int64_t> suites;
    suites.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::int64_t value = types[i];
        // Type 8 under 00-0F-AC stays 8, while type 2 under 00-50-F2 becomes 0x50F202. The OUI
        // sits above the low eight bits, so equal types of different OUIs stay distinct.
        if (i < ouis.size() && ouis[i] != ieeeOUI) value |= ouis[i] << 8;
        suites.push_back(value);
    }
    return suites;
}

// For fields that hold a single suite. No suite gives nullopt, which keeps "not stated" apart from
// suite number 0.
static std::optional<std::int64_t> firstSuite(const std::string& prefix, const JSONNode& node) {
    const auto suites = parseSuites(prefix, node);
    if (suites.empty()) return std::nullopt;
    return suites.front();
}

RSN parseRSN(const JSONNode& node) {
    RSN rsn;
    rsn.groupCipher = firstSuite("wlan.rsn.gcs", node);
    rsn.pairwiseCiphers = parseSuites("wlan.rsn.pcs", node);
    rsn.akms = parseSuites("wlan.rsn.akms", node);
    rsn.groupManagementCipher = firstSuite("wlan.rsn.gmcs", node);
    rsn.mfpCapable = flag(node, "wlan.rsn.capabilities.mfpc");
    rsn.mfpRequired = flag(node, "wlan.rsn.capabilities.mfpr");
    rsn.pmkidCount = integerOr(node, "wlan.rsn.pmkid.count", 0);
    return rsn;
}

void readRSNX(const JSONNode& node, Elements& elements) {
    elements.rsnx = RSNX{flag(node, "wlan.rsnx.sae_hash_to_element"), flag(node, "wlan.rsnx.sae_pk")};
}

void readMobilityDomain(const JSONNode& node, Elements& elements) {
    const auto mdid = node.integer("wlan.mobility_domain.mdid");
    // An earlier mobility domain stays when this one has no readable MDID.
    if (!mdid) return;
    elements.mobilityDomain = MobilityDomain{*mdid, flag(node, "wlan.mobility_domain.ft_capab.ft_over_ds")};
}

} // namespace veltrane
