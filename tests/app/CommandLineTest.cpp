// One command line, read once for both of its uses: the folders it opens (its names, without the
// values of the settings given as "-key value", and everything after "--" taken as it is; each
// folder once, however it is written; nothing looked at on disk, so a name that is no folder opens
// a window that says so) and the settings it gives, which the application's settings then hold.

#include "VeltraneApp.hpp"

#include "AppSettings.hpp"
#include "SettingsBackend.hpp"
#include "StoreFixture.hpp"
#include "support/QtPrinters.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::Folder;

TEST(CommandLine, OpensTheFoldersAndAppliesTheSettingsItGives) {
    Folder a("a"), r("r"), dash("-dash");
    const QString pa = QString::fromStdString(a.path.string());
    const QString pr = QString::fromStdString(r.path.string());
    const QString missing = QString::fromStdString((a.path / "no such folder").string());
    a.recording(std::nullopt);
    const QString file = QString::fromStdString((a.path / "capA.pcap").string());
    // A folder whose name starts with "-", given relative to the working folder.
    const fs::path here = fs::current_path();
    fs::current_path(dash.path.parent_path());
    const QString defaultFolder =
        AppSettings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain()).recordingFolder();
    struct Case {
        const char* name;
        QStringList line;
        std::vector<fs::path> opened;
        std::optional<QString> recordingFolder; // the setting the line gives, none: the default
    };
    const std::vector<Case> cases{
        {"a folder alone", {pa}, {a.path}, std::nullopt},
        {"after the end of options", {QStringLiteral("--"), pa}, {a.path}, std::nullopt},
        {"after an option that takes no value", {QStringLiteral("--verbose"), pa}, {a.path}, std::nullopt},
        {"after a flag of one dash", {QStringLiteral("-v"), pa}, {a.path}, std::nullopt},
        {"a setting's value is no folder to open", {QStringLiteral("-recordingFolder"), pr, pa}, {a.path}, pr},
        {"every setting that takes a value",
         {QStringLiteral("-simulatedSession"), pr, QStringLiteral("-appearance"), pr, QStringLiteral("-mistSiteID"), pr,
          pa},
         {a.path},
         std::nullopt},
        {"a setting's name after the end of options is a name",
         {QStringLiteral("--"), QStringLiteral("-recordingFolder"), pr, pa},
         {fs::path("-recordingFolder"), r.path, a.path},
         std::nullopt},
        {"a folder named with a dash, after the end of options", {QStringLiteral("--"), QStringLiteral("-dash")},
         {fs::path("-dash")}, std::nullopt},
        {"a second \"--\" is a name", {QStringLiteral("--"), QStringLiteral("--"), pa}, {fs::path("--"), a.path},
         std::nullopt},
        {"a setting's name as the last argument", {pa, QStringLiteral("-recordingFolder")}, {a.path}, std::nullopt},
        // An option that is no setting takes no value: the setting after it is still read.
        {"a setting after an option that takes no value",
         {QStringLiteral("--verbose"), QStringLiteral("-recordingFolder"), pr, pa},
         {a.path},
         pr},
        {"an option after the end of options is a name, and its neighbour too",
         {QStringLiteral("--"), QStringLiteral("-x"), pa},
         {fs::path("-x"), a.path},
         std::nullopt},
        {"the later of two pairs", {QStringLiteral("-recordingFolder"), pa, QStringLiteral("-recordingFolder"), pr}, {}, pr},
        // Whether a name is a folder is seen when it opens, off the main thread.
        {"a missing folder opens to say so", {missing, pa}, {missing.toStdString(), a.path}, std::nullopt},
        {"a file opens to say so", {file}, {file.toStdString()}, std::nullopt},
        {"a folder named twice, written two ways, opens once",
         {pa, pr, pa + "/", QString::fromStdString((r.path / ".." / "r").string())},
         {a.path, r.path},
         std::nullopt},
        {"an empty name is none", {QString(), pa}, {a.path}, std::nullopt},
        {"\"--\" is no setting's value: it ends the options",
         {QStringLiteral("-sensorHost"), QStringLiteral("--"), QStringLiteral("-recordingFolder"), pr, pa},
         {fs::path("-recordingFolder"), r.path, a.path},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeltraneApp::foldersToOpen(c.line), c.opened);
        const auto arguments = ArgumentDomain::parse(c.line);
        EXPECT_EQ(arguments.text(QStringLiteral("recordingFolder")), c.recordingFolder);
        const AppSettings settings(std::make_shared<MemorySettingsBackend>(), arguments);
        EXPECT_EQ(settings.recordingFolder(), c.recordingFolder.value_or(defaultFolder));
    }
    fs::current_path(here);
}

} // namespace
} // namespace veltrane
