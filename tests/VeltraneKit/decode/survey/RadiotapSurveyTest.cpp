/*
 * Checks how RadiotapSurvey tallies frames by transmitter and frame kind, first from single lines
 * of columns and then through a whole run. The direct tests build a tab-separated line, split it
 * as decoder output would be and add it to a survey, then compare the groups. The run tests put a
 * shell script in the place of tshark, so its output, error text and exit status are chosen by the
 * test. A line that cannot be used must throw, and a run that meets one gives no partial survey.
 */
#include "decode/survey/RadiotapSurvey.hpp"

#include "decode/DecodeError.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
namespace fs = std::filesystem;
using F = RadiotapField;
using Block = RadiotapSurvey::Block;
using Value = RadiotapSurvey::Value;
using Presence = RadiotapSurvey::Presence;

// The same addresses appear as text in the columns below: 0x020000000100 is 02:00:00:00:01:00.
// Both forms have to change together.
static const MACAddress ap{0x0200'0000'0100ull};
static const MACAddress client{0x0200'0000'0200ull};
static const MACAddress other{0x0200'0000'0300ull};

// A line of the 36 columns, empty but for the given ones.
static std::string line(const std::vector<std::pair<F, std::string>>& columns) {
    // The enumerator's value is the position of its column. Empty columns keep their tabs, so the
    // line always has the full width; if a column is given twice, the last text wins.
    std::array<std::string, columnCount<RadiotapField>> texts{};
    for (const auto& [column, text] : columns) texts[static_cast<std::size_t>(column)] = text;
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\t" : "") + texts[i];
    return joined;
}

// Goes through the real splitter, so a line of the wrong width would already fail there.
static void add(RadiotapSurvey& survey, const std::string& text) { survey.add(splitFieldsLine<RadiotapField>(text)); }

static const std::string beacon = line({{F::typeSubtype, "0x0008"}, {F::ta, "02:00:00:00:01:00"}, {F::ra, "ff:ff:ff:ff:ff:ff"},
                                        {F::frequency, "5180"}, {F::phy, "5"}, {F::dataRate, "6"}, {F::legacyBlock, "True"}});
// Carries a legacy rate next to the HE columns, so a test can see which one the survey uses for
// the rate. MCS 0x000b is 11.
static const std::string downlink =
    line({{F::typeSubtype, "0x0028"}, {F::ta, "02:00:00:00:01:00"}, {F::ra, "02:00:00:00:02:00"}, {F::frequency, "5180"},
          {F::phy, "11"}, {F::dataRate, "6"}, {F::legacyBlock, "True"}, {F::heBlock, "0x0003"}, {F::hePPDUFormat, "0x0000"},
          {F::heMCS, "0x000b"}, {F::heBandwidthRU, "0x0003"}, {F::heGI, "0x0001"}, {F::heNSTS, "0x0002"}});

TEST(RadiotapSurvey, AClientSurveyCountsFramesToAndFromIt) {
    RadiotapSurvey survey(client);
    add(survey, beacon);
    add(survey, downlink);
    // The beacon comes from the AP and goes to broadcast, so neither of its addresses is the
    // client and it is not counted.
    EXPECT_EQ(survey.frames, 1);
    ASSERT_EQ(survey.groups.size(), 1u);
    const auto& [key, group] = *survey.groups.begin();
    // The group is named after the transmitter, here the AP, even though the survey is about the
    // client.
    EXPECT_EQ(key, (RadiotapSurvey::Key{ap, Frame::Kind::data}));
    EXPECT_EQ(group.frames, 1);
    EXPECT_EQ(group.blocks, (std::map<Block, std::int64_t>{{Block::legacy, 1}, {Block::he, 1}}));
    EXPECT_EQ(group.phys, (std::map<std::int64_t, std::int64_t>{{11, 1}}));
    EXPECT_EQ(group.frequencies, (std::map<std::int64_t, std::int64_t>{{5180, 1}}));
    // The first number of a pair counts frames where the value was known, the second those where
    // its block was there but the value was not.
    EXPECT_EQ(group.values, (std::map<Value, Presence>{{Value::heMCS, {1, 0}},
                                                       {Value::heNSS, {1, 0}},
                                                       {Value::heBandwidth, {1, 0}},
                                                       {Value::heGI, {1, 0}}}));
    ASSERT_EQ(group.rates.size(), 1u);
    // The HE columns decide the rate, not the 6 in the data rate column.
    EXPECT_EQ(group.rates.begin()->first.phy, PHY::he);
    EXPECT_EQ(group.rates.begin()->first.mcs, 11);
}

