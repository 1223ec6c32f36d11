/*
 * Checks what an association or reassociation request says about a client, and how the links of a
 * multi-link association are paired with the AP's. ClientProfile::make reads one request into a
 * profile of PHY, width, security and multi-link abilities, or gives nothing for other frames.
 * MLOMapping::make starts from the same request with the client's side, and update then fills in
 * the AP's side from the response. ElementsBuilder and request supply the frames, and the tests
 * vary one declaration at a time against fixed expectations.
 */
#include "events/ClientProfile.hpp"

#include "host/Error.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress clientMLD = mac("02:00:00:00:00:f0");
// The 2 and 3 in these names are not link IDs: clientLink2 is used on link 1 and clientLink3 on
// link 3.
const MACAddress clientLink2 = mac("02:00:00:00:00:02");
const MACAddress clientLink3 = mac("02:00:00:00:00:03");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress apLink2 = mac("02:aa:00:00:00:02");
const MACAddress apLink3 = mac("02:aa:00:00:00:03");
const MACAddress apMLD = mac("02:aa:00:00:00:f0");

// Elements with their IDs listed, as the element reader leaves them: inheritance goes by the IDs.
struct ElementsBuilder {
    // Left open so that tests can set fields that have no method here; they must then add the
    // matching ID themselves with id or ext.
    Elements e;

    ElementsBuilder& ssid(std::string_view name) {
        e.ssid = SSID{std::vector<std::uint8_t>(name.begin(), name.end())};
        return id(0);
    }
    ElementsBuilder& ht(std::int64_t streams, bool forty) {
        // The aggregate takes the 40 MHz flag before the stream count, the reverse of this
        // method's parameters.
        e.htCapabilities = HTCapabilities{forty, streams, std::nullopt};
        return id(45);
    }
    ElementsBuilder& vht(std::int64_t streams, std::int64_t widthSet) {
        e.vhtCapabilities = VHTCapabilities{widthSet, streams, 9};
        return id(191);
    }
    ElementsBuilder& he(std::int64_t streams, bool forty24, bool fortyEighty, bool oneSixty) {
        e.heCapabilities = HECapabilities{forty24, fortyEighty, oneSixty, streams, std::nullopt, 11};
        return ext(35);
    }
    ElementsBuilder& he6GHz() {
        e.he6GHzCapabilities = true;
        // Extension ID 59, not to be confused with base ID 59, which the request below adds for
        // its operating class.
        return ext(59);
    }
    ElementsBuilder& eht(std::int64_t streams, bool threeTwenty) {
        e.ehtCapabilities = EHTCapabilities{threeTwenty, streams, std::nullopt, 13};
        return ext(108);
    }
    ElementsBuilder& rsn(std::vector<std::int64_t> akms, std::vector<std::int64_t> ciphers, bool capable,
                         bool required, std::int64_t pmkids) {
        RSN r;
        // The group cipher is the same for every caller, since no test here varies it; the group
        // management cipher stays at its default.
        r.groupCipher = 4;
        r.akms = std::move(akms);
        r.pairwiseCiphers = std::move(ciphers);
        r.mfpCapable = capable;
        r.mfpRequired = required;
        r.pmkidCount = pmkids;
        e.rsn = r;
        return id(48);
    }
    ElementsBuilder& multiLink(MultiLink element) {
        e.multiLink = std::move(element);
        return ext(107);
    }
    // Appends without checking for duplicates, so calling the same setter twice lists its ID
    // twice.
    ElementsBuilder& id(std::int64_t v) {
        e.ids.push_back(ElementID::base(v));
        return *this;
    }
    ElementsBuilder& ext(std::int64_t v) {
        e.ids.push_back(ElementID::extension(v));
        return *this;
    }
    // The implicit conversion lets a chain on a temporary builder be passed where Elements are
    // expected. It copies, so a named builder can be extended afterwards.
    operator Elements() const { return e; } // NOLINT
};

