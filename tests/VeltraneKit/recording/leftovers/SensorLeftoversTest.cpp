// The sensor's leftover recordings against a scripted sensor: what is fetched, counted or left
// alone, what a removal sends, and the report's sentence.

#include "recording/leftovers/SensorLeftovers.hpp"

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorLink.hpp"

#include "kit/HangGuard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

using SensorLeftovers::Report;

// A sensor that answers from the fields a test sets and logs each command it takes. run() is const
// in the link's interface, so the log and its mutex are mutable.
class ScriptedSensor final : public SensorLink {
public:
    std::optional<std::string> listing = "";  ///< none: the listing fails
    std::optional<std::string> holder = "";   ///< none: the holder cannot be asked
    std::function<void(const SensorCommand&)> onCommand; ///< runs as each command is sent
    // A refused removal is still logged, as the sensor did get the command; removed() therefore
    // lists it too.
    std::set<std::string> refused; ///< the recordings whose removal fails

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        // Runs before the stop is looked at and outside the lock, so a hook that asks for a stop
        // cuts off this very command if it was sent with that stop's token.
        if (onCommand) onCommand(command);
        // As a link does when its command is cut off by the stop: the sensor has not done it.
        if (stop.stop_requested()) throw CancellationError();
        std::lock_guard lock(mutex_);
        // Logged after the stop check and before any failure: a command that was cut off is not in
        // the log, one that failed is.
        sent_.push_back(command);
        if (std::holds_alternative<SensorCommand::RecordSessions>(command.value)) {
            if (!listing) throw SensorError::commandFailed("record sessions", 1, "no recorder");
            return *listing;
        }
        if (std::holds_alternative<SensorCommand::Holder>(command.value)) {
            if (!holder) throw SensorError::commandFailed("holder", 1, "no claim tool");
            return *holder;
        }
        if (const auto* remove = std::get_if<SensorCommand::RecordRemove>(&command.value);
            remove && refused.contains(remove->session))
            throw SensorError::commandFailed("record remove", 1, "busy");
        // Every other command succeeds with empty text. For a fetch that means a sensor with no
        // files to give.
        return "";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

    // The sessions named in removals, in the order they were sent, since the sensor was made and
    // not since the last call.
    std::vector<std::string> removed() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& command : sent_)
            if (const auto* remove = std::get_if<SensorCommand::RecordRemove>(&command.value)) {
                EXPECT_TRUE(remove->fileNames.empty()) << "a removal takes the whole recording";
                names.push_back(remove->session);
            }
        return names;
    }
    // Counts commands of every kind, so 0 means that the sensor was not asked anything.
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<SensorCommand> sent_;
};

// Each test gets its own temporary recording folder, a scripted sensor that lists nothing until
// told to, and a clock that does not run by itself.
struct SensorLeftoversTest : ::testing::Test {
    std::filesystem::path root;
    std::shared_ptr<ScriptedSensor> sensor = std::make_shared<ScriptedSensor>();
    ManualClock clock{1000};

