/*
 * Checks the one-line text shown when a Mist request fails, for an exception at hand and for one
 * held in an exception_ptr. Some kinds have a fixed sentence; the others put a prefix before their
 * own message.
 */
#include "newsession/MistProblemText.hpp"

#include "mist/MistError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace veltrane::newsession {
namespace {

TEST(MistProblemText, EachRow) {
    EXPECT_EQ(mistProblemText(MistError::noToken(MistRole::observer)), "No Mist token. Add it in Settings.");
    EXPECT_EQ(mistProblemText(MistError::noToken(MistRole::helpdesk)), "No Mist token. Add it in Settings.");
    EXPECT_EQ(mistProblemText(MistError::network("timed out")), "Mist not reachable: timed out");
    EXPECT_EQ(mistProblemText(MistError::network("")), "Mist not reachable: ");
    EXPECT_EQ(mistProblemText(MistError::unauthorized()), "Mist refused the token.");
    const MistError forbidden = MistError::forbidden("/api/v1/sites/x/stats");
    // Compared with what() so that the error's wording can change freely; the check after it keeps
    // that message from being empty.
    EXPECT_EQ(mistProblemText(forbidden), std::string("Mist: ") + forbidden.what());
    EXPECT_NE(std::string(forbidden.what()), "");
    const MistError http = MistError::http(500, "Server Error");
    EXPECT_EQ(mistProblemText(http), std::string("Mist: ") + http.what());
    EXPECT_EQ(mistProblemText(std::runtime_error("disk on fire")), "Mist: disk on fire");
}

TEST(MistProblemText, CaughtFailures) {
    EXPECT_EQ(mistProblemText(std::make_exception_ptr(MistError::unauthorized())), "Mist refused the token.");
    EXPECT_EQ(mistProblemText(std::make_exception_ptr(std::logic_error("odd"))), "Mist: odd");
    // A thrown int has no what(), so a fixed text has to stand in.
    EXPECT_EQ(mistProblemText(std::make_exception_ptr(42)), "Mist: unknown error");
}

} // namespace
} // namespace veltrane::newsession
