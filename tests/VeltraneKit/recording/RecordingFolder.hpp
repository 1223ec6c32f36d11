/*
 * Gives each test its own root_ from mkdtemp, with helpers to read and write whole files in it.
 */
#pragma once

// A fresh folder under /tmp for one test, removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace veltrane::testing {

class RecordingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/veltrane-recording-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // Taking the error code keeps a failed removal from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A file that cannot be opened reads as empty.
    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Existing contents are replaced.
    static void touch(const std::filesystem::path& file, const std::string& bytes = {}) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    std::filesystem::path root_;
};

} // namespace veltrane::testing
