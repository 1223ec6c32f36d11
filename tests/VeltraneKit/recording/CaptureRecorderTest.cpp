/*
 * Feeds pcap streams and status lines to a capture recorder, then compares three things: the bytes
 * in its files, the bytes it hands on, and its record counts. The tests on the Recorder fixture
 * use real files under root_, so that reopening, cutting and links are the file system's own.
 * Those on FakeRecorder use in-memory files and a clock moved by hand, which lets a test fail a
 * write, a cut or a sync and decide when the sync timer wakes. Two orders matter throughout: a
 * removed folder needs a new reservation, and the timer must be asleep before the clock is moved.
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

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

using testing::FakeFileState;
using testing::FakeRecordingFile;
using testing::pass;
using testing::sensorWriter;

class Recorder : public testing::RecordingFolderTest {
protected:
    // The reservation is made on the first call and kept, so a second recorder() in one test
    // reopens the same files instead of starting a new recording. A test that removes the folder
    // must also reset reservation_, or the next recorder would be given the reservation of the
    // folder that is gone.
    std::shared_ptr<RecordingReservation> reserve() {
        if (!reservation_) reservation_ = RecordingReservation::create(root_ / "rec");
        return reservation_;
    }
    std::shared_ptr<CaptureRecorder> recorder(RecordingSync sync = RecordingSync::none) {
        return CaptureRecorder::init(reserve(), Radio::capA, sync);
    }
    fs::path pcap() const { return root_ / "rec" / "capA.pcap"; }
    fs::path status() const { return root_ / "rec" / "capA.status"; }

    std::shared_ptr<RecordingReservation> reservation_;
};

// The tests take this id as a mark before the step they check and pass it to entriesSince, so that
// entries logged by earlier tests in the shared store do not count. An empty store gives 0.
std::uint64_t lastLogID() {
    const auto entries = LogStore::shared().entriesSince();
    return entries.empty() ? 0 : entries.back().id;
}

// A recorder on in-memory files, for the failures and timing a real file cannot be made to show.
struct FakeRecorder {
    // The recorder owns the file objects but the states are shared, so a test can change a failure
    // flag while the recorder runs and still read the bytes and sync counts after releasing it.
    std::shared_ptr<FakeFileState> pcap = std::make_shared<FakeFileState>();
    std::shared_ptr<FakeFileState> status = std::make_shared<FakeFileState>();
    // Starting at 100 makes the first sync tick fall at 101, the time the sync tests count from.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);

    std::shared_ptr<CaptureRecorder> make(RecordingSync sync) const {
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<FakeRecordingFile>(pcap);
        files.pcapName = "capA.pcap";
        files.status = std::make_unique<FakeRecordingFile>(status);
        files.statusName = "capA.status";
        return CaptureRecorder::make(std::move(files), sync, clock);
    }
};

TEST_F(Recorder, OneByteChunksGiveTheFileOfOneChunk) {
    const auto stream = sensorWriter(40).bytes();
    // The sizes move the chunk borders: one byte splits every header field, 7 cuts across headers
    // at shifting places, and 24 ends the first chunk exactly behind the pcap file header.
    for (const std::size_t size : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{24}, std::size_t{1000}}) {
        SCOPED_TRACE(size);
        fs::remove_all(root_ / "rec");
        reservation_.reset();
        auto recorder = this->recorder();
        const auto passed = pass(*recorder, testing::chunked(stream, size));
        EXPECT_FALSE(passed.error) << passed.error.value_or("");
        EXPECT_TRUE(testing::sameBytes(passed.bytes, stream));
        EXPECT_TRUE(testing::sameBytes(contents(pcap()), stream));
        EXPECT_EQ(recorder->written(), 40);
        // The end is a byte offset in the file, header included, while written() counts records
        // alone.
        EXPECT_EQ(recorder->end(), stream.size());
        EXPECT_EQ(passed.numbers->count(), 40);
        // Record numbers start at 1, and in a file's first capture the position in the stream and
        // the number in the file are the same.
        EXPECT_EQ(passed.numbers->recordNumber(40), 40);
    }
}

TEST_F(Recorder, AStreamCutMidRecordLeavesTheLastWholeRecord) {
    const auto whole = sensorWriter(10).bytes();
    const auto nine = sensorWriter(9).bytes();
    // Five bytes less leave the tenth record without its end, so nine whole records are expected
    // in the file. The comparison relies on sensorWriter(9) giving the same first nine records as
    // sensorWriter(10).
    const auto cut = whole.substr(0, whole.size() - 5);
    auto recorder = this->recorder();
    const auto passed = pass(*recorder, testing::randomlyChunked(cut, 3, 700));
    EXPECT_TRUE(testing::sameBytes(passed.bytes, cut)); // the decoder is given every byte
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), nine));
    EXPECT_EQ(recorder->written(), 9);
}

TEST_F(Recorder, StoredLengthsFollowTheMagicsByteOrder) {
    struct Case {
        testkit::ByteOrder order;
        bool nanosecond;
    };
    // The magic tells both the byte order and the unit of the fraction, so all four combinations
    // are tried.
    for (const auto c : {Case{testkit::ByteOrder::big, false}, Case{testkit::ByteOrder::big, true},
                         Case{testkit::ByteOrder::little, false}, Case{testkit::ByteOrder::little, true}}) {
        fs::remove_all(root_ / "rec");
        reservation_.reset();
        testkit::PcapWriter writer({testkit::LinkType::radiotap, c.order, c.nanosecond, 262'144});
        // The lengths run from 300 to 448. Read in the wrong byte order, 300 (0x0000012C) would
        // become 0x2C010000, far above the 262,144 bytes a record may store, so a mix-up could not
        // pass unnoticed.
        for (int i = 0; i < 5; ++i) writer.add(1.5 + i, std::string(300 + 37 * i, 'x'));
        auto recorder = this->recorder();
        const auto passed = pass(*recorder, testing::chunked(writer.bytes(), 100));
        EXPECT_FALSE(passed.error) << passed.error.value_or("");
        EXPECT_TRUE(testing::sameBytes(contents(pcap()), writer.bytes()));
        EXPECT_EQ(recorder->written(), 5);
    }
}

TEST_F(Recorder, ASecondCaptureAppendsRecordsAndNumbersOn) {
    auto recorder = this->recorder();
    const auto first = sensorWriter(6, 1);
    const auto second = sensorWriter(4, 2);
    pass(*recorder, testing::chunked(first.bytes(), 50));
    const auto passed = pass(*recorder, testing::chunked(second.bytes(), 50));
    EXPECT_TRUE(testing::sameBytes(passed.bytes, second.bytes())); // its header is handed on, not written
    // A pcap file has one header at its start; a second one in the middle would be read as a
    // record header. The expected file therefore takes the second stream from behind its header.
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), first.bytes() + second.bytes().substr(PcapFile::headerSize)));
    EXPECT_EQ(recorder->written(), 10);
    // Six records came before, so the second stream's records 1 to 4 are the file's 7 to 10. It
    // has no fifth record, and asking for one gives nullopt rather than 11.
    EXPECT_EQ(passed.numbers->recordNumber(1), 7);
    EXPECT_EQ(passed.numbers->recordNumber(4), 10);
    EXPECT_EQ(passed.numbers->recordNumber(5), std::nullopt);
}

TEST_F(Recorder, AnEndedRunWritesNothingMoreAndTheNextRunFollowsItsLastRecord) {
    auto recorder = this->recorder();
    const auto first = sensorWriter(6, 1);
    const auto late = sensorWriter(3, 3);
    const auto second = sensorWriter(4, 2);
    pass(*recorder, testing::chunked(first.bytes(), 50), {}, 1);
    // An end covers the runs up to and including its number: run 1 ends here too, and so does run
    // 2, which has not sent anything yet.
    recorder->endRuns(2);
    // What run 1 or 2 still had on its way after the end: neither written nor handed on.
    for (const std::int64_t run : {1, 2}) {
        SCOPED_TRACE(run);
        const auto passed = pass(*recorder, testing::chunked(late.bytes(), 50), {}, run);
        // Late data is dropped without an error, since a stream that outlives its run is expected
        // when a run is ended from outside.
        EXPECT_FALSE(passed.error) << passed.error.value_or("");
        EXPECT_EQ(passed.bytes, "");
        EXPECT_EQ(passed.numbers->count(), 0);
    }
    const auto passed = pass(*recorder, testing::chunked(second.bytes(), 50), {}, 3);
    EXPECT_TRUE(testing::sameBytes(passed.bytes, second.bytes()));
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), first.bytes() + second.bytes().substr(PcapFile::headerSize)));
    // The six late records took no numbers, so run 3 goes on at 7, directly behind run 1.
    EXPECT_EQ(passed.numbers->recordNumber(1), 7);
    // A later end of an earlier run leaves run 2 ended.
    recorder->endRuns(1);
    EXPECT_TRUE(pass(*recorder, testing::chunked(late.bytes(), 50), {}, 2).bytes.empty());
    EXPECT_EQ(recorder->written(), 10);
}

TEST_F(Recorder, ReopeningCutsBothFilesBackToWholeRecordsAndLines) {
    const auto stream = sensorWriter(5).bytes();
    {
        // The recorder lives in its own scope so that it is released before the torn tails are
        // appended to its files from outside.
        auto recorder = this->recorder();
        EXPECT_FALSE(recorder->wroteHeader());
        pass(*recorder, {stream}, {CaptureStatus::parse("stats ts=1.000 recv=5")}, 1);
    }
    // A writer killed in the middle of a record and of a line.
    { std::ofstream(pcap(), std::ios::app | std::ios::binary) << stream.substr(PcapFile::headerSize, 30); }
    { std::ofstream(status(), std::ios::app | std::ios::binary) << "stats ts=2.0"; }
    // reserve() returns the reservation made above, so init finds both files already there and has
    // to repair them before it appends.
    auto recorder = this->recorder();
    // The header found in the file counts as written. Without this the next capture would put a
    // second header behind the fifth record.
    EXPECT_TRUE(recorder->wroteHeader());
    EXPECT_EQ(recorder->written(), 5);
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), stream));
    EXPECT_TRUE(testing::sameBytes(contents(status()), "stats ts=1.000 recv=5 run=1\n"));
    // Had the torn line stayed, this one would have been glued to it as "stats ts=2.0end
    // ts=3.000". The run number is added by the recorder and is not part of the parsed status.
    recorder->appendStatuses({CaptureStatus::parse("end ts=3.000")}, 2);
    EXPECT_TRUE(testing::sameBytes(contents(status()), "stats ts=1.000 recv=5 run=1\nend ts=3.000 run=2\n"));
}

TEST_F(Recorder, AppendingToCutsTailsAndRefusesLinks) {
    fs::create_directories(root_ / "rec");
    const auto stream = sensorWriter(3).bytes();
    // Ten bytes are less than the 16 of a record header, so here the tail breaks off before a
    // stored length can be read in full.
    touch(pcap(), stream + stream.substr(PcapFile::headerSize, 10));
    touch(status(), "start iface=capA run=1\nsta");
    {
        auto recorder = CaptureRecorder::appendingTo(root_ / "rec", Radio::capA);
        EXPECT_EQ(recorder->written(), 3);
        EXPECT_TRUE(testing::sameBytes(contents(pcap()), stream));
        EXPECT_TRUE(testing::sameBytes(contents(status()), "start iface=capA run=1\n"));
    }
    // A status file made when missing; a pcap file that must exist.
    fs::remove(status());
    CaptureRecorder::appendingTo(root_ / "rec", Radio::capA);
    EXPECT_TRUE(fs::exists(status()));
    // Only capA.pcap is in the folder. Appending needs a capture to append to, so a missing pcap
    // file is an error and not a reason to make one.
    EXPECT_ANY_THROW(CaptureRecorder::appendingTo(root_ / "rec", Radio::capB));

    // Files reopened in an existing folder are never followed through a link.
    touch(root_ / "elsewhere.status", "kept");
    fs::remove(status());
    fs::create_symlink(root_ / "elsewhere.status", status());
    EXPECT_ANY_THROW(CaptureRecorder::appendingTo(root_ / "rec", Radio::capA));
    // The target has no line end, so a recorder that followed the link would have cut "kept" away
    // as a torn line. Its content shows that the link was not opened for repair.
    EXPECT_EQ(contents(root_ / "elsewhere.status"), "kept");
}

TEST_F(Recorder, AFileThatIsNoPcapIsRefusedBeforeTheStatusFile) {
    const auto reservation = reserve();
    auto handle = reservation->createFile(pcap());
    // The text is 25 bytes, one more than a pcap file header, so there is a whole header to judge
    // and it fails on its content, not on its length.
    ASSERT_EQ(::write(handle.fd(), "not a capture file at all", 25), 25);
    EXPECT_THROW(CaptureRecorder::init(reservation, Radio::capA, RecordingSync::none), PcapError);
    EXPECT_FALSE(fs::exists(status()));
}

// A record header as the file stores it, little-endian, and `stored` bytes behind it.
std::string littleEndianRecord(std::uint32_t fraction, std::uint32_t stored, std::uint32_t original,
                               std::size_t bytes) {
    std::string record;
    // The words go out in the order of a pcap record header: seconds, fraction, stored length,
    // original length. Each goes lowest byte first, so 100 becomes 64 00 00 00 in hex.
    for (const std::uint32_t word : {1'760'000'100u, fraction, stored, original})
        for (int shift = 0; shift < 32; shift += 8) record += static_cast<char>((word >> shift) & 0xFF);
    return record + std::string(bytes, 'r');
}

// The records the reader takes from a file, counted as a replay would.
std::int64_t readBack(const fs::path& file) { return static_cast<std::int64_t>(PcapFile::read(file).records.size()); }

// Every record the reader would refuse ends the stream before it: what was written before it is
// all the file holds, the reader reads all of it back, and reopening the file loses none.
TEST_F(Recorder, ARecordTheReaderRefusesEndsTheStreamAndEveryReopenKeepsWhatCameBefore) {
    struct Case {
        const char* name;
        bool nanosecond;
        std::string bad;
        const char* reason;
    };
    // Each record breaks one rule and keeps the others, so the reason in the message shows which
    // check stopped it. A fraction of 1,000,000 is refused only because that file counts
    // microseconds; in nanoseconds it would be a valid millisecond. The overlong record has just
    // 1,000 bytes of its own behind it: it must be refused from its header, not waited for as a
    // record still on its way.
    const std::vector<Case> cases{
        {"stored length 0", true, littleEndianRecord(5, 0, 60, 0), "whose stored length is 0"},
        {"original below stored", true, littleEndianRecord(5, 100, 99, 100),
         "whose original length, 99 bytes, is below its stored length, 100"},
        {"a second in nanoseconds", true, littleEndianRecord(1'000'000'000, 100, 100, 100),
         "whose fraction of a second, 1000000000 ns, is a second or more"},
        {"a second in microseconds", false, littleEndianRecord(1'000'000, 100, 100, 100),
         "whose fraction of a second, 1000000 \u00b5s, is a second or more"},
        {"longer than a capture", true, littleEndianRecord(5, 0x0010'0001, 0x0010'0001, 1000),
         "whose stored length, 1048577 bytes, is more than a capture holds (262144)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "rec");
        reservation_.reset();
        testkit::PcapWriter before({testkit::LinkType::radiotap, testkit::ByteOrder::little, c.nanosecond, 262'144});
        for (int i = 0; i < 7; ++i) before.add(1.25 + i, std::string(40 + 13 * i, 'x'));
        // Whole records behind the bad one, which a reader would never reach.
        const auto after = testing::sensorWriter(5, 3).bytes().substr(PcapFile::headerSize);
        const auto stream = before.bytes() + c.bad + after;
        // With the whole stream as one chunk, the good records, the bad one and those behind it
        // arrive together, so the recorder has to write the first seven and drop the rest of the
        // same chunk.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{97}, stream.size()}) {
            SCOPED_TRACE(chunk);
            fs::remove_all(root_ / "rec");
            reservation_.reset();
            {
                auto recorder = this->recorder();
                const auto passed = pass(*recorder, testing::chunked(stream, chunk));
                ASSERT_TRUE(passed.error);
                EXPECT_EQ(*passed.error, fmt::format("capA.pcap could not be written: a record {} cannot be read back",
                                                     c.reason));
                EXPECT_EQ(recorder->written(), 7);
            }
            EXPECT_TRUE(testing::sameBytes(contents(pcap()), before.bytes()));
            EXPECT_EQ(readBack(pcap()), 7);

            // A reattach on the same reservation, then an append of fetched files: nothing is cut.
            {
                auto again = this->recorder();
                EXPECT_EQ(again->written(), 7);
                // The new stream has the same byte order and fraction unit as the file. Its header
                // is not written, so its records will be read by the rules of the first header.
                testkit::PcapWriter next({testkit::LinkType::radiotap, testkit::ByteOrder::little, c.nanosecond, 262'144});
                next.add(20.5, std::string(300, 'n')).add(21.5, std::string(30, 'n'));
                const auto more = pass(*again, testing::chunked(next.bytes(), 200));
                EXPECT_FALSE(more.error) << more.error.value_or("");
            }
            EXPECT_EQ(readBack(pcap()), 9);
            const auto reattached = contents(pcap());
            // The recorder made here is released at the end of the statement. Its count of 9 is
            // the seven records before the bad one plus the two of the reattached capture.
            EXPECT_EQ(CaptureRecorder::appendingTo(root_ / "rec", Radio::capA)->written(), 9);
            EXPECT_TRUE(testing::sameBytes(contents(pcap()), reattached));
        }
    }
}

// A file an older build left with such a record inside is not cut there: the records behind it
// would go with it. Zeros behind the last record are a crash's torn tail and go.
TEST_F(Recorder, ReopeningRefusesARefusedRecordInsideAndCutsOnlyZerosOrATornRecord) {
    const auto good = testing::sensorWriter(4, 6).bytes();
    const auto tail = testing::sensorWriter(50, 7).bytes().substr(PcapFile::headerSize);
    fs::create_directories(root_ / "rec");
    // Four good records, the bad one as the fifth, then fifty good ones. Cutting at the bad record
    // would lose those fifty, which is why reopening must fail and leave the bytes alone.
    const auto whole = good + littleEndianRecord(5, 0, 60, 0) + tail;
    touch(pcap(), whole);
    try {
        CaptureRecorder::appendingTo(root_ / "rec", Radio::capA);
        ADD_FAILURE() << "reopened";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::writeFailed(
                             "capA.pcap", "record 5, whose stored length is 0, cannot be read back; the file is left as it is"));
    }
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), whole));

    // Through a reservation, the refusal comes before the status file is made.
    fs::remove_all(root_ / "rec");
    const auto reservation = reserve();
    {
        // The handle is closed at the end of this scope, before init opens the same file.
        auto handle = reservation->createFile(pcap());
        ASSERT_EQ(::write(handle.fd(), whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    }
    EXPECT_THROW(CaptureRecorder::init(reservation, Radio::capA, RecordingSync::none), RecordingError);
    EXPECT_TRUE(testing::sameBytes(contents(pcap()), whole));
    EXPECT_FALSE(fs::exists(status()));

    struct Case {
        const char* name;
        std::string tail;
    };
    // Zeros also read as a stored length of 0, like the refused record above. What sets them apart
    // is that nothing but zeros follows up to the end of the file, so cutting them loses no
    // record. The other two tails end before their record does.
    const std::vector<Case> torn{{"zeros", std::string(3000, '\0')},
                                 {"a record header of zeros", std::string(16, '\0')},
                                 {"half a header", tail.substr(0, 9)},
                                 {"a record without its last byte", littleEndianRecord(5, 100, 100, 99)}};
    for (const auto& c : torn) {
        SCOPED_TRACE(c.name);
        touch(pcap(), good + c.tail);
        EXPECT_EQ(CaptureRecorder::appendingTo(root_ / "rec", Radio::capA)->written(), 4);
        EXPECT_TRUE(testing::sameBytes(contents(pcap()), good));
    }
}

TEST(RecorderWrite, AFailedWriteIsCutBackAndAFailedCutBreaksTheRecorder) {
    FakeRecorder fake;
    auto recorder = fake.make(RecordingSync::none);
    RecordNumbers numbers;
    const auto header = sensorWriter(0).bytes();
    const std::string record = sensorWriter(1).bytes().substr(PcapFile::headerSize);
    // The parts are views into `record`, which must outlive the writes. The header goes in with
    // the first write only; later ones pass nullopt.
    const std::string_view parts[] = {record};
    recorder->write(header, parts, 1, numbers);

    fake.pcap->failWrites = true;
    // Ten bytes of the record reach the file before the write fails, so there is a torn part for
    // the recorder to cut off.
    fake.pcap->partialOnFailure = 10;
    try {
        recorder->write(std::nullopt, parts, 1, numbers);
        ADD_FAILURE() << "written";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::writeFailed("capA.pcap", "No space left on device"));
    }
    EXPECT_TRUE(testing::sameBytes(fake.pcap->bytes, header + record)); // cut back
    EXPECT_EQ(recorder->written(), 1);
    EXPECT_FALSE(recorder->broken());

    // Writes still fail here, so this one leaves a torn part again and now the cut fails too. The
    // recorder can no longer vouch for the end of the file and stays broken.
    fake.pcap->failTruncates = true;
    EXPECT_THROW(recorder->write(std::nullopt, parts, 1, numbers), RecordingError);
    const std::string reason = "No space left on device; the part of a record it wrote could not be cut off";
    EXPECT_EQ(recorder->broken(), reason);
    // The file would take writes again from here on. The refusal below therefore comes from the
    // recorder itself, and the unchanged write count proves that the file was not touched.
    fake.pcap->failWrites = false;
    const int writes = fake.pcap->writes;
    try {
        recorder->write(std::nullopt, parts, 1, numbers);
        ADD_FAILURE() << "written";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error, RecordingError::writeFailed("capA.pcap", reason));
    }
    EXPECT_EQ(fake.pcap->writes, writes); // failed at once
    // The end stays behind the last whole record, although the file still holds ten torn bytes
    // after it.
    EXPECT_EQ(recorder->end(), header.size() + record.size());
    EXPECT_EQ(numbers.count(), 1);
}

// A line a full disk took in part is cut off again, so that the next line is not glued to it and
// the capture's end counters still read back.
TEST(RecorderStatus, ALineWrittenInPartIsCutBackBeforeTheNextOne) {
    for (const bool cutFailsFirst : {false, true}) {
        SCOPED_TRACE(cutFailsFirst);
        FakeRecorder fake;
        auto recorder = fake.make(RecordingSync::none);
        recorder->appendStatuses({CaptureStatus::parse("start iface=capA")}, 1);
        fake.status->failWrites = true;
        // Nine bytes are exactly "stats ts=", the torn part expected in the file when the cut
        // fails as well.
        fake.status->partialOnFailure = 9;
        fake.status->failTruncates = cutFailsFirst;
        recorder->appendStatuses({CaptureStatus::parse("stats ts=2.000 recv=5"), CaptureStatus::parse("stats ts=3.000")}, 1);
        EXPECT_EQ(recorder->failure(), "No space left on device");
        // With the cut failing as well, the next line does not go in until the torn part is off.
        const std::string first = "start iface=capA run=1\n";
        EXPECT_EQ(fake.status->bytes, cutFailsFirst ? first + "stats ts=" : first);
        fake.status->failWrites = false;
        fake.status->failTruncates = false;
        // This call first makes up for the cut that failed and only then writes its line. The two
        // lost stats lines are not written later.
        recorder->appendStatuses({CaptureStatus::parse("end ts=4.000 recv=9 drop=1")}, 1);
        EXPECT_EQ(fake.status->bytes, "start iface=capA run=1\nend ts=4.000 recv=9 drop=1 run=1\n");
    }
}

TEST(RecorderSync, TicksSkipWhatTheyMissed) {
    struct Case {
        double base, now, next;
    };
    // The next tick is a whole number of seconds after the base and later than now: base 101 at
    // 103.5 gives 104, skipping 102 and 103, and 101 itself gives 102. When the clock is behind
    // the base, the tick is one second from now, so 40 gives 41 instead of a wait of a minute.
    for (const auto c : {Case{100, 100, 101}, Case{100, 100.5, 101}, Case{100, 101, 102}, Case{101, 103.5, 104},
                         Case{100, 110.25, 111}, Case{100, 40, 41}, Case{100, 99.5, 100.5}}) {
        EXPECT_EQ(CaptureRecorder::nextSync(c.base, c.now), c.next) << c.base << " " << c.now;
    }
}

TEST(RecorderSync, NoneNeverSyncsAndFsyncSyncsOnlyAfterWrites) {
    const auto before = lastLogID();
    {
        FakeRecorder fake;
        auto recorder = fake.make(RecordingSync::none);
        recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
        recorder->syncNow();
        EXPECT_EQ(fake.pcap->syncs + fake.status->syncs, 0);
        // Releasing a recorder can bring a last sync, so the count is checked again afterwards.
        recorder.reset();
        EXPECT_EQ(fake.pcap->syncs + fake.status->syncs, 0);
    }
    {
        FakeRecorder fake;
        auto recorder = fake.make(RecordingSync::fsync);
        // The timer must be asleep before the clock moves, or it would work out its first tick
        // from the later time. Waiting for it to sleep again lets the tick pass before the check.
        fake.clock->waitForSleepers(1);
        fake.clock->advance(5);
        fake.clock->waitForSleepers(1);
        recorder.reset();
        EXPECT_EQ(fake.pcap->syncs + fake.status->syncs, 0);
    }
    for (const auto& entry : LogStore::shared().entriesSince(before))
        EXPECT_EQ(entry.message.find("capA.pcap: "), std::string::npos) << entry.message;
}

TEST(RecorderSync, ALongSyncIsCountedAndTheSummaryLogged) {
    FakeRecorder fake;
    // Moving the clock inside the sync makes it last 2.5 seconds by the recorder's own measure
    // without any real waiting.
    fake.pcap->onSync = [clock = fake.clock] { clock->advance(2.5); };
    auto recorder = fake.make(RecordingSync::full);
    fake.clock->waitForSleepers(1);
    recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
    fake.clock->advance(1); // the tick at 101 syncs until 103.5
    fake.clock->waitForSleepers(1);
    while (recorder->syncCounts().syncs < 1) fake.clock->waitForSleepers(1);
    const auto counts = recorder->syncCounts();
    EXPECT_EQ(counts.syncs, 1);
    EXPECT_DOUBLE_EQ(counts.longest, 2.5);
    // Only a status line was written, yet both files are synced: they are marked and synced
    // together.
    EXPECT_EQ(fake.status->syncs, 1);
    EXPECT_EQ(fake.pcap->syncs, 1);

    const auto before = lastLogID();
    // This leaves something to sync at the release. That sync also takes 2.5 s, which gives the
    // 5.00 s in all of the summary.
    recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
    recorder.reset(); // a last sync, then the summary
    const auto entries = LogStore::shared().entriesSince(before);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().category, "capture");
    EXPECT_EQ(entries.back().message, "capA.pcap: 2 syncs (full), longest 2.50 s, in all 5.00 s");
}

// The clock set back by a minute in the middle of a sync: the next sync still comes a second later.
TEST(RecorderSync, AClockSteppingBackDuringASyncDoesNotHoldOffTheNext) {
    FakeRecorder fake;
    fake.status->onSync = [clock = fake.clock] { clock->set(40.25); };
    auto recorder = fake.make(RecordingSync::fsync);
    fake.clock->waitForSleepers(1);
    recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
    fake.clock->advance(1); // the tick at 101
    while (recorder->syncCounts().syncs < 1) fake.clock->waitForSleepers(1);
    fake.clock->waitForSleepers(1);
    // The base is 101 but the clock now says 40.25, so the next tick is one second from now,
    // 41.25. Counted from the base it would have been 102, more than a minute away.
    EXPECT_EQ(fake.clock->earliestDeadline(), 41.25);
    {
        // The timer's thread reads onSync, so it is changed under the file's mutex. Left in place,
        // it would set the clock back again during the second sync.
        std::lock_guard lock(fake.status->mutex);
        fake.status->onSync = nullptr;
    }
    recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
    fake.clock->set(41.25);
    while (recorder->syncCounts().syncs < 2) fake.clock->waitForSleepers(1);
    EXPECT_EQ(fake.status->syncs, 2);
}

// Linux may drop the pages of a failed sync, and a later sync then succeeds over the loss: a failed
// sync leaves the files to be synced again, written to since or not, and each failure is counted
// and named in the summary at the release.
TEST(RecorderSync, AFailedSyncLeavesTheFilesToBeSyncedAgain) {
    FakeRecorder fake;
    fake.pcap->failSyncs = true;
    // The clock is not advanced in this test, so the timer stays asleep and the syncs counted
    // below come from the calls alone.
    auto recorder = fake.make(RecordingSync::fsync);
    recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
    EXPECT_EQ(recorder->syncNow(), "Input/output error");
    EXPECT_EQ(recorder->syncNow(), "Input/output error") << "nothing was written since, and still it is synced";
    EXPECT_EQ(fake.pcap->syncs, 2);
    {
        std::lock_guard lock(fake.pcap->mutex);
        fake.pcap->failSyncs = false;
    }
    EXPECT_EQ(recorder->syncNow(), std::nullopt);
    EXPECT_EQ(recorder->syncNow(), std::nullopt);
    EXPECT_EQ(fake.pcap->syncs, 3) << "a clean file is not synced again";
    EXPECT_EQ(recorder->syncFailures(), (CaptureRecorder::SyncFailures{2, "Input/output error"}));

    // The last sync of a session's end syncs a clean file too, and stops the timer first.
    EXPECT_EQ(recorder->syncLast(), std::nullopt);
    EXPECT_EQ(fake.pcap->syncs, 4);
    const auto before = lastLogID();
    recorder.reset();
    const auto entries = LogStore::shared().entriesSince(before);
    ASSERT_FALSE(entries.empty());
    // The four are two failed syncs, the one that succeeded and syncLast. The call on the clean
    // file does not count, and the release adds none. The times are 0.00 because the clock stood
    // still.
    EXPECT_EQ(entries.back().message, "capA.pcap: 4 syncs (fsync), 2 of them failed, longest 0.00 s, in all 0.00 s");
}

TEST(RecorderSync, AFailedSyncIsLoggedOnce) {
    // Writes succeed without doing anything and each sync throws, so the recorder has unsynced
    // data in every round and never gets it synced.
    struct FailingSync final : RecordingFile {
        void write(std::span<const std::string_view>) override {}
        void truncate(std::uint64_t) override {}
        void sync(bool) override { throw std::runtime_error("Input/output error"); }
        void close() override {}
    };
    FakeRecorder fake;
    CaptureRecorder::Files files;
    files.pcap = std::make_unique<FailingSync>();
    files.pcapName = "capB.pcap";
    files.status = std::make_unique<FailingSync>();
    auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::fsync, fake.clock);
    const auto before = lastLogID();
    for (int i = 0; i < 3; ++i) {
        recorder->appendStatuses({CaptureStatus::parse("end")}, 1);
        recorder->syncNow();
    }
    std::vector<std::string> failures;
    for (const auto& entry : LogStore::shared().entriesSince(before))
        if (entry.level == LogLevel::error) failures.push_back(entry.message);
    EXPECT_EQ(failures, std::vector<std::string>{"capB.pcap: the sync failed: Input/output error"});
    EXPECT_EQ(recorder->syncCounts().syncs, 3);
    // Each failure is counted, though logged once: a writer that needs its data on disk compares.
    EXPECT_EQ(recorder->syncFailures(), (CaptureRecorder::SyncFailures{3, "Input/output error"}));
}

} // namespace
} // namespace veltrane
