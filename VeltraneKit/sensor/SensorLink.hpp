#pragma once

// The one way to the sensor. Three forms stand behind it: the link over ssh, the replay of a
// recorded session and the simulation from capture files; the live session wraps any of them in a
// time bound of its own.
//
// Threads: every operation may be called from any thread; a link is an immutable value. The
// waiting operations (run, fetch) block the calling task and end their command when its stop token
// is requested. The streaming operations (capture, lines, claim) return at once; each stream is fed
// by a task of its own, which ends when its consumer stops reading (cancel, a stop request in
// receive, or the last handle dropped). Streams buffer without bound: a slow consumer never holds a
// producer up.

#include "decode/base/BaseValues.hpp"
#include "host/Channel.hpp"
#include "host/Error.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorCommand.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace veltrane {

// The link's one error. what() is the sentence shown to the user.
class SensorError : public Error {
public:
    enum class Kind { commandFailed, notRecorded, noAnswer, tooMuchOutput };

    // "'<command>' failed with exit status <status>: <output>" (the ": " even for empty output).
    static SensorError commandFailed(std::string command, std::int32_t status, std::string output);
    // "'<command>' is not in the recording".
    static SensorError notRecorded(std::string command);
    // "'<command>' gave no answer within <whole seconds> s".
    static SensorError noAnswer(std::string command, double seconds);
    // "'<command>' was stopped: it sent <bound>", the bound being the output limit's own words
    // ("more than 4 MiB of output", "a line longer than 16 KiB"), kept as output().
    static SensorError tooMuchOutput(std::string command, std::string bound);

    Kind kind() const noexcept { return kind_; }
    const std::string& command() const noexcept { return command_; }
    std::int32_t status() const noexcept { return status_; }     ///< commandFailed
    const std::string& output() const noexcept { return output_; } ///< commandFailed, tooMuchOutput
    double seconds() const noexcept { return seconds_; }         ///< noAnswer

    friend bool operator==(const SensorError& a, const SensorError& b) {
        return a.kind_ == b.kind_ && a.command_ == b.command_ && a.status_ == b.status_ && a.output_ == b.output_ &&
               a.seconds_ == b.seconds_;
    }

private:
    SensorError(Kind kind, std::string command, std::int32_t status, std::string output, double seconds,
                std::string sentence);
    Kind kind_;
    std::string command_;
    std::int32_t status_ = 0;
    std::string output_;
    double seconds_ = 0;
};

// What fetch wrote into the local file.
struct SensorDownload {
    std::int64_t bytes = 0;
    std::string sha256; ///< 64 lower-case hexadecimal digits

    friend bool operator==(const SensorDownload&, const SensorDownload&) = default;
};

// One radio's capture.
struct CaptureStream {
    // Byte chunks whose concatenation is a pcap file (global header, then records); chunk
    // boundaries mean nothing. May end with an error. Ending it ends the capture.
    Channel<std::string> pcap;
    // The capture program's status lines, parsed; never fails, ends after the last line.
    Channel<CaptureStatus> status;
    // Set only on a stream whose bytes a recorder also writes to a file, shared with that recorder.
    std::shared_ptr<RecordNumbers> numbers;
};

// Held by std::shared_ptr (forSession and the background tasks of the defaults need the link's
// own pointer). A form that overrides one `run` adds `using SensorLink::run;` to keep the other.
class SensorLink : public std::enable_shared_from_this<SensorLink> {
public:
    virtual ~SensorLink() = default;

    // The command's standard output, once it ended with status 0; commandFailed otherwise.
    virtual std::string run(const SensorCommand& command, std::stop_token stop = {}) const = 0;
    // The same with `input` written to the command's standard input, which is then closed.
    // Default: notRecorded.
    virtual std::string run(const SensorCommand& command, std::string input, std::stop_token stop = {}) const;
    // Starts a capture of `radio` with the libpcap filter `filter` in the background.
    virtual CaptureStream capture(Radio radio, const std::string& filter) const = 0;
    // Each line of the command's standard output as it arrives, without its line feed; ends with
    // commandFailed for a non-zero status. Default: run, then the output's non-empty lines.
    virtual Channel<std::string> lines(const SensorCommand& command) const;
    // The claim command's lines for as long as the claim holds; none for a link that cannot claim
    // (the default).
    virtual std::optional<Channel<std::string>> claim(const SensorClaim& claim) const;
    // A link whose commands carry `session`. Default: this link.
    virtual std::shared_ptr<const SensorLink> forSession(const std::string& session) const;
    // Runs the command and writes its standard output into `file` as it arrives; output past
    // `largest` bytes (the size the sensor listed) ends the command with SensorError::tooMuchOutput,
    // and no file is left. Default: notRecorded.
    static constexpr std::uint64_t anySize = UINT64_MAX;
    virtual SensorDownload fetch(const SensorCommand& command, const std::filesystem::path& file,
                                 std::stop_token stop = {}, std::uint64_t largest = anySize) const;
};

} // namespace veltrane
