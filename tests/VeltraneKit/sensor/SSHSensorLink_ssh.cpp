// The ssh link against a real sshd on 127.0.0.1 (support/SensorSshd.hpp): every line really goes
// through ssh, the server and a remote shell.

#include "sensor/SSHSensorLink.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "host/diagnostics/Diagnostics.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/SensorStatus.hpp"
#include "support/SensorSshd.hpp"
#include "kit/Memory.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>

namespace veltrane {
namespace {

// What a flood may leave resident beyond the start. The sanitizer keeps freed blocks in a
// quarantine of a quarter of a gigabyte and red zones beside each: room it is given on top; the
// plain build holds the bound itself.
// `line` stopped for sending past `bound`, which its output names too when `named`.
void expectStoppedAtItsBound(const std::exception_ptr& failure, const std::string& line, const std::string& bound,
                             bool named) {
    try {
        // Rethrowing a null exception_ptr is undefined, so a command that ended without an error
        // is caught here and reported on the next line.
        if (failure) std::rethrow_exception(failure);
        ADD_FAILURE() << "no failure";
    } catch (const SensorError& error) {
        EXPECT_EQ(error.kind(), SensorError::Kind::tooMuchOutput);
        EXPECT_EQ(error.command(), line);
        // Streams that ended at their backlog pass false, and for them the bound is checked in the
        // message alone.
        if (named) {
            EXPECT_EQ(error.output(), bound);
        }
        EXPECT_EQ(std::string(error.what()), "'" + line + "' was stopped: it sent " + bound);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro when it builds with the address sanitizer. 512 << 20 is 536,870,912.
constexpr std::int64_t floodResidentAllowance = std::int64_t(512) << 20;
#else
// 100 << 20 is 104,857,600, about a fifth of the sanitizer's figure.
constexpr std::int64_t floodResidentAllowance = std::int64_t(100) << 20;
#endif

using sshtest::eventually;
using sshtest::processAlive;
using sshtest::SensorSshd;

// Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string
// and not as an error, so callers that care compare the content or check that the file exists.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The entries of the "sensor" category written since `mark`.
std::vector<LogEntry> sensorEntriesSince(std::uint64_t mark) {
    std::vector<LogEntry> found;
    for (auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "sensor") found.push_back(std::move(entry));
    return found;
}

// The id of the newest entry, or 0 for an empty log. Taken just before an action, it lets the
// helpers above and below look at that action's entries alone.
std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

// The one entry since `mark` that matches `pattern` whole; fails the test when there is not one.
std::optional<LogEntry> entryMatching(std::uint64_t mark, const std::string& pattern) {
    // regex_match has to cover the whole message, so callers escape characters such as "|", "+"
    // and "." where they are meant literally, and end with ".*" where the rest is open.
    const std::regex expression(pattern);
    std::optional<LogEntry> match;
    // Collects every message looked at, so that a failure shows what was logged instead.
    std::string seen;
    for (const auto& entry : sensorEntriesSince(mark)) {
        seen += "\n  " + entry.message;
        if (!std::regex_match(entry.message, expression)) continue;
        // A second match fails the test but doesn't stop it. The later entry is then the one
        // returned.
        EXPECT_FALSE(match) << "two entries match " << pattern << seen;
        match = entry;
    }
    EXPECT_TRUE(match) << "no entry matches " << pattern << " among:" << seen;
    return match;
}

// A pattern for durations with two decimals, such as "0.42 s". It is pasted into the larger
// patterns given to entryMatching.
const std::string elapsed = R"(\d+\.\d\d s)";

// Runs a command that is expected to fail and returns its SensorError for inspection. An exception
// of another type passes through and fails the test by itself.
SensorError runFailure(const SensorLink& link, const SensorCommand& command) {
    try {
        link.run(command);
    } catch (const SensorError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    // ADD_FAILURE doesn't leave the function, so some error must still be returned. The caller's
    // checks then run on this placeholder in a test that has already failed.
    return SensorError::notRecorded("");
}

// Receives until the end; the lines, and the error the stream ended with.
std::pair<std::vector<std::string>, std::exception_ptr> drain(const Channel<std::string>& stream) {
    // Declared outside the try so that the lines received before an error are returned together
    // with it.
    std::vector<std::string> lines;
    try {
        while (auto line = stream.receive()) lines.push_back(*line);
    } catch (...) {
        return {lines, std::current_exception()};
    }
    return {lines, nullptr};
}

// Gives each test a server of its own and a link to it. The link is declared after the server, so
// it is destroyed first.
class SSHSensorLinkOverSshd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies may use sshd and link
        // without checking them for null.
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        sshd = std::make_unique<SensorSshd>();
        link = sshd->link();
    }

    // Builds a channels command whose argument picks what the canned veltrane-radio does, such as
    // "warn", "both" or "no-newline".
    SensorCommand channels(const std::string& answer) { return SensorCommand::Channels{answer}; }

    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<SSHSensorLink> link;
};

TEST_F(SSHSensorLinkOverSshd, ARunReturnsItsOutputUntrimmedAndLogsItsEnd) {
    sshd->useCannedRadio();
    const auto mark = logMark();
    // The leading space and the blank last line must survive. The warning goes to the log entry
    // below and not into the returned text.
    EXPECT_EQ(link->run(channels("warn")), " kept \n\n");
    const auto entry =
        entryMatching(mark, "ssh sensor veltrane-radio channels 'warn': exit 0 in " + elapsed + ": a warning");
    if (entry) {
        // A command that succeeds but has something to say is logged at notice, while the failed
        // runs of the next test are logged at error.
        EXPECT_EQ(entry->level, LogLevel::notice);
    }
}

TEST_F(SSHSensorLinkOverSshd, AFailedRunCarriesBothOutputsTrimmedAndLogsTheCondensedError) {
    sshd->useCannedRadio();
    // One answer of the canned tool, with the two texts the link makes of it: the error's output,
    // and the shorter form for the log.
    struct Case {
        std::string answer;
        std::string output; // of the error
        std::string logged; // after "exit 3 in <elapsed>: "
    };
    // For "both" the error holds standard output and then standard error with the blank line kept,
    // while the log takes standard error alone, drops the blank line and joins the rest with " |
    // ". For "out-only" the log falls back to standard output. The third column is a regular
    // expression, hence the escaped bar.
    const Case cases[] = {
        {"both", "out one\nout two\nerr one\n\nerr two", "err one \\| err two"},
        {"out-only", "only out", "only out"},
        {"err-only", "only err", "only err"},
        {"silent", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Taken anew for each case, because entryMatching allows a single match since the mark.
        const auto mark = logMark();
        const auto line = "veltrane-radio channels '" + c.answer + "'";
        const auto error = runFailure(*link, channels(c.answer));
        EXPECT_EQ(error.kind(), SensorError::Kind::commandFailed);
        EXPECT_EQ(error.command(), line);
        EXPECT_EQ(error.status(), 3);
        EXPECT_EQ(error.output(), c.output);
        // With the "silent" answer the message simply ends after the colon and space.
        EXPECT_EQ(std::string(error.what()), "'" + line + "' failed with exit status 3: " + c.output);
        const auto entry = entryMatching(mark, "ssh sensor " + line + ": exit 3 in " + elapsed + ": " + c.logged);
        if (entry) {
            EXPECT_EQ(entry->level, LogLevel::error);
        }
    }
}

TEST_F(SSHSensorLinkOverSshd, StatusAndClockRunsLogNothingAndTheStatusReachesTheDiagnostics) {
    // The sensor's own report: nothing is plugged in, so the command fails and still reports.
    auto mark = logMark();
    // A status that fails still carries the report in the error's output, which is how the later
    // checks can read it.
    const auto failed = runFailure(*link, SensorCommand::RadioStatus{});
    EXPECT_EQ(failed.status(), 1);
    EXPECT_TRUE(failed.output().starts_with("sensor version=v0.9-test interface=")) << failed.output();
    EXPECT_NE(failed.output().find("\nradio role=capA mac=00:0a:f5:11:22:a1 present=0\n"), std::string::npos);
    ASSERT_TRUE(Diagnostics::lastStatus());
    // The error's output is trimmed but Diagnostics keeps the text as it came, so the two differ
    // by the final line feed.
    EXPECT_EQ(Diagnostics::lastStatus()->text, failed.output() + "\n");
    // In this regular expression syntax "." doesn't match a line feed, so the pattern also
    // requires the report of several lines to be logged as one.
    entryMatching(mark, "ssh sensor veltrane-radio status: exit 1 in " + elapsed + ": sensor version=.*");

    sshd->useCannedRadio();
    const std::string report = "sensor version=v1 interface=7 kernel=6.6 firmware=none\nclaim held=0\n";
    sshd->writeHomeFile("status.out", report);
    // Taken again so that the failed status above, which was logged, doesn't count in the loop
    // below.
    mark = logMark();
    EXPECT_EQ(link->run(SensorCommand::RadioStatus{}), report);
    const auto clock = link->run(SensorCommand::Clock{});
    // date +%s.%N prints nine digits after the point, and the line feed is kept as in any run.
    EXPECT_TRUE(std::regex_match(clock, std::regex(R"(\d+\.\d{9}\n)"))) << clock;
    for (const auto& entry : sensorEntriesSince(mark))
        EXPECT_FALSE(entry.message.starts_with("ssh ")) << entry.message;
    // The clock run in between must not replace the stored status, which is still the report of
    // the run before it.
    EXPECT_EQ(Diagnostics::lastStatus()->text, report);
}

// The lines of `report` that begin with `kind` and a space.
std::vector<std::string> linesOf(const std::string& report, const std::string& kind) {
    // The space after the kind keeps "radio" from also picking up a line whose first word merely
    // begins with those letters.
    std::vector<std::string> found;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(kind + " ")) found.push_back(line);
    return found;
}

TEST_F(SSHSensorLinkOverSshd, TheSensorsReportTellsWhatItsSysfsHolds) {
    // Lays out the sysfs entries that the sensor's own script reads, so the report below is really
    // put together by that script.
    sshd->fakeSensor();
    const auto report = link->run(SensorCommand::RadioStatus{});
    EXPECT_EQ(linesOf(report, "radio"),
              (std::vector<std::string>{
                  "radio role=capA mac=00:0a:f5:11:22:a1 present=1 phy=phy0 usb=1-1 speed=5000 controller=xhci-hcd.0 "
                  "iface=capA type=monitor addr=00:0a:f5:11:22:a1 freq=5180 width=80 center1=5210",
                  "radio role=capB mac=00:0a:f5:11:22:b2 present=1 phy=phy1 usb=3-1 speed=480 controller=xhci-hcd.1 "
                  "iface=capB type=monitor addr=00:0a:f5:11:22:b2"}))
        << report;
    // The same two lines after parsing. capB's line has no freq and no width, which gives two
    // empty optionals and not zeros, while its USB speed of 480 is still read.
    const SensorStatus status(report);
    EXPECT_EQ(status.radios, (std::vector<SensorStatus::RadioLine>{{Radio::capA, true, "monitor", 5180, 80, 5000},
                                                                  {Radio::capB, true, "monitor", std::nullopt,
                                                                   std::nullopt, 480}}));
    EXPECT_EQ(status.linkSpeed, 1000);
    EXPECT_EQ(status.software,
              (SensorSoftware{"v0.9-test", 7, std::nullopt, "6.6.51+rpt-rpi-2712", "1:20230210-5+rpt3"}));
    EXPECT_EQ(status.holder, std::nullopt);
    ASSERT_TRUE(status.power);
    EXPECT_EQ(status.power->undervoltage, false);
    EXPECT_EQ(status.power->throttled, 0);
    EXPECT_EQ(status.power->battery, std::nullopt);
    EXPECT_TRUE(status.ready()) << report;
    EXPECT_EQ(status.checks.size(), 6u);
    // With both radios present the check returns the report unchanged and lists both.
    EXPECT_EQ(checkRadios(*link), (RadioCheck{report, {Radio::capA, Radio::capB}}));

    // capB unplugged: the whole report fails, and the check settles for capA after its own status.
    std::filesystem::remove_all(sshd->home() / "sys/class/ieee80211/phy1");
    // Both entries of capB have to go, the phy and the network interface, for it to count as
    // unplugged.
    std::filesystem::remove_all(sshd->home() / "sys/class/net/capB");
    const auto failed = runFailure(*link, SensorCommand::RadioStatus{});
    EXPECT_EQ(failed.status(), 1);
    // The report is parsed out of the error's output, since a failed run returns nothing.
    EXPECT_EQ(SensorStatus(failed.output()).missingRadios(), std::vector<Radio>{Radio::capB});
    // What the user reads of that failure, judged from the real report.
    const SensorFailure judged(failed);
    EXPECT_TRUE(judged.isRadios());
    EXPECT_EQ(judged.description(), "the radios are not ready: capB missing or not in monitor mode");
    // The status in the result is the one for capA alone and not the failed report above. It is
    // also the last one that Diagnostics received.
    const auto check = checkRadios(*link);
    EXPECT_EQ(check.radios, std::vector<Radio>{Radio::capA});
    EXPECT_TRUE(SensorStatus(check.status).capAOnly()) << check.status;
    EXPECT_EQ(Diagnostics::lastStatus()->text, check.status);
}

TEST_F(SSHSensorLinkOverSshd, ARunWithInputUnpacksTheSourcesIntoTheStage) {
    const auto sources = sshd->folder() / "sources";
    std::filesystem::create_directories(sources / "scripts");
    std::ofstream(sources / "VERSION") << "v9\n";
    std::ofstream(sources / "scripts/veltrane-radio") << "#!/bin/sh\n";
    // Shared, because the callback that tar's output arrives through keeps its own reference to
    // the buffer.
    auto archive = std::make_shared<DataBuffer>();
    // This is the process runner's run, not the link's. It returns the exit status, so 0 means
    // that the archive is complete.
    ASSERT_EQ(run("/bin/tar", {"-czf", "-", "-C", sources.string(), "."}, std::nullopt, std::nullopt,
                  [archive](std::string_view chunk) { archive->append(chunk); }, {}),
              0);
    // A file left from an earlier stage. It has to be gone afterwards, which shows that the folder
    // is emptied before unpacking and not just written over.
    sshd->writeHomeFile("veltrane.stage/stale", "old");

    // The archive is binary and travels over standard input. tar prints nothing when it succeeds,
    // hence the empty result.
    EXPECT_EQ(link->run(SensorCommand::StageSources{}, archive->bytes()), "");
    EXPECT_EQ(readFile(sshd->home() / "veltrane.stage/VERSION"), "v9\n");
    EXPECT_EQ(readFile(sshd->home() / "veltrane.stage/scripts/veltrane-radio"), "#!/bin/sh\n");
    EXPECT_FALSE(std::filesystem::exists(sshd->home() / "veltrane.stage/stale"));
}

TEST_F(SSHSensorLinkOverSshd, ALastLineWithoutLineFeedArrivesAfterTheEndWasLogged) {
    sshd->useCannedRadio();
    const auto mark = logMark();
    const auto stream = link->lines(channels("no-newline"));
    ASSERT_EQ(stream.receive(), "first");
    // The log is searched right after this receive, without waiting. A link that handed out the
    // last line before logging the end would fail here.
    const auto last = stream.receive();
    ASSERT_EQ(last, "last");
    entryMatching(mark, "ssh sensor veltrane-radio channels 'no-newline': ended, exit 0 after " + elapsed);
    EXPECT_EQ(stream.receive(), std::nullopt);
}

TEST_F(SSHSensorLinkOverSshd, HolderRefusedLogsRoutinelyAsAStreamButAsAnErrorAsARun) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim command needs root";
    auto other = link->claim(SensorClaim{"20260101-090000-0001", "mac-b", false});
    // Waiting for the claim's first line makes sure that the sensor is held before anyone asks.
    // The stream stays open to the end of the test, as closing it would free the sensor.
    ASSERT_TRUE(other && other->receive());
    const std::string line = "veltrane-radio holder";

    auto mark = logMark();
    // The holder's line still arrives as an ordinary line, and the exit status 3 follows as the
    // error that ends the stream.
    const auto [lines, failure] = drain(link->lines(SensorCommand::Holder{}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("claim held=1 session=20260101-090000-0001 host=mac-b since=")) << lines[0];
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const SensorError& error) {
        EXPECT_EQ(error.kind(), SensorError::Kind::commandFailed);
        EXPECT_EQ(error.command(), line);
        EXPECT_EQ(error.status(), 3);
        // For a stream the error carries standard error only, since standard output was already
        // handed out as lines.
        EXPECT_TRUE(error.output().starts_with("veltrane-radio: the sensor is held by session 20260101-090000-0001"))
            << error.output();
    }
    auto entry = entryMatching(mark, "ssh sensor " + line + ": ended, exit 3 after " + elapsed +
                                         ": veltrane-radio: the sensor is held by session .*");
    if (entry) {
        EXPECT_EQ(entry->level, LogLevel::notice);
    }

    // The same command with the same exit status, now as a run. Only the log level and the wording
    // ("in" instead of "after") differ.
    mark = logMark();
    EXPECT_EQ(runFailure(*link, SensorCommand::Holder{}).status(), 3);
    entry = entryMatching(mark, "ssh sensor " + line + ": exit 3 in " + elapsed + ": .*");
    if (entry) {
        EXPECT_EQ(entry->level, LogLevel::error);
    }
}

TEST_F(SSHSensorLinkOverSshd, AConsumerThatStopsEndsTheRemoteCommand) {
    sshd->useCannedRadio();
    const auto mark = logMark();
    // The empty list and the missing last value add no words, so the text ends in "sweep capA
    // 100", as the log check below expects.
    const SensorCommand sweep = SensorCommand::Sweep{Radio::capA, 100, {}, std::nullopt};
    auto stream = link->lines(sweep);
    ASSERT_EQ(stream.receive(), "hop role=capA freq=2412 n=0");
    const auto pidFile = sshd->home() / "sweep.pid";
    // The canned sweep writes its process id to a file, and its first line may arrive before the
    // file is there, so this waits.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pidFile); }));
    const int remote = std::stoi(readFile(pidFile));
    EXPECT_TRUE(processAlive(remote));

    stream.cancel();
    // Ending the local ssh isn't enough. The process on the sensor has to go too, or it would keep
    // the radio busy.
    EXPECT_TRUE(eventually([&] { return !processAlive(remote); })) << "the sweep still runs on the sensor";
    // The exit status is left open in the searched text. What counts is that a stop by the
    // consumer is logged as "stopped" and at notice, not as an error.
    EXPECT_TRUE(eventually([&] {
        for (const auto& entry : sensorEntriesSince(mark))
            if (entry.message.starts_with("ssh sensor sudo veltrane-radio sweep capA 100: stopped, exit "))
                return entry.level == LogLevel::notice;
        return false;
    }));
}

TEST_F(SSHSensorLinkOverSshd, AClaimHoldsTheSensorWhileItsStreamIsRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim command needs root";
    const SensorClaim first{"20260101-120000-00aa", "mac-a", false};
    auto held = link->claim(first);
    ASSERT_TRUE(held);
    // The stream begins with three lines in a fixed order: the claim, the power state, and then a
    // "held" line.
    auto line = held->receive();
    ASSERT_TRUE(line);
    const auto holder = SensorHolder::parse(*line);
    ASSERT_TRUE(holder) << *line;
    EXPECT_EQ(holder->session, first.session);
    EXPECT_EQ(holder->host, "mac-a");
    line = held->receive();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("power ")) << *line;
    line = held->receive();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("held session=" + first.session)) << *line;

