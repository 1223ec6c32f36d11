#pragma once

// The sensor link that reaches a real sensor: every operation is one child process of the system's
// ssh client, with the sensor's command line as the remote command. The link holds no connection of
// its own; ssh's shared master connection (the control options) carries the commands and stays up a
// while after the last one.
//
// Every run and stream is logged to the "sensor" category with its destination, line, exit status
// and time. Children get this process's environment without the Mist tokens.
//
// What a sensor sends is bounded where the link keeps it: a command's whole output (a run's standard
// output and error, a stream's standard error) and every line of a stream or of a capture's status.
// So is what a stream holds that its consumer has not taken yet: its lines and their bytes, a
// capture's status lines, its pcap bytes. A sensor that sends faster than it is read would otherwise
// grow the queue for as long as it sends; ssh is not made to wait, since a capture that stalls loses
// frames on the sensor unseen. Past a bound ssh is ended and the command fails with
// SensorError::tooMuchOutput, the stream ending with it after what it holds.
//
// Threads: a link is an immutable value. run and fetch block the caller's task (a stop request
// terminates ssh); lines, claim and capture return at once and are fed by a task of their own,
// which terminates ssh when the stream's consumer stops.

#include "sensor/SensorLink.hpp"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SSHSensorLink final : public SensorLink {
public:
    // The most a command's output or a line may hold: a status report, a build's or an install's
    // output is some kB, a line some dozen bytes.
    static constexpr std::size_t largestOutput = 4u << 20;
    static constexpr std::size_t longestLine = 16u << 10;
    // What a stream may hold unread. A claim, a survey or a capture's status sends some lines a
    // second, read as they come; pcap arrives at most some MB a second and is decoded as it comes,
    // so the bound lets the decoder fall behind by some seconds of the busiest air.
    static constexpr std::size_t unreadLines = 100'000;
    static constexpr std::size_t unreadLineBytes = 16u << 20;
    static constexpr std::size_t unreadCaptureBytes = 64u << 20;

    // Batch mode, an 8 s connect time-out, keep-alive every 5 s with 3 misses allowed, and a shared
    // master connection at ~/.ssh/veltrane-%C kept 10 minutes after its last client.
    static std::vector<std::string> defaultOptions();

    explicit SSHSensorLink(std::string destination, std::string sshPath = "/usr/bin/ssh",
                           std::vector<std::string> options = defaultOptions());

    std::string destination;          ///< host name, alias or user@host: one argument, never an option
    std::string sshPath;              ///< the ssh program started
    std::vector<std::string> options; ///< ssh's arguments before the destination
    std::optional<std::string> session; ///< carried by every command line when present

    // ssh's whole argument list for one remote command: the options, "--" (so that a destination
    // beginning with "-" stays a destination, and no option follows it), the destination and the
    // remote text as one argument.
    std::vector<std::string> arguments(const std::string& remote) const;

    using SensorLink::run;
    // A stop request ends ssh; the run then throws CancellationError, whatever ssh's status, so that
    // a stopped command never reads as the sensor's failure.
    std::string run(const SensorCommand& command, std::stop_token stop = {}) const override;
    std::string run(const SensorCommand& command, std::string input, std::stop_token stop = {}) const override;
    CaptureStream capture(Radio radio, const std::string& filter) const override;
    Channel<std::string> lines(const SensorCommand& command) const override;
    // Always a stream: the claim holds while it is read.
    std::optional<Channel<std::string>> claim(const SensorClaim& claim) const override;
    // A copy with `session` set; this link keeps its own.
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override;
    SensorDownload fetch(const SensorCommand& command, const std::filesystem::path& file,
                         std::stop_token stop = {}, std::uint64_t largest = anySize) const override;

    friend bool operator==(const SSHSensorLink& a, const SSHSensorLink& b) {
        return a.destination == b.destination && a.sshPath == b.sshPath && a.options == b.options &&
               a.session == b.session;
    }

private:
    std::string runLine(const SensorCommand& command, std::optional<Channel<std::string>> input,
                        std::stop_token stop) const;
};

// Where a fetch writes: shared by ssh's output reader, which writes and hashes each chunk, and the
// fetch that finishes the file. The first write error is kept; later chunks are dropped.
class DownloadSink {
public:
    // A chunk that would take the file past its largest size; what() is "more than the N bytes listed".
    class Overrun : public Error {
    public:
        explicit Overrun(std::uint64_t largest);
    };

    // Takes the open descriptor; the file holds at most `largest` bytes.
    DownloadSink(int handle, std::filesystem::path path, std::uint64_t largest = SensorLink::anySize);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Throws Overrun, writing nothing of the chunk, when the file would pass its largest size.
    void write(std::string_view chunk);
    // Syncs and closes the file and gives the bytes and digest; throws the error of the sync or
    // close, else the first write error.
    SensorDownload finish();

private:
    struct State {
        EVP_MD_CTX* hash = nullptr; ///< running SHA-256
        std::int64_t bytes = 0;
        std::exception_ptr failure;
    };
    int handle_;
    std::filesystem::path path_;
    std::uint64_t largest_;
    std::mutex mutex_;
    State state_;
};

} // namespace veltrane
