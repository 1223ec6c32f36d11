#include "elements/Elements.hpp"

#include <array>

namespace veltrane {

namespace {

// One row of the inheritance table: the element kind whose presence decides, and what it copies.
struct InheritanceRow {
    ElementID element;
    void (*copy)(Elements& into, const Elements& from);
};

} // namespace

template <auto Field>
static void copyField(Elements& into, const Elements& from) {
    into.*Field = from.*Field;
}

// Detail rows change only their members and write back through setDetails(), so that the result
// never holds a box of empty details.
template <auto... Members>
static void copyDetails(Elements& into, const Elements& from) {
    const ElementDetails& source = from.details();
    into.updateDetails([&source](ElementDetails& details) { ((details.*Members = source.*Members), ...); });
}

// In processing order. Nothing copies edca, muEDCA, erp or htProtection: they describe the
// transmitting BSS's own operation and are never inherited.
static const std::array<InheritanceRow, 37> inheritanceTable{
    InheritanceRow{ElementID::base(0), copyField<&Elements::ssid>},
    InheritanceRow{ElementID::base(3), copyField<&Elements::dsChannel>},
    InheritanceRow{ElementID::base(7), copyField<&Elements::country>},
    InheritanceRow{ElementID::base(11), copyField<&Elements::bssLoad>},
    InheritanceRow{ElementID::base(33), copyField<&Elements::powerCapability>},
    InheritanceRow{ElementID::base(36), copyField<&Elements::supportedChannels>},
    InheritanceRow{ElementID::base(37), copyField<&Elements::channelSwitch>},
    InheritanceRow{ElementID::base(45), copyField<&Elements::htCapabilities>},
    InheritanceRow{ElementID::base(48), copyField<&Elements::rsn>},
    InheritanceRow{ElementID::base(52), copyField<&Elements::neighborReports>},
    InheritanceRow{ElementID::base(54), copyField<&Elements::mobilityDomain>},
    InheritanceRow{ElementID::base(59), copyField<&Elements::currentOperatingClass>},
    InheritanceRow{ElementID::base(60), copyField<&Elements::channelSwitch>},
    InheritanceRow{ElementID::base(61), copyField<&Elements::htOperation>},
    InheritanceRow{ElementID::base(70), copyField<&Elements::rmCapabilities>},
    InheritanceRow{ElementID::base(71), copyField<&Elements::multipleBSSID>},
    InheritanceRow{ElementID::base(83), copyField<&Elements::nontransmittedCapabilities>},
    InheritanceRow{ElementID::base(85), copyField<&Elements::multipleBSSIDIndex>},
    InheritanceRow{ElementID::base(127), copyField<&Elements::extendedCapabilities>},
    InheritanceRow{ElementID::base(191), copyField<&Elements::vhtCapabilities>},
    InheritanceRow{ElementID::base(192), copyField<&Elements::vhtOperation>},
    InheritanceRow{ElementID::base(195), copyField<&Elements::transmitPowerEnvelopes>},
    InheritanceRow{ElementID::base(201), copyField<&Elements::reducedNeighbors>},
    InheritanceRow{ElementID::base(221), copyField<&Elements::vendorOUIs>},
    InheritanceRow{ElementID::base(244), copyField<&Elements::rsnx>},
    InheritanceRow{ElementID::extension(35), copyField<&Elements::heCapabilities>},
    InheritanceRow{ElementID::extension(36), copyField<&Elements::heOperation>},
    InheritanceRow{ElementID::extension(56), copyField<&Elements::nonInheritance>},
    InheritanceRow{ElementID::extension(59), copyField<&Elements::he6GHzCapabilities>},
    InheritanceRow{ElementID::extension(106), copyField<&Elements::ehtOperation>},
    InheritanceRow{ElementID::extension(107), copyField<&Elements::multiLink>},
    InheritanceRow{ElementID::extension(108), copyField<&Elements::ehtCapabilities>},
    InheritanceRow{ElementID::base(1), copyDetails<&ElementDetails::supportedRates>},
    InheritanceRow{ElementID::base(5), copyDetails<&ElementDetails::dtimPeriod>},
    InheritanceRow{ElementID::base(35), copyDetails<&ElementDetails::tpcReport>},
    InheritanceRow{ElementID::base(50), copyDetails<&ElementDetails::extendedRates>},
    InheritanceRow{ElementID::base(221), copyDetails<&ElementDetails::wpa, &ElementDetails::admissionControl>},
};

Elements Elements::inheriting(const Elements& frame, const ElementIDSet& except) const {
    const Elements& profile = *this;
    const auto excepted = [&except](const ElementID& element) { return !except.empty() && except.contains(element); };
    // Whether the frame's element of this kind reaches the profile when the profile lacks it.
    const auto inherits = [&](const ElementID& element) {
        if (excepted(element)) return false;
        return !profile.nonInheritance || !profile.nonInheritance->contains(element);
    };

    Elements result;
    for (const auto& row : inheritanceTable) {
        if (profile.has(row.element))
            row.copy(result, profile);
        else if (inherits(row.element) && frame.has(row.element))
            row.copy(result, frame);
    }
    // One field holds both announcements; the profile's own one wins over anything inherited.
    if (profile.has(ElementID::base(37)) || profile.has(ElementID::base(60))) result.channelSwitch = profile.channelSwitch;

    result.ids = profile.ids;
    for (const auto& element : frame.ids)
        if (!profile.has(element) && inherits(element)) result.ids.push_back(element);
    return result;
}

} // namespace veltrane

