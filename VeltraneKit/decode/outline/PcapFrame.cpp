/*
 * Cuts one record out of a classic pcap file by loading the whole file and walking its record
 * headers from the start. The magic in the first four bytes decides the byte order in which each
 * record's length is read. The record found comes back in two forms: behind a copy of the file
 * header as a one-frame capture, and as its bare captured bytes.
 */
#include "decode/outline/PcapFrame.hpp"

#include "decode/check/ReferenceCheck.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace veltrane {

PcapFrame::FormatError::FormatError(Kind kind, std::string name)
    : Error(kind == Kind::notPcap ? fmt::format("{}: not a pcap file", name)
                                  : fmt::format("{}: pcapng, which is not read here", name)),
      kind_(kind), name_(std::move(name)) {}

static std::uint32_t word(const std::string& data, std::size_t at, bool bigEndian) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])); };
    if (bigEndian) return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

std::optional<PcapFrame> PcapFrame::read(const std::filesystem::path& file, std::int64_t number, std::stop_token stop) {
    const std::string data = DecodeCheck::readWholeFile(file);
    const std::string name = file.filename().string();
    constexpr std::size_t fileHeader = 24, recordHeader = 16;

    // Tested before the length check, so even a four-byte pcapng stub is reported as pcapng and
    // not as notPcap.
    if (data.size() >= 4 && data.compare(0, 4, "\x0a\x0d\x0d\x0a", 4) == 0) throw FormatError(FormatError::Kind::pcapng, name);
    if (data.size() < fileHeader) throw FormatError(FormatError::Kind::notPcap, name);
    bool bigEndian = false;
    // The four magics: micro- and nanosecond timestamps in either byte order.
    const std::string magic = data.substr(0, 4);
    if (magic == "\xd4\xc3\xb2\xa1" || magic == "\x4d\x3c\xb2\xa1")
        bigEndian = false;
    else if (magic == "\xa1\xb2\xc3\xd4" || magic == "\xa1\xb2\x3c\x4d")
        bigEndian = true;
    else
        throw FormatError(FormatError::Kind::notPcap, name);

    if (number < 1) return std::nullopt;
    std::size_t at = fileHeader;
    for (std::int64_t count = 1;; ++count) {
        if (count % 65'536 == 0 && stop.stop_requested()) throw CancellationError();
        // The checks keep `at` within data.size(), so this unsigned subtraction cannot wrap. A
        // file that ends inside a record header yields none.
        if (data.size() - at < recordHeader) return std::nullopt;
        const std::size_t captured = word(data, at + 8, bigEndian);
        if (data.size() - at - recordHeader < captured) return std::nullopt;
        if (count == number) {
            PcapFrame frame;
            frame.pcap = data.substr(0, fileHeader) + data.substr(at, recordHeader + captured);
            frame.bytes = data.substr(at + recordHeader, captured);
            return frame;
        }
        // If the first record captured 100 bytes, the second starts at 24 + 16 + 100 = 140.
        at += recordHeader + captured;
    }
}

} // namespace veltrane
