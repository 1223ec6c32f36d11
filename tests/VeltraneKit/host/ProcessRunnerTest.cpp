#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Outcome {
    int status = -1;
    std::shared_ptr<DataBuffer> out = std::make_shared<DataBuffer>();
    std::shared_ptr<DataBuffer> err = std::make_shared<DataBuffer>();
};

// Runs a /bin/sh script, collecting both outputs.
Outcome runShell(const std::string& script, std::optional<Channel<std::string>> input = std::nullopt,
                 std::stop_token stop = {}) {
    Outcome outcome;
    outcome.status = run("/bin/sh", {"-c", script}, std::move(input), std::nullopt,
                         [out = outcome.out](std::string_view chunk) { out->append(chunk); },
                         [err = outcome.err](std::string_view chunk) { err->append(chunk); }, stop);
    return outcome;
}

TEST(ProcessRunnerTest, StreamsBothOutputsAndReturnsTheExitCode) {
    const auto outcome = runShell("printf 'a\\nb'; printf 'oops' >&2; exit 3");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out->bytes(), "a\nb");
    EXPECT_EQ(outcome.err->bytes(), "oops");
}

TEST(ProcessRunnerTest, SilentChildReturnsAtOnce) {
    const auto start = Clock::now();
    const auto outcome = runShell("exit 0");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_LT(secondsSince(start), 1.5) << "waited for the 2-second rule although both outputs ended";
    EXPECT_EQ(outcome.out->bytes(), "");
}

TEST(ProcessRunnerTest, PassesArgumentsAsTheyAreWithoutAShell) {
    Outcome outcome;
    auto out = outcome.out;
    const int status = run("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "", "*"}, std::nullopt,
                           std::nullopt, [out](std::string_view chunk) { out->append(chunk); }, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out->bytes(), "a b|$HOME||*|");
}

TEST(ProcessRunnerTest, DescendantHoldingStdoutDelaysTheReturnByAboutTwoSeconds) {
    auto out = std::make_shared<DataBuffer>();
    const auto start = Clock::now();
    // The descendant keeps standard output open, and writes to it after run() has returned.
    const int status = run("/bin/sh", {"-c", "echo early; (sleep 3; echo late) & exit 5"}, std::nullopt,
                           std::nullopt, [out](std::string_view chunk) { out->append(chunk); }, nullptr);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(status, 5);
    EXPECT_GT(elapsed, 1.5);
    EXPECT_LT(elapsed, 2.9) << "waited for the descendant";
    EXPECT_EQ(out->bytes(), "early\n");
    // The reader goes on after run() returned, and its handler's state is still alive.
    const auto deadline = Clock::now() + 10s;
    while (out->bytes() != "early\nlate\n" && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(out->bytes(), "early\nlate\n");
}

TEST(ProcessRunnerTest, AbsentInputIsEndOfFile) {
    const auto outcome = runShell("if read line; then echo got; else echo eof; fi");
    EXPECT_EQ(outcome.out->bytes(), "eof\n");
}

TEST(ProcessRunnerTest, InputChunksArriveInOrderThenEndOfFile) {
    // A chunk larger than a pipe holds makes the writer wait for the child to read.
    const std::string big(1 << 20, 'x');
    Channel<std::string> input;
    input.send("first ");
    input.send("second\n");
    input.send(big);
    input.finish();
    const auto outcome = runShell("read -r line; echo \"$line\"; wc -c", input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out->text(), "first second\n" + std::to_string(big.size()));
}

TEST(ProcessRunnerTest, InputProducedWhileTheChildRuns) {
    Channel<std::string> input;
    std::jthread producer([sender = input.sender()] {
        for (int i = 0; i < 50; ++i) {
            if (!sender.send(std::to_string(i) + "\n")) return;
            std::this_thread::sleep_for(1ms);
        }
        sender.finish();
    });
    const auto outcome = runShell("wc -l", input);
    EXPECT_EQ(outcome.out->text(), "50");
}

struct StreamBroke : std::runtime_error {
    StreamBroke() : std::runtime_error("stream broke") {}
};

TEST(ProcessRunnerTest, FailingInputClosesStdinAndIsThrownAfterTheChildEnds) {
    auto out = std::make_shared<DataBuffer>();
    Channel<std::string> input;
    input.send("chunk\n");
    input.finish(std::make_exception_ptr(StreamBroke()));
    try {
        run("/bin/sh", {"-c", "cat; echo done"}, input, std::nullopt,
            [out](std::string_view chunk) { out->append(chunk); }, nullptr);
        FAIL() << "the stream's error was not thrown";
    } catch (const StreamBroke&) {
    }
    EXPECT_EQ(out->bytes(), "chunk\ndone\n") << "the child did not get the chunk and then end of file";
}

TEST(ProcessRunnerTest, InputEndingWithACancellationIsItsEnd) {
    Channel<std::string> input;
    input.send("chunk\n");
    input.finish(std::make_exception_ptr(CancellationError()));
    const auto outcome = runShell("cat; echo done; exit 3", input);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out->bytes(), "chunk\ndone\n");
}

