/*
 * Plants small executable files in a temporary tree and checks which of them the lookup returns,
 * in what order the candidates win, and when nothing is found. Most lookup tests hand findTshark
 * an explicit environment map, program path, caches folder and version, so the machine's own
 * settings play no part. The locateTshark test changes real process variables instead and relies
 * on ScopedVariable to put them back. The last tests cover the environment handed to tshark: first
 * the pure filter on a map, then the process-wide copy, which depends on variables seeded before
 * main().
 */
#include "decode/TsharkLocation.hpp"

#include "decode/DecodeError.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {
// A temporary folder with an application folder and a caches folder, removed afterwards.
class TsharkLocation : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so the pattern must be a
        // mutable string; after the call it holds the real folder path.
        std::string pattern = (fs::temp_directory_path() / "veltrane-tshark-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        app = root / "app";
        caches = root / "caches";
        fs::create_directories(app);
        fs::create_directories(caches);
    }
    void TearDown() override { fs::remove_all(root); }

    // A file at `path` with the given mode; its folders are made.
    static std::string file(const fs::path& path, mode_t mode = 0755) {
        // An ofstream does not create folders, so without this the write would fail silently for a
        // path such as own/tshark.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        // Handing back the path as text lets a test plant a file and keep the exact string the
        // lookup should return.
        return path.string();
    }

    std::string besideApp() const { return (app / "tshark").string(); }
    // The version is part of the path, so a lookup finds this file only when it is given the same
    // "4.6.9".
    std::string pinnedIn(const fs::path& cache) const { return pinnedTsharkPath("4.6.9", cache); }

    fs::path root, app, caches;
};
} // namespace

TEST_F(TsharkLocation, PinnedPathLayout) {
    EXPECT_EQ(pinnedTsharkPath("4.6.9", "/c"), "/c/4.6.9/pinned.app/Contents/MacOS/tshark");
}

TEST_F(TsharkLocation, OverrideIsTheOnlyPlaceLookedAt) {
    // Both fallback places are filled first. A nullopt in the table below therefore shows that a
    // set variable ends the search, not merely that there was nothing else to find.
    file(besideApp());
    file(pinnedIn(caches / "veltrane-wireshark"));
    const auto own = file(root / "own" / "tshark");
    const auto notExecutable = file(root / "plain" / "tshark", 0644);
    const auto executable = app / "Veltrane";
    struct Case {
        std::string name;
        std::string value;
        std::optional<std::string> expected;
    };
    // The variable counts as set even when its value is empty: the last case gives nullopt
    // although two usable files exist. The second case keeps its "/./", so the value is returned
    // as written and not as a normalised path.
    const std::vector<Case> cases{
        {"executable file", own, own},
        {"unnormalised path comes back unchanged", (root / "own" / "." / "tshark").string(),
         (root / "own" / "." / "tshark").string()},
        {"missing file", (root / "none").string(), std::nullopt},
        {"no execute permission", notExecutable, std::nullopt},
        {"a folder", (root / "own").string(), std::nullopt},
        {"empty value", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findTshark({{"VELTRANE_TSHARK", c.value}}, executable, caches, "4.6.9"), c.expected);
    }
}

TEST_F(TsharkLocation, CandidatesInOrder) {
    const auto executable = app / "Veltrane";
    const auto pinned = pinnedIn(caches / "veltrane-wireshark");
    // No file has been planted yet, so these two calls cover the empty result, with and without a
    // program path and a version.
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), std::nullopt);
    EXPECT_EQ(findTshark({}, std::nullopt, caches, std::nullopt), std::nullopt);

    file(pinned);
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), pinned);
    EXPECT_EQ(findTshark({}, std::nullopt, caches, "4.6.9"), pinned);
    // Without a version no pinned path can be formed, so the planted build stays unfound. With
    // "4.6.8" on the next line the path has another version folder, which does not exist.
    EXPECT_EQ(findTshark({}, executable, caches, std::nullopt), std::nullopt);
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.8"), std::nullopt);

    file(besideApp());
    // Both candidates now exist, and the one beside the application wins. It needs no version, as
    // the next line shows.
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), besideApp());
    EXPECT_EQ(findTshark({}, executable, caches, std::nullopt), besideApp());

    // A tshark beside the application that may not run does not hide the pinned one.
    ::chmod(besideApp().c_str(), 0644);
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), pinned);
}

