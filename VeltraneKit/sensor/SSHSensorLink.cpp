/*
 * Runs each sensor command as one ssh child process and turns its output into a string, a stream
 * or a file. The remote line comes from shellLine or captureLine, arguments() wraps it, and
 * veltrane::run feeds the output to callbacks that fill bounded buffers, channels or a
 * DownloadSink. run and fetch wait for the exit status and throw on failure; lines, claim and
 * capture start a tied task and report failure by finishing the stream with an exception.
 */
#include "sensor/SSHSensorLink.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "host/ChildEnvironment.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "host/diagnostics/Diagnostics.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <ctime>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>

namespace veltrane {

namespace {

using Monotonic = std::chrono::steady_clock;

double secondsSince(Monotonic::time_point start) {
    return std::chrono::duration<double>(Monotonic::now() - start).count();
}

double currentDate() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// ": " and the condensed text, or nothing for an empty text.
std::string detail(const std::string& text) { return text.empty() ? std::string() : ": " + Log::oneLine(text); }

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // For blanks alone the substr below would start at npos and throw. Otherwise both ends are
    // inclusive: " ok \n" has first 1 and last 2, so 2 - 1 + 1 = 2 characters are copied.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The end of a stream is routine when the consumer stopped it, the command succeeded, or the
// sensor answered that another session holds it.
bool isRoutineEnd(bool cancelled, int status, std::string_view line) {
    return cancelled || status == 0 || (status == 3 && line.ends_with("holder"));
}

void logEnd(const std::string& destination, std::string_view label, bool cancelled, int status,
            Monotonic::time_point start, const std::string& errorText) {
    auto message = fmt::format("ssh {} {}: {}, exit {} after {:.2f} s", destination, label,
                               cancelled ? "stopped" : "ended", status, secondsSince(start)) +
                   detail(errorText);
    if (isRoutineEnd(cancelled, status, label))
        Log::sensor().noticePublic(std::move(message));
    else
        Log::sensor().errorPublic(std::move(message));
}

// What a queued line or chunk costs, its text and its string.
std::size_t weighText(const std::string& text) { return sizeof(std::string) + text.size(); }

std::size_t weighStatus(const CaptureStatus& status) {
    const auto* message = std::get_if<CaptureStatus::Message>(&status.value);
    return sizeof(CaptureStatus) + (message ? message->text.size() : 0);
}

// Queues `values` unless the stream would then hold more than its bound unread; past it, throws
// (which ends ssh) and queues nothing more.
template <class T>
void sendWithin(const typename Channel<T>::Sender& sender, std::vector<T> values, std::size_t items,
                std::size_t bytes, typename Channel<T>::Weigh weigh) {
    if (values.empty()) return;
    // The check relies on this being the channel's only sender: until the send below, the consumer
    // can only shrink the backlog. The bound itself may be reached: with 99,998 lines unread and a
    // limit of 100,000, two more are queued, while three throw and none of them is queued.
    const auto backlog = sender.backlog();
    std::size_t weight = 0;
    for (const auto& value : values) weight += weigh(value);
    if (backlog.items + values.size() > items) throw OutputLimitError(OutputLimitError::Kind::unreadLines, items);
    if (backlog.weight + weight > bytes) throw OutputLimitError(OutputLimitError::Kind::unreadBytes, bytes);
    sender.sendAll(std::move(values));
}

std::vector<CaptureStatus> parsedStatus(const std::vector<std::string>& lines) {
    std::vector<CaptureStatus> parsed;
    parsed.reserve(lines.size());
    for (const auto& text : lines) parsed.push_back(CaptureStatus::parse(text));
    return parsed;
}

} // namespace

std::vector<std::string> SSHSensorLink::defaultOptions() {
    // Each "-o" and its setting are two arguments and must stay neighbours. BatchMode makes ssh
    // fail where it would ask for a password. Three missed keep-alives at 5 s end a dead
    // connection after about 15 s.
    return {"-o", "BatchMode=yes",         "-o", "ConnectTimeout=8",         "-o", "ServerAliveInterval=5",
            "-o", "ServerAliveCountMax=3", "-o", "ControlMaster=auto",       "-o", "ControlPath=~/.ssh/veltrane-%C",
            "-o", "ControlPersist=10m"};
}

SSHSensorLink::SSHSensorLink(std::string destination, std::string sshPath, std::vector<std::string> options)
    : destination(std::move(destination)), sshPath(std::move(sshPath)), options(std::move(options)) {}

std::vector<std::string> SSHSensorLink::arguments(const std::string& remote) const {
    // ssh hands the remote text to a shell on the sensor, so its arguments must come quoted
    // already, as shellLine and captureLine make them.
    auto list = options;
    list.push_back("--");
    list.push_back(destination);
    list.push_back(remote);
    return list;
}

std::string SSHSensorLink::run(const SensorCommand& command, std::stop_token stop) const {
    return runLine(command, std::nullopt, stop);
}

std::string SSHSensorLink::run(const SensorCommand& command, std::string input, std::stop_token stop) const {
    Channel<std::string> chunks;
    chunks.send(std::move(input));
    // The channel is finished before ssh starts, so a remote reader such as the tar of
    // StageSources meets the end of its input after this text.
    chunks.finish();
    return runLine(command, std::move(chunks), stop);
}

// Exit 0 returns the whole standard output. Another status throws commandFailed, with the line and
// the text of both outputs, or CancellationError when a stop was requested.
std::string SSHSensorLink::runLine(const SensorCommand& command, std::optional<Channel<std::string>> input,
                                   std::stop_token stop) const {
    const auto line = shellLine(command, session);
    const auto start = Monotonic::now();
    auto out = std::make_shared<DataBuffer>(largestOutput);
    auto err = std::make_shared<DataBuffer>(largestOutput);
    int status = 0;
    try {
        status = veltrane::run(sshPath, arguments(line), std::move(input), childEnvironment(),
                               [out](std::string_view chunk) { out->append(chunk); },
                               [err](std::string_view chunk) { err->append(chunk); }, stop);
    } catch (const OutputLimitError& limit) {
        auto error = SensorError::tooMuchOutput(line, limit.what());
        Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, line, error.what()));
        throw error;
    } catch (const std::exception& error) {
        Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, line, error.what()));
        throw;
    }
    // ssh ended by the stop says nothing of the command: its status is the signal's, its output
    // cut short (a partial status report would read as a sensor without an install).
    if (status != 0 && stop.stop_requested()) {
        // A stop that comes after the command has succeeded changes nothing: status 0 skips this
        // branch and the output is returned.
        logEnd(destination, line, true, status, start, {});
        throw CancellationError();
    }
    const auto outText = repairedUTF8(out->bytes());
    const auto errText = repairedUTF8(err->bytes());
    const bool quiet = std::holds_alternative<SensorCommand::RadioStatus>(command.value) ||
                       std::holds_alternative<SensorCommand::Clock>(command.value);
    // Noted before the exit status is looked at, so diagnostics also get what a failing status
    // command printed.
    if (std::holds_alternative<SensorCommand::RadioStatus>(command.value) && !outText.empty())
        Diagnostics::noteStatus(outText, currentDate());
    if (status != 0) {
        Log::sensor().errorPublic(fmt::format("ssh {} {}: exit {} in {:.2f} s: ", destination, line, status,
                                              secondsSince(start)) +
                                  Log::oneLine(errText.empty() ? outText : errText));
        // The log shows standard error, or standard output when that is empty; the exception
        // carries both. Output "a\n" with error text "b\n" gives "a\nb", and an empty part adds no
        // line break.
        std::string output = trimmed(outText);
        if (const auto errPart = trimmed(errText); !errPart.empty())
            output = output.empty() ? errPart : output + "\n" + errPart;
        throw SensorError::commandFailed(line, status, std::move(output));
    }
    if (!quiet)
        Log::sensor().noticePublic(
            fmt::format("ssh {} {}: exit 0 in {:.2f} s", destination, line, secondsSince(start)) + detail(errText));
    return outText;
}

