#pragma once

// Capture files, pcap and pcapng, built record by record in memory.

#include "Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane::testkit {

enum class LinkType : std::uint32_t {
    ieee80211 = 105, ///< bare 802.11 frames
    radiotap = 127,  ///< 802.11 frames behind a radiotap header
};

enum class ByteOrder { little, big };

// A capture time: whole seconds since 1970 and the nanoseconds within that second.
struct Timestamp {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    // Rounds to the nearest nanosecond.
    static Timestamp fromSeconds(double seconds);
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Writes a file to disk; throws std::runtime_error when that fails.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// A classic pcap file: 24-byte header, then 16-byte record headers with their data.
class PcapWriter {
public:
    struct Options {
        LinkType linkType = LinkType::radiotap;
        ByteOrder byteOrder = ByteOrder::little;
        bool nanosecond = false; ///< magic a1b23c4d and nanosecond fractions instead of a1b2c3d4
        std::uint32_t snaplen = 65535;
    };

    PcapWriter() : PcapWriter(Options{}) {}
    explicit PcapWriter(Options options);

    // Records `data`; a record longer than the snaplen is cut to it, keeping its original length.
    // `originalLength`, when given, is written as the record's original length as it is.
    PcapWriter& add(Timestamp time, std::string_view data, std::optional<std::uint32_t> originalLength = {});
    PcapWriter& add(double seconds, std::string_view data) { return add(Timestamp::fromSeconds(seconds), data); }

    // The file header alone (24 bytes), for tests that feed a stream in pieces.
    Bytes header() const;
    // Header and every record so far.
    Bytes bytes() const;
    void writeFile(const std::filesystem::path& path) const;

private:
    Options options_{};
    Bytes records_{};
};

// A pcapng file: one section header block, interface description blocks and enhanced packet blocks.
class PcapngWriter {
public:
    explicit PcapngWriter(ByteOrder byteOrder = ByteOrder::little);

    // Adds an interface and returns its id (0, 1, ...). `tsresol` is the if_tsresol option byte:
    // high bit clear means 10^-n seconds, set means 2^-n; 6 (microseconds) is written only when asked,
    // since it is the default anyway.
    std::uint32_t addInterface(LinkType linkType, std::optional<std::uint8_t> tsresol = {},
                               std::uint32_t snaplen = 0);
    // An enhanced packet block on interface `interfaceId` (which must have been added).
    PcapngWriter& add(std::uint32_t interfaceId, Timestamp time, std::string_view data,
                      std::optional<std::uint32_t> originalLength = {});
    PcapngWriter& add(std::uint32_t interfaceId, double seconds, std::string_view data)
    {
        return add(interfaceId, Timestamp::fromSeconds(seconds), data);
    }

    Bytes bytes() const;
    void writeFile(const std::filesystem::path& path) const;

private:
    Bytes block(std::uint32_t type, std::string_view body) const;

    bool bigEndian_{};
    std::vector<std::uint8_t> resolutions_{};
    Bytes blocks_{};
};

} // namespace veltrane::testkit
