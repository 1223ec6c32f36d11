#pragma once

// A capture made elsewhere, pcap or pcapng, opened for import: its interfaces as the file declares
// them, the tool that wrote it, and its packets one by one with times in nanoseconds. The file is
// mapped, never copied; copies of a CaptureFile share the mapping, and a packet's bytes are a view
// into it, valid while the body that receives them runs.

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The errors of the import road, each naming the file (its last path component).
class ImportError : public Error {
public:
    enum class Kind { notACapture, notWireless, noFrames, nothingKept, changed, noSpace, copyUnreadable, tooManyInterfaces };
    static ImportError notACapture(std::string file);
    // A pcapng file that declares more than `most` interfaces.
    static ImportError tooManyInterfaces(std::string file, std::size_t most);
    static ImportError notWireless(std::string file, std::int64_t linkType);
    // Every link type the file's interfaces declare, in the order met; linkType() is the first.
    static ImportError notWireless(std::string file, const std::vector<std::int64_t>& linkTypes);
    static ImportError noFrames(std::string file);
    static ImportError nothingKept(std::string file, MACAddress client);
    // The file is no longer the one that was read: rewritten, replaced or gone.
    static ImportError changed(std::string file);
    // The client's frames need `needed` on the recordings folder's disk, which has `free` (both
    // amounts as the sentence shows them).
    static ImportError noSpace(std::string file, std::string needed, std::string free);
    // The client's frames, copied for the decoder, could not be read back; `reason` is the system's.
    static ImportError copyUnreadable(std::string file, std::string reason);

    Kind kind() const noexcept { return kind_; }
    const std::string& file() const noexcept { return file_; }
    std::int64_t linkType() const noexcept { return linkType_; }
    MACAddress client() const noexcept { return client_; }
    friend bool operator==(const ImportError& a, const ImportError& b) {
        return a.kind_ == b.kind_ && a.file_ == b.file_ && a.linkType_ == b.linkType_ && a.client_ == b.client_;
    }

private:
    ImportError(Kind kind, std::string file, std::string message, std::int64_t linkType = 0, MACAddress client = {});
    Kind kind_;
    std::string file_;
    std::int64_t linkType_ = 0;
    MACAddress client_{};
};

// The steps of reading a capture and of importing it, as their progress is told.
enum class ImportPhase {
    opening,   // the pcapng blocks' headers, when the file is opened
    outliers,  // the records dated far from the rest (TimeOutliers)
    inventory, // the stations and interfaces (CaptureInventory)
    space,     // what the copy of the client's frames will take on disk
    context,   // the client's frames copied for the decoder
    decoding,  // tshark over that copy; counted in frames, every other phase in bytes of the file
    networks,  // the client's BSSs
    recording, // the recording's pcap files
    digest,    // the file's SHA-256
};
// (phase, done, total). Called from the thread of the walk, or for `decoding` from the decoder's.
using ImportProgress = std::function<void(ImportPhase, std::int64_t done, std::int64_t total)>;

// How a long walk over a capture is stopped and followed: every `checkPackets` packets or
// `checkBytes` bytes of the file it looks at `stop`, and tells `progress` how far it is, under
// `phase`. Stopped, it throws CancellationError.
struct WalkControl {
    static constexpr std::int64_t checkPackets = 65'536;
    static constexpr std::int64_t checkBytes = std::int64_t{8} << 20;

    WalkControl(std::stop_token stop = {}, ImportProgress progress = {}, ImportPhase phase = ImportPhase::inventory)
        : stop(std::move(stop)), progress(std::move(progress)), phase(phase) {}
    // The same stop and progress under another phase.
    WalkControl in(ImportPhase other) const { return WalkControl(stop, progress, other); }
    // Throws CancellationError once stopped.
    void check() const;
    // Checks, then tells progress.
    void report(std::int64_t done, std::int64_t total) const;

    std::stop_token stop;
    ImportProgress progress;
    ImportPhase phase;
};

// Words for a link type in messages: "link type 127 (radiotap)", "link type 228".
std::string linkTypeName(std::int64_t linkType);
// A digest as lower-case hexadecimal pairs, without separators.
std::string hexString(std::span<const std::uint8_t> digest);

