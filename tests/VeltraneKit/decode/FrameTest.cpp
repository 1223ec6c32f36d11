/*
 * Checks what a Frame works out from fields set by hand, with no decoder involved: its kind from
 * the combined type number, its payload lengths from the header flags, and its equality and
 * copying. The classification and length tests run tables of cases through a fresh frame per row,
 * so no field leaks from one row to the next. The last two tests treat the frame as a value, where
 * a difference in a nested group must show in comparison and a changed copy must not reach its
 * source.
 */
#include "decode/Frame.hpp"

#include "elements/ManagementBody.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <unordered_set>

using namespace veltrane;

// The number is split as type times 16 plus subtype: 29 is 16 + 13, so control with subtype 13.
TEST(Frame, KindAndSubtype) {
    struct Case {
        std::int64_t typeSubtype;
        Frame::Kind kind;
        std::int64_t subtype;
    };
    // Numbers outside the three known types fall to extension instead of failing, and still yield
    // their low four bits: 1000 is 62 * 16 + 8, giving 8, and -1 gives 15.
    const std::vector<Case> cases{
        {0, Frame::Kind::management, 0}, {15, Frame::Kind::management, 15}, {16, Frame::Kind::control, 0},
        {29, Frame::Kind::control, 13},  {47, Frame::Kind::data, 15},       {48, Frame::Kind::extension, 0},
        {-1, Frame::Kind::extension, 15}, {1000, Frame::Kind::extension, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeSubtype);
        Frame frame;
        frame.typeSubtype = c.typeSubtype;
        EXPECT_EQ(frame.kind(), c.kind);
        EXPECT_EQ(Frame::kindOf(c.typeSubtype), c.kind);
        EXPECT_EQ(frame.subtype(), c.subtype);
    }
}

TEST(Frame, KindTextValues) {
    for (const auto kind : {Frame::Kind::management, Frame::Kind::control, Frame::Kind::data, Frame::Kind::extension})
        EXPECT_EQ(frameKindFromRaw(rawValue(kind)), kind);
    // The text form is matched exactly on the way back, so a capitalised or empty name yields no
    // kind.
    EXPECT_EQ(rawValue(Frame::Kind::extension), "extension");
    EXPECT_EQ(frameKindFromRaw("Data"), std::nullopt);
    EXPECT_EQ(frameKindFromRaw(""), std::nullopt);
    // The hash of a kind equals the hash of its text, so changing the text also changes the hash.
    EXPECT_EQ(std::hash<Frame::Kind>{}(Frame::Kind::data), std::hash<std::string_view>{}("data"));
}

