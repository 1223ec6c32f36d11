// The fields run against fake tshark programs: small shell scripts that stand in for tshark and
// print what each case needs, so that every outcome of a run can be produced on purpose.

#include "decode/pipeline/TsharkDecoder.hpp"

#include "decode/fields/FrameFields.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "kit/Memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using F = FrameField;

namespace {

// A fields line with the required columns filled; `typeSubtype` empty leaves the frame untyped.
std::string line(std::int64_t number, std::string typeSubtype = "0x0028") {
    // Columns are placed by the value of their enumerator, so this code does not depend on the
    // order of FrameField, and columns that are not set stay empty between their tabs. The result
    // has no line feed; that is left to the caller.
    const std::int64_t length = 60;
    std::array<std::string, columnCount<F>> columns;
    columns[static_cast<std::size_t>(F::number)] = std::to_string(number);
    // The fraction carries the frame number: frame 1 is at 1700000000.100001. Starting from 100000
    // keeps it at six digits without padding.
    columns[static_cast<std::size_t>(F::timeEpoch)] = "1700000000." + std::to_string(100000 + number);
    columns[static_cast<std::size_t>(F::length)] = std::to_string(length);
    columns[static_cast<std::size_t>(F::capturedLength)] = std::to_string(length);
    columns[static_cast<std::size_t>(F::typeSubtype)] = std::move(typeSubtype);
    std::string text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) text += '\t';
        text += columns[i];
    }
    return text;
}

// It has no tab, so it cannot be split into the columns that a fields line has.
const std::string badLine = "this is not a fields line";

