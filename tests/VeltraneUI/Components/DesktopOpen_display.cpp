// The desktop's opener is a child like any other: it gets the environment children get, never the
// Mist tokens, whatever it starts in turn (a browser, a file manager). And it owes the application
// nothing: it outlives an application that ended, writing to its streams after that too.

#include "DesktopOpen.hpp"
#include "RevealFile.hpp"

#include "support/FakeDesktopOpener.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrane {
namespace {

using testsupport::FakeDesktopOpener;

TEST(DesktopOpen, AFolderOpensWithoutTheTokens) {
    FakeDesktopOpener opener;
    const auto folder = std::filesystem::temp_directory_path();
    openFolderWithDesktop(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    FakeDesktopOpener::expectNoToken(opener.environment());
    EXPECT_EQ(opener.arguments(), "\n" + QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString().toStdString() + "\n");
}

TEST(DesktopOpen, WithoutAnOpenerNothingIsStarted) {
    FakeDesktopOpener opener;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(openWithDesktop(QUrl("https://example.org/")));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(openWithDesktop(QUrl("https://example.org/a%20b?c=1")));
    FakeDesktopOpener::expectNoToken(opener.environment());
    EXPECT_EQ(opener.arguments(), "\nhttps://example.org/a%20b?c=1\n") << "one argument, as encoded";
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A stand-in for a browser the opener started: it waits until the application that asked for it
// has ended, then writes to its output and its errors, as browsers do, and notes that it lived on
// and what its streams and its session were.
TEST(DesktopOpen, TheOpenerOutlivesTheApplicationAndWritesAfterItEnded) {
    const auto folder = std::filesystem::temp_directory_path() / ("opener-outlives-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto at = [&](const char* name) { return (folder / name).string(); };
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\n"
                                       << ": >'" << at("started") << "'\n"
                                       << "while [ ! -e '" << at("go") << "' ]; do sleep 0.02; done\n"
                                       << "echo 'a line on the output'\necho 'a line on the errors' >&2\n"
                                       << "printf '%s\\n%s\\n%s\\n' \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" "
                                       << "\"$(readlink /proc/$$/fd/2)\" >'" << at("streams.part") << "'\n"
                                       << "cut -d' ' -f6 /proc/$$/stat >>'" << at("streams.part") << "'\n"
                                       << "mv '" << at("streams.part") << "' '" << at("streams") << "'\n";
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);

    std::string program = VELTRANE_OPEN_AND_END, address = "https://example.org/", started = at("started");
    char* argv[] = {program.data(), address.data(), started.data(), nullptr};
    pid_t application = -1;
    const int failed = ::posix_spawn(&application, program.c_str(), nullptr, nullptr, argv, environ);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(failed, 0);
    int status = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(application, &status, WNOHANG) == application; }, 20000))
        << "the application never ended";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the opener never began";

    std::ofstream(folder / "go").flush();
    const bool lived = QTest::qWaitFor([&] { return std::filesystem::exists(folder / "streams"); }, 10000);
    EXPECT_TRUE(lived) << "the opener died once the application had ended";
    if (lived) {
        const std::string seen = contents(folder / "streams");
        EXPECT_EQ(seen.substr(0, seen.rfind("/dev/null\n") + 10), "/dev/null\n/dev/null\n/dev/null\n") << seen;
        const std::string session = seen.substr(seen.rfind("/dev/null\n") + 10);
        EXPECT_NE(std::stol(session), static_cast<long>(::getsid(0))) << "the opener shares our session";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace veltrane
