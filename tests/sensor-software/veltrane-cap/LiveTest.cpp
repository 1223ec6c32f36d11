// veltrane-cap capturing live from a TUN device of link type 803 in a network namespace of the
// test's own: the filter in the kernel, the cut lengths, the stats lines and the ways it ends.

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "TunRadiotap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace veltrane;
using namespace veltrane::captest;
using namespace veltrane::testkit;

namespace {

// Runs the capture program against a TUN device, feeds it frames and judges it by its status
// lines, its exit status and the pcap it leaves. The fixture isolates the network first and skips
// the test when that fails. The tests share an order: create the device, start the child, wait for
// its start line, then send, since frames sent earlier could be missed. They then wait for a
// status line that proves progress before they signal the child or read its files. A derived
// fixture adds a tiny file system to make writes fail.
class VeltraneCapLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = isolateNetwork()) GTEST_SKIP() << *why;
    }
};

// The frames of the kept-length table the kernel passes whole to user space: the ones whose FCS
// is good (a bad FCS is capped in user space) and whose headers can be read.
std::vector<KeptCase> liveCases() {
    // The selection goes by the text of the case name, so a new case with a bad FCS must have "bad
    // FCS" in its name to be left out here.
    std::vector<KeptCase> cases;
    for (auto& c : keptCases())
        if (c.kept && c.name.find("bad FCS") == std::string::npos) cases.push_back(std::move(c));
    return cases;
}

// Pairs of kept and original length, in file order, so that two captures can be compared without
// their timestamps.
std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths(const Pcap& pcap) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
    for (const auto& r : pcap.records) all.emplace_back(r.caplen, r.len);
    return all;
}

// Counters in status lines grow during a run, so the tests want the newest line. The result is
// empty when there is none.
std::string lastLine(const std::string& err, const char* first) {
    const auto lines = linesStarting(err, first);
    return lines.empty() ? std::string() : lines.back();
}

} // namespace

TEST_F(VeltraneCapLive, CutsInTheKernelAsFromAFile) {
    TunRadiotap tun("capA");
    const TempDir dir;
    const auto outPath = dir / "out.pcap";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Options options;
    options.stdoutFd = out;
    Child child({"-i", "capA", "-f", ""}, options);
    // The child has its own copy of the descriptor by now; the test reads the file later through
    // its path.
    close(out);
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    auto start = words(*lineStarting(child.err(), "start"));
    EXPECT_EQ(start["iface"], "capA");
    EXPECT_EQ(start["kernel_filter"], "yes");
    const auto listing = run({"-d"}).out;
    // The -d listing has one instruction per line, so its newline count must equal the number of
    // instructions the start line reports.
    EXPECT_EQ(start["insns"], std::to_string(std::count(listing.begin(), listing.end(), '\n'))) << child.err();
    // Asks with count because operator[] would insert the missing key.
    EXPECT_EQ(start.count("usb"), 0u);

    const auto cases = liveCases();
    for (const auto& c : cases) tun.send(c.packet);
    // The space at the end keeps a longer number from matching: "written=12 " is not found in
    // "written=120 ".
    const auto written = "written=" + std::to_string(cases.size()) + " ";
    // Stopping the child before this could lose frames still on their way through the kernel.
    ASSERT_TRUE(child.waitForErr(written)) << child.err();
    child.signal(SIGTERM);
    ASSERT_EQ(child.wait(), 0) << child.err();

    const auto err = child.err();
    auto end = words(lastLine(err, "end"));
    // Zero cuts in user space, although the output is checked for shortened frames below, means
    // that the kernel did the cutting.
    EXPECT_EQ(end["utrunc"], "0");
    EXPECT_EQ(end["bad"], "0");
    EXPECT_EQ(end["written"], std::to_string(cases.size()));
    auto stats = words(lastLine(err, "stats"));
    for (const char* key : {"ts", "recv", "drop", "ifdrop", "ifrx", "written", "utrunc", "bad"})
        EXPECT_EQ(stats.count(key), 1u) << key << " in " << lastLine(err, "stats");
    EXPECT_EQ(stats["ifrx"], std::to_string(cases.size()));

    const auto live = parsePcap(readFile(outPath));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->cut);
    // The same packets go through a file as the reference: live and offline must agree on both
    // lengths of every frame. The common time of 1.0 does no harm, as times are not compared.
    PcapWriter writer(PcapWriter::Options{.snaplen = 262144});
    for (const auto& c : cases) writer.add(1.0, c.packet);
    const auto in = dir / "in.pcap";
    writer.writeFile(in);
    const auto offline = parsePcap(run({"-r", in.string()}).out);
    ASSERT_TRUE(offline);
    EXPECT_EQ(lengths(*live), lengths(*offline));
    // Each kept record must be a plain prefix of the packet sent. The double bound avoids reading
    // past either list if the length check above has failed.
    for (std::size_t i = 0; i < live->records.size() && i < cases.size(); ++i)
        EXPECT_EQ(live->records[i].data, cases[i].packet.substr(0, live->records[i].caplen)) << cases[i].name;
}

