/*
 * Reads classic pcap data, either from bytes in memory or from a mapped file. `headerFormat` tells
 * byte order and time resolution from the magic, and `scan` then finds how many records can be
 * relied on and where they end. `parse`, `views` and `extent` stop at that end and report what
 * lies past it as a `PcapCut`, which also goes to and from JSON. `record` walks the stored lengths
 * itself to fetch one record. The functions that take a path do their reading inside `checked`, so
 * that a file shortened meanwhile ends in an error.
 */
#include "capturefiles/PcapFile.hpp"

#include "capturefiles/MappedFile.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltrane {

// The base is initialised before `name_`, so the message is formatted while `name` still holds its
// text.
PcapError::PcapError(Kind kind, std::string name)
    : Error(kind == Kind::notPcap ? fmt::format("{}: not a pcap file", name)
                                  : fmt::format("{}: pcapng, which is not read here", name)),
      kind_(kind), name_(std::move(name)) {}

void to_json(nlohmann::json& j, const PcapCut& cut) {
    j = nlohmann::json::object();
    j["file"] = cut.file;
    j["records"] = cut.records;
    j["bytesLeftOut"] = cut.bytesLeftOut;
}

// The reference points into `j` and is good only as long as `j` is.
static const nlohmann::json& member(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    return *found;
}