TEST(RadiotapSurvey, TransmittersBlocksAndValuesAreTalliedAsTheColumnsSay) {
    struct Case {
        const char* name;
        std::string line;
        // The transmitter is empty when its column is missing or unreadable; the frame is counted
        // all the same.
        RadiotapSurvey::Key key;
        // A frame without any block column counts under Block::none, so each frame leaves at least
        // one entry here.
        std::map<Block, std::int64_t> blocks;
        // Holds only values whose block is in the line: an HE stream count without an HE block
        // leaves nothing.
        std::map<Value, Presence> values;
        // A missing PHY column is counted as 0, while a missing frequency is not counted at all.
        std::map<std::int64_t, std::int64_t> phys;
        std::map<std::int64_t, std::int64_t> frequencies;
    };
    // The first two cases differ in the frame type: the group bit in 03:00:00:00:01:00 is removed
    // for the RTS, giving the AP's address, but kept for a data frame. For HE, a stream count of 0
    // means not known, whereas a bandwidth of 0 is a real value.
    const std::vector<Case> cases{
        {"a bandwidth-signalling RTS counts under the individual address",
         line({{F::typeSubtype, "0x001b"}, {F::ta, "03:00:00:00:01:00"}, {F::frequency, "5180"}, {F::phy, "8"}}),
         {ap, Frame::Kind::control}, {{Block::none, 1}}, {}, {{8, 1}}, {{5180, 1}}},
        {"a data frame keeps the group bit",
         line({{F::typeSubtype, "0x0020"}, {F::ta, "03:00:00:00:01:00"}}), {MACAddress{0x0300'0000'0100ull}, Frame::Kind::data},
         {{Block::none, 1}}, {}, {{0, 1}}, {}},
        {"an unreadable transmitter is absent", line({{F::typeSubtype, "0x0008"}, {F::ta, "nonsense"}}),
         {std::nullopt, Frame::Kind::management}, {{Block::none, 1}}, {}, {{0, 1}}, {}},
        {"an extension frame", line({{F::typeSubtype, "0x0030"}}), {std::nullopt, Frame::Kind::extension},
         {{Block::none, 1}}, {}, {{0, 1}}, {}},
        {"HE with NSTS 0 and unknown flags",
         line({{F::typeSubtype, "0x0028"}, {F::heBlock, "0x0000"}, {F::heNSTS, "0x0000"}, {F::heMCSNotKnown, "1"},
               {F::heGINotKnown, "1"}, {F::heBandwidthRU, "0x0000"}}),
         {std::nullopt, Frame::Kind::data}, {{Block::he, 1}},
         {{Value::heMCS, {0, 1}}, {Value::heNSS, {0, 1}}, {Value::heBandwidth, {1, 0}}, {Value::heGI, {0, 1}}},
         {{0, 1}}, {}},
        {"U-SIG bandwidth filled but not known, EHT values",
         line({{F::typeSubtype, "0x0028"}, {F::usigBlock, "0x1"}, {F::ehtBlock, "0x2"}, {F::usigBandwidth, "0x4"},
               {F::usigBandwidthKnown, "False"}, {F::ehtMCS, "0xd"}, {F::ehtNSSNotKnown, "True"}, {F::ehtGI, "0x1"}}),
         {std::nullopt, Frame::Kind::data}, {{Block::usig, 1}, {Block::eht, 1}},
         {{Value::usigBandwidth, {0, 1}}, {Value::ehtMCS, {1, 0}}, {Value::ehtNSS, {0, 1}}, {Value::ehtGI, {1, 0}}},
         {{0, 1}}, {}},
        {"U-SIG bandwidth known, HT and VHT blocks",
         line({{F::typeSubtype, "0x0028"}, {F::usigBlock, "0x1"}, {F::usigBandwidth, "0x4"}, {F::usigBandwidthKnown, "True"},
               {F::htBlock, "0x07"}, {F::vhtBlock, "0x0044"}, {F::heNSTS, "-1"}}),
         {std::nullopt, Frame::Kind::data}, {{Block::ht, 1}, {Block::vht, 1}, {Block::usig, 1}},
         {{Value::usigBandwidth, {1, 0}}}, {{0, 1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new survey for each case, without an address to filter by, so every line counts.
        RadiotapSurvey survey;
        add(survey, c.line);
        EXPECT_EQ(survey.frames, 1);
        ASSERT_EQ(survey.groups.size(), 1u);
        const auto& [key, group] = *survey.groups.begin();
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(group.blocks, c.blocks);
        EXPECT_EQ(group.values, c.values);
        EXPECT_EQ(group.phys, c.phys);
        EXPECT_EQ(group.frequencies, c.frequencies);
    }
}

TEST(RadiotapSurvey, ALineWithoutItsFrameTypeIsRefused) {
    RadiotapSurvey survey;
    EXPECT_THROW(add(survey, line({{F::ta, "02:00:00:00:01:00"}})), FrameParseError);
    // The refusal must come before anything is counted: after the throw the survey still equals an
    // empty one.
    EXPECT_EQ(survey, RadiotapSurvey{});
}

TEST(RadiotapSurvey, GroupsSortByFramesThenTransmitterThenKind) {
    RadiotapSurvey survey;
    // Adds the same line count times. Without a receiver column this only works because the survey
    // has no address to match.
    const auto many = [&](MACAddress ta, const char* typeSubtype, int count) {
        for (int i = 0; i < count; ++i) add(survey, line({{F::typeSubtype, typeSubtype}, {F::ta, ta.description()}}));
    };
    // Added in an order that differs from the expected one, so both ties are really decided by the
    // sort: the AP before the other address at 10 frames, control before data at 3.
    many(other, "0x0008", 10);
    many(client, "0x0028", 3);
    many(client, "0x001d", 3);
    many(ap, "0x0008", 10);
    for (int i = 0; i < 2; ++i) add(survey, line({{F::typeSubtype, "0x0008"}}));
    std::vector<std::pair<RadiotapSurvey::Key, std::int64_t>> order;
    for (const auto& [key, group] : survey.sortedGroups()) order.emplace_back(key, group.frames);
    const std::vector<std::pair<RadiotapSurvey::Key, std::int64_t>> expected{
        {{ap, Frame::Kind::management}, 10},
        {{other, Frame::Kind::management}, 10},
        {{client, Frame::Kind::control}, 3},
        {{client, Frame::Kind::data}, 3},
        {{std::nullopt, Frame::Kind::management}, 2},
    };
    EXPECT_EQ(order, expected);
    // 10 + 3 + 3 + 10 + 2.
    EXPECT_EQ(survey.frames, 28);
}

TEST(RadiotapSurvey, NamesAndRawValues) {
    // 0 and 13 lie just outside the named range, whose last number is 12.
    EXPECT_EQ(RadiotapSurvey::phyName(0), "?");
    EXPECT_EQ(RadiotapSurvey::phyName(13), "?");
    EXPECT_EQ(RadiotapSurvey::phyName(4), "hr-dsss");
    EXPECT_EQ(RadiotapSurvey::phyName(12), "eht");
    // Going through the full lists catches a new enumerator whose text is missing in one
    // direction.
    for (const auto block : RadiotapSurvey::allBlocks) EXPECT_EQ(radiotapBlockFromRaw(rawValue(block)), block);
    for (const auto value : RadiotapSurvey::allValues) EXPECT_EQ(radiotapValueFromRaw(rawValue(value)), value);
    EXPECT_EQ(rawValue(Block::usig), "u-sig");
    EXPECT_EQ(rawValue(Value::usigBandwidth), "usig_bw");
    // The block's text has a hyphen and the value's has none, so the form without it must not be
    // accepted for a block.
    EXPECT_EQ(radiotapBlockFromRaw("usig"), std::nullopt);
}

namespace {

// Gives each test a folder of its own, which holds the script and the output it prints.
class RadiotapSurveyRun : public ::testing::Test {
protected:
    void SetUp() override { folder = checktest::freshFolder("survey"); }
    void TearDown() override { fs::remove_all(folder); }
    // Writes a script that reads all its input, prints one line on standard error, prints the
    // output and exits with the status. Reading to the end first keeps the writer from meeting a
    // closed pipe. The output sits in a file, so its tabs and line feeds need no shell quoting.
    // Another call overwrites both files, so the run before it must be over.
    std::string tshark(const std::string& output, int status = 0) {
        std::ofstream(folder / "output", std::ios::binary) << output;
        return checktest::writeScript(folder / "tshark", "cat >/dev/null\necho 'tshark says' >&2\ncat '" +
                                                             (folder / "output").string() + "'\nexit " +
                                                             std::to_string(status) + "\n");
    }
    static Channel<std::string> input() {
        Channel<std::string> pcap;
        pcap.send("pcap");
        // Without the finish the script's first cat would wait for more input and the run would
        // not end.
        pcap.finish();
        return pcap;
    }
    fs::path folder;
};

} // namespace

TEST_F(RadiotapSurveyRun, CountsEveryLineOnceTsharkHasEnded) {
    const auto survey = RadiotapSurvey::run(tshark(beacon + "\n" + downlink), input(), std::nullopt);
    EXPECT_EQ(survey.frames, 2) << "the last line needs no line feed";
    // Both lines have the same transmitter; the frame kind alone separates the groups.
    EXPECT_EQ(survey.groups.size(), 2u);
    // No output with status 0 is an empty survey, not an error.
    EXPECT_EQ(RadiotapSurvey::run(tshark(""), input(), std::nullopt), RadiotapSurvey{});
}

TEST_F(RadiotapSurveyRun, OneBadLineOrAFailedTsharkEndsTheSurvey) {
    // Cuts off the last column together with its tab, leaving the line one column short. The other
    // bad line has the full width but no frame type.
    const std::string shortLine = beacon.substr(0, beacon.rfind('\t'));
    const std::string noType = line({{F::ta, "02:00:00:00:01:00"}});
    for (const auto& bad : {shortLine, noType}) {
        SCOPED_TRACE(bad);
        try {
            // Good lines stand on both sides of the bad one, so what was counted before it must be
            // given up too.
            RadiotapSurvey::run(tshark(beacon + "\n" + bad + "\n" + beacon + "\n"), input(), std::nullopt);
            // Reached only if run returned normally; a DecodeError goes straight to the handler.
            FAIL() << "surveyed";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error, DecodeError::unreadableLine(bad));
        }
    }
    try {
        // The line itself is good, so the exit status alone has to make the run fail.
        RadiotapSurvey::run(tshark(beacon + "\n", 2), input(), std::nullopt);
        FAIL() << "surveyed";
    } catch (const DecodeError& error) {
        // The error carries the exit status and the text from standard error, without the line
        // feed that echo adds.
        EXPECT_EQ(error, DecodeError::tsharkFailed(2, "tshark says"));
    }
}
