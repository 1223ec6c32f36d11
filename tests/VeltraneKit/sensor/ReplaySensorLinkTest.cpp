/*
 * Checks that a link which plays recorded files back gives a consumer the bytes and status lines
 * those files hold, ends at the last whole pcap record, and turns a file it cannot deliver into an
 * error. Each test works in a temporary folder made by the fixture: it writes files there, builds
 * a link, calls capture and drains the channels that come back. A pcap failure surfaces only when
 * the channel is read, so the draining helper keeps it beside the chunks that arrived before it.
 * Tests that need small chunks name the files to the link directly instead of giving it the
 * folder. Readers that might hang or eat memory run in a bounded child process, which hands its
 * findings back as text.
 */
#include "sensor/ReplaySensorLink.hpp"

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PcapFile.hpp"
#include "host/Reaper.hpp"
#include "host/RegularFile.hpp"

#include "kit/Capture.hpp"
#include "kit/OutsideFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <stdlib.h>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

// What one pcap stream gave until it ended. A null failure means it finished normally; otherwise
// the chunks are those received before the error.
struct Delivered {
    std::vector<std::string> chunks;
    std::exception_ptr failure;

    std::string bytes() const {
        std::string all;
        for (const auto& c : chunks) all += c;
        return all;
    }
    std::vector<std::size_t> sizes() const {
        std::vector<std::size_t> s;
        for (const auto& c : chunks) s.push_back(c.size());
        return s;
    }
};

// Catches the stream's exception instead of letting it out, so that a test can check both the
// delivered chunks and the error, and can rethrow the error where it wants to inspect its type.
Delivered drain(Channel<std::string> pcap) {
    Delivered d;
    try {
        while (auto chunk = pcap.receive()) d.chunks.push_back(std::move(*chunk));
    } catch (...) {
        d.failure = std::current_exception();
    }
    return d;
}

// Has no catch, unlike the pcap overload: an error on the status channel would leave this function
// and fail the test.
std::vector<CaptureStatus> drain(Channel<CaptureStatus> status) {
    std::vector<CaptureStatus> all;
    while (auto s = status.receive()) all.push_back(std::move(*s));
    return all;
}

// A record of `size` bytes of data.
std::string record(std::size_t size, char fill = 'x') { return std::string(size, fill); }

class ReplaySensorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/veltrane-replay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& name, const std::string& bytes) { tk::writeFile(folder_ / name, bytes); }
    // Builds a new link at each call. The link picks its files out of the folder when it is
    // constructed, so a test writes them before calling this.
    std::shared_ptr<ReplaySensorLink> link() const { return std::make_shared<ReplaySensorLink>(folder_); }

    fs::path folder_;
};

TEST_F(ReplaySensorLinkTest, FolderWithOnlyCapB) {
    tk::PcapWriter pcap;
    pcap.add(1.0, record(10));
    write("capB.pcap", pcap.bytes());
    const auto replay = link();
    EXPECT_EQ(replay->pcapFiles, (std::map<Radio, fs::path>{{Radio::capB, folder_ / "capB.pcap"}}));
    EXPECT_TRUE(replay->statusFiles.empty());
    EXPECT_EQ(replay->metadataFile, std::nullopt);
    EXPECT_EQ(replay->surveyFile, std::nullopt);
    EXPECT_EQ(replay->chunkSize, 65536);

    // Asking for a radio without a recording does not throw here. The status channel ends empty,
    // and the error waits on the pcap channel, carrying the full command line that a live capture
    // would have run, filter included.
    auto capture = replay->capture(Radio::capA, "type mgt");
    EXPECT_TRUE(drain(capture.status).empty());
    EXPECT_EQ(capture.numbers, nullptr);
    const auto delivered = drain(capture.pcap);
    EXPECT_TRUE(delivered.chunks.empty());
    ASSERT_TRUE(delivered.failure);
    try {
        std::rethrow_exception(delivered.failure);
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::notRecorded(
                             "veltrane-radio holder >/dev/null && exec veltrane-cap -i capA -f 'type mgt'"));
    }
    EXPECT_EQ(drain(replay->capture(Radio::capB, "").pcap).bytes(), pcap.bytes());
}

