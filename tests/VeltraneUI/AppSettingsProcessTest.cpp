// The settings as a later run finds them: this test binary, run again as a child with a
// configuration folder of the test's own, writes or reads them through QSettings.

#include "AppSettings.hpp"

#include "host/ChildEnvironment.hpp"
#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace veltrane {
namespace {

// Carries the step from runStep to the child process; both sides read this one name, so they
// cannot drift apart.
constexpr const char* stepVariable = "VELTRANE_SETTINGS_STEP";

// The child: one step, then a line saying what it read.
TEST(AppSettingsChild, DISABLED_Step) {
    const char* step = std::getenv(stepVariable);
    // Without the variable, as when disabled tests are run by hand, the test stops here, before a
    // string is built from null.
    ASSERT_NE(step, nullptr);
    const std::string which = step;
    auto backend = std::make_shared<QSettingsBackend>();
    if (which == "switch-off") {
        AppSettings settings(backend, ArgumentDomain());
        settings.setFindInMist(false);
        settings.setCheckForUpdates(false);
        settings.setSensorHost("lab-pi");
    } else if (which == "store-yes") {
        backend->setValue("findInMist", QString("yes"));
    }
    // Built after the step, so what is printed comes from the backend and not from the object that
    // set it. The "read" step matches neither branch and so changes nothing.
    const AppSettings settings(backend, ArgumentDomain());
    std::cout << "read: findInMist=" << settings.findInMist() << " checkForUpdates=" << settings.checkForUpdates()
              << " sensorHost=" << settings.sensorHost().toStdString() << " end\n";
}

// Runs one step in a child and returns what stands between "read: " and " end", for example
// "findInMist=1 checkForUpdates=1 sensorHost=sensor". Steps share state only through the files in
// configFolder.
std::string runStep(const QString& configFolder, const std::string& step) {
    auto environment = childEnvironment();
    environment["XDG_CONFIG_HOME"] = configFolder.toStdString();
    environment[stepVariable] = step;
    const auto out = std::make_shared<DataBuffer>();
    // The link names the running test binary itself, wherever it was built. The filter picks the
    // one child test, which is disabled so that a normal run skips it.
    const int status = run(std::filesystem::read_symlink("/proc/self/exe").string(),
                           {"--gtest_also_run_disabled_tests", "--gtest_filter=AppSettingsChild.DISABLED_Step"},
                           std::nullopt, environment, [out](std::string_view chunk) { out->append(chunk); }, {});
    EXPECT_EQ(status, 0) << out->text();
    const std::string text = out->text();
    const auto start = text.find("read: ");
    const auto end = text.find(" end", start);
    // The test framework prints lines of its own around the answer. If a marker is missing, the
    // whole output is returned, so the failed comparison shows it.
    if (start == std::string::npos || end == std::string::npos) return "no answer: " + text;
    return text.substr(start + 6, end - start - 6);
}

// The order of the steps matters: each child starts from the file the one before left in the same
// folder.
TEST(AppSettings, BooleansSetOffStayOffAfterARestart) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    EXPECT_EQ(runStep(config.path(), "read"), "findInMist=1 checkForUpdates=1 sensorHost=sensor");
    EXPECT_EQ(runStep(config.path(), "switch-off"), "findInMist=0 checkForUpdates=0 sensorHost=lab-pi");
    EXPECT_EQ(runStep(config.path(), "read"), "findInMist=0 checkForUpdates=0 sensorHost=lab-pi");
    EXPECT_TRUE(QFile::exists(config.filePath("Veltrane/Veltrane.conf")));
    // A stored text other than "false" is true.
    EXPECT_EQ(runStep(config.path(), "store-yes"), "findInMist=1 checkForUpdates=0 sensorHost=lab-pi");
}

} // namespace
} // namespace veltrane
