/*
 * Checks what a lock proposal turns into: a text for its reason, settings for the monitoring
 * radio, and the commands that tune it. A Lock is built from radio, BSSID, channel and reason, and
 * works out monitor width, centre and warnings from the channel; tune() then passes these on with
 * the primary frequency. The reason texts are more than display, because SessionMetadata derives
 * the kind of a stored tune from them, so their wording must change together with that reading.
 */
#include "live/plan/locks/LockProposal.hpp"

#include "recording/SessionMetadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Reason = LockProposal::Reason;
using Warning = LockProposal::Warning;
using Lock = LockProposal::Lock;

const MACAddress bss = MACAddress(0x0211'2233'4450);

TEST(LockProposalReason, Texts) {
    struct Case {
        Reason reason;
        std::string text;
    };
    // An absent link ID or preference leaves out the number. A difference loses its sign to the
    // words stronger and weaker, with 0 counted as stronger, and is rounded to one decimal: 4.26
    // gives 4.3 and 3.0 gives 3. An infinite one is written as a dash. A name that is present but
    // empty still adds its space.
    const Case cases[] = {
        {Reason::MLOLink{}, "MLO link of the client"},
        {Reason::MLOLink{2}, "MLO link 2 of the client"},
        {Reason::APMLDLink{}, "link of the AP MLD"},
        {Reason::APMLDLink{1}, "link 1 of the AP MLD"},
        {Reason::StrongestNeighbor{3.0}, "strongest neighbor with the same SSID, 3 dB stronger"},
        {Reason::StrongestNeighbor{-2.5}, "strongest neighbor with the same SSID, 2.5 dB weaker"},
        {Reason::StrongestNeighbor{0.0}, "strongest neighbor with the same SSID, 0 dB stronger"},
        {Reason::StrongestNeighbor{4.26}, "strongest neighbor with the same SSID, 4.3 dB stronger"},
        {Reason::StrongestNeighbor{-std::numeric_limits<double>::infinity()},
         "strongest neighbor with the same SSID, \u2013 weaker"},
        {Reason::OtherBand{Band::ghz24, true}, "another band of the client\u2019s AP, 2.4 GHz"},
        {Reason::OtherBand{Band::ghz5, true}, "another band of the client\u2019s AP, 5 GHz"},
        {Reason::OtherBand{Band::ghz6, false}, "the same SSID on 6 GHz"},
        {Reason::Candidate{}, "BTM or 11k candidate"},
        {Reason::Candidate{255}, "BTM or 11k candidate, preference 255"},
        {Reason::Chosen{}, "chosen roam target"},
        {Reason::Chosen{""}, "chosen roam target "},
        {Reason::Chosen{"Lab AP"}, "chosen roam target Lab AP"},
        {Reason::Serving{}, "serving"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason.description(), c.text);
    }
}

// The texts are stored with each tune, and the stored reason's kind is read back from them.
TEST(LockProposalReason, TextsGiveTheTuneReasonKinds) {
    using Kind = SessionMetadata::Tune::Reason::Kind;
    const auto kind = [](const Reason& reason) { return SessionMetadata::Tune::Reason(reason.description()).kind; };
    EXPECT_EQ(kind(Reason::Serving{}), Kind::serving);
    for (const Band band : allBands) {
        SCOPED_TRACE(std::string(rawValue(band)));
        EXPECT_EQ(kind(Reason::OtherBand{band, true}), Kind::otherBandOfTheClientsAP);
        // The same band without the link to the client's AP has no kind of its own, so the two
        // wordings must stay distinguishable.
        EXPECT_EQ(kind(Reason::OtherBand{band, false}), Kind::other);
    }
    EXPECT_EQ(kind(Reason::MLOLink{1}), Kind::other);
    // This text ends in the word serving; the reading must not take that for the serving BSS.
    EXPECT_EQ(kind(Reason::Chosen{"serving"}), Kind::other);
}

