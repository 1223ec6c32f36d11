/*
 * Feeds generated pcap and pcapng files to CaptureFile and checks the interfaces, packets, tool
 * name, digest and errors that come back. Tests build bytes with a testkit writer and put them
 * into the fixture's folder; where packets matter, walk turns forEachPacket into a list of Seen
 * and a flag for a file that breaks off. Input that is no capture fails at opening, while damage
 * further in sets that flag and keeps the packets before it. A file shortened after opening makes
 * the walk throw instead.
 */
#include "capturefiles/CaptureFile.hpp"
#include "host/IsolatedText.hpp"

#include "kit/BoundedChild.hpp"
#include "kit/Capture.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

namespace veltrane {
namespace {

using testkit::ByteOrder;
using testkit::Bytes;
using testkit::LinkType;
using testkit::PcapngInterface;
using testkit::Timestamp;

// An owned copy of one packet, so that whole lists can be compared after the walk; the bytes are
// copied out of the view a Packet carries.
struct Seen {
    std::int64_t interface;
    std::int64_t nanoseconds;
    std::int64_t originalLength;
    Bytes bytes;
    friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{" << seen.interface << ", " << seen.nanoseconds << ", " << seen.originalLength << ", \"" << seen.bytes
         << "\"}";
}

class CaptureFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side apart. The folder
        // is cleared first because an earlier process with the same id may have ended before
        // TearDown.
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-capturefile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    CaptureFile open(const std::string& name, std::string_view bytes) {
        testkit::writeFile(folder / name, bytes);
        return CaptureFile::init(folder / name);
    }
    // The second value is what forEachPacket returns: true when the walk stopped at something it
    // could not read as a whole record or block.
    static std::pair<std::vector<Seen>, bool> walk(const CaptureFile& file) {
        std::vector<Seen> seen;
        const bool cut = file.forEachPacket([&](const CaptureFile::Packet& p) {
            seen.push_back({p.interface, p.nanoseconds, p.originalLength,
                            Bytes(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size())});
        });
        return {seen, cut};
    }
    std::filesystem::path folder;
};

TEST_F(CaptureFileRead, FilesThatAreNoCaptureAndTheErrorSentences) {
    testkit::PcapWriter pcap;
    // A pcap file header has 24 bytes, so 23 is one too few. A file that does not exist is a
    // FileError instead, as missing.pcap shows below.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"short.pcap", pcap.header().substr(0, 23)}, {"text.pcap", Bytes(40, 'x')}, {"empty.pcap", ""}}) {
        SCOPED_TRACE(name);
        try {
            open(name, bytes);
            FAIL() << "opened";
        } catch (const ImportError& error) {
            EXPECT_EQ(error, ImportError::notACapture(name));
            EXPECT_EQ(error.what(), isolated(name) + " is not a pcap or pcapng file");
        }
    }
    EXPECT_THROW(CaptureFile::init(folder / "missing.pcap"), FileError);
    EXPECT_EQ(ImportError::notWireless("e.pcap", 1).what(),
                 isolated("e.pcap") + " holds link type 1 (Ethernet), not 802.11: Veltrane reads a capture in monitor mode, with "
                 "radiotap or as plain 802.11");
    EXPECT_EQ(ImportError::noFrames("e.pcap").what(), isolated("e.pcap") + " holds no frames");
    EXPECT_EQ(ImportError::nothingKept("e.pcap", testkit::mac("02:00:00:00:00:0A")).what(),
                 isolated("e.pcap") + " holds no frame of 02:00:00:00:00:0a and no beacon");
    // A type without a name here, such as 228, is still described, by its bare number.
    for (const auto& [type, words] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "link type 1 (Ethernet)"}, {105, "link type 105 (802.11)"}, {119, "link type 119 (Prism)"},
             {127, "link type 127 (radiotap)"}, {163, "link type 163 (AVS)"}, {192, "link type 192 (PPI)"},
             {228, "link type 228"}})
        EXPECT_EQ(linkTypeName(type), words);
}