TEST_F(ReplaySensorLinkTest, FolderWithEveryFile) {
    // The files are all empty, so this shows that the names alone decide what the link lists.
    for (const char* name : {"capA.pcap", "capB.pcap", "capA.status", "capB.status", "session.json", "survey.jsonl"})
        write(name, "");
    const auto replay = link();
    EXPECT_EQ(replay->pcapFiles.size(), 2u);
    EXPECT_EQ(replay->statusFiles.at(Radio::capB), folder_ / "capB.status");
    EXPECT_EQ(replay->metadataFile, folder_ / "session.json");
    EXPECT_EQ(replay->surveyFile, folder_ / "survey.jsonl");
}

TEST_F(ReplaySensorLinkTest, DeliversTheFileUpToItsLastWholeRecord) {
    tk::PcapWriter withRecords;
    withRecords.add(1.0, record(100)).add(2.0, record(200, 'y'));
    const auto whole = withRecords.bytes();
    // One recording and what must come out of it. An absent bytesLeftOut means that the link must
    // report no cut at all, which is not the same as a cut of 0 bytes.
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
        std::optional<std::int64_t> bytesLeftOut;
    };
    // The whole file is 24 + (16 + 100) + (16 + 200) = 356 bytes. Without its last 50 it has 306,
    // of which the first 140 end on a record boundary, so 306 - 140 = 166 are left out. Three
    // stray bytes are too few for a 16-byte record header, so they are left out as they are. An
    // empty file is a recording of nothing, not an error.
    const Case cases[] = {
        {"empty file", "", "", std::nullopt},
        {"header alone", tk::PcapWriter().header(), tk::PcapWriter().header(), std::nullopt},
        {"whole records", whole, whole, std::nullopt},
        {"last record cut in its data", whole.substr(0, whole.size() - 50), whole.substr(0, 24 + 16 + 100), 166},
        {"last record cut in its header", whole + "\x01\x02\x03", whole, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("capA.pcap", c.file);
        const auto replay = link();
        const auto delivered = drain(replay->capture(Radio::capA, "").pcap);
        EXPECT_FALSE(delivered.failure);
        EXPECT_EQ(delivered.bytes(), c.expected);
        // The delivered stream ends normally even when a piece was dropped, so this separate
        // question is how a caller learns of the cut.
        const auto cut = replay->cut(Radio::capA);
        EXPECT_EQ(cut.has_value(), c.bytesLeftOut.has_value());
        // The expectation above does not stop the test, so both sides are checked before either is
        // dereferenced.
        if (cut && c.bytesLeftOut) {
            EXPECT_EQ(cut->bytesLeftOut, *c.bytesLeftOut);
            EXPECT_EQ(cut->file, "capA.pcap");
        }
    }
    EXPECT_EQ(link()->cut(Radio::capB), std::nullopt) << "no file, no cut";
}

