/*
 * Checks the verdict on a tshark executable: reading and ordering versions, choosing the text
 * shown, and running the check against scripts that imitate tshark. The text tests fill in check
 * results by hand, often with two problems at once, to fix which one is reported. The run tests
 * follow the order of the real check: find the executable, ask its version, list its fields, then
 * decode. An earlier failure ends the check, which the scripts show by leaving marker files or
 * not. No installed tshark is needed here.
 */
#include "decode/check/TsharkCheck.hpp"

#include "decode/TsharkQueries.hpp"
#include "host/IsolatedText.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

using namespace veltrane;
namespace fs = std::filesystem;
using Version = TsharkCheck::Version;

// The version is the number after "(Wireshark)"; a line without that marker has none, even if a
// number follows the program's name.
TEST(TsharkCheckVersion, ReadsTheVersionOfTheLine) {
    struct Case {
        const char* line;
        std::optional<Version> version;
    };
    // Numbers too large to hold are refused, not wrapped. In the major number that loses the whole
    // version, while in the patch it loses just the patch, so 4.7 remains.
    const std::vector<Case> cases{
        {"TShark (Wireshark) 4.6.9.", Version{4, 6, 9}},
        {"TShark (Wireshark) 4.0.17 (Git v4.0.17 packaged as 4.0.17-0+deb12u3).", Version{4, 0, 17}},
        {"x (Wireshark) 4.6 (v4.6rc0)", Version{4, 6, std::nullopt}},
        {"TShark 4.6.1", std::nullopt},
        {"TShark (Wireshark) 99999999999999999999.1", std::nullopt},
        {"TShark (Wireshark) 4.7.99999999999999999999", Version{4, 7, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Version::fromLine(c.line), c.version);
    }
}

// Order and equality differ on purpose in these expectations: 4.6 and 4.6.0 are neither less than
// the other, yet they are not equal. Two versions that order the same may therefore still have
// different descriptions.
TEST(TsharkCheckVersion, OrdersWithAnAbsentPatchAsZero) {
    const Version v46{4, 6, std::nullopt}, v460{4, 6, 0}, v461{4, 6, 1}, v449{4, 4, 9};
    EXPECT_TRUE(v449 < TsharkCheck::minimum);
    EXPECT_FALSE(v460 < TsharkCheck::minimum);
    EXPECT_FALSE(TsharkCheck::minimum < v460);
    // Equality compares the patch as stored, so an absent patch and a patch of 0 stay apart.
    EXPECT_NE(v46, v460);
    EXPECT_TRUE(v46 < v461);
    EXPECT_TRUE(v461 >= v46);
    EXPECT_TRUE(v46 <= v46);
    EXPECT_EQ(TsharkCheck::minimum.description(), "4.6");
    EXPECT_EQ(v461.description(), "4.6.1");
}

// A check that found nothing wrong. Each case below takes one and spoils the members it is about.
static TsharkCheck passed(const char* line) {
    TsharkCheck check;
    check.path = "/opt/tshark";
    check.versionLine = line;
    check.reference = "TShark (Wireshark) 4.6.9.";
    return check;
}

// Most cases with a later problem also set an earlier one, or the reverse, so that the order of
// precedence is tested along with the wording.
TEST(TsharkCheckTexts, TheFirstProblemIsTheOneShown) {
    // Gives frames 1 to count. Frame 1 has no field names, which the text shows as "not decoded";
    // the others differ in wlan.ssid.
    const auto differences = [](int count) {
        std::vector<DecodeCheck::Difference> list;
        for (int i = 1; i <= count; ++i) list.push_back({i, i == 1 ? std::vector<std::string>{} : std::vector<std::string>{"wlan.ssid"}});
        return list;
    };
    struct Case {
        const char* name;
        TsharkCheck check;
        std::optional<std::string> install;
        std::string summary;
    };
    // A check as constructed has no path, which stands for a missing executable. With a path but
    // no version line it stands for one that did not run.
    TsharkCheck missingPath;
    TsharkCheck silent;
    silent.path = "/opt/tshark";
    // The missing field is there to be passed over: an old version explains missing fields, so the
    // version is what gets reported.
    auto old = passed("TShark (Wireshark) 4.4.9 (v4.4.9)");
    old.missing = {"wlan.eht.action"};
    auto listingFailed = passed("TShark (Wireshark) 4.6.1.");
    listingFailed.fieldCheckFailed = "tshark failed with exit status 1: boom";
    // Missing fields come before differences, so the one difference set here must not show up in
    // the text.
    auto lacking = passed("TShark (Wireshark) 4.6.1.");
    lacking.missing = {"wlan.eht.action", "radiotap.eht.known"};
    lacking.differences = differences(1);
    // A failed decode check comes before output that was held back.
    auto decodeFailed = passed("TShark (Wireshark) 4.6.1.");
    decodeFailed.decodeCheckFailed = "the reference capture (VeltraneKit_VeltraneKit.bundle) is not beside this program";
    decodeFailed.heldBack = {"the field list"};
    // Held back output comes before differences, so the two differences set here stay out of the
    // text.
    auto held = passed("TShark (Wireshark) 4.6.1.");
    held.heldBack = {"the field list", "the management frames' JSON"};
    held.differences = differences(2);
    // Three frames are spelled out and the rest are counted: five differences give three names
    // "and 2 more". The next case has exactly three and so ends without a count.
    auto differs = passed("TShark (Wireshark) 4.6.1.");
    differs.differences = differences(5);
    // Without a reference line there is no version to name, and the text falls back to "the
    // reference".
    auto differsFromUnknown = passed("Custom (Wireshark) 5.0");
    differsFromUnknown.reference = std::nullopt;
    differsFromUnknown.differences = differences(3);
    // A version line that can't be read is not a problem in itself. The check passes, and the
    // whole line is shown in place of a number.
    const auto noVersion = passed("TShark built locally");

    const std::vector<Case> cases{
        {"no executable", missingPath,
         "The app's tshark is missing: install Veltrane again, or from the source run tools/tshark-bundle.",
         "The app's tshark is missing: install Veltrane again, or from the source run tools/tshark-bundle."},
        {"did not run", silent, "tshark at \u2068/opt/tshark\u2069 did not run.",
         "tshark at \u2068/opt/tshark\u2069 did not run."},
        {"too old", old, "tshark 4.4.9 is too old: the decoder needs 4.6.", "tshark 4.4.9 is too old: the decoder needs 4.6."},
        {"listing failed", listingFailed, "tshark 4.6.1: the field check failed: tshark failed with exit status 1: boom",
         "tshark 4.6.1: the field check failed: tshark failed with exit status 1: boom"},
        {"fields missing", lacking, "tshark 4.6.1: fields missing: wlan.eht.action, radiotap.eht.known.",
         "tshark 4.6.1: fields missing: wlan.eht.action, radiotap.eht.known."},
        {"decode failed", decodeFailed, std::nullopt,
         "tshark 4.6.1: the decode check failed: the reference capture (VeltraneKit_VeltraneKit.bundle) is not beside "
         "this program"},
        {"held back", held, std::nullopt,
         "tshark 4.6.1 holds the field list and the management frames' JSON back while its input is open: a live "
         "session would wait."},
        {"five differences", differs, std::nullopt,
         "tshark 4.6.1 decodes the reference capture otherwise than tshark 4.6.9: frame 1 (not decoded), frame 2 "
         "(wlan.ssid), frame 3 (wlan.ssid) and 2 more."},
        {"differences from an unnamed reference", differsFromUnknown, std::nullopt,
         "tshark 5.0 decodes the reference capture otherwise than the reference: frame 1 (not decoded), frame 2 "
         "(wlan.ssid), frame 3 (wlan.ssid)."},
        {"passed", passed("TShark (Wireshark) 4.6.9."), std::nullopt, "tshark 4.6.9 at /opt/tshark"},
        {"passed without a readable version", noVersion, std::nullopt, "tshark \u2068TShark built locally\u2069 at /opt/tshark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.check.installProblem(), c.install);
        EXPECT_EQ(c.check.summary(), c.summary);
        // Every case but the passed ones has a problem, and the summary is that problem.
        const bool passes = c.summary.ends_with(" at /opt/tshark");
        // An absent problem and a passing summary have to go together; otherwise a caller testing
        // one would contradict a text made from the other.
        EXPECT_EQ(c.check.problem(), passes ? std::nullopt : std::optional<std::string>(c.summary));
    }
}

namespace {

class TsharkCheckRuns : public ::testing::Test {
protected:
    void SetUp() override { folder = checktest::freshFolder("tsharkcheck"); }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

} // namespace

TEST_F(TsharkCheckRuns, AGivenPathThatIsNoExecutableFileIsMissing) {
    std::ofstream(folder / "plain") << "not a program";
    fs::create_directories(folder / "dir");
    // A file without execute permission, a directory and a path that does not exist. The directory
    // matters because directories usually carry execute permission, so testing that permission
    // alone would accept it.
    for (const auto& path : {folder / "plain", folder / "dir", folder / "absent"}) {
        SCOPED_TRACE(path.string());
        // The given path is not kept: the result equals a fresh check, and so gives the text for a
        // missing tshark.
        EXPECT_EQ(TsharkCheck::run(path.string()), TsharkCheck{});
    }
}

TEST_F(TsharkCheckRuns, AnExecutableThatPrintsNoVersionDidNotRun) {
    // The script exits with status 0, so success alone does not count as having run; a version
    // line has to come out.
    const auto silent = checktest::writeScript(folder / "silent", "exit 0\n");
    const auto check = TsharkCheck::run(silent);
    TsharkCheck expected;
    expected.path = silent;
    EXPECT_EQ(check, expected);
    EXPECT_EQ(check.summary(), "tshark at " + isolated(silent) + " did not run.");
}

// A 4.6 that lists every required field but two: the check names those two and decodes nothing.
TEST_F(TsharkCheckRuns, FieldsTheListingLacksAreNamed) {
    const auto& required = requiredTsharkFields();
    // The next line indexes up to 10, so the test has to stop here if the list is shorter.
    ASSERT_GT(required.size(), 10u);
    // Taken in the order of the required list, which is also the order in which the check names
    // missing fields.
    const std::vector<std::string> dropped{required[3], required[10]};
    {
        // Writes tab-separated lines with the field's name in the third column. The inner block
        // closes the stream, so the listing is complete before the script prints it.
        std::ofstream listing(folder / "listing");
        for (const auto& name : required)
            if (std::find(dropped.begin(), dropped.end(), name) == dropped.end())
                listing << "F\tSome field\t" << name << "\tFT_UINT8\twlan\tBASE_DEC\t0x0\t\n";
    }
    // Any start other than the version query or the field listing creates this file, so it tells
    // whether a decode was tried.
    const auto decodes = folder / "decoded";
    const auto tshark = checktest::writeScript(
        folder / "tshark", "case \"$1\" in\n--version) echo 'TShark (Wireshark) 4.6.0.';;\n-G) cat '" +
                               (folder / "listing").string() + "';;\n*) touch '" + decodes.string() + "';;\nesac\n");
    const auto check = TsharkCheck::run(tshark);
    EXPECT_EQ(check.missing, dropped);
    EXPECT_EQ(check.summary(), "tshark 4.6.0: fields missing: " + dropped[0] + ", " + dropped[1] + ".");
    EXPECT_FALSE(fs::exists(decodes)) << "no decode is tried with fields missing";
}

TEST_F(TsharkCheckRuns, AFailedListingIsNotCached) {
    // The script adds one line here for each field listing asked of it, which makes the calls
    // countable from outside.
    const auto count = folder / "listings";
    const auto tshark = checktest::writeScript(
        folder / "tshark", "case \"$1\" in\n--version) echo 'TShark (Wireshark) 4.6.2.';;\n-G) echo x >> '" +
                               count.string() + "'; echo 'listing broke' >&2; exit 3;;\nesac\n");
    const auto first = TsharkCheck::run(tshark);
    EXPECT_EQ(first.fieldCheckFailed, "tshark failed with exit status 3: listing broke\n");
    // Same path and unchanged file: had the failure been remembered, this call would not start
    // another listing and the count would stay at 1.
    TsharkCheck::run(tshark);
    std::ifstream listed(count);
    std::string line;
    int listings = 0;
    while (std::getline(listed, line)) ++listings;
    EXPECT_EQ(listings, 2) << "the second check lists the fields again";
}

TEST_F(TsharkCheckRuns, TheFileDateIsReadThroughLinksInShortestForm) {
    const auto file = folder / "tshark";
    std::ofstream(file) << "x";
    // The first entry is the access time and the second the modification time. They differ by half
    // a second, so reading the wrong one would give a stamp without ".5".
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_symlink(file, folder / "link");
    // The fraction is cut to the digits it needs: 500,000,000 ns prints as ".5", not with nine
    // digits.
    EXPECT_EQ(modificationStamp(file.string()), "1700000000.5");
    // The link itself was created just now, so this stamp can only come from the file it points
    // to.
    EXPECT_EQ(modificationStamp((folder / "link").string()), "1700000000.5");
    // A file that can't be examined gives a plain "-" instead of an error.
    EXPECT_EQ(modificationStamp((folder / "absent").string()), "-");
}
