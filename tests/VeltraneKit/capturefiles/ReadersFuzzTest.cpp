// Seeded mutations of kit-made captures fed to every reader: nothing may crash or loop, every view
// must lie inside the file, and the only failures are the readers' own errors.

#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/CaptureSource.hpp"
#include "capturefiles/PcapFile.hpp"
#include "capturefiles/Truncation.hpp"

#include "Bytes.hpp"
#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

namespace veltrane {
namespace {

using namespace testkit;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// Only the last of the five packets has no radiotap header, so pcapngFile puts it on its ieee80211
// interface. Callers index this list by position, so its order matters.
std::vector<Bytes> packets() {
    return {
        packet(Radiotap().tsft(1).flags(0).channel(5180).antennaSignal(-40).chain(0, -41), beacon(ap, {ssid("net")}),
               Fcs::good),
        packet(Radiotap().flags(0).channel(5180).mcs({}).usig(RadiotapUSIG::eht(2, 0)),
               qosData(Direction::toAP, sta, ap, {}, llcSnap(0x888E, eapolEap(eapIdentityResponse(1, "u")))),
               Fcs::bad),
        packet(Radiotap().channel(2412).vendor({1, 2, 3}, 0, "abc").chain(1, -50), rts(ap, sta)),
        packet(Radiotap().he(RadiotapHE::make(0, 1, 1, 1, 1)), probeResponse(sta, ap, {ssid("x")})),
        qosData(Direction::fromAP, sta, ap, {}, llcSnap(0x0800, "data")).bytes(Fcs::good),
    };
}

// The packets get times 1 to 5, one second apart, as records 1 to 5 of the file.
Bytes pcapFile() {
    PcapWriter pcap;
    double t = 1;
    for (const auto& p : packets()) pcap.add(t++, p);
    return pcap.bytes();
}

// Interface numbers start again at 0 in each pcapng section, so interface 0 after the section call
// is the one added there, not "a". The two sections also differ in byte order, and between them
// they hold every way of adding a packet used here: timed, simple and obsolete.
Bytes pcapngFile() {
    PcapngWriter ng(ByteOrder::big, Bytes("tool"));
    ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("a"), 9, 0, 5});
    ng.addInterface(PcapngInterface{LinkType::ieee80211, {}, 0x83});
    const auto all = packets();
    ng.add(0, 1.0, all[0]).add(0, 2.0, all[1]).add(1, 3.0, all[4]);
    ng.section(ByteOrder::little);
    ng.addInterface(LinkType::radiotap);
    ng.add(0, 4.0, all[2]).addSimple("s").addObsolete(0, Timestamp{5, 0}, all[3]);
    return ng.bytes();
}

// Makes one random change per call to its own copy of the bytes. The seed fixes the whole
// sequence, so a failing round comes back on the next run as long as the inputs and the draws
// before it stay the same.
class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}
    Bytes operator()(Bytes bytes) {
        const int kind = static_cast<int>(random_() % 4);
        // Every branch below takes a remainder by the size, which would divide by zero here. A
        // second mutation can meet an empty input, since a cut may leave nothing.
        if (bytes.empty()) return bytes;
        if (kind == 0) { // bit flips
            // One to eight flips. Two may hit the same bit and cancel out, so the result can equal
            // the input.
            for (int i = 0, n = 1 + static_cast<int>(random_() % 8); i < n; ++i)
                bytes[random_() % bytes.size()] ^= static_cast<char>(1u << (random_() % 8));
        } else if (kind == 1) { // an extreme 32-bit or 16-bit value somewhere
            static constexpr std::uint32_t extremes[] = {0, 1, 3, 0x7FFF'FFFF, 0x8000'0000, 0xFFFF'FFFF, 0xFFFF, 262'145};
            const auto value = extremes[random_() % std::size(extremes)];
            const auto at = random_() % bytes.size();
            // The value goes in low byte first and stops at the end of the file: 0x80000000
            // becomes 00 00 00 80, but only 00 00 when two bytes are left.
            for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<char>(value >> (8 * i));
        } else if (kind == 2) { // random bytes spliced in
            // Zero to 63 bytes, inserted before an existing byte, so everything behind them shifts
            // and later offsets no longer match.
            Bytes block(random_() % 64, '\0');
            for (auto& b : block) b = static_cast<char>(random_());
            bytes.insert(random_() % bytes.size(), block);
        } else { // cut
            // The new size is below the old one, so at least one byte goes and possibly all of
            // them.
            bytes.resize(random_() % bytes.size());
        }
        return bytes;
    }

