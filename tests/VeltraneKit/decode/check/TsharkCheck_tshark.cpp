/*
 * Runs the check against real tshark executables, where the decode results themselves matter.
 * Shell wrappers around the pinned build make visible what the check does: one logs each start,
 * another withholds decoded output until its input has ended. Other tests edit a copy of the
 * stored reference, so that a correct tshark appears to differ in known places. Results are cached
 * within the process, so the number of starts is part of what is tested.
 */
#include "decode/check/DecodeComparison.hpp"
#include "decode/check/TsharkCheck.hpp"

#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

using namespace veltrane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class TsharkCheckWithTshark : public ::testing::Test {
protected:
    void SetUp() override { folder = checktest::freshFolder("tshark"); }
    void TearDown() override { fs::remove_all(folder); }

    // The arguments of every start of the wrapper, one line each.
    std::vector<std::string> starts() const {
        // If the wrapper has not run yet there is no log, and the result is an empty list. Each
        // start gives one line because the script joins its arguments with spaces.
        std::ifstream log(folder / "starts");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    fs::path folder;
};

} // namespace

// A wrapper that notes each start and runs the real tshark: the cache is seen from outside.
TEST_F(TsharkCheckWithTshark, ThePinnedBuildPassesOnceForTheWholeProcess) {
    // The macro declares tshark, the path that the wrapper script below hands its arguments to.
    REQUIRE_PINNED_TSHARK(tshark);
    const auto wrapper = checktest::writeScript(
        folder / "tshark", "echo \"$*\" >> '" + (folder / "starts").string() + "'\nexec '" + tshark + "' \"$@\"\n");

    // Two windows asking at once share one check.
    auto first = std::async(std::launch::async, [&] { return TsharkCheck::run(wrapper); });
    // The async policy puts each call on its own thread. Without it the library may defer a call
    // until get(), and the two checks would run one after the other without ever meeting.
    auto second = std::async(std::launch::async, [&] { return TsharkCheck::run(wrapper); });
    const auto check = first.get();
    EXPECT_EQ(second.get(), check);
    EXPECT_EQ(check.problem(), std::nullopt) << check.summary();
    EXPECT_EQ(check.summary(), "tshark 4.6.9 at " + wrapper);
    EXPECT_EQ(check.reference, "TShark (Wireshark) 4.6.9.");

    // The log is copied here so that the starts made by the later check can be told apart from
    // these.
    const auto before = starts();
    const auto listings = std::count(before.begin(), before.end(), "-G fields");
    EXPECT_EQ(listings, 1) << "one field listing for both callers";
    // Each caller asks for the version itself, which gives two starts. The listing and the two
    // decodes are shared, for five in all instead of eight.
    EXPECT_EQ(before.size(), 2u + 1u + 2u) << "two version queries, the listing and the two decodes";

    EXPECT_EQ(TsharkCheck::run(wrapper), check);
    const auto after = starts();
    // Compares just the lines added since the copy was taken. The version is still asked each
    // time, while the listing and decodes come from the cache.
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
              std::vector<std::string>{"--version"})
        << "a second check asks only for the version";
}

// The settings window names no path: the check looks tshark up as the decoder does.
TEST_F(TsharkCheckWithTshark, WithoutAPathTheDecodersTsharkIsChecked) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto located = locateTshark();
    ASSERT_TRUE(located.has_value());
    const auto check = TsharkCheck::run();
    EXPECT_EQ(check.path, located);
    // The lookup may find a different tshark from the pinned one, whose version this test can't
    // know, so the text is compared only when they are the same.
    if (*located == tshark) {
        EXPECT_EQ(check.summary(), "tshark 4.6.9 at " + tshark);
    }
}