    // While the claim's stream is open, asking for the holder ends with status 3.
    EXPECT_EQ(runFailure(*link, SensorCommand::Holder{}).status(), 3);

    // Refused without take-over, taken with it; the first claim's stream then ends.
    const SensorClaim second{"20260101-120500-00bb", "mac-b", false};
    const auto [refused, failure] = drain(*link->claim(second));
    EXPECT_TRUE(failure);
    // A copy of the refused claim that differs in takeOver alone, so the flag is what makes the
    // second attempt succeed.
    auto taking = second;
    taking.takeOver = true;
    auto taken = link->claim(taking);
    ASSERT_TRUE(taken);
    // Reading the first line makes sure that the take-over has happened. The drain below waits for
    // the first stream to end and would otherwise depend on timing.
    ASSERT_TRUE(taken->receive());
    const auto [rest, firstEnd] = drain(*held);
    // Being taken over ends the first stream without an error, unlike the refusal above.
    EXPECT_FALSE(firstEnd);

    // Ending the second stream frees the sensor.
    taken->cancel();
    // Until the sensor notices that the stream is gone, Holder still ends with status 3 and run
    // throws. That counts as "not yet", and the question is asked again.
    EXPECT_TRUE(eventually(
        [&] {
            try {
                return link->run(SensorCommand::Holder{}) == "claim held=0\n";
            } catch (const SensorError&) {
                return false;
            }
        },
        3));
}