TEST_F(CaptureFileRead, PcapHeaderDeclaresLinkTypeFCSAndResolution) {
    struct Case {
        std::uint32_t field;
        std::int64_t linkType;
        std::optional<bool> holdsFCS;
    };
    // The low 16 bits hold the link type, so 0x0001'007f gives 0x7f = 127. Bit 26 says that an FCS
    // length is declared, and the top four bits hold it: 0x0400'0069 declares 0, so false, and
    // 0x2400'0069 declares 2, so true. Without bit 26 holdsFCS stays unset, which is distinct from
    // false.
    for (const auto& c : std::vector<Case>{{105, 105, {}},
                                           {0x0400'0069, 105, false},
                                           {0x2400'0069, 105, true},
                                           {0x0001'007f, 127, {}}}) {
        SCOPED_TRACE(c.field);
        testkit::PcapWriter pcap({static_cast<LinkType>(c.field), ByteOrder::little, false, 65535});
        const auto file = open("f.pcap", pcap.bytes());
        ASSERT_EQ(file.interfaces().size(), 1u);
        EXPECT_EQ(file.interfaces()[0].linkType, c.linkType);
        EXPECT_EQ(file.interfaces()[0].holdsFCS, c.holdsFCS);
        EXPECT_EQ(file.format(), CaptureFile::Format::pcap);
        EXPECT_FALSE(file.tool().has_value());
    }

    testkit::PcapWriter big({LinkType::radiotap, ByteOrder::big, true, 65535});
    // The first record claims 1 byte on the air but holds 2, and its originalLength is reported as
    // 2, raised to the bytes held.
    big.add(Timestamp{3, 999'999'999}, "ab", 1).add(Timestamp{4, 0}, "");
    const auto file = open("big.pcap", big.bytes());
    EXPECT_EQ(file.interfaces()[0].ticks, 1'000'000'000u);
    // No plausibility limits: a record longer than on the air and an empty one are both handed on.
    EXPECT_EQ(walk(file), std::make_pair(std::vector<Seen>{{0, 3'999'999'999, 2, "ab"}, {0, 4'000'000'000, 0, ""}}, false));
    testkit::PcapWriter micro;
    micro.add(Timestamp{5, 250'000'000}, "xyz");
    // Ten stray bytes are too few for a 16-byte record header, so the walk keeps the packet before
    // them and reports the cut.
    const auto cut = open("cut.pcap", micro.bytes() + "0123456789");
    EXPECT_EQ(walk(cut), std::make_pair(std::vector<Seen>{{0, 5'250'000'000, 3, "xyz"}}, true));
}

TEST_F(CaptureFileRead, PcapngSectionsInterfacesAndOptions) {
    testkit::PcapngWriter ng(ByteOrder::big, Bytes("dumper 1.0"));
    ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("wlan0")});
    ng.addInterface(PcapngInterface{LinkType::ieee80211, {}, 9, 4});
    ng.add(1, Timestamp{10, 5}, "first");
    // A new section may change the byte order and numbers its interfaces from 0 again, while the
    // file counts on: its 0 and 1 become 2 and 3 in what the walk reports.
    ng.section(ByteOrder::little, Bytes("second tool"));
    // 131 is 0x80 + 3, so 2^3 = 8 ticks a second. The 0 after it declares that there is no FCS,
    // giving false where an omitted length leaves holdsFCS unset. The offset of 1,000 s is added
    // on reading, so 30 s becomes 1,030 s.
    ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon1"), 131, 0, 1'000});
    ng.addInterface(PcapngInterface{LinkType::radiotap, {}, 6});
    ng.add(1, Timestamp{20, 250'000}, "second", 100); // index 3
    ng.add(0, Timestamp{30, 0}, "offset");            // 1,000 s later, in eighths of a second
    // A simple packet block carries no timestamp, and the walk passes over it without reporting a
    // cut. The same holds for the last packet below, whose interface its section does not declare.
    ng.addSimple("simple");
    ng.addObsolete(1, Timestamp{40, 1'000}, "obsolete");
    ng.add(0, Timestamp{50, 0}, "longer than on the air", 4);
    ng.addRaw(2, 0, "no such interface"); // index 4 of 4
    const auto file = open("two.pcapng", ng.bytes());

    EXPECT_EQ(file.format(), CaptureFile::Format::pcapng);
    EXPECT_EQ(file.tool(), "dumper 1.0");
    using I = CaptureFile::Interface;
    EXPECT_EQ(file.interfaces(), (std::vector<I>{{"wlan0", 127, {}, 1'000'000, 0},
                                                 {{}, 105, true, 1'000'000'000, 0},
                                                 {"mon1", 127, false, 8, 1'000},
                                                 {{}, 127, {}, 1'000'000, 0}}));
    const auto [seen, cut] = walk(file);
    EXPECT_FALSE(cut);
    EXPECT_EQ(seen, (std::vector<Seen>{{1, 10'000'000'005, 5, "first"},
                                       {3, 20'000'250'000, 100, "second"},
                                       {2, 1'030'000'000'000, 6, "offset"},
                                       {3, 40'000'001'000, 8, "obsolete"},
                                       {2, 1'050'000'000'000, 22, "longer than on the air"}}));
}

// Each interface block is an entry in the file, the inventory and its votes: a file that declares
// more than a capture of radios holds is refused when it is opened, with its sentence. The rows in
// a child whose address space may grow 128 MiB past this process's (a million entries would not
// fit), killed after 20 s.
TEST_F(CaptureFileRead, APcapngOfMoreInterfacesThanARealCaptureIsRefused) {
    struct Case {
        const char* name;
        std::size_t interfaces;
        bool refused;
    };
    const Case cases[] = {
        {"as many as may be", CaptureFile::mostInterfaces, false},
        {"one more", CaptureFile::mostInterfaces + 1, true},
        {"a million, 20 MB", 1'000'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::PcapngWriter ng(ByteOrder::little, Bytes("dumper"));
        for (std::size_t k = 0; k < c.interfaces; ++k) ng.addInterface(PcapngInterface{LinkType::radiotap, {}});
        ng.add(0, Timestamp{10, 0}, "frame");
        testkit::writeFile(folder / "many.pcapng", ng.bytes());
        // The file is written before the child starts, so building it is not part of the child's
        // work. The child returns a string, either the count or the error sentence, because an
        // exception cannot cross into this process.
        const auto told = testkit::inBoundedChild(
            [&] {
                try {
                    return std::to_string(CaptureFile::init(folder / "many.pcapng").interfaces().size());
                } catch (const ImportError& error) {
                    return std::string(error.what());
                }
            },
            std::chrono::seconds(20), std::uintmax_t{128} << 20);
        ASSERT_TRUE(told.returned) << told.text();
        EXPECT_EQ(told.said, c.refused ? isolated("many.pcapng") + " declares more than 256 interfaces, more than a "
                                                             "capture of Wi-Fi radios holds: it is too large to read here"
                                       : std::to_string(c.interfaces));
    }
}

TEST_F(CaptureFileRead, TimeResolutionsAndTimesOutOfRange) {
    struct Case {
        std::uint8_t tsresol;
        std::uint64_t ticks;
    };
    // tsresol is a power of ten, or of two when its high bit is set: 9 gives 10^9 and 131 gives
    // 2^3. 10^19 still fits 64 unsigned bits; 20 falls back to 1'000'000, and so does the binary
    // exponent 63.
    for (const auto& c : std::vector<Case>{{6, 1'000'000}, {9, 1'000'000'000}, {131, 8}, {20, 1'000'000},
                                           {0, 1}, {19, 10'000'000'000'000'000'000u}, {0x80 | 62, 1ull << 62},
                                           {0x80 | 63, 1'000'000}}) {
        SCOPED_TRACE(int(c.tsresol));
        testkit::PcapngWriter ng;
        ng.addInterface(PcapngInterface{LinkType::radiotap, {}, c.tsresol});
        // One and a half seconds in whole ticks: 8 + 4 = 12 at 8 a second, but 1 + 0 = 1 at one a
        // second, where the half is lost.
        ng.addRaw(0, c.ticks + c.ticks / 2, "p");
        const auto file = open("r.pcapng", ng.bytes());
        EXPECT_EQ(file.interfaces()[0].ticks, c.ticks);
        const auto [seen, cut] = walk(file);
        ASSERT_EQ(seen.size(), 1u);
        // 1.5 seconds, the half second exact when the ticks are even.
        EXPECT_EQ(seen[0].nanoseconds, c.ticks == 1 ? 1'000'000'000 : 1'500'000'000);
    }
    testkit::PcapngWriter ng;
    ng.addInterface(PcapngInterface{LinkType::radiotap, {}, {}, {}, -5});
    ng.addInterface(PcapngInterface{LinkType::radiotap, {}, 0x80 | 1, {}, std::numeric_limits<std::int64_t>::max()});
    // 2^64 - 1 microseconds is about 1.8 * 10^13 s, while signed 64-bit nanoseconds reach about
    // 9.2 * 10^9 s, so the time stops at the maximum instead of wrapping. Times before the epoch
    // are kept: 2 s with an offset of -5 s gives -3 s.
    ng.addRaw(0, 0xFFFF'FFFF'FFFF'FFFFull, "far");
    ng.addRaw(0, 2'000'000, "before the epoch");
    ng.addRaw(1, 0, "offset overflows");
    const auto [seen, cut] = walk(open("far.pcapng", ng.bytes()));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].nanoseconds, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(seen[1].nanoseconds, -3'000'000'000);
    EXPECT_EQ(seen[2].nanoseconds, std::numeric_limits<std::int64_t>::max());
}

TEST_F(CaptureFileRead, BrokenStructureKeepsWhatCameBefore) {
    testkit::PcapngWriter ng;
    ng.addInterface(LinkType::radiotap);
    ng.add(0, 1.0, "one").add(0, 2.0, "two");
    const Bytes whole = ng.bytes();
    // Without its last 10 bytes the final block is incomplete, so its packet is dropped as a
    // whole. In the tail case both packets are intact and the four extra bytes alone set the flag.
    const auto [halfSeen, halfCut] = walk(open("half.pcapng", whole.substr(0, whole.size() - 10)));
    EXPECT_EQ(halfSeen.size(), 1u);
    EXPECT_TRUE(halfCut);
    const auto [tailSeen, tailCut] = walk(open("tail.pcapng", whole + "abcd"));
    EXPECT_EQ(tailSeen.size(), 2u);
    EXPECT_TRUE(tailCut);

    // A packet claiming more bytes than its block holds is skipped; the walk goes on.
    testkit::PcapngWriter lying;
    lying.addInterface(LinkType::radiotap);
    // The fields are the interface, two timestamp halves, then captured and original length, 100
    // each, before 4 bytes of data. The block's own length is right, so the next block can still
    // be found.
    Bytes body = testkit::ByteWriter().u32le(0).u32le(0).u32le(0).u32le(100).u32le(100).bytes("abcd").take();
    lying.addBlock(6, body).add(0, 3.0, "three");
    const auto [lyingSeen, lyingCut] = walk(open("lying.pcapng", lying.bytes()));
    ASSERT_EQ(lyingSeen.size(), 1u);
    EXPECT_EQ(lyingSeen[0].bytes, "three");
    EXPECT_FALSE(lyingCut);

    // A first block with a broken length: no interfaces, nothing walked, cut.
    Bytes broken = whole;
    // Bytes 4 to 7 hold the block's total length, which pcapng requires to be a multiple of four;
    // 13 is not. The file is still recognised as pcapng, so opening it does not throw.
    broken[4] = 13;
    const auto brokenFile = open("broken.pcapng", broken);
    EXPECT_TRUE(brokenFile.interfaces().empty());
    EXPECT_TRUE(walk(brokenFile).second);

    // What the body throws ends the walk and reaches the caller.
    const auto file = open("whole.pcapng", whole);
    // The file holds two packets, so a count of 1 shows that the second was not handed out after
    // the throw.
    int calls = 0;
    EXPECT_THROW(file.forEachPacket([&](const CaptureFile::Packet&) {
        ++calls;
        throw CancellationError();
    }),
                 CancellationError);
    EXPECT_EQ(calls, 1);
}

TEST_F(CaptureFileRead, ToolIsTheFirstNonEmptyUserApplication) {
    struct Case {
        const char* name;
        std::optional<Bytes> first;
        std::optional<Bytes> second;
        std::optional<std::string> tool;
    };
    // A name ends at its first zero byte, so three zeros count as empty and the next section is
    // asked. The explicit length in Bytes("a\0b", 3) keeps the bytes from the zero on, which a
    // plain literal would lose. A lone 0xc3 opens a two-byte UTF-8 sequence that is not completed
    // and becomes U+FFFD, the bytes ef bf bd.
    for (const auto& c : std::vector<Case>{{"first", Bytes("one"), Bytes("two"), "one"},
                                           {"first empty", Bytes(""), Bytes("two"), "two"},
                                           {"first only zeros", Bytes(3, '\0'), Bytes("two"), "two"},
                                           {"up to the first zero", Bytes("a\0b", 3), {}, "a"},
                                           {"invalid UTF-8", Bytes("t\xc3"), {}, "t\xef\xbf\xbd"},
                                           {"none", {}, {}, {}}}) {
        SCOPED_TRACE(c.name);
        testkit::PcapngWriter ng(ByteOrder::little, c.first);
        ng.section(ByteOrder::big, c.second);
        EXPECT_EQ(open("t.pcapng", ng.bytes()).tool(), c.tool);
    }
}

TEST_F(CaptureFileRead, DigestOfTheWholeFile) {
    testkit::PcapWriter pcap;
    pcap.add(1.0, "frame");
    const Bytes bytes = pcap.bytes();
    const auto file = open("d.pcap", bytes);
    std::array<std::uint8_t, 32> digest{};
    unsigned length = 0;
    // The reference digest is taken by OpenSSL from the bytes as written, independently of
    // CaptureFile. Its 32 bytes give 64 digits because hexString pads each byte to two.
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(file.sha256(), hexString(digest));
    EXPECT_EQ(file.sha256().size(), 64u);
    EXPECT_EQ(hexString(std::array<std::uint8_t, 3>{0x00, 0x0f, 0xa0}), "000fa0");
    // Copies share the mapping, which outlives the original.
    std::optional<CaptureFile> original = file;
    const CaptureFile copy = *original;
    original.reset();
    EXPECT_EQ(copy.data(), bytes);
}

TEST_F(CaptureFileRead, AFileCutAfterItWasOpenedEndsTheWalkInItsError) {
    // Pages apart, so that the cut falls between records the walk has read and records it has not.
    testkit::PcapWriter pcap;
    for (int k = 0; k < 64; ++k) pcap.add(1.0 + k, Bytes(2000, 'p'));
    const auto whole = pcap.bytes();
    for (const bool pcapng : {false, true}) {
        SCOPED_TRACE(pcapng);
        testkit::PcapngWriter ng;
        const auto interface = ng.addInterface(LinkType::radiotap);
        for (int k = 0; k < 64; ++k) ng.add(interface, 1.0 + k, Bytes(2000, 'p'));
        const auto file = open("cut", pcapng ? ng.bytes() : whole);
        // Half the size falls just inside the 32nd packet. For pcap the file has 24 + 64 * 2016 =
        // 129048 bytes, half is 64524, and record 32 ends at 24 + 32 * 2016 = 64536. At most 31
        // packets are therefore whole, hence the bound of 32 below.
        const auto cutAt = (pcapng ? ng.bytes() : whole).size() / 2;
        std::filesystem::resize_file(folder / "cut", cutAt);
        std::size_t seen = 0;
        try {
            file.forEachPacket([&](const CaptureFile::Packet& packet) {
                ++seen;
                // In a mapped file, bytes past the new end but within its last page read as zeros
                // instead of faulting, so a shortened packet could pass for a whole one by its
                // length. Comparing the contents catches that.
                ASSERT_EQ(Bytes(reinterpret_cast<const char*>(packet.bytes.data()), packet.bytes.size()), Bytes(2000, 'p'))
                    << "a packet past the cut reached the walk";
            });
            ADD_FAILURE() << "the walk ended without an error";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("the file changed while it was read"), std::string::npos) << error.what();
        }
        EXPECT_LT(seen, 32u);
        // A digest asked for after the cut must fail too, rather than describe the shorter file.
        EXPECT_THROW(file.sha256(), FileError);
    }
}

} // namespace
} // namespace veltrane