// Walks all 64 type numbers, so a null subtype pattern applied outside the data type would show:
// 36 counts, while 4, 20 and 52 have the same low bits and must not.
TEST(Frame, NullDataAndSelfAddressed) {
    for (std::int64_t t = 0; t < 64; ++t) {
        Frame frame;
        frame.typeSubtype = t;
        const bool null = t == 36 || t == 37 || t == 38 || t == 39 || t == 44 || t == 45 || t == 46 || t == 47;
        EXPECT_EQ(frame.isNullData(), null) << t;
    }
    const auto a = MACAddress::parse("02:00:00:00:00:01");
    const auto b = MACAddress::parse("02:00:00:00:00:02");
    struct Case {
        std::string name;
        std::int64_t typeSubtype;
        std::optional<MACAddress> ra, ta;
        bool selfAddressed;
    };
    // Equal addresses count only on data frames, and a missing transmitter never matches.
    const std::vector<Case> cases{
        {"data, equal", 40, a, a, true},     {"data, different", 40, a, b, false},
        {"data, no ta", 32, a, std::nullopt, false}, {"control, equal", 27, a, a, false},
        {"management, equal", 8, a, a, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.typeSubtype = c.typeSubtype;
        frame.ra = c.ra;
        frame.ta = c.ta;
        EXPECT_EQ(frame.isSelfAddressed(), c.selfAddressed);
    }
}

TEST(Frame, BodyLengths) {
    struct Case {
        std::string name;
        std::int64_t typeSubtype;
        bool isProtected, order, amsdu;
        std::optional<std::int64_t> radiotapLength;
        std::optional<std::int64_t> protectedBody;
        // Defaulted so that only the row that ends with its FCS has to name it.
        bool fcsIncluded = false;
    };
    // The header is 24 bytes, plus 2 for QoS and 4 for HT Control, and 8 more go to the encryption
    // header: 200 - 36 - 30 - 8 = 126. The order flag adds the 4 only on QoS data, so the plain
    // data row keeps 24 although its flag is set. A-MSDUs, null frames, unprotected frames and
    // management frames have no such length.
    const std::vector<Case> cases{
        {"QoS data with HT Control", 40, true, true, false, 36, 200 - 36 - 30 - 8},
        {"QoS data", 40, true, false, false, 36, 200 - 36 - 26 - 8},
        {"data", 32, true, true, false, std::nullopt, 200 - 24 - 8},
        {"QoS data ending with its FCS", 40, true, false, false, 36, 200 - 36 - 26 - 8 - 4, true},
        {"A-MSDU", 40, true, true, true, 36, std::nullopt},
        {"not protected", 40, false, false, false, 36, std::nullopt},
        {"QoS Null", 44, true, false, false, 36, std::nullopt},
        {"Null", 36, true, false, false, 36, std::nullopt},
        {"management", 8, true, false, false, 36, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.typeSubtype = c.typeSubtype;
        frame.length = 200;
        frame.radiotapLength = c.radiotapLength;
        frame.isProtected = c.isProtected;
        frame.order = c.order;
        frame.amsdu = c.amsdu;
        frame.fcsIncluded = c.fcsIncluded;
        EXPECT_EQ(frame.protectedBodyLength(), c.protectedBody);
        // Only the radiotap header comes off here: the row with an FCS still gives 164, as its 4
        // bytes stay counted.
        EXPECT_EQ(frame.mpduLength(), 200 - c.radiotapLength.value_or(0));
    }
    // Truncated frames give negative lengths, not a clamp.
    Frame tiny;
    tiny.typeSubtype = 32;
    tiny.length = 10;
    tiny.isProtected = true;
    // 10 - 24 - 8 is -22, so callers must expect values below zero.
    EXPECT_EQ(tiny.protectedBodyLength(), 10 - 24 - 8);

    Frame management;
    management.typeSubtype = 13;
    management.length = 100;
    management.isProtected = true;
    // The argument is the MIC length, subtracted on top of the header and encryption bytes: 100 -
    // 24 - 8 - 16 = 52.
    EXPECT_EQ(management.managementBodyLength(16), 100 - 24 - 8 - 16);
    // The same frame is changed step by step from here, so each expectation builds on the flags
    // set before it. Unlike plain data, a management frame with the order flag does lose 4 bytes
    // for HT Control.
    management.order = true;
    management.radiotapLength = 20;
    EXPECT_EQ(management.managementBodyLength(8), 100 - 20 - 24 - 4 - 8 - 8);
    management.fcsIncluded = true;
    EXPECT_EQ(management.managementBodyLength(8), 100 - 20 - 24 - 4 - 8 - 8 - 4);
    management.isProtected = false;
    EXPECT_EQ(management.managementBodyLength(16), std::nullopt);
    // The copy keeps the length and flags and is protected again, so the data type alone is what
    // rules out a result.
    Frame data = management;
    data.typeSubtype = 40;
    data.isProtected = true;
    EXPECT_EQ(data.managementBodyLength(16), std::nullopt);
}

// Suites without a listed length give none rather than zero, so a caller cannot subtract a wrong
// MIC length unnoticed.
TEST(Frame, MICLengthByCipherSuite) {
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases{
        {4, 8}, {8, 16}, {9, 16}, {10, 16}, {2, std::nullopt}, {11, std::nullopt}, {0, std::nullopt}};
    for (const auto& [suite, length] : cases) EXPECT_EQ(Frame::micLength(suite), length) << suite;
}

TEST(Frame, EqualityCoversTheBodyAndTheTime) {
    Frame a;
    a.number = 3;
    // Present but empty, which must differ both from a filled body and, after the reset below,
    // from no body at all.
    a.management = ManagementBody{};
    Frame b = a;
    EXPECT_EQ(a, b);

    ManagementBody body;
    body.beaconInterval = 100;
    b.management = body;
    EXPECT_NE(a, b);
    b.management.reset();
    EXPECT_NE(a, b);

    Frame c = a;
    c.tim = TrafficIndication{0, {0x04}};
    EXPECT_NE(a, c);

    Frame d = a;
    d.operatingMode = OperatingMode{};
    EXPECT_NE(a, d);

    Frame e = a;
    // NaN is unequal to itself, so a frame with such a time differs even from its own copy; this
    // shows that the time takes part in the comparison.
    e.time = std::nan("");
    Frame f = e;
    EXPECT_NE(e, f);
}

// The boxed and compact fields: each change makes a frame unequal, a copy shares the boxes, and a
// change through the copy leaves the original as it was.
TEST(Frame, BoxedGroupsAreValuesOfTheirFrame) {
    Frame original;
    original.number = 7;
    original.mutableEAPOL().keyInfo = 0x10a;
    original.mutableAuth().statusCode = 0;
    original.triggerAIDs = {1, 2};
    original.blockAckBitmap = std::vector<std::uint8_t>{0xff};

    // Each entry changes one field, so a field left out of the comparison fails under its own
    // name. A new boxed group or compact field needs an entry here.
    const std::vector<std::pair<const char*, std::function<void(Frame&)>>> changes{
        {"EAPOL group", [](Frame& f) { f.mutableEAPOL().replayCounter = 1; }},
        {"authentication group", [](Frame& f) { f.mutableAuth().statusCode = 17; }},
        {"trigger AIDs", [](Frame& f) { f.triggerAIDs.push_back(3); }},
        {"block-ack bitmap", [](Frame& f) { f.blockAckBitmap.mutate().push_back(0); }},
        {"Multi-STA", [](Frame& f) { f.multiSTA.emplace_back().aid = 5; }},
        {"AKM suites", [](Frame& f) { f.akmSuites = {2}; }},
        {"signal", [](Frame& f) { f.signal = -40; }},
        {"transmitter", [](Frame& f) { f.ta = MACAddress{0x021122334455ull}; }},
        {"HE rate", [](Frame& f) { f.rate.heMCS = 11; }},
        {"a flag", [](Frame& f) { f.retry = true; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Frame copy = original;
        // Equality before the change proves that the inequality after it comes from that change
        // alone.
        ASSERT_EQ(copy, original);
        change(copy);
        EXPECT_NE(copy, original);
        // These reads catch a write that went through a shared box into the original, which would
        // also spoil the entries that follow.
        EXPECT_EQ(original.eapol().keyInfo, 0x10a);
        EXPECT_FALSE(original.eapol().replayCounter);
        EXPECT_EQ(original.auth().statusCode, 0);
        EXPECT_EQ(original.triggerAIDs, (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(*original.blockAckBitmap, (std::vector<std::uint8_t>{0xff}));
        EXPECT_TRUE(original.multiSTA.empty());
    }

    // A frame without a group reads it as empty, and equals one whose box holds an empty group.
    Frame bare;
    EXPECT_FALSE(bare.eapol().eapolType);
    EXPECT_FALSE(bare.auth().reasonCode);
    Frame emptied;
    // Asking for the mutable group gives this frame a box, where the bare one has none; equality
    // looks at the contents, not at whether a box exists.
    emptied.mutableEAPOL() = Frame::EAPOLFields{};
    EXPECT_EQ(bare, emptied);
}
