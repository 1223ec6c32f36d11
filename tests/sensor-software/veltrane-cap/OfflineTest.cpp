// veltrane-cap reading capture files: the kept lengths, the filter against libpcap's own
// verdict, the limits, the files of -w and the command line.

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "sensor/CaptureFilter.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace veltrane;
using namespace veltrane::captest;
using namespace veltrane::testkit;

namespace {

// Runs the capture program on files the tests write and checks the pcap, the status lines, the
// messages and the exit status. Most tests build packets with a writer, pass them through a small
// helper that stores the input and calls the program with -r, then parse standard output or the
// files of -w. Counters are read from the start, file and end lines on standard error. Exit status
// 2 stands for a wrong command line and 1 for a failure at work, and the tests keep the two apart.
Result readCapture(const TempDir& dir, const Bytes& capture, std::vector<std::string> extra = {}) {
    const auto in = dir / "in.pcap";
    testkit::writeFile(in, capture);
    std::vector<std::string> args{"-r", in.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

// Returns -1 when the line or the key is missing, so a check for 0 fails on an absent counter
// instead of passing by accident.
std::int64_t counter(const std::string& err, const char* line, const char* key) {
    const auto found = lineStarting(err, line);
    if (!found) return -1;
    const auto all = words(*found);
    const auto it = all.find(key);
    return it == all.end() ? -1 : std::stoll(it->second);
}

Options programOptions(const std::string& program) {
    Options options;
    options.program = program;
    return options;
}

} // namespace

TEST(VeltraneCapOffline, KeepsEachFrameToItsLength) {
    const TempDir dir;
    const auto cases = keptCases();
    const auto result = readCapture(dir, keptCapture(cases));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto pcap = parsePcap(result.out);
    ASSERT_TRUE(pcap);
    // The magic number of a pcap file with nanosecond timestamps, which is why the times below can
    // be compared exactly.
    EXPECT_EQ(pcap->magic, 0xa1b23c4du);
    EXPECT_EQ(pcap->snaplen, 262144u);
    // 127 is the link type of 802.11 frames with a radiotap header.
    EXPECT_EQ(pcap->linkType, 127u);
    EXPECT_FALSE(pcap->cut);

    std::int64_t bad = 0, cut = 0;
    // Index of the next unread record. It moves on for kept frames alone, so it falls behind i
    // with each frame that is dropped.
    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Has to repeat the times keptCapture gives its packets, one millisecond apart: the time
        // is what ties a record to its case, so case 2 is looked for at 1000.002 s.
        const auto time = Timestamp::fromSeconds(1000.0 + 0.001 * double(i));
        const auto ns = time.seconds * 1'000'000'000 + time.nanoseconds;
        // When a frame is dropped, the next record belongs to a later case and has another time,
        // so this is false.
        const bool present = next < pcap->records.size() && pcap->records[next].nanoseconds == ns;
        if (!c.kept) {
            ++bad;
            EXPECT_FALSE(present);
            continue;
        }
        ASSERT_TRUE(present);
        const auto& r = pcap->records[next++];
        EXPECT_EQ(r.caplen, *c.kept);
        EXPECT_EQ(r.len, c.packet.size());
        EXPECT_EQ(r.data, c.packet.substr(0, r.caplen));
        // A frame that fits its limit is kept whole and does not count as cut.
        if (r.caplen < c.packet.size()) ++cut;
    }
    // Any record left over would be one that no case accounts for.
    EXPECT_EQ(next, pcap->records.size());
    EXPECT_EQ(counter(result.err, "end", "bad"), bad);
    EXPECT_EQ(counter(result.err, "end", "utrunc"), cut);
    EXPECT_EQ(counter(result.err, "end", "written"), std::int64_t(pcap->records.size()));
    auto start = words(lineStarting(result.err, "start").value_or(""));
    EXPECT_EQ(start["file"], (dir / "in.pcap").string());
    EXPECT_EQ(start["kernel_filter"], "n/a");
    EXPECT_FALSE(lineStarting(result.err, "stats")) << "no stats lines offline";

    // Read again, every frame keeps its length and its original length.
    const auto again = readCapture(dir, result.out);
    ASSERT_EQ(again.status, 0) << again.err;
    const auto second = parsePcap(again.out);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->records.size(), pcap->records.size());
    for (std::size_t i = 0; i < second->records.size(); ++i) {
        EXPECT_EQ(second->records[i].caplen, pcap->records[i].caplen) << i;
        EXPECT_EQ(second->records[i].len, pcap->records[i].len) << i;
    }
    EXPECT_EQ(counter(again.err, "end", "bad"), 0);
    // No frame lost a byte this time, although many are shorter than their original length.
    EXPECT_EQ(counter(again.err, "end", "utrunc"), 0);
}

