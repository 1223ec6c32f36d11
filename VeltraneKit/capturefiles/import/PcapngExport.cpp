#include "capturefiles/import/PcapngExport.hpp"

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "capturefiles/PcapFile.hpp"
#include "capturefiles/PcapngWriter.hpp"
#include "capturefiles/Truncation.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

namespace veltrane::SessionExport {

namespace {

bool badFCS(std::string_view data) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const auto header = PacketHeader::read(bytes, PacketHeader::radiotapLinkType);
    return header.flags && (*header.flags & PacketHeader::badFCSFlag);
}

// Six decimals with the typographic minus; the dash when not finite.
std::string seconds(double x) {
    if (!std::isfinite(x)) return "\u2013";
    auto text = fmt::format("{:.6f}", x);
    std::string out;
    for (const char c : text) out += c == '-' ? std::string("\u2212") : std::string(1, c);
    return out;
}

// The record's time less the clock offset at it, in nanoseconds. An offset that is not finite or
// out of range counts as none, and a time that would fall before 1970 is written as 0 rather than
// wrapped into the far future.
std::uint64_t timestamp(std::int64_t nanoseconds, const ClockModel& clock) {
    double shift = 0;
    if (const auto offset = clock.offsetAtSensorTime(static_cast<double>(nanoseconds) / 1e9)) {
        const double scaled = std::round(*offset * 1e9); // halves away from zero
        if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e18) shift = scaled;
    }
    const auto shifted = static_cast<long double>(nanoseconds) - static_cast<long double>(shift);
    if (shifted <= 0) return 0;
    return static_cast<std::uint64_t>(shifted);
}

// Blocks are handed on once this many bytes wait: what the writer holds stays within it and one
// block.
constexpr std::size_t piece = std::size_t{1} << 20;

// The bytes of a frame that go into the pcapng; none when the frame is left out.
std::optional<std::size_t> keptBytes(const PcapFile::RecordView& record) {
    const ByteView data(reinterpret_cast<const std::uint8_t*>(record.data.data()), record.data.size());
    const auto keep = Truncation::keep(data, record.originalLength, badFCS(record.data));
    if (!keep) return std::nullopt;
    return std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(*keep, 0)), record.data.size());
}

// An Enhanced Packet Block: 32 bytes and the kept bytes padded to 4.
std::uint64_t blockSize(std::size_t kept) { return 32 + (std::uint64_t{kept} + 3) / 4 * 4; }

} // namespace

struct PcapngContent::Recording {
    // One radio's recorded file, mapped; one of 0 bytes is not mapped and has no records.
    struct File {
        std::filesystem::path path{};
        MappedFile mapped{};
        PcapFile::HeaderFormat format{};
        std::size_t records = 0; // whole records
        std::size_t end = 0;     // just past the last of them
        // Empty when the records are in time order, as the sensor writes them. Else each record's
        // offset, in file order, and the records' indices in time order, equal times in file order.
        std::vector<std::size_t> offsets{};
        std::vector<std::size_t> order{};
        // What of it goes into the pcapng, to tell a file that changed between the two readings.
        std::int64_t frames = 0;
        std::uint64_t bytes = 0;
    };
    std::vector<File> files{}; // in interface order
    ClockModel clock{};
    PcapngWriter header{}; // the section and interface blocks
    std::uint64_t size = 0;
};

namespace {

using Recording = PcapngContent::Recording;

// The record at `at` of the file. Lengths that reach past the records the scan found belong to a
// file rewritten since: its change, not a read past the mapping.
PcapFile::RecordView recordAt(const Recording::File& file, std::size_t at) {
    if (at > file.end || file.end - at < PcapFile::recordHeaderSize) throw FileError::changed(file.path);
    auto record = PcapFile::viewAt(file.mapped.bytes(), at, file.format);
    if (file.end - at - PcapFile::recordHeaderSize < record.data.size()) throw FileError::changed(file.path);
    return record;
}

// One file's records in time order, each seen in place.
class Walk {
public:
    explicit Walk(const Recording::File& file) : file_(file) { load(); }
    bool done() const noexcept { return next_ == file_.records; }
    std::size_t index() const noexcept { return file_.order.empty() ? next_ : file_.order[next_]; }
    const PcapFile::RecordView& record() const noexcept { return record_; }
    void advance() {
        at_ += PcapFile::recordHeaderSize + record_.data.size();
        ++next_;
        load();
    }

private:
    void load() {
        if (done()) return;
        record_ = recordAt(file_, file_.order.empty() ? at_ : file_.offsets[file_.order[next_]]);
    }

