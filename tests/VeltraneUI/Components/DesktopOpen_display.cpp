// The desktop's opener is a child like any other: it gets the environment children get, never the
// Mist tokens, whatever it starts in turn (a browser, a file manager).

#include "DesktopOpen.hpp"
#include "RevealFile.hpp"

#include "support/FakeDesktopOpener.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

} // namespace
} // namespace veltrane
