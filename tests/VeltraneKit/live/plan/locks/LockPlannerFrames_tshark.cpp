// The lock planner over what the session analysis made of real frames: a kit-built capture decoded
// by the pinned tshark. An AP MLD runs the network "Campus" on a 5 GHz and a 6 GHz link, a client
// associates over the 5 GHz link with a second link on 6 GHz, and a separate access point runs the
// same SSID on 2.4 GHz, heard stronger than the 6 GHz link.

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "live/plan/locks/LockPlanner.hpp"
#include "session/SessionAnalyzer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;

// The fifth byte tells the devices apart: 01 for the AP MLD and its two links, 02 for the client,
// 03 for the separate access point.
const MACAddress ap5 = tk::mac("02:00:00:00:01:00");
const MACAddress ap6 = tk::mac("02:00:00:00:01:40");
const MACAddress apMLD = tk::mac("02:00:00:00:01:ff");
const MACAddress ap24 = tk::mac("02:00:00:00:03:00");
const MACAddress client = tk::mac("02:00:00:00:02:00");
const MACAddress client6 = tk::mac("02:00:00:00:02:40");
const MACAddress clientMLD = tk::mac("02:00:00:00:02:ff");
// Frame times in the capture are offsets from this one.
constexpr double t0 = 1700000000.0;

// The AP's side of the multi-link element: link 0 is the 5 GHz link and link 1 the 6 GHz one.
// Beacons pass no per-link profiles; the association response passes one.
tk::Element apMultiLink(std::uint8_t linkID, std::vector<tk::MultiLinkPerSta> links = {}) {
    return tk::multiLink(tk::BasicMultiLink{apMLD, linkID, std::uint8_t{1}, std::nullopt, std::nullopt,
                                            std::uint16_t{0x0001}, std::nullopt, std::nullopt, std::move(links)});
}

// The 80 MHz channel comes from the VHT centre index: 5000 + 5 × 42 = 5210 MHz, around primary
// channel 36 at 5180 MHz. The proposal is later checked against these numbers.
tk::Elements beacon5(bool mld) {
    tk::Elements e{tk::ssid("Campus"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}), tk::dsParameter(36),
                   tk::htOperation(tk::HtOperation{36, 1, true, 0, {}}), tk::vhtOperation(tk::VhtOperation{1, 42, 0, 0xFFFC})};
    if (mld) e.push_back(apMultiLink(0));
    return e;
}

// A 6 GHz beacon states its channel in the HE operation element, so there is no DS parameter here.
// Channel 37 is 5950 + 5 × 37 = 6135 MHz and centre 39 is 6145 MHz.
tk::Elements beacon6(bool mld) {
    tk::HeOperation he;
    he.sixGhz = tk::He6GhzOperation{37, 0x02, 39, 0, 6}; // channel 37 at 80 MHz
    tk::Elements e{tk::ssid("Campus"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}),
                   tk::heCapabilities(tk::HeCapabilities{}), tk::heOperation(he)};
    if (mld) e.push_back(apMultiLink(1));
    return e;
}

// Sent on the 5 GHz link. The client's 6 GHz link appears nowhere but in the multi-link element,
// so without that element nothing ties the client to ap6.
tk::Frame associationRequest(bool mld) {
    tk::Elements e{tk::ssid("Campus"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}), tk::htCapabilities(tk::HtCapabilities{}),
                   tk::heCapabilities(tk::HeCapabilities{})};
    if (mld) {
        tk::MultiLinkPerSta link;
        link.linkID = 1;
        link.staAddress = client6;
        // A per-link profile in a request starts with the two-byte capability field, followed by
        // the elements.
        link.profile = tk::ByteWriter().u16le(0x0431).bytes(tk::serialize({tk::supportedRates({0x8c, 0x12})})).take();
        e.push_back(tk::multiLink(tk::BasicMultiLink{clientMLD, std::nullopt, std::nullopt, std::nullopt,
                                                     std::uint16_t{0x0001}, std::uint16_t{0x0001}, std::nullopt,
                                                     std::nullopt, {link}}));
    }
    return tk::associationRequest(ap5, client, tk::AssociationRequest{}, e);
}

tk::Frame associationResponse(bool mld) {
    tk::Elements e{tk::supportedRates({0x8c, 0x12, 0x98, 0x24})};
    if (mld) {
        tk::MultiLinkPerSta link;
        link.linkID = 1;
        link.staAddress = ap6;
        // In a response a status code follows the capability field. Zero means that the link was
        // accepted.
        link.profile = tk::ByteWriter().u16le(0x0431).u16le(0).bytes(tk::serialize({tk::supportedRates({0x8c, 0x12})})).take();
        e.push_back(apMultiLink(0, {link}));
    }
    return tk::associationResponse(client, ap5, tk::AssociationResponse{0x0411, 0, 1, false}, e);
}

// Three rounds of beacons from each BSS, then the association at 0.5 s, so the BSS table is filled
// before the client appears. The 2.4 GHz beacons at -40 dBm are 30 dB stronger than the 6 GHz ones
// at -70.
std::string capture(bool mld) {
    tk::PcapWriter pcap;
    std::uint16_t sequence = 100;
    // The frame is taken by value, so its sequence number can be set here. The numbers run on
    // across all transmitters.
    const auto add = [&](double at, int frequency, std::int8_t signal, tk::Frame frame) {
        frame.seq(sequence++);
        pcap.add(t0 + at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(12).channel(frequency).antennaSignal(signal),
                                     frame, tk::Fcs::good));
    };
    for (int i = 0; i < 3; ++i) {
        add(0.1 * i, 5180, -50, tk::beacon(ap5, beacon5(mld)));
        add(0.1 * i + 0.01, 6135, -70, tk::beacon(ap6, beacon6(mld)));
        add(0.1 * i + 0.02, 2437, -40, tk::beacon(ap24, {tk::ssid("Campus"), tk::supportedRates({0x82, 0x84}), tk::dsParameter(6)}));
    }
    add(0.5, 5180, -50, associationRequest(mld));
    add(0.51, 5180, -50, associationResponse(mld));
    return pcap.bytes();
}

