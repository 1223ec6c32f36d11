#pragma once

// The Secret Service tests run under secret-service.sh, which names the session bus it set up
// ("empty": nothing serves secrets; "keyring": a keyring daemon of the run's own) or why it could
// not. A test skips unless it runs on the bus it needs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#define VELTRANE_REQUIRE_BUS(kind)                                                                       \
    do {                                                                                                 \
        if (const char* skip = std::getenv("VELTRANE_SECRET_SKIP")) GTEST_SKIP() << skip;                \
        const char* bus = std::getenv("VELTRANE_SECRET_BUS");                                            \
        if (!bus || std::string(bus) != kind)                                                            \
            GTEST_SKIP() << "needs the " kind " session bus that secret-service.sh sets up";             \
    } while (false)
