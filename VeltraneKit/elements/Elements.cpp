/*
 * Looks up element identities, keeps the rarely needed details in a separate box, names the
 * elements a profile must not inherit, and compares the element records. A null box stands for
 * details that are all default: setDetails keeps to that rule and details() turns null back into
 * an empty value, so readers need no null check. The two sets of identities are meant for the last
 * argument of merged().
 */
#include "elements/Elements.hpp"

#include <algorithm>

namespace veltrane {

// A linear search for an exact match: ID 255 without extension does not find 255/108.
bool Elements::has(const ElementID& element) const { return std::find(ids.begin(), ids.end(), element) != ids.end(); }

static const ElementDetails& emptyDetails() {
    static const ElementDetails empty;
    return empty;
}

// The reference points into the box or to the shared empty value. One into the box lasts only
// while some owner holds that box, so don't keep it across setDetails.
const ElementDetails& Elements::details() const { return detailsBox ? detailsBox->value : emptyDetails(); }

void Elements::setDetails(ElementDetails details) {
    // All-default details drop the box, so one state has one form and costs no allocation.
    // Otherwise a new box is made rather than the old one changed, as its value is const and other
    // holders may share it. Taking the argument by value lets a caller pass this object's own
    // details(), which is copied before the old box goes.
    if (details == emptyDetails())
        detailsBox.reset();
    else
        detailsBox = std::make_shared<const EquatableBox<ElementDetails>>(std::move(details));
}

Elements Elements::merged(const Elements& frame, const Elements& profile, const ElementIDSet& neverInherited) {
    // The roles swap here: the profile is the receiver and the frame is what it inherits from.
    return profile.inheriting(frame, neverInherited);
}

const ElementIDSet& Elements::multipleBSSIDNeverInherited() {
    // Shares base 71, 83 and 85 and extensions 56 and 107 with the per-STA set below. Base 0 is in
    // this set alone and base 201 in the other alone, so the two can't stand in for each other.
    static const ElementIDSet set{ElementID::base(0),  ElementID::base(71),      ElementID::base(83),
                                  ElementID::base(85), ElementID::extension(56), ElementID::extension(107)};
    return set;
}

const ElementIDSet& Elements::perSTANeverInherited() {
    static const ElementIDSet set{ElementID::base(71),  ElementID::base(83),      ElementID::base(85),
                                  ElementID::base(201), ElementID::extension(56), ElementID::extension(107)};
    return set;
}

bool operator==(const Elements& a, const Elements& b) {
    // Written out by hand, so a field added to Elements must be added here too, or records that
    // differ only in it compare equal. The same holds for the three comparisons below.
    return a.ids == b.ids && a.ssid == b.ssid && a.dsChannel == b.dsChannel && a.country == b.country &&
           a.bssLoad == b.bssLoad && a.powerCapability == b.powerCapability &&
           a.supportedChannels == b.supportedChannels && a.currentOperatingClass == b.currentOperatingClass &&
           a.rsn == b.rsn && a.rsnx == b.rsnx && a.mobilityDomain == b.mobilityDomain &&
           a.rmCapabilities == b.rmCapabilities && a.extendedCapabilities == b.extendedCapabilities &&
           a.htCapabilities == b.htCapabilities && a.htOperation == b.htOperation &&
           a.vhtCapabilities == b.vhtCapabilities && a.vhtOperation == b.vhtOperation &&
           a.heCapabilities == b.heCapabilities && a.heOperation == b.heOperation &&
           a.he6GHzCapabilities == b.he6GHzCapabilities && a.ehtCapabilities == b.ehtCapabilities &&
           a.ehtOperation == b.ehtOperation && a.transmitPowerEnvelopes == b.transmitPowerEnvelopes &&
           a.reducedNeighbors == b.reducedNeighbors && a.multipleBSSID == b.multipleBSSID &&
           a.multipleBSSIDIndex == b.multipleBSSIDIndex &&
           a.nontransmittedCapabilities == b.nontransmittedCapabilities && a.nonInheritance == b.nonInheritance &&
           a.multiLink == b.multiLink && a.neighborReports == b.neighborReports &&
           a.channelSwitch == b.channelSwitch && a.vendorOUIs == b.vendorOUIs &&
           boxedEqual(a.detailsBox, b.detailsBox);
}

bool operator==(const MultipleBSSID& a, const MultipleBSSID& b) {
    return a.maxIndicator == b.maxIndicator && a.profiles == b.profiles;
}

bool operator==(const MultiLink& a, const MultiLink& b) {
    return a.type == b.type && a.mldAddress == b.mldAddress && a.linkID == b.linkID &&
           a.changeCount == b.changeCount && a.eml == b.eml && a.mld == b.mld && a.profiles == b.profiles;
}

bool operator==(const PerSTAProfile& a, const PerSTAProfile& b) {
    return a.linkID == b.linkID && a.complete == b.complete && a.address == b.address &&
           a.capabilities == b.capabilities && a.status == b.status && a.elements == b.elements;
}

} // namespace veltrane
