#include "capturefiles/export/ExportFolder.hpp"
#include "host/IsolatedText.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "host/Error.hpp"
#include "host/FileError.hpp"
#include "session/SessionAnalyzer.hpp"

#include "kit/Capture.hpp"
#include "kit/HangGuard.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

class ExportFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-export-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        session = root / "session";
        fs::create_directory(session);
        recordBeacons(2);
    }
    void TearDown() override { fs::remove_all(root); }

    // capA.pcap with `count` beacons, one a second from t = 100.
    void recordBeacons(int count) {
        const Bytes frame = Radiotap().flags(0).channel(5180).bytes() + beacon(ap, {ssid("net")}).bytes();
        PcapWriter writer;
        for (int i = 0; i < count; ++i) writer.add(100.0 + i, frame);
        std::ofstream(session / "capA.pcap", std::ios::binary) << writer.bytes();
    }

    SessionExport::PcapngResult exportTo(const fs::path& folder) {
        return SessionExport::exportSession(session, analyzer, nullptr, std::nullopt, std::nullopt, configuration,
                                            context, folder, "UTC");
    }

    // The number of packets a reader finds in the exported pcapng.
    std::int64_t packetsIn(const fs::path& pcapng) {
        std::int64_t count = 0;
        const auto file = CaptureFile::init(pcapng);
        EXPECT_FALSE(file.forEachPacket([&](const CaptureFile::Packet&) { ++count; }));
        return count;
    }

    fs::path root, session;
    SessionAnalyzer analyzer{std::nullopt, std::nullopt};
    HintConfiguration configuration = HintConfiguration::defaults();
    SessionReport::Context context;
};