// The analyzer is told the client's 5 GHz address alone; the 6 GHz link has to come from the
// association. Frames of every band are credited to capA.
SessionAnalyzer analyzed(const std::string& tshark, bool mld) {
    SessionAnalyzer analyzer(std::set<MACAddress>{client}, std::nullopt);
    for (const auto& frame : testing::decodedFrames(tshark, capture(mld))) analyzer.add(frame, Radio::capA);
    return analyzer;
}

// Served on 5 GHz; the client declared every band.
const ClientBands bands{{Band::ghz5}, {Band::ghz24, Band::ghz5, Band::ghz6}};

// Serving BSS and client bands stay fixed, so the differences between proposals come from the
// table and the mapping.
LockProposal propose(const SessionAnalyzer& analyzer, const std::optional<MLOMapping>& mlo) {
    return LockPlanner::propose(ap5, analyzer.table, mlo, {}, bands, {}, analyzer.configuration);
}

TEST(LockPlannerFrames, AnAPMLDAndTheClientsLinks) {
    const auto tshark = testing::pinnedTshark();
    // Without the pinned decoder there are no decoded frames to test on, so the test is skipped
    // and does not fail.
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto analyzer = analyzed(*tshark, true);
    ASSERT_TRUE(analyzer.client);
    const auto& mlo = analyzer.client->mlo();
    ASSERT_TRUE(mlo);

    const auto proposal = propose(analyzer, mlo);
    ASSERT_TRUE(proposal.capA);
    EXPECT_EQ(proposal.capA->bssid(), ap5);
    EXPECT_EQ(proposal.capA->channel(), ChannelInfo::make(Band::ghz5, 36, 80, 5210));
    EXPECT_EQ(proposal.capA->reason().description(), "serving");
    ASSERT_TRUE(proposal.capB);
    EXPECT_EQ(proposal.capB->bssid(), ap6);
    EXPECT_EQ(proposal.capB->channel(), ChannelInfo::make(Band::ghz6, 37, 80, 6145));
    EXPECT_EQ(proposal.capB->reason().description(), "MLO link 1 of the client");
    // The locks as tunes, with channels turned into frequencies: 36 becomes 5180 with centre 5210,
    // and 37 becomes 6135 with centre 6145.
    EXPECT_EQ(proposal.tunes(), (std::vector<SensorCommand>{SensorCommand::Tune{Radio::capA, 5180, 80, 5210},
                                                            SensorCommand::Tune{Radio::capB, 6135, 80, 6145}}));

    // With the client's mapping withheld, the AP MLD in the table still leads to ap6. The reason
    // names the AP's link and no longer the client's.
    const auto withoutMapping = propose(analyzer, std::nullopt);
    ASSERT_TRUE(withoutMapping.capB);
    EXPECT_EQ(withoutMapping.capB->bssid(), ap6);
    EXPECT_EQ(withoutMapping.capB->reason().description(), "link 1 of the AP MLD");
}

TEST(LockPlannerFrames, WithoutTheMLDTheRanksDecide) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // The same frames without multi-link elements: ap6 is now an ordinary BSS that shares the
    // SSID, and neither the client nor the table knows of an MLD.
    const auto analyzer = analyzed(*tshark, false);
    ASSERT_TRUE(analyzer.client);
    EXPECT_FALSE(analyzer.client->mlo());
    EXPECT_TRUE(analyzer.table.mlds.empty());

    // 2.4 GHz is heard 30 dB stronger, but a client that declares 6 GHz goes there first.
    const auto proposal = propose(analyzer, analyzer.client->mlo());
    ASSERT_TRUE(proposal.capB);
    EXPECT_EQ(proposal.capB->bssid(), ap6);
    EXPECT_EQ(proposal.capB->reason().description(), "the same SSID on 6 GHz");
    // Both ap6 and ap24 qualify, so the choice of ap6 above was a matter of rank and not of a lack
    // of alternatives.
    EXPECT_EQ(LockPlanner::otherBandCandidates(ap5, analyzer.table, bands, analyzer.configuration).size(), 2u);

    // Now the bands hold 2.4 GHz with nothing declared, and ap24 is passed in as well. That turns
    // the choice round to ap24, with its own reason and the warning about USB 3 noise.
    const auto used24 = LockPlanner::propose(ap5, analyzer.table, std::nullopt, {}, ClientBands{{Band::ghz24}, {}}, {ap24},
                                             analyzer.configuration);
    ASSERT_TRUE(used24.capB);
    EXPECT_EQ(used24.capB->bssid(), ap24);
    EXPECT_EQ(used24.capB->reason().description(), "another band of the client\u2019s AP, 2.4 GHz");
    EXPECT_EQ(used24.capB->warnings(), (std::vector<LockProposal::Warning>{LockProposal::Warning::USB3NoiseOn24GHz{}}));
}

} // namespace
} // namespace veltrane
