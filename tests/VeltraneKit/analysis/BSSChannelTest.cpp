/*
 * Checks how the elements a BSS announces become a channel and a PHY generation. The helpers build
 * single operation elements, each table row sets the ones it needs, and channelFromElements must
 * arrive at the expected primary channel, width and centre frequency. The band decides which
 * elements count: 5 GHz starts from HT and lets VHT and EHT widen it, 2.4 GHz ignores VHT, and 6
 * GHz takes its primary from the HE operation. For phyFromElements the presence of an element is
 * enough, whatever it holds.
 */
#include "analysis/BSSChannel.hpp"

#include "elements/Elements.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The defaults describe a plain 20 MHz channel. Offset 1 puts the secondary channel above the
// primary and 3 below it, and either has an effect only with anyWidth set.
HTOperation ht(std::int64_t primary, std::int64_t secondaryOffset = 0, bool anyWidth = false) {
    return HTOperation{primary, secondaryOffset, anyWidth};
}

// Width 0 leaves the channel to HT. With 1, ccfs1 decides between 80, 160 and 80+80 MHz; 2 and 3
// are the older codes for 160 and 80+80.
VHTOperation vht(std::int64_t width, std::int64_t ccfs0, std::int64_t ccfs1 = 0) {
    return VHTOperation{width, ccfs0, ccfs1};
}

// Carries the primary channel itself, which in the other bands comes from HT or DS. In the rows
// below, width 0 stands for 20 MHz, 2 for 80 and 3 for 160.
HEOperation sixGHz(std::int64_t primary, std::int64_t width, std::int64_t ccfs0, std::int64_t ccfs1 = 0) {
    HEOperation he;
    he.sixGHz = SixGHzOperation{primary, width, false, 0, ccfs0, ccfs1};
    return he;
}

// disabled is the bitmap of punctured 20 MHz subchannels. It reaches the channel unchanged, 0x0003
// as 3, and stays without a value when none is announced.
EHTOperation eht(std::int64_t width, std::int64_t ccfs0, std::int64_t ccfs1,
                 std::optional<std::int64_t> disabled = std::nullopt) {
    return EHTOperation{width, ccfs0, ccfs1, disabled};
}