TEST_F(TsharkCheckWithTshark, DebiansBuildIsTooOld) {
    const std::string tshark = "/usr/bin/tshark";
    if (::access(tshark.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tshark << " (tools/install-deps installs it)";
    const auto check = TsharkCheck::run(tshark);
    // A later Debian release may install another version at this path, and the expected text would
    // then be wrong. An executable that gives no version line is skipped too.
    if (!check.versionLine || !check.versionLine->starts_with("TShark (Wireshark) 4.0.17"))
        GTEST_SKIP() << tshark << " is not the 4.0.17 build this test is about";
    EXPECT_EQ(check.summary(), "tshark 4.0.17 is too old: the decoder needs 4.6.");
    // The missing list is empty because the fields were not asked for, not because this build has
    // them all.
    EXPECT_TRUE(check.missing.empty()) << "too old: nothing further is asked";
}

// A tshark that decodes right but only once its input has ended.
TEST_F(TsharkCheckWithTshark, OutputHeldUntilTheInputEndsIsNamed) {
    REQUIRE_PINNED_TSHARK(tshark);
    // Version and listing queries pass straight through, so the check gets as far as decoding. For
    // a decode the script first stores its whole input, then runs tshark on the copy, and keeps
    // tshark's exit status past the removal of the copy.
    const auto holding = checktest::writeScript(
        folder / "tshark", "case \"$1\" in --version|-G) exec '" + tshark +
                               "' \"$@\";; esac\nheld=$(mktemp)\ncat > \"$held\"\n'" + tshark +
                               "' \"$@\" < \"$held\"\nstatus=$?\nrm -f \"$held\"\nexit $status\n");
    const auto started = std::chrono::steady_clock::now();
    // The wait is sure to run out in the decodes, so the patience is set to 500 ms to keep the
    // test short.
    const auto check = TsharkCheck::run(holding, std::nullopt, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // Both decodes go through the withholding branch, so both are named, in the order the summary
    // lists them.
    EXPECT_EQ(check.heldBack, (std::vector<std::string>{"the field list", "the management frames' JSON"}));
    EXPECT_EQ(check.differences, std::vector<DecodeCheck::Difference>{}) << "the held output is still compared";
    EXPECT_EQ(check.summary(),
              "tshark 4.6.9 holds the field list and the management frames' JSON back while its input is open: a "
              "live session would wait.");
}

// Reads in binary so that the text can be edited and written back with its other bytes unchanged.
// A file that can't be opened gives an empty string, which the searches below would then report.
static std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A reference whose stored outputs were edited: the pinned tshark now differs from it in frame 1's
// SSID and frame 3's antenna signal.
TEST_F(TsharkCheckWithTshark, AnEditedReferenceGivesTheDifferingFramesAndFields) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto source = checktest::referenceFolder();
    // The fields file is left out because an edited one is written below.
    for (const auto* name : {"reference.pcap", "reference-management.json", "reference-tshark.txt"})
        fs::copy_file(source / name, folder / name);

    // The lines are keyed by frame number, so at(3) is frame 3 and throws if the reference has no
    // such frame. The reference to it makes the edit land in the map that is written out again.
    auto fields = DecodeCheck::lines(fileText(source / "reference-fields.txt"));
    auto& probe = fields.at(3);
    const auto signal = probe.find("\t-61\t-61\t");
    ASSERT_NE(signal, std::string::npos) << probe;
    // The nine characters are three tabs and two values of three characters. Only the second -61
    // becomes -70, so a single field of the frame differs.
    probe.replace(signal, 9, "\t-61\t-70\t");
    {
        // The block closes the file before the folder is read.
        std::ofstream out(folder / "reference-fields.txt", std::ios::binary);
        for (const auto& [frame, line] : fields) out << line << '\n';
    }
    auto json = fileText(source / "reference-management.json");
    // The first match belongs to frame 1. Only its last byte is changed, from 65 to 66, so the
    // JSON stays well formed and the length stays the same.
    const std::string ssid = "\"wlan.ssid\": \"52:65:66:65:72:65:6e:63:65\"";
    const auto at = json.find(ssid);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, ssid.size(), "\"wlan.ssid\": \"52:65:66:65:72:65:6e:63:66\"");
    std::ofstream(folder / "reference-management.json", std::ios::binary) << json;

    const auto reference = DecodeCheck::Reference::read(folder);
    const std::vector<DecodeCheck::Difference> expected{{1, {"wlan.ssid"}}, {3, {"radiotap.dbm_antsignal"}}};
    // The second member of the outcome lists output held back, which is empty here: the only
    // findings are the two edits.
    EXPECT_EQ(DecodeCheck::check(reference, tshark), (DecodeCheck::Outcome{expected, {}}));

    // Passing the edited reference makes the check compare with it, and the same differences must
    // reach the summary.
    const auto check = TsharkCheck::run(tshark, reference);
    EXPECT_EQ(check.differences, expected);
    // Both versions read 4.6.9 because the version file was copied unchanged, although the stored
    // outputs were not.
    EXPECT_EQ(check.summary(), "tshark 4.6.9 decodes the reference capture otherwise than tshark 4.6.9: frame 1 "
                               "(wlan.ssid), frame 3 (radiotap.dbm_antsignal).");
}
