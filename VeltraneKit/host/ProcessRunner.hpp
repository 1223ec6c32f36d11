#pragma once

// Runs outside programs: an argument vector (never a shell), the child's output streamed to two chunk
// handlers as it arrives, its input optionally fed from a channel of byte chunks. The runner logs
// nothing and interprets nothing: callers decide what a status or an output means.

#include "host/Channel.hpp"
#include "host/Error.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A child could not be started (no such file, not executable, out of descriptors, ...). what() holds
// the system's reason.
class ProcessLaunchError : public Error {
public:
    ProcessLaunchError(std::string path, int code);
    const std::string& path() const noexcept { return path_; }
    int code() const noexcept { return code_; } // the errno value
private:
    std::string path_;
    int code_;
};

// Output past what its collector keeps (DataBuffer, LineSplitter with a limit, a stream's backlog).
// what() says which bound it passed: "more than 4 MiB of output", "a line longer than 16 KiB",
// "more than 100000 lines faster than they were read", "more than 16 MiB faster than it was read".
class OutputLimitError : public Error {
public:
    enum class Kind { output, line, unreadLines, unreadBytes };
    OutputLimitError(Kind kind, std::size_t limit);
    Kind kind() const noexcept { return kind_; }
    std::size_t limit() const noexcept { return limit_; }

private:
    Kind kind_;
    std::size_t limit_;
};

// Takes one non-empty chunk of a child's output. Called on a reader thread, possibly at the same time
// as the other output's handler and as the caller; the calls for one output come in stream order.
// An exception it throws ends the run: no handler is called again, the child is asked to terminate
// as by a stop request, and run() throws that exception once the child has ended. An empty handler
// discards that output.
using ChunkHandler = std::function<void(std::string_view)>;

// Starts the executable at `path` (a file path, relative to the current directory when relative; no
// PATH search) with `arguments` after the program name, in the current directory, and waits for it.
//
// - `input`: fed to the child's standard input chunk by chunk, the next chunk taken only once the
//   previous one is written; absent means the null device. When the child stops reading, the rest of
//   the stream is left unread (no SIGPIPE). The runner is the channel's consumer and cancels it when
//   it is done with it.
// - `environment`: when present, the child's whole environment; when absent the child inherits ours.
//   Either way the Mist token variables (secretEnvironmentNames) are left out.
// - `stdoutHandler`, `stderrHandler`: see ChunkHandler. They are kept (copied) by the reader until
//   both outputs reach end of file, which may be after run() returned: when the child has ended but a
//   descendant still holds an output open, run() returns 2 seconds after the child's end and the reader
//   goes on delivering. Capture shared state (std::shared_ptr), not references to the caller's stack.
// - `stop`: a stop request asks the child once to terminate (SIGTERM); run() still waits for the
//   child and returns what it reports (15 for a child ended by the request). A child still running
//   750 ms after the request is killed (SIGKILL, so 9), so that none holds a stop past a second.
//   The child leads a process group of its own: the request goes to the whole group, and whatever
//   of the group outlives the child after a request is killed with it.
//
// Returns the exit code when the child exited, the signal number when a signal ended it. Throws
// ProcessLaunchError when the child could not be started (no handler is called then); once the child
// has ended, the first exception a handler threw, else the error that ended `input` (the status is
// then dropped). A non-zero status is not an error here.
int run(const std::string& path, const std::vector<std::string>& arguments,
        std::optional<Channel<std::string>> input, std::optional<std::map<std::string, std::string>> environment,
        ChunkHandler stdoutHandler, ChunkHandler stderrHandler, std::stop_token stop = {});

// The bytes decoded as UTF-8, every invalid sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

// Collects the bytes that one output of a child wrote; safe to append to from any thread. Hold it in a
// std::shared_ptr captured by the handler: [buffer](std::string_view chunk) { buffer->append(chunk); }
class DataBuffer {
public:
    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

