#include "host/FailureText.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltrane {
namespace {

TEST(FailureTextTest, SentenceOfWhatWasThrownElseTheCallersFallback) {
    const struct {
        std::exception_ptr error;
        const char* expected;
    } cases[] = {
        {std::make_exception_ptr(Error("The disk is full.")), "The disk is full."},
        {std::make_exception_ptr(std::runtime_error("short read")), "short read"},
        {std::make_exception_ptr(42), "The import failed."},
        {nullptr, "The import failed."},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.error, "The import failed."), c.expected);
}

} // namespace
} // namespace veltrane
