/*
 * Checks the reading of pcap files: recognising the header, scanning and parsing records,
 * measuring a file's extent and handing out one record by number. Scan, parse, read and extent
 * stop at the first damage, and the last three also report the bytes they left out; the lookup by
 * number applies no such limits to lengths. Tests that need a real file put it in a folder made
 * for that test. The last ones shorten files while they are mapped.
 */
#include "capturefiles/MappedFile.hpp"
#include "host/IsolatedText.hpp"
#include "capturefiles/PcapFile.hpp"

#include "kit/Capture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace veltrane {
namespace {

using testkit::ByteOrder;
using testkit::ByteWriter;
using testkit::Bytes;

// A record header written by hand, for lengths and fractions the kit's writer would not produce.
Bytes record(std::uint32_t seconds, std::uint32_t fraction, std::uint32_t captured, std::uint32_t original,
             std::string_view data, bool big = false) {
    // The four words form the 16-byte record header. The lengths are written as given, not taken
    // from data, so a record can contradict itself.
    ByteWriter w;
    w.u32(seconds, big).u32(fraction, big).u32(captured, big).u32(original, big).bytes(data);
    return w.take();
}

// With a file header of 24 bytes and 16 per record header, the records start at 24, 44 and 66 and
// the file ends at 84. Later tests build on these offsets.
Bytes threeRecords() {
    testkit::PcapWriter writer;
    writer.add(1.0, "aaaa").add(2.5, "bbbbbb").add(3.0, "cc");
    return writer.bytes();
}

class PcapFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-pcapfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path put(const std::string& name, std::string_view bytes) {
        testkit::writeFile(folder / name, bytes);
        return folder / name;
    }
    std::filesystem::path folder;
};

TEST(PcapFileHeader, MagicDecidesOrderAndResolutionAndPcapngComesFirst) {
    using F = PcapFile::HeaderFormat;
    using O = PcapFile::ByteOrder;
    using R = PcapFile::Resolution;
    struct Case {
        Bytes bytes;
        std::optional<F> format;
        std::optional<PcapError::Kind> error;
    };
    // The 4 magic bytes and these 20 make the full header of 24. With 19 the input is refused in
    // spite of its good magic. A pcapng magic is recognised from 4 bytes alone, so it has to be
    // tested before the length.
    const Bytes rest(20, '\0');
    const std::vector<Case> cases{
        {Bytes("\xd4\xc3\xb2\xa1") + rest, F{O::little, R::microseconds}, {}},
        {Bytes("\x4d\x3c\xb2\xa1") + rest, F{O::little, R::nanoseconds}, {}},
        {Bytes("\xa1\xb2\xc3\xd4") + rest, F{O::big, R::microseconds}, {}},
        {Bytes("\xa1\xb2\x3c\x4d") + rest, F{O::big, R::nanoseconds}, {}},
        {Bytes("\xd4\xc3\xb2\xa1") + Bytes(19, '\0'), {}, PcapError::Kind::notPcap},
        {Bytes("\x0a\x0d\x0d\x0a", 4), {}, PcapError::Kind::pcapng},
        {Bytes("\x0a\x0d\x0d\x0a", 4) + Bytes(40, '\0'), {}, PcapError::Kind::pcapng},
        {Bytes(24, 'x'), {}, PcapError::Kind::notPcap},
        {Bytes(), {}, PcapError::Kind::notPcap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testkit::toHex(c.bytes.substr(0, 8)) + " size " + std::to_string(c.bytes.size()));
        try {
            const auto format = PcapFile::headerFormat(c.bytes, "f.pcap");
            EXPECT_EQ(std::optional<F>(format), c.format);
        } catch (const PcapError& error) {
            ASSERT_TRUE(c.error.has_value()) << error.what();
            EXPECT_EQ(error.kind(), *c.error);
            EXPECT_EQ(error.name(), "f.pcap");
        }
    }
    EXPECT_STREQ(PcapError::notPcap("a.pcap").what(), "a.pcap: not a pcap file");
    EXPECT_STREQ(PcapError::pcapng("a.pcapng").what(), "a.pcapng: pcapng, which is not read here");
}