private:
    std::mt19937 random_;
};

class ReadersFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("veltrane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Every reader over one file's bytes; fails the test on a broken promise.
    void readAll(const Bytes& bytes) {
        // Every call uses this one path, so a file view must not be kept from one call to the
        // next.
        const auto path = folder / "f.cap";
        testkit::writeFile(path, bytes);
        // Each reader has its own try block, so one that refuses the bytes does not keep the next
        // from running. An exception of another type is not caught and fails the test.
        try {
            PcapFile::headerFormat(bytes.substr(0, 24), "f.cap");
        } catch (const PcapError&) {
        }
        try {
            // Every byte must be accounted for: 24 for the file header, 16 for each record header,
            // the data, and what the cut left out. One record of 100 bytes followed by 10 stray
            // ones gives 24 + 16 + 100 + 10 = 150.
            const auto contents = PcapFile::parse(bytes, "f.cap");
            std::size_t total = 24;
            for (const auto& r : contents.records) total += 16 + r.data.size();
            EXPECT_EQ(total + (contents.cut ? contents.cut->bytesLeftOut : 0), bytes.size());
        } catch (const PcapError&) {
        }
        try {
            const auto extent = PcapFile::extent(path);
            EXPECT_LE(static_cast<std::size_t>(extent.end), bytes.size());
            // A cut is reported exactly when bytes remain behind the last whole record.
            EXPECT_EQ(extent.cut.has_value(), static_cast<std::size_t>(extent.end) < bytes.size());
            EXPECT_GE(extent.records, 0);
        } catch (const PcapError&) {
        }
        try {
            // In the unmutated pcap file 5 is the last record and 6 is one past it. A record that
            // is not there gives no value and is skipped.
            for (const std::int64_t n : {1, 2, 5, 6}) {
                if (const auto one = PcapFile::record(n, path)) {
                    EXPECT_LE(one->bytes.size(), bytes.size());
                    // The pcap member is a complete file of one record: file header, record header
                    // and the packet.
                    EXPECT_EQ(one->pcap.size(), 24 + 16 + one->bytes.size());
                }
            }
        } catch (const PcapError&) {
        }
        try {
            const auto file = CaptureFile::init(path);
            const auto data = file.data();
            // An ASSERT in this lambda ends only the call for this packet, and the walk may go on.
            // The tests therefore look at HasFatalFailure after readAll.
            file.forEachPacket([&](const CaptureFile::Packet& p) {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data());
                ASSERT_TRUE(p.bytes.empty() || (p.bytes.data() >= begin && p.bytes.data() + p.bytes.size() <= begin + data.size()));
                ASSERT_GE(p.originalLength, static_cast<std::int64_t>(p.bytes.size()));
                // Must hold before the next line, which uses the number as an index.
                ASSERT_LT(static_cast<std::size_t>(p.interface), file.interfaces().size());
                readPacket(p.bytes, file.interfaces()[static_cast<std::size_t>(p.interface)].linkType, p.originalLength);
            });
            try {
                CaptureInventory::init(file);
            } catch (const ImportError&) {
            }
        } catch (const ImportError&) {
        }
    }

    // Checks the header, checksum and truncation readers on one packet. The caller passes an
    // originalLength no smaller than the captured size, and bytes that outlive the call.
    static void readPacket(ByteView bytes, std::int64_t linkType, std::int64_t originalLength) {
        const auto header = PacketHeader::read(bytes, linkType);
        if (header.kind == PacketHeader::Kind::radiotap) {
            EXPECT_LE(header.radiotapLength, static_cast<std::int64_t>(bytes.size()));
            EXPECT_EQ(header.frame.data(), bytes.data() + header.radiotapLength);
            if (header.flagsOffset) { EXPECT_LT(*header.flagsOffset, header.radiotapLength); }
        }
        // The results are dropped on purpose: these calls only have to return on damaged headers.
        if (header.mac) {
            header.mac->bssid();
            header.mac->dataPadding();
            PacketHeader::ssid(header.frame, *header.mac);
        }
        FCS::matches(header.frame);
        // Both answers about the checksum are tried, whatever the packet's own says. No value
        // means that keep could not decide.
        for (const bool bad : {false, true})
            if (const auto keep = Truncation::keep(bytes, originalLength, bad)) { EXPECT_LE(*keep, originalLength); }
    }

    std::filesystem::path folder;
};