TEST_F(VeltraneCapLive, WritesAStatsLineEachSecond) {
    TunRadiotap tun("capB");
    Options options;
    options.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Child child({"-i", "capB", "-f", "type data"}, options);
    close(*options.stdoutFd);
    ASSERT_TRUE(child.waitForErr("start "));
    const auto begin = std::chrono::steady_clock::now();
    // Three lines are enough to measure one full interval; the limit of 6 seconds ends the wait if
    // the lines stop coming.
    while (linesStarting(child.err(), "stats").size() < 3 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(6))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto lines = linesStarting(child.err(), "stats");
    ASSERT_GE(lines.size(), 3u) << child.err();
    const auto time = [](const std::string& line) { return std::stod(words(line)["ts"]); };
    // Compares the second and third lines, which leaves out the first one and whatever startup
    // delay it carries. Half a second of slack allows for a busy machine.
    EXPECT_NEAR(time(lines[2]) - time(lines[1]), 1.0, 0.5);
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(lastLine(child.err(), "end").empty());
}

TEST_F(VeltraneCapLive, EndsWhenTheReaderGoes) {
    TunRadiotap tun("capA");
    int pipeFds[2];
    // Close-on-exec keeps the child from inheriting the read end, which would hold the pipe open
    // after the test closes its own.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    Options options;
    options.stdoutFd = pipeFds[1];
    Child child({"-i", "capA"}, options);
    // Leaves the child as the holder of the write end.
    close(pipeFds[1]);
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    // The reader leaves after the start line, so the start itself succeeds and the frame sent next
    // is what meets a broken pipe.
    close(pipeFds[0]);
    tun.send(keptCases().front().packet);
    // A departed reader is a normal end: status 0, an end line and no write error in the output.
    EXPECT_EQ(child.wait(), 0) << child.err();
    EXPECT_FALSE(lastLine(child.err(), "end").empty()) << child.err();
    EXPECT_EQ(child.err().find("writing pcap"), std::string::npos) << child.err();
}

TEST_F(VeltraneCapLive, EndsWhenTheInterfaceIsGone) {
    TunRadiotap tun("capA");
    Options options;
    options.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Child child({"-i", "capA"}, options);
    close(*options.stdoutFd);
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    tun.remove();
    // Unlike a departed reader, a lost interface counts as a failure, yet the end line with its
    // totals must still appear.
    EXPECT_EQ(child.wait(), 1) << child.err();
    EXPECT_NE(child.err().find("veltrane-cap: capA: the interface is gone"), std::string::npos) << child.err();
    EXPECT_FALSE(lastLine(child.err(), "end").empty());
}

