/*
 * Checks how one tab-separated line of tshark output becomes a frame. Columns have no names in the
 * line, so the enum's order, the arguments given to tshark and the parser have to agree. A helper
 * builds valid lines by enum position, and each test overrides the columns it cares about. The
 * first tests cover the conversions of single columns, the later ones the rules that combine
 * several columns. The last ones check that the radiotap column set yields the same rates and that
 * the arguments follow the enum's order.
 */
#include "decode/fields/FrameFields.hpp"

#include "elements/ManagementBody.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace veltrane;
using F = FrameField;
using Bytes = std::vector<std::uint8_t>;

// A FrameField line with the required columns filled (a beacon, frame 1) and `set` on top.
static std::string frameLine(const std::map<F, std::string>& set = {}) {
    // The strings start out empty, and an empty column means that tshark had no value for the
    // field.
    std::array<std::string, columnCount<F>> columns;
    columns[static_cast<std::size_t>(F::number)] = "1";
    columns[static_cast<std::size_t>(F::timeEpoch)] = "1700000000.250000000";
    columns[static_cast<std::size_t>(F::length)] = "120";
    columns[static_cast<std::size_t>(F::capturedLength)] = "120";
    columns[static_cast<std::size_t>(F::typeSubtype)] = "0x0008";
    // Applied after the defaults, so a test can also blank a required column by setting it to an
    // empty string.
    for (const auto& [which, text] : set) columns[static_cast<std::size_t>(which)] = text;
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Tabs go between columns, not after the last: 82 columns give 81 tabs. A trailing tab
        // would count as one more column.
        if (i) line += '\t';
        line += columns[i];
    }
    return line;
}

// Returns the parse error for comparison; an exception of another type passes through and fails
// the test.
static FrameParseError parseFailure(const std::string& line) {
    try {
        parseFrameLine(line);
    } catch (const FrameParseError& error) {
        return error;
    }
    // The fatal FAIL() can't be used in a function that returns a value, so the failure is
    // recorded and a placeholder error with an empty field name is returned.
    ADD_FAILURE() << "the line parsed";
    return FrameParseError::missing("");
}

