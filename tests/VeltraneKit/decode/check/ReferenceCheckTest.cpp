/*
 * Checks how a reference decode is read and how tshark children are run against a capture. The
 * counter is fed chunks by hand. The other tests work in a folder of their own, where small shell
 * scripts take the place of tshark, so each timing and exit status is chosen by the test. A run
 * feeds the capture to the child, keeps the child's input open until the counter is satisfied or
 * patience runs out, then collects the output. The time limits asserted are shorter than the
 * patience given, so passing them shows that the wait was cut short.
 */
#include "decode/check/ReferenceCheck.hpp"

#include "decode/DecodeError.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace veltrane;
using namespace veltrane::DecodeCheck;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DecodeCheckCount, CountsLinesAcrossChunks) {
    Count count(3, false);
    EXPECT_FALSE(count.add("1\ta\n2\t"));
    EXPECT_FALSE(count.add("b"));
    EXPECT_FALSE(count.reached());
    EXPECT_TRUE(count.add("\n3\tc\n"));
    EXPECT_TRUE(count.reached());
}

// With the second argument true, closed packet objects of a JSON array are counted instead of
// lines. The first chunk closes one packet and opens the next, and the last chunk closes the
// second.
TEST(DecodeCheckCount, CountsPacketsAsTheyClose) {
    Count count(2, true);
    EXPECT_FALSE(count.add("[\n  {\n    \"a\": 1\n  },\n  {\n"));
    EXPECT_FALSE(count.add("    \"b\": 2\n"));
    EXPECT_TRUE(count.add("  }\n]\n"));
}

namespace {

class DecodeCheckFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = checktest::freshFolder("reference"); }
    void TearDown() override { fs::remove_all(folder); }
    // Binary mode keeps bytes such as \r\n as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a test reads it.
    void write(const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    fs::path folder;
};

} // namespace

TEST_F(DecodeCheckFiles, AReferenceFolderReadsWithItsVersionLineTrimmed) {
    write("reference-fields.txt", "1\tx\n");
    write("reference-management.json", "[\n]\n");
    // The blank first line, the carriage return and the extra newline must all go, because the
    // version line is compared as a whole.
    write("reference-tshark.txt", " \nTShark (Wireshark) 4.6.9.\r\n\n");
    const auto reference = Reference::read(folder);
    // No reference.pcap was written: reading the folder only forms its path, and the capture is
    // opened when a run needs it.
    EXPECT_EQ(reference.pcap, folder / "reference.pcap");
    EXPECT_EQ(reference.expected, (Output{"1\tx\n", "[\n]\n"}));
    EXPECT_EQ(reference.tshark, "TShark (Wireshark) 4.6.9.");
}

TEST_F(DecodeCheckFiles, AMissingVersionFileFailsTheRead) {
    write("reference-fields.txt", "1\tx\n");
    write("reference-management.json", "[\n]\n");
    try {
        Reference::read(folder);
        FAIL() << "read without reference-tshark.txt";
    } catch (const FileReadError& error) {
        // The other two files exist, so the message has to name the one that is absent for the
        // reader to know which to restore.
        EXPECT_NE(std::string(error.what()).find("reference-tshark.txt"), std::string::npos) << error.what();
    }
}

// Stand-ins for tshark: one that answers line by line while its input is open, one that says
// nothing until its input ends, and one that fails.
TEST_F(DecodeCheckFiles, ARunTellsWhetherTheOutputCameWhileTheInputWasOpen) {
    // Both scripts drain their input with cat, so they stay alive until it is closed. They differ
    // in whether the two lines come before or after that. The doubled backslashes leave the
    // escapes for the shell's printf.
    const auto eager = checktest::writeScript(folder / "eager", "printf '1\\ta\\n2\\tb\\n'\ncat >/dev/null\n");
    const auto holding = checktest::writeScript(folder / "holding", "cat >/dev/null\nprintf '1\\ta\\n2\\tb\\n'\n");
    const auto started = std::chrono::steady_clock::now();
    // The counter asks for two lines and the script prints two at once, so the run should return
    // long before its 10 s patience is over.
    const auto answered = runHoldingInput("pcap bytes", {}, eager, 10s, std::make_shared<Count>(2, false));
    EXPECT_TRUE(answered.handedOut);
    EXPECT_EQ(answered.output, "1\ta\n2\tb\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "a tshark that answers costs no waiting";

    // Nothing can arrive while the input is open, so this wait runs its full length; 300 ms keeps
    // the test quick. Closing the input then releases the script's output.
    const auto held = runHoldingInput("pcap bytes", {}, holding, 300ms, std::make_shared<Count>(2, false));
    EXPECT_FALSE(held.handedOut);
    EXPECT_EQ(held.output, "1\ta\n2\tb\n") << "the whole output is still collected";
}

TEST_F(DecodeCheckFiles, AChildThatEndsEarlyEndsTheWait) {
    // One line is printed where two are awaited, and the script exits without reading its input.
    // The target can't be reached, so the child's end has to finish the wait.
    const auto early = checktest::writeScript(folder / "early", "printf '1\\ta\\n'\n");
    const auto started = std::chrono::steady_clock::now();
    const auto result = runHoldingInput("pcap bytes", {}, early, 10s, std::make_shared<Count>(2, false));
    EXPECT_FALSE(result.handedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(DecodeCheckFiles, AFailingFieldsRunStopsTheJSONRunAndIsTheError) {
    write("reference.pcap", "pcap bytes");
    // The fields run (the one with "fields" among its arguments) fails at once; the JSON run
    // would hold its input for the whole patience.
    const auto tshark = checktest::writeScript(
        folder / "tshark",
        "case \"$*\" in *fields*) echo 'no such field' >&2; exit 2;; esac\ncat >/dev/null\nexec sleep 30\n");
    // The script's sleep outlasts both the patience and the limit below, so closing the JSON run's
    // input would not end it in time. It is started with exec and so is the child process itself,
    // not a grandchild that could outlive it.
    const auto started = std::chrono::steady_clock::now();
    try {
        run(folder / "reference.pcap", tshark, Output{"1\n", "[\n  {\n  }\n]\n"}, 20s);
        FAIL() << "the fields run failed";
    } catch (const DecodeError& error) {
        // The error carries the exit status and stderr text of the fields run, not whatever the
        // stopped JSON run ended with.
        EXPECT_EQ(error, DecodeError::tsharkFailed(2, "no such field"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(DecodeCheckFiles, AnUnreadableCaptureFailsBeforeAnyChildStarts) {
    const auto marker = folder / "started";
    // The script does nothing but create the marker, so the marker's absence shows that no child
    // ran.
    const auto tshark = checktest::writeScript(folder / "tshark", "touch '" + marker.string() + "'\n");
    EXPECT_THROW(run(folder / "absent.pcap", tshark, Output{}, 1s), FileReadError);
    EXPECT_FALSE(fs::exists(marker));
}
