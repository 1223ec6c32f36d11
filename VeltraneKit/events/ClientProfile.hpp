#pragma once

// What the client declares in one (re)association request: PHY generation, spatial streams,
// widest channel, power and channel lists, radio measurement and BSS transition support, its
// security choice and, for a multi-link client, its MLD address and links. From a multi-link
// request the client side of an MLOMapping is built (which client link talks to which AP link);
// the AP's (re)association response completes the AP side. Plain values without identity.

#include "analysis/channels/Band.hpp"
#include "analysis/channels/PHY.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/CountryLoadPower.hpp"
#include "elements/Elements.hpp"
#include "elements/MultiLink.hpp"
#include "elements/SSID.hpp"
#include "elements/Security.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace veltrane {

struct Frame;

// The largest receive spatial stream count among the HT, VHT, HE and EHT capabilities the elements
// carry; 1 without any.
std::int64_t spatialStreams(const Elements& elements);
// The widest channel in MHz that the capabilities allow in a band.
std::int64_t maxWidth(const Elements& elements, Band band);

// One link of a multi-link client.
struct ClientLink {
    std::optional<std::int64_t> linkID; ///< of the per-STA profile; none for the association link
    MACAddress address;                 ///< the client's address on the link
    bool association = false;           ///< the link the request was sent on
    PHY phy = PHY::legacy;
    std::int64_t spatialStreams = 1;
    std::optional<Band> band;
    std::optional<std::int64_t> maxWidth; ///< MHz

    friend bool operator==(const ClientLink&, const ClientLink&) = default;
};

// What a multi-link client declares in the Basic Multi-Link element of its request.
struct MLOCapabilities {
    // How the client uses its links; stored as the case names.
    enum class Mode { emlsr, emlmr, multiRadio, singleRadio };

    MACAddress mldAddress;
    std::vector<ClientLink> links; ///< the association link first, then the per-STA profiles in order
    std::optional<EMLCapabilities> eml;
    std::optional<std::int64_t> maxSimultaneousLinks;
    Mode mode = Mode::singleRadio;

    friend bool operator==(const MLOCapabilities&, const MLOCapabilities&) = default;
};

// "emlsr", "emlmr", "multiRadio", "singleRadio".
std::string_view rawValue(MLOCapabilities::Mode mode);
std::optional<MLOCapabilities::Mode> mloModeFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const MLOCapabilities::Mode& mode);
void from_json(const nlohmann::json& j, MLOCapabilities::Mode& mode);

// One (re)association request of the client.
struct ClientProfile {
    double time = 0;
    std::int64_t frame = 0;
    std::optional<Radio> radio; ///< set by the caller
    bool reassociation = false;
    MACAddress address; ///< transmitter: the client's address on this link
    MACAddress bssid;   ///< receiver: the AP the request goes to
    std::optional<Band> band; ///< of the frame's frequency
    std::optional<SSID> ssid;
    PHY phy = PHY::legacy;
    std::int64_t spatialStreams = 1;
    std::optional<std::int64_t> maxWidth; ///< MHz; only with a band
    bool sixGHz = false; ///< HE 6 GHz band capabilities in the request or in one affiliated link
    std::optional<PowerCapability> powerCapability;
    std::vector<ChannelRange> supportedChannels;
    std::optional<std::int64_t> currentOperatingClass;
    std::optional<RMCapabilities> rmCapabilities;
    bool bssTransition = false;
    std::optional<MobilityDomain> mobilityDomain;
    std::optional<std::int64_t> akm;            ///< first AKM suite of the RSN element
    std::optional<std::int64_t> pairwiseCipher; ///< first pairwise cipher suite
    bool mfpCapable = false;
    bool mfpRequired = false;
    bool pmkid = false; ///< the RSN element carries at least one PMKID
    bool saeHashToElement = false;
    std::optional<std::int64_t> listenInterval;
    std::optional<MLOCapabilities> mlo;
    Elements elements; ///< all elements of the request

    // The profile of an association (0) or reassociation (2) request with a management body, a
    // transmitter and a receiver; none for any other frame.
    static std::optional<ClientProfile> make(const Frame& frame);

    // What the request's PMKID stands for; none without one.
    std::optional<std::string_view> pmkidMeaning() const;

    friend bool operator==(const ClientProfile&, const ClientProfile&) = default;
};

// The client's multi-link association as far as its request and the AP's response show it.
struct MLOMapping {
    struct Link {
        std::optional<std::int64_t> linkID;
        std::optional<MACAddress> client; ///< the client's address on the link
        std::optional<MACAddress> ap;     ///< the AP's BSSID on the link
        std::optional<std::int64_t> status; ///< the status code the AP gave for the link
        bool association = false; ///< the link the request and response went over

        friend bool operator==(const Link&, const Link&) = default;
    };

    MACAddress clientMLD;
    std::optional<MACAddress> apMLD; ///< known once a response names it
    std::vector<Link> links;

    // The mapping of a multi-link request; none when the frame gives no profile or the profile no
    // multi-link capabilities.
    static std::optional<MLOMapping> make(const Frame& request);
    // Completes the AP side from a (re)association response with a Basic Multi-Link element;
    // ignores every other frame.
    void update(const Frame& response);

    // Every link's client address that is known.
    std::set<MACAddress> clientAddresses() const;
    // Link address to MLD address: client addresses to the client's MLD and, once the AP MLD is
    // known, AP addresses to it; a later link wins for an address listed twice.
    std::map<MACAddress, MACAddress> mldAddresses() const;

    friend bool operator==(const MLOMapping&, const MLOMapping&) = default;
};

} // namespace veltrane