// Without an address the profile stands for one that leaves out the STA MAC address. A status
// belongs to responses only, so requests leave it empty.
PerSTAProfile perSTA(std::int64_t linkID, std::optional<MACAddress> address, Elements elements = {},
                     std::optional<std::int64_t> status = std::nullopt) {
    PerSTAProfile p;
    p.linkID = linkID;
    p.complete = true;
    p.address = address;
    p.status = status;
    p.elements = std::move(elements);
    return p;
}

// A tri-band laptop's 5 GHz association request: 2x2 Wi-Fi 7, SAE with PMF required, and two
// affiliated links (6 GHz and 2.4 GHz) in its Basic Multi-Link element.
Elements multiLinkRequestElements() {
    MultiLink ml;
    ml.type = 0;
    ml.mldAddress = clientMLD;
    // The first flag is EMLSR support, which sets the mode expected of this client.
    ml.eml = EMLCapabilities{true, false, 1, 2, 3};
    // The first number is the count of simultaneous links that the profile reports unchanged.
    ml.mld = MLDCapabilities{1, 1};
    // Link 1 brings its own HE and EHT capabilities, link 2 has no address and link 3 lists only
    // HT. What a profile does not list comes from the outer elements, so link 3 still counts as
    // EHT.
    ml.profiles = {perSTA(1, clientLink2, ElementsBuilder().he(2, false, true, true).he6GHz().eht(2, true)),
                   perSTA(2, std::nullopt),
                   perSTA(3, clientLink3, ElementsBuilder().ht(2, true))};
    ElementsBuilder b;
    // These outer elements describe the 5 GHz link itself: VHT width set 0 and HE without 160 MHz
    // make 80 MHz its widest channel.
    b.ssid("Campus").ht(2, true).vht(2, 0).he(2, false, true, false).eht(2, false).rsn({8}, {4}, true, true, 0);
    // RSNX has no setter in the builder, so the field and its ID 244 are set separately, as are
    // the elements that follow. Without the ID the inheritance of link profiles would not see the
    // element.
    b.e.rsnx = RSNX{true, false};
    b.id(244);
    b.e.extendedCapabilities = ExtendedCapabilities{true};
    b.id(127);
    b.e.rmCapabilities = RMCapabilities{true, true, true, false, false};
    b.id(70);
    b.e.powerCapability = PowerCapability{3, 20};
    b.id(33);
    // A range is a first channel and a count, in steps of four on this band: 36 with 8 reaches
    // channel 64, and 100 with 12 reaches 144.
    b.e.supportedChannels = {ChannelRange{36, 8}, ChannelRange{100, 12}};
    b.id(36);
    b.e.currentOperatingClass = 128;
    b.id(59);
    b.multiLink(ml);
    return b;
}

// The addresses are receiver, transmitter and BSSID, so the client sends this to the AP. 5180 MHz
// is channel 36 in the 5 GHz band; passing nullopt gives a frame whose band cannot be known.
Frame request(std::int64_t type, Elements elements, std::optional<std::int64_t> frequency = 5180) {
    return FrameBuilder::management(type, ap, client, ap, std::move(elements))
        .time(12.5).number(40).frequency(frequency).listenInterval(10);
}

} // namespace

