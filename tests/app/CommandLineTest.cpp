// The folders a command line opens: its arguments that are folders, without the values of the
// settings given as "-key value", and everything after "--" taken as it is.

#include "VeltraneApp.hpp"

#include "StoreFixture.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::Folder;

TEST(CommandLine, OpensTheFoldersAndSkipsOnlyTheValuesOfSettings) {
    Folder a("a"), r("r"), dash("-dash");
    const QString pa = QString::fromStdString(a.path.string());
    const QString pr = QString::fromStdString(r.path.string());
    // A folder whose name starts with "-", given relative to the working folder.
    const fs::path here = fs::current_path();
    fs::current_path(dash.path.parent_path());
    struct Case {
        const char* name;
        QStringList line;
        std::vector<fs::path> opened;
    };
    const std::vector<Case> cases{
        {"a folder alone", {pa}, {a.path}},
        {"after the end of options", {QStringLiteral("--"), pa}, {a.path}},
        {"after an option that takes no value", {QStringLiteral("--verbose"), pa}, {a.path}},
        {"after a flag of one dash", {QStringLiteral("-v"), pa}, {a.path}},
        {"a setting's value is no folder to open", {QStringLiteral("-recordingFolder"), pr, pa}, {a.path}},
        {"every setting that takes a value",
         {QStringLiteral("-simulatedSession"), pr, QStringLiteral("-appearance"), pr, QStringLiteral("-mistSiteID"), pr,
          pa},
         {a.path}},
        {"a setting's name after the end of options is a name",
         {QStringLiteral("--"), QStringLiteral("-recordingFolder"), pr, pa},
         {r.path, a.path}},
        {"a folder named with a dash, after the end of options", {QStringLiteral("--"), QStringLiteral("-dash")},
         {fs::path("-dash")}},
        {"a second \"--\" is a name", {QStringLiteral("--"), QStringLiteral("--"), pa}, {a.path}},
        {"a setting's name as the last argument", {pa, QStringLiteral("-recordingFolder")}, {a.path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeltraneApp::foldersToOpen(c.line), c.opened);
    }
    fs::current_path(here);
}

} // namespace
} // namespace veltrane
