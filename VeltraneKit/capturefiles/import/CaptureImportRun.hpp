#pragma once

// Turning a capture made elsewhere into a recording: the context step that learns who the client
// is and which access points are around, the pcap writer of the recording's files, and the run.

#include "analysis/BSSTable.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/ClientProfile.hpp"
#include "recording/RecordingFile.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace veltrane {

class FrameDecoder;

namespace CaptureImport {

// What the context step learns.
struct Learned {
    std::set<MACAddress> addresses; // every address the analysis took to be the client's
    BSSTable table;
    std::optional<MLOMapping> mlo;
};

// A classic pcap file of radiotap records with nanosecond times, written through a buffer of about
// 1 MiB. Failures are FileWriteError of the file's name; a record that a pcap file cannot hold (a
// time before 1970 or past its 32-bit seconds) is refused with RecordingError (writeFailed), so that
// it never wraps into a wrong second or a record a reader would take for a damaged tail.
class PcapWriter {
public:
    static constexpr std::size_t flushAbove = 1'048'575;

    // Writes the file header at once.
    PcapWriter(FileHandle handle, std::string name);
    void write(std::int64_t nanoseconds, std::int64_t originalLength, std::string_view bytes);
    // Writes what the buffer holds; on a failure the buffer is kept.
    void flush();
    std::int64_t records() const noexcept { return records_; }
    FileHandle& handle() noexcept { return handle_; }

private:
    void put(std::string_view bytes);

    FileHandle handle_;
    std::string name_;
    std::string buffer_;
    std::int64_t records_ = 0;
};

// The context step: the client's frames, every join exchange, beacons, probe responses and FILS
// discovery written to a temporary "context.pcap" and analysed like a short recording. The folder
// is removed whatever happens.
Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, std::stop_token stop = {});

} // namespace CaptureImport
} // namespace veltrane