TEST_F(ReplaySensorLinkTest, ChunksOfAtMostChunkSize) {
    // 24 + 56 × (16 + 3555) = 200,000 bytes of whole records, then the start of a cut record.
    tk::PcapWriter pcap;
    for (int i = 0; i < 56; ++i) pcap.add(1.0 + i, record(3555, static_cast<char>('a' + i % 26)));
    const auto bytes = pcap.bytes();
    ASSERT_EQ(bytes.size(), 200000u);
    // Ten zero bytes cannot hold a record header, so they must not appear in the last chunk:
    // 200,000 - 3 × 65,536 = 3,392.
    write("capA.pcap", bytes + std::string(10, '\0'));
    const auto delivered = drain(link()->capture(Radio::capA, "").pcap);
    EXPECT_FALSE(delivered.failure);
    EXPECT_EQ(delivered.sizes(), (std::vector<std::size_t>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(delivered.bytes(), bytes);

    // With 1000-byte chunks the same 200,000 bytes come in exactly 200 pieces. The count would be
    // 201 if the cut tail were delivered or an empty chunk were sent at the end.
    const auto small = std::make_shared<ReplaySensorLink>(std::map<Radio, fs::path>{{Radio::capA, folder_ / "capA.pcap"}},
                                                          std::map<Radio, fs::path>{}, ReplaySensorLink::Responses{}, 1000);
    const auto pieces = drain(small->capture(Radio::capA, "").pcap);
    EXPECT_EQ(pieces.chunks.size(), 200u);
    EXPECT_EQ(pieces.bytes(), bytes);
}

TEST_F(ReplaySensorLinkTest, AFileThatIsNoPcapFailsTheStream) {
    // At 64 bytes the file is longer than a pcap header, so it is refused for what it holds and
    // not for being short. Both the stream and the question about a cut must fail, since neither
    // can find record boundaries.
    write("capA.pcap", std::string(64, 'z'));
    const auto delivered = drain(link()->capture(Radio::capA, "").pcap);
    EXPECT_TRUE(delivered.chunks.empty());
    EXPECT_TRUE(delivered.failure);
    EXPECT_THROW(link()->cut(Radio::capA), Error);
}

TEST_F(ReplaySensorLinkTest, StatusLinesComeFirstAndWhole) {
    // Covers the splitting rules in one file: runs of blank lines give no status, a line that is
    // no known status is kept as a message, and the last line counts without a newline after it.
    write("capB.status", "start iface=capB insns=97 kernel_filter=yes\n\n\nstats ts=1.5 written=3\n\n"
                         "veltrane-cap: interface went down\nend ts=2.5 written=4");
    const auto capture = link()->capture(Radio::capB, "type mgt");
    EXPECT_EQ(drain(capture.status),
              (std::vector<CaptureStatus>{CaptureStatus::parse("start iface=capB insns=97 kernel_filter=yes"),
                                          CaptureStatus::parse("stats ts=1.5 written=3"),
                                          {CaptureStatus::Message{"veltrane-cap: interface went down"}},
                                          CaptureStatus::parse("end ts=2.5 written=4")}));
    EXPECT_TRUE(drain(capture.pcap).failure) << "no capB.pcap: the statuses still come";

    // The first line is valid by itself, yet it is not delivered either: the bad bytes on the
    // second line rule out the whole file.
    write("capB.status", "start iface=capB\n\xff\xfe\n");
    EXPECT_TRUE(drain(link()->capture(Radio::capB, "").status).empty()) << "a file that is not UTF-8 gives none";
}

// Whatever stands in a status or pcap file's place, a capture neither waits for it nor reads it into
// memory: it fails at once, naming the file. Each row in a child of its own, under a cap on its
// memory and a time limit, so that a reader that opens what it is given fails in seconds.
TEST_F(ReplaySensorLinkTest, AnythingButARegularFileFailsTheCaptureAtOnce) {
    for (const auto& [file, kind] : {std::pair{"capA.status", FileKind::statusFile}, std::pair{"capA.pcap", FileKind::captureFile}}) {
        // The flag is true for the status file alone, because its size limit differs from that of
        // a capture file.
        for (const auto& outside : tk::outsideFiles(kind.largest != FileKind::captureFile.largest)) {
            SCOPED_TRACE(std::string(file) + " is " + outside.name);
            // Every row starts from a new folder with two good files, and only then is the one
            // under test removed and replaced. Whatever fails is therefore due to that one file.
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            tk::PcapWriter pcap;
            pcap.add(1.0, record(10));
            write("capA.pcap", pcap.bytes());
            write("capA.status", "stats ts=1.5 written=3\n");
            fs::remove(folder_ / file);
            // A non-empty answer is the reason why this kind of file could not be made here. The
            // row is then skipped with a note and does not fail the test.
            if (const auto why = outside.make(folder_ / file, kind.largest); !why.empty()) {
                std::cout << "[ skipped  ] " << outside.name << ": " << why << "\n";
                continue;
            }
            const auto told = tk::inBoundedChild([&] {
                const auto replay = link();
                auto capture = replay->capture(Radio::capA, "");
                // The error is read from the pcap channel for both files: a refused status file
                // must fail the pcap stream too, although capA.pcap itself is good.
                std::string said = tk::fileErrorOf([&] {
                    const auto delivered = drain(capture.pcap);
                    if (delivered.failure) std::rethrow_exception(delivered.failure);
                });
                return said + " | statuses: " + std::to_string(drain(capture.status).size());
            });
            tk::expectRefused(told, outside, folder_ / file);
            // A status file refused gives no statuses; a pcap file refused leaves the statuses.
            EXPECT_TRUE(told.said.ends_with(file == std::string("capA.status") ? " | statuses: 0" : " | statuses: 1")) << told.said;
        }
    }
}

// A status value costs a hundred times a one-character line: a file of such lines past the lines a
// reader keeps is refused, naming it, before any is built. Each row in a child whose address space
// may grow 256 MiB past this process's, so that a reader building them all fails there.
TEST_F(ReplaySensorLinkTest, AStatusFileOfMoreLinesThanAReaderKeepsIsRefused) {
    struct Case {
        const char* name;
        std::size_t lines;
        bool refused;
    };
    // The limit is inclusive: exactly statusLinesKept lines pass and one more is refused. Each
    // line is two bytes, so 32 × 2^20 of them make the 64 MiB of the last row.
    const Case cases[] = {
        {"as many lines as are kept", statusLinesKept, false},
        {"one line more", statusLinesKept + 1, true},
        {"64 MiB of one-character lines", std::size_t{32} << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tk::PcapWriter pcap;
        pcap.add(1.0, record(10));
        write("capA.pcap", pcap.bytes());
        std::string text;
        text.reserve(c.lines * 2);
        for (std::size_t k = 0; k < c.lines; ++k) text += "x\n";
        write("capA.status", text);
        text = {};
        // The child answers with the number of statuses and the text of any pcap error, since only
        // a string comes back from it.
        const auto told = tk::inBoundedChild(
            [&] {
                auto capture = link()->capture(Radio::capA, "");
                const auto statuses = drain(capture.status).size();
                const auto delivered = drain(capture.pcap);
                return std::to_string(statuses) + " | " + tk::fileErrorOf([&] {
                           if (delivered.failure) std::rethrow_exception(delivered.failure);
                       });
            },
            std::chrono::seconds(20), std::uintmax_t{256} << 20);
        tk::expectKeptOrTooLarge(told, c.refused, c.lines, folder_ / "capA.status");
    }
}

// The descriptors of this process open on `file`.
int openDescriptorsOn(const fs::path& file) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor can be gone by the time its link is read, such as one closed since the
        // listing, so an error skips the entry. Targets are compared as paths, so `file` must be
        // spelled as the kernel resolves it and must still exist.
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error);
        if (!error && target == file) ++count;
    }
    return count;
}

