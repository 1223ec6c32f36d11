/*
 * Checks how the engine's thresholds are read from JSON and written back. Most tests compare whole
 * EngineConfiguration values, so a wrong value in a threshold the test does not name fails it too.
 * Absent keys take their defaults, present ones replace them singly, and one bad value throws a
 * JSONDecodingError and leaves the target object as it was. The expected JSON and the error
 * messages are spelled out in full, so a new or renamed threshold has to be entered here as well.
 */
#include "analysis/EngineConfiguration.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace veltrane {
namespace {

// Reads the thresholds from the "engine" member of the whole text. at() throws if that member is
// absent, so a mistyped test input fails instead of passing as defaults.
EngineConfiguration decodeEngine(const char* thresholdsFile) {
    return nlohmann::json::parse(thresholdsFile).at("engine").get<EngineConfiguration>();
}

TEST(EngineConfigurationTest, DefaultsAndTheirJSONForm) {
    const auto defaults = EngineConfiguration::defaults();
    // The text pins order and type as well as values: the JSON library keeps object keys sorted,
    // and writes a floating-point 5 as 5.0 but an integer 5 as 5.
    EXPECT_EQ(nlohmann::json(defaults).dump(),
              R"({"authenticationWindow":5.0,"blockAckAnswer":0.005,"blockAckFlowTimeout":1.0,)"
              R"("ctsWindow":200,"currentAPSilence":5.0,"duplicateWindow":0.1,"flushWindow":0.2,)"
              R"("interval":1.0,"minimumActivity":5,"minimumBlockAcks":5,"minimumDoze":0.001,)"
              R"("probeStormCount":20,"probeStormWindow":10.0,"radioSilence":1.0,"recentData":0.1,)"
              R"("repeatWindow":2000,"resumeWindow":5.0,"roamActivity":1.0,"roamRejoinWindow":2.0,)"
              R"("rssiOffset":{},"saQueryTimeout":1.024,"saQueryWindow":0.01,"surveyQuietBusy":0.5,)"
              R"("txopSlack":60,"unplacedHandover":1.0,"wakeBurst":0.5,"weakerRoamMargin":6.0})");
    EXPECT_EQ(nlohmann::json::object().get<EngineConfiguration>(), defaults);
    EXPECT_EQ(nlohmann::json(defaults).get<EngineConfiguration>(), defaults);
}

TEST(EngineConfigurationTest, PresentValuesReplaceDefaultsOneByOne) {
    auto expected = EngineConfiguration::defaults();
    expected.interval = 2;
    // The JSON integer 2 is accepted for a floating-point threshold.
    EXPECT_EQ(decodeEngine(R"({"engine": {"interval": 2}})"), expected);

    expected = EngineConfiguration::defaults();
    expected.ctsWindow = 150;
    expected.saQueryTimeout = 2;
    expected.rssiOffset = {{"5", 3.5}, {"7", 1}};
    // A null counts as absent, so minimumBlockAcks keeps its default of 5, and the unknown key is
    // skipped without an error.
    EXPECT_EQ(decodeEngine(R"({"engine": {"ctsWindow": 150, "saQueryTimeout": 2, "rssiOffset": {"5": 3.5, "7": 1},
                                          "minimumBlockAcks": null, "someFutureKey": "ignored"}, "hints": {}})"),
              expected);

    // A changed configuration survives its own JSON form.
    EXPECT_EQ(nlohmann::json(expected).get<EngineConfiguration>(), expected);
    // Shows that equality sees the changed fields. If it ignored them, the comparisons above would
    // hold whatever was decoded.
    EXPECT_NE(expected, EngineConfiguration::defaults());
}

TEST(EngineConfigurationTest, SignalOffsetByBand) {
    // The key "2,4" decodes without an error but matches no band, so 2.4 GHz gets 0 and not 9. A
    // band without an entry and an unknown band also get 0.
    const auto configuration = decodeEngine(R"({"engine": {"rssiOffset": {"5": 3.5, "2,4": 9}}})");
    EXPECT_EQ(configuration.rssiOffsetFor(Band::ghz5), 3.5);
    EXPECT_EQ(configuration.rssiOffsetFor(Band::ghz24), 0);
    EXPECT_EQ(configuration.rssiOffsetFor(Band::ghz6), 0);
    EXPECT_EQ(configuration.rssiOffsetFor(std::nullopt), 0);
}

TEST(EngineConfigurationTest, BadValuesFailTheWholeDecodeAndKeepTheConfiguration) {
    struct Case {
        const char* engine;
        JSONDecodingError::Kind kind;
        const char* message;
    };
    // A value of the wrong JSON type is a typeMismatch; one of the right type that cannot be used
    // is dataCorrupted. 18446744073709551615 is 2^64 - 1: it parses as an unsigned integer, so it
    // passes the type check and fails on its size.
    const std::vector<Case> cases = {
        {R"({"probeStormCount": "20"})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"probeStormCount\" must be an integer."},
        {R"({"ctsWindow": 200.5})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"ctsWindow\" must be an integer."},
        {R"({"ctsWindow": 18446744073709551615})", JSONDecodingError::Kind::dataCorrupted,
         "The engine threshold \"ctsWindow\" is too large."},
        {R"({"flushWindow": true})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"flushWindow\" must be a number."},
        {R"({"rssiOffset": [1, 2]})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"rssiOffset\" must be an object of numbers."},
        {R"({"rssiOffset": {"5": "3"}})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"rssiOffset\" must be an object of numbers."},
        {R"({"interval": 0})", JSONDecodingError::Kind::dataCorrupted,
         "The engine threshold \"interval\" must be a positive number of seconds, not 0."},
        {R"({"interval": -1.5})", JSONDecodingError::Kind::dataCorrupted,
         "The engine threshold \"interval\" must be a positive number of seconds, not -1.5."},
        {R"({"interval": "1"})", JSONDecodingError::Kind::typeMismatch,
         "The engine threshold \"interval\" must be a number."},
        {R"("garbage")", JSONDecodingError::Kind::typeMismatch, "The engine thresholds must be a JSON object."},
        {R"([])", JSONDecodingError::Kind::typeMismatch, "The engine thresholds must be a JSON object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        auto configuration = EngineConfiguration::defaults();
        configuration.interval = 0.5; // what the caller had before the bad file
        try {
            nlohmann::json::parse(c.engine).get_to(configuration);
            // Reached only if nothing was thrown; without it a wrongly accepted value could go
            // unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_STREQ(error.what(), c.message);
        }
        // The default is 1.0, so 0.5 shows that the failed decode did not even reset the target to
        // the defaults.
        EXPECT_EQ(configuration.interval, 0.5);
        EXPECT_EQ(configuration.probeStormCount, 20);
    }
}

TEST(EngineConfigurationTest, NonFiniteIntervalIsRefused) {
    // JSON text has no infinity, but a JSON value built in code can hold one.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        nlohmann::json j = EngineConfiguration::defaults();
        // The value is still a JSON number, so the type check lets it through and the range check
        // has to stop it. NaN makes every ordered comparison false, so a test for "interval <= 0"
        // alone would accept it.
        j["interval"] = bad;
        EXPECT_THROW(j.get<EngineConfiguration>(), JSONDecodingError);
    }
}

} // namespace
} // namespace veltrane
