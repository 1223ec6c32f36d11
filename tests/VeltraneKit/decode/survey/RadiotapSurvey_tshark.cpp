#include "decode/survey/RadiotapSurvey.hpp"

#include "decode/check/ReferenceCheck.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using Block = RadiotapSurvey::Block;
using Value = RadiotapSurvey::Value;

// The reference capture through the pinned tshark: its access point's frames by kind, with the
// blocks and values its radiotap headers carry.
TEST(RadiotapSurveyWithTshark, TheReferenceCaptureSurveysAsItWasBuilt) {
    REQUIRE_PINNED_TSHARK(tshark);
    Channel<std::string> pcap;
    pcap.send(DecodeCheck::readWholeFile(checktest::referenceFolder() / "reference.pcap"));
    pcap.finish();
    const MACAddress client{0x0200'0000'0200ull};
    const auto survey = RadiotapSurvey::run(tshark, pcap, client);

    const auto& groups = survey.groups;
    const auto data = groups.find({MACAddress{0x0200'0000'0100ull}, Frame::Kind::data});
    ASSERT_NE(data, groups.end());
    EXPECT_EQ(data->second.blocks.at(Block::ht), 1) << "the QoS data frame sent at HT MCS 7";
    const auto uplink = groups.find({client, Frame::Kind::data});
    ASSERT_NE(uplink, groups.end());
    EXPECT_EQ(uplink->second.blocks.at(Block::he), 2) << "HE SU and HE TB";
    EXPECT_EQ(uplink->second.values.at(Value::heNSS).known, 2);
    EXPECT_EQ(uplink->second.phys.at(11), 2);
    // The RTS from the access point carried the group bit and counts under its individual address.
    const auto control = groups.find({MACAddress{0x0200'0000'0100ull}, Frame::Kind::control});
    ASSERT_NE(control, groups.end());
    EXPECT_GE(control->second.frames, 1);
    // Nothing of the 6 GHz link (other addresses) is counted.
    for (const auto& [key, group] : groups) {
        SCOPED_TRACE(key.transmitter ? key.transmitter->description() : "none");
        EXPECT_NE(key.transmitter, (MACAddress{0x0200'0000'0110ull}));
    }
}
