/*
 * Assembles capture files in memory, in the pcap and pcapng formats, and writes them to disk.
 * PcapWriter gathers records and puts the file header in front when the bytes are asked for.
 * PcapngWriter appends finished blocks in call order: a section comes first, then its interfaces,
 * then packets that refer to them. The timestamp resolutions noted as interfaces are added later
 * turn packet times into file units. Both writers take their integer byte order from a setting,
 * which pcapng may change with a new section.
 */
#include "Capture.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace veltrane::testkit {

Timestamp Timestamp::fromSeconds(double seconds)
{
    // Rounding down keeps the nanoseconds non-negative for times before zero: -0.25 becomes -1 s
    // and 750,000,000 ns.
    auto whole = static_cast<std::int64_t>(std::floor(seconds));
    auto nanos = static_cast<std::int64_t>(std::llround((seconds - static_cast<double>(whole)) * 1e9));
    // Rounding can reach a full second, as with 1.9999999999, which must carry to 2 s and 0 ns.
    if (nanos >= 1'000'000'000) {
        ++whole;
        nanos -= 1'000'000'000;
    }
    return {whole, static_cast<std::uint32_t>(nanos)};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only then,
    // besides a failed open.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PcapWriter::PcapWriter(Options options) : options_(options) {}

Bytes PcapWriter::header() const
{
    bool big = options_.byteOrder == ByteOrder::big;
    ByteWriter w;
    // The magic number tells a reader both the byte order and whether fractions are nanoseconds or
    // microseconds. Version 2.4 and two zero fields follow, 24 bytes in all.
    w.u32(options_.nanosecond ? 0xA1B23C4Du : 0xA1B2C3D4u, big)
        .u16(2, big)
        .u16(4, big)
        .u32(0, big)
        .u32(0, big)
        .u32(options_.snaplen, big)
        .u32(static_cast<std::uint32_t>(options_.linkType), big);
    return w.take();
}

PcapWriter& PcapWriter::add(Timestamp time, std::string_view data, std::optional<std::uint32_t> originalLength)
{
    bool big = options_.byteOrder == ByteOrder::big;
    // Data is cut to the snap length, while the original length defaults to the uncut size: 100
    // bytes with a snap length of 64 are recorded as 64 captured, 100 original.
    auto captured = data.substr(0, options_.snaplen);
    // Microsecond files drop the remainder: 1,999 ns becomes 1.
    std::uint32_t fraction = options_.nanosecond ? time.nanoseconds : time.nanoseconds / 1000;
    // The gathered records move into the writer and back, so adding a packet does not copy the
    // earlier ones.
    ByteWriter w(std::move(records_));
    w.u32(static_cast<std::uint32_t>(time.seconds), big)
        .u32(fraction, big)
        .u32(static_cast<std::uint32_t>(captured.size()), big)
        .u32(originalLength.value_or(static_cast<std::uint32_t>(data.size())), big)
        .bytes(captured);
    records_ = w.take();
    return *this;
}

Bytes PcapWriter::bytes() const { return header() + records_; }

// The qualifier is needed because this member hides the free function of the same name.
void PcapWriter::writeFile(const std::filesystem::path& path) const { testkit::writeFile(path, bytes()); }

Bytes TimedRecords::pcap(double origin) const {
    // Sorts a copy, so the stored order stays as it was; the stable sort keeps records with equal
    // times in the order they were added.
    auto sorted = records_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    PcapWriter writer;
    for (const auto& [at, packet] : sorted) writer.add(origin + at, packet);
    return writer.bytes();
}

PcapngWriter::PcapngWriter(ByteOrder byteOrder) : PcapngWriter(byteOrder, std::nullopt) {}

PcapngWriter::PcapngWriter(ByteOrder byteOrder, std::optional<Bytes> userApplication)
{
    // Opening a section here puts a section header ahead of whatever block is added next.
    section(byteOrder, std::move(userApplication));
}

PcapngWriter& PcapngWriter::section(ByteOrder byteOrder, std::optional<Bytes> userApplication)
{
    bigEndian_ = byteOrder == ByteOrder::big;
    // Interface numbers restart at 0 in a section, while resolutions_ keeps growing. After a
    // section with two interfaces the base is 2, so interface 0 of the new section uses
    // resolutions_[2].
    sectionBase_ = resolutions_.size();
    ByteWriter shb;
    // The section length is all ones, meaning unspecified, which reads the same in either byte
    // order.
    shb.u32(0x1A2B3C4Du, bigEndian_).u16(1, bigEndian_).u16(0, bigEndian_).u64le(0xFFFF'FFFF'FFFF'FFFFull);
    if (userApplication) {
        // The option's length excludes its padding; a zero code with zero length closes the option
        // list.
        shb.u16(4, bigEndian_).u16(static_cast<std::uint16_t>(userApplication->size()), bigEndian_);
        shb.bytes(*userApplication).align(4);
        shb.u16(0, bigEndian_).u16(0, bigEndian_);
    }
    blocks_ += block(0x0A0D0D0Au, shb.data());
    return *this;
}

std::uint32_t PcapngWriter::addInterface(const PcapngInterface& interface)
{
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(interface.linkType), bigEndian_).u16(0, bigEndian_).u32(interface.snaplen, bigEndian_);
    bool options = false;
    // Writes code, unpadded length and value, then pads to four bytes. The fixed part before the
    // options is 8 bytes long, so aligning the whole body also aligns each option.
    const auto option = [&](std::uint16_t code, std::string_view value) {
        w.u16(code, bigEndian_).u16(static_cast<std::uint16_t>(value.size()), bigEndian_).bytes(value).align(4);
        options = true;
    };
    if (interface.name) option(2, *interface.name);
    if (interface.tsresol) option(9, Bytes(1, static_cast<char>(*interface.tsresol)));
    if (interface.fcslen) option(13, Bytes(1, static_cast<char>(*interface.fcslen)));
    // The offset is a 64-bit integer in the section's byte order, unlike the one-byte values
    // above.
    if (interface.tsoffset) {
        ByteWriter value;
        if (bigEndian_)
            value.u64be(static_cast<std::uint64_t>(*interface.tsoffset));
        else
            value.u64le(static_cast<std::uint64_t>(*interface.tsoffset));
        option(14, value.data());
    }
    // The end marker is written only after at least one option; otherwise the body stops after its
    // fixed part.
    if (options)
        w.u16(0, bigEndian_).u16(0, bigEndian_);
    blocks_ += block(1, w.data());
    // Without a stated resolution the format means microseconds, hence 6. The entry is needed even
    // then, because packet times look it up by interface number.
    resolutions_.push_back(interface.tsresol.value_or(6));
    return static_cast<std::uint32_t>(resolutions_.size() - 1 - sectionBase_);
}

// This block type carries neither an interface number nor a time, so no interface lookup takes
// place.
PcapngWriter& PcapngWriter::addSimple(std::string_view data)
{
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(data.size()), bigEndian_).bytes(data);
    blocks_ += block(3, w.data());
    return *this;
}

