/*
 * Checks the identity of an element ID, a number with an optional extension number, in its text,
 * equality, hash and JSON form. An absent extension must stay distinct from extension 0 in all of
 * them, since ID lists and sets elsewhere rely on that difference.
 */
#include "elements/ElementID.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;

TEST(ElementID, DescriptionNamesTheExtensionAfter255) {
    EXPECT_EQ(ElementID::extension(108).description(), "255/108");
    EXPECT_EQ(ElementID::base(61).description(), "61");
    EXPECT_EQ(ElementID::base(255).description(), "255");
}

TEST(ElementID, BareID255IsNoExtensionElement) {
    // Both hold 255 as their number; only the presence of the extension separates them.
    EXPECT_NE(ElementID::base(255), ElementID::extension(0));
    EXPECT_EQ(ElementID::extension(0), (ElementID{255, 0}));
    // The hash is fed the presence of `ext`, so the two also hash apart.
    const std::hash<ElementID> hash;
    EXPECT_NE(hash(ElementID::base(255)), hash(ElementID::extension(0)));
    // The same number 35 sits in different fields here, so a hash of the last number alone would
    // collide.
    EXPECT_NE(hash(ElementID::base(35)), hash(ElementID::extension(35)));
}

TEST(ElementID, JSONWritesExtOnlyWhenPresentAndReadsBack) {
    EXPECT_EQ(nlohmann::json(ElementID::base(3)), nlohmann::json::parse(R"({"id":3})"));
    EXPECT_EQ(nlohmann::json(ElementID::extension(107)), nlohmann::json::parse(R"({"id":255,"ext":107})"));
    // The list includes base(255) and extension(0), which would become equal if a missing "ext"
    // were read as 0 or a zero were not written.
    for (const auto& element : {ElementID::base(0), ElementID::base(255), ElementID::extension(0), ElementID::extension(108)}) {
        SCOPED_TRACE(element.description());
        EXPECT_EQ(nlohmann::json(element).get<ElementID>(), element);
    }
    // Keys other than "id" and "ext" are ignored, not rejected.
    EXPECT_EQ(nlohmann::json::parse(R"({"id":48,"other":true})").get<ElementID>(), ElementID::base(48));
}

TEST(ElementID, JSONDecodingFailures) {
    struct Case {
        const char* json;
        JSONDecodingError::Kind kind;
    };
    // "id" is required even when "ext" is present. An "ext" of the wrong type is an error, not
    // treated as absent, and a JSON array counts as a type mismatch, not as a missing key.
    const Case cases[] = {
        {R"({"ext":35})", JSONDecodingError::Kind::keyNotFound},
        {R"({"id":"48"})", JSONDecodingError::Kind::typeMismatch},
        {R"({"id":255,"ext":"x"})", JSONDecodingError::Kind::typeMismatch},
        {R"([48])", JSONDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)nlohmann::json::parse(c.json).get<ElementID>();
            // Reached only when decoding did not throw. An exception of another type passes the
            // catch below and fails the test through GoogleTest.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}
