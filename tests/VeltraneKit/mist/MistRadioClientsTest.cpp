#include "mist/MistRadioClients.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;
using nlohmann::json;

TEST(MistRadioClientsTest, JSONKeepsOptionalsOutAndReadsStrictly) {
    MistRadioClients read;
    read.time = 1700000000.5;
    read.ap = MACAddress::parse("02:00:00:00:00:aa");
    read.band = "5";
    read.from = 1699999940.0;
    read.clients = {{-61.0, 30.0, 1200, 0.05}, {std::nullopt, 18.0, std::nullopt, std::nullopt}};
    const json j = read;
    EXPECT_EQ(j.at("ap"), "02:00:00:00:00:aa");
    EXPECT_FALSE(j.contains("channel"));
    EXPECT_EQ(j.at("clients").at(1), json({{"snr", 18.0}}));
    EXPECT_EQ(json::parse(j.dump()).get<MistRadioClients>(), read);

    auto missing = j;
    missing.erase("band");
    EXPECT_THROW(missing.get<MistRadioClients>(), JSONDecodingError);
    auto wrong = j;
    wrong["clients"][0]["frames"] = "many";
    EXPECT_THROW(wrong.get<MistRadioClients>(), JSONDecodingError);
}
