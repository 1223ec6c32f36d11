#pragma once

// The one pcapng file the system writes: little-endian, one section with an optional comment, one
// interface per radio with nanosecond times, one Enhanced Packet Block per frame. Built in memory,
// whole or a part at a time.

#include "host/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// A value the format cannot hold (an option over 65,535 bytes, a link type over 16 bits, a packet
// on an interface that was not declared, a block over 4 GiB). Refused rather than written with a
// length field that lies.
class PcapngLimitError : public Error {
public:
    explicit PcapngLimitError(std::string message) : Error(std::move(message)) {}
};

class PcapngWriter {
public:
    struct Interface {
        std::string name{};
        std::int64_t linkType = 0; // 0 to 65,535
        std::optional<std::string> description{};
    };

    static constexpr std::uint32_t snapLength = 262'144;

    // The Section Header Block (with the comment option when a comment is given, also an empty one)
    // and one Interface Description Block per interface. Throws PcapngLimitError.
    static PcapngWriter header(const std::optional<std::string>& comment, const std::vector<Interface>& interfaces);

    // One Enhanced Packet Block; `interface` indexes the interfaces given to header, `timestamp`
    // counts nanoseconds. Throws PcapngLimitError, leaving `data` as it was.
    void append(std::int64_t interface, std::uint64_t timestamp, std::int64_t originalLength, std::string_view bytes);

    // Replaces the file only once the new one is complete (writeFileAtomically); throws FileWriteError.
    void write(const std::filesystem::path& file) const;

    const std::string& data() const noexcept { return data_; }
    // The bytes written, handed over without a copy; the writer is left empty.
    std::string take() && noexcept { return std::move(data_); }
    // Room for `bytes` in all, so that a writer of a known size grows without moving what it holds.
    void reserve(std::size_t bytes) { data_.reserve(bytes); }
    // For a file written while it is built: data() has been written out, and holds from now on
    // only the blocks appended after it, in the room it had.
    void handedOn() noexcept { data_.clear(); }

private:
    std::string data_{};
    std::size_t interfaces_ = 0;
};

} // namespace veltrane