    SensorLeftoversTest() {
        // mkdtemp writes the final name over the X's, so it needs a string it may change.
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-leftovers-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    ~SensorLeftoversTest() override {
        // With an error code the removal does not throw, which in a destructor would end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A session folder whose record names the sensor's session; without a stretch away
    // (`away`) nothing is fetched into it, and its failure says why.
    std::filesystem::path local(const std::string& folder, const std::string& sensorSession, bool away = false) const {
        const auto path = root / folder;
        std::filesystem::create_directories(path);
        auto metadata = SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000);
        metadata.sensorSession = sensorSession;
        if (away) metadata.detachments = {SessionMetadata::Detachment::beginning(1100, 5100)};
        SessionDirectory(path).writeMetadata(metadata);
        return path;
    }
};

// An empty capture of capA in `folder`: its header alone (little-endian, microseconds, radiotap).
void emptyCapture(const std::filesystem::path& folder) {
    const unsigned char header[24] = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0, 0, 4, 0, 127, 0, 0, 0};
    // The size is given because the header holds zero bytes, at which a text write would stop. The
    // stream is a temporary and closes with the statement, so the file is complete on return.
    std::ofstream(folder / "capA.pcap", std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

// Expected word for word for folders that local() made without `away`.
const std::string awayFailure = "the recording has no stretch away for the sensor’s files";

TEST_F(SensorLeftoversTest, RunningAndHeldRecordingsAreLeftAloneAndTheOthersSorted) {
    sensor->listing = "record session=a state=running since=1.5\n"
                      "record session=held state=ended reason=stopped ended=2.5\n"
                      "record session=zeta state=ended reason=stopped ended=2.5\n"
                      "record session=mine state=ended reason=stopped ended=2.5\n"
                      "record session=beta state=ended reason=stopped ended=2.5\n";
    // "held" is claimed by a session at work and is left out. "zeta" stands in a later claim
    // without a host and still counts as finished.
    sensor->holder = "claim held=0\nclaim held=1 session=held host=mac\nclaim held=1 session=zeta\n";
    const auto mine = local("2026-12-27 mine", "mine");
    // Its session is not in the sensor's listing, so it must not turn up in the report.
    local("2026-12-27 other", "somewhere-else");
    const auto report = SensorLeftovers::fetch(*sensor, root, clock);
    ASSERT_TRUE(report);
    // "a" is running, "held" is claimed and "mine" has a folder here, which leaves two. They come
    // sorted, though the sensor listed "zeta" first.
    EXPECT_EQ(report->unknown, (std::vector<std::string>{"beta", "zeta"}));
    ASSERT_EQ(report->fetched.size(), 1u);
    // A recording that is known here but cannot take the files is reported with its failure, not
    // counted among the unknown ones.
    EXPECT_EQ(report->fetched[0], (Report::Fetched{mine, awayFailure}));
}

TEST_F(SensorLeftoversTest, AFetchThatFindsNothingOnTheSensorIsPartialAndKeptInTheRecord) {
    sensor->listing = "record session=s state=ended\n";
    const auto folder = local("away", "s", true);
    emptyCapture(folder);

    const auto report = SensorLeftovers::fetch(*sensor, root, clock);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->fetched.size(), 1u);
    ASSERT_TRUE(report->fetched[0].failure) << "the sensor answered no recording";
    // Read from disk again: the failure must be in the stretch away of the stored record, not only
    // in the report.
    const auto stored = SessionDirectory(folder).readMetadata();
    ASSERT_TRUE(stored && stored->detachments);
    EXPECT_EQ(stored->detachments->back().failure, report->fetched[0].failure);
    EXPECT_EQ(report->text(), "1 recording only partly fetched from the sensor");
}

TEST_F(SensorLeftoversTest, OfTwoFoldersOfOneSessionTheLaterListedGetsTheFetch) {
    // One recording on the sensor and two folders that name it: a single fetch must come out, into
    // the folder whose name sorts last.
    sensor->listing = "record session=s state=ended\n";
    local("2026-12-27 10.00", "s");
    const auto later = local("2026-12-27 11.00", "s");
    const auto report = SensorLeftovers::fetch(*sensor, root, clock);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->fetched.size(), 1u);
    EXPECT_EQ(report->fetched[0].recording, later);
}

TEST_F(SensorLeftoversTest, FailuresOfTheSensorAndOfTheRecordingFolder) {
    sensor->listing = std::nullopt;
    EXPECT_FALSE(SensorLeftovers::fetch(*sensor, root, clock)) << "no listing, no report";

    // Without a holder every finished recording counts.
    sensor->listing = "record session=a state=ended\nrecord session=b state=none\n";
    sensor->holder = std::nullopt;
    auto report = SensorLeftovers::fetch(*sensor, root, clock);
    ASSERT_TRUE(report);
    // "b" has the state none and counts as finished as well; only a running one would be left out
    // here.
    EXPECT_EQ(report->unknown, (std::vector<std::string>{"a", "b"}));

    // A recording folder not made yet holds none of them.
    report = SensorLeftovers::fetch(*sensor, root / "not yet", clock);
    ASSERT_TRUE(report);
    // The same two names as before: a missing folder is an answer, no recording of theirs is here.
    EXPECT_EQ(report->unknown.size(), 2u);

    // One that cannot be listed may hold them: none is offered for removal.
    std::ofstream(root / "a file") << "x";
    report = SensorLeftovers::fetch(*sensor, root / "a file", clock);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->unknown.empty());
    EXPECT_TRUE(report->fetched.empty());
}