    // Keeps at most `limit` bytes: an append past it keeps nothing of its chunk and throws
    // OutputLimitError (which, thrown in a handler, ends the run).
    explicit DataBuffer(std::size_t limit = unlimited) : limit_(limit) {}

    void append(std::string_view chunk);
    // Keeps what of the chunk fits under the limit and drops the rest without a word: for output
    // whose head says all (a child's error text), where more of it is no reason to end the run.
    void appendWithin(std::string_view chunk);
    // A copy of every chunk appended so far, in arrival order.
    std::string bytes() const;
    // The bytes as UTF-8 (invalid sequences as U+FFFD), trimmed of white space and line breaks at both ends.
    std::string text() const;

private:
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::string buffer_;
};

// Cuts chunked output into text lines at each line feed (0x0A). A carriage return before the line
// feed stays in the line. Lines are decoded (invalid UTF-8 as U+FFFD) only once whole, so a character
// split across chunks survives. Each operation holds the splitter's lock only while it runs; callers
// hand the returned lines on afterwards.
class LineSplitter {
public:
    static constexpr std::size_t unlimited = DataBuffer::unlimited;

    // Lines of at most `longestLine` bytes (line feed not counted): a longer one, or that many bytes
    // pending without a line feed, makes feed throw OutputLimitError, the splitter left empty.
    explicit LineSplitter(std::size_t longestLine = unlimited) : longestLine_(longestLine) {}

    // The lines that this chunk completes, in order (possibly none).
    std::vector<std::string> feed(std::string_view chunk);
    // The last, unterminated line, or nothing; the splitter is empty afterwards and can be fed again.
    std::vector<std::string> finish();

private:
    std::size_t longestLine_;
    std::mutex mutex_;
    std::string pending_;
};

// Cuts chunked output into lines as LineSplitter does, for output where one line past a bound is
// no reason to stop reading: such a line comes out in its place, marked cut, as its first bytes
// (decoded with repair), and the rest of it is passed over as it arrives, up to its line feed. The
// splitter never holds more than the bound, however long a line runs.
class BoundedLineSplitter {
public:
    struct Line {
        std::string text; // the whole line, or the head of a cut one
        bool cut = false; // longer than the bound
        friend bool operator==(const Line&, const Line&) = default;
    };

    // Lines of at most `longestLine` bytes (line feed not counted) come out whole; a cut line keeps
    // its first `keptOfCut` bytes.
    explicit BoundedLineSplitter(std::size_t longestLine, std::size_t keptOfCut = 256)
        : longestLine_(longestLine), keptOfCut_(std::min(keptOfCut, longestLine)) {}

    std::size_t longestLine() const noexcept { return longestLine_; }

    // The lines that this chunk completes or cuts, in order (possibly none).
    std::vector<Line> feed(std::string_view chunk);
    // The last, unterminated line, or nothing; the splitter is empty afterwards and can be fed again.
    std::vector<Line> finish();

private:
    std::size_t longestLine_;
    std::size_t keptOfCut_;
    std::mutex mutex_;
    std::string pending_;
    bool passingOver_ = false; // inside a cut line, already given out
};

// Writes to one child's standard input, one chunk at a time, and closes it. Owns the descriptor, which
// it switches to non-blocking mode so that a write stuck on a full pipe can be given up.
class StdinWriter {
public:
    explicit StdinWriter(int fd);
    ~StdinWriter();
    StdinWriter(const StdinWriter&) = delete;
    StdinWriter& operator=(const StdinWriter&) = delete;

    // Writes the whole chunk, waiting while the pipe is full. True when all of it was written; false
    // when the write failed (the child closed its input or ended), the writer is closed, or `stop`
    // was requested while waiting.
    bool write(std::string_view chunk, std::stop_token stop = {});
    // Closes the descriptor; a failure to close is ignored. Later writes return false.
    void close();

private:
    int fd_;
};

} // namespace veltrane
