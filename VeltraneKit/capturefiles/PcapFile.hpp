#pragma once

// Classic pcap files, the form every capture the system keeps on disk has: the header check, the
// whole-record scan, parsing and single records. A damaged tail is never an error: what lies
// behind the last whole record is reported as a PcapCut.

#include "host/Error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// One record of a classic pcap file.
struct PcapRecord {
    std::int64_t nanoseconds = 0; // seconds × 10^9 plus the fraction in nanoseconds, as stored
    std::int64_t originalLength = 0;
    std::string data{};
    friend bool operator==(const PcapRecord&, const PcapRecord&) = default;
};

// What was left out at the end of a file. JSON: "file", "records", "bytesLeftOut".
struct PcapCut {
    std::string file{}; // last path component
    std::int64_t records = 0;
    std::int64_t bytesLeftOut = 0;
    friend bool operator==(const PcapCut&, const PcapCut&) = default;
};
void to_json(nlohmann::json& j, const PcapCut& cut);
void from_json(const nlohmann::json& j, PcapCut& cut);

struct PcapExtent {
    std::int64_t records = 0;
    std::int64_t end = 0; // just past the last whole record: 24 with none, 0 for an empty file
    std::optional<PcapCut> cut{};
    friend bool operator==(const PcapExtent&, const PcapExtent&) = default;
};

struct PcapContents {
    std::int64_t linkType = 0;
    std::vector<PcapRecord> records{};
    std::optional<PcapCut> cut{};
    friend bool operator==(const PcapContents&, const PcapContents&) = default;
};

// A file that is no classic pcap file. what(): "<name>: not a pcap file" or
// "<name>: pcapng, which is not read here".
class PcapError : public Error {
public:
    enum class Kind { notPcap, pcapng };
    PcapError(Kind kind, std::string name);
    static PcapError notPcap(std::string name) { return {Kind::notPcap, std::move(name)}; }
    static PcapError pcapng(std::string name) { return {Kind::pcapng, std::move(name)}; }
    Kind kind() const noexcept { return kind_; }
    const std::string& name() const noexcept { return name_; }
    friend bool operator==(const PcapError& a, const PcapError& b) { return a.kind_ == b.kind_ && a.name_ == b.name_; }

private:
    Kind kind_;
    std::string name_;
};

struct PcapFile {
    enum class ByteOrder { little, big };
    enum class Resolution { microseconds, nanoseconds };
    struct HeaderFormat {
        ByteOrder byteOrder = ByteOrder::little;
        Resolution resolution = Resolution::microseconds;
        friend bool operator==(const HeaderFormat&, const HeaderFormat&) = default;
    };
    struct Scan {
        std::int64_t records = 0;
        std::int64_t end = 0;
        friend bool operator==(const Scan&, const Scan&) = default;
    };
    // One record as a pcap file of its own (the file's 24-byte header, the record's header and
    // bytes) and a copy of its captured bytes alone.
    struct OneRecord {
        std::string pcap{};
        std::string bytes{};
    };

    static constexpr std::size_t headerSize = 24;
    static constexpr std::size_t recordHeaderSize = 16;
    static constexpr std::uint32_t largestCapture = 262'144;

    // A time a record can hold: unsigned 32-bit seconds since 1970.
    static constexpr bool holdsTime(std::int64_t nanoseconds) {
        return nanoseconds >= 0 && nanoseconds / 1'000'000'000 <= std::int64_t{0xFFFF'FFFF};
    }

    // A record header's four fields as the file stores them.
    struct RecordHeader {
        std::uint32_t seconds = 0;
        std::uint32_t fraction = 0; // of the second, in the file's resolution
        std::uint32_t stored = 0;   // the captured bytes that follow
        std::uint32_t original = 0; // the frame's length on the air
    };
    // Why the reader takes a record header for no record at all. The one rule of what a whole
    // record is: the scan stops at such a header, and a writer must never write one, since what
    // it wrote could not be read back.
    enum class Refusal { storesNothing, longerThanACapture, originalShorterThanStored, fractionOfASecondTooLarge };
    // The 16 bytes at `bytes`' start.
    static RecordHeader recordHeader(std::string_view bytes, ByteOrder byteOrder);
    static std::optional<Refusal> refusal(const RecordHeader& header, Resolution resolution) noexcept;
    // "whose stored length is 0" and the like: what is wrong with the record, to follow its name.
    static std::string refusalText(Refusal refusal, const RecordHeader& header, Resolution resolution);

    // The first bytes of a file (24 or fewer) and its name for messages; throws PcapError.
    static HeaderFormat headerFormat(std::string_view bytes, const std::string& name);
    // Whole records with plausible headers, of a file whose header was checked. An implausible
    // header drops the record before it as well, since a writer that went wrong there most likely
    // wrote that one wrong too.
    static Scan scan(std::string_view bytes, ByteOrder byteOrder, Resolution resolution);
    // A record seen in place, its bytes a view into the file's.
    struct RecordView {
        std::int64_t nanoseconds = 0;
        std::int64_t originalLength = 0;
        std::string_view data{};
    };
    // The record whose header starts at `at`, of a file whose scan found a whole record there.
    static RecordView viewAt(std::string_view data, std::size_t at, HeaderFormat format);
    // The file's link type, from its checked header.
    static std::int64_t linkType(std::string_view data, HeaderFormat format);
    // The whole records of a file's bytes, uncopied, its link type and what its end lost. Throws
    // PcapError.
    static std::vector<RecordView> views(std::string_view data, const std::string& name, std::int64_t& linkType,
                                         std::optional<PcapCut>& cut);
    // Throws PcapError.
    static PcapContents parse(std::string_view data, const std::string& name);
    // Throws FileError and PcapError.
    static PcapContents read(const std::filesystem::path& file);
    static PcapExtent extent(const std::filesystem::path& file);
    // Record `number` (from 1) without the scan's plausibility limits; none below 1 or when the file
    // ends before that whole record. Maps the file, so memory does not grow with it. Throws
    // FileError, PcapError, or CancellationError (looked at every 65,536 records).
    static std::optional<OneRecord> record(std::int64_t number, const std::filesystem::path& file,
                                           std::stop_token stop = {});
};

} // namespace veltrane
