/*
 * Compares the pcapng writer's output with blocks spelled out in hex, and checks how a file is
 * replaced as a whole. The writer begins with section and interface blocks, takes packets through
 * append and refuses values that its fields cannot hold. An atomic write fills a temporary beside
 * the target and then puts it in the target's place. The tests look for leftover temporaries after
 * success, failure, a crash and a closed gate.
 */
#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/PcapngWriter.hpp"

#include "kit/Bytes.hpp"
#include "kit/Capture.hpp"
#include "kit/HangGuard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>
#include <fstream>
#include <sstream>

namespace veltrane {
namespace {

using testkit::hex;

// A block's length stands at both ends and counts the whole block, with texts padded to 4 bytes.
// The comment hello adds 4 bytes of option header and 8 of text, taking the section from 32 to 44.
// An empty comment is still written, as an option of length 0.
TEST(PcapngWriter, SectionAndInterfaceBytes) {
    struct Case {
        const char* name;
        std::optional<std::string> comment;
        std::vector<PcapngWriter::Interface> interfaces;
        const char* bytes;
    };
    // A case that starts with + stands for this section without a comment, followed by the
    // interface block it spells out.
    const char* section = "0a0d0d0a 20000000 4d3c2b1a 0100 0000 ffffffff ffffffff";
    const std::vector<Case> cases{
        {"no comment", {}, {}, "0a0d0d0a 20000000 4d3c2b1a 0100 0000 ffffffff ffffffff 00000000 20000000"},
        {"empty comment", std::string(), {},
         "0a0d0d0a 24000000 4d3c2b1a 0100 0000 ffffffff ffffffff 0100 0000 00000000 24000000"},
        {"comment of 5 bytes", std::string("hello"), {},
         "0a0d0d0a 2c000000 4d3c2b1a 0100 0000 ffffffff ffffffff 0100 0500 68656c6c6f000000 00000000 2c000000"},
        {"empty name, 5-byte description", {}, {{"", 127, std::string("radio")}},
         "+ 01000000 30000000 7f00 0000 00000400 0200 0000 0300 0500 726164696f000000 0900 0100 09000000 00000000 "
         "30000000"},
        {"name, no description", {}, {{"capA", 105, {}}},
         "+ 01000000 28000000 6900 0000 00000400 0200 0400 63617041 0900 0100 09000000 00000000 28000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.bytes;
        if (expected.starts_with("+ "))
            expected = std::string(section) + " 00000000 20000000" + expected.substr(1);
        EXPECT_EQ(testkit::toHex(PcapngWriter::header(c.comment, c.interfaces).data()), testkit::toHex(hex(expected)));
    }
}

TEST(PcapngWriter, EnhancedPacketBlocks) {
    auto writer = PcapngWriter::header({}, {{"a", 127, {}}, {"b", 127, {}}});
    const auto start = writer.data().size();
    // The 64-bit time is stored as two words, high one first, each little-endian. The single data
    // byte is padded to 4, which makes 28 + 4 + 4 = 36 bytes, while the captured length stays 1.
    // The original length 300 is 0x12c.
    writer.append(1, 0x0000'0001'0000'0002ull, 300, "x");
    EXPECT_EQ(testkit::toHex(writer.data().substr(start)),
              testkit::toHex(hex("06000000 24000000 01000000 01000000 02000000 01000000 2c010000 78000000 24000000")));
    writer.append(0, 5, 4, "wxyz");
    EXPECT_EQ(writer.data().size(), start + 36 + 36);
}

// Option lengths and link types have 16 bits, so 65,535 is the largest that fits; packet lengths
// have 32. A value trimmed to its field would give a readable file with false content, hence the
// error.
TEST(PcapngWriter, RefusesValuesItCannotWriteTruthfully) {
    EXPECT_THROW(PcapngWriter::header(std::string(65'536, 'c'), {}), PcapngLimitError);
    EXPECT_NO_THROW(PcapngWriter::header(std::string(65'535, 'c'), {}));
    EXPECT_THROW(PcapngWriter::header({}, {{"a", 65'536, {}}}), PcapngLimitError);
    EXPECT_THROW(PcapngWriter::header({}, {{"a", -1, {}}}), PcapngLimitError);
    EXPECT_THROW(PcapngWriter::header({}, {{std::string(70'000, 'n'), 127, {}}}), PcapngLimitError);
    auto writer = PcapngWriter::header({}, {{"a", 127, {}}});
    const auto before = writer.data();
    EXPECT_THROW(writer.append(1, 0, 1, "x"), PcapngLimitError);
    EXPECT_THROW(writer.append(-1, 0, 1, "x"), PcapngLimitError);
    EXPECT_THROW(writer.append(0, 0, 0x1'0000'0000, "x"), PcapngLimitError);
    // A refused packet leaves no part of a block behind, so the writer's bytes still form a valid
    // file.
    EXPECT_EQ(writer.data(), before);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheTargetAlone) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("veltrane-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto target = folder / "capture.pcapng";
    testkit::writeFile(target, "old");
    auto writer = PcapngWriter::header(std::string("c"), {{"a", 127, {}}});
    writer.append(0, 1, 1, "x");
    writer.write(target);
    EXPECT_EQ(contents(target), writer.data());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // A target that is a folder cannot be replaced: the error names it and nothing is left behind.
    std::filesystem::create_directories(folder / "taken");
    EXPECT_THROW(writeFileAtomically(folder / "taken", "new"), FileWriteError);
    EXPECT_THROW(writeFileAtomically(folder / "no-such-folder" / "f", "new"), FileWriteError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    std::filesystem::remove_all(folder);
}

TEST(AtomicFile, TemporariesACrashLeftAreRemovedAndOnesBeingWrittenStay) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("veltrane-atomic-stale-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto target = folder / "report.md";
    // A temporary has its target's name, then .tmp- and 16 lowercase hex digits. Each name in
    // others differs for report.md: too few digits, another target, uppercase digits, or no suffix
    // at all.
    const std::vector<std::string> stale{"report.md.tmp-0123456789abcdef", "report.md.tmp-fedcba9876543210"};
    const std::vector<std::string> others{"report.md.tmp-0123", "capture.pcapng.tmp-0123456789abcdef",
                                          "report.md.tmp-0123456789ABCDEF", "report.md"};
    for (const auto& name : stale) testkit::writeFile(folder / name, "cut short");
    for (const auto& name : others) testkit::writeFile(folder / name, "kept");
    // Another writer's, still being written: it holds the lock.
    const auto busy = folder / "report.md.tmp-00000000000000ff";
    const int held = ::open(busy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    // flock ties the lock to this opening of the file and not to the process, so it holds off the
    // write below although both run in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    writeFileAtomically(target, "new");
    EXPECT_EQ(contents(target), "new");
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const auto& name : others) {
        if (name != "report.md") {
            EXPECT_EQ(contents(folder / name), "kept") << name;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(busy));
    ::close(held);
    // Closing the descriptor released the lock, so this write can take the file for a leftover and
    // remove it.
    writeFileAtomically(target, "newer");
    EXPECT_FALSE(std::filesystem::exists(busy)) << "stale once its writer is gone";
    // The four are the names in others, with report.md as the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4) << "no temporary of its own left";
    std::filesystem::remove_all(folder);
}

// A write through the gate held while it writes, as a slow disk holds it, when the gate closes (a
// quit past its bound): its temporary is gone at once, before the writer's thread has done anything
// more, and the write then places nothing. A write after the close leaves nothing either; after a
// reopen one writes as before, with no temporary left.
TEST(AtomicFile, AClosedGateLeavesTheTargetAsItWasAndNoTemporary) {
    const testkit::HangGuard guard("a write through the gate");
    const auto folder = std::filesystem::temp_directory_path() /
                        ("veltrane-atomic-gate-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto target = folder / "diagnostics.txt";
    testkit::writeFile(target, "earlier");
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    };
    // The gate and the promises come before the future: a future from std::async waits for its
    // task when destroyed, and the task uses them until it ends.
    TemporaryGate gate;
    std::promise<void> writing, released;
    // A deferred task would not start until get(), and the wait for writing would never end, so
    // launch::async is required.
    auto written = std::async(std::launch::async, [&] {
        writeFileAtomically(target, [&](const std::function<void(std::string_view)>& sink) {
            sink("half of it");
            writing.set_value();
            // Keeps the write in progress, its temporary half filled, until the test has closed
            // the gate.
            released.get_future().wait();
            sink(" and the rest");
        }, gate);
    });
    writing.get_future().wait();
    ASSERT_EQ(names().size(), 2u) << "the temporary is beside the target while it is written";
    gate.close();
    EXPECT_EQ(names(), std::set<std::string>{"diagnostics.txt"}) << "the close left the temporary";
    released.set_value();
    EXPECT_THROW(written.get(), CancellationError);
    EXPECT_EQ(contents(target), "earlier");
    EXPECT_EQ(names(), std::set<std::string>{"diagnostics.txt"});

    // This target does not exist yet, so the names checked next would show either a new target or
    // a temporary.
    EXPECT_THROW(writeFileAtomically(folder / "later.txt", "new", gate), CancellationError);
    EXPECT_EQ(names(), std::set<std::string>{"diagnostics.txt"});

    gate.reopen();
    writeFileAtomically(target, "new", gate);
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(names(), std::set<std::string>{"diagnostics.txt"});
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace veltrane
