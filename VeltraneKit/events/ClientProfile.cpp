/*
 * Derives a client's abilities from its association request and tracks the links of a multi-link
 * association. ClientProfile::make reads the request's elements, and for a multi-link client also
 * the merged elements of each further link. MLOMapping::make starts from that profile with the
 * client's side of each link, and update then fills in the AP's side from the response. The
 * mapping's address lists therefore grow more complete once the response has been applied.
 */
#include "events/ClientProfile.hpp"

#include "analysis/BSSChannel.hpp"
#include "decode/Frame.hpp"
#include "elements/ManagementBody.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace veltrane {

// The largest receive stream count of any capability element present: HT with 2 and HE with 4 give
// 4. With none of them, 1.
std::int64_t spatialStreams(const Elements& elements) {
    std::optional<std::int64_t> largest;
    const auto consider = [&largest](std::int64_t streams) { largest = std::max(largest.value_or(streams), streams); };
    if (elements.htCapabilities) consider(elements.htCapabilities->rxSpatialStreams);
    if (elements.vhtCapabilities) consider(elements.vhtCapabilities->rxSpatialStreams);
    if (elements.heCapabilities) consider(elements.heCapabilities->rxSpatialStreams);
    if (elements.ehtCapabilities) consider(elements.ehtCapabilities->rxSpatialStreams);
    return largest.value_or(1);
}

// The widest channel in MHz that the elements claim for the given band; 20 when nothing claims
// more.
std::int64_t maxWidth(const Elements& elements, Band band) {
    const auto& ht = elements.htCapabilities;
    const auto& vht = elements.vhtCapabilities;
    const auto& he = elements.heCapabilities;
    switch (band) {
    case Band::ghz24: return (ht && ht->supports40MHz) || (he && he->supports40MHzIn24GHz) ? 40 : 20;
    case Band::ghz5:
        if (vht) {
            // A nonzero VHT width set settles 160 MHz without a look at HE. With a set of 0, VHT
            // still guarantees 80 MHz, and only HE can raise that to 160.
            if (vht->supportedWidthSet > 0) return 160;
            if (!he) return 80;
            return he->supports160MHz ? 160 : 80;
        }
        // Without VHT, the HE widths come before HT, which can give 40 MHz at most.
        if (he && he->supports160MHz) return 160;
        if (he && he->supports40And80MHz) return 80;
        return ht && ht->supports40MHz ? 40 : 20;
    case Band::ghz6:
        // 320 MHz comes from EHT alone. HT and VHT are not asked in this band, so without HE the
        // answer is 20.
        if (elements.ehtCapabilities && elements.ehtCapabilities->supports320MHz) return 320;
        if (!he) return 20;
        if (he->supports160MHz) return 160;
        if (he->supports40And80MHz) return 80;
        return 20;
    }
    return 20;
}

// Serves both directions, so writing and reading agree. Changing a text makes JSON written with
// the old one fail to decode.
static constexpr std::array<std::pair<MLOCapabilities::Mode, std::string_view>, 4> modeTexts{{
    {MLOCapabilities::Mode::emlsr, "emlsr"},
    {MLOCapabilities::Mode::emlmr, "emlmr"},
    {MLOCapabilities::Mode::multiRadio, "multiRadio"},
    {MLOCapabilities::Mode::singleRadio, "singleRadio"},
}};

std::string_view rawValue(MLOCapabilities::Mode mode) {
    for (const auto& [value, text] : modeTexts)
        if (value == mode) return text;
    return "singleRadio";
}

std::optional<MLOCapabilities::Mode> mloModeFromRaw(std::string_view text) {
    for (const auto& [value, stored] : modeTexts)
        if (stored == text) return value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const MLOCapabilities::Mode& mode) { j = std::string(rawValue(mode)); }

// Throws for a non-string or an unknown text. The target is assigned last, so it keeps its value
// on failure.
void from_json(const nlohmann::json& j, MLOCapabilities::Mode& mode) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a multi-link mode");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = mloModeFromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not a multi-link mode: " + text);
    mode = *parsed;
}

static constexpr std::int64_t associationRequestType = 0;
static constexpr std::int64_t associationResponseType = 1;
static constexpr std::int64_t reassociationRequestType = 2;
static constexpr std::int64_t reassociationResponseType = 3;
static constexpr std::int64_t basicMultiLink = 0;

