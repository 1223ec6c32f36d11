#include "live/runner/SurveyFailures.hpp"

#include "FakeRecordingFile.hpp"
#include "RecordingFolder.hpp"
#include "kit/FileSizeLimit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace veltrane {
namespace {

std::vector<std::string> failures(Channel<LiveUpdate>& updates) {
    updates.finish();
    std::vector<std::string> texts;
    while (auto update = updates.receive()) texts.push_back(std::get<LiveUpdate::RecordingFailed>(update->value).text);
    return texts;
}

SurveyScan scan(int frequency, std::int64_t number) {
    SurveyScan s;
    s.frequency = frequency;
    s.scan = number;
    s.time = 1760000000.5 + static_cast<double>(number);
    return s;
}

class SurveyWriteTest : public testing::RecordingFolderTest {};

TEST_F(SurveyWriteTest, AFailedBatchIsWrittenWithTheNextAndReportedOnce) {
    const auto folder = root_ / "session";
    const SessionDirectory directory(folder);
    Channel<LiveUpdate> updates;
    std::set<std::string> failed;
    std::vector<SurveyScan> scans{scan(5180, 1)};

    // No folder yet: the write fails, and the scan stays unwritten.
    EXPECT_EQ(surveyWritten(directory, scans, 0, failed, updates.sender()), 0u);
    std::filesystem::create_directory(folder);
    scans.push_back(scan(5200, 1));
    scans.push_back(scan(5180, 2));
    EXPECT_EQ(surveyWritten(directory, scans, 0, failed, updates.sender()), 3u);
    EXPECT_EQ(directory.readSurvey(), scans);
    // Nothing new, nothing written.
    EXPECT_EQ(surveyWritten(directory, scans, 3, failed, updates.sender()), 3u);

    // The file fails again: the owner has heard of it already.
    std::filesystem::remove_all(folder);
    scans.push_back(scan(5200, 2));
    EXPECT_EQ(surveyWritten(directory, scans, 3, failed, updates.sender()), 3u);

    const auto texts = failures(updates);
    ASSERT_EQ(texts.size(), 1u);
    // The file named once, then the reason, without the folder's path.
    EXPECT_EQ(texts[0], "survey.jsonl could not be written: No such file or directory");
    EXPECT_EQ(failed, std::set<std::string>{"survey.jsonl"});
}

// A full disk in the middle of a batch: the part of it that was written goes again, so that the
// batch handed again with the next leaves no cut line and no scan twice.
TEST_F(SurveyWriteTest, ABatchCutShortIsWrittenOnceWhole) {
    const auto folder = root_ / "session";
    std::filesystem::create_directory(folder);
    const SessionDirectory directory(folder);
    Channel<LiveUpdate> updates;
    std::set<std::string> failed;
    std::vector<SurveyScan> scans{scan(5180, 1), scan(5200, 1)};
    ASSERT_EQ(surveyWritten(directory, scans, 0, failed, updates.sender()), 2u);
    const auto before = std::filesystem::file_size(directory.surveyURL());
    for (std::int64_t n = 2; n <= 4; ++n) scans.push_back(scan(5180, n));
    {
        // Room for the first new line and part of the second.
        const testkit::FileSizeLimit full(before + before / 2 + before / 4);
        EXPECT_EQ(surveyWritten(directory, scans, 2, failed, updates.sender()), 2u);
    }
    EXPECT_EQ(std::filesystem::file_size(directory.surveyURL()), before) << "the cut batch stayed in the file";
    EXPECT_EQ(surveyWritten(directory, scans, 2, failed, updates.sender()), 5u);
    EXPECT_EQ(directory.readSurvey(), scans);
    std::ifstream in(directory.surveyURL(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    EXPECT_EQ(failures(updates), std::vector<std::string>{"survey.jsonl could not be written: File too large"});
}

TEST(StatusFailuresTest, EachRecordersFailedStatusFileOnceCapAFirst) {
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
    for (const auto radio : {Radio::capB, Radio::capA}) {
        auto status = std::make_shared<testing::FakeFileState>();
        status->failWrites = true;
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
        files.status = std::make_unique<testing::FakeRecordingFile>(status);
        recorders[radio] = CaptureRecorder::make(std::move(files), RecordingSync::none);
        recorders[radio]->appendStatuses({CaptureStatus::parse("start iface=capA")}, 1);
    }
    Channel<LiveUpdate> updates;
    std::set<std::string> failed{"session.json"};
    reportStatusFailures(failed, recorders, updates.sender());
    reportStatusFailures(failed, recorders, updates.sender());
    EXPECT_EQ(failures(updates), (std::vector<std::string>{"capA.status could not be written: No space left on device",
                                                            "capB.status could not be written: No space left on device"}));

    // A session that does not record, or whose status files are fine, reports nothing.
    Channel<LiveUpdate> none;
    std::set<std::string> clean;
    reportStatusFailures(clean, {}, none.sender());
    CaptureRecorder::Files files;
    files.pcap = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
    files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
    auto fine = CaptureRecorder::make(std::move(files), RecordingSync::none);
    fine->appendStatuses({CaptureStatus::parse("start iface=capA")}, 1);
    reportStatusFailures(clean, {{Radio::capA, fine}}, none.sender());
    EXPECT_TRUE(failures(none).empty());
    EXPECT_TRUE(clean.empty());
}

} // namespace
} // namespace veltrane
