#include "mist/MistConfiguration.hpp"

#include "mist/MistError.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

constexpr const char* orgID = "6f4bf402-45f9-11e6-a5a6-0242ac110002";

static std::optional<MistError> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const MistError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(MistConfigurationTest, BaseURLKeepsSchemeHostAndPortOnly) {
    const struct {
        const char* apiURL;
        const char* base;
    } cases[] = {
        {"HTTPS://API.EU.MIST.COM/api/v1/self?x=1#top", "https://api.eu.mist.com"},
        {"https://user:secret@api.ac2.mist.com/", "https://api.ac2.mist.com"},
        {"https://api.mist.com:8443/x", "https://api.mist.com:8443"},
        {"https://127.0.0.1:4443", "https://127.0.0.1:4443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apiURL);
        EXPECT_EQ((MistConfiguration{c.apiURL, orgID}.baseURL()), c.base);
    }
}

TEST(MistConfigurationTest, BaseURLRefusesWhatIsNotTheAPI) {
    const char* refused[] = {"", "http://api.mist.com", "api.mist.com", "ftp://api.mist.com", "https://",
                             "https://manage.mist.com", "https://MANAGE.eu.mist.com", "not a url"};
    for (const char* apiURL : refused) {
        SCOPED_TRACE(apiURL);
        const auto error = failureOf([&] { (void)MistConfiguration{apiURL, orgID}.baseURL(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, MistError::notAnAPIURL(apiURL));
    }
    const auto portal = failureOf([] { (void)MistConfiguration{"https://manage.mist.com/admin", orgID}.baseURL(); });
    ASSERT_TRUE(portal);
    EXPECT_NE(std::string(portal->what()).find("is the portal, not the API"), std::string::npos) << portal->what();
}

TEST(MistConfigurationTest, ValidateWantsAnAPIURLThenAUUID) {
    EXPECT_NO_THROW((MistConfiguration{"https://api.mist.com", orgID}.validate()));
    EXPECT_NO_THROW((MistConfiguration{"https://api.mist.com", "6F4BF402-45F9-11E6-A5A6-0242AC110002"}.validate()));
    for (const char* id : {"", "1234", "6f4bf40245f911e6a5a60242ac110002", "6f4bf402-45f9-11e6-a5a6-0242ac11000",
                           "6f4bf402-45f9-11e6-a5a6-0242ac1100022", "6f4bf402-45f9-11e6-a5a6-0242ac11000g",
                           " 6f4bf402-45f9-11e6-a5a6-0242ac110002"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(failureOf([&] { MistConfiguration{"https://api.mist.com", id}.validate(); }),
                  MistError::invalidOrgID(id));
    }
    EXPECT_EQ(failureOf([] { MistConfiguration{"http://api.mist.com", "1234"}.validate(); }),
              MistError::notAnAPIURL("http://api.mist.com"));
}

TEST(MistConfigurationTest, FromPortalURL) {
    const struct {
        const char* portal;
        std::optional<MistConfiguration> result;
        std::optional<MistError> error;
    } cases[] = {
        {"https://manage.eu.mist.com:8443/admin/?org_id=abc#!dashboard",
         MistConfiguration{"https://api.eu.mist.com:8443", "abc"}, std::nullopt},
        {"https://Manage.GC1.mist.com/admin/?x=1&org_id=A%2DB&org_id=second",
         MistConfiguration{"https://api.gc1.mist.com", "A-B"}, std::nullopt},
        {"HTTPS://manage.mist.com/?org_id=abc", std::nullopt,
         MistError::notAPortalURL("HTTPS://manage.mist.com/?org_id=abc")},
        {"https://manage./?org_id=abc", std::nullopt, MistError::notAPortalURL("https://manage./?org_id=abc")},
        {"https://api.mist.com/?org_id=abc", std::nullopt, MistError::notAPortalURL("https://api.mist.com/?org_id=abc")},
        {"manage.mist.com", std::nullopt, MistError::notAPortalURL("manage.mist.com")},
        {"https://manage.mist.com/admin/", std::nullopt, MistError::missingOrgID()},
        {"https://manage.mist.com/admin/?org_id=", std::nullopt, MistError::missingOrgID()},
        {"https://manage.mist.com/admin/?org_id", std::nullopt, MistError::missingOrgID()},
        {"https://manage.mist.com/admin/?ORG_ID=abc", std::nullopt, MistError::missingOrgID()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal);
        std::optional<MistConfiguration> result;
        const auto error = failureOf([&] { result = MistConfiguration::fromPortalURL(c.portal); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
    }
}

TEST(MistConfigurationTest, CodedAsAPIURLAndOrgID) {
    const MistConfiguration configuration{"https://api.eu.mist.com", orgID};
    const nlohmann::json coded = configuration;
    EXPECT_EQ(coded, nlohmann::json::parse(R"({"apiURL":"https://api.eu.mist.com","orgID":")" + std::string(orgID)
                                           + "\"}"));
    EXPECT_EQ(coded.get<MistConfiguration>(), configuration);
    for (const char* bad : {R"({"orgID":"x"})", R"({"apiURL":"","orgID":"x"})", R"({"apiURL":3,"orgID":"x"})", "[]"})
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<MistConfiguration>(), JSONDecodingError) << bad;
}

} // namespace
} // namespace veltrane