TEST_F(SSHSensorLinkOverSshd, AFetchWritesTheFileAndGivesItsSizeAndDigest) {
    sshd->useCannedRadio();
    sshd->writeHomeFile("files/empty.pcap", "");
    std::string bytes;
    // The values run through 0 to 250 and repeat every 251 bytes, so the file holds zero bytes and
    // line feeds (i = 109 gives 763 % 251 = 10). As 251 divides no power of two, a lost or swapped
    // block would also show.
    for (int i = 0; i < 100000; ++i) bytes += char(i * 7 % 251);
    sshd->writeHomeFile("files/capA-1.pcap", bytes);
    auto digest = std::make_shared<DataBuffer>();
    ASSERT_EQ(run("/usr/bin/sha256sum", {(sshd->home() / "files/capA-1.pcap").string()}, std::nullopt, std::nullopt,
                  [digest](std::string_view chunk) { digest->append(chunk); }, {}),
              0);

    const auto local = sshd->folder() / "fetched";
    EXPECT_EQ(link->fetch(SensorCommand::RecordFetch{"s1", "empty.pcap"}, local),
              (SensorDownload{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
    // An empty file sends no chunk at all, yet the local file has to be created.
    EXPECT_EQ(std::filesystem::file_size(local), 0u);
    // Goes to the same path as the empty file before it, so it also shows that a fetch replaces
    // what is there.
    const auto download = link->fetch(SensorCommand::RecordFetch{"s1", "capA-1.pcap"}, local);
    EXPECT_EQ(download.bytes, std::int64_t(bytes.size()));
    // sha256sum prints 64 hex digits and then the file name, so only the digits are compared.
    EXPECT_EQ(download.sha256, digest->text().substr(0, 64));
    EXPECT_EQ(readFile(local), bytes);

    EXPECT_THROW(link->fetch(SensorCommand::RecordFetch{"s1", "empty.pcap"}, sshd->folder() / "no/such/folder/file"),
                 FileWriteError);
    // Gives the exit status of the failed fetch, or 0 if it didn't throw, which the check below
    // then rejects.
    const auto missing = [&] {
        try {
            link->fetch(SensorCommand::RecordFetch{"s1", "gone.pcap"}, local);
        } catch (const SensorError& error) {
            return error.status();
        }
        return 0;
    }();
    EXPECT_EQ(missing, 1);
}

TEST_F(SSHSensorLinkOverSshd, SshsOwnFailuresEndWith255AndItsMessage) {
    const auto otherKey = sshd->folder() / "other_key";
    sshd->makeKey(otherKey);
    // Opening the stream creates the file. With no line for this server in it, the host key is
    // unknown to ssh.
    std::ofstream(sshd->folder() / "empty_hosts").flush();
    // Lists the server with the public half of another key, so ssh finds an entry that doesn't fit
    // the key it is shown.
    std::ofstream(sshd->folder() / "changed_hosts") << sshd->knownHostsLine(otherKey.string() + ".pub") << "\n";
    struct Case {
        std::string name;
        std::filesystem::path config;
        std::string message;
    };
    const Case cases[] = {
        {"closed port", sshd->writeClientConfig("closed", sshtest::freePort(), sshd->folder() / "known_hosts"),
         "Connection refused"},
        {"unknown key", sshd->writeClientConfig("unknown", sshd->port(), sshd->folder() / "empty_hosts"),
         "Host key verification failed."},
        {"changed key", sshd->writeClientConfig("changed", sshd->port(), sshd->folder() / "changed_hosts"),
         "Host key verification failed."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a control path of its own, f0, f1 and f2. Over a shared connection that
        // was already open, ssh would skip the key check. n is raised here, so the last check of
        // the loop looks for n - 1.
        const auto failing = sshd->linkWith(c.config, "f" + std::to_string(n++));
        const auto mark = logMark();
        const auto error = runFailure(*failing, SensorCommand::Clock{});
        // ssh returns the remote command's status if it got that far, and 255 for an error of its
        // own.
        EXPECT_EQ(error.status(), 255);
        EXPECT_NE(error.output().find(c.message), std::string::npos) << error.output();
        // Judged as a connection failure carrying ssh's own words.
        const SensorFailure judged(error);
        EXPECT_EQ(judged.kind(), SensorFailure::Kind::connection);
        EXPECT_NE(judged.description().find(c.message), std::string::npos) << judged.description();
        const auto entry = entryMatching(mark, "ssh sensor date \\+%s\\.%N: exit 255 in " + elapsed + ": .+");
        if (entry) {
            EXPECT_EQ(entry->level, LogLevel::error);
        }
        // Nothing reached the sensor.
        EXPECT_FALSE(std::filesystem::exists(sshd->folder() / "control" / ("f" + std::to_string(n - 1))));
    }
}

// A sensor that sends without end, as a broken one may: a status report that never ends, a claim
// line without a line feed, a capture's status line without one, standard error flooding a command.
// Each ends with the worded error within seconds, ssh ended, and what the link held stays small:
// the peak of this process's resident memory (reset first) is measured.
TEST_F(SSHSensorLinkOverSshd, ASensorSendingWithoutEndIsStoppedAtTheBound) {
    // The tool drops a leading "-s" and its value, then floods in the way its subcommand names.
    // The endless commands are started with exec, so no shell stays between them and the ssh
    // session.
    sshd->installTool("veltrane-radio", R"SH(#!/bin/sh
if [ "${1-}" = -s ]; then shift 2; fi
case "${1-}" in
status) echo 'sensor version=v1 interface=7'; exec yes 'radio role=capA mac=00:0a:f5:11:22:a1 present=1' ;;
claim) printf 'claim held=1 session=s'; exec tr '\000' x </dev/zero ;;
holder) exit 0 ;;
channels) echo kept; exec yes 'a warning without end' >&2 ;;
esac
exit 2
)SH");
    // Everything goes to standard error, where a capture's status lines travel. The pcap stream
    // gets no bytes.
    sshd->installTool("veltrane-cap", "#!/bin/sh\nprintf 'start iface=capA' >&2\nexec tr '\\000' x </dev/zero >&2\n");
    const SensorClaim claim{"20260101-120000-00aa", "mac-a", false};
    const std::string outputBound = "more than 4 MiB of output";
    const std::string lineBound = "a line longer than 16 KiB";
    // Gives a run the same result as a drained stream, an exception_ptr that is null when nothing
    // was thrown, so one table can hold both kinds.
    const auto ran = [this](const SensorCommand& command) {
        try {
            link->run(command);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const struct {
        const char* name;
        std::function<std::exception_ptr()> attempt; // what the command ended with
        std::string line;                            // the command's text
        std::string bound;
    } cases[] = {
        {"an endless status report", [&] { return ran(SensorCommand::RadioStatus{}); },
         shellLine(SensorCommand::RadioStatus{}), outputBound},
        {"a claim line without a line feed", [&] { return drain(*link->claim(claim)).second; },
         shellLine(SensorCommand::Claim{claim}), lineBound},
        {"a capture's status line without a line feed",
         [&] {
             const auto capture = link->capture(Radio::capA, "");
             // The pcap stream carries the error even though the status line caused it. The status
             // stream is then read to its end and has to end without throwing.
             auto ended = drain(capture.pcap).second;
             while (capture.status.receive()) {
             }
             return ended;
         },
         captureLine(Radio::capA, "", std::nullopt), lineBound},
        {"a flood on standard error", [&] { return ran(channels("flood")); }, shellLine(channels("flood")), outputBound},
        {"a flood on a stream's standard error", [&] { return drain(link->lines(channels("flood"))).second; },
         shellLine(channels("flood")), outputBound},
    };
    // Reset once before the loop, so the single peak at the end covers all five floods.
    const auto start = testkit::resetPeakResident();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mark = logMark();
        const auto began = std::chrono::steady_clock::now();
        const auto failure = c.attempt();
        // The floods have no end of their own, so a command that comes back at all was stopped,
        // and this limits how long that may take.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 10.0);
        expectStoppedAtItsBound(failure, c.line, c.bound, true);
        // Polled, because the entry may be written a moment after the caller got the error.
        EXPECT_TRUE(eventually([&] {
            for (const auto& entry : sensorEntriesSince(mark))
                if (entry.level == LogLevel::error && entry.message.ends_with("' was stopped: it sent " + c.bound))
                    return true;
            return false;
        })) << "not logged";
    }
    const auto peak = testkit::memoryFigure("VmHWM");
    EXPECT_LT(peak - start, floodResidentAllowance) << "resident at the start " << start << ", at the peak " << peak;
}

// A sensor that sends well-formed output faster than anyone reads it: a claim flooding short lines,
// a capture flooding status lines, a capture flooding pcap. Nothing is read until the stream has
// ended, which it does with the worded error once its backlog passes the bound, after the lines it
// holds; the peak of this process's resident memory stays well under what 8 s of each flood would
// take unbounded.
TEST_F(SSHSensorLinkOverSshd, AStreamNobodyReadsIsStoppedAtItsBacklog) {
    const SensorClaim claim{"20260101-120000-00aa", "mac-a", false};
    const std::string lineBound = "more than 100000 lines faster than they were read";
    // Everything a stream holds, read only once the stream has ended; how many items it held.
    const auto heldThenDrained = [](const auto& stream) -> std::pair<std::size_t, std::exception_ptr> {
        // isTerminated is asked without receiving anything, so the backlog really grows. If the
        // stream doesn't end in time, the zero items and the null error make both checks in the
        // loop fail.
        if (!eventually([&] { return stream.isTerminated(); }, 30)) return {0, nullptr};
        std::size_t items = 0;
        try {
            while (stream.receive()) ++items;
        } catch (...) {
            return {items, std::current_exception()};
        }
        return {items, nullptr};
    };
    const struct {
        const char* name;
        const char* radioTool; // veltrane-radio
        const char* captureTool; // veltrane-cap
        std::function<std::pair<std::size_t, std::exception_ptr>()> attempt;
        std::string line;
        std::string bound;
        // The line cases ask for 50000, well below the bound of 100000, as the chunk that went
        // past it is missing. The pcap case counts chunks, whose size isn't fixed, and so asks for
        // just one.
        std::size_t held; // items the stream held at its end, at least (the last chunk's lines are not queued)
    } cases[] = {
        {"a claim flooding short lines",
         "#!/bin/sh\nif [ \"$1\" = claim ]; then echo 'claim held=1 session=s'; exec yes held; fi\n", "",
         [&] { return heldThenDrained(*link->claim(claim)); }, shellLine(SensorCommand::Claim{claim}), lineBound,
         50000},
        {"a capture flooding status lines", "",
         "#!/bin/sh\nexec yes 'stats ts=1 recv=1 drop=0 ifdrop=0 written=1' >&2\n",
         [&] {
             const auto capture = link->capture(Radio::capA, "");
             // The status stream is the one that overflows, so its items are counted. The error is
             // then taken from the pcap stream, as in the test above.
             auto statuses = heldThenDrained(capture.status);
             statuses.second = heldThenDrained(capture.pcap).second;
             return statuses;
         },
         captureLine(Radio::capA, "", std::nullopt), lineBound, 50000},
        {"a capture flooding pcap", "", "#!/bin/sh\nexec tr '\\000' x </dev/zero\n",
         [&] { return heldThenDrained(link->capture(Radio::capA, "").pcap); }, captureLine(Radio::capA, "", std::nullopt),
         "more than 64 MiB faster than it was read", 1},
    };
    const auto start = testkit::resetPeakResident();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty script means that the case doesn't use this tool, and whatever is installed
        // stays in place.
        if (*c.radioTool) sshd->installTool("veltrane-radio", c.radioTool);
        if (*c.captureTool) sshd->installTool("veltrane-cap", c.captureTool);
        const auto [held, failure] = c.attempt();
        EXPECT_GE(held, c.held);
        expectStoppedAtItsBound(failure, c.line, c.bound, false);
    }
    const auto peak = testkit::memoryFigure("VmHWM");
    EXPECT_LT(peak - start, floodResidentAllowance) << "resident at the start " << start << ", at the peak " << peak;
}

