/*
 * Opens a pcap or pcapng file through a mapping and walks its records in place, handing out views
 * of their bytes instead of copies. Opening notes the file's identity and reads the declared
 * interfaces first, because the packet walk relies on that list for link types, clocks and
 * offsets. One walk then serves both formats and carries the caller's body, and the damaged-time
 * search runs on top of it. A stop request is looked at during the long walks and the digest.
 * Since a file cut while mapped reads as zeros, results are handed back only after a last check of
 * the mapping.
 */
#include "capturefiles/CaptureFile.hpp"

#include "capturefiles/TimeOutliers.hpp"
#include "host/IsolatedText.hpp"
#include "host/ProcessRunner.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace veltrane {

// Private, so an error is built only by the named makers below. Those format the message before
// they move `file` into the error, as a moved-from string would leave the sentence without its
// name.
ImportError::ImportError(Kind kind, std::string file, std::string message, std::int64_t linkType, MACAddress client)
    : Error(std::move(message)), kind_(kind), file_(std::move(file)), linkType_(linkType), client_(client) {}

ImportError ImportError::notACapture(std::string file) {
    auto message = fmt::format("{} is not a pcap or pcapng file", isolated(file));
    return {Kind::notACapture, std::move(file), std::move(message)};
}

ImportError ImportError::tooManyInterfaces(std::string file, std::size_t most) {
    auto message = fmt::format("{} declares more than {} interfaces, more than a capture of Wi-Fi radios holds: it is "
                               "too large to read here",
                               isolated(file), most);
    return {Kind::tooManyInterfaces, std::move(file), std::move(message)};
}

ImportError ImportError::notWireless(std::string file, std::int64_t linkType) {
    auto message = fmt::format("{} holds {}, not 802.11: Veltrane reads a capture in monitor mode, with radiotap or "
                               "as plain 802.11",
                               isolated(file), linkTypeName(linkType));
    return {Kind::notWireless, std::move(file), std::move(message), linkType};
}

// With one type or none this hands over to the single-type maker, an empty list standing as link
// type 0. Past that test there are at least two entries, so `front()` at the end has something to
// return.
ImportError ImportError::notWireless(std::string file, const std::vector<std::int64_t>& linkTypes) {
    if (linkTypes.size() <= 1) return notWireless(std::move(file), linkTypes.empty() ? 0 : linkTypes.front());
    std::string names;
    for (std::size_t k = 0; k < linkTypes.size(); ++k) {
        // Joins the names as a sentence does: two give "a and b", three give "a, b and c". The
        // last entry is the one where k + 1 equals the size.
        if (k > 0) names += k + 1 == linkTypes.size() ? " and " : ", ";
        names += linkTypeName(linkTypes[k]);
    }
    auto message = fmt::format("{} holds {}, not 802.11: Veltrane reads a capture in monitor mode, with radiotap or "
                               "as plain 802.11",
                               isolated(file), names);
    return {Kind::notWireless, std::move(file), std::move(message), linkTypes.front()};
}

ImportError ImportError::noFrames(std::string file) {
    auto message = fmt::format("{} holds no frames", isolated(file));
    return {Kind::noFrames, std::move(file), std::move(message)};
}

// Passes link type 0 explicitly because `client` comes after it in the constructor. The client is
// kept as a value too, so that two such errors for different clients compare unequal.
ImportError ImportError::nothingKept(std::string file, MACAddress client) {
    auto message = fmt::format("{} holds no frame of {} and no beacon", isolated(file), client.description());
    return {Kind::nothingKept, std::move(file), std::move(message), 0, client};
}

ImportError ImportError::changed(std::string file) {
    auto message = fmt::format("{} has changed since it was read: open it again to import what it holds now", isolated(file));
    return {Kind::changed, std::move(file), std::move(message)};
}

ImportError ImportError::noSpace(std::string file, std::string needed, std::string free) {
    auto message = fmt::format("The client\u2019s frames of {} take {} on the disk of the recordings folder, which has "
                               "{} free: make room there and import again",
                               isolated(file), needed, free);
    return {Kind::noSpace, std::move(file), std::move(message)};
}

ImportError ImportError::copyUnreadable(std::string file, std::string reason) {
    auto message = fmt::format("The client\u2019s frames of {} could not be read back for decoding: {}", isolated(file), reason);
    return {Kind::copyUnreadable, std::move(file), std::move(message)};
}

