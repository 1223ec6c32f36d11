/*
 * Checks how a profile's elements are completed from the frame that carries it. Each case gives a
 * profile, a frame and a set of IDs that may not pass, and the merge must keep what the profile
 * has, add what it lacks in frame order, and honour the profile's own Non-Inheritance element. The
 * big table compares whole records, so a field that leaks through fails as surely as one that is
 * lost. Later tests cover channel switches, repeated elements and the exact content of the two
 * exclusion sets.
 */
#include "elements/Elements.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrane;

namespace {

ElementID base(std::int64_t id) { return ElementID::base(id); }
ElementID ext(std::int64_t id) { return ElementID::extension(id); }

// A transmitting frame's elements: SSID, rates, ERP, HT capabilities and operation with
// protection, RSN, a reduced neighbour report, a vendor element with WMM parameters, HE
// capabilities and a Multi-Link element.
Elements frameElements() {
    Elements f;
    // The order matters: the expected ID lists below repeat it, with the profile's own IDs first.
    // IDs and typed fields are set by hand, so an element added here needs both, and the
    // expectations below must follow.
    f.ids = {base(0), base(1), base(42), base(45), base(48), base(61), base(201), base(221), ext(35), ext(107)};
    f.ssid = SSID{{'f', 'r', 'a', 'm', 'e'}};
    f.htCapabilities = HTCapabilities{true, 2, 3};
    f.htOperation = HTOperation{36, 1, true};
    f.rsn = RSN{4, {4}, {8}, 6, true, true, 0};
    ReducedNeighbor neighbor;
    neighbor.operatingClass = 131;
    neighbor.channel = 37;
    f.reducedNeighbors = {neighbor};
    f.vendorOUIs = {0x0050F2};
    f.heCapabilities = HECapabilities{};
    f.multiLink = MultiLink{};
    f.multiLink->mldAddress = MACAddress(0x020000000001);
    // Mixes details that pass to a profile (rates, WPA, admission control) with ones that do not
    // (ERP, HT protection, EDCA), so a merge that copied the whole box would fail.
    ElementDetails details;
    details.supportedRates = {{12, true}, {24, false}};
    details.erp = ERPInformation{true, true, false};
    details.htProtection = HTProtection{3, true};
    details.wpa = true;
    details.admissionControl = {"VO"};
    details.edca = {EDCAParameters{"BE", 3, 4, 10, 0, std::nullopt}};
    f.setDetails(details);
    return f;
}

// The SSID differs from the frame's, so a result shows which of the two won.
Elements profileWithSSID() {
    Elements p;
    p.ids = {base(0)};
    p.ssid = SSID{{'p'}};
    return p;
}

// One merge to check. The expected record is built by a function from an empty one, so a field the
// function does not set is expected to stay empty.
struct Case {
    const char* name;
    Elements profile;
    Elements frame;
    ElementIDSet except;
    std::function<void(Elements&)> expect; // builds the expected result from an empty record
};

} // namespace