class CaptureFile {
public:
    enum class Format { pcap, pcapng };
    // The interfaces a pcapng file may declare. A capture of ours has one, a capture of several
    // radios a few; a file of more is refused when it is opened: each interface is an entry here,
    // in the inventory and in its votes, and a 20 MB file can declare a million.
    static constexpr std::size_t mostInterfaces = 256;

    struct Interface {
        std::optional<std::string> name{};
        std::int64_t linkType = 0;
        std::optional<bool> holdsFCS{}; // every frame ends in a 4-byte FCS; none: unknown
        std::uint64_t ticks = 1'000'000; // timestamp units per second
        std::int64_t offset = 0;         // seconds added to every timestamp
        // The file declares microseconds, which date its first frame past what a recording
        // holds, while nanoseconds date it in range: `ticks` is 10^9 then, read so.
        bool readAsNanoseconds = false;
        double declaredSeconds = 0; // then: the first frame's time as declared
        bool isWireless() const { return linkType == 105 || linkType == 127; }
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    struct Packet {
        std::int64_t interface = 0;
        std::int64_t nanoseconds = 0;    // saturated at the int64 bounds
        std::int64_t originalLength = 0; // never below the captured length
        ByteView bytes{};
        // The time as the file gives it, never saturated (a date in the year 55983 stays one).
        double seconds = 0;
        // A pcap record whose fraction of a second is a second or more: its time is damaged.
        bool fractionTooLarge = false;
        bool isWhole() const { return static_cast<std::int64_t>(bytes.size()) >= originalLength; }
    };

    // Throws FileError, or ImportError::notACapture or ::tooManyInterfaces. A picked link is followed; what is opened is
    // a regular file only, and a FIFO is refused without a wait (host/RegularFile.hpp). The walk
    // over a pcapng file's blocks follows `control` (phase opening).
    static CaptureFile init(const std::filesystem::path& url, const WalkControl& control = {});

    // Calls `body` with every packet in file order; what `body` throws ends the walk and passes on.
    // True when the walk stopped at an incomplete or malformed record or block, false when the
    // packets end exactly at the end of the file. Throws FileError::changed when the file was cut
    // since it was opened: before any packet past the cut reaches `body`, or, for a cut within
    // the file's last page, after the walk; and CancellationError once `control` is stopped.
    bool forEachPacket(const std::function<void(const Packet&)>& body, const WalkControl& control = {}) const;
    // The positions (from 0, in file order) of the packets whose time is damaged, ascending: a
    // fraction of a second too large, or a time more than a day from both packets beside it on
    // its interface (TimeOutliers). Follows `control`.
    std::vector<std::int64_t> timeOutliers(const WalkControl& control = {}) const;

    const std::filesystem::path& url() const noexcept { return url_; }
    std::string name() const { return url_.filename().string(); }
    Format format() const noexcept { return format_; }
    const std::optional<std::string>& tool() const noexcept { return tool_; }
    const std::vector<Interface>& interfaces() const noexcept { return interfaces_; }
    std::string_view data() const noexcept { return file_.bytes(); }
    // hexString of the SHA-256 of the whole file, a few MiB at a time under `control`. Throws
    // FileError::changed as forEachPacket does, and CancellationError.
    std::string sha256(const WalkControl& control = {}) const;
    // Throws ImportError::changed unless the file is still the one opened: the same device, inode,
    // size and modification time, both at its path and behind the mapping.
    void checkUnchanged() const;

private:
    void readHeaders(const WalkControl& control);
    template <typename Body>
    bool walkPackets(Body&& body, const WalkControl& control) const;

    std::filesystem::path url_{};
    Format format_ = Format::pcap;
    std::optional<std::string> tool_{};
    std::vector<Interface> interfaces_{};
    MappedFile file_{};
    MappedFile::Identity opened_{};
};

std::string_view rawValue(CaptureFile::Format format);
std::optional<CaptureFile::Format> captureFormatFromRaw(std::string_view text);

} // namespace veltrane
