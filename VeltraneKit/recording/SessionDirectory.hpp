#pragma once

// A session's folder: the names of its files, and every read and write of its JSON files and its
// survey. Making one touches nothing on disk.
//
// Writes that a killed process must not leave half done: session.json is replaced atomically (a
// hidden temporary file beside it, synced, renamed over it, the folder synced), judged.json is
// linked into place whole (renamed without replacing where the file system has no links, created
// exclusively where it has neither), and the survey is only ever appended to. Every write of
// session.json holds its folder's lock (SessionRecordLock, within the process and across
// processes), from reading the old file to the end of the write, so that the label rule and the
// carry-over of keys a newer build wrote always see what the previous writer left; writes of other
// folders go on meanwhile. And a write replaces only the file it read: one that another writer,
// outside the lock, replaced meanwhile is read again. Readers take no lock, and read only regular
// files, never through a link.

#include "capturefiles/PcapFile.hpp"
#include "decode/base/BaseValues.hpp"
#include "host/RegularFile.hpp"
#include "mist/MistSeries.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/Survey.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct SessionDirectory {
    static constexpr const char* metadataName = "session.json";
    static constexpr const char* judgedName = "judged.json";
    static constexpr const char* mistName = "mist.json";
    static constexpr const char* surveyName = "survey.jsonl";
    // Deeper JSON than this is undecodable: writing it back out would exhaust the stack.
    static constexpr int nestingLimit = 256;
    // The values a stored JSON file may build. A four-hour session retuning every 0.7 s (20,000
    // tunes and captures) writes about 360,000 into session.json, a day of it about 2.2 million;
    // past this a file is refused as too large rather than built into gigabytes.
    static constexpr std::size_t valueBudget = 4'000'000;
    // A larger session.json, judged.json or mist.json is a file error: no session writes one.
    static constexpr std::size_t largestJSONFile = FileKind::sessionRecord.largest;
    // A longer line of a status file is none of this system's.
    static constexpr std::size_t longestStatusLine = std::size_t{64} << 10;
    // A scan is written as one line of under 200 bytes: a line longer than this is passed over as
    // a damaged one, so that a reader of the file in pieces holds no more of a line than this.
    static constexpr std::size_t longestSurveyLine = std::size_t{64} << 10;

    std::filesystem::path url;

    SessionDirectory() = default;
    explicit SessionDirectory(std::filesystem::path folder) : url(std::move(folder)) {}

    std::filesystem::path pcapURL(Radio radio) const;   ///< "capA.pcap", "capB.pcap"
    std::filesystem::path statusURL(Radio radio) const; ///< "capA.status", "capB.status"
    std::filesystem::path metadataURL() const { return url / metadataName; }
    std::filesystem::path judgedURL() const { return url / judgedName; }
    std::filesystem::path mistURL() const { return url / mistName; }
    std::filesystem::path surveyURL() const { return url / surveyName; }
    // The files whose presence makes a folder a recording: capA.pcap, capA.status, capB.pcap,
    // capB.status, session.json.
    std::array<std::filesystem::path, 5> recordingFiles() const;

    // Each line of the radio's status file, in order, without its line feed; empty lines and lines
    // longer than longestStatusLine are passed over. Nothing when the file does not exist. Only a
    // regular file is read, never through a link and never waiting, as every file of the folder.
    // Throws FileError (after the lines read before the failure).
    void eachStatusLine(Radio radio, const std::function<void(std::string_view)>& take) const;

    // The radio's capture file read whole; none when it is missing. An empty file reads as
    // radiotap with no records. Throws FileError (also for anything but a regular file or a link)
    // or PcapError.
    std::optional<PcapContents> readPcap(Radio radio) const;

    // Writes session.json under the folder's session-record lock. The label stays the one stored (also
    // when none is stored) unless the old file cannot be read or decoded. Throws JSONEncodingError
    // or FileWriteError (EBUSY when writers outside the lock kept replacing the file between its
    // read and the write); the old file is then left as it was, but for a FolderSyncError, which
    // comes with the new file in place.
    void writeMetadata(const SessionMetadata& metadata) const;
    // The record as stored, handed to `change`, and what `change` made of it written over it: the
    // read and the write under the folder's session-record lock, so that no other writer's record
    // (a recorder's end, a label) comes between them and is lost. A record that a writer outside
    // the lock replaced meanwhile is read again and handed to `change` again. `change` returns false
    // to write nothing. Returns whether a record was written; false without session.json (none is
    // created). Throws what readMetadata and writeMetadata throw, and what `change` throws.
    bool updateMetadata(const std::function<bool(SessionMetadata&)>& change) const;
    // The encode-and-write step without the lock and the label rule; the caller holds the
    // folder's SessionRecordLock. Top-level keys of the old file that this build does not know are carried.
    void storeMetadata(const SessionMetadata& metadata) const;
    // None without session.json. Throws FileError (also for anything but a regular file, a link
    // and a file larger than largestJSONFile), or JSONDecodingError for a file that does not
    // decode (also one nested deeper than nestingLimit).
    std::optional<SessionMetadata> readMetadata() const;
    // Sets the stored record's label to `label` trimmed of white space and line breaks at both
    // ends, Unicode's as well as ASCII's; blank or none removes it. Throws FileError (ENOENT without session.json, which is then not created),
    // JSONDecodingError, or the write's error.
    void setLabel(const std::optional<std::string>& label) const;

    // Writes judged.json unless it exists: the first verdict stays. A writer killed meanwhile
    // leaves no file rather than a cut one. Throws JSONEncodingError, or FileWriteError (EEXIST
    // when another writer placed one meanwhile).
    void writeJudged(const JudgedVerdict& verdict) const;
    // None without judged.json. Throws FileError (as readMetadata) or JSONDecodingError.
    std::optional<JudgedVerdict> readJudged() const;

    // Replaces mist.json atomically with the series. Throws JSONEncodingError (the old file then
    // stays) or FileWriteError.
    void writeMist(const MistSeries& series) const;
    // None without mist.json. Throws FileError (as readMetadata), or JSONDecodingError for a file
    // that does not decode.
    std::optional<MistSeries> readMist() const;

    // Appends one compact line a scan; nothing is written when a scan cannot be encoded. A line
    // left cut by a killed writer is closed first, so that it never swallows the next scan. The
    // file is never reached through a symbolic link. Throws JSONEncodingError or FileWriteError.
    void appendSurvey(std::span<const SurveyScan> scans) const;
    // None without survey.jsonl. Throws FileError (also for anything but a regular file or a link).
    std::optional<std::vector<SurveyScan>> readSurvey() const;
    // The scans of the survey file at `path`, read a piece at a time by the rule for a folder's
    // files: what it holds is the scans it keeps and one line. None when nothing is there. Throws
    // FileError (also past the survey file's largest, for a file that grows while it is read) or
    // JSONDecodingError as below.
    static std::optional<std::vector<SurveyScan>> readSurveyFile(const std::filesystem::path& path);
    // The scans of a survey file's bytes: one JSON object a line, in file order; a line that does
    // not decode, or is longer than longestSurveyLine, is left out. Throws JSONDecodingError naming
    // the file when its lines hold more than valueBudget values together, or memory runs out
    // reading them.
    static std::vector<SurveyScan> readSurvey(std::string_view data);

    // Parses stored JSON, refusing nesting deeper than nestingLimit and more than valueBudget
    // values. Throws JSONDecodingError naming `name`, also for the library's own errors (a number
    // beyond double, 1e400) and for memory that runs out under the parse.
    static nlohmann::json parseStored(std::string_view data, std::string_view name);
    // Pretty-printed with sorted keys; a byte that is not UTF-8 becomes U+FFFD rather than failing
    // the write.
    static std::string dumpStored(const nlohmann::json& value);
};

} // namespace veltrane