TEST_F(ReadersFuzz, MutatedFilesKeepEveryPromise) {
    for (const auto& [name, original] : std::vector<std::pair<const char*, Bytes>>{{"pcap", pcapFile()}, {"pcapng", pcapngFile()}}) {
        SCOPED_TRACE(name);
        readAll(original);
        // Made anew for each format, so both start from the same seed and a change to the pcap
        // file does not shift the pcapng mutations.
        Mutator mutate(17);
        for (int round = 0; round < 300; ++round) {
            Bytes bytes = mutate(original);
            // Rounds 0, 3, 6 and so on carry two changes, such as a bit flip in a file that is
            // also cut.
            if (round % 3 == 0) bytes = mutate(std::move(bytes));
            readAll(bytes);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(ReadersFuzz, EveryCutOfASmallFile) {
    for (const Bytes& whole : {pcapFile(), pcapngFile()}) {
        // Runs from the empty file up to and including the whole one.
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            readAll(whole.substr(0, size));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(ReadersFuzz, RandomPacketsAndSources) {
    std::mt19937 random(170);
    Mutator mutate(171);
    const auto originals = packets();
    // Five packets against two alternating link types: packet 0 is read as 105 in round 0 and as
    // 127 in round 5, so each packet meets both.
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = mutate(originals[static_cast<std::size_t>(round) % originals.size()]);
        readPacket(capturetest::view(bytes), round % 2 ? 127 : 105, static_cast<std::int64_t>(bytes.size() + random() % 3));
    }
    CaptureSource source;
    source.interfaces = {{"a", 127, 3, Radio::capA, {5180}}};
    const auto text = nlohmann::json(source).dump();
    for (int round = 0; round < 500; ++round) {
        const Bytes mutated = mutate(text);
        // Broken text must end in a parse error, and valid JSON of the wrong shape in a
        // JSONDecodingError. Any other exception fails the test.
        try {
            const auto json = nlohmann::json::parse(mutated);
            json.get<CaptureSource>();
        } catch (const nlohmann::json::parse_error&) {
        } catch (const JSONDecodingError&) {
        }
    }
    // Structural changes: any value of the record, or of a nested one, replaced by another kind.
    const auto json = nlohmann::json(source);
    const std::vector<nlohmann::json> others{nullptr, true, -1, 1.5, "capA", nlohmann::json::array({1}),
                                             nlohmann::json::object(), 18'446'744'073'709'551'615ull};
    // One entry for each leaf, keyed by its JSON pointer, which the loop uses to put another value
    // in the same place of a fresh copy.
    const auto flat = json.flatten();
    for (const auto& pointer : flat.items()) {
        for (const auto& other : others) {
            // An equal replacement would decode to the source again and trip the check below.
            if (pointer.value() == other) continue;
            auto changed = json;
            changed[nlohmann::json::json_pointer(pointer.key())] = other;
            try {
                // The decoder may refuse the changed value or take it, but a result equal to the
                // source would mean that the change was silently ignored.
                EXPECT_NE(changed.get<CaptureSource>(), source) << pointer.key() << " = " << other.dump();
            } catch (const JSONDecodingError&) {
            }
        }
    }
}

} // namespace
} // namespace veltrane