TEST(ClientProfile, AMultiLinkRequestDeclaresTheClientAndItsLinks) {
    const auto profile = ClientProfile::make(request(FrameType::associationRequest, multiLinkRequestElements()));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->time, 12.5);
    EXPECT_EQ(profile->frame, 40);
    EXPECT_EQ(profile->radio, std::nullopt);
    EXPECT_FALSE(profile->reassociation);
    EXPECT_EQ(profile->address, client);
    EXPECT_EQ(profile->bssid, ap);
    EXPECT_EQ(profile->band, Band::ghz5);
    EXPECT_EQ(profile->ssid->string(), "Campus");
    EXPECT_EQ(profile->phy, PHY::eht);
    EXPECT_EQ(profile->spatialStreams, 2);
    EXPECT_EQ(profile->maxWidth, 80);
    EXPECT_TRUE(profile->sixGHz); // by its 6 GHz link only
    EXPECT_EQ(profile->powerCapability, (PowerCapability{3, 20}));
    EXPECT_EQ(profile->supportedChannels, (std::vector<ChannelRange>{{36, 8}, {100, 12}}));
    EXPECT_EQ(profile->currentOperatingClass, 128);
    EXPECT_EQ(profile->rmCapabilities, (RMCapabilities{true, true, true, false, false}));
    EXPECT_TRUE(profile->bssTransition);
    // With one AKM and one pairwise cipher listed, the request states its choice outright.
    EXPECT_EQ(profile->akm, 8);
    EXPECT_EQ(profile->pairwiseCipher, 4);
    EXPECT_TRUE(profile->mfpCapable);
    EXPECT_TRUE(profile->mfpRequired);
    // Follows from the PMKID count of 0 in the RSN.
    EXPECT_FALSE(profile->pmkid);
    EXPECT_TRUE(profile->saeHashToElement);
    EXPECT_EQ(profile->listenInterval, 10);
    // The profile keeps the full elements as well, so whatever is not summarised above can still
    // be looked up.
    EXPECT_EQ(profile->elements, multiLinkRequestElements());

    ASSERT_TRUE(profile->mlo);
    const auto& mlo = *profile->mlo;
    EXPECT_EQ(mlo.mldAddress, clientMLD);
    EXPECT_EQ(mlo.mode, MLOCapabilities::Mode::emlsr);
    // Taken from the MLD capabilities as it stands, not counted from the three links below.
    EXPECT_EQ(mlo.maxSimultaneousLinks, 1);
    EXPECT_EQ(mlo.eml, (EMLCapabilities{true, false, 1, 2, 3}));
    // The profile without a STA address is skipped.
    ASSERT_EQ(mlo.links.size(), 3u);
    // The association link comes first, built from the frame itself. A request does not say which
    // link ID it was sent on, so the ID stays empty until a response is seen.
    EXPECT_EQ(mlo.links[0], (ClientLink{std::nullopt, client, true, PHY::eht, 2, Band::ghz5, 80}));
    // The 6 GHz capabilities in the profile give the band, and only with a band known can the EHT
    // flag be turned into 320 MHz.
    EXPECT_EQ(mlo.links[1], (ClientLink{1, clientLink2, false, PHY::eht, 2, Band::ghz6, 320}));
    // The 2.4 GHz link inherits the EHT capabilities; without 6 GHz capabilities its band is unknown.
    EXPECT_EQ(mlo.links[2], (ClientLink{3, clientLink3, false, PHY::eht, 2, std::nullopt, std::nullopt}));
}

