/*
 * Builds byte strings by appending to one buffer, and converts between bytes and hexadecimal text.
 * The wider integer writers split a value into narrower ones until u8 pushes single bytes, so the
 * output does not depend on the host's byte order. Writers return the object itself, which lets
 * calls chain in output order. The checksum keeps a lookup table between calls.
 */
#include "Bytes.hpp"

#include <array>
#include <stdexcept>

namespace veltrane::testkit {

ByteWriter& ByteWriter::u8(std::uint8_t v)
{
    data_.push_back(static_cast<char>(v));
    return *this;
}

ByteWriter& ByteWriter::u16le(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
ByteWriter& ByteWriter::u16be(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
// The top eight bits are dropped: 0x01020304 is written as 04 03 02.
ByteWriter& ByteWriter::u24le(std::uint32_t v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF).u8((v >> 16) & 0xFF); }
ByteWriter& ByteWriter::u32le(std::uint32_t v) { return u16le(v & 0xFFFF).u16le(v >> 16); }
ByteWriter& ByteWriter::u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v & 0xFFFF); }
ByteWriter& ByteWriter::u64le(std::uint64_t v) { return u32le(v & 0xFFFF'FFFF).u32le(v >> 32); }
ByteWriter& ByteWriter::u64be(std::uint64_t v) { return u32be(v >> 32).u32be(v & 0xFFFF'FFFF); }

ByteWriter& ByteWriter::mac(MACAddress address)
{
    // The first octet sits in bits 40 to 47 of the raw value, so the shift runs down from 40 to 0.
    for (int shift = 40; shift >= 0; shift -= 8)
        u8((address.rawValue() >> shift) & 0xFF);
    return *this;
}

ByteWriter& ByteWriter::bytes(std::string_view raw)
{
    data_.append(raw);
    return *this;
}

ByteWriter& ByteWriter::zeros(std::size_t count)
{
    data_.append(count, '\0');
    return *this;
}

ByteWriter& ByteWriter::align(std::size_t alignment)
{
    // An alignment of 0 or 1 adds nothing; testing it first also keeps 0 out of the remainder.
    while (alignment > 1 && data_.size() % alignment != 0)
        data_.push_back('\0');
    return *this;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Bytes hex(std::string_view text)
{
    Bytes out;
    // The first digit of a pair waits here, -1 meaning none is waiting. Separators leave it alone,
    // so "a:b" gives the single byte AB.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-')
            continue;
        int d = hexDigit(c);
        if (d < 0)
            throw std::invalid_argument("not a hexadecimal digit in: " + std::string(text));
        if (high < 0) {
            high = d;
            continue;
        }
        out.push_back(static_cast<char>(high << 4 | d));
        high = -1;
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hexadecimal digits in: " + std::string(text));
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a negative char would index outside the digits.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

static std::array<std::uint32_t, 256> crcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Each entry is the remainder of one byte value, worked out bit by bit, lowest bit first.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

std::uint32_t crc32(std::string_view bytes)
{
    static const auto table = crcTable();
    // Starts with all bits set and is inverted at the end; with no bytes the two cancel and the
    // result is 0.
    std::uint32_t c = 0xFFFF'FFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFF'FFFFu;
}

MACAddress mac(std::string_view text)
{
    auto parsed = MACAddress::parse(text);
    if (!parsed)
        throw std::invalid_argument("not a MAC address: " + std::string(text));
    return *parsed;
}

} // namespace veltrane::testkit
