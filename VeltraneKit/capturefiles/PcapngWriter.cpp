#include "capturefiles/PcapngWriter.hpp"

#include "capturefiles/AtomicFile.hpp"

#include <fmt/format.h>

#include <limits>

namespace veltrane {

static void u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

static void u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

static void pad(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

static void option(std::string& body, std::uint16_t code, std::string_view value, const char* what) {
    if (value.size() > std::numeric_limits<std::uint16_t>::max())
        throw PcapngLimitError(fmt::format("the {} is {} bytes long; a pcapng option holds at most 65,535", what,
                                           value.size()));
    u16(body, code);
    u16(body, static_cast<std::uint16_t>(value.size()));
    body.append(value);
    pad(body);
}

static void endOfOptions(std::string& body) { u32(body, 0); }

// Type, total length, body, total length; the body is already a multiple of 4 bytes long.
static void block(std::string& out, std::uint32_t type, std::string_view body) {
    if (body.size() > std::numeric_limits<std::uint32_t>::max() - 12)
        throw PcapngLimitError(fmt::format("a pcapng block of {} bytes does not fit its length field", body.size() + 12));
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    u32(out, type);
    u32(out, total);
    out.append(body);
    u32(out, total);
}

PcapngWriter PcapngWriter::header(const std::optional<std::string>& comment, const std::vector<Interface>& interfaces) {
    PcapngWriter writer;
    std::string section;
    u32(section, 0x1A2B'3C4D);
    u16(section, 1);
    u16(section, 0);
    u32(section, 0xFFFF'FFFF); // section length -1: unknown
    u32(section, 0xFFFF'FFFF);
    if (comment) option(section, 1, *comment, "section comment");
    endOfOptions(section);
    block(writer.data_, 0x0A0D'0D0A, section);

    for (const auto& interface : interfaces) {
        if (interface.linkType < 0 || interface.linkType > 0xFFFF)
            throw PcapngLimitError(fmt::format("link type {} of interface \"{}\" does not fit in 16 bits",
                                               interface.linkType, interface.name));
        std::string body;
        u16(body, static_cast<std::uint16_t>(interface.linkType));
        u16(body, 0);
        u32(body, snapLength);
        option(body, 2, interface.name, "interface name");
        if (interface.description) option(body, 3, *interface.description, "interface description");
        option(body, 9, std::string_view("\x09", 1), "time resolution"); // 10^-9 s
        endOfOptions(body);
        block(writer.data_, 1, body);
    }
    writer.interfaces_ = interfaces.size();
    return writer;
}

void PcapngWriter::append(std::int64_t interface, std::uint64_t timestamp, std::int64_t originalLength,
                          std::string_view bytes) {
    if (interface < 0 || static_cast<std::uint64_t>(interface) >= interfaces_)
        throw PcapngLimitError(fmt::format("a packet names interface {} of {}", interface, interfaces_));
    if (originalLength < 0 || originalLength > std::numeric_limits<std::uint32_t>::max())
        throw PcapngLimitError(fmt::format("the original length {} does not fit in 32 bits", originalLength));
    // 20 bytes of fields, the data padded to 4, and the block's own 12.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() - 12 - 20 - 3)
        throw PcapngLimitError(fmt::format("a packet of {} bytes does not fit a pcapng block", bytes.size()));
    std::string body;
    body.reserve(20 + bytes.size() + 3);
    u32(body, static_cast<std::uint32_t>(interface));
    u32(body, static_cast<std::uint32_t>(timestamp >> 32));
    u32(body, static_cast<std::uint32_t>(timestamp & 0xFFFF'FFFF));
    u32(body, static_cast<std::uint32_t>(bytes.size()));
    u32(body, static_cast<std::uint32_t>(originalLength));
    body.append(bytes);
    pad(body);
    block(data_, 6, body);
}

void PcapngWriter::write(const std::filesystem::path& file) const { writeFileAtomically(file, data_); }

} // namespace veltrane