TEST(ClientProfile, MultiLinkModes) {
    struct Case {
        std::string what;
        std::optional<EMLCapabilities> eml;
        std::optional<MLDCapabilities> mld;
        MLOCapabilities::Mode mode;
        std::optional<std::int64_t> maxLinks;
    };
    // EMLSR wins over EMLMR when both are set, and either wins over the link count. With neither,
    // a count of 1 or more means multiRadio and a count of 0 or none singleRadio. The count is
    // reported whatever the mode: the EMLSR case still gives 2.
    const std::vector<Case> cases{
        {"EMLSR", EMLCapabilities{true, true, 0, 0, 0}, MLDCapabilities{2, 0}, MLOCapabilities::Mode::emlsr, 2},
        {"EMLMR", EMLCapabilities{false, true, 0, 0, 0}, std::nullopt, MLOCapabilities::Mode::emlmr, std::nullopt},
        {"EML without either", EMLCapabilities{}, MLDCapabilities{1, 0}, MLOCapabilities::Mode::multiRadio, 1},
        {"simultaneous links", std::nullopt, MLDCapabilities{1, 0}, MLOCapabilities::Mode::multiRadio, 1},
        {"one link at a time", std::nullopt, MLDCapabilities{0, 0}, MLOCapabilities::Mode::singleRadio, 0},
        {"no MLD capabilities", std::nullopt, std::nullopt, MLOCapabilities::Mode::singleRadio, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MultiLink ml;
        ml.mldAddress = clientMLD;
        ml.eml = c.eml;
        ml.mld = c.mld;
        const auto profile = ClientProfile::make(request(FrameType::associationRequest, ElementsBuilder().multiLink(ml)));
        // Both tests are needed before the members of mlo can be read; a failure ends the whole
        // test, not just this case.
        ASSERT_TRUE(profile && profile->mlo);
        EXPECT_EQ(profile->mlo->mode, c.mode);
        EXPECT_EQ(profile->mlo->maxSimultaneousLinks, c.maxLinks);
        // The element has no per-STA profiles, so the association link is the only one.
        ASSERT_EQ(profile->mlo->links.size(), 1u);
        EXPECT_TRUE(profile->mlo->links[0].association);
    }

    MultiLink other;
    other.type = 1; // probe request variant
    other.mldAddress = clientMLD;
    // Keeps the default type but has no MLD address, without which the links could not be tied to
    // one client.
    MultiLink anonymous;
    // Neither element makes the request invalid: the profile exists and only its multi-link part
    // is missing. The mapping, which consists of nothing else, is not made at all.
    for (const auto& ml : {other, anonymous}) {
        const Frame frame = request(FrameType::associationRequest, ElementsBuilder().multiLink(ml));
        ASSERT_TRUE(ClientProfile::make(frame));
        EXPECT_FALSE(ClientProfile::make(frame)->mlo);
        EXPECT_FALSE(MLOMapping::make(frame));
    }

    for (const auto mode : {MLOCapabilities::Mode::emlsr, MLOCapabilities::Mode::emlmr,
                            MLOCapabilities::Mode::multiRadio, MLOCapabilities::Mode::singleRadio})
        EXPECT_EQ(nlohmann::json(mode).get<MLOCapabilities::Mode>(), mode);
    // Pins the stored spelling, which the round trip above would not notice if writer and reader
    // changed together.
    EXPECT_EQ(nlohmann::json(MLOCapabilities::Mode::multiRadio), "multiRadio");
    // An unknown spelling, here in capitals, throws instead of falling back to some mode.
    EXPECT_THROW((void)nlohmann::json("EMLSR").get<MLOCapabilities::Mode>(), JSONDecodingError);
}

TEST(ClientProfile, OnlyRequestsWithABodyAndBothAddressesGiveAProfile) {
    const Elements elements = ElementsBuilder().ssid("Campus");
    struct Case {
        std::string what;
        Frame frame;
    };
    // Each frame breaks one condition. The builder supplies a body and both addresses by itself,
    // so the last three cases have to take one away explicitly.
    const std::vector<Case> cases{
        {"an action frame", FrameBuilder::management(FrameType::action, ap, client, ap, elements)},
        {"a response", FrameBuilder::management(FrameType::associationResponse, client, ap, ap, elements)},
        {"no body", FrameBuilder::management(FrameType::associationRequest, ap, client, ap).management(std::nullopt)},
        {"no transmitter", FrameBuilder::management(FrameType::associationRequest, ap, client, ap).ta(std::nullopt)},
        {"no receiver", FrameBuilder::management(FrameType::reassociationRequest, ap, client, ap).ra(std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ClientProfile::make(c.frame));
        EXPECT_FALSE(MLOMapping::make(c.frame));
    }
}

TEST(ClientProfile, SecurityChoiceAndWhatThePMKIDStandsFor) {
    struct Case {
        std::string what;
        std::int64_t type;
        Elements elements;
        std::optional<std::int64_t> akm, cipher;
        bool pmkid;
        // A view is enough, as the expected texts are string literals that live as long as the
        // program.
        std::optional<std::string_view> meaning;
    };
    // The first AKM and the first cipher of a list are taken as the choice: {5, 3} gives 5. A
    // PMKID names an 802.11r key only if the AKM is an FT one and the frame is a reassociation;
    // the same AKM 4 in an association gives the PMK caching meaning.
    const std::vector<Case> cases{
        {"no RSN", FrameType::associationRequest, ElementsBuilder(), std::nullopt, std::nullopt, false, std::nullopt},
        {"an empty AKM list", FrameType::associationRequest, ElementsBuilder().rsn({}, {}, false, false, 0),
         std::nullopt, std::nullopt, false, std::nullopt},
        {"PMK caching", FrameType::reassociationRequest, ElementsBuilder().rsn({5, 3}, {4}, true, false, 1), 5, 4,
         true, "PMK caching or OKC"},
        {"FT in an association", FrameType::associationRequest, ElementsBuilder().rsn({4}, {8}, true, false, 1), 4,
         8, true, "PMK caching or OKC"},
        {"FT in a reassociation", FrameType::reassociationRequest, ElementsBuilder().rsn({4}, {8}, true, false, 1), 4,
         8, true, "PMKR1Name of 802.11r"},
        {"FT without PMKID", FrameType::reassociationRequest, ElementsBuilder().rsn({4}, {8}, true, false, 0), 4, 8,
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto profile = ClientProfile::make(request(c.type, c.elements));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->reassociation, c.type == FrameType::reassociationRequest);
        EXPECT_EQ(profile->akm, c.akm);
        EXPECT_EQ(profile->pairwiseCipher, c.cipher);
        EXPECT_EQ(profile->pmkid, c.pmkid);
        EXPECT_EQ(profile->pmkidMeaning(), c.meaning);
        // Without an RSN the management frame protection flags must be false, not left unset.
        if (!c.elements.rsn) {
            EXPECT_FALSE(profile->mfpCapable);
            EXPECT_FALSE(profile->mfpRequired);
        }
    }
}

TEST(ClientProfile, StreamsAndWidestChannelByBand) {
    struct Case {
        std::string what;
        Elements elements;
        std::optional<std::int64_t> frequency;
        std::int64_t streams;
        std::optional<std::int64_t> width;
    };
    // Streams are the largest count in any capability element, at least 1: HT with 3 and HE with 1
    // give 3. The width depends on the band, as HE has separate flags for 2.4 GHz and above. So HE
    // 160 adds nothing at 2437 MHz, and at 5 GHz it lifts VHT set 0 from 80 to 160. At 6 GHz only
    // HE and EHT count.
    const std::vector<Case> cases{
        {"nothing declared", ElementsBuilder(), 2412, 1, 20},
        {"2.4 GHz HT40", ElementsBuilder().ht(2, true), 2437, 2, 40},
        {"2.4 GHz HE 40", ElementsBuilder().ht(1, false).he(2, true, false, false), 2437, 2, 40},
        {"2.4 GHz HT20", ElementsBuilder().ht(3, false).he(1, false, true, true), 2437, 3, 20},
        {"5 GHz VHT set 0, no HE", ElementsBuilder().ht(2, true).vht(2, 0), 5180, 2, 80},
        {"5 GHz VHT set 1", ElementsBuilder().vht(4, 1), 5180, 4, 160},
        {"5 GHz VHT set 0, HE 160", ElementsBuilder().vht(2, 0).he(2, false, true, true), 5180, 2, 160},
        {"5 GHz VHT set 0, HE 80", ElementsBuilder().vht(2, 0).he(2, false, true, false), 5180, 2, 80},
        {"5 GHz HE 160 without VHT", ElementsBuilder().he(2, false, true, true), 5500, 2, 160},
        {"5 GHz HE 80 without VHT", ElementsBuilder().he(2, false, true, false), 5500, 2, 80},
        {"5 GHz HT40", ElementsBuilder().ht(2, true), 5180, 2, 40},
        {"5 GHz legacy", ElementsBuilder(), 5180, 1, 20},
        {"6 GHz without HE", ElementsBuilder(), 5955, 1, 20},
        {"6 GHz HE 160", ElementsBuilder().he(2, false, true, true).he6GHz(), 5955, 2, 160},
        {"6 GHz HE 80", ElementsBuilder().he(2, false, true, false), 5955, 2, 80},
        {"6 GHz HE 20", ElementsBuilder().he(1, false, false, false), 5955, 1, 20},
        {"6 GHz EHT 320", ElementsBuilder().he(2, false, true, true).eht(4, true), 5955, 4, 320},
        {"no frequency", ElementsBuilder().vht(2, 1), std::nullopt, 2, std::nullopt},
        {"outside the bands", ElementsBuilder().vht(2, 1), 4900, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto profile = ClientProfile::make(request(FrameType::associationRequest, c.elements, c.frequency));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->spatialStreams, c.streams);
        EXPECT_EQ(profile->maxWidth, c.width);
        // Band and width are known or unknown together: 4900 MHz lies in no band, so the declared
        // 160 MHz is not reported there, though the streams are.
        EXPECT_EQ(profile->band.has_value(), c.width.has_value());
    }

    // Without a frequency the association link has no band and no width either.
    MultiLink ml;
    ml.mldAddress = clientMLD;
    // The VHT element would allow 160 MHz, so an empty width below can only come from the missing
    // band.
    const auto profile =
        ClientProfile::make(request(FrameType::associationRequest, ElementsBuilder().vht(2, 1).multiLink(ml), std::nullopt));
    ASSERT_TRUE(profile && profile->mlo);
    EXPECT_EQ(profile->mlo->links[0].band, std::nullopt);
    EXPECT_EQ(profile->mlo->links[0].maxWidth, std::nullopt);
}

TEST(MLOMapping, TheResponseCompletesTheAPSide) {
    // The request alone gives the client's half; it must come before any response, since update
    // only completes an existing mapping.
    auto mapping = MLOMapping::make(request(FrameType::associationRequest, multiLinkRequestElements()));
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->clientMLD, clientMLD);
    EXPECT_EQ(mapping->apMLD, std::nullopt);
    using Link = MLOMapping::Link;
    // The fields are link ID, client address, AP address, status and the association flag. Only
    // the association link knows its AP address so far, from the receiver of the request. Link 2
    // is absent because its profile had no address.
    EXPECT_EQ(mapping->links, (std::vector<Link>{{std::nullopt, client, ap, std::nullopt, true},
                                                 {1, clientLink2, std::nullopt, std::nullopt, false},
                                                 {3, clientLink3, std::nullopt, std::nullopt, false}}));
    // Before the AP's MLD is known only the client's links map to an MLD address.
    EXPECT_EQ(mapping->mldAddresses(), (std::map<MACAddress, MACAddress>{
                                           {client, clientMLD}, {clientLink2, clientMLD}, {clientLink3, clientMLD}}));

    MultiLink answer;
    answer.mldAddress = apMLD;
    // In a response this is the link the frame was sent on, so it becomes the association link's
    // ID.
    answer.linkID = 0;
    // Link 1 accepted, link 3 refused, and a link 5 the request did not ask for.
    answer.profiles = {perSTA(1, apLink2, {}, 0), perSTA(3, apLink3, {}, 17), perSTA(5, std::nullopt, {}, 0)};
    const Frame response =
        FrameBuilder::management(FrameType::associationResponse, client, ap, ap, ElementsBuilder().multiLink(answer))
            .statusCode(0)
            .aid(3);
    // Per-STA profiles are matched to the request's links by link ID. A match gets its AP address
    // and status, and an unknown ID is appended as a new link.
    mapping->update(response);
    EXPECT_EQ(mapping->apMLD, apMLD);
    // The association link takes ID 0 from the element and status 0 from the frame's own status
    // code; the others take theirs from their profiles, so link 3 keeps its refusal 17.
    EXPECT_EQ(mapping->links, (std::vector<Link>{{0, client, ap, 0, true},
                                                 {1, clientLink2, apLink2, 0, false},
                                                 {3, clientLink3, apLink3, 17, false},
                                                 {5, std::nullopt, std::nullopt, 0, false}}));
    // Link 5 has no client address and adds nothing to the set.
    EXPECT_EQ(mapping->clientAddresses(), (std::set<MACAddress>{client, clientLink2, clientLink3}));
    // A refused link still maps to the AP's MLD: status plays no part, so frames of apLink3 are
    // attributed to the same device.
    EXPECT_EQ(mapping->mldAddresses(), (std::map<MACAddress, MACAddress>{{client, clientMLD},
                                                                          {clientLink2, clientMLD},
                                                                          {clientLink3, clientMLD},
                                                                          {ap, apMLD},
                                                                          {apLink2, apMLD},
                                                                          {apLink3, apMLD}}));

    // Frames that are no multi-link response change nothing.
    const MLOMapping before = *mapping;
    // Has no Multi-Link element at all, so even its failing status is not taken over.
    mapping->update(FrameBuilder::management(FrameType::associationResponse, client, ap, ap).statusCode(1));
    // Carries a valid element but is a request, and the frame type alone rules it out.
    mapping->update(FrameBuilder::management(FrameType::associationRequest, ap, client, ap,
                                             ElementsBuilder().multiLink(answer)));
    // The same contents under the probe request variant, so only the type can be the reason it is
    // ignored.
    MultiLink probeVariant = answer;
    probeVariant.type = 1;
    mapping->update(FrameBuilder::management(FrameType::reassociationResponse, client, ap, ap,
                                             ElementsBuilder().multiLink(probeVariant)));
    EXPECT_EQ(*mapping, before);
}

TEST(MLOMapping, AResponseWithoutAnAssociationLinkChangesOnlyTheAPMLDAndTheAffiliatedLinks) {
    // Filled in by hand rather than by make, because a mapping made from a request contains the
    // association link that must be missing here.
    MLOMapping mapping;
    mapping.clientMLD = clientMLD;
    mapping.links = {{1, clientLink2, std::nullopt, std::nullopt, false}};
    MultiLink answer;
    answer.mldAddress = apMLD;
    answer.linkID = 0;
    answer.profiles = {perSTA(1, apLink2, {}, 0)};
    // The frame's status 30 belongs to the association link. With no such link it is dropped, and
    // no link 0 is added for it; link 1 gets the 0 of its own profile.
    mapping.update(FrameBuilder::management(FrameType::reassociationResponse, client, ap, ap,
                                            ElementsBuilder().multiLink(answer))
                       .statusCode(30));
    EXPECT_EQ(mapping.apMLD, apMLD);
    EXPECT_EQ(mapping.links, (std::vector<MLOMapping::Link>{{1, clientLink2, apLink2, 0, false}}));

    // A response without an MLD address, a link ID or a status leaves those as they were.
    MLOMapping known;
    known.clientMLD = clientMLD;
    known.apMLD = apMLD;
    known.links = {{0, client, ap, 0, true}};
    // Default type, but no MLD address, link ID or profiles. It still counts as a multi-link
    // response, so update runs and has nothing to take from it.
    MultiLink bare;
    known.update(FrameBuilder::management(FrameType::associationResponse, client, ap, ap, ElementsBuilder().multiLink(bare))
                     .ta(std::nullopt));
    EXPECT_EQ(known.apMLD, apMLD);
    // Link ID 0 and the AP address stay, the latter because the frame names no transmitter. The
    // status changes from 0 to nullopt, as it follows the response even when that carries none.
    EXPECT_EQ(known.links, (std::vector<MLOMapping::Link>{{0, client, ap, std::nullopt, true}}));
}
