#include "sensor/ReplaySensorLink.hpp"

#include "capturefiles/MappedFile.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "host/ProcessRunner.hpp"
#include "host/RegularFile.hpp"
#include "sensor/CaptureStatus.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <unistd.h>

namespace veltrane {

namespace fs = std::filesystem;

// Anything at all at the path, a link too, which its reader then refuses: a link passed over here
// would leave a radio out of the recording without a word.
static bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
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

// The status values the file holds, one per non-empty line; none for a file that is gone or is not
// UTF-8. Throws FileError for anything but a regular status file, and for one of more lines than
// a reader keeps.
static std::vector<CaptureStatus> recordedStatuses(const fs::path& file) {
    const auto read = RegularFile::read(file, FileKind::statusFile);
    if (!read) return {};
    const std::string& text = *read;
    if (repairedUTF8(text) != text) return {};
    checkStatusLines(file, text);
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

// Sends the first `end` bytes of `file` in chunks of at most `chunkSize`, then finishes.
static void deliver(const fs::path& file, std::int64_t end, std::int64_t chunkSize,
                    const Channel<std::string>::Sender& pcap, std::stop_token stop) {
    // Every way out of the task closes it.
    const auto in = RegularFile::open(file, FileKind::captureFile);
    if (!in) throw FileError(file, ENOENT);
    const auto largest = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1));
    auto remaining = end;
    while (remaining > 0 && !stop.stop_requested()) {
        std::string chunk(std::min<std::size_t>(largest, static_cast<std::size_t>(remaining)), '\0');
        ssize_t got = 0;
        do {
            got = ::read(in->fd(), chunk.data(), chunk.size());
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
    // The recorded statuses are all queued before any byte flows. A status file that cannot be
    // taken fails the capture: its bytes without the statuses would judge the radio on counts
    // it never had.
    std::exception_ptr statusFailure;
    if (const auto status = statusFiles.find(radio); status != statusFiles.end()) {
        try {
            for (auto& value : recordedStatuses(status->second)) stream.status.send(std::move(value));
        } catch (const FileError&) {
            statusFailure = std::current_exception();
        }
    }
    stream.status.finish();
    const auto pcapFile = pcapFiles.find(radio);
    std::optional<fs::path> file;
    if (pcapFile != pcapFiles.end()) file = pcapFile->second;
    pipeline::startTiedTask(stream.pcap, [file, radio, filter, chunkSize = chunkSize, statusFailure,
                                          pcap = stream.pcap.sender()](std::stop_token stop) {
        try {
            if (statusFailure) std::rethrow_exception(statusFailure);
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
