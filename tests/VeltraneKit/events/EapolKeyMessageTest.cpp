#include "events/EapolKeyMessage.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

using namespace veltrane;

TEST(EapolKeyMessage, KeyInformationBitsNameTheMessage) {
    struct Case {
        std::uint16_t keyInfo;
        EapolKeyMessage message;
    };
    const std::vector<Case> cases = {
        {0x008A, EapolKeyMessage::m1},      // pairwise, Ack, no MIC
        {0x010A, EapolKeyMessage::m2},      // pairwise, MIC
        {0x13CA, EapolKeyMessage::m3},      // pairwise, Ack, MIC, Install, Secure, encrypted data
        {0x030A, EapolKeyMessage::m4},      // pairwise, MIC, Secure
        {0x0382, EapolKeyMessage::group1},  // group, Ack, MIC, Secure
        {0x0302, EapolKeyMessage::group2},  // group, MIC, Secure
        {0x0800, EapolKeyMessage::request}, // Request alone
        {0x0B0A, EapolKeyMessage::request}, // Request wins over every other bit
        {0x0F8A, EapolKeyMessage::request},
        {0x018A, EapolKeyMessage::unknown}, // pairwise Ack and MIC without Install
        {0x000A, EapolKeyMessage::unknown}, // pairwise, neither Ack nor MIC
        {0x0182, EapolKeyMessage::unknown}, // group Ack without Secure
        {0x0102, EapolKeyMessage::unknown}, // group MIC without Secure
        {0x0202, EapolKeyMessage::unknown}, // group Secure without MIC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyInfo);
        EXPECT_EQ(eapolKeyMessage(c.keyInfo), c.message);
    }
}

TEST(EapolKeyMessage, StoredTextsRoundTripAndOthersFailToDecode) {
    for (const auto message : {EapolKeyMessage::m1, EapolKeyMessage::m2, EapolKeyMessage::m3, EapolKeyMessage::m4,
                               EapolKeyMessage::group1, EapolKeyMessage::group2, EapolKeyMessage::request,
                               EapolKeyMessage::unknown}) {
        const nlohmann::json j = message;
        SCOPED_TRACE(j.dump());
        EXPECT_EQ(eapolKeyMessageFromRaw(rawValue(message)), message);
        EXPECT_EQ(j.get<EapolKeyMessage>(), message);
    }
    EXPECT_EQ(nlohmann::json(EapolKeyMessage::group1).dump(), "\"group1\"");
    EXPECT_EQ(eapolKeyMessageFromRaw("M1"), std::nullopt);
    EXPECT_THROW((void)nlohmann::json("m5").get<EapolKeyMessage>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json(1).get<EapolKeyMessage>(), JSONDecodingError);
}