TEST(ProcessRunnerTest, ChildThatIgnoresItsInputEndsTheFeedQuietly) {
    Channel<std::string> input;
    std::atomic<bool> producerStopped{false};
    std::jthread producer([sender = input.sender(), &producerStopped] {
        const std::string chunk(64 * 1024, 'y');
        while (sender.send(chunk)) std::this_thread::sleep_for(1ms);
        producerStopped = true;
    });
    // Closing its input first makes the next write fail with a broken pipe, which must not be a signal.
    const auto outcome = runShell("exec 0<&-; sleep 0.2; exit 4", input);
    EXPECT_EQ(outcome.status, 4);
    producer.join();
    EXPECT_TRUE(producerStopped) << "the stream was not ended for its producer";
}

TEST(ProcessRunnerTest, LaunchFailureThrowsTheSystemsReasonWithoutCallingAHandler) {
    struct Case {
        const char* path;
        int code;
    };
    // A plain file without execute permission (root, too, needs one execute bit), of its own name so
    // that runs at once do not share it, and gone when the test ends.
    struct Scratch {
        std::string path = ::testing::TempDir() + "veltrane-not-executable-XXXXXX";
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const int descriptor = ::mkstemp(scratch.path.data());
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    ::close(descriptor);
    const std::string& notExecutable = scratch.path;
    ASSERT_EQ(::chmod(notExecutable.c_str(), 0644), 0);
    const Case cases[] = {
        {"/nonexistent/veltrane-no-such-program", ENOENT},
        {notExecutable.c_str(), EACCES},
        {"sh", ENOENT}, // no PATH search: a bare name is a relative path
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        std::atomic<int> calls{0};
        try {
            run(testCase.path, {}, std::nullopt, std::nullopt, [&](std::string_view) { ++calls; },
                [&](std::string_view) { ++calls; });
            ADD_FAILURE() << "launched";
        } catch (const ProcessLaunchError& error) {
            EXPECT_EQ(error.code(), testCase.code);
            EXPECT_NE(std::string(error.what()).find(std::strerror(testCase.code)), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(testCase.path), std::string::npos) << error.what();
        }
        EXPECT_EQ(calls, 0);
    }
}

TEST(ProcessRunnerTest, CancellationTerminatesTheChildAndReturnsItsSignal) {
    std::stop_source source;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    const auto start = Clock::now();
    const auto outcome = runShell("exec sleep 30", std::nullopt, source.get_token());
    EXPECT_EQ(outcome.status, 15);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(ProcessRunnerTest, ChildIgnoringTheTerminateRequestIsKilledAndReaped) {
    // The shell ignores TERM and hands that on to the program it becomes: only a kill ends it. The
    // stop is asked for once the trap is in place, from the output handler, so no sleep is needed.
    std::stop_source source;
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    auto line = std::make_shared<std::string>(); // only the reader thread touches it
    const auto status = run(
        "/bin/sh", {"-c", "trap '' TERM; echo $$; exec sleep 600"}, std::nullopt, std::nullopt,
        [pid, line, source](std::string_view chunk) mutable {
            line->append(chunk);
            if (line->find('\n') == std::string::npos) return;
            *pid = static_cast<pid_t>(std::strtol(line->c_str(), nullptr, 10));
            source.request_stop();
        },
        {}, source.get_token());
    EXPECT_EQ(status, 9);
    ASSERT_GT(pid->load(), 0);
    // Reaped: no zombie left under that id.
    EXPECT_NE(::kill(pid->load(), 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

// Whether the process `pid` still runs: a zombie waiting for its reaper runs no more.
bool stillRuns(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return false;
    char state = 'X';
    const bool read = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
    std::fclose(stat);
    return read && state != 'Z' && state != 'X';
}

// A stop ends the child and all it started within a second: one that ignores the terminate request
// is killed after the grace, and what a shell forked (also a program that ignores the request
// itself) goes with it. Each script prints the ids to watch, one a line; the stop is asked for once
// they are all out.
TEST(ProcessRunnerTest, AStopEndsTheChildAndWhatItStartedWithinASecond) {
    struct Case {
        const char* name;
        const char* script;
        int ids;
    };
    const Case cases[] = {
        {"a child ignoring the terminate request", "trap '' TERM; echo $$; exec sleep 600", 1},
        {"a shell that forked", "sleep 600 & echo $!; echo $$; wait", 2},
        {"a shell whose fork ignores the terminate request", "(trap '' TERM; exec sleep 600) & echo $!; echo $$; wait", 2},
        {"a shell ignoring it that forked", "trap '' TERM; sleep 600 & echo $!; echo $$; wait", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source source;
        auto text = std::make_shared<std::string>(); // only the reader thread touches it
        auto ids = std::make_shared<std::vector<pid_t>>();
        auto stopped = std::make_shared<std::atomic<Clock::rep>>(0);
        (void)run(
            "/bin/sh", {"-c", c.script}, std::nullopt, std::nullopt,
            [text, ids, stopped, source, wanted = c.ids](std::string_view chunk) mutable {
                text->append(chunk);
                for (auto end = text->find('\n'); end != std::string::npos; end = text->find('\n')) {
                    ids->push_back(static_cast<pid_t>(std::strtol(text->substr(0, end).c_str(), nullptr, 10)));
                    text->erase(0, end + 1);
                }
                if (static_cast<int>(ids->size()) < wanted || stopped->load() != 0) return;
                stopped->store(Clock::now().time_since_epoch().count());
                source.request_stop();
            },
            {}, source.get_token());
        ASSERT_NE(stopped->load(), 0) << "the ids never came";
        const Clock::time_point stop{Clock::duration(stopped->load())};
        EXPECT_LT(secondsSince(stop), 1.0) << "the run returned late";
        ASSERT_EQ(static_cast<int>(ids->size()), c.ids);
        for (const auto id : *ids) {
            // A killed process is gone once its signal is taken, within the second.
            while (stillRuns(id) && secondsSince(stop) < 1.0) std::this_thread::yield();
            EXPECT_FALSE(stillRuns(id)) << id << " still runs";
            if (stillRuns(id)) ::kill(id, SIGKILL);
        }
    }
}

// A handler that throws (a bound passed, memory gone) runs on the reader thread, where an escaping
// exception would end the application: the child is ended instead, and run() throws it.
TEST(ProcessRunnerTest, AHandlersExceptionEndsTheChildAndIsThrownByTheRun) {
    struct Case {
        const char* name;
        const char* script; // writes without end on one output
        bool onStdout;
    };
    const Case cases[] = {
        {"standard output", "exec yes flood", true},
        {"standard error", "exec yes flood >&2", false},
        {"ignoring the terminate request", "trap '' TERM; exec yes flood", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto calls = std::make_shared<std::atomic<int>>(0);
        const ChunkHandler failing = [calls](std::string_view) {
            ++*calls;
            throw StreamBroke();
        };
        const auto start = Clock::now();
        try {
            run("/bin/sh", {"-c", c.script}, std::nullopt, std::nullopt, c.onStdout ? failing : ChunkHandler(),
                c.onStdout ? ChunkHandler() : failing);
            ADD_FAILURE() << "the handler's exception was not thrown";
        } catch (const StreamBroke&) {
        }
        EXPECT_LT(secondsSince(start), 15.0);
        EXPECT_EQ(calls->load(), 1) << "a handler was called after it threw";
    }
}

// The limit's own words name the bound a command passed.
TEST(ProcessRunnerTest, OutputLimitErrorsSayWhichBound) {
    EXPECT_STREQ(OutputLimitError(OutputLimitError::Kind::output, 4u << 20).what(), "more than 4 MiB of output");
    EXPECT_STREQ(OutputLimitError(OutputLimitError::Kind::line, 16u << 10).what(), "a line longer than 16 KiB");
    EXPECT_STREQ(OutputLimitError(OutputLimitError::Kind::line, 100).what(), "a line longer than 100 bytes");
}

TEST(ProcessRunnerTest, AlreadyCancelledCallerStillGetsAStatus) {
    std::stop_source source;
    source.request_stop();
    Channel<std::string> input; // never finished: the cancelled pump must not hold run() up
    const auto outcome = runShell("exec sleep 30", input, source.get_token());
    EXPECT_EQ(outcome.status, 15);
}

TEST(ProcessRunnerTest, GivenEnvironmentIsTheWholeEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"B", "2"}, {"A", "x y"}}, "A=x y\nB=2\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected);
        auto out = std::make_shared<DataBuffer>();
        const int status = run("/usr/bin/env", {}, std::nullopt, testCase.environment,
                               [out](std::string_view chunk) { out->append(chunk); }, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out->bytes(), testCase.expected);
    }
}

TEST(ProcessRunnerTest, AbsentEnvironmentIsInherited) {
    ::setenv("VELTRANE_RUNNER_TEST", "inherited", 1);
    const auto outcome = runShell("printf %s \"$VELTRANE_RUNNER_TEST\"");
    ::unsetenv("VELTRANE_RUNNER_TEST");
    EXPECT_EQ(outcome.out->bytes(), "inherited");
}

// Whatever the caller hands over or leaves to inheritance, a child never sees a Mist token.
TEST(ProcessRunnerTest, NoChildGetsTheMistTokens) {
    ::setenv("VELTRANE_MIST_TOKEN", "inherited-observer", 1);
    ::setenv("VELTRANE_MIST_HELPDESK_TOKEN", "inherited-helpdesk", 1);
    ::setenv("VELTRANE_RUNNER_TEST", "inherited", 1);
    const std::optional<std::map<std::string, std::string>> environments[] = {
        std::nullopt,
        std::map<std::string, std::string>{{"VELTRANE_MIST_TOKEN", "given"},
                                           {"VELTRANE_MIST_HELPDESK_TOKEN", "given"},
                                           {"VELTRANE_RUNNER_TEST", "given"}},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment ? "given" : "inherited");
        auto out = std::make_shared<DataBuffer>();
        const int status = run("/usr/bin/env", {}, std::nullopt, environment,
                               [out](std::string_view chunk) { out->append(chunk); }, nullptr);
        EXPECT_EQ(status, 0);
        const auto text = out->bytes();
        EXPECT_NE(text.find(environment ? "VELTRANE_RUNNER_TEST=given\n" : "VELTRANE_RUNNER_TEST=inherited\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("VELTRANE_MIST_TOKEN"), std::string::npos);
        EXPECT_EQ(text.find("VELTRANE_MIST_HELPDESK_TOKEN"), std::string::npos);
        EXPECT_EQ(text.find("inherited-"), std::string::npos);
    }
    ::unsetenv("VELTRANE_MIST_TOKEN");
    ::unsetenv("VELTRANE_MIST_HELPDESK_TOKEN");
    ::unsetenv("VELTRANE_RUNNER_TEST");
}

TEST(ProcessRunnerTest, ConcurrentRunsDoNotHoldEachOthersInputOpen) {
    // A waits for end of file on its input; B starts while A's input pipe is open. Were A's write end
    // inherited by B's child, A would not see end of file until B ends (30 s).
    Channel<std::string> inputA;
    auto senderA = inputA.sender();
    senderA.send("a\n");
    auto runA = std::async(std::launch::async, [inputA] { return runShell("cat; echo eof", inputA); });
    inputA = Channel<std::string>(); // only the runner holds A's consumer end now

    std::stop_source stopB;
    Channel<std::string> inputB; // B's own input pipe, open during its whole run
    auto runB = std::async(std::launch::async, [&, inputB] { return runShell("exec sleep 30", inputB, stopB.get_token()); });
    std::this_thread::sleep_for(300ms);

    const auto finished = Clock::now();
    senderA.finish();
    ASSERT_EQ(runA.wait_for(10s), std::future_status::ready) << "A never saw end of file";
    EXPECT_LT(secondsSince(finished), 5.0);
    const auto outcomeA = runA.get();
    EXPECT_EQ(outcomeA.out->bytes(), "a\neof\n");

    stopB.request_stop();
    EXPECT_EQ(runB.get().status, 15);
}

TEST(LineSplitterTest, CutsAtLineFeedsOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;     // from every feed, in order
        std::vector<std::string> lastLines; // from finish
    };
    const Case cases[] = {
        {"carriage return stays", {"ab\r\ncd"}, {"ab\r"}, {"cd"}},
        {"empty line", {"x\n\n"}, {"x", ""}, {}},
        {"no line feed stays pending", {"abc"}, {}, {"abc"}},
        {"nothing fed", {}, {}, {}},
        {"line across chunks", {"he", "llo\nwo", "rld\n"}, {"hello", "world"}, {}},
        {"character split across chunks", {"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}, {}},
        {"invalid byte repaired", {"\xFFok\n"}, {"\xEF\xBF\xBDok"}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& chunk : testCase.chunks) {
            auto some = splitter.feed(chunk);
            lines.insert(lines.end(), some.begin(), some.end());
        }
        EXPECT_EQ(lines, testCase.lines);
        EXPECT_EQ(splitter.finish(), testCase.lastLines);
        EXPECT_EQ(splitter.finish(), std::vector<std::string>{}) << "finish empties the splitter";
    }
}

// A limited splitter never holds more than one line's worth: a longer line, or as much without a
// line feed, is refused as it arrives.
TEST(LineSplitterTest, ALineLongerThanTheLimitIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::size_t refusedAt; // the chunk whose feed throws; chunks.size() for none
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"lines of the limit pass", {"abcd\nefgh\n"}, 1, {"abcd", "efgh"}},
        {"a long line in one chunk", {"ab\nabcde\n"}, 0, {}},
        {"a long line across chunks", {"ab", "cd", "e\n"}, 2, {}},
        {"no line feed at all", {"abc", "de"}, 1, {}},
        {"a long tail after a line", {"ab\nabcde"}, 0, {}},
        {"a line feed first", {"abcd", "\n", "abcd"}, 3, {"abcd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineSplitter splitter(4);
        std::vector<std::string> lines;
        std::size_t refusedAt = c.chunks.size();
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            try {
                auto some = splitter.feed(c.chunks[i]);
                lines.insert(lines.end(), some.begin(), some.end());
            } catch (const OutputLimitError& error) {
                EXPECT_EQ(error.kind(), OutputLimitError::Kind::line);
                EXPECT_EQ(error.limit(), 4u);
                refusedAt = i;
                break;
            }
        }
        EXPECT_EQ(refusedAt, c.refusedAt);
        EXPECT_EQ(lines, c.lines);
        if (refusedAt < c.chunks.size()) {
            EXPECT_EQ(splitter.finish(), std::vector<std::string>{}) << "a refused line is not kept";
        }
    }
}

// A bounded splitter gives every line in its place: whole up to the bound, past it as its head,
// marked cut, with the rest passed over up to its line feed, wherever the chunks fall.
TEST(BoundedLineSplitterTest, ALineLongerThanTheBoundComesOutCutInItsPlace) {
    using Line = BoundedLineSplitter::Line;
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Line> lines; // from every feed, then from finish
    };
    const Case cases[] = {
        {"lines of the bound pass whole", {"abcdef\nx\n"}, {{"abcdef", false}, {"x", false}}},
        {"a long line between two", {"ab\nabcdefgh\ncd\n"}, {{"ab", false}, {"abc", true}, {"cd", false}}},
        {"a long line across chunks", {"ab", "cdef", "gh", "ij\nk\n"}, {{"abc", true}, {"k", false}}},
        {"cut once however long it runs", {"abcdefg", "hijk", "lmn", "o\nz"}, {{"abc", true}, {"z", false}}},
        {"a long last line without line feed", {"ok\n", "abcdefgh"}, {{"ok", false}, {"abc", true}}},
        {"a line of the bound across chunks", {"abc", "def", "\n"}, {{"abcdef", false}}},
        {"a line feed alone ends the long line", {"abcdefghij", "\n", "\n"}, {{"abc", true}, {"", false}}},
        {"a character split across chunks", {"caf\xC3", "\xA9\n"}, {{"caf\xC3\xA9", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedLineSplitter splitter(6, 3);
        std::vector<Line> lines;
        for (const auto& chunk : c.chunks) {
            auto some = splitter.feed(chunk);
            lines.insert(lines.end(), some.begin(), some.end());
        }
        auto last = splitter.finish();
        lines.insert(lines.end(), last.begin(), last.end());
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(splitter.finish().empty()) << "finish empties the splitter";
        EXPECT_EQ(splitter.feed("again\n"), (std::vector<Line>{{"again", false}})) << "and it reads on";
    }
}

TEST(DataBufferTest, AnAppendWithinTheLimitKeepsTheHeadAndGoesOn) {
    DataBuffer buffer(6);
    buffer.appendWithin("abcd");
    buffer.appendWithin("efgh");
    buffer.appendWithin("ijkl");
    EXPECT_EQ(buffer.bytes(), "abcdef");
}

TEST(DataBufferTest, AnAppendPastTheLimitKeepsNothingOfIt) {
    DataBuffer buffer(6);
    buffer.append("abc");
    buffer.append("def");
    EXPECT_THROW(buffer.append("g"), OutputLimitError);
    EXPECT_EQ(buffer.bytes(), "abcdef");
    DataBuffer small(4);
    try {
        small.append("abcde");
        ADD_FAILURE() << "no limit";
    } catch (const OutputLimitError& error) {
        EXPECT_EQ(error.kind(), OutputLimitError::Kind::output);
        EXPECT_EQ(error.limit(), 4u);
    }
    EXPECT_EQ(small.bytes(), "");
}

TEST(DataBufferTest, TextIsRepairedAndTrimmed) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"  done\n", "done"},
        {"\xFFok", "\xEF\xBF\xBDok"},
        {"\r\n\t a b \xC2\xA0\n", "a b"}, // inner space kept; U+00A0 is white space too
        {" \n ", ""},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // a truncated sequence is one replacement
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        DataBuffer buffer;
        buffer.append(testCase.bytes);
        EXPECT_EQ(buffer.text(), testCase.text);
        EXPECT_EQ(buffer.bytes(), testCase.bytes);
    }
}

TEST(RepairedUTF8Test, ReplacesEachMaximalInvalidPart) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // a four-byte character is kept
        {"\xC0\xAF", fffd + fffd},                // overlong: two bytes, two replacements
        {"\xED\xA0\x80", fffd + fffd + fffd},     // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"a\xE2\x82z", "a" + fffd + "z"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(repairedUTF8(testCase.bytes), testCase.text);
    }
}

} // namespace
} // namespace veltrane
