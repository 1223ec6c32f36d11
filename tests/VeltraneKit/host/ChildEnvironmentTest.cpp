/*
 * Checks that the environment handed to child processes lacks the two Mist token variables and
 * keeps the rest, first on a map built by hand and then by starting a real child and reading what
 * it prints.
 */
#include "host/ChildEnvironment.hpp"

#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltrane {
namespace {

TEST(ChildEnvironment, DropsOnlyTheMistTokens) {
    // The near misses matter: a longer name and a lower-case one stay, so names are matched whole
    // and by case, not by prefix.
    const EnvironmentMap inherited{
        {"PATH", "/usr/bin"},
        {"VELTRANE_MIST_TOKEN", "abc"},
        {"VELTRANE_MIST_HELPDESK_TOKEN", "def"},
        {"VELTRANE_MIST_TOKEN_FILE", "kept"},
        {"veltrane_mist_token", "kept"},
        {"VELTRANE_MIST_CLOUD", "kept"},
    };
    EXPECT_EQ(withoutSecrets(inherited), (EnvironmentMap{{"PATH", "/usr/bin"},
                                                         {"VELTRANE_MIST_TOKEN_FILE", "kept"},
                                                         {"veltrane_mist_token", "kept"},
                                                         {"VELTRANE_MIST_CLOUD", "kept"}}));
}

// What a started child really sees, not only what the map holds.
TEST(ChildEnvironment, AChildStartedWithItLacksTheTokens) {
    ::setenv("VELTRANE_MIST_TOKEN", "abc", 1);
    ::setenv("VELTRANE_MIST_HELPDESK_TOKEN", "def", 1);
    ::setenv("VELTRANE_CHILD_ENVIRONMENT_MARK", "seen", 1);
    // A snapshot: the variables are unset again before the child starts, yet the mark still
    // reaches it.
    const auto environment = childEnvironment();
    ::unsetenv("VELTRANE_MIST_TOKEN");
    ::unsetenv("VELTRANE_MIST_HELPDESK_TOKEN");
    ::unsetenv("VELTRANE_CHILD_ENVIRONMENT_MARK");

    auto out = std::make_shared<DataBuffer>();
    // Without arguments env prints its environment, one NAME=value per line.
    const int status = run("/usr/bin/env", {}, std::nullopt, environment,
                           [out](std::string_view chunk) { out->append(chunk); }, {});
    EXPECT_EQ(status, 0);
    const auto text = out->bytes();
    EXPECT_NE(text.find("VELTRANE_CHILD_ENVIRONMENT_MARK=seen\n"), std::string::npos);
    // The equals sign keeps longer names that begin the same way from matching.
    EXPECT_EQ(text.find("VELTRANE_MIST_TOKEN="), std::string::npos);
    EXPECT_EQ(text.find("VELTRANE_MIST_HELPDESK_TOKEN="), std::string::npos);
}

} // namespace
} // namespace veltrane