TEST_F(TsharkLocation, AnInstalledProgramLooksInItsOwnLibexecFolder) {
    // The folder name decides the private place: for a program in usr/bin it is
    // usr/libexec/veltrane/tshark, while for one in app it is app/tshark, as the last line checks.
    // Without that distinction the neighbouring usr/bin/tshark would be taken.
    const auto executable = root / "usr" / "bin" / "veltrane";
    file(executable);
    file(root / "usr" / "bin" / "tshark"); // the system's own
    const auto pinned = file(pinnedIn(caches / "veltrane-wireshark"));
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), pinned) << "not the system's tshark";
    const auto own = file(root / "usr" / "libexec" / "veltrane" / "tshark");
    EXPECT_EQ(findTshark({}, executable, caches, "4.6.9"), own);
    EXPECT_EQ(privateTsharkPath(app / "Veltrane"), app / "tshark");
}

TEST_F(TsharkLocation, CacheFolderFromTheEnvironment) {
    const auto other = root / "other-cache";
    const auto pinned = file(pinnedIn(other));
    file(pinnedIn(caches / "veltrane-wireshark"));
    // The variable names the cache folder itself: the version folder follows directly, with no
    // "veltrane-wireshark" between, unlike the default under caches.
    EXPECT_EQ(findTshark({{"VELTRANE_WIRESHARK_CACHE", other.string()}}, std::nullopt, caches, "4.6.9"), pinned);
    EXPECT_EQ(pinned, (other / "4.6.9/pinned.app/Contents/MacOS/tshark").string());
    // The variable replaces the default folder even when the default holds a build.
    EXPECT_EQ(findTshark({{"VELTRANE_WIRESHARK_CACHE", (root / "empty").string()}}, std::nullopt, caches, "4.6.9"),
              std::nullopt);

    // A relative folder is taken from the current directory.
    const auto cwd = fs::current_path();
    // The current directory belongs to the whole process. It is put back before ASSERT_TRUE, which
    // leaves the test on failure and would otherwise strand later tests in a folder that TearDown
    // deletes.
    fs::current_path(root);
    const auto found = findTshark({{"VELTRANE_WIRESHARK_CACHE", "other-cache"}}, std::nullopt, caches, "4.6.9");
    fs::current_path(cwd);
    ASSERT_TRUE(found);
    // Compares the files, not the spelling, because the path found from a relative folder need not
    // have the same text as the absolute one.
    EXPECT_TRUE(fs::equivalent(*found, pinned));
}

