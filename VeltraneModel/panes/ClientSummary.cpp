/*
 * Turns a client's association request, and the RSN of its BSS where one is given, into short
 * display texts. The functions keep no state and can be called in any order; radioLine starts from
 * phyText, rmText lists what rmNames returns, and wpa3Note, pmfInUse and useText all judge PMF
 * through the offersPMF pair. PMF counts as offered when a side is capable of it or requires it.
 * securityText sees no RSN, so its caller has to settle the PMF question first.
 */
#include "panes/ClientSummary.hpp"

#include "events/ClientProfile.hpp"
#include "events/CodeTables.hpp"
#include "events/KeyHandshakes.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace veltrane::ClientSummary {

std::string phyText(const ClientProfile& profile) {
    switch (profile.phy) {
    case PHY::legacy: return "802.11a/b/g";
    case PHY::ht: return "Wi-Fi 4";
    case PHY::vht: return "Wi-Fi 5";
    // A 6 GHz entry in the request or an association made on 6 GHz proves 6E. Without either the
    // client may still support the band, so the text leaves both open.
    case PHY::he: return profile.sixGHz || profile.band == Band::ghz6 ? "Wi-Fi 6E" : "Wi-Fi 6 or 6E";
    case PHY::eht: return "Wi-Fi 7";
    }
    // Reached only when phy holds none of the values listed above.
    return "802.11a/b/g";
}

std::string radioLine(const ClientProfile& profile) {
    static constexpr std::string_view separator = " \u00B7 ";
    std::string line = phyText(profile);
    line += separator;
    line += profile.spatialStreams == 1 ? std::string("1 spatial stream")
                                        : std::to_string(profile.spatialStreams) + " spatial streams";
    // The first known link width stands in when the profile has none of its own. With no profile
    // width and links of 80 and 160 MHz, widest goes from 80 to 160.
    std::optional<std::int64_t> widest = profile.maxWidth;
    if (profile.mlo)
        for (const auto& link : profile.mlo->links)
            if (link.maxWidth) widest = std::max(widest.value_or(*link.maxWidth), *link.maxWidth);
    if (widest) {
        line += separator;
        line += "up to " + std::to_string(*widest) + " MHz";
    }
    return line;
}


std::string sixGHzText(const ClientProfile& profile) {
    if (profile.sixGHz || profile.band == Band::ghz6) return "yes";
    // Tested after the evidence for 6 GHz. An HE or EHT client passes on to the vaguer text, since
    // a request without 6 GHz does not show that the client lacks it.
    if (profile.phy != PHY::he && profile.phy != PHY::eht) return "no, 6 GHz needs HE";
    std::string text = "not in this request";
    // 6 GHz has already returned above, so a band other than 2.4 GHz is 5 GHz here.
    if (profile.band) text += profile.band == Band::ghz24 ? " (2.4 GHz)" : " (5 GHz)";
    return text;
}

std::string securityText(std::optional<std::int64_t> akm, bool pmfInUse) {
    if (!akm) return "Open";
    const std::int64_t a = *akm;
    // The SAE and PSK sets are asked before the switch, so a suite in either of them never reaches
    // the cases below.
    if (AKM::saeSuites().contains(a)) return "WPA3 (SAE)";
    if (AKM::pskSuites().contains(a)) return "WPA2 (PSK)";
    switch (a) {
    case 1: return "WPA2-Enterprise (802.1X)";
    // WPA2-Enterprise and WPA3-Enterprise both use suites 3 and 5, so the number alone cannot tell
    // them apart and PMF decides.
    case 3:
    case 5: return pmfInUse ? "WPA3-Enterprise (802.1X)" : "WPA2-Enterprise (802.1X)";
    case 11: return "802.1X (Suite B)";
    case 12:
    case 13: return "WPA3-Enterprise (802.1X)";
    case 18: return "OWE";
    default: break;
    }
    if (auto name = Codes::akmName(a)) return std::string(*name);
    return "AKM " + std::to_string(a);
}

namespace {

bool offersPMF(const RSN& rsn) { return rsn.mfpCapable || rsn.mfpRequired; }
bool offersPMF(const ClientProfile& profile) { return profile.mfpCapable || profile.mfpRequired; }

} // namespace

