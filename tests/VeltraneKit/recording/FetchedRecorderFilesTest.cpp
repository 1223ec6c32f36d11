/*
 * Appends fetched pcap files to a recording through CaptureRecorder::appendFetched and checks the
 * bytes, counts, callbacks and errors that result. A typical test passes a live stream first,
 * collects its frames with recordsSince, and hands that set to appendFetched, which skips the
 * frames in it and appends the others. The fixture keeps one reservation on a real folder. The
 * tests about batches and damaged files build the recorder on in-memory files instead, so they can
 * count writes or read the output without a disk.
 */
#include "recording/CaptureRecorder.hpp"

#include "FakeRecordingFile.hpp"
#include "RecorderStreams.hpp"
#include "RecordingFolder.hpp"
#include "capturefiles/PcapFile.hpp"
#include "host/Log.hpp"
#include "recording/RecordingReservation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

namespace veltrane {
namespace {

using testing::sameBytes;

class Fetched : public testing::RecordingFolderTest {
protected:
    // The reservation is created on the first call and kept in the fixture, so a later call in the
    // same test gets a recorder on the same folder instead of reserving it again.
    std::shared_ptr<CaptureRecorder> recorder() {
        if (!reservation_) reservation_ = RecordingReservation::create(root_ / "rec");
        return CaptureRecorder::init(reservation_, Radio::capB, RecordingSync::none);
    }
    fs::path pcap() const { return root_ / "rec" / "capB.pcap"; }
    // Puts the file beside the "rec" folder, not in it. Calls that leave the name out share one
    // path, so a second call replaces what the first wrote.
    fs::path fetched(const tk::PcapWriter& writer, const std::string& name = "part-1.pcap") {
        const auto file = root_ / name;
        writer.writeFile(file);
        return file;
    }
    std::shared_ptr<RecordingReservation> reservation_;
};

TEST_F(Fetched, FramesCapturedLiveAreNotWrittenAgain) {
    const auto live = testing::sensorWriter(12, 3);
    auto recorder = this->recorder();
    testing::pass(*recorder, {live.bytes()});
    // Taken before appendFetched, to show that a file of known frames only leaves the recording
    // the same byte for byte.
    const auto before = contents(pcap());
    const auto known = recorder->recordsSince(0);
    EXPECT_EQ(known.size(), 12u);

    std::vector<std::int64_t> seen;
    // The callback runs for known frames too: nothing is added here, yet it is called 12 times.
    // The result holds the added count first, then the known one.
    const auto counts = recorder->appendFetched(fetched(live), known,
                                                [&](std::int64_t ns, std::int64_t, std::string_view) { seen.push_back(ns); });
    EXPECT_EQ(counts, (CaptureRecorder::Fetched{0, 12}));
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_TRUE(sameBytes(contents(pcap()), before));

    // Half known: the other half is appended after the live records, numbered on.
    const auto more = testing::sensorWriter(24, 3); // its first 12 frames are the live ones
    // The same set from before is used again: of 24 frames 12 are in it, giving {12, 12}. The file
    // then equals the whole of the longer stream, because its header and first 12 records are
    // already there.
    EXPECT_EQ(recorder->appendFetched(fetched(more), known), (CaptureRecorder::Fetched{12, 12}));
    EXPECT_TRUE(sameBytes(contents(pcap()), more.bytes()));
    EXPECT_EQ(recorder->written(), 24);
}

TEST_F(Fetched, RecordsTakeTheRecordingsFormat) {
    // A microsecond little-endian recording, a nanosecond big-endian fetched file.
    tk::PcapWriter live;
    live.add(tk::Timestamp{1, 500'000'000}, std::string(60, 'a'));
    auto recorder = this->recorder();
    testing::pass(*recorder, {live.bytes()});
    tk::PcapWriter fetchedWriter({tk::LinkType::radiotap, tk::ByteOrder::big, true, 262'144});
    fetchedWriter.add(tk::Timestamp{5, 123'456'789}, std::string(80, 'b'), 200);
    // With an empty known set the record counts as new. Only its header has to change, from
    // big-endian nanoseconds to the byte order and time unit the recording already has.
    EXPECT_EQ(recorder->appendFetched(fetched(fetchedWriter), {}), (CaptureRecorder::Fetched{1, 0}));

    tk::PcapWriter expected;
    expected.add(tk::Timestamp{1, 500'000'000}, std::string(60, 'a'));
    // The time is cut to microseconds, not rounded: 123'456'789 ns becomes 123'456 µs, where
    // rounding would give 123'457. The original length of 200 is kept although only 80 bytes were
    // captured.
    expected.add(tk::Timestamp{5, 123'456'000}, std::string(80, 'b'), 200);
    EXPECT_TRUE(sameBytes(contents(pcap()), expected.bytes()));
}

// With no header written yet there is no format to convert to, so header and records go in
// unchanged. The time 999'999'999 ns would lose its last three digits in a microsecond file.
TEST_F(Fetched, AnEmptyRecordingTakesTheFetchedHeader) {
    auto recorder = this->recorder();
    tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::big, true, 262'144});
    writer.add(tk::Timestamp{7, 999'999'999}, std::string(33, 'c'));
    writer.add(tk::Timestamp{8, 1}, std::string(44, 'd'));
    EXPECT_EQ(recorder->appendFetched(fetched(writer), {}), (CaptureRecorder::Fetched{2, 0}));
    EXPECT_TRUE(sameBytes(contents(pcap()), writer.bytes()));
    EXPECT_TRUE(recorder->wroteHeader());
}

TEST_F(Fetched, RecordsSinceReadsFromTheOffsetOrTheFirstRecord) {
    const auto live = testing::sensorWriter(5, 9);
    auto recorder = this->recorder();
    EXPECT_TRUE(recorder->recordsSince(0).empty()); // an empty file
    testing::pass(*recorder, {live.bytes()});
    const auto all = PcapFile::parse(live.bytes(), "x").records;
    // The offset where the second record starts: the 24-byte file header, then the 16-byte record
    // header and the data of the first record.
    const auto second = PcapFile::headerSize + PcapFile::recordHeaderSize + all[0].data.size();
    struct Case {
        std::uint64_t offset;
        std::size_t from; // the first record expected
    };
    // Offsets 0 and 10 lie before the first record and give the same frames as 24, where it
    // starts. The last case starts one record later and must leave out the first frame.
    for (const auto c : {Case{0, 0}, Case{10, 0}, Case{24, 0}, Case{second, 1}}) {
        KnownFrames expected;
        for (std::size_t i = c.from; i < all.size(); ++i) expected.insert(all[i].data);
        EXPECT_EQ(recorder->recordsSince(c.offset), expected) << c.offset;
    }
    // At or past the end the file is not even opened.
    fs::remove(pcap());
    // The file is gone by now, so an empty result can only come from comparing the offset with the
    // recorder's own end.
    EXPECT_TRUE(recorder->recordsSince(recorder->end()).empty());
    EXPECT_TRUE(recorder->recordsSince(recorder->end() + 100).empty());
    // The counterpart: an offset before the end does need the file, and its absence is an error,
    // not an empty set.
    EXPECT_ANY_THROW(recorder->recordsSince(0));
}

TEST_F(Fetched, RecordsAreWrittenInBatchesOfFourMebibytes) {
    struct Case {
        int records;
        int writes; // the header, then each batch
        std::int64_t added;
    };
    // Records of 4096 bytes: 1024 of them fill one batch exactly.
    for (const auto c : {Case{1024, 2, 1024}, Case{1025, 3, 1025}, Case{2100, 4, 2100}}) {
        auto state = std::make_shared<testing::FakeFileState>();
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<testing::FakeRecordingFile>(state);
        // The status file gets a state of its own, so that its writes do not count among those of
        // the pcap.
        files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
        auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::none);
        tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144});
        // The data is 16 bytes short of 4096 to leave room for the record header. The fill byte
        // repeats after 256 records, so equal frames occur within one file; all are added, since
        // only frames in the known set are skipped.
        for (int i = 0; i < c.records; ++i)
            writer.add(tk::Timestamp{i, 0}, std::string(4096 - PcapFile::recordHeaderSize, static_cast<char>(i)));
        const auto file = fetched(writer);
        EXPECT_EQ(recorder->appendFetched(file, {}).added, c.added);
        EXPECT_EQ(state->writes, c.writes) << c.records;
        EXPECT_TRUE(sameBytes(state->bytes, writer.bytes()));
    }
}

TEST_F(Fetched, FilesThatAreNoPcapFailBeforeAnythingIsWritten) {
    auto recorder = this->recorder();
    const auto live = testing::sensorWriter(2, 1);
    testing::pass(*recorder, {live.bytes()});
    struct Case {
        std::string bytes;
        std::string error;
    };
    // One file for each way to fail: the block type that opens a pcapng file, a header cut to 20
    // of its 24 bytes, and 40 bytes that are long enough but start with no pcap magic.
    const Case cases[] = {
        {std::string("\x0a\x0d\x0d\x0a", 4) + std::string(40, '\0'), "bad.pcap: pcapng, which is not read here"},
        {live.bytes().substr(0, 20), "bad.pcap: not a pcap file"},
        {"0123456789012345678901234567890123456789", "bad.pcap: not a pcap file"},
    };
    for (const auto& c : cases) {
        touch(root_ / "bad.pcap", c.bytes);
        try {
            recorder->appendFetched(root_ / "bad.pcap", {});
            ADD_FAILURE() << "appended";
        } catch (const PcapError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        // Checked after each case on the same recorder, so a failed append must leave the live
        // records as they were.
        EXPECT_TRUE(sameBytes(contents(pcap()), live.bytes()));
    }
}

// Reading record by record gives what reading the whole file gives, for damaged files too, and
// what it cannot read is logged with what the whole-file reader leaves out.
TEST_F(Fetched, DamagedFilesAddTheRecordsTheWholeFileReaderFinds) {
    const auto clean = testing::sensorWriter(40, 11).bytes();
    // A fixed seed, so that a round reported as failing comes out the same in the next run.
    std::mt19937 random(42);
    for (int round = 0; round < 200; ++round) {
        auto bytes = clean;
        const int damage = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < damage; ++i) {
            const auto at = PcapFile::headerSize + random() % (bytes.size() - PcapFile::headerSize);
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.resize(at); break;
            default: bytes.insert(at, std::string(1 + random() % 20, static_cast<char>(random())));
            }
        }
        touch(root_ / "damaged.pcap", bytes);
        // The whole-file reader sets the expectation: its records are what must be added, and its
        // cut, if there is one, gives the numbers for the log message.
        const auto whole = PcapFile::parse(bytes, "damaged.pcap");
        const auto& expected = whole.records;
        std::vector<PcapRecord> seen;
        auto state = std::make_shared<testing::FakeFileState>();
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<testing::FakeRecordingFile>(state);
        // The name is given by hand because no folder supplies one here, and the log message
        // checked below starts with it.
        files.pcapName = "capB.pcap";
        files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
        auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::none);
        const auto entries = LogStore::shared().entriesSince();
        // The log store is shared by the whole process. Remembering the last id keeps messages of
        // earlier rounds and tests out of this round's check.
        const auto before = entries.empty() ? 0 : entries.back().id;
        const auto counts = recorder->appendFetched(root_ / "damaged.pcap", {},
                                                    [&](std::int64_t ns, std::int64_t original, std::string_view data) {
                                                        seen.push_back({ns, original, std::string(data)});
                                                    });
        ASSERT_EQ(seen, expected) << round;
        EXPECT_EQ(counts.added, static_cast<std::int64_t>(expected.size()));
        // The output is parsed back only if a record was found; for a round without records
        // nothing is claimed about the bytes written.
        if (!expected.empty()) EXPECT_EQ(PcapFile::parse(state->bytes, "out").records, expected);
        std::vector<std::string> unread;
        for (const auto& entry : LogStore::shared().entriesSince(before))
            if (entry.message.find("could not be read to its end") != std::string::npos) unread.push_back(entry.message);
        // A cut must be logged exactly once with both numbers, and a file read to its end must not
        // be logged as unread.
        if (whole.cut) {
            EXPECT_EQ(unread, std::vector<std::string>{fmt::format(
                                  "capB.pcap: damaged.pcap could not be read to its end: the {} bytes after its {} "
                                  "whole records were left out",
                                  whole.cut->bytesLeftOut, whole.cut->records)})
                << round;
        } else {
            EXPECT_TRUE(unread.empty()) << round;
        }
    }
}

} // namespace
} // namespace veltrane
