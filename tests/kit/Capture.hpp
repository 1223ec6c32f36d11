#pragma once

// Capture files, pcap and pcapng, built record by record in memory.

#include "Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// A file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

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

// Records made out of time order, as a script writes them lane by lane, written to a capture in time
// order; records of one time keep the order they were added in.
class TimedRecords {
public:
    void add(double at, Bytes packet) { records_.emplace_back(at, std::move(packet)); }
    // A classic pcap file of them, each at `origin` plus its time.
    Bytes pcap(double origin) const;

private:
    std::vector<std::pair<double, Bytes>> records_;
};

// The options of an interface description block, written in this order when given.
struct PcapngInterface {
    LinkType linkType = LinkType::radiotap;
    std::optional<Bytes> name{};           ///< if_name (2)
    std::optional<std::uint8_t> tsresol{}; ///< if_tsresol (9)
    std::optional<std::uint8_t> fcslen{};  ///< if_fcslen (13)
    std::optional<std::int64_t> tsoffset{}; ///< if_tsoffset (14), seconds
    std::uint32_t snaplen = 0;
};

// A pcapng file: section header blocks, interface description blocks and packet blocks.
class PcapngWriter {
public:
    explicit PcapngWriter(ByteOrder byteOrder = ByteOrder::little);
    // The first section carries a user-application option (shb_userappl, 4) with these bytes.
    PcapngWriter(ByteOrder byteOrder, std::optional<Bytes> userApplication);

    // Starts another section; interface ids of later calls count from 0 again within it.
    PcapngWriter& section(ByteOrder byteOrder, std::optional<Bytes> userApplication = {});
    // Adds an interface with its options; returns its id within the current section.
    std::uint32_t addInterface(const PcapngInterface& interface);
    // A Simple Packet Block (type 3), which carries no interface or time.
    PcapngWriter& addSimple(std::string_view data);
    // An obsolete Packet Block (type 2): a 16-bit interface id and a drop count before the time.
    PcapngWriter& addObsolete(std::uint32_t interfaceId, Timestamp time, std::string_view data,
                              std::optional<std::uint32_t> originalLength = {});
    // Any block, its body padded to 4 bytes, in the current section's byte order.
    PcapngWriter& addBlock(std::uint32_t type, std::string_view body);
    // The raw timestamp of an enhanced packet block in units of the interface's resolution.
    PcapngWriter& addRaw(std::uint32_t interfaceId, std::uint64_t units, std::string_view data,
                         std::optional<std::uint32_t> originalLength = {});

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

    std::uint64_t unitsFor(std::uint32_t interfaceId, Timestamp time) const;

    bool bigEndian_{};
    std::size_t sectionBase_{}; ///< resolutions_ index of the current section's interface 0
    std::vector<std::uint8_t> resolutions_{};
    Bytes blocks_{};
};

} // namespace veltrane::testkit