TEST(VeltraneCapOffline, KeepsTheFramesTcpdumpKeeps) {
    if (access("/usr/bin/tcpdump", X_OK) != 0 && access("/usr/sbin/tcpdump", X_OK) != 0)
        GTEST_SKIP() << "tcpdump is not installed (Debian package tcpdump)";
    const auto tcpdump = access("/usr/bin/tcpdump", X_OK) == 0 ? "/usr/bin/tcpdump" : "/usr/sbin/tcpdump";
    const auto sta2 = mac("02:00:00:00:00:0e");
    const auto ap2 = mac("0c:00:00:00:00:02");
    // Gives each packet a fresh radiotap builder on the same channel.
    const auto rt = [] { return Radiotap().channel(5180); };
    const std::string body(120, 'b');

    // Frames of the client, of its AP and of strangers, of every kind the filters tell apart.
    std::vector<Bytes> frames = {
        packet(rt(), beacon(capAP, {ssid("Lab")})),
        packet(rt(), beacon(capOther, {ssid("Elsewhere")})),
        packet(rt(), probeResponse(capSta, capAP, {ssid("Lab")})),
        packet(rt(), action({broadcast, capOther, capOther}, 4, 34, "fils")),
        packet(rt(), action({broadcast, capOther, capOther}, 4, 34, "fils").ht(0)),
        packet(rt(), action({broadcast, capOther, capOther}, 4, 33, "other")),
        packet(rt(), authentication({capAP, capSta, capAP}, {})),
        packet(rt(), authentication({capAP, sta2, capAP}, {})),
        packet(rt(), authentication({ap2, sta2, ap2}, {})),
        packet(rt(), associationRequest(capAP, sta2, {}, {ssid("Lab")})),
        packet(rt(), ack(capAP)),
        packet(rt(), ack(capSta)),
        packet(rt(), cts(capAP)),
        packet(rt(), rts(capAP, sta2)),
        packet(rt(), ack(sta2)),
        packet(rt(), qosData(Direction::fromAP, capSta, capAP, {}, llcSnap(0x0800, body))),
        packet(rt(), qosData(Direction::toAP, sta2, capAP, {}, llcSnap(0x0800, body))),
        packet(rt(), data(Direction::fromAP, mac("01:00:5e:00:00:fb"), capAP, llcSnap(0x0800, body))),
        packet(rt(), data(Direction::fromAP, broadcast, ap2, llcSnap(0x0806, body))),
        packet(rt(), eapolFrame(Direction::fromAP, capSta, capAP, eapolKey(fourWayMessage(1, 1)))),
        packet(rt(), nullData(Direction::toAP, sta2, ap2)),
    };
    PcapWriter writer(PcapWriter::Options{.snaplen = 262144});
    // Distinct times, 10 ms apart, let a timestamp stand for its frame when the two outputs are
    // compared.
    for (std::size_t i = 0; i < frames.size(); ++i) writer.add(2000.0 + 0.01 * double(i), frames[i]);

    const std::vector<std::string> filters = {
        "",
        "type data",
        "wlan addr2 0c:00:00:00:00:01",
        CaptureFilter::expression({capSta}, {capAP}, {capAP}),
        CaptureFilter::joinExpression({capSta}, {capAP, ap2}, {capAP}),
        CaptureFilter::contextExpression({capSta}),
        CaptureFilter::contextExpression({}),
    };
    const TempDir dir;
    const auto in = dir / "in.pcap";
    writer.writeFile(in);
    // Each filter runs through both programs on the same file, so tcpdump's choice is the expected
    // result and no list of matches has to be kept by hand.
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter);
        const auto ours = run({"-r", in.string(), "-f", filter});
        ASSERT_EQ(ours.status, 0) << ours.err;
        const auto out = dir / "tcpdump.pcap";
        // Started as root, tcpdump may switch to another user, who could not write into this
        // folder; -Z root keeps it as root.
        const auto theirs = run({"-Z", "root", "-r", in.string(), "-w", out.string(), filter},
                                programOptions(tcpdump));
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        std::vector<std::int64_t> expected, got;
        for (const auto& r : parsePcap(readFile(out)).value_or(Pcap{}).records) expected.push_back(r.nanoseconds);
        for (const auto& r : parsePcap(ours.out).value_or(Pcap{}).records) got.push_back(r.nanoseconds);
        // Two empty lists would be equal too, for instance if an output could not be parsed. Each
        // filter must therefore match something.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(got, expected);
    }
}

