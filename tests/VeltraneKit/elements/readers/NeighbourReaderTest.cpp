/*
 * Checks the values read from neighbour reports (tag 52), transmit power envelopes (tag 195) and
 * reduced neighbour reports (tag 201). Fixture frames cover well-formed input in frame order,
 * while literal trees cover missing fields, unreadable numbers and the special values for power
 * limits and MLD links. The trees go through the whole body reader, so tag dispatch is exercised
 * together with the field parsing.
 */
#include "elements/readers/NeighbourReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(NeighbourReader, ReadsRealReducedNeighbourReportsAndPowerEnvelopes) {
    const auto beacon = fixtureBodies("neighbours").at(0).elements;

    // Two neighbour APs: class 131 channel 5 with two TBTT entries, class 115 channel 36 with one
    // that carries a BSSID alone.
    ReducedNeighbor first{131, 5, address("02:00:00:00:0a:01"), 0x11223344, false, true, false, true, 15.0,
                          ReducedNeighbor::MLDParameters{0, 1, 3}};
    ReducedNeighbor second{131, 5, address("02:00:00:00:0a:02"), 0x55667788, true, false, false, false,
                           std::nullopt /* 127: no limit */, std::nullopt /* MLD 255, link 15: no MLD */};
    ReducedNeighbor third{115, 36, address("02:00:00:00:0a:03"), std::nullopt, false, false, false, false,
                          std::nullopt, std::nullopt};
    // The reader flattens the report: the two TBTT entries of one neighbour AP become two results,
    // each repeating class 131 and channel 5.
    EXPECT_EQ(beacon.reducedNeighbors, (std::vector<ReducedNeighbor>{first, second, third}));

    // Local EIRP limits at 20, 40 and 80 MHz, then regulatory client PSD limits.
    EXPECT_EQ(beacon.transmitPowerEnvelopes,
              (std::vector<TransmitPowerEnvelope>{{0, 1, {23.0, 23.0, 20.0}}, {3, 0, {15.0, -1.0}}}));
}

TEST(NeighbourReader, ReadsRealNeighbourReportsInFrameOrder) {
    const auto request = fixtureBodies("neighbours").at(1).elements;
    // The last field is the candidate preference, absent in the first report and 255 in the
    // second; vector equality also fixes the order.
    EXPECT_EQ(request.neighborReports,
              (std::vector<NeighborReport>{{address("00:11:22:33:44:55"), 0x8F, 115, 36, std::nullopt},
                                           {address("00:11:22:33:44:66"), 0x8F, 128, 149, 255}}));
}

TEST(NeighbourReader, DropsWhatItCannotIdentify) {
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "52", "wlan.nreport.bssid": "00-11-22-33-44-55", "wlan.nreport.channumber": "36"},
        {"wlan.tag.number": "52", "wlan.nreport.bssid": "00:11:22:33:44:77"},
        {"wlan.tag.number": "195", "wlan.vht.tpe.pwr_constr_20": "40"},
        {"wlan.tag.number": "195", "wlan.vht.tpe.pwr_info.unit": "2", "wlan.vht.tpe.pwr_constr_20": "40",
         "wlan.vht.tpe.pwr_constr_40": "x", "wlan.vht.tpe.pwr_constr_320": "-6"},
        {"wlan.tag.number": "195", "wlan.vht.tpe.pwr_info.unit": "1", "wlan.vht.tpe.max_tx_psd": "10",
         "wlan.vht.tpe.psd": ["3", "y", "-1"], "wlan.vht.tpe.pwr_constr_20": "40"},
        {"wlan.tag.number": "201", "wlan.rnr.tbtt_info.operating_class": "131"}]})");
    // The address written with dashes does not parse, so its report is dropped. A readable BSSID
    // is enough to keep the other one, with 0 for the missing numbers.
    EXPECT_EQ(elements.neighborReports,
              (std::vector<NeighborReport>{{address("00:11:22:33:44:77"), 0, 0, 0, std::nullopt}}));
    // Raw limits count half decibels: 40 gives 20.0 and -6 gives -3.0. The envelope without a unit
    // is dropped, and the unreadable "x" is left out without a placeholder, so a position in the
    // list does not identify a width. With unit 1 the PSD fields are read instead, the maximum
    // first, and the 20 MHz EIRP value is ignored.
    EXPECT_EQ(elements.transmitPowerEnvelopes,
              (std::vector<TransmitPowerEnvelope>{{2, 0, {20.0, -3.0}}, {1, 0, {5.0, 1.5, -0.5}}}));
    // Tag 201 carries its operating class directly here, with no neighbour AP or TBTT subtree, and
    // gives no entry.
    EXPECT_EQ(elements.reducedNeighbors, std::vector<ReducedNeighbor>{});
}

TEST(NeighbourReader, ReadsTheLimitsAndMLDParametersOfEachEntry) {
    struct Case {
        const char* name;
        const char* tbtt; // fields of one TBTT information entry
        std::optional<double> psd;
        std::optional<ReducedNeighbor::MLDParameters> mld;
    };
    // The link ID decides whether there are MLD parameters: without it an MLD ID alone gives none,
    // while missing MLD ID and change count read as 0. MLD ID 255 and link 15 mean "no MLD" only
    // as a pair, so each is tested with another partner.
    const std::vector<Case> cases{
        {"negative limit", R"("wlan.rnr.tbtt_info.psd_subfield": "-2")", -1.0, std::nullopt},
        {"unreadable limit", R"("wlan.rnr.tbtt_info.psd_subfield": "high")", std::nullopt, std::nullopt},
        {"MLD ID 255 with another link", R"("wlan.rnr.tbtt_info.mld_parameters.link_id": "0x000002",
                                            "wlan.rnr.tbtt_info.mld_parameters.mld_id": "0x0000ff")",
         std::nullopt, ReducedNeighbor::MLDParameters{255, 2, 0}},
        {"link 15 of an MLD", R"("wlan.rnr.tbtt_info.mld_parameters.link_id": "15",
                                 "wlan.rnr.tbtt_info.mld_parameters.bss_params_change_count": "4")",
         std::nullopt, ReducedNeighbor::MLDParameters{0, 15, 4}},
        {"no link ID", R"("wlan.rnr.tbtt_info.mld_parameters.mld_id": "1")", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case text is spliced in after a trailing comma, so it must hold at least one field
        // and no comma at either end. The four closing braces end the TBTT, the neighbour AP, the
        // tag and the root.
        const std::string tagged = std::string(R"({"wlan.tag": {"wlan.tag.number": "201", "Neighbor AP": {
            "wlan.rnr.tbtt_info.operating_class": "81", "wlan.rnr.tbtt_info.channel_num": "6",
            "TBTT": {"wlan.rnr.tbtt_info.tbtt_offset": "1", )") + c.tbtt + "}}}}";
        const auto neighbors = elementsOf(tagged.c_str()).reducedNeighbors;
        ASSERT_EQ(neighbors.size(), 1u);
        EXPECT_EQ(neighbors[0].operatingClass, 81);
        EXPECT_EQ(neighbors[0].channel, 6);
        EXPECT_EQ(neighbors[0].psd, c.psd);
        EXPECT_EQ(neighbors[0].mld, c.mld);
    }
}