// An implausible header also discards the record before it, whose length led there and may be what
// is wrong: a bad fourth header gives {2, 66}, not {3, 84}. Too few bytes for a header, or a last
// record cut short, say nothing against the record before, and that one stays.
TEST(PcapFileScan, WholePlausibleRecordsAndTheDamageBehindThem) {
    const Bytes whole = threeRecords();
    const std::int64_t first = 24, second = first + 16 + 4, third = second + 16 + 6, end = third + 16 + 2;
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), end);
    struct Case {
        const char* name;
        Bytes bytes;
        PcapFile::Scan scan;
    };
    // Plausible means a captured length from 1 to 262,144 that is not above the original length,
    // and a fraction below one second. If the first header already fails, no record is left to
    // discard.
    const std::vector<Case> cases{
        {"header only", whole.substr(0, 24), {0, 24}},
        {"empty", Bytes(), {0, 0}},
        {"whole", whole, {3, end}},
        {"cut 10 bytes into a fourth header", whole + Bytes(10, '\0'), {3, end}},
        {"cut inside the last bytes", whole.substr(0, whole.size() - 1), {2, third}},
        {"fourth of captured length 0", whole + record(4, 0, 0, 0, ""), {2, third}},
        {"fourth of 262,145 bytes", whole + record(4, 0, 262'145, 262'145, ""), {2, third}},
        {"fourth longer than on the air", whole + record(4, 0, 3, 2, "xyz"), {2, third}},
        {"fourth with a million microseconds", whole + record(4, 1'000'000, 1, 1, "x"), {2, third}},
        {"first implausible", whole.substr(0, 24) + record(1, 0, 0, 0, ""), {0, 24}},
        {"262,144 bytes is plausible", whole + record(4, 0, 262'144, 262'144, Bytes(262'144, 'z')),
         {4, end + 16 + 262'144}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PcapFile::scan(c.bytes, PcapFile::ByteOrder::little, PcapFile::Resolution::microseconds), c.scan);
    }
    // 999,999,999 is a plausible fraction only in nanoseconds.
    testkit::PcapWriter nano({testkit::LinkType::radiotap, ByteOrder::big, true, 65535});
    nano.add(1.0, "a");
    const Bytes nanoBytes = nano.bytes() + record(2, 999'999'999, 1, 1, "b", true);
    EXPECT_EQ(PcapFile::scan(nanoBytes, PcapFile::ByteOrder::big, PcapFile::Resolution::nanoseconds),
              (PcapFile::Scan{2, static_cast<std::int64_t>(nanoBytes.size())}));
    // Read as microseconds, 999,999,999 is above the limit of 999,999, so the second record is
    // implausible and takes the first with it.
    EXPECT_EQ(PcapFile::scan(nanoBytes, PcapFile::ByteOrder::big, PcapFile::Resolution::microseconds),
              (PcapFile::Scan{0, 24}));
}

TEST(PcapFileParse, TimesLengthsLinkTypeAndCut) {
    // 0x69 is 105. The higher bits of this field are not part of the link type, and parse has to
    // drop them.
    testkit::PcapWriter bigNano({static_cast<testkit::LinkType>(0x2000'0069), ByteOrder::big, true, 65535});
    bigNano.add(testkit::Timestamp{7, 123'456'789}, "abc", 10);
    const auto parsed = PcapFile::parse(bigNano.bytes() + "xy", "n.pcap");
    EXPECT_EQ(parsed.linkType, 105);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0], (PcapRecord{7'123'456'789, 10, "abc"}));
    EXPECT_EQ(parsed.cut, (PcapCut{"n.pcap", 1, 2}));

    testkit::PcapWriter bigMicro({testkit::LinkType::radiotap, ByteOrder::big, false, 65535});
    // 4,000,000,000 seconds exceed the largest signed 32-bit number, 2,147,483,647, so the field
    // must be read as unsigned. The file stores 654,321 microseconds, which parse multiplies by
    // 1000.
    bigMicro.add(testkit::Timestamp{4'000'000'000, 654'321'000}, "d");
    const auto micro = PcapFile::parse(bigMicro.bytes(), "m.pcap");
    EXPECT_EQ(micro.linkType, 127);
    ASSERT_EQ(micro.records.size(), 1u);
    EXPECT_EQ(micro.records[0].nanoseconds, 4'000'000'000'654'321'000);
    EXPECT_FALSE(micro.cut.has_value());

    const auto headerOnly = PcapFile::parse(bigMicro.header(), "h.pcap");
    EXPECT_TRUE(headerOnly.records.empty());
    EXPECT_FALSE(headerOnly.cut.has_value());
    EXPECT_THROW(PcapFile::parse("", "e.pcap"), PcapError);
}

TEST(PcapCutJSON, KeysAndStrictDecoding) {
    const PcapCut cut{"capA.pcap", 3, 10};
    const nlohmann::json j = cut;
    EXPECT_EQ(j.dump(), R"({"bytesLeftOut":10,"file":"capA.pcap","records":3})");
    EXPECT_EQ(j.get<PcapCut>(), cut);
    // In turn: a missing key, a file that is not text, a fraction, an array instead of an object,
    // and 2^64 - 1, which does not fit a signed 64-bit count. A plain get of the numbers would
    // turn 1.5 into 1 and the last into -1 without an error.
    for (const char* bad : {R"({"file":"a","records":1})", R"({"file":1,"records":1,"bytesLeftOut":0})",
                            R"({"file":"a","records":1.5,"bytesLeftOut":0})", R"([])",
                            R"({"file":"a","records":18446744073709551615,"bytesLeftOut":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<PcapCut>(), JSONDecodingError);
    }
}

TEST_F(PcapFileOnDisk, ExtentOfFiles) {
    const Bytes whole = threeRecords();
    const std::int64_t end = static_cast<std::int64_t>(whole.size());
    struct Case {
        const char* file;
        Bytes bytes;
        PcapExtent extent;
    };
    // The file bad.pcap has 84 + 16 + 4 = 104 bytes. Its fourth header has length 0 and discards
    // the third record, so the good part ends at 66 and 38 bytes are left out.
    const std::vector<Case> cases{
        {"empty.pcap", Bytes(), {0, 0, {}}},
        {"header.pcap", whole.substr(0, 24), {0, 24, {}}},
        {"whole.pcap", whole, {3, end, {}}},
        {"cut.pcap", whole + Bytes(10, '\0'), {3, end, PcapCut{"cut.pcap", 3, 10}}},
        {"bad.pcap", whole + record(9, 0, 0, 0, "") + "tail", {2, end - 18, PcapCut{"bad.pcap", 2, 18 + 16 + 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(PcapFile::extent(put(c.file, c.bytes)), c.extent);
    }
    EXPECT_THROW(PcapFile::extent(folder / "missing.pcap"), FileError);
    testkit::PcapngWriter pcapng;
    pcapng.addInterface(testkit::LinkType::radiotap);
    try {
        PcapFile::extent(put("n.pcapng", pcapng.bytes()));
        FAIL() << "pcapng read";
    } catch (const PcapError& error) {
        EXPECT_EQ(error, PcapError::pcapng("n.pcapng"));
    }
    EXPECT_THROW(PcapFile::extent(put("short.pcapng", Bytes("\x0a\x0d\x0d\x0a", 4))), PcapError);
    const auto read = PcapFile::read(put("r.pcap", whole + "z"));
    EXPECT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.cut, (PcapCut{"r.pcap", 3, 1}));
}

TEST_F(PcapFileOnDisk, RecordByNumberCopiesOneRecordWithoutLimits) {
    // The second record would stop the scan (captured above original); record hands it out.
    const Bytes file = threeRecords().substr(0, 24) + record(1, 0, 2, 2, "aa") + record(2, 5, 3, 1, "bbb") +
                       record(3, 0, 1, 1, "c");
    const auto path = put("capB.pcap", file);
    const auto second = PcapFile::record(2, path);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->bytes, "bbb");
    // The pcap member is a complete file of its own: the source's 24-byte header and this one
    // record unchanged, 43 bytes in all.
    EXPECT_EQ(second->pcap, file.substr(0, 24) + record(2, 5, 3, 1, "bbb"));
    EXPECT_EQ(PcapFile::record(3, path)->bytes, "c");
    for (const std::int64_t number : {0, -1, 4}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(PcapFile::record(number, path).has_value());
    }
    EXPECT_FALSE(PcapFile::record(3, put("cut.pcap", file.substr(0, file.size() - 1))).has_value());
    EXPECT_THROW(PcapFile::record(1, put("text.pcap", Bytes(40, 'x'))), PcapError);
    // The file header is checked before the number: 0 gives nothing in a good file, but throws in
    // an empty one.
    EXPECT_THROW(PcapFile::record(0, put("e.pcap", "")), PcapError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(PcapFile::record(1, path, stop.get_token())->bytes, "aa"); // looked at from record 65,536 on
}

TEST_F(PcapFileOnDisk, RecordHonoursCancellationAfter65535Records) {
    testkit::PcapWriter writer;
    // The file has to be longer than 65,535 records, because a stop requested beforehand still
    // lets that one through and takes effect at number 65,536.
    for (int i = 0; i < 65'540; ++i) writer.add(1.0, "x");
    const auto path = put("many.pcap", writer.bytes());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(PcapFile::record(65'535, path, stop.get_token())->bytes, "x");
    EXPECT_THROW(PcapFile::record(65'536, path, stop.get_token()), CancellationError);
    EXPECT_EQ(PcapFile::record(65'540, path)->bytes, "x");
}

TEST_F(PcapFileOnDisk, AFileCutWhileMappedReadsAsZerosAndTellsSo) {
    // Another process shortening a mapped file: reading past the new end would end the process
    // with SIGBUS; here it reads zeros, and the mapping says that its file changed.
    testkit::PcapWriter writer;
    // Each record takes 1016 bytes, so the file has 24 + 101,600 = 101,624 bytes over many pages.
    // The cut to 100 bytes leaves the file behind the first page alone.
    for (int i = 0; i < 100; ++i) writer.add(1.0 + i, Bytes(1000, 'r'));
    const auto path = put("cut.pcap", writer.bytes());
    const auto other = put("other.pcap", writer.bytes());
    const auto mapped = MappedFile::open(path);
    const auto untouched = MappedFile::open(other);
    const auto bytes = mapped.bytes();
    ASSERT_EQ(bytes.back(), 'r');
    EXPECT_FALSE(mapped.changed());
    std::filesystem::resize_file(path, 100);
    // This byte lies on a page the file no longer reaches, so the read faults, and that fault is
    // what makes changed() true.
    EXPECT_EQ(bytes[50'000], '\0');
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_TRUE(mapped.changed());
    try {
        mapped.check();
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), isolated(path.string()) + " could not be read: the file changed while it was read");
    }
    EXPECT_EQ(untouched.bytes().back(), 'r');
    EXPECT_FALSE(untouched.changed()) << "only the mapping that met the cut";
    EXPECT_NO_THROW(MappedFile::open(path).check()) << "a file opened after the cut is whole as it is";

    // A cut within the last page: the bytes past the end read as zeros without a fault, and the
    // check tells it by the file's size.
    const auto size = std::filesystem::file_size(other);
    std::filesystem::resize_file(other, size - 10);
    // The file shrinks from 101,624 to 101,614 bytes, and with pages of 4096 both ends lie in the
    // page from 98,304 to 102,399. It is still backed by the file, so no fault occurs and
    // changed() cannot notice; a caller has to use check().
    EXPECT_EQ(untouched.bytes().back(), '\0');
    EXPECT_FALSE(untouched.changed());
    EXPECT_THROW(untouched.check(), FileError);
}

TEST_F(PcapFileOnDisk, ABusErrorOutsideTheMappingsStillEndsTheProcess) {
    const auto path = put("raw.bin", Bytes(3 * 4096, 'x'));
    (void)MappedFile::open(path); // the handler is in place
    // The block runs in a child process that is expected to die. It calls mmap directly, so the
    // address belongs to no MappedFile, and the handler must let the signal end the process
    // instead of supplying zeros. The volatile pointer keeps the compiler from dropping the read.
    EXPECT_DEATH(
        {
            const int fd = ::open(path.c_str(), O_RDWR);
            auto* raw = static_cast<volatile char*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
            (void)::ftruncate(fd, 0);
            std::fprintf(stderr, "%d\n", raw[2 * 4096]);
        },
        "");
}

} // namespace
} // namespace veltrane