TEST(VeltraneCapOffline, RefusesAFilterTheKernelCannotTake) {
    std::vector<MACAddress> clients;
    // 300 consecutive addresses make an expression whose compiled program is longer than the
    // kernel's limit of 4096 instructions.
    for (std::uint64_t i = 0; i < 300; ++i) clients.push_back(MACAddress(0x0200'0000'1000ull + i));
    // With -d the program compiles the filter without an interface or a file, so the refusal comes
    // from the filter alone.
    const auto result = run({"-d", "-f", CaptureFilter::expression(clients, {}, {})});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("veltrane-cap: filter: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" instructions, the kernel takes 4096"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());

    const auto broken = run({"-d", "-f", "wlan addr9 nowhere"});
    EXPECT_EQ(broken.status, 1);
    // rfind with position 0 matches at the very start, so nothing may be printed before this
    // message.
    EXPECT_EQ(broken.err.rfind("veltrane-cap: filter: ", 0), 0u) << broken.err;
}

TEST(VeltraneCapOffline, PrintsTheCombinedProgram) {
    const TempDir dir;
    const auto filter = CaptureFilter::expression({capSta}, {capAP}, {capAP});
    const auto listing = run({"-d", "-f", filter});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> lines;
    // Splits the listing at its newlines. A last line without one is kept as well: substr stops at
    // the end of the text and the loop then ends.
    for (std::size_t at = 0; at < listing.out.size();) {
        const auto end = listing.out.find('\n', at);
        lines.push_back(listing.out.substr(at, end - at));
        at = end == std::string::npos ? listing.out.size() : end + 1;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("(000) ", 0), 0u);
    EXPECT_NE(lines.back().find("ret"), std::string::npos);
    EXPECT_NE(listing.out.find("ja "), std::string::npos) << "accepting returns jump into the block";
    // The pattern is an accepting return followed by another line numbered below 100. A return on
    // the last line has no line after it and does not match.
    EXPECT_EQ(listing.out.find("ret      #262144\n(0"), std::string::npos) << "no accepting return before the block";

    // The start line counts the same program.
    const auto read = readCapture(dir, PcapWriter().bytes(), {"-f", filter});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(words(lineStarting(read.err, "start").value_or(""))["insns"], std::to_string(lines.size()));
}

TEST(VeltraneCapOffline, WritesTheHeaderBeforeAnyFrameIsKept) {
    const TempDir dir;
    const auto fifo = dir / "in.fifo";
    // A FIFO lets the test hold the input open, which a regular file cannot do: the program would
    // reach its end at once and flush everything.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Options options;
    options.stdoutFd = out[1];
    // No frame sent here has this receiver address, so the filter drops the beacon and just the
    // header can come out.
    Child child({"-r", fifo.string(), "-f", "wlan addr1 02:00:00:00:00:99"}, options);
    close(out[1]);
    // Opening a FIFO for writing blocks until a reader has it open, so the child must be started
    // first.
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    PcapWriter pcap(PcapWriter::Options{.snaplen = 262144});
    pcap.add(1.0, packet(Radiotap().channel(5180), beacon(capAP, {ssid("Lab")})));
    const auto bytes = pcap.bytes();
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));

    // The input stays open: the header must arrive all the same.
    std::string header;
    pollfd ready{out[0], POLLIN, 0};
    // Reads may return fewer bytes than asked for, so they are collected up to the 24 of the file
    // header. Each poll gives up after 10 seconds, so a missing header fails the test instead of
    // hanging it.
    while (header.size() < 24 && poll(&ready, 1, 10000) > 0) {
        char buffer[64];
        const auto n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        header.append(buffer, std::size_t(n));
    }
    EXPECT_EQ(header.size(), 24u);
    EXPECT_TRUE(parsePcap(header));
    // Closing the write end gives the child its end of file; waiting for it before this would time
    // out.
    close(writer);
    EXPECT_EQ(child.wait(), 0) << child.err();
    close(out[0]);
    EXPECT_EQ(words(lineStarting(child.err(), "end").value_or(""))["written"], "0");
}