static std::int64_t integerMember(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    if (!value.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    // Without this, 2^63 would convert to a negative number instead of being refused. Numbers that
    // are not stored as unsigned already fit.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("the value of \"{}\" is out of range", key));
    return value.get<std::int64_t>();
}

void from_json(const nlohmann::json& j, PcapCut& cut) {
    // Asked first, since a lookup in something that is not an object would be reported as a
    // missing key.
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto& file = member(j, "file");
    if (!file.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"file\" is not text");
    // The new value is complete before it is assigned, so a bad member leaves `cut` as it was.
    cut = PcapCut{file.get<std::string>(), integerMember(j, "records"), integerMember(j, "bytesLeftOut")};
}

static std::uint32_t word(std::string_view data, std::size_t at, PcapFile::ByteOrder order) {
    // Through unsigned char, because a plain char may be signed and a byte such as 0xD4 would then
    // spread ones over the upper bits.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])); };
    if (order == PcapFile::ByteOrder::big) return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

PcapFile::HeaderFormat PcapFile::headerFormat(std::string_view bytes, const std::string& name) {
    // Asked before the size, so that a pcapng file shorter than a pcap header is still named as
    // pcapng. Empty input falls to the next line and is no pcap file.
    if (bytes.starts_with(std::string_view("\x0a\x0d\x0d\x0a", 4))) throw PcapError::pcapng(name);
    if (bytes.size() < headerSize) throw PcapError::notPcap(name);
    const auto magic = bytes.substr(0, 4);
    // The writer stores the magic in its own byte order, so the order in which its bytes appear
    // tells how every later word must be read.
    if (magic == "\xd4\xc3\xb2\xa1") return {ByteOrder::little, Resolution::microseconds};
    if (magic == "\x4d\x3c\xb2\xa1") return {ByteOrder::little, Resolution::nanoseconds};
    if (magic == "\xa1\xb2\xc3\xd4") return {ByteOrder::big, Resolution::microseconds};
    if (magic == "\xa1\xb2\x3c\x4d") return {ByteOrder::big, Resolution::nanoseconds};
    throw PcapError::notPcap(name);
}

// The words are seconds, fraction, stored length and original length, 16 bytes that the caller
// must have checked to be there.
PcapFile::RecordHeader PcapFile::recordHeader(std::string_view bytes, ByteOrder byteOrder) {
    return {word(bytes, 0, byteOrder), word(bytes, 4, byteOrder), word(bytes, 8, byteOrder), word(bytes, 12, byteOrder)};
}

static std::uint32_t fractionLimit(PcapFile::Resolution resolution) {
    return resolution == PcapFile::Resolution::nanoseconds ? 1'000'000'000u : 1'000'000u;
}

// The first rule broken is the one reported. A zero fraction passes; at microsecond resolution
// 999,999 is the largest that does. These tests are how `scan` notices that it is no longer
// standing on a record.
std::optional<PcapFile::Refusal> PcapFile::refusal(const RecordHeader& header, Resolution resolution) noexcept {
    if (header.stored == 0) return Refusal::storesNothing;
    if (header.stored > largestCapture) return Refusal::longerThanACapture;
    if (header.original < header.stored) return Refusal::originalShorterThanStored;
    if (header.fraction >= fractionLimit(resolution)) return Refusal::fractionOfASecondTooLarge;
    return std::nullopt;
}

std::string PcapFile::refusalText(Refusal refusal, const RecordHeader& header, Resolution resolution) {
    // The texts begin with "whose" so that they can continue a caller's sentence about the record.
    switch (refusal) {
    case Refusal::storesNothing: return "whose stored length is 0";
    case Refusal::longerThanACapture:
        return fmt::format("whose stored length, {} bytes, is more than a capture holds ({})", header.stored,
                           largestCapture);
    case Refusal::originalShorterThanStored:
        return fmt::format("whose original length, {} bytes, is below its stored length, {}", header.original,
                           header.stored);
    case Refusal::fractionOfASecondTooLarge:
        return fmt::format("whose fraction of a second, {} {}, is a second or more", header.fraction,
                           resolution == Resolution::nanoseconds ? "ns" : "\u00b5s");
    }
    return "that is not a record";
}

// `end` is the offset just past the last record counted, and `records` the number before it.
// `views` relies on both, and on each record up to there lying wholly inside `bytes`.
PcapFile::Scan PcapFile::scan(std::string_view bytes, ByteOrder byteOrder, Resolution resolution) {
    if (bytes.empty()) return {0, 0};
    std::size_t at = headerSize, previous = headerSize;
    std::int64_t count = 0;
    while (at <= bytes.size() && bytes.size() - at >= recordHeaderSize) {
        const auto header = recordHeader(bytes.substr(at, recordHeaderSize), byteOrder);
        if (refusal(header, resolution)) {
            if (count == 0) return {0, static_cast<std::int64_t>(headerSize)};
            // A header that makes no sense also casts doubt on the record before it, whose length
            // led here, so that one is given up too. With records of 100 stored bytes at 24, 140
            // and 256 and a refused header at 372, the result is 2 records ending at 256.
            return {count - 1, static_cast<std::int64_t>(previous)};
        }
        // A record that runs past the end of the data is merely cut: the ones before it all count,
        // and `at` stays at its start. The loop condition has made sure that the subtraction
        // cannot wrap.
        if (bytes.size() - at - recordHeaderSize < header.stored) break;
        ++count;
        previous = at;
        at += recordHeaderSize + header.stored;
    }
    return {count, static_cast<std::int64_t>(at)};
}

static std::optional<PcapCut> cutOf(const std::string& name, PcapFile::Scan scan, std::size_t size) {
    // Nothing is cut when the scan reached the end. With 400 bytes and a scan ending at 256, 144
    // are left out.
    if (static_cast<std::size_t>(scan.end) >= size) return std::nullopt;
    return PcapCut{name, scan.records, static_cast<std::int64_t>(size) - scan.end};
}

// Checks nothing itself: `at` must be the start of a record that `scan` accepted. The returned
// data is a view into `data`.
PcapFile::RecordView PcapFile::viewAt(std::string_view data, std::size_t at, HeaderFormat format) {
    const std::int64_t multiplier = format.resolution == Resolution::nanoseconds ? 1 : 1'000;
    const std::uint32_t captured = word(data, at + 8, format.byteOrder);
    // Widened before multiplying; even the largest 32-bit second count fits in 64 bits as
    // nanoseconds. In a microsecond file, 2 seconds and a fraction of 5 give 2,000,005,000.
    return {static_cast<std::int64_t>(word(data, at, format.byteOrder)) * 1'000'000'000 +
                static_cast<std::int64_t>(word(data, at + 4, format.byteOrder)) * multiplier,
            word(data, at + 12, format.byteOrder), data.substr(at + recordHeaderSize, captured)};
}

std::int64_t PcapFile::linkType(std::string_view data, HeaderFormat format) {
    // The top four bits of this header word are not part of the link type, so they are masked off.
    return word(data, 20, format.byteOrder) & 0x0FFF'FFFFu;
}

std::vector<PcapFile::RecordView> PcapFile::views(std::string_view data, const std::string& name, std::int64_t& linkType,
                                                  std::optional<PcapCut>& cut) {
    // Has to come first: it throws when the data is shorter than the file header, which the link
    // type is read from.
    const auto format = headerFormat(data.substr(0, std::min(data.size(), headerSize)), name);
    const auto found = scan(data, format.byteOrder, format.resolution);
    linkType = PcapFile::linkType(data, format);
    std::vector<RecordView> records;
    records.reserve(static_cast<std::size_t>(found.records));
    const auto end = static_cast<std::size_t>(found.end);
    for (std::size_t at = headerSize; at < end;) {
        records.push_back(viewAt(data, at, format));
        // The view has exactly the stored length, since the scan found the record whole, so this
        // step repeats the scan's own.
        at += recordHeaderSize + records.back().data.size();
    }
    cut = cutOf(name, found, data.size());
    return records;
}

// Copies the bytes of every record, so that the contents outlive `data`; `read` depends on this,
// as its mapping ends when it returns.
PcapContents PcapFile::parse(std::string_view data, const std::string& name) {
    PcapContents contents;
    const auto records = views(data, name, contents.linkType, contents.cut);
    contents.records.reserve(records.size());
    for (const auto& record : records)
        contents.records.push_back(PcapRecord{record.nanoseconds, record.originalLength, std::string(record.data)});
    return contents;
}

// Every reading of a mapped file ends with its check: a file cut while mapped reads as zeros from
// the cut on, which must end in the file's change rather than in its bytes, or in a header that
// looks like no pcap file at all.
template <typename Read>
static auto checked(const MappedFile& mapped, Read&& read) {
    // The result of `read` must own its bytes, because it leaves after the mapping's owner is
    // gone. Exceptions other than `PcapError`, such as a cancellation, pass through without the
    // check.
    try {
        auto result = read();
        mapped.check();
        return result;
    } catch (const PcapError&) {
        mapped.check();
        throw;
    }
}

PcapContents PcapFile::read(const std::filesystem::path& file) {
    const auto mapped = MappedFile::open(file);
    return checked(mapped, [&] { return parse(mapped.bytes(), file.filename().string()); });
}

PcapExtent PcapFile::extent(const std::filesystem::path& file) {
    const auto mapped = MappedFile::open(file);
    return checked(mapped, [&]() -> PcapExtent {
        const auto data = mapped.bytes();
        // An empty file has an extent of zero here, whereas `read` refuses it as no pcap file.
        if (data.empty()) return {0, 0, std::nullopt};
        const auto name = file.filename().string();
        const auto format = headerFormat(data.substr(0, std::min(data.size(), headerSize)), name);
        const auto found = scan(data, format.byteOrder, format.resolution);
        return {found.records, found.end, cutOf(name, found, data.size())};
    });
}

// Numbers start at 1; a number below that or past the last whole record gives none, though a file
// that is not pcap throws whatever the number. The walk goes by stored lengths alone, without
// `refusal`, so it does not stop where `scan` would.
std::optional<PcapFile::OneRecord> PcapFile::record(std::int64_t number, const std::filesystem::path& file,
                                                    std::stop_token stop) {
    const auto mapped = MappedFile::open(file);
    return checked(mapped, [&]() -> std::optional<OneRecord> {
        const auto data = mapped.bytes();
        const auto format = headerFormat(data.substr(0, std::min(data.size(), headerSize)), file.filename().string());
        if (number < 1) return std::nullopt;
        std::size_t at = headerSize;
        for (std::int64_t count = 1;; ++count) {
            // Asked once every 65,536 records to keep the walk cheap; a shorter walk never asks.
            if (count % 65'536 == 0 && stop.stop_requested()) throw CancellationError();
            // A cut file reads as zeros from the cut on; the check after the walk tells it.
            if (data.size() - at < recordHeaderSize || mapped.changed()) return std::nullopt;
            const std::size_t captured = word(data, at + 8, format.byteOrder);
            // Together with the header test above, this keeps `at` within the data, so the
            // subtractions cannot wrap.
            if (data.size() - at - recordHeaderSize < captured) return std::nullopt;
            if (count == number) {
                OneRecord one;
                one.pcap.reserve(headerSize + recordHeaderSize + captured);
                // The original file header in front makes this a pcap file of one record, with the
                // byte order and resolution of its source. `bytes` gets the packet alone.
                one.pcap.append(data.substr(0, headerSize)).append(data.substr(at, recordHeaderSize + captured));
                one.bytes = std::string(data.substr(at + recordHeaderSize, captured));
                return one;
            }
            at += recordHeaderSize + captured;
        }
    });
}

} // namespace veltrane