// A sensor that sends more than the size it listed for a file, without end or by some bytes: the
// fetch ends at the listed size with the worded error, and no file is left. Exactly the listed
// size is a fetch like any other.
TEST_F(SSHSensorLinkOverSshd, AFetchPastItsListedSizeIsStoppedAndLeavesNoFile) {
    sshd->installTool("veltrane-radio", R"SH(#!/bin/sh
case "$4" in
endless.pcap) exec tr '\000' x </dev/zero ;;
*) printf '%s' 0123456789 ;;
esac
)SH");
    const auto local = sshd->folder() / "fetched";
    // The last argument is the listed size. The ten-byte answer comes without a line feed, so it
    // is exactly ten bytes long.
    const auto fetched = [&](const std::string& name, std::uint64_t largest) {
        return link->fetch(SensorCommand::RecordFetch{"s1", name}, local, {}, largest);
    };
    const struct {
        const char* file;
        std::uint64_t listed;
    } overruns[] = {{"endless.pcap", 1u << 20}, {"ten.pcap", 9}, {"ten.pcap", 0}};
    for (const auto& c : overruns) {
        SCOPED_TRACE(fmt::format("{} listed at {}", c.file, c.listed));
        const auto line = shellLine(SensorCommand::RecordFetch{"s1", c.file});
        const auto mark = logMark();
        try {
            fetched(c.file, c.listed);
            ADD_FAILURE() << "no failure";
        } catch (const SensorError& error) {
            EXPECT_EQ(error.kind(), SensorError::Kind::tooMuchOutput);
            EXPECT_EQ(std::string(error.what()),
                      fmt::format("'{}' was stopped: it sent more than the {} bytes listed", line, c.listed));
        }
        // The bytes that arrived before the stop must not stay behind as a file that looks
        // complete.
        EXPECT_FALSE(std::filesystem::exists(local));
        entryMatching(mark, fmt::format("ssh sensor {}: '{}' was stopped: it sent more than the {} bytes listed", line,
                                        line, c.listed));
    }
    // The limit includes the listed size itself: ten bytes listed at 10 pass, while listed at 9
    // they failed.
    EXPECT_EQ(fetched("ten.pcap", 10).bytes, 10);
    EXPECT_EQ(readFile(local), "0123456789");
}

