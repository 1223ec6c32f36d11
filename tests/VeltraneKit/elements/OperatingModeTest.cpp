/*
 * Exercises a value made of a source, an optional stream count, an optional width and an optional
 * SM power save mode. The value is built from a power save number, turned into a one-line
 * description, written to JSON and read back, and hashed. Cases are mostly aggregate initialisers
 * in the order source, streams, width, mode, so the place of a number decides what it means. The
 * description cases also take modes from fromSMPowerSave, and therefore depend on the values that
 * the first test pins down.
 */
#include "elements/OperatingMode.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;
using Source = OperatingMode::Source;
using SM = OperatingMode::SMPowerSave;

TEST(OperatingMode, FromSMPowerSaveValue) {
    struct Case {
        std::int64_t value;
        std::optional<OperatingMode> expected;
    };
    // Only value 0, static, implies a stream count, namely 1; dynamic and disabled leave it empty.
    // The value 2 gives no mode although it lies between accepted ones, just as 4 and -1 give
    // none, so a plain range check would not do.
    const Case cases[] = {
        {0, OperatingMode{Source::smPowerSave, 1, std::nullopt, SM::static_}},
        {1, OperatingMode{Source::smPowerSave, std::nullopt, std::nullopt, SM::dynamic}},
        {3, OperatingMode{Source::smPowerSave, std::nullopt, std::nullopt, SM::disabled}},
        {2, std::nullopt},
        {4, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(OperatingMode::fromSMPowerSave(c.value), c.expected);
    }
}

TEST(OperatingMode, Description) {
    struct Case {
        OperatingMode mode;
        const char* text;
    };
    // An absent stream count or width drops out together with the comma, and a count of 1 takes
    // the singular "stream". The dereferenced results rely on 0, 1 and 3 being accepted values;
    // reading an empty optional would be undefined behaviour.
    const Case cases[] = {
        {{Source::omControl, 2, 80, std::nullopt}, "2 streams, 80 MHz by OM Control"},
        {{Source::notification, 1, std::nullopt, std::nullopt}, "1 stream by Operating Mode Notification"},
        {{Source::notification, std::nullopt, 160, std::nullopt}, "160 MHz by Operating Mode Notification"},
        {*OperatingMode::fromSMPowerSave(0), "SM power save static: 1 stream"},
        {*OperatingMode::fromSMPowerSave(1), "SM power save dynamic"},
        {*OperatingMode::fromSMPowerSave(3), "SM power save disabled"},
        // With an SM power save mode neither source nor width is shown.
        {{Source::omControl, 2, 40, SM::dynamic}, "SM power save dynamic: 2 streams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.mode.description(), c.text);
    }
}

TEST(OperatingMode, JSONRoundTripWithFixedKeys) {
    // Every optional is filled here, so the first comparison covers all four keys.
    const OperatingMode full{Source::smPowerSave, 1, 20, SM::static_};
    // JSON objects compare by keys and values, so the order in which the keys are written does not
    // matter here.
    EXPECT_EQ(nlohmann::json(full),
              nlohmann::json::parse(R"({"source":"SM power save","rxStreams":1,"width":20,"smPowerSave":"static"})"));
    // Empty optionals leave their keys out: a member written as null would make the two objects
    // unequal.
    EXPECT_EQ(nlohmann::json(OperatingMode{Source::omControl, std::nullopt, std::nullopt, std::nullopt}),
              nlohmann::json::parse(R"({"source":"OM Control"})"));
    for (const auto& mode : {full, OperatingMode{Source::notification, 4, 160, std::nullopt},
                             OperatingMode{Source::omControl, std::nullopt, 80, SM::disabled}}) {
        SCOPED_TRACE(mode.description());
        EXPECT_EQ(nlohmann::json(mode).get<OperatingMode>(), mode);
    }
    // Unknown keys are ignored, and missing optional ones read as empty.
    const auto bare = nlohmann::json::parse(R"({"source":"OM Control","unknown":1})").get<OperatingMode>();
    // The outer parentheses keep the commas of the braced initialiser from splitting the macro's
    // arguments.
    EXPECT_EQ(bare, (OperatingMode{Source::omControl, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(OperatingMode, JSONDecodingFailures) {
    struct Case {
        const char* json;
        JSONDecodingError::Kind kind;
    };
    // A missing source is keyNotFound, a string that names no known value is dataCorrupted, and a
    // wrong JSON type is typeMismatch, also when the whole document is a string. Texts match by
    // case, so "om control" and "Static" are refused.
    const Case cases[] = {
        {R"({"rxStreams":2})", JSONDecodingError::Kind::keyNotFound},
        {R"({"source":"om control"})", JSONDecodingError::Kind::dataCorrupted},
        {R"({"source":"OM Control","smPowerSave":"Static"})", JSONDecodingError::Kind::dataCorrupted},
        {R"({"source":"OM Control","width":"80"})", JSONDecodingError::Kind::typeMismatch},
        {R"({"source":3})", JSONDecodingError::Kind::typeMismatch},
        {R"("OM Control")", JSONDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)nlohmann::json::parse(c.json).get<OperatingMode>();
            // Reached only if decoding threw nothing; without this line such a case would pass
            // unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(OperatingMode, RawValuesReadBackExactly) {
    for (const auto source : {Source::omControl, Source::notification, Source::smPowerSave})
        EXPECT_EQ(OperatingMode::sourceFromRaw(OperatingMode::rawValue(source)), source);
    for (const auto mode : {SM::static_, SM::dynamic, SM::disabled})
        EXPECT_EQ(OperatingMode::smPowerSaveFromRaw(OperatingMode::rawValue(mode)), mode);
    // The accepted text is "SM power save", so a difference in capitals alone is enough for no
    // result.
    EXPECT_EQ(OperatingMode::sourceFromRaw("SM Power Save"), std::nullopt);
    EXPECT_EQ(OperatingMode::smPowerSaveFromRaw(""), std::nullopt);
}

TEST(OperatingMode, HashFeedsPresenceFlags) {
    // Unequal values may in principle share a hash, so the inequalities below hold for this hash
    // function and these inputs; a change to the mixing can break them without breaking equality.
    const std::hash<OperatingMode> hash;
    // 80 as a stream count and 80 as a width are different modes.
    EXPECT_NE(hash({Source::omControl, 80, std::nullopt, std::nullopt}),
              hash({Source::omControl, std::nullopt, 80, std::nullopt}));
    EXPECT_NE(hash({Source::omControl, 2, std::nullopt, std::nullopt}),
              hash({Source::notification, 2, std::nullopt, std::nullopt}));
    EXPECT_NE(hash({Source::smPowerSave, 1, std::nullopt, std::nullopt}),
              hash({Source::smPowerSave, 1, std::nullopt, SM::static_}));
    // Equal values must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(hash({Source::omControl, 2, 40, std::nullopt}), hash({Source::omControl, 2, 40, std::nullopt}));
}
