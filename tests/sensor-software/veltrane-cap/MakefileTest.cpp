// The capture program's own Makefile, as the sensor runs it: a build without warnings in a copy of
// the folder, an install that leaves the program with its capabilities and no hidden copy, a clean.

#include "CapRun.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane::captest;

namespace {

// Looks up the tools in fixed system folders, then drives make through build, install and clean in
// a temporary copy and inspects what each step leaves. The steps depend on each other in that
// order, and the test is skipped when a tool or root rights are missing.
std::optional<std::string> found(const char* tool) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
        const auto path = std::string(dir) + tool;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Puts -C and the folder before the caller's arguments. The lookup is dereferenced unchecked, so
// make must have been found beforehand.
Result make(const std::filesystem::path& folder, std::vector<std::string> args) {
    Options options;
    options.program = *found("make");
    args.insert(args.begin(), {"-C", folder.string()});
    return run(args, options);
}

} // namespace

TEST(VeltraneCapMakefile, BuildsInstallsWithCapabilitiesAndCleans) {
    for (const char* tool : {"make", "cc", "setcap", "getcap"})
        if (!found(tool)) GTEST_SKIP() << tool << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "setting file capabilities needs root";
    const TempDir dir;
    const auto folder = dir / "veltrane-cap";
    std::filesystem::create_directory(folder);
    // Building in a copy keeps objects and programs out of the source folder.
    for (const char* name : {"Makefile", "veltrane-cap.c"})
        std::filesystem::copy_file(std::filesystem::path(VELTRANE_CAP_SOURCE) / name, folder / name);

    const auto build = make(folder, {});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.err.find("warning"), std::string::npos) << build.err;
    // make echoes its commands on standard output, which shows the flags really used.
    EXPECT_NE(build.out.find("-Wall"), std::string::npos) << build.out;
    EXPECT_NE(build.out.find("-O2 -g"), std::string::npos) << build.out;
    ASSERT_TRUE(std::filesystem::exists(folder / "veltrane-cap"));

    const auto prefix = dir / "prefix";
    const auto install = make(folder, {"install", "PREFIX=" + prefix.string()});
    ASSERT_EQ(install.status, 0) << install.err;
    const auto program = prefix / "bin" / "veltrane-cap";
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    // The mask 07777 includes the setuid, setgid and sticky bits, so none of them may be set
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(prefix / "bin" / ".veltrane-cap.new"));
    Options getcap;
    getcap.program = *found("getcap");
    const auto caps = run({program.string()}, getcap);
    // The letters eip mean effective, inheritable and permitted.
    EXPECT_NE(caps.out.find("cap_net_admin,cap_net_raw=eip"), std::string::npos) << caps.out << caps.err;

    const auto clean = make(folder, {"clean"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "veltrane-cap"));
}
