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
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The errors of the import road, each naming the file (its last path component).
class ImportError : public Error {
public:
    enum class Kind { notACapture, notWireless, noFrames, nothingKept };
    static ImportError notACapture(std::string file);
    static ImportError notWireless(std::string file, std::int64_t linkType);
    static ImportError noFrames(std::string file);
    static ImportError nothingKept(std::string file, MACAddress client);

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

// Words for a link type in messages: "link type 127 (radiotap)", "link type 228".
std::string linkTypeName(std::int64_t linkType);
// A digest as lower-case hexadecimal pairs, without separators.
std::string hexString(std::span<const std::uint8_t> digest);

class CaptureFile {
public:
    enum class Format { pcap, pcapng };

    struct Interface {
        std::optional<std::string> name{};
        std::int64_t linkType = 0;
        std::optional<bool> holdsFCS{}; // every frame ends in a 4-byte FCS; none: unknown
        std::uint64_t ticks = 1'000'000; // timestamp units per second
        std::int64_t offset = 0;         // seconds added to every timestamp
        bool isWireless() const { return linkType == 105 || linkType == 127; }
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    struct Packet {
        std::int64_t interface = 0;
        std::int64_t nanoseconds = 0;
        std::int64_t originalLength = 0; // never below the captured length
        ByteView bytes{};
        bool isWhole() const { return static_cast<std::int64_t>(bytes.size()) >= originalLength; }
    };

    // Throws FileError, or ImportError::notACapture.
    static CaptureFile init(const std::filesystem::path& url);

    // Calls `body` with every packet in file order; what `body` throws ends the walk and passes on.
    // True when the walk stopped at an incomplete or malformed record or block, false when the
    // packets end exactly at the end of the file. Throws FileError::changed when the file was cut
    // since it was opened: before any packet past the cut reaches `body`, or, for a cut within
    // the file's last page, after the walk.
    bool forEachPacket(const std::function<void(const Packet&)>& body) const;
    // The positions (from 0, in file order) of the packets whose time lies more than a day from
    // both packets beside them: damaged records (TimeOutliers), ascending.
    std::vector<std::int64_t> timeOutliers() const;

    const std::filesystem::path& url() const noexcept { return url_; }
    std::string name() const { return url_.filename().string(); }
    Format format() const noexcept { return format_; }
    const std::optional<std::string>& tool() const noexcept { return tool_; }
    const std::vector<Interface>& interfaces() const noexcept { return interfaces_; }
    std::string_view data() const noexcept { return file_.bytes(); }
    // hexString of the SHA-256 of the whole file. Throws FileError::changed as forEachPacket does.
    std::string sha256() const;

private:
    void readHeaders();
    template <typename Body>
    bool walkPackets(Body&& body) const;

    std::filesystem::path url_{};
    Format format_ = Format::pcap;
    std::optional<std::string> tool_{};
    std::vector<Interface> interfaces_{};
    MappedFile file_{};
};

std::string_view rawValue(CaptureFile::Format format);
std::optional<CaptureFile::Format> captureFormatFromRaw(std::string_view text);

} // namespace veltrane
