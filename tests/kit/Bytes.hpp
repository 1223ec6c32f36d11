#pragma once

// Byte-level helpers shared by the capture, radiotap and 802.11 builders of the test kit.

#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::testkit {

// Captures, frames and element bodies are plain byte strings: easy to concatenate and compare.
using Bytes = std::string;

// Appends integers in either byte order, addresses and raw bytes to a growing buffer.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes start) : data_(std::move(start)) {}

    ByteWriter& u8(std::uint8_t v);
    ByteWriter& u16le(std::uint16_t v);
    ByteWriter& u16be(std::uint16_t v);
    ByteWriter& u24le(std::uint32_t v);
    ByteWriter& u32le(std::uint32_t v);
    ByteWriter& u32be(std::uint32_t v);
    ByteWriter& u64le(std::uint64_t v);
    ByteWriter& u64be(std::uint64_t v);
    ByteWriter& u16(std::uint16_t v, bool bigEndian) { return bigEndian ? u16be(v) : u16le(v); }
    ByteWriter& u32(std::uint32_t v, bool bigEndian) { return bigEndian ? u32be(v) : u32le(v); }
    // The six octets in transmission order, first octet first.
    ByteWriter& mac(MACAddress address);
    ByteWriter& bytes(std::string_view raw);
    ByteWriter& zeros(std::size_t count);
    // Pads with zeros until the size is a multiple of `alignment`.
    ByteWriter& align(std::size_t alignment);

    std::size_t size() const { return data_.size(); }
    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }

private:
    Bytes data_{};
};

// Hexadecimal text to bytes; spaces, ":" and "-" between digits are ignored ("aa:bb cc" -> AA BB CC).
// Throws std::invalid_argument on an odd digit count or a non-hexadecimal character.
Bytes hex(std::string_view text);
// Lower-case hexadecimal pairs without separators.
std::string toHex(std::string_view bytes);

// The IEEE 802.3 CRC-32 that 802.11 uses for its frame check sequence.
std::uint32_t crc32(std::string_view bytes);

// A parsed MAC address for literals in tests: mac("02:00:00:00:00:01"); throws on bad text.
MACAddress mac(std::string_view text);
inline constexpr MACAddress broadcast{0xFFFF'FFFF'FFFFull};

} // namespace veltrane::testkit