TEST_F(VeltraneCapLive, KeepsAWholeFileUpToItsLastSecond) {
    TunRadiotap tun("capA");
    const TempDir dir;
    Child child({"-i", "capA", "-w", dir.path().string(), "-G", "3600"});
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    std::vector<std::filesystem::path> parts;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) parts.push_back(entry.path());
    // Stops here unless there is exactly one file, since parts[0] is used from now on.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].extension(), ".part");
    EXPECT_EQ(parts[0].filename().string().rfind("capA-", 0), 0u);
    // 24 bytes is the size of the classic pcap file header.
    EXPECT_EQ(readFile(parts[0]).size(), 24u) << "the header is there before any frame";

    const auto cases = liveCases();
    for (const auto& c : cases) tun.send(c.packet);
    ASSERT_TRUE(child.waitForErr("written=" + std::to_string(cases.size()) + " ")) << child.err();
    // The stats line after the one that counted the frames comes after the sync that kept them.
    const auto counted = linesStarting(child.err(), "stats").size();
    const auto begin = std::chrono::steady_clock::now();
    // Waits for two further stats lines: with 3 counted, the loop goes on until there are 5. The
    // time limit keeps a silent child from hanging the test.
    while (linesStarting(child.err(), "stats").size() <= counted + 1 &&
           std::chrono::steady_clock::now() - begin < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL cannot be caught, so the child gets no chance to flush, rename or report. What is
    // read below is what it had already put in the file.
    child.signal(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);

    // The file still has its .part name because nothing could rename it after the kill.
    const auto file = parsePcap(readFile(parts[0]));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->cut);
    EXPECT_EQ(file->records.size(), cases.size());
}

TEST_F(VeltraneCapLive, ClosesAFileWhosePeriodRanOutWithoutWaitingForAFrame) {
    TunRadiotap tun("capA");
    const TempDir dir;
    Child child({"-i", "capA", "-w", dir.path().string(), "-G", "1"});
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    const auto cases = liveCases();
    for (const auto& c : cases) tun.send(c.packet);
    // No frame is sent after the batch, so this line can come only from the period running out,
    // not from a later frame that starts a new file.
    ASSERT_TRUE(child.waitForErr("file name=capA-", 5)) << child.err();
    child.signal(SIGTERM);
    ASSERT_EQ(child.wait(), 0) << child.err();

    const auto line = words(*lineStarting(child.err(), "file"));
    EXPECT_EQ(line.at("frames"), std::to_string(cases.size()));
    // The name on the status line is relative to the folder given with -w.
    const auto file = parsePcap(readFile(dir / line.at("name")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->records.size(), cases.size());
    // The next file had no frames when the capture ended, so it is gone.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++left;
    EXPECT_EQ(left, 1u);
}

// A card that fills: a small tmpfs of the test's own mount namespace as the folder.
class VeltraneCapFullCard : public VeltraneCapLive {
protected:
    void SetUp() override {
        VeltraneCapLive::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the mount
        // would go ahead outside an isolated namespace.
        if (IsSkipped()) return;
        // The mount covers the temporary folder, so the 64 KiB limit applies to whatever the child
        // writes there.
        ASSERT_EQ(mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    }
    void TearDown() override {
        // Has to come before the dir member is destroyed, which removes the folder. The detaching
        // unmount works even while something still has a file open.
        if (!IsSkipped()) umount2(dir.path().c_str(), MNT_DETACH);
    }
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) all.push_back(entry.path());
        return all;
    }
    const TempDir dir;
};