void WalkControl::check() const {
    if (stop.stop_requested()) throw CancellationError();
}

// The stop is looked at even when no progress function is set, so a caller that only wants to
// cancel need not give one. A stopped walk throws before it reports once more.
void WalkControl::report(std::int64_t done, std::int64_t total) const {
    check();
    if (progress) progress(phase, done, total);
}

// A number without a word here is still a valid link type and is shown bare; nothing is refused on
// account of this list.
std::string linkTypeName(std::int64_t linkType) {
    const char* words = nullptr;
    switch (linkType) {
    case 1: words = "Ethernet"; break;
    case 105: words = "802.11"; break;
    case 119: words = "Prism"; break;
    case 127: words = "radiotap"; break;
    case 163: words = "AVS"; break;
    case 192: words = "PPI"; break;
    default: break;
    }
    if (!words) return fmt::format("link type {}", linkType);
    return fmt::format("link type {} ({})", linkType, words);
}

// Each byte gives exactly two digits, zero-padded: the bytes 0x0A 0xFF give "0aff". An empty
// digest gives an empty string.
std::string hexString(std::span<const std::uint8_t> digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (const auto byte : digest) text += fmt::format("{:02x}", byte);
    return text;
}

std::string_view rawValue(CaptureFile::Format format) {
    return format == CaptureFile::Format::pcap ? "pcap" : "pcapng";
}

// The inverse of `rawValue`: the two must keep the same words, or a format written by one is not
// recognised by the other. The match is exact, so "PCAP" gives none.
std::optional<CaptureFile::Format> captureFormatFromRaw(std::string_view text) {
    if (text == "pcap") return CaptureFile::Format::pcap;
    if (text == "pcapng") return CaptureFile::Format::pcapng;
    return std::nullopt;
}

namespace {

// Reads integers in the byte order of the section (pcapng) or file (pcap) at hand. Callers check
// every range before reading.
struct Reader {
    // The whole file, not one record: every offset passed to these methods counts from the start
    // of the file.
    std::string_view data;
    bool big = false;

    // The cast to unsigned matters where `char` is signed: a byte such as 0xD4 would otherwise
    // widen to a negative number and set the upper bits of the integers put together from it.
    std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(data[at]); }
    // The bytes 12 34 give 0x1234 when `big` is set and 0x3412 when it is not.
    std::uint16_t u16(std::size_t at) const {
        return big ? static_cast<std::uint16_t>(u8(at) << 8 | u8(at + 1))
                   : static_cast<std::uint16_t>(u8(at + 1) << 8 | u8(at));
    }
    std::uint32_t u32(std::size_t at) const {
        const std::uint32_t a = u8(at), b = u8(at + 1), c = u8(at + 2), d = u8(at + 3);
        return big ? a << 24 | b << 16 | c << 8 | d : d << 24 | c << 16 | b << 8 | a;
    }
    // Both halves are read in the section's byte order, and that order also decides which half is
    // the high one.
    std::uint64_t u64(std::size_t at) const {
        const std::uint64_t first = u32(at), second = u32(at + 4);
        return big ? first << 32 | second : second << 32 | first;
    }
};

// These four bytes read the same in both directions, so a section header is recognised before its
// byte order is known.
constexpr std::string_view sectionMagic{"\x0a\x0d\x0d\x0a", 4};

struct PcapHeader {
    bool little = true;
    bool nanoseconds = false;
    CaptureFile::Interface interface{};
};