Channel<std::string> SSHSensorLink::lines(const SensorCommand& command) const {
    auto channel = Channel<std::string>::weighed(weighText);
    const auto line = shellLine(command, session);
    // The closure copies the path, the destination and the argument list instead of holding
    // `this`, so the stream may outlive the link. "exec" lets the command take the place of the
    // remote shell; the log and the errors show the line without it.
    pipeline::startTiedTask(channel, [sshPath = sshPath, destination = destination, line,
                                      arguments = arguments("exec " + line),
                                      sender = channel.sender()](std::stop_token stop) {
        const auto start = Monotonic::now();
        auto splitter = std::make_shared<LineSplitter>(longestLine);
        auto err = std::make_shared<DataBuffer>(largestOutput);
        int status = 0;
        try {
            status = veltrane::run(
                sshPath, arguments, std::nullopt, childEnvironment(),
                [splitter, sender](std::string_view chunk) {
                    sendWithin<std::string>(sender, splitter->feed(chunk), unreadLines, unreadLineBytes, weighText);
                },
                [err](std::string_view chunk) { err->append(chunk); }, stop);
        } catch (const CancellationError&) {
            // Cancellation ends the stream without a log entry. Each way out of this task has to
            // finish the sender, or the consumer would wait for an end that never comes.
            sender.finish(std::current_exception());
            return;
        } catch (const OutputLimitError& limit) {
            auto error = SensorError::tooMuchOutput(line, limit.what());
            Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, line, error.what()));
            sender.finish(std::make_exception_ptr(std::move(error)));
            return;
        } catch (const std::exception& error) {
            Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, line, error.what()));
            sender.finish(std::current_exception());
            return;
        }
        const auto errText = err->text();
        logEnd(destination, line, stop.stop_requested(), status, start, errText);
        // What the splitter still holds after the last chunk has to go out before finish, which
        // ends the stream.
        for (auto& text : splitter->finish()) sender.send(std::move(text));
        if (status != 0)
            sender.finish(std::make_exception_ptr(SensorError::commandFailed(line, status, errText)));
        else
            sender.finish();
    });
    return channel;
}

