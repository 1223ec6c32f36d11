#include "mist/MistError.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace veltrane {
namespace {

TEST(MistErrorTest, EveryCaseHasItsText) {
    const struct {
        MistError error;
        const char* text;
    } cases[] = {
        {MistError::notAnAPIURL(""), "no Mist API URL: expected https://api.<region>.mist.com"},
        {MistError::notAnAPIURL("https://manage.eu.mist.com/admin"),
         "'https://manage.eu.mist.com/admin' is the portal, not the API: expected https://api.<region>.mist.com"},
        {MistError::notAnAPIURL("http://api.mist.com"),
         "'http://api.mist.com' is not a Mist API URL: expected https://api.<region>.mist.com"},
        {MistError::notAPortalURL("x"),
         "'x' is not a Mist portal URL: expected https://manage.<region>.mist.com/admin/?org_id=<org ID>"},
        {MistError::invalidOrgID("1234"), "'1234' is not a Mist org ID (a UUID)"},
        {MistError::noToken(MistRole::observer), "no Mist observer token in the Keychain or in VELTRANE_MIST_TOKEN"},
        {MistError::noToken(MistRole::helpdesk),
         "no Mist helpdesk token in the Keychain or in VELTRANE_MIST_HELPDESK_TOKEN"},
        {MistError::keychain(2, "Cannot autolaunch D-Bus without X11 $DISPLAY"),
         "Keychain: Cannot autolaunch D-Bus without X11 $DISPLAY"},
        {MistError::keychain(-25300), "Keychain: status -25300"},
        {MistError::keychain(7, ""), "Keychain: status 7"},
        {MistError::forbidden("/api/v1/sites/s/stats/clients/c"),
         "the token\u2019s role may not use /api/v1/sites/s/stats/clients/c (403)"},
        {MistError::notFound("/api/v1/x"),
         "Mist has no /api/v1/x (404): wrong site, MAC or device, or the client is not connected"},
        {MistError::rateLimited(30.0), "Mist rate limit reached (429), retry in 30 s"},
        {MistError::rateLimited(2.9), "Mist rate limit reached (429), retry in 2 s"},
        {MistError::rateLimited(std::nullopt), "Mist rate limit reached (429)"},
        {MistError::rateLimited(std::numeric_limits<double>::infinity()), "Mist rate limit reached (429)"},
        {MistError::rateLimited(1e300), "Mist rate limit reached (429)"},
        {MistError::budgetExhausted(0.2), "own Mist call budget used up, next call in 1 s"},
        {MistError::budgetExhausted(3500), "own Mist call budget used up, next call in 3500 s"},
        {MistError::budgetExhausted(0), "own Mist call budget used up, next call in 0 s"},
        {MistError::http(503, "down"), "Mist answered 503: down"},
        {MistError::network("timed out"), "no connection with Mist: timed out"},
        {MistError::invalidResponse("/api/v1/x: not JSON"), "unreadable Mist response: /api/v1/x: not JSON"},
        {MistError::notRecorded("/api/v1/x?a=b"), "/api/v1/x?a=b is not in the Mist recording"},
        {MistError::missingOrgID(), "no org ID: give the org ID"},
        {MistError::unauthorized(), "Mist refused the token (401): wrong, expired or revoked"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
}

TEST(MistErrorTest, KeepsItsDataAndComparesByIt) {
    const auto limited = MistError::rateLimited(2.9);
    EXPECT_EQ(limited.kind(), MistError::Kind::rateLimited);
    EXPECT_EQ(limited.seconds(), 2.9);
    EXPECT_EQ(limited, MistError::rateLimited(2.9));
    EXPECT_FALSE(limited == MistError::rateLimited(2.0));
    EXPECT_FALSE(MistError::forbidden("/a") == MistError::notFound("/a"));
    EXPECT_EQ(MistError::http(502, "x").status(), 502);
    EXPECT_EQ(MistError::keychain(-25300).status(), -25300);
    EXPECT_EQ(MistError::noToken(MistRole::helpdesk).role(), MistRole::helpdesk);
    EXPECT_EQ(MistError::notFound("/api/v1/x").text(), "/api/v1/x");
}

TEST(MistErrorTest, FromKeepsCancellationAndMistErrorsAndWordsTheRest) {
    const auto cancelled = std::make_exception_ptr(CancellationError());
    EXPECT_EQ(MistError::from(cancelled), cancelled);
    EXPECT_THROW(std::rethrow_exception(MistError::from(cancelled)), CancellationError);

    const auto refused = std::make_exception_ptr(MistError::unauthorized());
    EXPECT_EQ(MistError::from(refused), refused);

    try {
        std::rethrow_exception(MistError::from(std::make_exception_ptr(std::runtime_error("socket closed"))));
    } catch (const MistError& error) {
        EXPECT_EQ(error, MistError::network("socket closed"));
    }
}

} // namespace
} // namespace veltrane
