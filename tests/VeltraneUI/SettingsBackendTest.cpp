// The settings file itself: read as it was written, kept when saved, and refused in words when it
// cannot be read or saved. What stands in the file's place is never waited for; a read-only file is
// tried as an ordinary user, in a child of this test binary.

#include "AppSettings.hpp"
#include "host/IsolatedText.hpp"
#include "SettingsBackend.hpp"

#include "host/ChildEnvironment.hpp"
#include "host/ProcessRunner.hpp"
#include "kit/HangGuard.hpp"
#include "support/QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

struct Folder {
    Folder() {
        char pattern[] = "/tmp/veltrane-settings-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path, error);
    }
    fs::path path;
    QString file(const char* name = "Veltrane.conf") const { return QString::fromStdString((path / name).string()); }
};

void write(const QString& file, const std::string& bytes) { std::ofstream(file.toStdString(), std::ios::binary) << bytes; }

std::string read(const QString& file) {
    std::ifstream in(file.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(QSettingsBackend, AHandWrittenFileReadsAsItWasWritten) {
    Folder folder;
    // Texts with a comma in them, which the file's reader takes for lists, and the ways a hand
    // says no.
    write(folder.file(), "[General]\n"
                         "recordingFolder=/home/u/My recordings, 2024\n"
                         "mistSiteID=a,b\n"
                         "sensorHost=lab-pi\n"
                         "findInMist=0\n"
                         "checkForUpdates=No\n");
    const auto backend = std::make_shared<QSettingsBackend>(folder.file());
    const AppSettings settings(backend, ArgumentDomain());
    EXPECT_EQ(settings.recordingFolder(), "/home/u/My recordings, 2024");
    EXPECT_EQ(settings.mistSiteID(), "a,b");
    EXPECT_EQ(settings.sensorHost(), "lab-pi");
    EXPECT_FALSE(settings.findInMist());
    EXPECT_FALSE(settings.checkForUpdates());
    EXPECT_EQ(settings.readProblem(), std::nullopt);
    EXPECT_EQ(settings.saveProblem(), std::nullopt);
}

TEST(QSettingsBackend, AChangeIsSavedOffTheMainThreadAndReadAtTheNextStart) {
    Folder folder;
    {
        const auto backend = std::make_shared<QSettingsBackend>(folder.file());
        AppSettings settings(backend, ArgumentDomain());
        settings.setSensorHost("lab-pi");
        settings.setRecordingFolder("/data/My recordings, 2024");
        settings.setFindInMist(false);
        ASSERT_TRUE(backend->waitForSaves(10));
        EXPECT_EQ(settings.saveProblem(), std::nullopt);
    }
    const AppSettings next(std::make_shared<QSettingsBackend>(folder.file()), ArgumentDomain());
    EXPECT_EQ(next.sensorHost(), "lab-pi");
    EXPECT_EQ(next.recordingFolder(), "/data/My recordings, 2024");
    EXPECT_FALSE(next.findInMist());
}

// What may stand in the file's place: nothing of it is waited for, and nothing is saved over it;
// the settings live in memory for the run, and both sentences say why.
TEST(QSettingsBackend, WhatStandsInTheFilesPlaceIsSaidAndNeverWaitedFor) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "it is a FIFO, not a file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "it is a device, not a file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
        {"a 2 MiB file",
         [](const fs::path& p) {
             write(QString::fromStdString(p.string()), "[General]\n");
             fs::resize_file(p, std::uintmax_t{2} << 20);
         },
         "it is larger than 1 MiB, the most for a settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        c.make(folder.path / "Veltrane.conf");
        const auto before = fs::symlink_status(folder.path / "Veltrane.conf").type();
        const testkit::HangGuard guard(std::string("reading settings from ") + c.name, std::chrono::seconds(5));
        const auto start = std::chrono::steady_clock::now();
        const auto backend = std::make_shared<QSettingsBackend>(folder.file());
        AppSettings settings(backend, ArgumentDomain());
        EXPECT_LT(testkit::secondsSince(start), 1.0);
        const QString said = QString::fromStdString(isolated(folder.file().toStdString())) + " could not be read: " + c.reason + ".";
        EXPECT_EQ(settings.readProblem(), "Settings are at their defaults: " + said);
        EXPECT_EQ(settings.saveProblem(), "Settings cannot be saved: " + said);
        EXPECT_EQ(settings.sensorHost(), "sensor");
        settings.setSensorHost("lab-pi");
        EXPECT_EQ(settings.sensorHost(), "lab-pi") << "the value holds for the run";
        EXPECT_TRUE(backend->waitForSaves(1));
        EXPECT_EQ(backend->saves(), 0) << "nothing is saved over it";
        EXPECT_EQ(fs::symlink_status(folder.path / "Veltrane.conf").type(), before);
    }
}

// 200 kB of garbage before the sections: the file's reader gives what it could read and says the
// file is damaged; a save keeps the new value all the same.
TEST(QSettingsBackend, ADamagedFileGivesWhatItHeldAndSaysSo) {
    Folder folder;
    std::mt19937 random(7);
    std::string garbage(200'000, '\0');
    for (auto& byte : garbage) byte = static_cast<char>(random() % 256);
    write(folder.file(), "[General]\nsensorHost=old-pi\n[unclosed\n" + garbage + "\n");
    {
        const auto backend = std::make_shared<QSettingsBackend>(folder.file());
        AppSettings settings(backend, ArgumentDomain());
        EXPECT_EQ(settings.readProblem(), "Settings could not be read whole: " + QString::fromStdString(isolated(folder.file().toStdString())) + " is damaged.");
        EXPECT_EQ(settings.sensorHost(), "old-pi");
        settings.setSensorHost("new-pi");
        ASSERT_TRUE(backend->waitForSaves(10));
        QCoreApplication::processEvents();
        EXPECT_EQ(settings.saveProblem(), std::nullopt);
    }
    EXPECT_EQ(AppSettings(std::make_shared<QSettingsBackend>(folder.file()), ArgumentDomain()).sensorHost(), "new-pi");
}

// A save that does not reach the file: the sentence reaches the settings, the value holds for the
// run, and a later save that works keeps it too and takes the sentence away.
TEST(QSettingsBackend, ARefusedSaveIsSaidUntilASaveKeepsEverything) {
    Folder folder;
    write(folder.file(), "[General]\nsensorHost=old-pi\n");
    const auto backend = std::make_shared<QSettingsBackend>(folder.file());
    AppSettings settings(backend, ArgumentDomain());
    // The file's folder becomes a plain file: whatever the user, nothing can be written there.
    const auto aside = folder.path.string() + ".aside";
    fs::rename(folder.path, aside);
    write(QString::fromStdString(folder.path.string()), "not a folder");
    settings.setSensorHost("new-pi");
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(settings.saveProblem().has_value());
    EXPECT_EQ(settings.saveProblem(), "Settings cannot be saved: " + QString::fromStdString(isolated(folder.file().toStdString())) + " could not be read: Not a directory.");
    EXPECT_EQ(settings.sensorHost(), "new-pi");

    fs::remove(folder.path);
    fs::rename(aside, folder.path);
    settings.setMistSiteID("site-1");
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(!settings.saveProblem().has_value());
    const std::string kept = read(folder.file());
    EXPECT_NE(kept.find("sensorHost=new-pi"), std::string::npos) << kept;
    EXPECT_NE(kept.find("mistSiteID=site-1"), std::string::npos) << kept;
}

// Changes made while a save is under way go together into the next one.
TEST(QSettingsBackend, ChangesMadeDuringASaveShareTheNextOne) {
    Folder folder;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> calls{0};
    std::vector<std::size_t> sizes;
    const auto backend = std::make_shared<QSettingsBackend>(
        folder.file(), [&](const QString& file, const QSettingsBackend::Changes& changes) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
            ++calls;
            sizes.push_back(changes.size());
            return QSettingsBackend::saveToFile(file, changes);
        });
    for (int i = 0; i < 10; ++i) backend->setValue("sensorHost", QString("pi-%1").arg(i));
    backend->setValue("mistSiteID", QString("site"));
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(backend->waitForSaves(10));
    EXPECT_LE(calls.load(), 2) << "a save a change";
    EXPECT_EQ(sizes.back(), 2u) << "the last save holds both keys";
    EXPECT_EQ(QSettingsBackend(folder.file()).value("sensorHost").toString(), "pi-9");
}

// The child: one save into the file the parent names, as whoever the parent runs it as.
TEST(QSettingsBackendChild, DISABLED_SavesIntoTheNamedFile) {
    const char* file = std::getenv("VELTRANE_SETTINGS_FILE");
    ASSERT_NE(file, nullptr);
    const auto backend = std::make_shared<QSettingsBackend>(QString::fromUtf8(file));
    AppSettings settings(backend, ArgumentDomain());
    settings.setSensorHost("new-pi");
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(settings.saveProblem().has_value() || backend->saves() == 1);
    QCoreApplication::processEvents();
    std::cout << "said: " << settings.saveProblem().value_or("nothing").toStdString() << " end\n";
}

TEST(QSettingsBackend, AReadOnlyFileOfAnOrdinaryUserIsNotWritable) {
    Folder folder;
    write(folder.file(), "[General]\nsensorHost=old-pi\n");
    ::chmod(folder.path.c_str(), 0755);
    ::chmod(folder.file().toStdString().c_str(), 0444);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> command{"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=QSettingsBackendChild.DISABLED_SavesIntoTheNamedFile"};
    std::string program = self;
    if (::geteuid() == 0) {
        // Root writes any file: the child runs as nobody.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed to run the save as an ordinary user";
        if (::access(self.c_str(), R_OK | X_OK) != 0) GTEST_SKIP() << "the test binary is not readable by others";
        program = "/usr/bin/setpriv";
        command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", self});
    }
    auto environment = childEnvironment();
    environment["VELTRANE_SETTINGS_FILE"] = folder.file().toStdString();
    environment["HOME"] = folder.path.string();
    const auto out = std::make_shared<DataBuffer>();
    const int status = run(program, command, std::nullopt, environment, [out](std::string_view chunk) { out->append(chunk); }, {});
    const std::string text = out->text();
    if (text.find("setpriv: ") != std::string::npos) GTEST_SKIP() << "setpriv could not change the user: " << text;
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("said: Settings cannot be saved: " + isolated(folder.file().toStdString()) + " is not writable. end"),
              std::string::npos)
        << text;
    EXPECT_EQ(read(folder.file()), "[General]\nsensorHost=old-pi\n");
}

} // namespace
} // namespace veltrane
