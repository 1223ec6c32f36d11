#pragma once

#include "decode/base/MACAddress.hpp"
#include "elements/Capabilities.hpp"
#include "elements/CountryLoadPower.hpp"
#include "elements/Details.hpp"
#include "elements/ElementID.hpp"
#include "elements/EquatableBox.hpp"
#include "elements/MultiLink.hpp"
#include "elements/Neighbours.hpp"
#include "elements/SSID.hpp"
#include "elements/Security.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

struct Elements;
struct PerSTAProfile;

// Multiple BSSID element (71).
struct MultipleBSSID {
    std::int64_t maxIndicator = 0; // the set holds at most 2^maxIndicator BSSIDs
    // One per nontransmitted BSSID profile in element order, as carried (before inheritance).
    std::vector<Elements> profiles;

    friend bool operator==(const MultipleBSSID&, const MultipleBSSID&);
};

// Multi-Link element (extension 107).
struct MultiLink {
    std::int64_t type = 0; // Type subfield of the Multi-Link Control field; 0 the basic variant
    std::optional<MACAddress> mldAddress;
    std::optional<std::int64_t> linkID;      // of the reporting station, when carried
    std::optional<std::int64_t> changeCount; // BSS parameters change count, when carried
    std::optional<EMLCapabilities> eml;      // absent, not zero-filled, when not carried
    std::optional<MLDCapabilities> mld;
    std::vector<PerSTAProfile> profiles; // in element order

    friend bool operator==(const MultiLink&, const MultiLink&);
};

// The parsed information elements of one management frame body (or of one profile inside one).
// A plain value: copies never observe each other's changes. The comment after each field names
// the element whose presence in `ids` governs it during inheritance.
struct Elements {
    // Every base element, then every extension element, each group in frame order; repeated
    // elements appear repeatedly.
    std::vector<ElementID> ids;
    std::optional<SSID> ssid;                                  // 0
    std::optional<std::int64_t> dsChannel;                     // 3
    std::optional<Country> country;                            // 7
    std::optional<BSSLoad> bssLoad;                            // 11
    std::optional<PowerCapability> powerCapability;            // 33
    std::vector<ChannelRange> supportedChannels;               // 36
    std::optional<std::int64_t> currentOperatingClass;         // 59
    std::optional<RSN> rsn;                                    // 48
    std::optional<RSNX> rsnx;                                  // 244
    std::optional<MobilityDomain> mobilityDomain;              // 54
    std::optional<RMCapabilities> rmCapabilities;              // 70
    std::optional<ExtendedCapabilities> extendedCapabilities;  // 127
    std::optional<HTCapabilities> htCapabilities;              // 45
    std::optional<HTOperation> htOperation;                    // 61
    std::optional<VHTCapabilities> vhtCapabilities;            // 191
    std::optional<VHTOperation> vhtOperation;                  // 192
    std::optional<HECapabilities> heCapabilities;              // ext 35
    std::optional<HEOperation> heOperation;                    // ext 36
    bool he6GHzCapabilities = false;                           // ext 59, presence only
    std::optional<EHTCapabilities> ehtCapabilities;            // ext 108
    std::optional<EHTOperation> ehtOperation;                  // ext 106
    std::vector<TransmitPowerEnvelope> transmitPowerEnvelopes; // 195, one per element
    std::vector<ReducedNeighbor> reducedNeighbors;             // 201, one per TBTT information field
    std::optional<MultipleBSSID> multipleBSSID;                // 71
    std::optional<MultipleBSSIDIndex> multipleBSSIDIndex;      // 85
    std::optional<std::int64_t> nontransmittedCapabilities;    // 83
    std::optional<NonInheritance> nonInheritance;              // ext 56
    std::optional<MultiLink> multiLink;                        // ext 107
    std::vector<NeighborReport> neighborReports;               // 52, one per element
    std::optional<ChannelSwitch> channelSwitch;                // 37 or 60
    std::vector<std::int64_t> vendorOUIs;                      // 221, 24-bit OUIs in frame order
    // Out-of-line storage of the less used elements; read and written only through details(),
    // setDetails() and updateDetails(). Never holds the empty ElementDetails, so that ordinary
    // frames carry no box.
    std::shared_ptr<const EquatableBox<ElementDetails>> detailsBox;

    // Whether `ids` holds the identifier.
    bool has(const ElementID& element) const;

    // The boxed details, or the empty ElementDetails without a box.
    const ElementDetails& details() const;
    // The empty value removes the box; any other value is stored in a new box.
    void setDetails(ElementDetails details);
    // Read, change, write back under the rule of setDetails().
    template <typename Change>
    void updateDetails(Change&& change) {
        ElementDetails changed = details();
        std::forward<Change>(change)(changed);
        setDetails(std::move(changed));
    }

    // The complete elements of a profile (this) carried inside a frame's elements: every kind the
    // profile does not carry is taken from the frame, unless `except` holds it or the profile's
    // Non-Inheritance element names it. Neither this nor `frame` is changed.
    Elements inheriting(const Elements& frame, const ElementIDSet& except) const;
    // The same, with the arguments in the order frame, profile, never-inherited set.
    static Elements merged(const Elements& frame, const Elements& profile, const ElementIDSet& neverInherited);

    // Kinds a nontransmitted BSSID profile never inherits: 0, 71, 83, 85, ext 56, ext 107.
    static const ElementIDSet& multipleBSSIDNeverInherited();
    // Kinds a per-STA profile of a Multi-Link element never inherits: 71, 83, 85, 201, ext 56,
    // ext 107.
    static const ElementIDSet& perSTANeverInherited();

    // All 33 fields in order; the details box by its value.
    friend bool operator==(const Elements&, const Elements&);
};

// One Per-STA Profile subelement of a Multi-Link element.
struct PerSTAProfile {
    std::int64_t linkID = 0; // from the STA Control field
    bool complete = false;
    std::optional<MACAddress> address;         // STA MAC address, when carried
    std::optional<std::int64_t> capabilities;  // capability information inside the profile
    std::optional<std::int64_t> status;        // status code inside the profile
    Elements elements;                         // as carried, before inheritance

    friend bool operator==(const PerSTAProfile&, const PerSTAProfile&);
};

} // namespace veltrane