TEST_F(SensorLeftoversTest, RemovalSendsOnlyPlainSessionNamesAndTellsWhatWasNotRemoved) {
    // With nothing to remove the sensor is not contacted at all.
    EXPECT_TRUE(SensorLeftovers::remove(*sensor, {}).empty());
    EXPECT_EQ(sensor->count(), 0u);
    // Nine names go in. Seven are not plain session names and come back in the order given,
    // without a command being sent; the two good ones are sent even though bad ones stand between
    // them.
    EXPECT_EQ(SensorLeftovers::remove(*sensor, {"2026-12-27-a", "", ".", "..", "/", "x/y", "new\nline", "tab\t", "b"}),
              (std::vector<std::string>{"", ".", "..", "/", "x/y", "new\nline", "tab\t"}));
    EXPECT_EQ(sensor->removed(), (std::vector<std::string>{"2026-12-27-a", "b"}));
    // A refused removal is told, and the ones after it are still sent.
    sensor->refused = {"c"};
    EXPECT_EQ(SensorLeftovers::remove(*sensor, {"c", "d"}), std::vector<std::string>{"c"});
    // The log runs on from the calls above, so "a" and "b" are still in it. "c" is there because
    // it was sent, although the sensor refused it.
    EXPECT_EQ(sensor->removed(), (std::vector<std::string>{"2026-12-27-a", "b", "c", "d"}));
}