    const Recording::File& file_;
    std::size_t next_ = 0;
    std::size_t at_ = PcapFile::headerSize;
    PcapFile::RecordView record_{};
};

// Every record of the files in the pcapng's order: by the time as recorded, then by interface,
// then by record; `visit` gets the interface, the record's index in its file and the record.
template <typename Visit>
void inOrder(const std::vector<Recording::File>& files, Visit&& visit) {
    std::vector<Walk> walks;
    walks.reserve(files.size());
    for (const auto& file : files) walks.emplace_back(file);
    for (;;) {
        std::size_t first = walks.size();
        for (std::size_t interface = 0; interface < walks.size(); ++interface)
            if (!walks[interface].done() &&
                (first == walks.size() || walks[interface].record().nanoseconds < walks[first].record().nanoseconds))
                first = interface;
        if (first == walks.size()) return;
        visit(first, walks[first].index(), walks[first].record());
        walks[first].advance();
    }
}

// The file's records read once: in time order, as a recording's are, they need no index, which a
// recording of millions of frames would otherwise hold; out of it, their offsets are kept and put
// in time order.
void order(Recording::File& file) {
    bool ordered = true;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = 0, at = PcapFile::headerSize; k < file.records && ordered; ++k) {
        const auto record = recordAt(file, at);
        ordered = record.nanoseconds >= last;
        last = record.nanoseconds;
        at += PcapFile::recordHeaderSize + record.data.size();
    }
    if (ordered) return;
    std::vector<std::int64_t> times;
    times.reserve(file.records);
    file.offsets.reserve(file.records);
    for (std::size_t k = 0, at = PcapFile::headerSize; k < file.records; ++k) {
        const auto record = recordAt(file, at);
        file.offsets.push_back(at);
        times.push_back(record.nanoseconds);
        at += PcapFile::recordHeaderSize + record.data.size();
    }
    file.order.resize(file.records);
    for (std::size_t k = 0; k < file.records; ++k) file.order[k] = k;
    std::sort(file.order.begin(), file.order.end(), [&](std::size_t a, std::size_t b) {
        return times[a] != times[b] ? times[a] < times[b] : a < b;
    });
}

} // namespace

std::optional<std::string> interfaceDescription(const SessionMetadata* metadata, Radio radio) {
    if (!metadata) return std::nullopt;
    const auto tune = std::find_if(metadata->tunes.rbegin(), metadata->tunes.rend(),
                                   [&](const SessionMetadata::Tune& t) { return t.radio == radio; });
    if (tune == metadata->tunes.rend()) return std::nullopt;
    auto text = fmt::format("{}: {} MHz, {} MHz", rawValue(radio), tune->primaryMHz, tune->widthMHz);
    if (tune->center1MHz) text += fmt::format(", center1 {} MHz", *tune->center1MHz);
    return text;
}

std::string sectionComment(const SessionMetadata* metadata, const ClockModel& clock) {
    std::string comment = "Veltrane export. Timestamps in Mac time";
    if (!clock.measurements.empty()) {
        comment += "; clock offset Pi \u2212 Mac " + seconds(clock.measurements.front().offset) + " s \u00b1 " +
                   seconds(clock.largestUncertainty().value_or(0)) + " s";
    } else if (!metadata || !metadata->source) {
        comment += "; no clock measurement: Pi time";
    } else {
        comment += "; the capture\u2019s own clock";
    }
    if (metadata && metadata->tshark) comment += "; recorded with " + *metadata->tshark;
    return comment;
}