// Compares within one family only: a PSK client against SAE, an 802.1X client against the
// WPA3-Enterprise suites. Without a BSS side or a client AKM there is nothing to compare.
std::optional<std::string> wpa3Note(const ClientProfile& profile, const std::optional<RSN>& bss) {
    if (!bss || !profile.akm) return std::nullopt;
    const std::int64_t akm = *profile.akm;
    const bool inUse = offersPMF(profile) && offersPMF(*bss);
    const auto offers = [&](auto&& wanted) { return std::ranges::any_of(bss->akms, wanted); };
    const bool psk = AKM::pskSuites().contains(akm)
        && offers([](std::int64_t a) { return AKM::saeSuites().contains(a); });
    // AKM 1 counts as WPA2 whatever the PMF state, while 3 and 5 do so only when PMF is not in
    // use. A client on AKM 5 without PMF, at a BSS that offers 5 and is PMF capable, therefore
    // gets the note although both name the same suite.
    const bool enterprise = (akm == 1 || ((akm == 3 || akm == 5) && !inUse)) && offersPMF(*bss)
        && offers([](std::int64_t a) { return a == 3 || a == 5 || a == 12 || a == 13; });
    if (!psk && !enterprise) return std::nullopt;
    return "offers WPA3, but this client chose WPA2 (AKM " + std::to_string(akm) + ")";
}

bool pmfInUse(const ClientProfile& profile, const std::optional<RSN>& bss) {
    if (!offersPMF(profile)) return false;
    return !bss || offersPMF(*bss);
}

std::string useText(const ClientProfile& profile, const std::optional<RSN>& bss) {
    // The client's side is tested first, so when neither side offers PMF the text names the
    // client.
    if (!offersPMF(profile)) return bss ? "not in use, the client does not offer it" : "no";
    const std::string client = profile.mfpRequired ? "requires it" : "capable";
    if (!bss) return "client " + client;
    if (!offersPMF(*bss)) return "not in use, the BSS does not offer it";
    const std::string ap = bss->mfpRequired ? "requires it" : "capable";
    // Both texts come from the same two phrases, so equal strings mean equal roles and the BSS
    // flag alone can choose the plural verb. A capable client at a requiring BSS falls through to
    // "in use (client capable, BSS requires it)".
    if (client == ap) return std::string("in use (client and BSS ") + (bss->mfpRequired ? "require it" : "capable") + ")";
    return "in use (client " + client + ", BSS " + ap + ")";
}

std::vector<std::string> rmNames(const std::optional<RMCapabilities>& capabilities) {
    // Stays empty both for an absent element and for one with no roaming measurement; rmText tells
    // the two apart.
    std::vector<std::string> names;
    if (capabilities)
        for (auto m : capabilities->roamingMeasurements()) names.emplace_back(RMCapabilities::rawValue(m));
    return names;
}

std::string rmText(const std::optional<RMCapabilities>& capabilities) {
    using M = RMCapabilities::RoamingMeasurement;
    if (!capabilities) return "no, no RM Enabled Capabilities element";
    std::vector<M> missing;
    for (auto m : RMCapabilities::allRoamingMeasurements)
        if (!capabilities->supports(m)) missing.push_back(m);
    // Answers whether a measurement is missing, not whether it is offered.
    const auto has = [&](M m) { return std::ranges::find(missing, m) != missing.end(); };
    std::string missingText;
    // When both beacon measurements are missing they share one phrase, placed where the passive
    // one stands, and the active one is skipped.
    if (has(M::beaconPassive) && has(M::beaconActive)) {
        for (auto m : missing) {
            if (m == M::beaconActive) continue;
            if (!missingText.empty()) missingText += ", ";
            missingText += m == M::beaconPassive ? std::string("beacon passive or active")
                                                 : std::string(RMCapabilities::rawValue(m));
        }
    } else {
        for (std::size_t i = 0; i < missing.size(); ++i) {
            // Puts "or" before the last name only: three missing measurements read "a, b or c".
            if (i > 0) missingText += i + 1 == missing.size() ? " or " : ", ";
            missingText += RMCapabilities::rawValue(missing[i]);
        }
    }
    const auto offered = rmNames(capabilities);
    if (offered.empty()) return "no, an RM element without " + missingText;
    std::string text;
    for (const auto& name : offered) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    if (!missingText.empty()) text += "; no " + missingText;
    return text;
}

std::string multiLinkText(const MLOCapabilities& mlo) {
    const auto n = mlo.links.size();
    std::string text = "Multi-link: " + std::to_string(n) + (n == 1 ? " link, " : " links, ");
    switch (mlo.mode) {
    case MLOCapabilities::Mode::emlsr: return text + "eMLSR";
    case MLOCapabilities::Mode::emlmr: return text + "EMLMR";
    case MLOCapabilities::Mode::multiRadio: return text + "links at the same time";
    case MLOCapabilities::Mode::singleRadio: return text + "one link at a time";
    }
    return text;
}

} // namespace veltrane::ClientSummary
