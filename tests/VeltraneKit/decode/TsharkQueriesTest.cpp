/*
 * Checks the questions put to tshark: which fields are required, which of them a build lacks, its
 * version line, and the detailed text of one frame. The plain tests feed text or sets straight to
 * the parsing and comparing functions. The fixture tests run shell scripts in place of tshark, so
 * arguments, exit status, standard error and environment can each be controlled and observed.
 * Listing and script files are written to a per-test folder that is removed afterwards.
 */
#include "decode/TsharkQueries.hpp"

#include "decode/DecodeError.hpp"
#include "decode/ManagementFields.hpp"
#include "decode/fields/FrameFields.hpp"
#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {
// Stand-ins for tshark: small shell scripts in a temporary folder.
class TsharkQueries : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltrane-queries-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // The body is shell source after the first line, so a C++ "\\n" reaches printf as a backslash
    // and n, while "\t" is already a real tab.
    std::string script(const std::string& name, const std::string& body) const {
        const auto path = root / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    // A `-G fields` listing that knows `names`, in tshark's layout, with a protocol line first.
    std::string listing(const std::vector<std::string>& names) const {
        // The name is fixed, so a second call overwrites the first listing. A script that prints
        // the earlier one must be run before listing is called again.
        const auto path = root / "listing.txt";
        std::ofstream out(path);
        out << "P\t802.11 radio information\twlan_radio\n";
        for (const auto& name : names) out << "F\tSome field\t" << name << "\tFT_UINT8\twlan\tBASE_DEC\t0x0\t\n";
        return path.string();
    }

    fs::path root;
};
} // namespace

TEST(RequiredTsharkFields, FrameColumnsThenSurveyThenManagementNames) {
    const auto& fields = requiredTsharkFields();
    // The management names start at index 95 and number 226 less the four repeats, which is 222;
    // 95 + 222 = 317.
    EXPECT_EQ(fields.size(), 317u);
    // A set drops repeats, so equal sizes prove that no field is asked for twice.
    EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()).size(), fields.size());
    for (std::size_t i = 0; i < columnCount<FrameField>; ++i)
        EXPECT_EQ(fields[i], fieldName(static_cast<FrameField>(i)));
    // The survey adds its block and known-bit fields only.
    EXPECT_EQ(fields[82], "radiotap.present.rate");
    EXPECT_EQ(fields[94], "radiotap.eht.user_info.nss_not_known");
    // Then the management names, less the four already asked for.
    EXPECT_EQ(fields[95], "wlan.country_info.code");
    EXPECT_EQ(fields.back(), "wlan.wfa.ie.wme.acp.txop_limit_vo");
    EXPECT_EQ(ManagementFields::names.size(), 226u);
    EXPECT_TRUE(std::is_sorted(ManagementFields::names.begin(), ManagementFields::names.end()));
}

TEST(KnownFieldNames, TakesTheThirdPieceOfLinesWithAtLeastThree) {
    // A line is split at its tabs and the third piece is taken as it is. "F\t\t\tempty.third" has
    // an empty third piece, so the empty string joins the set and "empty.third" does not. The last
    // line counts without a newline.
    const auto known = knownFieldNames(
        "F\tTwo pieces only\n"
        "\n"
        "F\tThree\tthird.name\n"
        "F\tFive\tfive.name\tFT_UINT8\twlan\n"
        "F\t\t\tempty.third\n"
        "no tabs at all\n"
        "F\tLast line\tlast.name");
    EXPECT_EQ(known, (std::set<std::string, std::less<>>{"third.name", "five.name", "", "last.name"}));
}

TEST(MissingFields, SynonymsCountAsKnown) {
    // Starting from every required name means that only the names erased below can be reported.
    std::set<std::string, std::less<>> known(requiredTsharkFields().begin(), requiredTsharkFields().end());
    EXPECT_TRUE(missingFieldsAmong(known).empty());

    // This tshark knows only the other name of one synonym pair.
    known.erase("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_padding_delay");
    // Erasing and then inserting the second name leaves it known whether or not it was in the set
    // before; the first stays unknown.
    known.erase("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay");
    known.insert("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay");
    EXPECT_TRUE(missingFieldsAmong(known).empty());

    // Now neither name of the pair is known, so one can no longer stand in for the other and both
    // are reported.
    known.erase("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay");
    known.erase("wlan.ssid");
    known.erase("frame.number");
    // The result does not follow the order of erasing: wlan.ssid went before frame.number yet is
    // listed after it.
    EXPECT_EQ(missingFieldsAmong(known),
              (std::vector<std::string>{"frame.number",
                                        "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay",
                                        "wlan.eht.multi_link.common_info.eml_capabilities.emlsr_padding_delay",
                                        "wlan.ssid"}));
}