std::optional<Channel<std::string>> SSHSensorLink::claim(const SensorClaim& claim) const {
    return lines(SensorCommand::Claim{claim});
}

// One ssh run feeds two channels: standard output is the pcap bytes, standard error the status
// lines. Only pcap carries the outcome; status finishes without an exception on every path, so a
// consumer learns of a failure from the end of pcap.
CaptureStream SSHSensorLink::capture(Radio radio, const std::string& filter) const {
    CaptureStream stream;
    stream.pcap = Channel<std::string>::weighed(weighText);
    stream.status = Channel<CaptureStatus>::weighed(weighStatus);
    const auto line = captureLine(radio, filter, session);
    const auto label = "veltrane-cap -i " + std::string(rawValue(radio));
    // The task is tied to pcap, not to status. captureLine has an exec of its own, so none is put
    // in front here.
    pipeline::startTiedTask(stream.pcap, [sshPath = sshPath, destination = destination, line, label,
                                          arguments = arguments(line), pcap = stream.pcap.sender(),
                                          status = stream.status.sender()](std::stop_token stop) {
        const auto start = Monotonic::now();
        auto splitter = std::make_shared<LineSplitter>(longestLine);
        int exitStatus = 0;
        try {
            exitStatus = veltrane::run(
                sshPath, arguments, std::nullopt, childEnvironment(),
                [pcap](std::string_view chunk) {
                    // SIZE_MAX leaves the byte bound as the only effective one. A chunk weighs its
                    // string object too, so tiny chunks also count noticeably.
                    sendWithin<std::string>(pcap, {std::string(chunk)}, SIZE_MAX, unreadCaptureBytes, weighText);
                },
                [splitter, status](std::string_view chunk) {
                    sendWithin<CaptureStatus>(status, parsedStatus(splitter->feed(chunk)), unreadLines,
                                              unreadLineBytes, weighStatus);
                },
                stop);
        } catch (const CancellationError&) {
            pcap.finish(std::current_exception());
            status.finish();
            return;
        } catch (const OutputLimitError& limit) {
            auto error = SensorError::tooMuchOutput(line, limit.what());
            Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, label, error.what()));
            pcap.finish(std::make_exception_ptr(std::move(error)));
            status.finish();
            return;
        } catch (const std::exception& error) {
            Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, label, error.what()));
            pcap.finish(std::current_exception());
            status.finish();
            return;
        }
        logEnd(destination, label, stop.stop_requested(), exitStatus, start, {});
        for (const auto& text : splitter->finish()) status.send(CaptureStatus::parse(text));
        // Standard error has already gone out as status lines, so the exception gets a fixed text
        // instead of ssh's own.
        if (exitStatus != 0)
            pcap.finish(std::make_exception_ptr(SensorError::commandFailed(line, exitStatus, "capture ended")));
        else
            pcap.finish();
        status.finish();
    });
    return stream;
}

std::shared_ptr<const SensorLink> SSHSensorLink::forSession(const std::string& session) const {
    auto copy = std::make_shared<SSHSensorLink>(destination, sshPath, options);
    copy->session = session;
    return copy;
}