// A folder of its own per test, removed afterwards.
class FakeTshark : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltrane-fake-tshark-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which is why the pattern is a
        // modifiable string and is read again afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void writeText(const std::string& name, const std::string& text) {
        // The stream closes when the statement ends. program() relies on this, as Linux refuses to
        // run a file that is still open for writing.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }

    // A tshark that reads its whole input first, then prints `out` (with @BYTES@ replaced by the
    // count of input bytes it read) and `err`, and exits with `status`.
    std::string script(const std::string& out, const std::string& err = "", int status = 0) {
        // The texts go through files, so quotes in them need no escaping for the shell. In the
        // script, wc reads until the input ends, which holds back all output until then.
        writeText("out.txt", out);
        writeText("err.txt", err);
        const auto f = folder_.string();
        return program("bytes=$(/usr/bin/wc -c)\n/bin/sed \"s/@BYTES@/$bytes/g\" '" + f + "/out.txt'\n/bin/cat '" + f
                       + "/err.txt' >&2\nexit " + std::to_string(status) + "\n");
    }

    std::string program(const std::string& body) {
        // The path is the same for every call within a test, so a second script() or program()
        // replaces the first, and a run has to be over before the next is set up.
        const auto path = folder_ / "tshark";
        writeText("tshark", "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    fs::path folder_;
};

struct Outcome {
    std::vector<Frame> frames;
    std::exception_ptr failure;
};

Outcome drain(const Channel<Frame>& stream) {
    Outcome outcome;
    try {
        while (auto frame = stream.receive()) outcome.frames.push_back(std::move(*frame));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

std::vector<std::int64_t> numbers(const Outcome& outcome) {
    std::vector<std::int64_t> result;
    for (const auto& frame : outcome.frames) result.push_back(frame.number);
    return result;
}

// No value means either that the stream ended normally or that it failed with an error of another
// type; where the difference matters, look at outcome.failure itself.
std::optional<DecodeError> decodeErrorOf(const Outcome& outcome) {
    if (!outcome.failure) return std::nullopt;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const DecodeError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

Channel<std::string> pcapOf(const std::vector<std::string>& chunks) {
    Channel<std::string> pcap;
    for (const auto& chunk : chunks) pcap.send(chunk);
    pcap.finish();
    return pcap;
}

// An empty `last` leaves the final line unterminated, as in output that stops without a line feed.
// An empty list gives an empty text.
std::string joined(const std::vector<std::string>& lines, const std::string& last = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : last);
    return text;
}

// The log store is shared by the whole process, so the id keeps out what earlier runs logged.
std::vector<LogEntry> decodeLogSince(std::uint64_t id) {
    std::vector<LogEntry> entries;
    for (auto& entry : LogStore::shared().entriesSince(id))
        if (entry.category == "decode") entries.push_back(std::move(entry));
    return entries;
}

// Taken before a run, it marks where that run's log entries begin; 0 stands for a log that is
// still empty.
std::uint64_t lastLogID() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

} // namespace

TEST_F(FakeTshark, FramesComeInOutputOrderThenTheRunsOutcome) {
    std::vector<std::string> ten;
    for (int n = 1; n <= 10; ++n) ten.push_back(line(n));
    // The positions are applied in turn to the growing list, so each one counts the bad lines
    // inserted before it. With {1, 5, 12} the ten lines have become twelve when 12 is used, which
    // puts that bad line at the very end. The position is added to the text, so a test can tell
    // which bad line was reported.
    auto withBad = [&](std::vector<std::size_t> at) {
        auto lines = ten;
        for (auto i : at) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), badLine + std::to_string(i));
        return lines;
    };
    struct Case {
        const char* name;
        std::string out;
        std::string err;
        int status;
        bool counter;
        std::vector<std::int64_t> numbers;
        std::optional<DecodeError> failure;
        std::int64_t counted;
    };
    // The cases fix an order of precedence: a nonzero exit status beats an unreadable line, and an
    // unreadable line fails the run when there is no counter for it. The frames still come first,
    // those after the bad line included. With {1, 6} the error names the line ending in 1, the
    // first of the two. The expected tshark errors lack the blank lines and the root warning that
    // the scripts print.
    const std::vector<Case> cases{
        {"last line without a line feed", joined({line(1), line(2)}, ""), "", 0, false, {1, 2}, std::nullopt, 0},
        {"untyped lines disappear", joined({line(1), line(2, ""), line(3)}), "", 0, false, {1, 3}, std::nullopt, 0},
        {"three bad lines counted", joined(withBad({1, 5, 12})), "", 0, true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt, 3},
        {"without a counter the first bad line fails the run after every frame", joined(withBad({1, 6})), "", 0, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, DecodeError::unreadableLine(badLine + "1"), 0},
        {"a failed status after the frames, its trimmed error text", joined({line(1), line(2)}),
         "\n  tshark: The file appears to be damaged or corrupt.\n\n", 2, false, {1, 2},
         DecodeError::tsharkFailed(2, "tshark: The file appears to be damaged or corrupt."), 0},
        {"as root: tshark's warning is no part of the sentence", joined({line(1)}),
         "Running as user \"root\" and group \"root\". This could be dangerous.\ntshark: The file appears to be damaged "
         "or corrupt.\n",
         2, false, {1}, DecodeError::tsharkFailed(2, "tshark: The file appears to be damaged or corrupt."), 0},
        {"the status wins over a bad line", joined({line(1), badLine}), "", 2, false, {1},
         DecodeError::tsharkFailed(2, ""), 0},
        {"a failed status with nothing printed", "", "", 1, true, {}, DecodeError::tsharkFailed(1, ""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TsharkDecoder decoder(script(c.out, c.err, c.status), false);
        auto counter = c.counter ? std::make_shared<UnreadableLines>() : nullptr;
        const auto outcome = drain(decoder.decodeFrames(pcapOf({"pcap bytes"}), counter));
        EXPECT_EQ(numbers(outcome), c.numbers);
        EXPECT_EQ(decodeErrorOf(outcome), c.failure);
        if (c.failure) {
            EXPECT_NE(outcome.failure, nullptr);
        }
        if (counter) {
            EXPECT_EQ(counter->count(), c.counted);
        }
    }
}

TEST_F(FakeTshark, OutputHeldBackUntilTheInputEndsComesWithEveryInputByteCounted) {
    // The fake prints its frame only once its input has ended, with the byte count as frame.len.
    const auto outLine = [&] {
        auto text = line(1);
        // Length and captured length are neighbours, so one search finds both. The pattern is 7
        // characters long: tab, 60, tab, 60, tab. The script's sed later puts the number of bytes
        // it read in both places.
        const auto from = text.find("\t60\t60\t");
        return text.replace(from, 7, "\t@BYTES@\t@BYTES@\t");
    }();
    const TsharkDecoder counting(script(outLine + "\n"), false);
    Channel<std::string> pcap;
    auto feed = pcap.sender();
    auto frames = counting.decodeFrames(std::move(pcap), nullptr);
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        // Sizes run from 1 to 97 and then start over, so the chunks end at uneven places. The 200
        // chunks add up to 9527 bytes, which must come back as the frame's length.
        const std::string chunk(static_cast<std::size_t>(1 + i % 97), static_cast<char>('a' + i % 26));
        sent += chunk;
        feed.send(chunk);
    }
    feed.finish();
    const auto outcome = drain(frames);
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_EQ(outcome.frames[0].length, static_cast<std::int64_t>(sent.size()));
    EXPECT_EQ(outcome.failure, nullptr);
}

TEST_F(FakeTshark, AnUntypedLineLeavesNoLogLineAndABadOneIsLogged) {
    const auto before = lastLogID();
    const TsharkDecoder decoder(script(joined({line(1, ""), line(2)})), false);
    auto counter = std::make_shared<UnreadableLines>();
    EXPECT_EQ(numbers(drain(decoder.decodeFrames(pcapOf({"x"}), counter))), std::vector<std::int64_t>{2});
    EXPECT_EQ(counter->count(), 0);
    EXPECT_TRUE(decodeLogSince(before).empty());

    // This replaces the first decoder's script, whose run has been drained. The counter carries on
    // from 0 and the mark `before` still covers both runs, so one entry in all is expected.
    const TsharkDecoder bad(script(joined({badLine, line(2)})), false);
    EXPECT_EQ(numbers(drain(bad.decodeFrames(pcapOf({"x"}), counter))), std::vector<std::int64_t>{2});
    EXPECT_EQ(counter->count(), 1);
    const auto logged = decodeLogSince(before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].message.find(badLine), std::string::npos) << logged[0].message;
}