// The order sets the priority: EMLSR wins over EMLMR, and the link count matters only when neither
// is claimed. A count of 1 then gives multiRadio; 0 or no count gives singleRadio.
static MLOCapabilities::Mode modeOf(const std::optional<EMLCapabilities>& eml,
                                    std::optional<std::int64_t> maxSimultaneousLinks) {
    if (eml && eml->emlsr) return MLOCapabilities::Mode::emlsr;
    if (eml && eml->emlmr) return MLOCapabilities::Mode::emlmr;
    if (maxSimultaneousLinks && *maxSimultaneousLinks > 0) return MLOCapabilities::Mode::multiRadio;
    return MLOCapabilities::Mode::singleRadio;
}

// Gives a profile only for an association or reassociation request with a parsed body and both
// addresses. Other gaps leave single members unset.
std::optional<ClientProfile> ClientProfile::make(const Frame& frame) {
    if (frame.typeSubtype != associationRequestType && frame.typeSubtype != reassociationRequestType) return std::nullopt;
    if (!frame.management || !frame.ta || !frame.ra) return std::nullopt;
    const ManagementBody& body = frame.management->value();
    const Elements& elements = body.elements;

    ClientProfile profile;
    profile.time = frame.time;
    profile.frame = frame.number;
    profile.reassociation = frame.typeSubtype == reassociationRequestType;
    profile.address = *frame.ta;
    // The request is addressed to the AP, so its receiver address serves as the BSSID.
    profile.bssid = *frame.ra;
    if (frame.frequency) profile.band = bandFromFrequency(*frame.frequency);

    profile.ssid = elements.ssid;
    profile.phy = phyFromElements(elements);
    profile.spatialStreams = veltrane::spatialStreams(elements);
    // The width depends on the band, so without a frequency it stays unset.
    if (profile.band) profile.maxWidth = veltrane::maxWidth(elements, *profile.band);
    profile.powerCapability = elements.powerCapability;
    profile.supportedChannels = elements.supportedChannels;
    profile.currentOperatingClass = elements.currentOperatingClass;
    profile.rmCapabilities = elements.rmCapabilities;
    profile.bssTransition = elements.extendedCapabilities && elements.extendedCapabilities->bssTransition;
    profile.mobilityDomain = elements.mobilityDomain;
    profile.saeHashToElement = elements.rsnx && elements.rsnx->saeHashToElement;
    profile.listenInterval = body.listenInterval;

    if (const auto& rsn = elements.rsn) {
        // Only the first AKM and pairwise cipher are taken; the full lists remain in the copy of
        // the elements stored below.
        if (!rsn->akms.empty()) profile.akm = rsn->akms.front();
        if (!rsn->pairwiseCiphers.empty()) profile.pairwiseCipher = rsn->pairwiseCiphers.front();
        profile.mfpCapable = rsn->mfpCapable;
        profile.mfpRequired = rsn->mfpRequired;
        profile.pmkid = rsn->pmkidCount > 0;
    }

    profile.sixGHz = elements.he6GHzCapabilities;

    // An MLD address is required because MLOMapping uses it as the client's identity across links.
    if (const auto& multiLink = elements.multiLink; multiLink && multiLink->type == basicMultiLink && multiLink->mldAddress) {
        MLOCapabilities mlo;
        mlo.mldAddress = *multiLink->mldAddress;
        // The association link comes first, built from the frame itself. Its link ID is unknown
        // here; MLOMapping::update takes it from the response.
        mlo.links.push_back(ClientLink{std::nullopt, profile.address, true, profile.phy, profile.spatialStreams,
                                       profile.band, profile.maxWidth});
        for (const auto& perSTA : multiLink->profiles) {
            if (!perSTA.address) continue;
            // A per-STA profile may leave out elements that equal the frame's own, so the link is
            // judged on the merged set. Reading the profile alone could understate its PHY,
            // streams or width.
            const Elements merged = Elements::merged(elements, perSTA.elements, Elements::perSTANeverInherited());
            ClientLink link;
            link.linkID = perSTA.linkID;
            link.address = *perSTA.address;
            link.phy = phyFromElements(merged);
            link.spatialStreams = veltrane::spatialStreams(merged);
            // Only the 6 GHz capabilities tell an affiliated link's band.
            if (merged.he6GHzCapabilities) {
                link.band = Band::ghz6;
                link.maxWidth = veltrane::maxWidth(merged, Band::ghz6);
                // Set even when the request itself was sent in another band.
                profile.sixGHz = true;
            }
            mlo.links.push_back(std::move(link));
        }
        mlo.eml = multiLink->eml;
        if (multiLink->mld) mlo.maxSimultaneousLinks = multiLink->mld->maxSimultaneousLinks;
        // Must follow the two lines above, whose results it reads.
        mlo.mode = modeOf(mlo.eml, mlo.maxSimultaneousLinks);
        profile.mlo = std::move(mlo);
    }

    profile.elements = elements;
    return profile;
}