TEST(VeltraneCapOffline, WritesOneFilePerPeriod) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<std::pair<std::string, std::size_t>> files; ///< name and frame count
    };
    // File names hold the time of their first frame in milliseconds: a frame at 1001.5 s opens
    // file-1001500.pcap. After 1000.25 the next frame comes at 1003.75, and the seconds between
    // them leave no empty files.
    const std::vector<Case> cases = {
        {"frames 1.5 s apart", {1000.0, 1000.2, 1001.5}, {{"file-1000000.pcap", 2}, {"file-1001500.pcap", 1}}},
        {"a period without frames makes no file", {1000.25, 1003.75}, {{"file-1000250.pcap", 1}, {"file-1003750.pcap", 1}}},
        {"within one period", {1000.0, 1000.999}, {{"file-1000000.pcap", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto out = dir / "out";
        std::filesystem::create_directory(out);
        PcapWriter pcap(PcapWriter::Options{.snaplen = 262144});
        for (const auto t : c.times) pcap.add(t, packet(Radiotap().channel(5180), beacon(capAP, {ssid("Lab")})));
        const auto result = readCapture(dir, pcap.bytes(), {"-w", out.string(), "-G", "1"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out.empty());

        std::vector<std::pair<std::string, std::size_t>> files;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const auto pcapFile = parsePcap(readFile(entry.path()));
            // A file that cannot be parsed counts as 0 frames, which no expected entry has, so it
            // shows up in the comparison.
            files.emplace_back(entry.path().filename().string(), pcapFile ? pcapFile->records.size() : 0);
        }
        // A directory is listed in no particular order. The names have equally many digits, so
        // sorting them also puts them in order of time, the order of the status lines.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        const auto lines = linesStarting(result.err, "file");
        ASSERT_EQ(lines.size(), c.files.size()) << result.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto w = words(lines[i]);
            EXPECT_EQ(w["name"], c.files[i].first);
            EXPECT_EQ(w["frames"], std::to_string(c.files[i].second));
            EXPECT_FALSE(w["ts"].empty());
        }
    }
}

TEST(VeltraneCapOffline, RefusesMisuse) {
    const TempDir dir;
    const auto in = dir / "in.pcap";
    // A valid capture without frames, so that the refusals that name it come from the other
    // arguments.
    PcapWriter().writeFile(in);
    const auto plain = (dir / "plain").string();
    // Serves twice: as a -w target that is not a directory and as an input that is not a capture.
    testkit::writeFile(plain, "x");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The numeric options are tried just outside both ends of their range, with letters after the
    // digits and with a minus sign.
    const std::vector<Case> cases = {
        {{}, 2, "usage: veltrane-cap -i interface"},
        {{"-i", "capA", "-r", in.string()}, 2, "usage: "},
        {{"-d", "-r", in.string()}, 2, "usage: "},
        {{"-d", "-w", dir.path().string()}, 2, "usage: "},
        {{"-r", in.string(), "extra"}, 2, "usage: "},
        {{"-r", in.string(), "-x"}, 2, "usage: "},
        {{"-i", "capA", "-B", "0"}, 2, "-B: buffer size in KiB, 1 to 1048576"},
        {{"-i", "capA", "-B", "1048577"}, 2, "-B: buffer size in KiB, 1 to 1048576"},
        {{"-i", "capA", "-B", "12k"}, 2, "-B: buffer size in KiB, 1 to 1048576"},
        {{"-i", "capA", "-B", "-5"}, 2, "-B: buffer size in KiB, 1 to 1048576"},
        {{"-r", in.string(), "-w", dir.path().string(), "-G", "0"}, 2, "-G: seconds per file, 1 to 3600"},
        {{"-r", in.string(), "-w", dir.path().string(), "-G", "3601"}, 2, "-G: seconds per file, 1 to 3600"},
        {{"-r", in.string(), "-w", plain}, 1, " is not a directory"},
        {{"-r", (dir / "missing.pcap").string()}, 1, "veltrane-cap: "},
        {{"-r", plain}, 1, "veltrane-cap: "},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A refused call must leave standard output empty, as a reader there would take any text
        // for pcap data.
        EXPECT_TRUE(result.out.empty());
    }

    // A terminal on standard output.
    int master = -1, slave = -1;
    // A pseudo-terminal stands in for a user's screen. Both ends stay open until the program has
    // ended.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Options options;
    options.stdoutFd = slave;
    const auto result = run({"-r", in.string()}, options);
    close(slave);
    close(master);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("stdout is a terminal; pipe it to tshark or a file"), std::string::npos) << result.err;
}

