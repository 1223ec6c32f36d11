#pragma once

// The sensor link over the files of a recorded session: a capture delivers a radio's recorded pcap
// bytes and status lines and ends; commands get canned answers or none. Nothing is paced: the
// bytes flow as fast as the file reads and the consumer takes them, and the consumer sets the speed
// of any playback.
//
// Threads: capture reads and parses the status file on the caller's thread before it returns; the
// pcap bytes are read by a task of the capture's own, which reads at most `pcapChunksAhead` chunks
// ahead of its consumer (a recording is far larger than what a decoder takes at a time) and closes
// the file as soon as the consumer ends the stream.

#include "capturefiles/PcapFile.hpp"
#include "sensor/SensorLink.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace veltrane {

class ReplaySensorLink final : public SensorLink {
public:
    static constexpr std::size_t pcapChunksAhead = 16;

    using Responses = std::unordered_map<SensorCommand, std::string>;

    // The recording in `folder`: capA.pcap, capB.pcap, capA.status, capB.status, session.json and
    // survey.jsonl, each taken when anything stands at its place (a link too: its reader refuses
    // it then, as it refuses anything but a regular file, with FileError).
    explicit ReplaySensorLink(const std::filesystem::path& folder, Responses responses = {});
    ReplaySensorLink(std::map<Radio, std::filesystem::path> pcapFiles,
                     std::map<Radio, std::filesystem::path> statusFiles, Responses responses,
                     std::int64_t chunkSize);

    std::map<Radio, std::filesystem::path> pcapFiles;
    std::map<Radio, std::filesystem::path> statusFiles;
    Responses responses;                   ///< canned standard output, keyed by the whole command
    std::int64_t chunkSize = 65536;        ///< largest pcap chunk in bytes
    std::optional<std::filesystem::path> metadataFile; ///< session.json
    std::optional<std::filesystem::path> surveyFile;   ///< survey.jsonl

    // What the radio's pcap file lost at its end: none without a file or when it ends on a record
    // boundary. Throws the reader's errors.
    std::optional<PcapCut> cut(Radio radio) const;

    using SensorLink::run;
    // The canned answer, exactly as stored; notRecorded without one.
    std::string run(const SensorCommand& command, std::stop_token stop = {}) const override;
    // The recorded capture of `radio`: its status lines, then its bytes up to the last whole record.
    // A radio without a pcap file fails the pcap stream with notRecorded of the capture line; a file
    // cut while it is delivered fails it with FileError::changed. A status file or a pcap file that
    // is no regular file, or larger than its kind may be (host/RegularFile.hpp), fails the pcap
    // stream at once with that FileError, the status stream then holding nothing; a status file
    // that is not UTF-8 gives no statuses.
    CaptureStream capture(Radio radio, const std::string& filter) const override;

    // Field by field (the base holds no state).
    friend bool operator==(const ReplaySensorLink& a, const ReplaySensorLink& b) {
        return a.pcapFiles == b.pcapFiles && a.statusFiles == b.statusFiles && a.responses == b.responses &&
               a.chunkSize == b.chunkSize && a.metadataFile == b.metadataFile && a.surveyFile == b.surveyFile;
    }
};

} // namespace veltrane