PreparedPcapng preparePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata) {
    auto recording = std::make_shared<Recording>();
    recording->clock = metadata ? metadata->clock : ClockModel{};
    auto& files = recording->files;
    const SessionDirectory directory(folder);
    std::vector<PcapngWriter::Interface> interfaces;
    std::vector<Radio> radios;
    // The files stay mapped and their records are seen in place: a recording can hold gigabytes,
    // and each frame is cut before its bytes are copied once, into the pcapng.
    for (const auto radio : allRadios) {
        const auto path = directory.pcapURL(radio);
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) continue; // no file, or none that can be looked at
        Recording::File file;
        file.path = path;
        std::int64_t linkType = PacketHeader::radiotapLinkType;
        if (size > 0) {
            file.mapped = MappedFile::open(path);
            const auto data = file.mapped.bytes();
            try {
                file.format = PcapFile::headerFormat(data.substr(0, std::min(data.size(), PcapFile::headerSize)),
                                                     path.filename().string());
            } catch (const PcapError&) {
                file.mapped.check();
                throw;
            }
            const auto found = PcapFile::scan(data, file.format.byteOrder, file.format.resolution);
            file.records = static_cast<std::size_t>(found.records);
            file.end = static_cast<std::size_t>(found.end);
            linkType = PcapFile::linkType(data, file.format);
            order(file);
        }
        interfaces.push_back({std::string(rawValue(radio)), linkType, interfaceDescription(metadata, radio)});
        radios.push_back(radio);
        files.push_back(std::move(file));
    }

    recording->header = PcapngWriter::header(sectionComment(metadata, recording->clock), interfaces);
    recording->size = recording->header.data().size();
    std::vector<std::vector<std::int64_t>> numbers;
    for (const auto& file : files) numbers.emplace_back(file.records, 0);
    PcapngResult result;
    inOrder(files, [&](std::size_t interface, std::size_t index, const PcapFile::RecordView& record) {
        const auto kept = keptBytes(record);
        if (!kept) {
            ++result.left;
            return;
        }
        if (*kept < record.data.size()) ++result.shortened;
        numbers[interface][index] = ++result.frames;
        ++files[interface].frames;
        files[interface].bytes += blockSize(*kept);
    });
    // A file cut while it was read gave zeros from the cut on: its error, not an export of them.
    for (const auto& file : files) file.mapped.check();
    for (const auto& file : files) recording->size += file.bytes;
    result.numbers.emplace();
    for (std::size_t interface = 0; interface < radios.size(); ++interface)
        if (!numbers[interface].empty()) (*result.numbers)[radios[interface]] = std::move(numbers[interface]);
    return PreparedPcapng{PcapngContent(std::shared_ptr<const Recording>(std::move(recording))), std::move(result)};
}

Pcapng writePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata) {
    auto prepared = preparePcapng(folder, metadata);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(prepared.content.size()));
    prepared.content.writeTo([&](std::string_view part) { bytes.append(part); });
    return Pcapng{std::move(bytes), std::move(prepared.result)};
}

std::uint64_t PcapngContent::size() const {
    if (const auto* bytes = std::get_if<std::string>(&made_)) return bytes->size();
    return std::get<std::shared_ptr<const Recording>>(made_)->size;
}

void PcapngContent::writeTo(const Sink& sink) const {
    if (const auto* bytes = std::get_if<std::string>(&made_)) {
        sink(*bytes);
        return;
    }
    const auto& recording = *std::get<std::shared_ptr<const Recording>>(made_);
    const auto& files = recording.files;
    auto writer = recording.header;
    std::vector<std::int64_t> frames(files.size(), 0);
    std::vector<std::uint64_t> written(files.size(), 0);
    inOrder(files, [&](std::size_t interface, std::size_t, const PcapFile::RecordView& record) {
        const auto kept = keptBytes(record);
        if (!kept) return;
        writer.append(static_cast<std::int64_t>(interface), timestamp(record.nanoseconds, recording.clock),
                      record.originalLength, record.data.substr(0, *kept));
        ++frames[interface];
        written[interface] += blockSize(*kept);
        if (writer.data().size() >= piece) {
            sink(writer.data());
            writer.handedOn();
        }
    });
    // The frames must be those counted when it was made ready, which the report numbers.
    for (std::size_t interface = 0; interface < files.size(); ++interface) {
        files[interface].mapped.check();
        if (frames[interface] != files[interface].frames || written[interface] != files[interface].bytes)
            throw FileError::changed(files[interface].path);
    }
    sink(writer.data());
}

namespace {

bool sameBytes(const PcapngContent& content, std::string_view bytes) {
    if (content.size() != bytes.size()) return false;
    std::size_t at = 0;
    bool same = true;
    content.writeTo([&](std::string_view part) {
        same = same && bytes.substr(at, part.size()) == part;
        at += part.size();
    });
    return same && at == bytes.size();
}

} // namespace

bool operator==(const PcapngContent& a, const PcapngContent& b) {
    if (const auto* bytes = std::get_if<std::string>(&b.made_)) return sameBytes(a, *bytes);
    if (const auto* bytes = std::get_if<std::string>(&a.made_)) return sameBytes(b, *bytes);
    if (std::get<1>(a.made_) == std::get<1>(b.made_)) return true;
    if (a.size() != b.size()) return false;
    std::string whole;
    whole.reserve(static_cast<std::size_t>(b.size()));
    b.writeTo([&](std::string_view part) { whole.append(part); });
    return sameBytes(a, whole);
}

} // namespace veltrane::SessionExport
