/*
 * Checks the text form of capture statuses and their way through the recorder into the status
 * file. The first two tests turn statuses into lines and parsed lines back into the same words.
 * The last sends statuses through a recorder on in-memory files and compares what comes out with
 * what the file holds, with writes working and failing.
 */
#include "recording/CaptureStatusLine.hpp"

#include "FakeRecordingFile.hpp"
#include "RecorderStreams.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(CaptureStatusLine, EachStatusInTheCaptureProgramsWords) {
    struct Case {
        CaptureStatus status;
        std::optional<std::int64_t> run;
        std::string line;
    };
    // The values stand in the order of the struct's fields, where ifrx comes last, while the line
    // prints it behind ifdrop.
    CaptureStats all{1760000000.1234, 812, 0, 1, 812, 3, 4, 90314};
    // A missing value leaves its word out, but a zero is printed, as drop=0 shows. Times are cut
    // to three decimals, and a message keeps its own words: its run=9 stays and run 4 is not
    // added.
    const Case cases[] = {
        {{CaptureStatus::Started{{"capA", std::nullopt, std::nullopt, std::nullopt}}}, 3, "start iface=capA run=3\n"},
        {{CaptureStatus::Started{{"wlan1", 97, "yes", 5000}}}, 1, "start iface=wlan1 insns=97 kernel_filter=yes usb=5000 run=1\n"},
        {{CaptureStatus::Stats{{}}}, std::nullopt, "stats\n"},
        {{CaptureStatus::Stats{{CaptureStats{1.5, {}, {}, {}, {}, {}, {}, {}}}}}, std::nullopt, "stats ts=1.500\n"},
        {{CaptureStatus::Stats{all}}, 2,
         "stats ts=1760000000.123 recv=812 drop=0 ifdrop=1 ifrx=90314 written=812 utrunc=3 bad=4 run=2\n"},
        {{CaptureStatus::Ended{{CaptureStats{std::nullopt, 5, {}, {}, {}, {}, {}, {}}}}}, 7, "end recv=5 run=7\n"},
        {{CaptureStatus::Message{"warning: buffer small run=9"}}, 4, "warning: buffer small run=9\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(statusFileLine(c.status, c.run), c.line);
}

TEST(CaptureStatusLine, ALineReadsBackAsTheSameStatus) {
    for (const auto* line : {"start iface=capA insns=97 kernel_filter=yes usb=5000",
                             "stats ts=1760000000.123 recv=812 drop=0 ifdrop=0 ifrx=90314 written=812 utrunc=0 bad=0",
                             "end ts=12.000 recv=1", "stats"}) {
        // statusLine gives the line without run number and line end; statusFileLine adds those for
        // the file.
        EXPECT_EQ(statusLine(CaptureStatus::parse(line)), line);
    }
}

TEST(StatusTask, StatusesPassOnWhetherOrNotTheFileTakesThem) {
    struct Case {
        bool failWrites;
        std::optional<std::int64_t> run;
        std::string file;
    };
    const std::vector<CaptureStatus> statuses{CaptureStatus::parse("start iface=capB"),
                                              CaptureStatus::parse("hello"), CaptureStatus::parse("end recv=2")};
    for (const auto& c : {Case{false, 5, "start iface=capB run=5\nhello\nend recv=2 run=5\n"},
                          Case{false, std::nullopt, "start iface=capB\nhello\nend recv=2\n"},
                          Case{true, 5, ""}}) {
        auto pcap = std::make_shared<testing::FakeFileState>();
        auto status = std::make_shared<testing::FakeFileState>();
        // Set before the recorder runs, so the first line already fails and the file stays empty.
        status->failWrites = c.failWrites;
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<testing::FakeRecordingFile>(pcap);
        files.status = std::make_unique<testing::FakeRecordingFile>(status);
        auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::none);
        const auto passed = testing::pass(*recorder, {}, statuses, c.run);
        // The statuses handed on are the ones sent, without the run number, even when none of them
        // could be written.
        EXPECT_EQ(passed.statuses, statuses);
        EXPECT_EQ(status->bytes, c.file);
        EXPECT_EQ(recorder->failure(), c.failWrites ? std::optional<std::string>("No space left on device") : std::nullopt);
        if (c.failWrites) {
            // A failed status write does not stop later ones: once the file takes writes again the
            // new line goes in, and the three lost ones are not made up for.
            status->failWrites = false;
            recorder->appendStatuses({CaptureStatus::parse("end")}, 6);
            EXPECT_EQ(status->bytes, "end run=6\n");
            EXPECT_EQ(recorder->failure(), "No space left on device"); // the first failure stays
        }
    }
}

} // namespace
} // namespace veltrane
