#pragma once

// A folder of the test's own, with TMPDIR pointed inside it so that the import's temporary folders
// of tests running beside it never mix with its own; and the pinned tshark, or a skip.

#include "VeltraneKit/decode/PinnedTshark.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace veltrane::testing {

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        char pattern[] = "/tmp/veltrane-import-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        if (const char* old = std::getenv("TMPDIR")) oldTemporary = old;
        std::filesystem::create_directory(folder / "tmp");
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (oldTemporary) ::setenv("TMPDIR", oldTemporary->c_str(), 1);
        else ::unsetenv("TMPDIR");
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    std::optional<std::string> tshark;
    std::filesystem::path folder;
    std::optional<std::string> oldTemporary;
};

} // namespace veltrane::testing