TEST_F(VeltraneCapFullCard, AFileWhoseWritesFailedKeepsItsWholeRecordsOnlyAndCountsThem) {
    TunRadiotap tun("capA");
    Child child({"-i", "capA", "-w", dir.path().string(), "-G", "3600"});
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    const auto cases = liveCases();
    // Some frames a second's sync has kept, then more than the card holds.
    for (const auto& c : cases) tun.send(c.packet);
    ASSERT_TRUE(child.waitForErr("written=" + std::to_string(cases.size()) + " ")) << child.err();
    const auto counted = linesStarting(child.err(), "stats").size();
    ASSERT_TRUE(child.waitForErr("stats", 3));
    while (linesStarting(child.err(), "stats").size() <= counted + 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A timeout of 0 just checks the text so far, so sending goes on until the error shows. The
    // 400 rounds bound the loop if the card never fills.
    for (int round = 0; round < 400 && !child.waitForErr("No space left", 0); ++round)
        for (const auto& c : cases) tun.send(c.packet);
    EXPECT_EQ(child.wait(), 1) << child.err();
    EXPECT_NE(child.err().find("No space left on device"), std::string::npos) << child.err();

    const auto left = files();
    ASSERT_EQ(left.size(), 1u) << "the open file is kept or gone, never left as a part";
    // After a failed write the file is still finished under its final extension, unlike after a
    // kill, where it stays a .part.
    EXPECT_EQ(left[0].extension(), ".pcap");
    const auto file = parsePcap(readFile(left[0]));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->cut) << "no record cut by the failed write";
    const auto line = words(*lineStarting(child.err(), "file"));
    EXPECT_EQ(line.at("name"), left[0].filename().string());
    // The reported count must match the records really in the file, not the frames that were taken
    // in before the write failed.
    EXPECT_EQ(line.at("frames"), std::to_string(file->records.size()));
    // The first batch was written before the card filled, so at least those frames must survive.
    EXPECT_GE(file->records.size(), cases.size());
}

TEST_F(VeltraneCapFullCard, AFileWithoutItsHeaderIsRemoved) {
    // The card full before the capture starts: its first file gets a name but no header.
    {
        const int fill = open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fill, 0);
        const std::string block(4096, 'x');
        // Writes 4 KiB blocks until the file system takes no more; the 64 KiB mount holds at most
        // 16 of them.
        while (write(fill, block.data(), block.size()) > 0) {
        }
        close(fill);
    }
    TunRadiotap tun("capA");
    const auto ran = run({"-i", "capA", "-w", dir.path().string(), "-G", "60"});
    EXPECT_EQ(ran.status, 1) << ran.err;
    const auto left = files();
    ASSERT_EQ(left.size(), 1u);
    // The filler alone remains, so neither an empty .part nor a .pcap without a header was left
    // behind.
    EXPECT_EQ(left[0].filename(), "filler");
}

// A step of the time of day back (an NTP correction after a boot without the network) under the
// capture: its file still closes when its period has run, not once the clock has caught up.
TEST_F(VeltraneCapLive, AFileClosesAtItsPeriodAfterTheTimeOfDayStepsBack) {
    TunRadiotap tun("capA");
    const TempDir dir;
    // A folder of its own keeps the step file out of the capture folder.
    const TempDir clock;
    const auto step = clock / "step";
    writeFile(step, "0\n");
    // Only the child runs under the shim.
    setenv("CLOCK_STEP_FILE", step.c_str(), 1);
    // The preload and its step file are set just before the child starts and cleared right after,
    // so later children of this process run with the normal clock.
    setenv("LD_PRELOAD", VELTRANE_CLOCK_STEP, 1);
    // A sanitized capture program finds the shim before the sanitizer's runtime, which is meant.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    // Copies the value, since the setenv below may invalidate the pointer that getenv returned.
    const std::string options = sanitizer ? sanitizer : "";
    // Appends to existing options with a colon: "a=1" becomes "a=1:verify_asan_link_order=0".
    // Afterwards the old value is put back, or the variable is unset if there was none.
    setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    Child child({"-i", "capA", "-w", dir.path().string(), "-G", "2"});
    if (sanitizer)
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    unsetenv("LD_PRELOAD");
    unsetenv("CLOCK_STEP_FILE");
    ASSERT_TRUE(child.waitForErr("start ")) << child.err();
    const auto cases = liveCases();
    for (const auto& c : cases) tun.send(c.packet);
    ASSERT_TRUE(child.waitForErr("written=" + std::to_string(cases.size()) + " ")) << child.err();
    writeFile(step, "-600\n");
    // The period is 2 seconds and the clock now runs 600 behind. A deadline by time of day would
    // come about ten minutes late, far beyond these 6 seconds.
    EXPECT_TRUE(child.waitForErr("file name=capA-", 6)) << child.err();
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0) << child.err();
}