TEST_F(FakeTshark, LaunchAndInputFailuresEndTheStreamWithThatError) {
    const TsharkDecoder missing((folder_ / "no-such-tshark").string(), false);
    // A program that cannot be started is reported as the end of the stream; decodeFrames itself
    // still returns a channel.
    const auto launch = drain(missing.decodeFrames(pcapOf({"x"}), nullptr));
    EXPECT_TRUE(launch.frames.empty());
    EXPECT_THROW(std::rethrow_exception(launch.failure), ProcessLaunchError);

    // tshark prints frames, but the failure of the input wins once tshark has ended.
    const TsharkDecoder decoder(script(joined({line(1)})), false);
    Channel<std::string> pcap;
    pcap.send("some bytes");
    pcap.finish(std::make_exception_ptr(std::runtime_error("sensor link lost")));
    const auto outcome = drain(decoder.decodeFrames(pcap, nullptr));
    // Rethrowing a null exception pointer is undefined behaviour, so the test has to stop here if
    // there was no failure.
    ASSERT_NE(outcome.failure, nullptr);
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "sensor link lost");
    }
}

TEST_F(FakeTshark, AConsumerThatStopsAfterTheFirstFrameEndsTsharkAndEveryTask) {
    const auto taskCount = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
    };
    // Threads left over from earlier tests are waited for first; counted in, they would make the
    // later comparison of thread counts fail.
    Reaper::shared().drain();
    const auto tasksBefore = taskCount();
    const auto before = lastLogID();

    // The script writes its pid before it prints the frame, so the file can be read once the frame
    // has arrived. Its final exec keeps that pid for the cat that goes on reading, so the pid
    // checked below belongs to the process that has to end.
    const auto pidFile = folder_ / "pid";
    writeText("out.txt", line(1) + "\n");
    // Warns, prints one frame, then reads its input for as long as it stays open.
    const TsharkDecoder decoder(program("echo $$ > '" + pidFile.string() + "'\necho 'a warning' >&2\n/bin/cat '"
                                        + folder_.string() + "/out.txt'\nexec /bin/cat > /dev/null\n"),
                                false);
    Channel<std::string> pcap;
    auto feed = pcap.sender();
    // The stream is left unfinished, so the script's last cat would wait for more input until
    // something stops it.
    feed.send("bytes that never end");
    {
        auto frames = decoder.decodeFrames(std::move(pcap), nullptr);
        ASSERT_EQ(frames.receive()->number, 1);
    } // the stream is dropped here

    std::ifstream pidText(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(pidText >> pid);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Signal 0 just asks whether the pid exists, and an ended process still has its pid until it
    // is waited for. A failing kill therefore shows that the process was also reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "tshark " << pid << " still runs";
    Reaper::shared().drain();
    // A joiner of the Reaper still leaves the system a moment after it has told its join.
    while (taskCount() > tasksBefore && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(taskCount(), tasksBefore) << "a thread outlived the stream";
    EXPECT_TRUE(feed.isTerminated()) << "the pcap stream was not released";

    // The stop is told once, with what tshark wrote; under load another line of the decode log
    // may come between (printed, so that a failure shows it).
    const auto logged = decodeLogSince(before);
    for (const auto& entry : logged) std::cerr << "logged: " << entry.message << "\n";
    const auto stopped = std::count_if(logged.begin(), logged.end(), [](const auto& entry) {
        return entry.message.starts_with("tshark (fields): stopped");
    });
    EXPECT_EQ(stopped, 1);
    const auto told = std::find_if(logged.begin(), logged.end(), [](const auto& entry) {
        return entry.message == "tshark (fields): stopped, exit 15: a warning";
    });
    ASSERT_NE(told, logged.end());
    EXPECT_EQ(told->level, LogLevel::notice);
}

// A capture can make tshark print one frame's line of any length (a field of many KiB in every frame).
// Such a line is left out as it arrives, counted or failing the run in words once tshark has ended,
// and the frames after it still come; held whole, the 48 MiB line and its decoded copy alone would
// raise the peak past the allowance.
TEST_F(FakeTshark, ALineLongerThanTheBoundIsLeftOutAndTheFramesAfterItCome) {
    constexpr std::size_t longLine = 48u << 20;
    // With a bound of 1 MiB the line is 48 times too long, well beyond the 32 MiB by which the
    // peak may grow, so a decoder that held it whole would be noticed.
    static_assert(longLine > 32 * TsharkDecoder::longestLine);
    writeText("one.txt", line(1) + "\n");
    writeText("two.txt", line(2) + "\n");
    writeText("x.txt", std::string(longLine, 'x'));
    const auto f = folder_.string();
    // One frame, a line of 48 MiB, another frame, and the long line again without its line feed.
    const auto tshark = program(fmt::format("/bin/cat > /dev/null\n/bin/cat '{0}/one.txt' '{0}/x.txt'\necho\n"
                                            "/bin/cat '{0}/two.txt' '{0}/x.txt'\n",
                                            f));
    // A build with a sanitizer uses resident memory of its own, so room for that is added to the
    // 32 MiB.
    constexpr std::int64_t allowance = (std::int64_t(32) << 20) + testkit::sanitizerResidentRoom;
    struct Case {
        const char* name;
        bool counter;
    };
    for (const auto c : {Case{"counted", true}, Case{"without a counter", false}}) {
        SCOPED_TRACE(c.name);
        const auto before = lastLogID();
        // Writing x.txt went through a string of 48 MiB, which raised the peak of this process.
        // Without the reset here that old peak could hide what the decoder uses.
        const auto start = testkit::resetPeakResident();
        const TsharkDecoder decoder(tshark, false);
        auto counter = c.counter ? std::make_shared<UnreadableLines>() : nullptr;
        const auto outcome = drain(decoder.decodeFrames(pcapOf({"pcap bytes"}), counter));
        const auto peak = testkit::memoryFigure("VmHWM");
        EXPECT_LT(peak - start, allowance) << "from " << start << " to " << peak;
        EXPECT_EQ(numbers(outcome), (std::vector<std::int64_t>{1, 2}));
        if (counter) {
            // Both long lines count: the one that echo ends with a line feed, and the last one,
            // which ends with the output.
            EXPECT_EQ(counter->count(), 2);
            EXPECT_EQ(outcome.failure, nullptr);
            const auto logged = decodeLogSince(before);
            ASSERT_FALSE(logged.empty());
            EXPECT_NE(logged[0].message.find("longer than 1 MiB: xxxx"), std::string::npos) << logged[0].message;
        } else {
            const auto error = decodeErrorOf(outcome);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), DecodeError::Kind::frameTooLong);
            EXPECT_EQ(error->limit(), TsharkDecoder::longestLine);
            // The message quotes the first 120 characters of the line, so the start of a line has
            // to be kept even though the rest is dropped.
            EXPECT_EQ(std::string(error->what()),
                      "tshark printed more than 1 MiB for one frame, left out: " + std::string(120, 'x'))
                << "the first of the two lines, in words";
        }
    }
}
