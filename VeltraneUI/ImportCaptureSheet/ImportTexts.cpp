#include "ImportTexts.hpp"

#include "host/Notation.hpp"

#include <cmath>
#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane {

namespace {
const std::string dash = "\u2013";
}

std::string addressText(MACAddress address) {
    auto text = address.description();
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return text;
}

std::string inventorySummary(const CaptureInventory& inventory) {
    std::string format(rawValue(inventory.format));
    if (inventory.tool) format += " from " + *inventory.tool;
    const auto wireless = std::count_if(inventory.interfaces.begin(), inventory.interfaces.end(),
                                        [](const CaptureInventory::Interface& i) { return i.isWireless; });
    const std::string interfaces = wireless == 1 ? "1 interface" : std::to_string(wireless) + " interfaces";
    const std::string dot = " \u00B7 ";
    return format + dot + Format::integer(inventory.frames) + " frames" + dot +
           Notation::duration(inventory.last.value_or(0) - inventory.first.value_or(0)) + dot + interfaces;
}

std::vector<std::string> stationCells(const CaptureInventory::Transmitter& station) {
    std::string bss = dash;
    if (station.ssid) bss = *station.ssid;
    else if (station.bss) bss = addressText(*station.bss);
    return {addressText(station.address), Format::integer(station.frames), bss,
            station.frequency ? Notation::frequencyChannelText(*station.frequency) : dash,
            station.joins > 0 ? "yes" : dash};
}

std::optional<std::string> unlistedText(const CaptureInventory& inventory) {
    if (inventory.unlistedFrames == 0) return std::nullopt;
    return Format::integer(inventory.unlistedFrames) +
           (inventory.unlistedFrames == 1 ? " frame came" : " frames came") + " from addresses past the first " +
           Format::integer(static_cast<std::int64_t>(CaptureInventory::mostTransmitters)) +
           ": they are counted, not listed.";
}

static std::string_view phaseWords(ImportPhase phase) {
    switch (phase) {
    case ImportPhase::opening: return "Reading the capture\u2026";
    case ImportPhase::outliers: return "Checking the frames\u2019 times\u2026";
    case ImportPhase::inventory: return "Counting the stations\u2026";
    case ImportPhase::space: return "Measuring the space the client\u2019s frames take\u2026";
    case ImportPhase::context: return "Picking out the client\u2019s frames\u2026";
    case ImportPhase::decoding: return "Filtering and decoding with tshark\u2026";
    case ImportPhase::networks: return "Finding the client\u2019s networks\u2026";
    case ImportPhase::recording: return "Writing the recording\u2026";
    case ImportPhase::digest: return "Checking the file\u2019s digest\u2026";
    }
    return "";
}

std::string bytesDoneText(std::int64_t done, std::int64_t total) {
    struct Unit {
        double size;
        const char* name;
    };
    // The unit of the total, so that both read alike; decimal, as the disk space is told.
    constexpr Unit units[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    for (const auto& unit : units) {
        if (static_cast<double>(total) < unit.size) continue;
        const auto shown = [&](std::int64_t bytes) {
            const double value = static_cast<double>(bytes) / unit.size;
            // Tenths below ten units, whole units above; rounded down, never reading more than it is.
            return value < 10 ? fmt::format("{:.1f}", std::floor(value * 10) / 10) : fmt::format("{:.0f}", std::floor(value));
        };
        return shown(done) + " of " + shown(total) + " " + unit.name;
    }
    return fmt::format("{} of {} bytes", done, total);
}

std::string progressText(ImportPhase phase, std::int64_t done, std::int64_t total) {
    std::string text(phaseWords(phase));
    if (total <= 0) return text;
    done = std::clamp<std::int64_t>(done, 0, total);
    if (phase == ImportPhase::decoding)
        return text + " " + Format::integer(done) + " of " + Format::integer(total) + (total == 1 ? " frame" : " frames");
    return text + " " + bytesDoneText(done, total);
}

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') shown += "\u23CE";
        else if (byte < 0x20 || byte == 0x7F) shown += "\uFFFD";
        else shown += c;
    }
    return shown;
}

} // namespace veltrane
