/*
 * Checks how something thrown becomes a sentence for the user. describe() chooses by type: the
 * exception's own text, fixed words for running out of memory or threads, or the caller's fallback
 * when there is no text. A caller can also pass a sentence about its input being too large, which
 * then replaces the general words about memory.
 */
#include "host/FailureText.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace veltrane {
namespace {

TEST(FailureTextTest, SentenceOfWhatWasThrownElseTheCallersFallback) {
    // The thrown 42 is no std::exception and the null pointer holds nothing, so neither has a text
    // and the fallback is used.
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

// Running out is said in words, of what the caller was reading when it names that; a library's
// own text for it never reaches the user.
TEST(FailureTextTest, RunningOutIsSaidInWordsNeverAsTheLibrarys) {
    // This is the error code with which std::thread reports that no thread could be started.
    const auto thread = std::make_exception_ptr(
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    const struct {
        const char* name;
        std::exception_ptr error;
        // Used for bad_alloc and length_error alone. A thread that cannot start says nothing about
        // the file's size, so that case ignores it, and a full disk keeps its own text.
        std::string_view tooLarge;
        // Owns its text, because one expected value is the what() of a temporary that is gone
        // after the table is built.
        std::string expected;
    } cases[] = {
        {"memory, the file named", std::make_exception_ptr(std::bad_alloc()), "x.pcapng is too large to read here.",
         "x.pcapng is too large to read here."},
        {"memory, nothing named", std::make_exception_ptr(std::bad_alloc()), "", std::string(outOfMemoryText)},
        {"a size past a container's", std::make_exception_ptr(std::length_error("vector::reserve")),
         "x.pcapng is too large to import here.", "x.pcapng is too large to import here."},
        {"no thread, the file named", thread, "x.pcapng is too large to read here.", std::string(noThreadText)},
        {"no thread", thread, "", std::string(noThreadText)},
        {"another system error", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         "x is too large", std::system_error(std::make_error_code(std::errc::no_space_on_device)).what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto said = describe(c.error, "The import failed.", c.tooLarge);
        EXPECT_EQ(said, c.expected);
        // Checked for every case, so library wording that slips in around the expected words is
        // named in the failure.
        EXPECT_EQ(said.find("bad_alloc"), std::string::npos);
        EXPECT_EQ(said.find("Resource temporarily unavailable"), std::string::npos);
    }
}

} // namespace
} // namespace veltrane
