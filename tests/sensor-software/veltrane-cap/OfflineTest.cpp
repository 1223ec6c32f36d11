// veltrane-cap reading capture files: the kept lengths, the filter against libpcap's own
// verdict, the limits, the files of -w and the command line.

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "sensor/CaptureFilter.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace veltrane;
using namespace veltrane::captest;
using namespace veltrane::testkit;

namespace {

Result readCapture(const TempDir& dir, const Bytes& capture, std::vector<std::string> extra = {}) {
    const auto in = dir / "in.pcap";
    testkit::writeFile(in, capture);
    std::vector<std::string> args{"-r", in.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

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
    EXPECT_EQ(pcap->magic, 0xa1b23c4du);
    EXPECT_EQ(pcap->snaplen, 262144u);
    EXPECT_EQ(pcap->linkType, 127u);
    EXPECT_FALSE(pcap->cut);

    std::int64_t bad = 0, cut = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto time = Timestamp::fromSeconds(1000.0 + 0.001 * double(i));
        const auto ns = time.seconds * 1'000'000'000 + time.nanoseconds;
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
        if (r.caplen < c.packet.size()) ++cut;
    }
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
    EXPECT_EQ(counter(again.err, "end", "utrunc"), 0);
}

TEST(VeltraneCapOffline, KeepsTheFramesTcpdumpKeeps) {
    if (access("/usr/bin/tcpdump", X_OK) != 0 && access("/usr/sbin/tcpdump", X_OK) != 0)
        GTEST_SKIP() << "tcpdump is not installed (Debian package tcpdump)";
    const auto tcpdump = access("/usr/bin/tcpdump", X_OK) == 0 ? "/usr/bin/tcpdump" : "/usr/sbin/tcpdump";
    const auto sta2 = mac("02:00:00:00:00:0e");
    const auto ap2 = mac("0c:00:00:00:00:02");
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
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter);
        const auto ours = run({"-r", in.string(), "-f", filter});
        ASSERT_EQ(ours.status, 0) << ours.err;
        const auto out = dir / "tcpdump.pcap";
        const auto theirs = run({"-Z", "root", "-r", in.string(), "-w", out.string(), filter},
                                programOptions(tcpdump));
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        std::vector<std::int64_t> expected, got;
        for (const auto& r : parsePcap(readFile(out)).value_or(Pcap{}).records) expected.push_back(r.nanoseconds);
        for (const auto& r : parsePcap(ours.out).value_or(Pcap{}).records) got.push_back(r.nanoseconds);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(got, expected);
    }
}