TEST_F(ExportFolder, WritesBothFilesAndReplacesThemOnTheNextExport) {
    const auto folder = root / "out";
    const auto first = exportTo(folder);
    EXPECT_EQ(first.frames, 2);
    EXPECT_EQ(packetsIn(folder / "capture.pcapng"), 2);
    const auto firstReport = contents(folder / "report.md");
    EXPECT_TRUE(firstReport.starts_with("# Veltrane report: "));
    EXPECT_NE(firstReport.find("capture.pcapng holds 2 frames"), std::string::npos) << firstReport;

    recordBeacons(3);
    EXPECT_EQ(exportTo(folder).frames, 3);
    EXPECT_EQ(packetsIn(folder / "capture.pcapng"), 3);
    EXPECT_NE(contents(folder / "report.md").find("capture.pcapng holds 3 frames"), std::string::npos);
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

TEST_F(ExportFolder, MakesMissingParents) {
    const auto folder = root / "a" / "b" / "out";
    exportTo(folder);
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

TEST_F(ExportFolder, AFolderThatCannotBeMadeWritesNothing) {
    std::ofstream(root / "file") << "x";
    EXPECT_THROW(exportTo(root / "file" / "out"), fs::filesystem_error);
    EXPECT_EQ(contents(root / "file"), "x");
}

// The proposed name fits a file name: a folder name of 255 bytes is cut for "-export", at the start
// of a character, never inside one.
TEST(ExportFolderName, TheProposedNameFitsAFileName) {
    using SessionExport::proposedFolderName;
    struct Case {
        std::string folder;
        std::string proposed;
    };
    const std::string e = "\xC3\xA9"; // é, two bytes
    const std::vector<Case> cases{
        {"", "session-export"},
        {"20261221-101500-0a1b", "20261221-101500-0a1b-export"},
        {std::string(248, 'a'), std::string(248, 'a') + "-export"},
        {std::string(249, 'a'), std::string(248, 'a') + "-export"},
        {std::string(255, 'a'), std::string(248, 'a') + "-export"},
        {std::string(247, 'a') + e + "bbbbbb", std::string(247, 'a') + "-export"}, // é would end at byte 249
        {std::string(246, 'a') + e + "bbbbbbb", std::string(246, 'a') + e + "-export"},
        {std::string(245, 'a') + "\xF0\x9F\x93\xB6" + "bbbbbb", std::string(245, 'a') + "-export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.size());
        const auto proposed = proposedFolderName(c.folder);
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_LE(proposed.size(), 255u);
    }
}

// A path with a NUL in it would be read up to the NUL: refused before anything is made, with a
// sentence that names the NUL rather than ending at it.
TEST_F(ExportFolder, APathWithANulIsRefusedWithTheNulNamed) {
    const auto folder = root / std::string("out\0er", 6);
    try {
        exportTo(folder);
        ADD_FAILURE() << "the export did not fail";
    } catch (const SessionExport::WriteError& error) {
        EXPECT_FALSE(error.folderChanged());
        EXPECT_EQ(std::string(error.what()),
                  isolated((root / "out\u2400er").string()) +
                      " holds a NUL character (shown as \u2400), which no path can hold; nothing was saved");
    }
    EXPECT_FALSE(fs::exists(root / "out")) << "nothing made at the path cut at its NUL";
}

// A target that is a directory with something in it cannot be replaced by a file, so the write
// of that one file fails while the folder itself stays writable.
TEST_F(ExportFolder, AFailedPcapngLeavesTheEarlierFilesAndNoTemporaryFile) {
    const auto folder = root / "out";
    fs::create_directories(folder / "capture.pcapng" / "in the way");
    std::ofstream(folder / "report.md") << "earlier report";
    EXPECT_THROW(exportTo(folder), FileWriteError);
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
    EXPECT_EQ(contents(folder / "report.md"), "earlier report");
}

// A report.md that cannot take its place once the new capture.pcapng has taken its own: the
// capture goes back, so that no report cites the frames of another capture, and the error says
// that nothing was saved.
TEST_F(ExportFolder, AFailedReportLeavesTheEarlierPcapng) {
    const auto folder = root / "out";
    exportTo(folder);
    const auto earlier = contents(folder / "capture.pcapng");
    recordBeacons(3);
    fs::remove(folder / "report.md");
    fs::create_directories(folder / "report.md" / "in the way");
    try {
        exportTo(folder);
        ADD_FAILURE() << "the export did not fail";
    } catch (const SessionExport::WriteError& error) {
        EXPECT_FALSE(error.folderChanged());
        EXPECT_EQ(error.what(), isolated((folder / "report.md").string()) +
                                    " could not be written: Is a directory; nothing was saved: the folder holds what "
                                    "it held before");
    }
    EXPECT_EQ(contents(folder / "capture.pcapng"), earlier);
    EXPECT_EQ(packetsIn(folder / "capture.pcapng"), 2);
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
    EXPECT_TRUE(fs::is_directory(folder / "report.md" / "in the way"));
}

TEST_F(ExportFolder, FilesHoldTheSameContentsAsTheExportWrites) {
    const auto made = SessionExport::files(session, analyzer, nullptr, std::nullopt, std::nullopt, configuration,
                                           context, "UTC");
    const auto folder = root / "out";
    EXPECT_EQ(exportTo(folder), made.result);
    EXPECT_EQ(contents(folder / "capture.pcapng"), made.pcapng);
    EXPECT_EQ(made.result.frames, 2);
}

// The capture is made from the recording as it is written: a recording cut after the export was
// made ready fails the write with the file's change, and the folder keeps its earlier pair.
TEST_F(ExportFolder, ARecordingCutBeforeTheWriteLeavesTheEarlierPair) {
    recordBeacons(200);
    const auto folder = root / "out";
    exportTo(folder);
    const auto earlier = contents(folder / "capture.pcapng");
    const auto made = SessionExport::files(session, analyzer, nullptr, std::nullopt, std::nullopt, configuration,
                                           context, "UTC");
    fs::resize_file(session / "capA.pcap", fs::file_size(session / "capA.pcap") / 2);
    try {
        SessionExport::write(made, folder);
        ADD_FAILURE() << "written from a cut recording";
    } catch (const FileError& error) {
        EXPECT_EQ(error.what(), isolated((session / "capA.pcap").string()) +
                                    " could not be read: the file changed while it was read");
    }
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
    EXPECT_EQ(contents(folder / "capture.pcapng"), earlier);
}

// Once the process has closed its placing for the exit, an export still being written replaces
// nothing: the folder keeps its earlier pair, and no temporary file stays.
TEST_F(ExportFolder, AClosedPlacingLeavesTheEarlierPair) {
    const auto folder = root / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "capture.pcapng") << "earlier capture";
    std::ofstream(folder / "report.md") << "earlier report";
    SessionExport::Placing placing;
    placing.close();
    EXPECT_THROW(SessionExport::write({"new report", "new capture", {}}, folder, placing), CancellationError);
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
    EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
    EXPECT_EQ(contents(folder / "report.md"), "earlier report");
    placing.reopen();
    SessionExport::write({"new report", "new capture", {}}, folder, placing);
    EXPECT_EQ(contents(folder / "report.md"), "new report");
}

// The folder is the user's, which no sweep of ours reaches: an export whose files are staged when
// the process closes its gate at a quit leaves no temporary there, and replaces nothing.
TEST_F(ExportFolder, AClosedGateLeavesTheEarlierPairAndNoTemporary) {
    const HangGuard guard("an export held before its placing");
    const auto folder = root / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "capture.pcapng") << "earlier capture";
    std::ofstream(folder / "report.md") << "earlier report";
    const std::set<std::string> earlier{"capture.pcapng", "report.md"};
    SessionExport::Placing placing;
    TemporaryGate gate;
    // The export is held halfway, both files staged, by another placing into the same folders.
    std::promise<void> holding, released;
    auto hold = std::async(std::launch::async, [&] {
        placing.run([&] {
            holding.set_value();
            released.get_future().wait();
        });
    });
    holding.get_future().wait();
    auto exported = std::async(std::launch::async, [&] {
        SessionExport::write({"new report", "new capture", {}}, folder, placing, gate);
    });
    while (names(folder).size() < 4) std::this_thread::yield();
    gate.close();
    EXPECT_EQ(names(folder), earlier) << "the close left a temporary";
    released.set_value();
    hold.get();
    EXPECT_THROW(exported.get(), CancellationError);
    EXPECT_EQ(names(folder), earlier);
    EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");
    EXPECT_EQ(contents(folder / "report.md"), "earlier report");

    EXPECT_THROW(SessionExport::write({"new report", "new capture", {}}, folder, placing, gate), CancellationError);
    EXPECT_EQ(names(folder), earlier);
    EXPECT_EQ(contents(folder / "capture.pcapng"), "earlier capture");

    gate.reopen();
    SessionExport::write({"new report", "new capture", {}}, folder, placing, gate);
    EXPECT_EQ(contents(folder / "capture.pcapng"), "new capture");
    EXPECT_EQ(contents(folder / "report.md"), "new report");
    EXPECT_EQ(names(folder), earlier);
}

// Two exports into one folder at once: the folder ends with one export's capture and the same
// export's report, never one's capture beside the other's report.
TEST_F(ExportFolder, TwoExportsIntoOneFolderLeaveOnesPair) {
    const auto folder = root / "out";
    const SessionExport::Files first{"report 1", "capture 1", {}}, second{"report 2", "capture 2", {}};
    for (int round = 0; round < 200; ++round) {
        std::thread other([&] { SessionExport::write(second, folder); });
        SessionExport::write(first, folder);
        other.join();
        const auto capture = contents(folder / "capture.pcapng");
        ASSERT_EQ(contents(folder / "report.md"), capture == "capture 1" ? "report 1" : "report 2") << round;
    }
    EXPECT_EQ(names(folder), (std::set<std::string>{"capture.pcapng", "report.md"}));
}

} // namespace
} // namespace veltrane