// Differs from add in its block type and in a 16-bit interface number followed by a 16-bit zero,
// where add writes one 32-bit number.
PcapngWriter& PcapngWriter::addObsolete(std::uint32_t interfaceId, Timestamp time, std::string_view data,
                                        std::optional<std::uint32_t> originalLength)
{
    std::uint64_t units = unitsFor(interfaceId, time);
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(interfaceId), bigEndian_)
        .u16(0, bigEndian_)
        .u32(static_cast<std::uint32_t>(units >> 32), bigEndian_)
        .u32(static_cast<std::uint32_t>(units & 0xFFFF'FFFF), bigEndian_)
        .u32(static_cast<std::uint32_t>(data.size()), bigEndian_)
        .u32(originalLength.value_or(static_cast<std::uint32_t>(data.size())), bigEndian_)
        .bytes(data);
    blocks_ += block(2, w.data());
    return *this;
}

PcapngWriter& PcapngWriter::addBlock(std::uint32_t type, std::string_view body)
{
    blocks_ += block(type, body);
    return *this;
}

// Takes the timestamp already in file units and does not check the interface number, so a packet
// may name an interface that was not added.
PcapngWriter& PcapngWriter::addRaw(std::uint32_t interfaceId, std::uint64_t units, std::string_view data,
                                   std::optional<std::uint32_t> originalLength)
{
    ByteWriter w;
    w.u32(interfaceId, bigEndian_)
        .u32(static_cast<std::uint32_t>(units >> 32), bigEndian_)
        .u32(static_cast<std::uint32_t>(units & 0xFFFF'FFFF), bigEndian_)
        .u32(static_cast<std::uint32_t>(data.size()), bigEndian_)
        .u32(originalLength.value_or(static_cast<std::uint32_t>(data.size())), bigEndian_)
        .bytes(data);
    blocks_ += block(6, w.data());
    return *this;
}

Bytes PcapngWriter::block(std::uint32_t type, std::string_view body) const
{
    ByteWriter padded{Bytes(body)};
    padded.align(4);
    // The 12 bytes are the type and the length, which stands at both ends. A 5-byte body is padded
    // to 8 and gives a total of 20.
    auto total = static_cast<std::uint32_t>(padded.size() + 12);
    ByteWriter w;
    w.u32(type, bigEndian_).u32(total, bigEndian_).bytes(padded.data()).u32(total, bigEndian_);
    return w.take();
}

std::uint32_t PcapngWriter::addInterface(LinkType linkType, std::optional<std::uint8_t> tsresol, std::uint32_t snaplen)
{
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(linkType), bigEndian_).u16(0, bigEndian_).u32(snaplen, bigEndian_);
    if (tsresol) {
        w.u16(9, bigEndian_).u16(1, bigEndian_).u8(*tsresol).align(4);
        w.u16(0, bigEndian_).u16(0, bigEndian_); // opt_endofopt
    }
    blocks_ += block(1, w.data());
    resolutions_.push_back(tsresol.value_or(6));
    return static_cast<std::uint32_t>(resolutions_.size() - 1 - sectionBase_);
}

static std::uint64_t unitsOf(Timestamp time, std::uint8_t tsresol)
{
    unsigned exponent = tsresol & 0x7F;
    // The high bit selects powers of two: 0x8A means 1024 units per second, so 500,000,000 ns
    // becomes 512. This branch rounds the fraction to the nearest unit.
    if (tsresol & 0x80) {
        long double perSecond = std::ldexp(1.0L, static_cast<int>(exponent));
        return static_cast<std::uint64_t>(time.seconds) * static_cast<std::uint64_t>(perSecond)
            + static_cast<std::uint64_t>(std::llround(time.nanoseconds * perSecond / 1e9L));
    }
    std::uint64_t perSecond = 1;
    for (unsigned i = 0; i < exponent; ++i)
        perSecond *= 10;
    // The split at 9 keeps the integer quotient from being zero. With exponent 6, 1,500 ns is
    // divided by 1000 and truncated to 1; with 12 it is multiplied by 1000.
    std::uint64_t fraction = exponent >= 9 ? std::uint64_t{time.nanoseconds} * (perSecond / 1'000'000'000)
                                           : time.nanoseconds / (1'000'000'000 / perSecond);
    return static_cast<std::uint64_t>(time.seconds) * perSecond + fraction;
}

PcapngWriter& PcapngWriter::add(std::uint32_t interfaceId, Timestamp time, std::string_view data,
                                std::optional<std::uint32_t> originalLength)
{
    // Comes before any output, so an unknown interface throws with the blocks unchanged.
    std::uint64_t units = unitsFor(interfaceId, time);
    ByteWriter w;
    w.u32(interfaceId, bigEndian_)
        .u32(static_cast<std::uint32_t>(units >> 32), bigEndian_)
        .u32(static_cast<std::uint32_t>(units & 0xFFFF'FFFF), bigEndian_)
        .u32(static_cast<std::uint32_t>(data.size()), bigEndian_)
        .u32(originalLength.value_or(static_cast<std::uint32_t>(data.size())), bigEndian_)
        .bytes(data);
    blocks_ += block(6, w.data());
    return *this;
}

std::uint64_t PcapngWriter::unitsFor(std::uint32_t interfaceId, Timestamp time) const
{
    // Only interfaces of the current section count: those of an earlier section must be added
    // again after a new one starts.
    if (sectionBase_ + interfaceId >= resolutions_.size())
        throw std::out_of_range("pcapng packet on an interface that was not added");
    return unitsOf(time, resolutions_[sectionBase_ + interfaceId]);
}

Bytes PcapngWriter::bytes() const { return blocks_; }

void PcapngWriter::writeFile(const std::filesystem::path& path) const { testkit::writeFile(path, bytes()); }

} // namespace veltrane::testkit