TEST(FirstNonEmptyLine, SkipsEmptyLinesAndKeepsTheLineWhole) {
    EXPECT_EQ(firstNonEmptyLine("\n\nTShark (Wireshark) 4.6.9.\n\nCopyright"), "TShark (Wireshark) 4.6.9.");
    // Spaces count as content and are not trimmed; only the line break is left out.
    EXPECT_EQ(firstNonEmptyLine("  spaced  \n"), "  spaced  ");
    EXPECT_EQ(firstNonEmptyLine("\n\n"), "");
    EXPECT_EQ(firstNonEmptyLine(""), "");
}

TEST_F(TsharkQueries, VersionLineIgnoresStatusAndStandardError) {
    // The output starts with a blank line, and the script also writes to standard error and exits
    // with 3. The version line is still returned, so an empty answer is the only sign of no
    // version.
    EXPECT_EQ(readTsharkVersion(script("v1", "printf '\\nTShark (Wireshark) 9.9.9.\\n\\nmore\\n'; echo oops >&2; exit 3\n")),
              "TShark (Wireshark) 9.9.9.");
    EXPECT_EQ(readTsharkVersion(script("v2", "exit 0\n")), "");
    // Octal 377 is the byte 0xFF, which is never valid in UTF-8, so it is decoded as the
    // replacement character U+FFFD.
    EXPECT_EQ(readTsharkVersion(script("v3", "printf 'T\\377\\n'\n")), "T\uFFFD");
    // "$*" joins the arguments with spaces, so the answer appears only if --version was the sole
    // argument.
    EXPECT_EQ(readTsharkVersion(script("v4", "[ \"$*\" = --version ] && echo asked-right\n")), "asked-right");
}

TEST_F(TsharkQueries, MissingFieldsAgainstAListing) {
    const std::vector<std::string> all(requiredTsharkFields().begin(), requiredTsharkFields().end());
    // Wrong arguments make the script exit with 9, and a nonzero status makes missingTsharkFields
    // throw, so the arguments are checked too.
    const auto knowsAll = script("all", "[ \"$*\" = '-G fields' ] || exit 9\ncat '" + listing(all) + "'\n");
    EXPECT_EQ(missingTsharkFields(knowsAll), std::vector<std::string>{});

    std::vector<std::string> some;
    for (const auto& name : all)
        if (name != "radiotap.u_sig.common.bw" && name != "wlan.ssid") some.push_back(name);
    // This rewrites listing.txt, which is fine because knowsAll has already been run.
    const auto knowsSome = script("some", "cat '" + listing(some) + "'\n");
    EXPECT_EQ(missingTsharkFields(knowsSome), (std::vector<std::string>{"radiotap.u_sig.common.bw", "wlan.ssid"}));
}

TEST_F(TsharkQueries, MissingFieldsFailsOnAStatus) {
    // The script prints a well-formed field line before failing, so the status must outweigh
    // usable output. Standard error is carried into the error whole, with its final newline.
    const auto failing = script("fail", "echo 'F\tx\tframe.number'\nprintf 'tshark: no listing\\n' >&2\nexit 1\n");
    try {
        missingTsharkFields(failing);
        ADD_FAILURE() << "a failed listing was accepted";
    } catch (const DecodeError& error) {
        EXPECT_EQ(error, DecodeError::tsharkFailed(1, "tshark: no listing\n"));
        EXPECT_STREQ(error.what(), "tshark failed with exit status 1: tshark: no listing\n");
    }
}

TEST_F(TsharkQueries, FrameDetailsArgumentsAndEnvironment) {
    // For frame 12, -c 12 ends the reading after twelve packets and the -Y filter keeps only the
    // twelfth, so the rest of a long capture is not read.
    EXPECT_EQ(frameDetailsArguments("/r/cap.pcap", 12),
              (std::vector<std::string>{"-n", "-r", "/r/cap.pcap", "-Y", "frame.number == 12", "-c", "12", "-V"}));
    // Every argument a line, then the environment tshark sees; the status does not matter.
    const auto echo = script("echo", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\necho \"HOME=$HOME\"\n"
                                     "echo \"CONFIG=$WIRESHARK_CONFIG_DIR\"\nexit 2\n");
    // c.pcap is never created: the script only echoes its arguments. Exit status 2 does not
    // discard the text, unlike in missingTsharkFields.
    EXPECT_EQ(frameDetails(root / "c.pcap", 3, echo),
              "-n\n-r\n" + (root / "c.pcap").string() +
                  "\n-Y\nframe.number == 3\n-c\n3\n-V\nHOME=/var/empty\nCONFIG=/var/empty\n");
}

TEST_F(TsharkQueries, ATsharkThatCannotStartFailsWithTheLaunchError) {
    // The folder is new and empty, so nothing can be started. This is kept apart from DecodeError,
    // which reports a tshark that ran and failed.
    const auto missing = (root / "no-tshark").string();
    EXPECT_THROW(readTsharkVersion(missing), ProcessLaunchError);
    EXPECT_THROW(missingTsharkFields(missing), ProcessLaunchError);
    EXPECT_THROW(frameDetails(root / "c.pcap", 1, missing), ProcessLaunchError);
}