TEST(VeltraneCapOffline, RefusesAFileOfAnotherLinkType) {
    const TempDir dir;
    PcapWriter::Options options;
    // Bare 802.11 frames without a radiotap header; the file is well formed, so its link type is
    // the reason for the refusal.
    options.linkType = LinkType::ieee80211;
    const auto result = readCapture(dir, PcapWriter(options).bytes());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(": link type is not radiotap"), std::string::npos) << result.err;
}

TEST(VeltraneCapOffline, AReaderGoneEndsWellAndAFailedWriteDoesNot) {
    const TempDir dir;
    const auto in = dir / "in.pcap";
    PcapWriter pcap(PcapWriter::Options{.snaplen = 262144});
    for (int i = 0; i < 200; ++i) pcap.add(1.0 + 0.001 * i, packet(Radiotap().channel(5180), beacon(capAP, {ssid("Lab")})));
    pcap.writeFile(in);

    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // With the read end closed before the start, the program's output meets a broken pipe from the
    // beginning.
    close(pipeFds[0]);
    Options gone;
    gone.stdoutFd = pipeFds[1];
    const auto departed = run({"-r", in.string()}, gone);
    close(pipeFds[1]);
    // A reader that left is not an error: the status is 0, the end line is there and no write
    // failure is reported.
    EXPECT_EQ(departed.status, 0) << departed.err;
    EXPECT_TRUE(lineStarting(departed.err, "end")) << departed.err;
    EXPECT_EQ(departed.err.find("writing pcap"), std::string::npos) << departed.err;

    // Writing to /dev/full fails with "no space left", which gives a real write error without
    // filling a disk.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    Options noSpace;
    noSpace.stdoutFd = full;
    const auto failed = run({"-r", in.string()}, noSpace);
    close(full);
    // The same input now ends with status 1, so the two kinds of failed write are told apart.
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("veltrane-cap: writing pcap: "), std::string::npos) << failed.err;
}