TEST_F(ReplaySensorLinkTest, AConsumerThatStopsClosesTheFile) {
    tk::PcapWriter pcap;
    // About 2.4 MB in 512-byte chunks is over 4,600 of them, so the delivery is far from its end
    // when the consumer stops after one.
    for (int i = 0; i < 40; ++i) pcap.add(1.0 + i, record(60000));
    write("capA.pcap", pcap.bytes());
    const auto small = std::make_shared<ReplaySensorLink>(std::map<Radio, fs::path>{{Radio::capA, folder_ / "capA.pcap"}},
                                                          std::map<Radio, fs::path>{}, ReplaySensorLink::Responses{}, 512);
    {
        // The inner scope ends the consumer's own hold on the channels before the descriptors are
        // counted.
        auto capture = small->capture(Radio::capA, "");
        const auto first = capture.pcap.receive();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), 512u);
        capture.pcap.cancel();
    }
    // Has to come before the count, so that cleanup handed to the reaper is not mistaken for a
    // descriptor left open.
    Reaper::shared().drain();
    EXPECT_EQ(openDescriptorsOn(folder_ / "capA.pcap"), 0);
}

TEST_F(ReplaySensorLinkTest, AFileCutWhileItIsDeliveredFailsTheStream) {
    // Never a stream that ends early as if the recording ended there. The cut comes once the first
    // chunk is out; small chunks leave the task far from the end then, and a few attempts make sure
    // that one cut lands before it.
    tk::PcapWriter pcap;
    // 24 + 40 × 60,016 = 2,400,664 bytes, or about 150,000 chunks of 16.
    for (int i = 0; i < 40; ++i) pcap.add(1.0 + i, record(60000));
    const auto whole = pcap.bytes();
    const auto link = std::make_shared<ReplaySensorLink>(std::map<Radio, fs::path>{{Radio::capA, folder_ / "capA.pcap"}},
                                                         std::map<Radio, fs::path>{}, ReplaySensorLink::Responses{}, 16);
    int failed = 0;
    for (int attempt = 0; attempt < 5 && failed == 0; ++attempt) {
        // Restores the full file, since the attempt before this one left it at 1000 bytes.
        write("capA.pcap", whole);
        auto capture = link->capture(Radio::capA, "");
        const auto first = capture.pcap.receive();
        ASSERT_TRUE(first);
        fs::resize_file(folder_ / "capA.pcap", 1000);
        const auto rest = drain(std::move(capture.pcap));
        // No failure means the delivery won the race against the cut. That is allowed, but only if
        // every byte of the original arrived.
        if (!rest.failure) {
            EXPECT_EQ(*first + rest.bytes(), whole) << "a stream without an error holds the whole file";
            continue;
        }
        ++failed;
        try {
            std::rethrow_exception(rest.failure);
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("the file changed while it was read"), std::string::npos)
                << error.what();
        }
    }
    // The loop stops at the first failure, so the count can only be 0 or 1.
    EXPECT_EQ(failed, 1) << "no cut landed while the file was read";
}