std::optional<std::string_view> ClientProfile::pmkidMeaning() const {
    if (!pmkid) return std::nullopt;
    // A PMKID in an FT reassociation names the PMK-R1 key; in an initial association it does not,
    // even with an FT AKM.
    if (reassociation && akm && AKM::isFT(*akm)) return "PMKR1Name of 802.11r";
    return "PMK caching or OKC";
}

std::optional<MLOMapping> MLOMapping::make(const Frame& request) {
    auto profile = ClientProfile::make(request);
    if (!profile || !profile->mlo) return std::nullopt;
    MLOMapping mapping;
    mapping.clientMLD = profile->mlo->mldAddress;
    for (const auto& link : profile->mlo->links) {
        // Only the association link knows its AP so far, from the request's receiver address. The
        // other links wait for update, and no link has a status yet.
        mapping.links.push_back(Link{link.linkID, link.address,
                                     link.association ? std::optional<MACAddress>(profile->bssid) : std::nullopt,
                                     std::nullopt, link.association});
    }
    return mapping;
}

// Applies an association response to the mapping. Responses without a basic Multi-Link element
// change nothing.
void MLOMapping::update(const Frame& response) {
    if (response.typeSubtype != associationResponseType && response.typeSubtype != reassociationResponseType) return;
    if (!response.management) return;
    const auto& multiLink = response.management->value().elements.multiLink;
    if (!multiLink || multiLink->type != basicMultiLink) return;

    if (multiLink->mldAddress) apMLD = *multiLink->mldAddress;

    const auto association = std::find_if(links.begin(), links.end(), [](const Link& link) { return link.association; });
    // The association link is found by its mark, since its link ID may still be unset. The frame's
    // own status code and transmitter belong to this link.
    if (association != links.end()) {
        if (multiLink->linkID) association->linkID = *multiLink->linkID;
        association->status = response.auth().statusCode;
        if (response.ta) association->ap = *response.ta;
    }

    for (const auto& perSTA : multiLink->profiles) {
        const auto affiliated = std::find_if(links.begin(), links.end(), [&perSTA](const Link& link) {
            // For a request with links 1 and 2 beside the association link, a response profile for
            // link 2 updates the second of them.
            return !link.association && link.linkID == perSTA.linkID;
        });
        if (affiliated != links.end()) {
            affiliated->ap = perSTA.address;
            affiliated->status = perSTA.status;
        } else {
            // A link that the request did not list is added without a client address, so
            // clientAddresses skips it.
            links.push_back(Link{perSTA.linkID, std::nullopt, perSTA.address, perSTA.status, false});
        }
    }
}

std::set<MACAddress> MLOMapping::clientAddresses() const {
    std::set<MACAddress> addresses;
    for (const auto& link : links)
        if (link.client) addresses.insert(*link.client);
    return addresses;
}

// Maps each link address to the MLD address behind it, for both sides. AP links appear only once a
// response has given the AP's MLD address.
std::map<MACAddress, MACAddress> MLOMapping::mldAddresses() const {
    std::map<MACAddress, MACAddress> addresses;
    for (const auto& link : links) {
        // If an address occurs twice, the later entry wins.
        if (link.client) addresses.insert_or_assign(*link.client, clientMLD);
        if (apMLD && link.ap) addresses.insert_or_assign(*link.ap, *apMLD);
    }
    return addresses;
}

} // namespace veltrane
