/*
 * Gives the GUI tests a throwaway home and a place for their output. prepare() fills the two
 * file-level variables that tshark(), scratch() and cleanUp() read, so it runs first and cleanUp()
 * last. Shots and texts go to the folder shots() resolves from the environment on each call.
 */
#include "AppGuiSupport.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace veltrane::apptest {

namespace {

std::string pinned;
std::filesystem::path temporary;

std::filesystem::path shots() {
    const char* given = std::getenv("VELTRANE_SHOTS");
    std::filesystem::path folder = given && *given ? std::filesystem::path(given) : std::filesystem::path(VELTRANE_SHOTS_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

void prepare() {
    if (const auto found = testing::pinnedTshark()) {
        pinned = *found;
        ::setenv("VELTRANE_TSHARK", pinned.c_str(), 1);
    }
    // mkdtemp replaces the X's in place, so afterwards the pattern itself holds the new folder's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-app-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    temporary = pattern;
    std::filesystem::create_directories(temporary / "home");
    std::filesystem::create_directories(temporary / "config");
    ::setenv("HOME", (temporary / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temporary / "config").c_str(), 1);
}

void cleanUp() {
    // With an error code, a failed removal does not throw, and main still returns the tests'
    // result.
    std::error_code error;
    if (!temporary.empty()) std::filesystem::remove_all(temporary, error);
}

const std::string& tshark() { return pinned; }

std::filesystem::path scratch(const std::string& name) {
    const auto folder = temporary / "scratch" / name;
    // A second call with the same name empties the folder the first one returned.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path recordings() {
    const char* given = std::getenv("VELTRANE_RECORDINGS");
    if (!given || !*given) return scratch("recordings");
    std::filesystem::create_directories(given);
    // canonical needs an existing path, hence the creation before it.
    return std::filesystem::canonical(given);
}

void shoot(QWidget& widget, const QString& name) {
    const auto path = shots() / (name.toStdString() + ".png");
    EXPECT_TRUE(widget.grab().toImage().save(QString::fromStdString(path.string()))) << path;
}

void recordTexts(const QStringList& texts) {
    const QString joined = texts.join(QLatin1Char('\n')) + QLatin1Char('\n');
    std::ofstream out(shots() / "texts.txt", std::ios::binary);
    out << joined.toStdString();
    // Flushing here brings out a failed open or write while it can still be reported.
    EXPECT_TRUE(out.flush()) << "texts.txt not written in " << shots();
}

} // namespace veltrane::apptest