TEST(Inheritance, ProfilesTakeWhatTheyLackFromTheFrame) {
    const Elements frame = frameElements();
    // The two sets differ in one entry each: this one holds the SSID (0), the per-STA one the
    // reduced neighbour report (201).
    const auto& mbssid = Elements::multipleBSSIDNeverInherited();
    const auto& perSTA = Elements::perSTANeverInherited();

    Elements nonInheriting = profileWithSSID();
    nonInheriting.ids.push_back(ext(56));
    // The first list names plain IDs and the second extension IDs, so this bars RSN (48) and HE
    // capabilities (255/35) from being inherited.
    nonInheriting.nonInheritance = NonInheritance{{48}, {35}};

    Elements ownRates = profileWithSSID();
    ownRates.ids.push_back(base(1));
    ownRates.updateDetails([](ElementDetails& d) { d.supportedRates = {{2, false}}; });

    // Inherited frame details: only rates, WPA and admission control; never ERP, HT protection
    // or EDCA.
    const auto inheritedDetails = [](Elements& r) {
        // Shared by the cases whose profile has no details of its own. The case with its own rates
        // builds its record separately.
        ElementDetails d;
        d.supportedRates = {{12, true}, {24, false}};
        d.wpa = true;
        d.admissionControl = {"VO"};
        r.setDetails(d);
    };

    const Case cases[] = {
        {"own SSID, rest inherited", profileWithSSID(), frame, mbssid,
         [&](Elements& r) {
             // The profile's 0 comes first and is not repeated; the rest follows in frame order.
             // 255/107 is missing because the set excludes it, so multiLink stays empty as well.
             r.ids = {base(0), base(1), base(42), base(45), base(48), base(61), base(201), base(221), ext(35)};
             r.ssid = SSID{{'p'}};
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.rsn = frame.rsn;
             r.reducedNeighbors = frame.reducedNeighbors;
             r.vendorOUIs = frame.vendorOUIs;
             r.heCapabilities = frame.heCapabilities;
             inheritedDetails(r);
         }},
        {"SSID never inherited into a nontransmitted profile", Elements{}, frame, mbssid,
         [&](Elements& r) {
             // The profile has no SSID and still gets none: 0 is in the set, so neither the ID nor
             // the ssid field is taken.
             r.ids = {base(1), base(42), base(45), base(48), base(61), base(201), base(221), ext(35)};
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.rsn = frame.rsn;
             r.reducedNeighbors = frame.reducedNeighbors;
             r.vendorOUIs = frame.vendorOUIs;
             r.heCapabilities = frame.heCapabilities;
             inheritedDetails(r);
         }},
        {"removed by the profile's Non-Inheritance element", nonInheriting, frame, mbssid,
         [&](Elements& r) {
             // The profile's 0 and 255/56 lead, then the frame's IDs without 48 and 255/35. The
             // matching rsn and heCapabilities fields must be empty too, so the ID list and the
             // fields stay in step.
             r.ids = {base(0), ext(56), base(1), base(42), base(45), base(61), base(201), base(221)};
             r.ssid = SSID{{'p'}};
             r.nonInheritance = NonInheritance{{48}, {35}};
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.reducedNeighbors = frame.reducedNeighbors;
             r.vendorOUIs = frame.vendorOUIs;
             inheritedDetails(r);
         }},
        {"per-STA profile takes the SSID but no reduced neighbours", Elements{}, frame, perSTA,
         [&](Elements& r) {
             // The other set reverses the two outcomes: 0 passes together with the frame's SSID,
             // while 201 and reducedNeighbors are held back.
             r.ids = {base(0), base(1), base(42), base(45), base(48), base(61), base(221), ext(35)};
             r.ssid = frame.ssid;
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.rsn = frame.rsn;
             r.vendorOUIs = frame.vendorOUIs;
             r.heCapabilities = frame.heCapabilities;
             inheritedDetails(r);
         }},
        {"own rates override, other details still inherited", ownRates, frame, mbssid,
         [&](Elements& r) {
             r.ids = {base(0), base(1), base(42), base(45), base(48), base(61), base(201), base(221), ext(35)};
             r.ssid = SSID{{'p'}};
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.rsn = frame.rsn;
             r.reducedNeighbors = frame.reducedNeighbors;
             r.vendorOUIs = frame.vendorOUIs;
             r.heCapabilities = frame.heCapabilities;
             // Details merge field by field. The profile's single rate replaces the frame's list
             // as a whole, so 12 and 24 do not appear, while WPA and admission control still come
             // from the frame.
             ElementDetails d;
             d.supportedRates = {{2, false}};
             d.wpa = true;
             d.admissionControl = {"VO"};
             r.setDetails(d);
         }},
        {"nothing excepted: the Multi-Link element is inherited too", Elements{}, frame, ElementIDSet{},
         [&](Elements& r) {
             // Even with an empty set, ERP, HT protection and EDCA details stay out, so that rule
             // does not depend on the set. The ID 42 is still listed although the ERP detail
             // behind it is not carried over.
             r.ids = frame.ids;
             r.ssid = frame.ssid;
             r.htCapabilities = frame.htCapabilities;
             r.htOperation = frame.htOperation;
             r.rsn = frame.rsn;
             r.reducedNeighbors = frame.reducedNeighbors;
             r.vendorOUIs = frame.vendorOUIs;
             r.heCapabilities = frame.heCapabilities;
             r.multiLink = frame.multiLink;
             inheritedDetails(r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Elements expected;
        c.expect(expected);
        const Elements result = c.profile.inheriting(c.frame, c.except);
        EXPECT_EQ(result, expected);
        // The member function and the static one must agree. Their order differs: merged takes the
        // frame first and the profile second, and as both have the same type, swapping them would
        // still compile.
        EXPECT_EQ(Elements::merged(c.frame, c.profile, c.except), expected);
    }
}

TEST(Inheritance, TheProfilesOwnChannelSwitchWins) {
    // The two records differ in every field, so a result mixed from both would match neither.
    const ChannelSwitch profileSwitch{1, 44, std::nullopt, 5};
    const ChannelSwitch frameSwitch{0, 149, 125, 10};
    struct SwitchCase {
        const char* name;
        ElementID profileID;
        ElementID frameID;
        std::optional<ChannelSwitch> expected;
    };
    // IDs 37 and 60 both fill the one channelSwitch field, so a profile with either must block the
    // frame's switch even when the frame uses the other ID. With 37 in the profile and 60 in the
    // frame, channel 44 stays and 149 is not taken.
    const SwitchCase cases[] = {
        {"profile 37 over frame 60", base(37), base(60), profileSwitch},
        {"profile 60 over frame 37", base(60), base(37), profileSwitch},
        {"profile 37 over frame 37", base(37), base(37), profileSwitch},
        {"frame's when the profile has none", base(3), base(60), frameSwitch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Elements profile;
        profile.ids = {c.profileID};
        // ID 3 stands for a profile without a switch; its field stays empty so that the frame's
        // can fill it.
        if (c.profileID != base(3)) profile.channelSwitch = profileSwitch;
        Elements frame;
        frame.ids = {c.frameID};
        frame.channelSwitch = frameSwitch;
        EXPECT_EQ(profile.inheriting(frame, Elements::multipleBSSIDNeverInherited()).channelSwitch, c.expected);
    }
}

TEST(Inheritance, RepeatedFrameElementsStayRepeatedAndEmptyDetailsLeaveNoBox) {
    Elements frame;
    // 221 occurs twice, once per vendor OUI. A merge that checked each ID against the result so
    // far, instead of against the profile's own IDs, would drop the second.
    frame.ids = {base(221), base(42), base(221), base(61)};
    frame.vendorOUIs = {0x0050F2, 0x00904C};
    ElementDetails details;
    // Only details that are not inherited are set, so the frame has a box while the result has
    // nothing to put in one.
    details.erp = ERPInformation{false, true, false};
    details.htProtection = HTProtection{2, false};
    frame.setDetails(details);

    const Elements result = Elements{}.inheriting(frame, Elements::perSTANeverInherited());
    EXPECT_EQ(result.ids, frame.ids);
    EXPECT_EQ(result.vendorOUIs, frame.vendorOUIs);
    // ERP and HT protection are never inherited, and the rows that ran stored empty details.
    EXPECT_EQ(result.detailsBox, nullptr);
    // In the frame, mode 2 would give a protection; the profile must not report it as its own.
    EXPECT_EQ(result.details().protection(), std::nullopt);
}

TEST(Inheritance, NeverInheritedSets) {
    for (const auto& element : {base(0), base(71), base(83), base(85), ext(56), ext(107)})
        EXPECT_TRUE(Elements::multipleBSSIDNeverInherited().contains(element)) << element.description();
    for (const auto& element : {base(71), base(83), base(85), base(201), ext(56), ext(107)})
        EXPECT_TRUE(Elements::perSTANeverInherited().contains(element)) << element.description();
    EXPECT_FALSE(Elements::multipleBSSIDNeverInherited().contains(base(201)));
    EXPECT_FALSE(Elements::perSTANeverInherited().contains(base(0)));
    // The set holds extension 56, not the plain ID 56, so the two must not be confused.
    EXPECT_FALSE(Elements::perSTANeverInherited().contains(base(56)));
    // Six members found above and a size of six fix the exact content; extending a set means
    // changing both checks.
    EXPECT_EQ(Elements::multipleBSSIDNeverInherited().size(), 6u);
    EXPECT_EQ(Elements::perSTANeverInherited().size(), 6u);
}