TEST(LockProposalLock, MonitorSettingsFollowTheChannel) {
    struct Case {
        const char* name;
        ChannelInfo channel;
        int monitorWidth;
        std::optional<int> monitorCenter;
        std::vector<Warning> warnings;
    };
    // The monitor hears at most 160 MHz in one piece. For 320 MHz around 6105 MHz the upper half
    // runs from 6105 to 6265 MHz, centre 6185. For 80+80 MHz it keeps the first segment, which
    // holds the primary: 5220 MHz lies within 5170 to 5250 MHz.
    const Case cases[] = {
        {"20 MHz on 5 GHz", ChannelInfo::make(Band::ghz5, 36, 20, 5180), 20, 5180, {}},
        {"160 MHz heard whole", ChannelInfo::make(Band::ghz5, 36, 160, 5250), 160, 5250, {}},
        // 6 GHz channel 37 (6135 MHz) lies in the upper 160 MHz block of its 320 MHz channel.
        {"320 MHz on 6 GHz", ChannelInfo::make(Band::ghz6, 37, 320, 6105), 160, 6185,
         {Warning::NarrowerThanBSS{320, 160}}},
        {"80+80 MHz", ChannelInfo::make(Band::ghz5, 44, 160, 5210, 5530), 80, 5210,
         {Warning::NarrowerThanBSS{160, 80}}},
        {"80+80 MHz above 5735 MHz", ChannelInfo::make(Band::ghz5, 149, 160, 5775, 5210),
         80, 5775, {Warning::NarrowerThanBSS{160, 80}}},
        {"40 MHz on 2.4 GHz", ChannelInfo::make(Band::ghz24, 6, 40, 2447), 40, 2447, {Warning::USB3NoiseOn24GHz{}}},
        {"20 MHz without a centre", ChannelInfo::make(Band::ghz5, 36, 20), 20, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Radio and reason are the same in each case, so differences in the settings come from the
        // channel.
        const Lock lock(Radio::capB, bss, c.channel, Reason::Serving{});
        EXPECT_EQ(lock.channel(), c.channel);
        EXPECT_EQ(lock.monitorWidth(), c.monitorWidth);
        EXPECT_EQ(lock.monitorCenter1MHz(), c.monitorCenter);
        EXPECT_EQ(lock.warnings(), c.warnings);
        // The command combines the primary of the BSS with the width of the monitor, not of the
        // BSS: the 320 MHz case tunes to 6135 MHz with 160 MHz around 6185 MHz.
        EXPECT_EQ(lock.tune(), SensorCommand(SensorCommand::Tune{Radio::capB, c.channel.primaryMHz, c.monitorWidth,
                                                                 c.monitorCenter}));
    }
}

// The two warnings together only on a band that has no 320 MHz or 80+80 channels: built anyway,
// the order holds.
TEST(LockProposalLock, WarningsInTheirOrder) {
    const Lock lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz24, 1, 320), Reason::Chosen{});
    EXPECT_EQ(lock.monitorWidth(), 160);
    // No centre is given and none is made up here, though the width is still cut to 160 MHz.
    EXPECT_EQ(lock.monitorCenter1MHz(), std::nullopt);
    EXPECT_EQ(lock.warnings(), (std::vector<Warning>{Warning::NarrowerThanBSS{320, 160}, Warning::USB3NoiseOn24GHz{}}));
}

TEST(LockProposal, Tunes) {
    EXPECT_TRUE(LockProposal{}.tunes().empty());

    const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    const ChannelInfo ch1 = ChannelInfo::make(Band::ghz24, 1, 20);
    LockProposal onlyB;
    // A proposal with capB alone can be built by hand, and tunes() must cope with the missing
    // capA.
    onlyB.capB.emplace(Radio::capB, std::nullopt, ch1, Reason::Chosen{"x"});
    EXPECT_EQ(onlyB.tunes(), (std::vector<SensorCommand>{SensorCommand::Tune{Radio::capB, 2412, 20, std::nullopt}}));

    LockProposal both = onlyB;
    // capA is set after capB but must come first in the list: the order follows the radios, not
    // the assignments.
    both.capA.emplace(Radio::capA, bss, ch36, Reason::Serving{});
    EXPECT_EQ(both.tunes(), (std::vector<SensorCommand>{SensorCommand::Tune{Radio::capA, 5180, 80, 5210},
                                                        SensorCommand::Tune{Radio::capB, 2412, 20, std::nullopt}}));
    EXPECT_NE(both, onlyB);
}

} // namespace
} // namespace veltrane