TEST_F(TsharkLocation, UserCachesFolder) {
    // XDG_CACHE_HOME wins only when it holds an absolute path. A relative or empty value is
    // treated like an absent one and gives HOME plus ".cache".
    EXPECT_EQ(userCachesFolder({{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}}), fs::path("/x/cache"));
    EXPECT_EQ(userCachesFolder({{"XDG_CACHE_HOME", "relative"}, {"HOME", "/home/u"}}), fs::path("/home/u/.cache"));
    EXPECT_EQ(userCachesFolder({{"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}}), fs::path("/home/u/.cache"));
    EXPECT_EQ(userCachesFolder({{"HOME", "/home/u"}}), fs::path("/home/u/.cache"));
}

namespace {
// Sets or clears a variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    explicit ScopedVariable(const char* name) : name_(name) {
        // The value is copied because the pointer from getenv may stop being valid once the
        // variable is changed.
        if (const char* value = ::getenv(name)) saved_ = value;
    }
    ~ScopedVariable() {
        // An empty optional means the variable was not set at all, which differs from set but
        // empty: findTshark treats those two differently.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const std::string& value) const { ::setenv(name_, value.c_str(), 1); }
    void clear() const { ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};
} // namespace

TEST_F(TsharkLocation, LocateReadsTheProcessEnvironment) {
    // Both guards are made before any change, so the old values return even if a call below
    // throws. Making a guard does not clear its variable.
    const ScopedVariable tsharkVariable("VELTRANE_TSHARK");
    const ScopedVariable cacheVariable("VELTRANE_WIRESHARK_CACHE");
    const auto own = file(root / "own" / "tshark");
    tsharkVariable.set(own);
    EXPECT_EQ(locateTshark(), own);
    EXPECT_EQ(requireTshark(), own);
    tsharkVariable.set((root / "none").string());
    EXPECT_EQ(locateTshark(), std::nullopt);
    try {
        requireTshark();
        ADD_FAILURE() << "a missing tshark was accepted";
    } catch (const DecodeError& error) {
        EXPECT_EQ(error, DecodeError::tsharkNotFound());
    }
    // A set variable ends the search even when its file is missing, so it has to go before the
    // cache folder can be tried.
    tsharkVariable.clear();

    // The pinned build in the cache folder the environment names.
    const auto pinned = file(pinnedIn(root / "cache"));
    // The planted path contains 4.6.9, so the check below also ties the version locateTshark looks
    // for to that number.
    cacheVariable.set((root / "cache").string());
    EXPECT_EQ(locateTshark(), pinned);
}

TEST(TsharkEnvironment, DropsWiresharkVariablesAndFixesHome) {
    // The two "kept" names show that the prefix match is case-sensitive and anchored at the start
    // of the name. The two token variables must not reach the tshark process.
    const EnvironmentMap inherited{
        {"PATH", "/usr/bin"},
        {"HOME", "/home/u"},
        {"WIRESHARK_CONFIG_DIR", "/home/u/.wireshark"},
        {"WIRESHARK_RUN_FROM_BUILD_DIRECTORY", "1"},
        {"wireshark_lower", "kept"},
        {"XWIRESHARK_", "kept"},
        {"LC_ALL", "C"},
        {"VELTRANE_MIST_TOKEN", "secret"},
        {"VELTRANE_MIST_HELPDESK_TOKEN", "secret"},
    };
    const EnvironmentMap expected{
        {"PATH", "/usr/bin"},
        {"HOME", "/var/empty"},
        {"WIRESHARK_CONFIG_DIR", "/var/empty"},
        {"wireshark_lower", "kept"},
        {"XWIRESHARK_", "kept"},
        {"LC_ALL", "C"},
    };
    EXPECT_EQ(tsharkEnvironmentFrom(inherited), expected);
    // HOME and WIRESHARK_CONFIG_DIR are added even when nothing was inherited, so they do not
    // depend on replacing an existing entry.
    EXPECT_EQ(tsharkEnvironmentFrom({}), (EnvironmentMap{{"HOME", "/var/empty"}, {"WIRESHARK_CONFIG_DIR", "/var/empty"}}));
}

// Set before main(), so before any test of this program can build the tshark environment.
[[maybe_unused]] static const bool environmentSeeded = [] {
    ::setenv("WIRESHARK_SEEDED_FOR_TEST", "x", 1);
    ::setenv("VELTRANE_SEEDED_FOR_TEST", "first", 1);
    // The value itself is unused; initialising the variable is what runs the two setenv calls.
    return true;
}();

TEST(TsharkEnvironment, IsTakenOnceFromTheProcess) {
    // The reference is taken before the variables change, so the environment has been captured by
    // now, here or in an earlier test.
    const auto& environment = tsharkEnvironment();
    ::setenv("VELTRANE_SEEDED_FOR_TEST", "second", 1);
    ::setenv("VELTRANE_LATE_FOR_TEST", "late", 1);
    // The same address on a second call shows one shared map rather than a fresh copy for each
    // caller.
    EXPECT_EQ(&tsharkEnvironment(), &environment);
    EXPECT_EQ(tsharkEnvironment().at("VELTRANE_SEEDED_FOR_TEST"), "first");
    EXPECT_FALSE(tsharkEnvironment().contains("VELTRANE_LATE_FOR_TEST"));
    EXPECT_FALSE(environment.contains("WIRESHARK_SEEDED_FOR_TEST"));
    EXPECT_EQ(environment.at("HOME"), "/var/empty");
    EXPECT_EQ(environment.at("WIRESHARK_CONFIG_DIR"), "/var/empty");
    ::unsetenv("VELTRANE_LATE_FOR_TEST");
}