// A stop (the quit's) asked while a recording is being removed: that removal runs to its end, as a
// removal cut off would leave the recording half there, and the ones after it are not sent.
TEST_F(SensorLeftoversTest, AStopEndsTheRemovalsBetweenRecordings) {
    std::stop_source quit;
    // The stop comes while the removal of "a" is being sent. Had that command carried the token,
    // the scripted sensor would have thrown and not logged it.
    sensor->onCommand = [&](const SensorCommand&) { quit.request_stop(); };
    // What was never sent is told in the same way as what was refused: as not removed.
    EXPECT_EQ(SensorLeftovers::remove(*sensor, {"a", "b", "c"}, quit.get_token()),
              (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(sensor->removed(), std::vector<std::string>{"a"});
}

TEST_F(SensorLeftoversTest, TheHighestRunNumberOfBothStatusFiles) {
    const auto folder = root / "s";
    std::filesystem::create_directories(folder);
    // With no status file yet the highest run is 0.
    EXPECT_EQ(SensorLeftovers::highestRun(folder), 0);
    std::ofstream(folder / "capA.status") << "start run=3 t=1\n\nstats run=7 frames=2\nnothing here\n";
    std::ofstream(folder / "capB.status") << "start run=12 t=1\nstats run=99999999999999999999999 t=2\nend run=x\n";
    // capA.status reaches 7 and capB.status 12. The long number does not fit in 64 bits and "x" is
    // no number, so both are passed over instead of ending the read or winning it.
    EXPECT_EQ(SensorLeftovers::highestRun(folder), 12);
}

TEST_F(SensorLeftoversTest, StatusFilesThatAreNoneOfOursCountForNothingAndNeverHoldTheFetchUp) {
    // Opened for reading as it stands, the FIFO would wait for a writer for ever.
    const testkit::HangGuard guard("reading a status file that is none of ours");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::int64_t highest;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 0},
        {"a link to /dev/zero", [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); },
         0},
        // Read through, the link above would fill memory; a link is never followed, even to a
        // status file.
        {"a link to another folder's status file",
         [](const std::filesystem::path& file) {
             // Placed in the root, beside the session's folder, so the link leads out of it.
             // Following the link would give 9 and not 0.
             const auto elsewhere = file.parent_path().parent_path() / "elsewhere.status";
             std::ofstream(elsewhere) << "start run=9\n";
             std::filesystem::create_symlink(elsewhere, file);
         },
         0},
        {"a line longer than any status line",
         [](const std::filesystem::path& file) {
             // The x's alone fill the longest line allowed, so " run=50" makes it too long and the
             // line is skipped whole. The next line is still read, which gives 3.
             std::ofstream(file) << std::string(SessionDirectory::longestStatusLine, 'x') << " run=50\nstart run=3\n";
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder has the same name in every round and is removed at the end of each; a status
        // file left over would make the next mkfifo or link fail.
        const auto folder = local("s", "s", true);
        c.make(SessionDirectory(folder).statusURL(Radio::capA));
        EXPECT_EQ(SensorLeftovers::highestRun(folder), c.highest);

        // The fetch into that folder still comes back.
        sensor->listing = "record session=s state=ended\n";
        const auto report = SensorLeftovers::fetch(*sensor, root, clock);
        ASSERT_TRUE(report);
        // Only that the fetch returns and reports this folder is checked; whether it failed
        // depends on the case.
        ASSERT_EQ(report->fetched.size(), 1u);
        EXPECT_EQ(report->fetched[0].recording, folder);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SensorLeftoversTest, AFileFailureNamesTheFileOnceAndGivesTheReason) {
    struct Case {
        const char* name;
        // Runs once the folder and its record exist, and may set the sensor's hook for the fetch
        // that follows.
        std::function<void(const std::filesystem::path&)> arrange;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"session.json turned into a folder during the fetch",
         [&](const std::filesystem::path& folder) {
             // Takes the path by value, as the hook stays in the sensor after this function has
             // returned.
             sensor->onCommand = [folder](const SensorCommand& command) {
                 // Waits for the command that lists a recording's files: by then the fetch has
                 // matched this folder by its session.json, so the swap falls between that read
                 // and the write of the result.
                 if (!std::holds_alternative<SensorCommand::RecordList>(command.value)) return;
                 std::filesystem::remove(folder / "session.json");
                 std::filesystem::create_directory(folder / "session.json");
             };
         },
         // The record is read again under its lock before it is written: the read finds the folder.
         "session.json could not be written: it is a folder, not a file"},
        {"a capture file whose status file is a link",
         [](const std::filesystem::path& folder) {
             emptyCapture(folder);
             // The expected text is the system's for ELOOP. An open that refuses to follow links
             // gives it for a single link, with no loop involved.
             std::filesystem::create_symlink("/dev/zero", folder / "capA.status");
         },
         "the recording’s files could not be opened: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = local("away", "s", true);
        sensor->listing = "record session=s state=ended\n";
        // Drops the hook of the case before, which would otherwise swap this case's session.json
        // too. It must come before arrange, which may set a new one.
        sensor->onCommand = {};
        c.arrange(folder);
        const auto report = SensorLeftovers::fetch(*sensor, root, clock);
        ASSERT_TRUE(report);
        ASSERT_EQ(report->fetched.size(), 1u);
        EXPECT_EQ(report->fetched[0].failure, c.failure);
        std::filesystem::remove_all(folder);
    }
}

// The sentence has up to three parts, joined by semicolons; a part whose count is zero is left
// out, and with none left there is no text at all.
TEST(SensorLeftoversReportTest, TheSentence) {
    const Report::Fetched complete{"/r/1", std::nullopt};
    const Report::Fetched partial{"/r/2", "cut short"};
    EXPECT_EQ(Report{}.text(), std::nullopt);
    // Two complete, one partial and one unknown recording give all three parts, with the plural
    // only where the count is 2.
    EXPECT_EQ((Report{{complete, complete, partial}, {"x"}}.text()),
              "Fetched 2 recordings the sensor kept while away; 1 recording only partly fetched from the sensor; "
              "1 recording of another Mac on the sensor");
    EXPECT_EQ((Report{{}, {"x", "y"}}.text()), "2 recordings of another Mac on the sensor");
    EXPECT_EQ((Report{{partial, partial}, {}}.text()), "2 recordings only partly fetched from the sensor");
}

TEST_F(SensorLeftoversTest, RandomListingsHoldersAndStatusFilesNeverBreakIt) {
    // A fixed seed, so a round that fails comes up again on the next run.
    std::mt19937 random(61);
    // Words the sensor really uses, mixed with separators, path parts, a number too big for 64
    // bits and a byte that is not valid UTF-8, so that some lines come out nearly right.
    const std::string pieces[] = {"record ", "session=", "state=", "running", "ended", "none", "claim held=1 ",
                                  "\n", " ", "=", "..", "/", "\t", "run=", "7", "99999999999999999999", "\xff"};
    // Joins 0 to 40 pieces, so empty text comes up as well.
    const auto noise = [&] {
        std::string text;
        for (int i = std::uniform_int_distribution<int>(0, 40)(random); i > 0; --i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
        return text;
    };
    const auto folder = root / "s";
    std::filesystem::create_directories(folder);
    for (int round = 0; round < 300; ++round) {
        sensor->listing = noise();
        sensor->holder = noise();
        // Opening the file empties it, and it is closed again before the fetch, so a round reads
        // its own noise only.
        std::ofstream(folder / "capA.status") << noise();
        const auto report = SensorLeftovers::fetch(*sensor, root, clock);
        // Any listing that arrives gives a report, however broken its text; only a failed one
        // gives none.
        ASSERT_TRUE(report);
        // The unknown names are the ones offered for removal, so a path part or a control
        // character from the noise must not get through.
        for (const auto& name : report->unknown) EXPECT_TRUE(SensorLeftovers::isSessionName(name)) << name;
        EXPECT_GE(SensorLeftovers::highestRun(folder), 0);
    }
}

} // namespace
} // namespace veltrane
