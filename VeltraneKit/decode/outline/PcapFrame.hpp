#pragma once

// One record of a classic pcap file, as a pcap file of its own: what the element outline hands
// tshark. Reading whole recordings is the capture files subsystem's; this reads exactly one frame.

#include "host/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace veltrane {

struct PcapFrame {
    std::string pcap;  // the file's 24-byte header, the record's 16-byte header and its captured bytes
    std::string bytes; // the captured bytes alone

    // A file that is not a classic pcap file. what(): "<name>: not a pcap file" or
    // "<name>: pcapng, which is not read here", the name being the file's last path component.
    class FormatError : public Error {
    public:
        enum class Kind { notPcap, pcapng };
        FormatError(Kind kind, std::string name);
        Kind kind() const noexcept { return kind_; }
        const std::string& name() const noexcept { return name_; }

    private:
        Kind kind_;
        std::string name_;
    };

    // Record `number` (from 1) of the file; none when the number is below 1 or the file ends before
    // the whole record. Throws the read error (DecodeCheck::FileReadError), FormatError, or
    // CancellationError when `stop` is requested (looked at every 65,536 records).
    static std::optional<PcapFrame> read(const std::filesystem::path& file, std::int64_t number,
                                         std::stop_token stop = {});
};

} // namespace veltrane