// None when the data is shorter than the 24-byte file header or its first four bytes are no known
// magic. The magic settles two things at once: the byte order of everything after it, and whether
// fractions count micro- or nanoseconds.
std::optional<PcapHeader> readPcapHeader(std::string_view data) {
    if (data.size() < 24) return std::nullopt;
    PcapHeader header;
    const auto magic = data.substr(0, 4);
    if (magic == "\xd4\xc3\xb2\xa1") header = {true, false, {}};
    else if (magic == "\x4d\x3c\xb2\xa1") header = {true, true, {}};
    else if (magic == "\xa1\xb2\xc3\xd4") header = {false, false, {}};
    else if (magic == "\xa1\xb2\x3c\x4d") header = {false, true, {}};
    else return std::nullopt;
    const Reader r{data, !header.little};
    // The low 16 bits are the link type. With bit 26 set, 0x24000069 gives link type 105 with an
    // FCS and 0x04000069 gives 105 without one. Plain 0x00000069 leaves `holdsFCS` empty, which
    // means unknown, not false.
    const std::uint32_t field = r.u32(20);
    header.interface.linkType = field & 0xFFFF;
    // Bit 26 says the top four bits hold the FCS length.
    if (field & 0x0400'0000u) header.interface.holdsFCS = field >= 0x1000'0000u;
    header.interface.ticks = header.nanoseconds ? 1'000'000'000 : 1'000'000;
    return header;
}

// One block as the walk meets it: its type, where it starts, its total length, its section's order.
struct Block {
    // Read in the section's own byte order, so it compares directly with constants such as 6 or
    // 0x0A0D0D0A.
    std::uint32_t type = 0;
    std::size_t at = 0;
    std::size_t length = 0;
    Reader reader{};
};

// Looks at a walk's control every so many packets or bytes, and once more at its end.
class Pacer {
public:
    // Holds the control by reference: the control must outlive the pacer.
    Pacer(const WalkControl& control, std::size_t total) : control_(control), total_(static_cast<std::int64_t>(total)) {}
    void at(std::size_t offset) {
        const auto done = static_cast<std::int64_t>(offset);
        // Whichever limit is reached first brings a look: many tiny packets reach the count, a few
        // large ones the bytes. Both counters restart then, so the next look is measured from this
        // one.
        if (++count_ < WalkControl::checkPackets && done - last_ < WalkControl::checkBytes) return;
        count_ = 0;
        last_ = done;
        control_.report(done, total_);
    }
    // Reports the full size, so progress ends at its total even for a file too small to reach
    // either limit. It can still throw when a stop came in late.
    void end() const { control_.report(total_, total_); }

private:
    const WalkControl& control_;
    std::int64_t total_;
    std::int64_t count_ = 0;
    std::int64_t last_ = 0;
};

// Walks the blocks, each section in its own byte order; true when it stopped before the end.
template <typename OnBlock>
bool walkBlocks(std::string_view data, Pacer& pacer, OnBlock&& onBlock) {
    Reader reader{data, false};
    // `at` never passes the end, since a block is accepted only when it fits in what is left; the
    // unsigned subtraction in the loop's condition therefore cannot wrap. Twelve bytes are the
    // smallest block: type, length and the trailing length.
    std::size_t at = 0;
    while (data.size() - at >= 12) {
        pacer.at(at);
        // Must come before the length is read, as a new section may change the byte order and its
        // own length is already written in the new one. Blocks of other types keep the order of
        // the section they lie in.
        if (data.substr(at, 4) == sectionMagic) reader.big = data.substr(at + 8, 4) != "\x4d\x3c\x2b\x1a";
        const std::uint32_t length = reader.u32(at + 4);
        // A length of 0 would keep the loop at the same place for ever, and one past the end would
        // let the callback read outside the mapping. Nothing after a bad length can be located, so
        // the walk ends here.
        if (length < 12 || length % 4 != 0 || length > data.size() - at) return true;
        // Blocks lie a frame apart, too far for the hardware to guess: ask for the next one's
        // headers while this one is read.
        if (data.size() - at - length > 128) {
            __builtin_prefetch(data.data() + at + length);
            __builtin_prefetch(data.data() + at + length + 64);
        }
        onBlock(Block{reader.u32(at), at, length, reader});
        at += length;
    }
    // One to eleven bytes left over are too few for a block and count as a cut.
    return at != data.size();
}

// The option value's text up to its first zero byte, repaired; empty counts as none.
std::optional<std::string> optionText(std::string_view value) {
    // Without a zero byte `find` gives npos, and `substr` then takes the whole value.
    const auto text = repairedUTF8(value.substr(0, value.find('\0')));
    if (text.empty()) return std::nullopt;
    return text;
}

// Walks the options that start `from` bytes into the block and gives each one's code, its value
// and the value's offset in the file. The offset lets a callback read integers through the block's
// reader, in the right byte order. Option code 0 ends the list, and so does a value that would run
// into the trailing length.
template <typename OnOption>
void readOptions(const Block& block, std::size_t from, OnOption&& onOption) {
    const std::size_t end = block.at + block.length - 4; // the trailing length field
    std::size_t at = block.at + from;
    // The first test keeps the unsigned subtraction from wrapping to a huge remainder if `at` lies
    // past `end`.
    while (at <= end && end - at >= 4) {
        const std::uint16_t code = block.reader.u16(at), length = block.reader.u16(at + 2);
        if (code == 0 || length > end - at - 4) return;
        onOption(code, block.reader.data.substr(at + 4, length), at + 4);
        // Values are padded to four bytes: one of length 5 takes 8, so the next option starts 12
        // bytes after this one.
        at += 4 + (static_cast<std::size_t>(length) + 3) / 4 * 4;
    }
}

// The top bit selects the base: 6 means 10^6 ticks per second, 0x8A means 2^10 = 1024. Ten to the
// 19th is the largest power of ten that fits in 64 bits. Exponents beyond the limits fall back to
// microseconds, so the result is never 0, by which the conversions below divide.
std::uint64_t ticksOf(std::uint8_t resolution) {
    const unsigned e = resolution & 0x7F;
    if (!(resolution & 0x80)) {
        if (e > 19) return 1'000'000;
        std::uint64_t ticks = 1;
        for (unsigned i = 0; i < e; ++i) ticks *= 10;
        return ticks;
    }
    if (e > 62) return 1'000'000;
    return std::uint64_t{1} << e;
}

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// (offset + v ÷ t) × 10^9 + (v mod t) × 10^9 ÷ t; any overflow gives the largest value.
std::int64_t nanosecondsOf(std::uint64_t v, std::uint64_t ticks, std::int64_t offset) {
    const std::uint64_t whole = v / ticks;
    // Only one tick per second can give more whole seconds than int64 holds; the cast without this
    // test would turn them negative.
    const auto seconds = whole > static_cast<std::uint64_t>(largest) ? largest : static_cast<std::int64_t>(whole);
    const auto fraction =
        static_cast<std::int64_t>(static_cast<unsigned __int128>(v % ticks) * 1'000'000'000u / ticks);
    std::int64_t sum = 0, scaled = 0, result = 0;
    if (__builtin_add_overflow(offset, seconds, &sum) || __builtin_mul_overflow(sum, std::int64_t{1'000'000'000}, &scaled) ||
        __builtin_add_overflow(scaled, fraction, &result))
        return largest;
    return result;
}

// The same time as a double, which has room for dates that `nanosecondsOf` can only give as its
// largest value. Messages can thus name the date that the file declares.
double secondsOf(std::uint64_t v, std::uint64_t ticks, std::int64_t offset) {
    return static_cast<double>(offset) + static_cast<double>(v / ticks) +
           static_cast<double>(v % ticks) / static_cast<double>(ticks);
}

// 1990-01-01: a time read as nanoseconds before this is no likelier than the microseconds declared.
constexpr std::int64_t plausibleFrom = std::int64_t{631'152'000} * 1'000'000'000;

// A recording holds times from 1970 to the end of 32-bit seconds.
bool recordable(std::int64_t nanoseconds) {
    return nanoseconds >= 0 && nanoseconds / 1'000'000'000 <= std::int64_t{0xFFFF'FFFF};
}

} // namespace

CaptureFile CaptureFile::init(const std::filesystem::path& url, const WalkControl& control) {
    CaptureFile file;
    file.url_ = url;
    file.file_ = MappedFile::openPicked(url);
    // Taken from the opened file before its headers are read: this is what `checkUnchanged`
    // compares with later.
    file.opened_ = file.file_.identity();
    try {
        file.readHeaders(control.in(ImportPhase::opening));
    } catch (const ImportError&) {
        file.file_.check(); // a header read as zeros is a file cut while it was read
        throw;
    }
    // Needed after a reading without errors as well: a cut can shorten the list of interfaces and
    // raise nothing.
    file.file_.check();
    return file;
}

// Fills `format_`, `interfaces_` and, for pcapng, `tool_`. A pcapng file is walked to its end,
// because an interface may be declared anywhere in it and a later section may declare more.
void CaptureFile::readHeaders(const WalkControl& control) {
    const auto data = file_.bytes();
    if (data.size() < 24) throw ImportError::notACapture(name());
    if (data.substr(0, 4) == sectionMagic) {
        format_ = Format::pcapng;
        Pacer pacer(control, data.size());
        // Interface numbers start again at 0 in each section, while `interfaces_` runs through the
        // whole file. If the first section declares two, interface 0 of the second is entry 2.
        // `walkPackets` counts in the same way, and the two must agree.
        std::size_t base = 0;
        std::vector<bool> timed; // per interface: its first packet's time was looked at
        // The result is not used: a file whose tail is cut or malformed still opens with the
        // interfaces met before it, and `forEachPacket` tells its caller about the early stop.
        walkBlocks(data, pacer, [&](const Block& block) {
            if (block.type == 0x0A0D'0D0Au) base = interfaces_.size();
            if ((block.type == 6 || block.type == 2) && block.length >= 32) {
                // A tool that writes nanoseconds but declares none gives dates tens of thousands
                // of years on; its first packet tells.
                const Reader& r = block.reader;
                // Packet blocks of type 6 hold a 32-bit interface number, the older type 2 a
                // 16-bit one.
                const std::size_t index = base + (block.type == 6 ? r.u32(block.at + 8) : r.u16(block.at + 8));
                // Testing against the declared interfaces first also bounds `timed`: the number
                // comes from the file and could otherwise ask for billions of entries.
                if (index < interfaces_.size() && (index >= timed.size() || !timed[index])) {
                    if (timed.size() <= index) timed.resize(index + 1, false);
                    timed[index] = true;
                    auto& interface = interfaces_[index];
                    const std::uint64_t v = static_cast<std::uint64_t>(r.u32(block.at + 12)) << 32 | r.u32(block.at + 16);
                    const auto asNanoseconds = nanosecondsOf(v, 1'000'000'000, interface.offset);
                    // Take 1,700,000,000 seconds written in nanoseconds, v = 1.7 × 10^18. Read as
                    // microseconds it overflows and is not recordable; read as nanoseconds it is
                    // recordable and later than 1990, so the clock is switched. Every condition
                    // must hold: a resolution other than microseconds, or a date that is already
                    // in range, is left as declared.
                    if (interface.ticks == 1'000'000 && !recordable(nanosecondsOf(v, interface.ticks, interface.offset)) &&
                        recordable(asNanoseconds) && asNanoseconds >= plausibleFrom) {
                        // Has to be computed before `ticks` is overwritten, or it would give the
                        // corrected time instead of the declared one.
                        interface.declaredSeconds = secondsOf(v, interface.ticks, interface.offset);
                        interface.ticks = 1'000'000'000;
                        interface.readAsNanoseconds = true;
                    }
                }
                return;
            }
            // A section's options start after 24 fixed bytes; 32 leaves room for one option's
            // header and the trailing length. Option 4 names the writing application, and the
            // first section that gives a usable name keeps it.
            if (block.type == 0x0A0D'0D0Au && block.length >= 32) {
                readOptions(block, 24, [&](std::uint16_t code, std::string_view value, std::size_t) {
                    if (code == 4 && !tool_) tool_ = optionText(value);
                });
            } else if (block.type == 1) {
                // Tested before the entry is added, so 256 interfaces pass and the 257th is
                // refused. The throw leaves the walk at once, without reading the rest of the
                // file.
                if (interfaces_.size() == mostInterfaces) throw ImportError::tooManyInterfaces(name(), mostInterfaces);
                Interface interface;
                interface.linkType = block.reader.u16(block.at + 8);
                if (block.length >= 24)
                    readOptions(block, 16, [&](std::uint16_t code, std::string_view value, std::size_t at) {
                        // Option 2 is the name, 9 the clock's resolution, 13 the FCS length and 14
                        // the offset in seconds. An absent option leaves the default:
                        // microseconds, no offset, FCS unknown. An FCS length of 0 is different
                        // from an absent one, as it states that there is none. The size tests keep
                        // an empty or short value from being read past its end.
                        if (code == 2) interface.name = optionText(value);
                        else if (code == 9 && !value.empty())
                            interface.ticks = ticksOf(static_cast<std::uint8_t>(value[0]));
                        else if (code == 13 && !value.empty())
                            interface.holdsFCS = value[0] != '\0';
                        else if (code == 14 && value.size() >= 8)
                            interface.offset = static_cast<std::int64_t>(block.reader.u64(at));
                    });
                interfaces_.push_back(std::move(interface));
            }
        });
        pacer.end();
        return;
    }
    // Not a section header, so the file is pcap or nothing known. A pcap file has exactly one
    // interface, which is why its packets keep interface 0.
    const auto header = readPcapHeader(data);
    if (!header) throw ImportError::notACapture(name());
    format_ = Format::pcap;
    interfaces_ = {header->interface};
}

// Shared by both formats. `body` is a template parameter, so the per-packet call can be inlined
// here; only `forEachPacket` pays for a `std::function`. True means that the walk ended before the
// end of the data.
template <typename Body>
bool CaptureFile::walkPackets(Body&& body, const WalkControl& control) const {
    const auto data = file_.bytes();
    Pacer pacer(control, data.size());
    const auto view = [&](std::size_t at, std::size_t size) {
        return ByteView(reinterpret_cast<const std::uint8_t*>(data.data()) + at, size);
    };
    if (format_ == Format::pcap) {
        const auto header = readPcapHeader(data);
        if (!header) return true; // cannot happen for an opened file
        const Reader r{data, !header->little};
        // Brings a record's fraction to nanoseconds, whichever unit the magic declared.
        const std::int64_t multiplier = header->nanoseconds ? 1 : 1'000;
        std::size_t at = 24;
        while (at < data.size()) {
            pacer.at(at);
            // Too little left for a 16-byte record header. This test comes first so that the
            // subtraction of 16 below cannot wrap.
            if (data.size() - at < 16) return true;
            const std::uint32_t captured = r.u32(at + 8), original = r.u32(at + 12);
            if (data.size() - at - 16 < captured) return true;
            if (data.size() - at - 16 - captured > 128) __builtin_prefetch(data.data() + at + 16 + captured);
            Packet packet;
            const std::uint32_t fraction = r.u32(at + 4);
            // The recordings' reader refuses a fraction of a second or more; here the record is
            // read, its time counted as damaged.
            packet.fractionTooLarge = static_cast<std::int64_t>(fraction) * multiplier >= 1'000'000'000;
            // Cannot overflow: 32-bit seconds times 10^9 stay under 4.3 × 10^18 and the largest
            // fraction adds about 4.3 × 10^12, well inside int64.
            packet.nanoseconds = static_cast<std::int64_t>(r.u32(at)) * 1'000'000'000 +
                                 static_cast<std::int64_t>(fraction) * multiplier;
            packet.seconds = static_cast<double>(packet.nanoseconds) / 1e9;
            // A record may state an original length below what it holds; raised here, it cannot
            // make a packet look longer than its own original.
            packet.originalLength = std::max(original, captured);
            packet.bytes = view(at + 16, captured);
            body(packet);
            at += 16 + captured;
        }
        pacer.end();
        return false;
    }
    // `seen` counts interface blocks exactly as `readHeaders` stored them, so `base` is the entry
    // of this section's interface 0.
    std::size_t seen = 0, base = 0;
    const bool stopped = walkBlocks(data, pacer, [&](const Block& block) {
        if (block.type == 0x0A0D'0D0Au) {
            base = seen;
            return;
        }
        if (block.type == 1) {
            ++seen;
            return;
        }
        if (block.type != 6 && block.type != 2) return;
        if (block.length < 8 + 20 + 4) return;
        const Reader& r = block.reader;
        const std::size_t number = block.type == 6 ? r.u32(block.at + 8) : r.u16(block.at + 8);
        const std::size_t index = base + number;
        // The number is unknown, or its interface is declared only in a later section. Without a
        // clock or link type the packet cannot be read, so the block is passed over.
        if (index >= interfaces_.size()) return;
        const std::uint32_t captured = r.u32(block.at + 20), original = r.u32(block.at + 24);
        // 28 bytes stand before the packet and the trailing length takes 4. The block is at least
        // 32 long by now, so the subtraction cannot wrap; padding may leave more room than the
        // packet uses.
        if (captured > block.length - 4 - 28) return;
        const auto& interface = interfaces_[index];
        Packet packet;
        packet.interface = static_cast<std::int64_t>(index);
        // The high word comes first in either byte order; only the bytes within each word follow
        // the section.
        const std::uint64_t v = static_cast<std::uint64_t>(r.u32(block.at + 12)) << 32 | r.u32(block.at + 16);
        packet.nanoseconds = nanosecondsOf(v, interface.ticks, interface.offset);
        packet.seconds = secondsOf(v, interface.ticks, interface.offset);
        packet.originalLength = std::max(original, captured);
        packet.bytes = view(block.at + 28, captured);
        body(packet);
    });
    if (!stopped) pacer.end();
    return stopped;
}

bool CaptureFile::forEachPacket(const std::function<void(const Packet&)>& body, const WalkControl& control) const {
    const bool stopped = walkPackets([&](const Packet& packet) {
        // From a cut on, the mapping reads as zeros: no packet of those reaches the body, unless
        // the cut lies in the file's last page (which the check after the walk tells). A cut while
        // the body runs shows at the next packet.
        if (file_.changed()) file_.check();
        body(packet);
    }, control);
    // In a pcapng file, zeros read as a block of length 0 and end the walk without another packet.
    // Only this check then tells a cut file from a malformed one.
    file_.check();
    return stopped;
}

namespace {
// 4 MiB.
constexpr std::size_t digestPiece = std::size_t{4} << 20;
// Frees the context on every way out of `sha256`, including a stop or a failed step.
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
} // namespace

std::string CaptureFile::sha256(const WalkControl& control) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    const auto bytes = data();
    const auto fail = [&] { return Error("the SHA-256 of " + name() + " could not be computed"); };
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw fail();
    // A slow mount reads a few MiB in a while: the stop is looked at between them.
    const auto total = static_cast<std::int64_t>(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        // Throws once stopped, so at most one more piece is read after a stop request.
        control.report(static_cast<std::int64_t>(at), total);
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, digestPiece);
        if (EVP_DigestUpdate(context.get(), bytes.data() + at, piece) != 1) throw fail();
        at += piece;
        // Zeros from a cut may already have gone into the digest; the throw discards it along with
        // the context.
        if (file_.changed()) file_.check();
    }
    control.report(total, total);
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) throw fail();
    file_.check();
    // `length` is set by the final step: 32 for SHA-256, which gives 64 characters. The array is
    // larger, so the span must stop there.
    return hexString(std::span<const std::uint8_t>(digest.data(), length));
}

// Looks in two places, since neither alone is enough. A file replaced by a rename leaves the
// mapping on the old, unchanged one, and only the path shows the new identity; a rewrite in place
// shows behind the mapping as well.
void CaptureFile::checkUnchanged() const {
    const auto now = file_.identityNow();
    const auto there = MappedFile::identityAt(url_);
    bool cut = false;
    try {
        file_.check();
    } catch (const FileError&) {
        cut = true;
    }
    // An identity missing behind the mapping is no proof of a change and is let through, but one
    // missing at the path means that the file is gone or cannot be looked up there.
    if (cut || (now && !(*now == opened_)) || !there || !(*there == opened_)) throw ImportError::changed(name());
}

std::vector<std::int64_t> CaptureFile::timeOutliers(const WalkControl& control) const {
    // Each interface keeps its own clock: two of them days apart are no damage.
    std::vector<TimeOutliers::Finder> finders(std::max<std::size_t>(interfaces_.size(), 1));
    std::vector<std::int64_t> outliers;
    std::int64_t position = 0;
    forEachPacket([&](const Packet& packet) {
        // Counts every packet, damaged or not, because callers match these positions against their
        // own count of the same walk.
        const auto at = position++;
        // Already known as damaged, and kept from the finder so that its time is not compared with
        // those around it.
        if (packet.fractionTooLarge) {
            outliers.push_back(at);
            return;
        }
        const auto index = static_cast<std::size_t>(packet.interface);
        finders[index < finders.size() ? index : 0].add(packet.seconds, at);
    }, control);
    for (auto& finder : finders) {
        const auto found = finder.finish();
        outliers.insert(outliers.end(), found.begin(), found.end());
    }
    // The list is grouped by interface at this point. The inventory goes through it with a single
    // forward iterator and would miss entries that are out of order.
    std::sort(outliers.begin(), outliers.end());
    return outliers;
}

} // namespace veltrane
