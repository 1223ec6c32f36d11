#pragma once

// A desktop opener that writes down what it was started with: an xdg-open first on PATH that
// records its arguments and its whole environment in its folder, while this process holds both
// Mist tokens in its own environment. PATH and the tokens are restored when it goes.

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace veltrane::testsupport {

class FakeDesktopOpener {
public:
    static constexpr const char* token = "tok-desktop-5ecret";
    static constexpr const char* helpdeskToken = "tok-helpdesk-5ecret";

    FakeDesktopOpener() {
        folder_ = std::filesystem::temp_directory_path() / ("fake-opener-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(counter()++));
        std::filesystem::create_directories(folder_);
        const auto script = folder_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" << (folder_ / "arguments").string()
                              << "'\nenv >'" << (folder_ / "environment.part").string() << "'\nmv '"
                              << (folder_ / "environment.part").string() << "' '" << (folder_ / "environment").string()
                              << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        keep("PATH", path_);
        keep("VELTRANE_MIST_TOKEN", token_);
        keep("VELTRANE_MIST_HELPDESK_TOKEN", helpdesk_);
        ::setenv("PATH", (folder_.string() + ":" + path_.value_or("/usr/bin:/bin")).c_str(), 1);
        ::setenv("VELTRANE_MIST_TOKEN", token, 1);
        ::setenv("VELTRANE_MIST_HELPDESK_TOKEN", helpdeskToken, 1);
    }
    ~FakeDesktopOpener() {
        restore("PATH", path_);
        restore("VELTRANE_MIST_TOKEN", token_);
        restore("VELTRANE_MIST_HELPDESK_TOKEN", helpdesk_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    // Waits (the event loop running) until the opener has run; its environment, or none after 10 s.
    std::optional<std::string> environment() const {
        if (!QTest::qWaitFor([this] { return std::filesystem::exists(folder_ / "environment"); }, 10000))
            return std::nullopt;
        return read("environment");
    }
    // Its arguments, one a line, once it ran.
    std::string arguments() const { return read("arguments"); }

    // Checks a recorded environment: it is one (PATH in it) and holds neither token.
    static void expectNoToken(const std::optional<std::string>& environment) {
        ASSERT_TRUE(environment) << "the opener was not started";
        EXPECT_NE(environment->find("\nPATH="), std::string::npos) << *environment;
        EXPECT_EQ(environment->find("5ecret"), std::string::npos) << *environment;
        EXPECT_EQ(environment->find("VELTRANE_MIST"), std::string::npos) << *environment;
    }

private:
    static int& counter() {
        static int count = 0;
        return count;
    }
    static void keep(const char* name, std::optional<std::string>& kept) {
        if (const char* value = std::getenv(name)) kept = value;
    }
    static void restore(const char* name, const std::optional<std::string>& kept) {
        if (kept)
            ::setenv(name, kept->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::string read(const char* name) const {
        std::ifstream in(folder_ / name);
        std::ostringstream text;
        text << "\n" << in.rdbuf(); // a first line feed, so that every variable begins after one
        return text.str();
    }

    std::filesystem::path folder_;
    std::optional<std::string> path_;
    std::optional<std::string> token_;
    std::optional<std::string> helpdesk_;
};

} // namespace veltrane::testsupport
