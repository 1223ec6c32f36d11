#pragma once

// Turning a capture made elsewhere into a recording: the context step that learns who the client
// is and which access points are around, the pcap writer of the recording's files, and the run.

#include "analysis/BSSTable.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/PcapFile.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/ClientProfile.hpp"
#include "host/AppBuild.hpp"
#include "recording/RecordingFile.hpp"
#include "recording/SessionMetadata.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

class FrameDecoder;
class MistClient;
class RecordingReservation;
struct MistSeries;

namespace CaptureImport {

// What the context step learns.
struct Learned {
    std::set<MACAddress> addresses; // every address the analysis took to be the client's
    BSSTable table;
    std::optional<MLOMapping> mlo;
};

// A classic pcap file of radiotap records with nanosecond times, written through a buffer of about
// 1 MiB. Failures are FileWriteError of the file's name; a record that a pcap file cannot hold (a
// time before 1970 or past its 32-bit seconds) or that its reader would refuse (PcapFile::refusal:
// more bytes than the snap length the header promises, among others) is refused with
// RecordingError (writeFailed), so that it never wraps into a wrong second or a record a reader
// would take for a damaged tail.
class PcapWriter {
public:
    static constexpr std::size_t flushAbove = 1'048'575;
    static constexpr std::uint32_t snapLength = PcapFile::largestCapture; // what the reader takes

    // Writes the file header at once; `name` is what its errors name.
    PcapWriter(std::unique_ptr<RecordingFile> file, std::string name);
    void write(std::int64_t nanoseconds, std::int64_t originalLength, std::string_view bytes);
    // Writes what the buffer holds; on a failure the buffer is kept.
    void flush();
    // What was written, and the file's entry in its folder, made durable as the recorders do.
    void sync();
    void close();
    std::int64_t records() const noexcept { return records_; }

private:
    void put(std::string_view bytes);

    std::unique_ptr<RecordingFile> file_;
    std::string name_;
    std::string buffer_;
    std::int64_t records_ = 0;
};

// Opens the file of a capture the import writes, at `path`, on the descriptor the reservation made.
using CaptureOpener = std::function<std::unique_ptr<RecordingFile>(FileHandle, const std::filesystem::path& path)>;

// The context step: the client's frames, every join exchange, beacons, probe responses and FILS
// discovery copied into a scratch file of the reserved folder and analysed like a short recording.
// The space the copy takes is measured first (a walk of its own) and refused with
// ImportError::noSpace when the folder's disk has less; the copy is removed whatever happens, and a
// run cut short leaves it to RecordingReservation::sweep. The file's time outliers
// (CaptureFile::timeOutliers) and the stretch the inventory leaves out (CaptureInventory::leftOut)
// are left out. Every walk follows `control`, and so does the decoding,
// whose progress counts the copy's frames.
Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, RecordingReservation& reservation, const WalkControl& control = {});
Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, RecordingReservation& reservation,
                   const std::vector<std::int64_t>& outliers, const WalkControl& control = {});

// The whole import into the reserved folder: the context step, the recording pass into capA.pcap
// and capB.pcap, and session.json, whose record it returns. Until session.json is written the
// folder is marked unfinished. On any failure, cancellation included, the files it created in the
// folder are removed before the error passes on. Throws what its steps throw, CancellationError at
// its checkpoints (every walk, the decoding and the digest look at `stop`), ImportError (nothingKept)
// when the pass kept no frame, and ImportError (changed) when the file is not the one that was read,
// at the start or at the end. `progress` is told each phase as it goes, from the run's thread and,
// while decoding, from the decoder's.
SessionMetadata run(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                    const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> decoderVersion,
                    const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop = {},
                    const ImportProgress& progress = {});
// The same with the capture files opened by `open` instead of as PosixRecordingFile.
SessionMetadata run(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                    const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> decoderVersion,
                    const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop,
                    const CaptureOpener& open, const ImportProgress& progress = {});

// The client's Mist events from a minute before the recording to a minute after it, as the one
// sample of a series stamped at its end; a failed request gives a series of that failure. Throws
// only CancellationError.
MistSeries mistEvents(const MistClient& client, const std::string& site, const SessionMetadata& metadata,
                      std::stop_token stop = {});
// A series holding only the failure `error` (a MistError keeps its kind; any other error counts as
// a network failure with its description), at the recording's end or, without one, its start.
MistSeries mistFailure(std::exception_ptr error, const SessionMetadata& metadata);

// The filter text of the import's capture records: the sensor's filter of the client, watched and
// group sets, or the beacons filter.
std::string filterText(const std::set<MACAddress>& client, const std::set<MACAddress>& watched,
                       const std::set<MACAddress>& group);

} // namespace CaptureImport
} // namespace veltrane