TEST_F(ReplaySensorLinkTest, CannedAnswersAndTheDefaults) {
    const SensorCommand clock = SensorCommand::Clock{};
    const SensorCommand holder = SensorCommand::Holder{};
    // Answers are looked up by the command with its arguments. The empty answer to the clock
    // command is still an answer and must not be taken for a missing one.
    const auto replay = std::make_shared<ReplaySensorLink>(
        folder_, ReplaySensorLink::Responses{{clock, ""}, {holder, "claim held=0\n\nclaim held=1 session=s\n"}});
    EXPECT_EQ(replay->run(clock), "");
    EXPECT_EQ(replay->run(holder), "claim held=0\n\nclaim held=1 session=s\n");
    try {
        replay->run(SensorCommand::RadioStatus{Radio::capB});
        FAIL() << "a command with other arguments has no answer";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::notRecorded("veltrane-radio status capB"));
    }
    // run gives the recorded text untouched, whereas lines splits the same text and drops the
    // blank line.
    auto lines = replay->lines(holder);
    std::vector<std::string> all;
    while (auto line = lines.receive()) all.push_back(*line);
    EXPECT_EQ(all, (std::vector<std::string>{"claim held=0", "claim held=1 session=s"}));

    // The clock command has an answer, but giving it input makes the call fail all the same. A
    // failed fetch must not leave a destination file behind.
    EXPECT_THROW(replay->run(clock, std::string("input")), SensorError);
    EXPECT_THROW(replay->fetch(SensorCommand::RecordFetch{"s", "capA-1.pcap"}, folder_ / "out"), SensorError);
    EXPECT_FALSE(fs::exists(folder_ / "out"));
    EXPECT_EQ(replay->claim({"s", "h", false}), std::nullopt);

    // A replay does not depend on the session, so the link for another session compares equal to
    // this one.
    const auto other = std::dynamic_pointer_cast<const ReplaySensorLink>(replay->forSession("s"));
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, *replay);
}

} // namespace
} // namespace veltrane
