#include "sensor/ReplaySensorLink.hpp"

#include "capturefiles/MappedFile.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "host/ProcessRunner.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace veltrane {

namespace fs = std::filesystem;

static bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

ReplaySensorLink::ReplaySensorLink(const fs::path& folder, Responses responses) : responses(std::move(responses)) {
    for (const auto radio : allRadios) {
        const auto name = std::string(rawValue(radio));
        if (auto pcap = folder / (name + ".pcap"); isFile(pcap)) pcapFiles.emplace(radio, std::move(pcap));
        if (auto status = folder / (name + ".status"); isFile(status)) statusFiles.emplace(radio, std::move(status));
    }
    if (auto metadata = folder / "session.json"; isFile(metadata)) metadataFile = std::move(metadata);
    if (auto survey = folder / "survey.jsonl"; isFile(survey)) surveyFile = std::move(survey);
}

ReplaySensorLink::ReplaySensorLink(std::map<Radio, fs::path> pcapFiles, std::map<Radio, fs::path> statusFiles,
                                   Responses responses, std::int64_t chunkSize)
    : pcapFiles(std::move(pcapFiles)), statusFiles(std::move(statusFiles)), responses(std::move(responses)),
      chunkSize(chunkSize) {}

std::optional<PcapCut> ReplaySensorLink::cut(Radio radio) const {
    const auto it = pcapFiles.find(radio);
    if (it == pcapFiles.end()) return std::nullopt;
    return PcapFile::extent(it->second).cut;
}

std::string ReplaySensorLink::run(const SensorCommand& command, std::stop_token) const {
    const auto it = responses.find(command);
    if (it == responses.end()) throw SensorError::notRecorded(shellLine(command));
    return it->second;
}

// The status values the file holds, one per non-empty line; none for a file that cannot be read or
// is not UTF-8.
static std::vector<CaptureStatus> recordedStatuses(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad() || repairedUTF8(text) != text) return {};
    std::vector<CaptureStatus> statuses;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) statuses.push_back(CaptureStatus::parse(text.substr(at, end - at)));
        at = end + 1;
    }
    return statuses;
}

// Owns the descriptor of the file being delivered, so that every way out of the task closes it.
namespace {
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_); // an error while closing a file only read changes nothing
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};
} // namespace

// Sends the first `end` bytes of `file` in chunks of at most `chunkSize`, then finishes.
static void deliver(const fs::path& file, std::int64_t end, std::int64_t chunkSize,
                    const Channel<std::string>::Sender& pcap, std::stop_token stop) {
    OpenFile in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd() < 0) throw FileError(file, errno);
    const auto largest = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1));
    auto remaining = end;
    while (remaining > 0 && !stop.stop_requested()) {
        std::string chunk(std::min<std::size_t>(largest, static_cast<std::size_t>(remaining)), '\0');
        ssize_t got = 0;
        do {
            got = ::read(in.fd(), chunk.data(), chunk.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw FileError(file, errno);
        if (got == 0) throw FileError::changed(file); // it shrank since its extent was read
        chunk.resize(static_cast<std::size_t>(got));
        remaining -= got;
        if (!pcap.send(std::move(chunk))) return; // the consumer ended the stream
    }
}

CaptureStream ReplaySensorLink::capture(Radio radio, const std::string& filter) const {
    CaptureStream stream;
    stream.pcap = Channel<std::string>(pcapChunksAhead);
    // The recorded statuses are all queued before any byte flows.
    if (const auto status = statusFiles.find(radio); status != statusFiles.end())
        for (auto& value : recordedStatuses(status->second)) stream.status.send(std::move(value));
    stream.status.finish();
    const auto pcapFile = pcapFiles.find(radio);
    std::optional<fs::path> file;
    if (pcapFile != pcapFiles.end()) file = pcapFile->second;
    pipeline::startTiedTask(stream.pcap, [file, radio, filter, chunkSize = chunkSize,
                                          pcap = stream.pcap.sender()](std::stop_token stop) {
        try {
            if (!file) throw SensorError::notRecorded(captureLine(radio, filter));
            const auto extent = PcapFile::extent(*file);
            deliver(*file, extent.end, chunkSize, pcap, stop);
            pcap.finish();
        } catch (...) {
            pcap.finish(std::current_exception());
        }
    });
    return stream;
}

} // namespace veltrane