TEST(BSSChannelTest, ChannelFromOperationElements) {
    struct Case {
        const char* name;
        Band band;
        Elements elements;
        // No value where no primary channel is found: an SSID alone gives none, and in 6 GHz a DS
        // channel does not replace a missing 6 GHz operation.
        std::optional<ChannelInfo> channel;
    };
    const auto make = [](auto&& set) {
        Elements e;
        set(e);
        return e;
    };
    // Centres follow from channel numbers: 5000 + 5 * 42 = 5210 in 5 GHz and 5950 + 5 * 39 = 6145
    // in 6 GHz, where channel 2 is an exception at 5935. HT 40 moves the centre by 10 MHz, from
    // 2412 to 2422 or from 5200 to 5190. With VHT width 1 the distance between the CCFS values
    // decides: 50 - 42 = 8 is a single 160 MHz channel, 106 - 42 = 64 is 80+80 with two centres,
    // and at 58 - 42 = 16 the width stays 80.
    const std::vector<Case> cases = {
        {"DS channel only", Band::ghz24, make([](Elements& e) { e.dsChannel = 6; }),
         ChannelInfo::make(Band::ghz24, 6, 20, 2437)},
        {"nothing", Band::ghz24, make([](Elements& e) { e.ssid = SSID{}; }), std::nullopt},
        {"HT primary wins over DS", Band::ghz24, make([](Elements& e) { e.dsChannel = 1; e.htOperation = ht(6); }),
         ChannelInfo::make(Band::ghz24, 6, 20, 2437)},
        {"HT 40 above", Band::ghz24, make([](Elements& e) { e.htOperation = ht(1, 1, true); }),
         ChannelInfo::make(Band::ghz24, 1, 40, 2422)},
        {"HT 40 below", Band::ghz5, make([](Elements& e) { e.htOperation = ht(40, 3, true); }),
         ChannelInfo::make(Band::ghz5, 40, 40, 5190)},
        {"HT offset without any-width", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36, 1, false); }),
         ChannelInfo::make(Band::ghz5, 36, 20, 5180)},
        {"HT offset 2 is none", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36, 2, true); }),
         ChannelInfo::make(Band::ghz5, 36, 20, 5180)},
        {"VHT 80", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36, 1, true); e.vhtOperation = vht(1, 42); }),
         ChannelInfo::make(Band::ghz5, 36, 80, 5210)},
        {"VHT 0 leaves HT", Band::ghz5,
         make([](Elements& e) { e.htOperation = ht(36, 1, true); e.vhtOperation = vht(0, 0); }),
         ChannelInfo::make(Band::ghz5, 36, 40, 5190)},
        {"VHT 160 by CCFS1", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(1, 42, 50); }),
         ChannelInfo::make(Band::ghz5, 36, 160, 5250)},
        {"VHT 80+80", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(1, 42, 106); }),
         ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530)},
        {"VHT 80 with a near CCFS1", Band::ghz5,
         make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(1, 42, 58); }),
         ChannelInfo::make(Band::ghz5, 36, 80, 5210)},
        {"VHT legacy 160", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(2, 50); }),
         ChannelInfo::make(Band::ghz5, 36, 160, 5250)},
        {"VHT legacy 80+80", Band::ghz5,
         make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(3, 42, 106); }),
         ChannelInfo::make(Band::ghz5, 36, 160, 5210, 5530)},
        {"VHT ignored in 2.4", Band::ghz24, make([](Elements& e) { e.htOperation = ht(6); e.vhtOperation = vht(1, 42); }),
         ChannelInfo::make(Band::ghz24, 6, 20, 2437)},
        {"EHT 160 in 5 GHz", Band::ghz5,
         make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(1, 42, 50); e.ehtOperation = eht(3, 42, 50, 4); }),
         ChannelInfo::make(Band::ghz5, 36, 160, 5250, std::nullopt, 4)},
        {"EHT 80 uses CCFS0", Band::ghz5, make([](Elements& e) { e.htOperation = ht(36); e.ehtOperation = eht(2, 42, 0); }),
         ChannelInfo::make(Band::ghz5, 36, 80, 5210)},
        {"EHT width 5 is not counted", Band::ghz5,
         make([](Elements& e) { e.htOperation = ht(36); e.vhtOperation = vht(1, 42); e.ehtOperation = eht(5, 0, 0); }),
         ChannelInfo::make(Band::ghz5, 36, 80, 5210)},
        {"6 GHz without 6 GHz operation", Band::ghz6, make([](Elements& e) { e.heOperation = HEOperation{}; e.dsChannel = 5; }),
         std::nullopt},
        {"6 GHz 80", Band::ghz6, make([](Elements& e) { e.heOperation = sixGHz(37, 2, 39); }),
         ChannelInfo::make(Band::ghz6, 37, 80, 6145)},
        {"6 GHz 160", Band::ghz6, make([](Elements& e) { e.heOperation = sixGHz(37, 3, 39, 47); }),
         ChannelInfo::make(Band::ghz6, 37, 160, 6185)},
        {"6 GHz channel 2", Band::ghz6, make([](Elements& e) { e.heOperation = sixGHz(2, 0, 2); }),
         ChannelInfo::make(Band::ghz6, 2, 20, 5935)},
        {"6 GHz EHT 320 punctured", Band::ghz6,
         make([](Elements& e) { e.heOperation = sixGHz(37, 3, 39, 47); e.ehtOperation = eht(4, 47, 31, 0x0003); }),
         ChannelInfo::make(Band::ghz6, 37, 320, 6105, std::nullopt, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EHT takes the centre of 160 and 320 MHz from CCFS1 and that of 80 MHz from CCFS0, so the
        // 320 MHz row lands on 5950 + 5 * 31 = 6105. Width 5 is no known code, and the VHT result
        // stands.
        EXPECT_EQ(channelFromElements(c.elements, c.band), c.channel);
    }
}

TEST(BSSChannelTest, CorruptChannelNumbersDoNotOverflow) {
    Elements e;
    e.htOperation = ht(std::numeric_limits<std::int64_t>::max());
    // The distance between these two is max - min, which does not fit in 64 bits, and signed
    // overflow is undefined behaviour in C++.
    e.vhtOperation = vht(1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    const auto channel = channelFromElements(e, Band::ghz5);
    ASSERT_TRUE(channel);
    // A distance this large is far beyond the 64 that means 80+80 above, so the width is still
    // 160. The centres are not compared, as such numbers have no meaningful frequency.
    EXPECT_EQ(channel->width, 160);
}

TEST(BSSChannelTest, NewestAnnouncedPHY) {
    struct Case {
        const char* name;
        void (*set)(Elements&);
        PHY phy;
    };
    // The newest generation found wins, and capabilities or operation will do equally. The last
    // row has EHT with nothing older beside it, so the answer must not depend on the older
    // elements being there.
    const std::vector<Case> cases = {
        {"none", [](Elements&) {}, PHY::legacy},
        {"HT capabilities", [](Elements& e) { e.htCapabilities = HTCapabilities{}; }, PHY::ht},
        {"HT operation", [](Elements& e) { e.htOperation = HTOperation{}; }, PHY::ht},
        {"VHT capabilities", [](Elements& e) { e.htOperation = HTOperation{}; e.vhtCapabilities = VHTCapabilities{}; }, PHY::vht},
        {"HE operation", [](Elements& e) { e.heOperation = HEOperation{}; }, PHY::he},
        {"EHT capabilities", [](Elements& e) { e.heOperation = HEOperation{}; e.ehtCapabilities = EHTCapabilities{}; }, PHY::eht},
        {"EHT operation", [](Elements& e) { e.ehtOperation = EHTOperation{}; }, PHY::eht},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Elements e;
        c.set(e);
        EXPECT_EQ(phyFromElements(e), c.phy);
    }
}

} // namespace
} // namespace veltrane