// ssh ended by the caller's stop is no answer of the sensor's, whatever its exit status and the
// output before it: the run is cancelled.
TEST_F(SSHSensorLinkOverSshd, AStoppedRunIsACancellation) {
    // The tool prints half a report before it sleeps, so a link that judged the output or the exit
    // status would have something to misread.
    sshd->installTool("veltrane-radio", "#!/bin/sh\necho 'sensor vers'\ntouch \"$HOME/started\"\nexec sleep 30\n");
    std::stop_source stop;
    // run blocks, so it goes to a thread of its own while this one waits for the remote command
    // and then stops it.
    auto running = std::async(std::launch::async, [&] { return link->run(SensorCommand::RadioStatus{}, stop.get_token()); });
    // The file shows that the remote command is running. A stop before that might end ssh while it
    // still connects, which is another case.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(sshd->home() / "started"); }));
    const auto mark = logMark();
    stop.request_stop();
    // Ten seconds is well short of the tool's sleep of 30, so a run that just waited for the
    // command to finish fails here.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THROW(running.get(), CancellationError);
    entryMatching(mark, "ssh sensor veltrane-radio status: stopped, exit \\d+ after " + elapsed);
}

TEST_F(SSHSensorLinkOverSshd, ADestinationThatLooksLikeAnOptionRunsNothingLocally) {
    const auto marker = sshd->folder() / "marker";
    // If ssh read this destination as an option, it would run touch on this machine and create the
    // marker.
    const auto hostile = sshd->linkWith(sshd->folder() / "ssh_config", "p", "-oProxyCommand=touch " + marker.string());
    // The run has to fail as well, since the text is no host that ssh can reach.
    EXPECT_THROW(hostile->run(SensorCommand::Clock{}), SensorError);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// What the sensor's sessions leave running ends with the fixture, before its folder goes: a claim
// whose channel dropped goes on to record, and would write into the folder after its removal and
// run on beside the tests after this one.
TEST_F(SSHSensorLinkOverSshd, WhatTheSessionsLeftRunningEndsWithTheFixture) {
    // The sleep gives up all three standard streams, so the session can close and run can return
    // while it goes on in the background. The printed "$!" is its process id.
    sshd->installTool("veltrane-radio", "#!/bin/sh\nsleep 300 </dev/null >/dev/null 2>&1 &\necho \"$!\"\n");
    const auto said = link->run(SensorCommand::Holder{});
    // stoi stops at the line feed that run leaves at the end.
    const int pid = std::stoi(said);
    ASSERT_TRUE(processAlive(pid)) << "the session's sleep ended with the session";
    // Copied first, because the fixture can't be asked for its folder once it is gone.
    const auto folder = sshd->folder();
    // The link goes before the server, the same order in which the members would be destroyed.
    link.reset();
    sshd.reset();
    // Checked at once, without eventually: the process has to be gone by the time the fixture's
    // destructor returns.
    EXPECT_FALSE(processAlive(pid)) << "the session's sleep outlived the fixture";
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace veltrane
