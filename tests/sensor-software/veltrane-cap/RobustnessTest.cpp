// veltrane-cap on input nobody should send: random bytes and mutated kit frames as pcap records.
// Every record is written or counted bad, the output is whole pcap, and it keeps its lengths when
// read again.

#include "CapFrames.hpp"
#include "CapRun.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace veltrane;
using namespace veltrane::captest;
using namespace veltrane::testkit;

namespace {

// Gives -1 when the error text has no end line or the line lacks the key. A record count is never
// negative, so a missing summary fails the comparison with the records instead of passing as zero.
std::int64_t endCounter(const std::string& err, const char* key) {
    auto end = words(lineStarting(err, "end").value_or(""));
    return end.count(key) ? std::stoll(end[key]) : -1;
}

// Works on a copy of a randomly picked case, so the kit frames stay as they are for the next call.
// One of five changes is applied, from pure noise to damage confined to the radiotap header.
Bytes mutated(std::mt19937& random, const std::vector<KeptCase>& cases) {
    auto bytes = cases[random() % cases.size()].packet;
    switch (random() % 5) {
    case 0: // random bytes
        // The length runs from 0 to 199, so an empty packet is among the inputs.
        bytes.assign(random() % 200, '\0');
        for (auto& b : bytes) b = char(random());
        return bytes;
    case 1: // a few flipped bytes
        // The emptiness check guards the modulo, which is undefined for a size of zero. The same
        // byte may be drawn twice, so up to four bytes change.
        for (int i = 0; i < 4 && !bytes.empty(); ++i) bytes[random() % bytes.size()] = char(random());
        return bytes;
    case 2: // cut anywhere
        // The + 1 lets the cut fall at the very end, leaving the packet whole, and keeps the
        // modulo defined for an empty packet.
        return bytes.substr(0, random() % (bytes.size() + 1));
    case 3: // another radiotap length
        if (bytes.size() >= 4) {
            // Bytes 2 and 3 hold the radiotap length, low byte first. With the high byte limited
            // to 0, 1 or 2 the claimed length is at most 2 * 256 + 255 = 767, sometimes within the
            // packet and sometimes past its end.
            bytes[2] = char(random());
            bytes[3] = char(random() % 3);
        }
        return bytes;
    default: // presence words and flags scrambled
        // Starting at byte 4 spares the version and the length, so the damage begins at the first
        // presence word.
        for (std::size_t i = 4; i < 16 && i < bytes.size(); ++i) bytes[i] = char(random());
        return bytes;
    }
}

} // namespace

TEST(VeltraneCapRobustness, RandomAndMutatedRecordsAreWrittenOrCountedBad) {
    // The fixed seed repeats the same records in every run. The generator lives outside the loop,
    // so the four rounds draw different ones.
    std::mt19937 random(20261226);
    const auto cases = keptCases();
    const TempDir dir;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        PcapWriter writer(PcapWriter::Options{.snaplen = 262144});
        constexpr int records = 1500;
        for (int i = 0; i < records; ++i) writer.add(3000.0 + 0.001 * i, mutated(random, cases));
        const auto in = dir / "in.pcap";
        writer.writeFile(in);
        const auto result = run({"-r", in.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto pcap = parsePcap(result.out);
        ASSERT_TRUE(pcap);
        EXPECT_FALSE(pcap->cut);
        EXPECT_EQ(endCounter(result.err, "written"), std::int64_t(pcap->records.size()));
        // Together the two counters must account for all 1500 records; one dropped without being
        // counted would show here.
        EXPECT_EQ(endCounter(result.err, "written") + endCounter(result.err, "bad"), records);
        EXPECT_GT(endCounter(result.err, "bad"), 0) << "the mutations reach the unreadable headers";
        for (const auto& r : pcap->records) EXPECT_LE(r.caplen, r.len);

        // The output becomes the input of a second run, which must keep as many records with the
        // same captured lengths.
        testkit::writeFile(dir / "out.pcap", result.out);
        const auto again = run({"-r", (dir / "out.pcap").string()});
        ASSERT_EQ(again.status, 0) << again.err;
        const auto second = parsePcap(again.out);
        ASSERT_TRUE(second);
        ASSERT_EQ(second->records.size(), pcap->records.size());
        for (std::size_t i = 0; i < second->records.size(); ++i)
            ASSERT_EQ(second->records[i].caplen, pcap->records[i].caplen) << i;
    }
}

TEST(VeltraneCapRobustness, AFileCutInARecordEndsWithAnError) {
    const TempDir dir;
    PcapWriter writer(PcapWriter::Options{.snaplen = 262144});
    const auto cases = keptCases();
    writer.add(1.0, cases[0].packet).add(1.1, cases[1].packet);
    auto bytes = writer.bytes();
    // Three bytes are fewer than a pcap record header, so the cut stays inside the second record
    // and the first remains whole.
    bytes.resize(bytes.size() - 3);
    testkit::writeFile(dir / "in.pcap", bytes);
    const auto result = run({"-r", (dir / "in.pcap").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("veltrane-cap: "), std::string::npos) << result.err;
    const auto pcap = parsePcap(result.out);
    ASSERT_TRUE(pcap);
    EXPECT_EQ(pcap->records.size(), 1u) << "what was read stays written";
    EXPECT_TRUE(lineStarting(result.err, "end"));
}