TEST(FrameColumns, IntegerFlagAndDecimalConversions) {
    struct IntegerCase {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // Only the first of several comma-separated values is read, and it must be a number to its
    // last character. An empty first value gives none even if another follows, as in ",13". A
    // single sign is accepted before decimal digits but not after 0x, and the prefix must be
    // lowercase. Hexadecimal has the same signed 64-bit range, so 0x8000000000000000, one past the
    // maximum, gives none.
    const std::vector<IntegerCase> integers{
        {"", std::nullopt},        {"0", 0},
        {"42", 42},                {"0x1f", 31},
        {"0x1F", 31},              {"0x", std::nullopt},
        {"0X1f", std::nullopt},    {"+7", 7},
        {"-40", -40},              {"7 ", std::nullopt},
        {" 7", std::nullopt},      {"12,13", 12},
        {",13", std::nullopt},     {"+-1", std::nullopt},
        {"0x-1", std::nullopt},    {"0x+1", std::nullopt},
        {"1f", std::nullopt},      {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt}, {"0x8000000000000000", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE("integer of '" + c.text + "'");
        EXPECT_EQ(column::integer(c.text), c.expected);
    }

    struct FlagCase {
        std::string text;
        bool flag;
        std::optional<bool> optionalFlag;
    };
    // Both readers accept just "True", "1", "False" and "0", with case significant, and take the
    // first value. They part on anything else: flag says false, while optionalFlag says that
    // nothing is known.
    const std::vector<FlagCase> flags{
        {"True", true, true},   {"1", true, true},         {"False", false, false}, {"0", false, false},
        {"True,False", true, true}, {"0,1", false, false}, {"yes", false, std::nullopt},
        {"true", false, std::nullopt}, {"", false, std::nullopt}, {"maybe", false, std::nullopt},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE("flag of '" + c.text + "'");
        EXPECT_EQ(column::flag(c.text), c.flag);
        EXPECT_EQ(column::optionalFlag(c.text), c.optionalFlag);
    }

    struct DecimalCase {
        std::string text;
        std::optional<double> expected;
    };
    // A comma separates values and is not a decimal mark, so "1,5" is 1.0. Blanks on either side
    // spoil the value, since the whole text must be the number.
    const std::vector<DecimalCase> decimals{
        {"6", 6.0},   {"86.7", 86.7},           {"1.0,2.0", 1.0},          {"1700000000.123456789", 1700000000.123456789},
        {"", std::nullopt}, {" 1.5", std::nullopt}, {"1.5 ", std::nullopt}, {"1,5", 1.0}, {"abc", std::nullopt},
    };
    for (const auto& c : decimals) {
        SCOPED_TRACE("decimal of '" + c.text + "'");
        EXPECT_EQ(column::decimal(c.text), c.expected);
    }
}

TEST(FrameColumns, BytesListsAndAddresses) {
    struct BytesCase {
        std::string text;
        std::optional<Bytes> expected;
    };
    // Hex digits are accepted with or without colons and in either case. An odd digit count or an
    // empty column gives none, not an empty array, so callers can tell absent data.
    const std::vector<BytesCase> cases{
        {"ff:ff:00:01", Bytes{0xFF, 0xFF, 0x00, 0x01}}, {"ffff0001", Bytes{0xFF, 0xFF, 0x00, 0x01}},
        {"FFfe", Bytes{0xFF, 0xFE}}, {"fff", std::nullopt}, {"", std::nullopt}, {"zz", std::nullopt},
        {"0f,ff00", Bytes{0x0F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("bytes of '" + c.text + "'");
        EXPECT_EQ(column::bytes(c.text), c.expected);
    }

    // Entries that can't be read are dropped and leave no gap: six entries shrink to three.
    // Positions in the result therefore do not match positions in the column.
    EXPECT_EQ(column::integerList("1,,0x10,x,-3,"), (std::vector<std::int64_t>{1, 16, -3}));
    EXPECT_EQ(column::integerList(""), std::vector<std::int64_t>{});
    // The same dropping applies to byte strings: the odd "fff" and the empty entry vanish, and 0f
    // moves up to second place.
    EXPECT_EQ(column::byteStringList("ff00,fff,,0f"), (std::vector<Bytes>{{0xFF, 0x00}, {0x0F}}));

    // The first address is taken and letter case does not matter, but the separators have to be
    // colons.
    EXPECT_EQ(column::address("00:1A:2b:3C:4d:5E,ff:ff:ff:ff:ff:ff"), MACAddress::parse("00:1a:2b:3c:4d:5e"));
    EXPECT_EQ(column::address("00-1a-2b-3c-4d-5e"), std::nullopt);
    EXPECT_EQ(column::address(""), std::nullopt);
}

// The digest is taken over the text as it stands, unlike the other conversions here, which split
// at commas.
TEST(FrameColumns, IdentityDigestHashesTheWholeColumn) {
    EXPECT_EQ(column::identityDigest("alice@example.com"), "ff8d9819fc0e12bf");
    // Every occurrence counts, commas included.
    EXPECT_EQ(column::identityDigest("anonymous,bob"), "27a6d1bfcab26d14");
    // An empty column gives none, so a missing identity is not mistaken for one whose digest
    // happens to be that of empty text.
    EXPECT_EQ(column::identityDigest(""), std::nullopt);
}

TEST(FrameLine, SplitsOnlyIntoTheSetsColumnCount) {
    struct Case {
        std::string name;
        std::string line;
        std::size_t got;
    };
    const std::string good = frameLine();
    // Cutting at the last tab removes the final column, and a further tab adds an empty one. A
    // line without tabs is one column, even when it is empty.
    const std::vector<Case> cases{
        {"one column short", good.substr(0, good.rfind('\t')), 81},
        {"one column more", good + "\t", 83},
        {"empty line", "", 1},
        {"spaces for tabs", "1 2 3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error gives the expected count first and then the count found, which helps when
        // tshark was asked for another column set.
        EXPECT_EQ(parseFailure(c.line), FrameParseError::columns(82, c.got));
    }
    // 35 tabs separate 36 empty columns. Splitting checks the count alone, so empty values are no
    // error at this stage.
    EXPECT_EQ(splitFieldsLine<RadiotapField>(std::string(35, '\t')).size(), 36u);
    try {
        splitFieldsLine<RadiotapField>(std::string(36, '\t'));
        ADD_FAILURE() << "37 columns split as a radiotap line";
    } catch (const FrameParseError& error) {
        EXPECT_EQ(error, FrameParseError::columns(36, 37));
    }
}

TEST(FrameLine, RequiredColumnsFailInTheirOrder) {
    struct Case {
        std::string name;
        std::map<F, std::string> set;
        std::string field;
    };
    // Where several columns are bad, the one checked first is reported: number, time, length,
    // captured length, then type and subtype. A value that can't be read is reported in the same
    // way as an empty one. The last two time cases resemble the nanosecond form tested below but
    // lack its unit or have non-digits in the count.
    const std::vector<Case> cases{
        {"all required empty", {{F::number, ""}, {F::timeEpoch, ""}, {F::length, ""}, {F::capturedLength, ""}, {F::typeSubtype, ""}},
         "frame.number"},
        {"number not a number", {{F::number, "one"}, {F::typeSubtype, ""}}, "frame.number"},
        {"time with a leading blank", {{F::timeEpoch, " 1.5"}}, "frame.time_epoch"},
        {"time not a number", {{F::timeEpoch, "now"}, {F::length, ""}}, "frame.time_epoch"},
        {"nanoseconds without their unit", {{F::timeEpoch, "1177961534.(1000046000"}}, "frame.time_epoch"},
        {"nanoseconds not digits", {{F::timeEpoch, "1177961534.(0x10 nanosec"}}, "frame.time_epoch"},
        {"length empty", {{F::length, ""}, {F::capturedLength, ""}}, "frame.len"},
        {"captured length empty", {{F::capturedLength, ""}}, "frame.cap_len"},
        {"type and subtype empty", {{F::typeSubtype, ""}}, "wlan.fc.type_subtype"},
        {"type and subtype garbage", {{F::typeSubtype, "beacon"}}, "wlan.fc.type_subtype"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(frameLine(c.set)), FrameParseError::missing(c.field));
    }
}

// A record whose microseconds field holds a second or more is printed with its nanosecond count.
TEST(FrameLine, TimeOfARecordWithAnOverfullFraction) {
    struct Case {
        std::string text;
        double seconds;
    };
    // The count in parentheses is added to the seconds as nanoseconds: 1000046000 is 1.000046 s,
    // so the time ends up in the next second. Read as a decimal fraction it would be wrong by
    // about a second.
    const Case cases[] = {
        {"1177961534.(1000046000 nanosec", 1177961534.0 + 1.000046},
        {"1177961534.(2000000000 nanosec", 1177961536.0}, // a nanosecond file's fraction of 2 s
        {"1177961534.999999000", 1177961534.999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison allows for rounding, because the parser's sum and the expected one may
        // round differently in the last bits.
        EXPECT_DOUBLE_EQ(parseFrameLine(frameLine({{F::timeEpoch, c.text}})).time, c.seconds);
    }
}

TEST(FrameLine, ReadsEveryColumnIntoItsField) {
    // The values mix the forms tshark may print: decimal and hexadecimal numbers, True and 1,
    // upper and lower case addresses, and lists. No two addresses are alike, so swapped columns
    // would show.
    const auto frame = parseFrameLine(frameLine({
        {F::number, "17"},
        {F::timeEpoch, "1700000000.5"},
        {F::length, "0x00c8"},
        {F::capturedLength, "190"},
        {F::radiotapLength, "36"},
        {F::frequency, "5180"},
        {F::signalDBm, "-51"},
        {F::macTime, "123456789"},
        {F::badFCS, "False"},
        {F::fcsIncluded, "True"},
        {F::shortPreamble, "0"},
        {F::ampduReference, "7"},
        {F::dataRate, "86.7"},
        {F::htMCS, "7"},
        {F::typeSubtype, "40"},
        {F::retry, "1"},
        {F::powerManagement, "False"},
        {F::moreData, "True"},
        {F::protectedFrame, "True"},
        {F::order, "0"},
        {F::ra, "aa:bb:cc:dd:ee:01"},
        {F::ta, "AA:BB:CC:DD:EE:02"},
        {F::sa, "aa:bb:cc:dd:ee:03"},
        {F::da, "aa:bb:cc:dd:ee:04"},
        {F::bssid, "aa:bb:cc:dd:ee:05,aa:bb:cc:dd:ee:06"},
        {F::sequence, "0"},
        {F::duration, "44"},
        {F::tid, "6"},
        {F::amsdu, "1"},
        {F::heTriggerAID, "1,2"},
        {F::ehtTriggerAID, "0x7,9"},
        {F::statusCode, "0"},
        {F::category, "10"},
        {F::btmStatus, "6"},
        {F::aid, "0x0003"},
        {F::akmSuites, "8,24"},
        {F::pmkidCount, "1"},
        {F::eapolType, "3"},
        {F::keyInfo, "0x008a"},
        {F::replayCounter, "2"},
        {F::eapCode, "2"},
        {F::eapID, "1"},
        {F::eapType, "1"},
        {F::eapLength, "22"},
        {F::eapIdentity, "alice@example.com"},
    }));
    EXPECT_EQ(frame.number, 17);
    EXPECT_EQ(frame.time, 1700000000.5);
    // 0x00c8 is 200. It differs from the captured length of 190, so the two can't be confused.
    EXPECT_EQ(frame.length, 200);
    EXPECT_EQ(frame.capturedLength, 190);
    EXPECT_EQ(frame.radiotapLength, 36);
    EXPECT_EQ(frame.frequency, 5180);
    // The antenna signal column is empty here, so the value comes from the signalDBm column.
    EXPECT_EQ(frame.signal, -51);
    EXPECT_TRUE(frame.chainSignals.empty());
    EXPECT_EQ(frame.tsf, 123456789);
    EXPECT_FALSE(frame.badFCS);
    EXPECT_TRUE(frame.fcsIncluded);
    EXPECT_FALSE(frame.shortPreamble);
    EXPECT_EQ(frame.ampduReference, 7);
    EXPECT_EQ(frame.rate.dataRate, 86.7);
    EXPECT_EQ(frame.rate.htMCS, 7);
    // Its column was left empty, so the member holds none and not 0.
    EXPECT_EQ(frame.rate.vhtMCS, std::nullopt);
    EXPECT_EQ(frame.typeSubtype, 40);
    EXPECT_TRUE(frame.retry);
    EXPECT_FALSE(frame.powerManagement);
    EXPECT_TRUE(frame.moreData);
    EXPECT_TRUE(frame.isProtected);
    EXPECT_FALSE(frame.order);
    EXPECT_EQ(frame.ra, MACAddress::parse("aa:bb:cc:dd:ee:01"));
    EXPECT_EQ(frame.ta, MACAddress::parse("aa:bb:cc:dd:ee:02"));
    EXPECT_EQ(frame.sa, MACAddress::parse("aa:bb:cc:dd:ee:03"));
    EXPECT_EQ(frame.da, MACAddress::parse("aa:bb:cc:dd:ee:04"));
    // Two addresses were given and the first is kept.
    EXPECT_EQ(frame.bssid, MACAddress::parse("aa:bb:cc:dd:ee:05"));
    // Zero is a value; an empty column is none.
    EXPECT_EQ(frame.sequence, 0);
    EXPECT_EQ(frame.fragment, std::nullopt);
    EXPECT_EQ(frame.duration, 44);
    EXPECT_EQ(frame.tid, 6);
    EXPECT_TRUE(frame.amsdu);
    EXPECT_EQ(frame.operatingMode, std::nullopt);
    EXPECT_EQ(frame.blockAckBitmap, std::nullopt);
    EXPECT_TRUE(frame.multiSTA.empty());
    // The HE and EHT columns are joined into one list, HE first: 1 and 2, then 0x7 read as 7, and
    // 9.
    EXPECT_EQ(frame.triggerAIDs, (std::vector<std::int64_t>{1, 2, 7, 9}));
    EXPECT_EQ(frame.auth().statusCode, 0);
    EXPECT_EQ(frame.auth().reasonCode, std::nullopt);
    EXPECT_EQ(frame.category, 10);
    EXPECT_EQ(frame.action, std::nullopt);
    EXPECT_EQ(frame.btmStatus, 6);
    EXPECT_EQ(frame.aid, 3);
    EXPECT_EQ(frame.akmSuites, (std::vector<std::int64_t>{8, 24}));
    EXPECT_EQ(frame.pmkidCount, 1);
    EXPECT_EQ(frame.eapol().eapolType, 3);
    EXPECT_EQ(frame.eapol().keyInfo, 0x8a);
    EXPECT_EQ(frame.eapol().replayCounter, 2);
    EXPECT_EQ(frame.eapol().eapCode, 2);
    EXPECT_EQ(frame.eapol().eapID, 1);
    EXPECT_EQ(frame.eapol().eapType, 1);
    EXPECT_EQ(frame.eapol().eapLength, 22);
    // The frame holds the digest and not the identity itself. It is the same value the digest test
    // expects for this text.
    EXPECT_EQ(frame.eapol().eapIdentityHash, "ff8d9819fc0e12bf");
    // A fields line leaves both of these unset.
    EXPECT_FALSE(frame.management);
    EXPECT_FALSE(frame.tim);
}

TEST(FrameLine, SignalAndChainSignals) {
    struct Case {
        std::string name;
        std::string antennaSignals;
        std::string antennas;
        std::optional<std::int64_t> signal;
        std::vector<Frame::ChainSignal> chains;
    };
    // The counts decide. One signal more than antennas means that the first is the combined value
    // and the rest pair up with the antennas; a lone signal with no antenna fits that rule too.
    // Equal counts are chains only, and the frame's signal is then the -55 of the other column.
    // With any other counts the pairing would be a guess, so the antenna values are dropped.
    const std::vector<Case> cases{
        {"combined value first", "-40,-42,-41", "0,1", -40, {{0, -42}, {1, -41}}},
        {"chains only", "-42,-41", "0,1", -55, {{0, -42}, {1, -41}}},
        {"not pairing up", "-40,-42", "0,1,2", -55, {}},
        {"one value, no antenna", "-47", "", -47, {}},
        {"nothing from radiotap", "", "", -55, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = parseFrameLine(
            frameLine({{F::signalDBm, "-55"}, {F::antennaSignals, c.antennaSignals}, {F::antennas, c.antennas}}));
        EXPECT_EQ(frame.signal, c.signal);
        EXPECT_EQ(frame.chainSignals, c.chains);
    }
}

TEST(FrameLine, ControlFrameTransmitterIsNeverAGroupAddress) {
    struct Case {
        std::string name;
        std::string typeSubtype;
        std::string ta;
    };
    // The lowest bit of the first octet marks a group address, so 03 becomes 02. It is cleared for
    // the two control frames, 27 and 0x19, and left alone for data and management frames.
    const std::vector<Case> cases{
        {"RTS", "27", "02:11:22:33:44:55"},
        {"BlockAck", "0x19", "02:11:22:33:44:55"},
        {"data frame", "32", "03:11:22:33:44:55"},
        {"management frame", "8", "03:11:22:33:44:55"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = parseFrameLine(frameLine({{F::typeSubtype, c.typeSubtype}, {F::ta, "03:11:22:33:44:55"}}));
        EXPECT_EQ(frame.ta, MACAddress::parse(c.ta));
    }
    // Clearing the bit must not create an address where the column is empty.
    EXPECT_EQ(parseFrameLine(frameLine({{F::typeSubtype, "27"}})).ta, std::nullopt);
}

TEST(FrameLine, BlockAckAndMultiSTAEntries) {
    // There are three stations but only two starting sequences and two bitmaps. The entries can't
    // be matched by position: the one with ack type 1 has neither.
    const auto frame = parseFrameLine(frameLine({
        {F::typeSubtype, "25"},
        {F::blockAckType, "11"},
        {F::multiSTAAID, "5,6,7"},
        {F::multiSTAAckType, "0,1,0"},
        {F::multiSTATID, "0,14,3"},
        {F::startingSequence, "100,200"},
        {F::blockAckBitmap, "ff00,0f"},
    }));
    using E = Frame::MultiSTAEntry;
    EXPECT_EQ(frame.blockAckType, 11);
    // The single-station members take the first value of their columns, whatever the station
    // entries make of the lists.
    EXPECT_EQ(frame.blockAckStart, 100);
    EXPECT_EQ(frame.blockAckBitmap, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(frame.multiSTAAIDs, (std::vector<std::int64_t>{5, 6, 7}));
    // Station 5 takes 100 and ff00. Station 6 has ack type 1 and takes nothing, so 200 and 0f are
    // still there for station 7. Matching by index would have given them to station 6.
    EXPECT_EQ(frame.multiSTA, (std::vector<E>{{5, 0, 0, 100, Bytes{0xFF, 0x00}},
                                              {6, 1, 14, std::nullopt, std::nullopt},
                                              {7, 0, 3, 200, Bytes{0x0F}}}));

    // Short lists: ack type and TID default to 0, start and bitmap run out.
    const auto shortLists = parseFrameLine(frameLine({
        {F::multiSTAAID, "1,2,3"},
        {F::multiSTAAckType, "1"},
        {F::startingSequence, "300"},
        {F::blockAckBitmap, "zz,aa"},
    }));
    // Station 1 has ack type 1 and takes nothing. Station 2 falls back to type 0 and takes 300
    // together with aa, since the unreadable zz was dropped from the list. Nothing is left for
    // station 3.
    EXPECT_EQ(shortLists.multiSTA, (std::vector<E>{{1, 1, 0, std::nullopt, std::nullopt},
                                                   {2, 0, 0, 300, Bytes{0xAA}},
                                                   {3, 0, 0, std::nullopt, std::nullopt}}));
    // This member reads the first value only, and zz is not hexadecimal. It does not move on to aa
    // as the station entries do.
    EXPECT_EQ(shortLists.blockAckBitmap, std::nullopt);
}

TEST(FrameLine, OperatingModeFromTheOMControlSubfield) {
    struct Case {
        std::string name;
        std::string controlIDs;
        std::string rxNSS;
        std::string width;
        std::optional<OperatingMode> expected;
    };
    // Builds the expected mode. The source is set as well, because it takes part in the
    // comparison.
    const auto mode = [](std::int64_t streams, std::optional<std::int64_t> width) {
        OperatingMode m;
        m.source = OperatingMode::Source::omControl;
        m.rxStreams = streams;
        m.width = width;
        return m;
    };
    // The mode exists only if control ID 1 is in the list and a stream count was printed. The
    // count is printed one too low, so 1 means two streams and 7 means eight. Width codes 0, 2 and
    // 3 stand for 20, 80 and 160 MHz. An unknown or absent width leaves just the width empty,
    // since the stream count is still of use.
    const std::vector<Case> cases{
        {"80 MHz", "0,1", "1", "2", mode(2, 80)},
        {"20 MHz", "1", "0", "0", mode(1, 20)},
        {"160 MHz", "1", "7", "3", mode(8, 160)},
        {"unknown width", "0,1", "1", "5", mode(2, std::nullopt)},
        {"no width", "1", "3", "", mode(4, std::nullopt)},
        {"no OM subfield", "0", "1", "2", std::nullopt},
        {"no stream count", "1", "", "2", std::nullopt},
        {"no control field", "", "1", "2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = parseFrameLine(
            frameLine({{F::aControlIDs, c.controlIDs}, {F::omRxNSS, c.rxNSS}, {F::omChannelWidth, c.width}}));
        EXPECT_EQ(frame.operatingMode, c.expected);
    }
}

TEST(FrameLine, ActionCodeFromTheFirstColumnWithAValue) {
    struct Case {
        std::string name;
        std::map<F, std::string> set;
        std::optional<std::int64_t> action;
    };
    // A column counts as having a value only if it reads as a number: the "x" in the fixed field
    // is passed over, and the EHT column supplies the action. Its 0 is a proper value and must not
    // be taken for an empty column.
    const std::vector<Case> cases{
        {"fixed field", {{F::actionCode, "7"}, {F::heAction, "3"}}, 7},
        {"HE action", {{F::heAction, "3"}}, 3},
        {"VHT before HE", {{F::vhtAction, "2"}, {F::heAction, "3"}}, 2},
        {"EHT action", {{F::actionCode, "x"}, {F::ehtAction, "0"}}, 0},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFrameLine(frameLine(c.set)).action, c.action);
    }
}

// A RadiotapField line carrying the same rate columns as `frame`.
static std::string radiotapLine(const std::map<F, std::string>& rate) {
    // This set has no required columns to fill: rate parsing and splitting both accept empty ones.
    std::array<std::string, columnCount<RadiotapField>> columns;
    // The same field sits at different positions in the two sets, so the column is looked up by
    // its tshark name and not by its index.
    for (const auto& [which, text] : rate)
        columns[static_cast<std::size_t>(columnNamed<RadiotapField>(fieldName(which)))] = text;
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) line += '\t';
        line += columns[i];
    }
    return line;
}

TEST(FrameRate, ReadsTheSameFromEitherColumnSet) {
    // All 19 rate columns are set. Some hold awkward values: a list, whose first entry counts, a
    // hexadecimal number, and a flag that can't be read.
    const std::map<F, std::string> rate{
        {F::phy, "11"},          {F::dataRate, "1.0,2.0"},       {F::htMCS, "0x7"},      {F::htBandwidth, "0"},
        {F::htShortGI, "maybe"}, {F::vhtMCS, "9"},               {F::vhtNSS, "2"},       {F::vhtBandwidth, "4"},
        {F::vhtShortGI, "False"}, {F::hePPDUFormat, "0"},        {F::heMCS, "11"},       {F::heBandwidthRU, "3"},
        {F::heGI, "1"},          {F::heNSTS, "2"},               {F::usigBandwidth, "4"}, {F::usigPPDUType, "1"},
        {F::ehtGI, "2"},         {F::ehtMCS, "13"},              {F::ehtNSS, "0"},
    };
    const auto fromFrame = parseFrameLine(frameLine(rate)).rate;
    const auto fromSurvey = parseRate<RadiotapField>(splitFieldsLine<RadiotapField>(radiotapLine(rate)));
    // Agreement alone would also hold if both readings were wrong in the same way, so the result
    // is compared with written-out values further down.
    EXPECT_EQ(fromFrame, fromSurvey);

    // htShortGI is left unset, because "maybe" is neither true nor false to the optional reading.
    // vhtShortGI is set to false, because "False" was actually printed.
    Frame::Rate expected;
    expected.phy = 11;
    expected.dataRate = 1.0;
    expected.htMCS = 7;
    expected.htBandwidth = 0;
    expected.vhtMCS = 9;
    expected.vhtNSS = 2;
    expected.vhtBandwidth = 4;
    expected.vhtShortGI = false;
    expected.hePPDUFormat = 0;
    expected.heMCS = 11;
    expected.heBandwidthRU = 3;
    expected.heGI = 1;
    expected.heNSTS = 2;
    expected.usigBandwidth = 4;
    expected.usigPPDUType = 1;
    expected.ehtGI = 2;
    expected.ehtMCS = 13;
    expected.ehtNSS = 1; // printed value plus one
    EXPECT_EQ(fromFrame, expected);

    // Without radiotap rate data everything is none.
    EXPECT_EQ(parseFrameLine(frameLine()).rate, Frame::Rate{});
}

TEST(FrameRate, EqualityIsFieldByField) {
    Frame::Rate a;
    a.ehtNSS = 1;
    Frame::Rate b = a;
    EXPECT_EQ(a, b);
    b.ehtNSS = 2;
    EXPECT_NE(a, b);
    // A NaN is unequal to itself, so two rates holding one differ even after every other member is
    // made equal again. A comparison of raw bytes would call them equal.
    a.dataRate = b.dataRate = std::nan("");
    b.ehtNSS = 1;
    EXPECT_NE(a, b);
}

TEST(FieldsArguments, AskForEveryColumnInOrder) {
    // These options match what the parser expects: tabs between columns, commas between repeated
    // values, every occurrence printed, and no quotes. "-r -" reads the capture from standard
    // input, and -l flushes after each packet, so lines appear while the input is still open.
    const std::vector<std::string> fixed{"-l", "-n", "-r", "-", "-T", "fields", "-E", "separator=/t", "-E",
                                         "occurrence=a", "-E", "aggregator=,", "-E", "quote=n"};
    const auto frame = fieldsArguments<FrameField>();
    const auto radiotap = fieldsArguments<RadiotapField>();
    // 14 fixed arguments and two for each column: 14 + 2 × 82 = 178 here, and 14 + 2 × 36 = 86 for
    // the radiotap set.
    EXPECT_EQ(frame.size(), 178u);
    EXPECT_EQ(radiotap.size(), 86u);
    EXPECT_EQ(std::vector<std::string>(frame.begin(), frame.begin() + 14), fixed);
    EXPECT_EQ(std::vector<std::string>(radiotap.begin(), radiotap.begin() + 14), fixed);
    EXPECT_EQ(std::vector<std::string>(frame.begin() + 14, frame.begin() + 18),
              (std::vector<std::string>{"-e", "frame.number", "-e", "frame.time_epoch"}));
    // Checking the first and last names catches a list that is shifted or cut while its length is
    // still right.
    EXPECT_EQ(std::vector<std::string>(frame.end() - 2, frame.end()), (std::vector<std::string>{"-e", "eap.identity"}));
    EXPECT_EQ(std::vector<std::string>(radiotap.end() - 2, radiotap.end()),
              (std::vector<std::string>{"-e", "radiotap.eht.user_info.nss_not_known"}));
    // The rate columns of both sets name the same fields.
    for (std::size_t i = 0; i < 19; ++i)
        EXPECT_EQ(fieldName(static_cast<FrameField>(14 + i)), fieldName(static_cast<RadiotapField>(4 + i)));
}