SensorDownload SSHSensorLink::fetch(const SensorCommand& command, const std::filesystem::path& file,
                                    std::stop_token stop, std::uint64_t largest) const {
    const auto line = shellLine(command, session);
    const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0) throw FileWriteError(file, errno);
    auto sink = std::make_shared<DownloadSink>(handle, file, largest);
    auto err = std::make_shared<DataBuffer>(largestOutput);
    const auto start = Monotonic::now();
    int status = 0;
    try {
        // A failed disk write does not end ssh: the sink keeps the error, drops the later chunks,
        // and finish() throws it. An overrun leaves the callback as an exception and ends the run.
        status = veltrane::run(sshPath, arguments(line), std::nullopt, childEnvironment(),
                               [sink](std::string_view chunk) { sink->write(chunk); },
                               [err](std::string_view chunk) { err->append(chunk); }, stop);
    } catch (const DownloadSink::Overrun& overrun) {
        // A sensor that sends more than it listed sends something else than the file: nothing of it
        // is kept.
        auto error = SensorError::tooMuchOutput(line, overrun.what());
        Log::sensor().errorPublic(fmt::format("ssh {} {}: {}", destination, line, error.what()));
        // Giving up the sink first lets its destructor close the descriptor before the path is
        // removed. A failed removal is ignored, so the caller still gets the size error.
        sink.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw error;
    } catch (const OutputLimitError& limit) {
        // What ssh says beside the file is bounded alike.
        throw SensorError::tooMuchOutput(line, limit.what());
    }
    // Called before the status check, so the file is synced and closed whatever ssh's exit status,
    // and a write error takes precedence over that status.
    const auto download = sink->finish();
    const auto errText = err->text();
    logEnd(destination, line, stop.stop_requested(), status, start, errText);
    if (status != 0) throw SensorError::commandFailed(line, status, errText);
    return download;
}

DownloadSink::Overrun::Overrun(std::uint64_t largest) : Error(fmt::format("more than the {} bytes listed", largest)) {}

DownloadSink::DownloadSink(int handle, std::filesystem::path path, std::uint64_t largest)
    : handle_(handle), path_(std::move(path)), largest_(largest) {
    state_.hash = EVP_MD_CTX_new();
    if (!state_.hash || EVP_DigestInit_ex(state_.hash, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so both resources are released here.
        // EVP_MD_CTX_free accepts null, which covers a failed allocation.
        EVP_MD_CTX_free(state_.hash);
        ::close(handle_);
        throw std::runtime_error("SHA-256 is not available");
    }
}

DownloadSink::~DownloadSink() {
    if (handle_ >= 0) ::close(handle_);
    EVP_MD_CTX_free(state_.hash);
}

void DownloadSink::write(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    if (state_.failure || handle_ < 0) return;
    // The subtraction cannot wrap, because the count never passes largest_, while a sum could for
    // a very large limit. With a limit of 100 and 90 bytes written, a chunk of 10 fits and one of
    // 11 throws.
    if (chunk.size() > largest_ - std::uint64_t(state_.bytes)) throw Overrun(largest_);
    std::string_view rest = chunk;
    while (!rest.empty()) {
        // One call may take only part of the chunk; the loop goes on with the rest.
        const auto written = ::write(handle_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            state_.failure = std::make_exception_ptr(FileWriteError(path_, errno));
            return;
        }
        rest.remove_prefix(std::size_t(written));
    }
    // Hash and count advance only once the whole chunk is written, so both describe the same
    // bytes; the written part of a failed chunk is in neither.
    EVP_DigestUpdate(state_.hash, chunk.data(), chunk.size());
    state_.bytes += std::int64_t(chunk.size());
}

SensorDownload DownloadSink::finish() {
    SensorDownload download;
    std::exception_ptr failure;
    int handle = -1;
    {
        std::lock_guard lock(mutex_);
        download.bytes = state_.bytes;
        failure = state_.failure;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(state_.hash, digest, &length);
        download.sha256 = hexString(std::span<const std::uint8_t>(digest, length));
        // With -1 set under the lock, write() can no longer feed the finished hash, and the
        // destructor will not close the descriptor again. The slow sync then runs without the
        // lock.
        handle = std::exchange(handle_, -1);
    }
    if (handle >= 0) {
        if (::fsync(handle) != 0) {
            // Saved first, since close may overwrite errno.
            const int code = errno;
            ::close(handle);
            throw FileWriteError(path_, code);
        }
        if (::close(handle) != 0) throw FileWriteError(path_, errno);
    }
    if (failure) std::rethrow_exception(failure);
    return download;
}

} // namespace veltrane
