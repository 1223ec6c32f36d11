/*
 * Finds a BSSID's name through two lookup tables and builds the label from it.
 */
#include "events/APNames.hpp"

#include "host/IsolatedText.hpp"

namespace veltrane {

std::optional<std::string> APNames::name(MACAddress bssid) const {
    // The radio key is the closer match, so the tail decides only when it misses.
    if (const auto it = byRadio.find(radioKey(bssid)); it != byRadio.end()) return it->second;
    if (const auto it = byTail.find(tailKey(bssid)); it != byTail.end()) return it->second;
    return std::nullopt;
}

std::string APNames::label(MACAddress bssid) const {
    auto text = bssid.description();
    if (const auto known = name(bssid)) text += " (" + isolated(*known) + ")";
    return text;
}

} // namespace veltrane
