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

struct Entry {
    std::size_t interface = 0;
    std::size_t record = 0;
    const PcapFile::RecordView* value = nullptr;
};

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

Pcapng writePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata) {
    const ClockModel clock = metadata ? metadata->clock : ClockModel{};
    const SessionDirectory directory(folder);
    std::vector<PcapngWriter::Interface> interfaces;
    std::vector<Radio> radios;
    // The files stay mapped and their records are seen in place: a recording can hold gigabytes,
    // and each frame is cut before its bytes are copied once, into the pcapng.
    std::vector<MappedFile> mapped;
    std::vector<std::vector<PcapFile::RecordView>> files;
    for (const auto radio : allRadios) {
        const auto path = directory.pcapURL(radio);
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) continue; // no file, or none that can be looked at
        std::int64_t linkType = PacketHeader::radiotapLinkType;
        std::vector<PcapFile::RecordView> records;
        if (size > 0) {
            mapped.push_back(MappedFile::open(path));
            std::optional<PcapCut> cut;
            try {
                records = PcapFile::views(mapped.back().bytes(), path.filename().string(), linkType, cut);
            } catch (const PcapError&) {
                mapped.back().check();
                throw;
            }
        }
        interfaces.push_back({std::string(rawValue(radio)), linkType, interfaceDescription(metadata, radio)});
        radios.push_back(radio);
        files.push_back(std::move(records));
    }

    std::vector<Entry> entries;
    std::size_t total = 0;
    for (const auto& file : files) total += file.size();
    entries.reserve(total);
    for (std::size_t interface = 0; interface < files.size(); ++interface)
        for (std::size_t record = 0; record < files[interface].size(); ++record)
            entries.push_back({interface, record, &files[interface][record]});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.value->nanoseconds != b.value->nanoseconds) return a.value->nanoseconds < b.value->nanoseconds;
        if (a.interface != b.interface) return a.interface < b.interface;
        return a.record < b.record;
    });

    auto writer = PcapngWriter::header(sectionComment(metadata, clock), interfaces);
    // At most each record whole in a block of 32 bytes and 3 of padding: reserved at once, the
    // buffer never holds its bytes twice while it grows.
    std::size_t most = writer.data().size();
    for (const auto& entry : entries) most += entry.value->data.size() + 32 + 3;
    writer.reserve(most);
    std::vector<std::vector<std::int64_t>> numbers;
    for (const auto& file : files) numbers.emplace_back(file.size(), 0);
    PcapngResult result;
    for (const auto& entry : entries) {
        const auto& record = *entry.value;
        const ByteView data(reinterpret_cast<const std::uint8_t*>(record.data.data()), record.data.size());
        const auto keep = Truncation::keep(data, record.originalLength, badFCS(record.data));
        if (!keep) {
            ++result.left;
            continue;
        }
        const auto kept = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(*keep, 0)), record.data.size());
        if (kept < record.data.size()) ++result.shortened;
        writer.append(static_cast<std::int64_t>(entry.interface), timestamp(record.nanoseconds, clock),
                      record.originalLength, record.data.substr(0, kept));
        numbers[entry.interface][entry.record] = ++result.frames;
    }
    // A file cut while it was read gave zeros from the cut on: its error, not an export of them.
    for (const auto& file : mapped) file.check();
    result.numbers.emplace();
    for (std::size_t interface = 0; interface < radios.size(); ++interface)
        if (!numbers[interface].empty()) (*result.numbers)[radios[interface]] = std::move(numbers[interface]);
    return Pcapng{std::move(writer).take(), std::move(result)};
}

} // namespace veltrane::SessionExport
