#include "live/runner/RecorderProbes.hpp"

#include "live/runner/LogLines.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <algorithm>

namespace veltrane {

namespace line = sensorline;

// The radiotap header's fixed part: version, pad, length (little-endian) and the first present word.
static constexpr std::size_t radiotapFixed = 8;
// Bit 31 of a present word: another word follows.
static constexpr std::uint8_t extendedPresence = 0x80;
// Bit 0 of the first present word: the TSFT field (8 bytes, aligned to 8).
static constexpr std::uint8_t tsftPresent = 0x01;
// Frame control, duration and address 1 (IEEE 802.11-2020 9.3.3.2), then address 2: the sender.
static constexpr std::size_t senderOffset = 10;
static constexpr std::size_t senderEnd = 16;

static std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + k])) << (8 * k);
    return value;
}

RecorderProbes::RecorderProbes(std::string_view log, std::map<Radio, MACAddress> watchedBSSIDs)
    : bssids(std::move(watchedBSSIDs)) {
    recorderlog::forEachLine(log, [&](std::string_view text) {
        const auto parsed = parseKeyValueSubstring(text);
        if (!parsed.word) return;
        const auto time = line::decimal(parsed.value("ts"));
        Radio radio = Radio::capA;
        if (!recorderlog::readRole(parsed, radio) || !time) return;
        if (*parsed.word == "deaf") {
            if (parsed.value("state") == "probe") probes.push_back({radio, *time});
            return;
        }
        if (*parsed.word != "tune") return;
        const auto primary = line::integer<std::int64_t>(parsed.value("freq"));
        const auto width = line::integer<std::int64_t>(parsed.value("width"));
        if (!primary || !width) return;
        tunes.push_back({radio, *primary, *width, line::integer<std::int64_t>(parsed.value("center1")), *time});
    });
    for (const auto& probe : probes) pending[probe.radio].push_back(probe.time);
    for (auto& [radio, times] : pending) std::sort(times.begin(), times.end());
}

bool RecorderProbes::hasProbes(Radio radio) const {
    return std::any_of(probes.begin(), probes.end(), [&](const Probe& probe) { return probe.radio == radio; });
}

void RecorderProbes::observe(Radio radio, std::string_view frame, double time) {
    const auto waiting = pending.find(radio);
    const bool due = waiting != pending.end() && !waiting->second.empty();
    const auto entry = watch.radios.find(radio);
    if (!due && (entry == watch.radios.end() || !entry->second.probe)) return;

    if (due) {
        auto& times = waiting->second;
        const auto reached = std::upper_bound(times.begin(), times.end(), time);
        // A radio the watch has not heard yet has no quiet to probe: its due probes lapse.
        for (auto it = times.begin(); it != reached; ++it) watch.startProbe(radio, *it);
        times.erase(times.begin(), reached);
    }
    watch.expireProbes(time);
    const auto marks = frameMarks(frame);
    const auto watched = bssids.find(radio);
    const bool watchedBeacon = marks.beaconSender && watched != bssids.end() && watched->second == *marks.beaconSender;
    if (const auto stretch = watch.noteFrame(radio, marks.tsf, watchedBeacon, time))
        deaf.push_back({radio, stretch->start, stretch->end});
}

RecorderProbes::Marks RecorderProbes::frameMarks(std::string_view frame) {
    Marks marks;
    const auto n = frame.size();
    if (n < radiotapFixed || frame[0] != 0) return marks;
    const auto length = static_cast<std::size_t>(littleEndian(frame, 2, 2));
    if (length < radiotapFixed || length > n) return marks;

    if (static_cast<std::uint8_t>(frame[4]) & tsftPresent) {
        // The present words run on while bit 31 is set, as far as the header holds another.
        std::size_t wordsEnd = 8;
        while ((static_cast<std::uint8_t>(frame[wordsEnd - 1]) & extendedPresence) && wordsEnd + 4 <= length)
            wordsEnd += 4;
        const auto tsfAt = (wordsEnd + 7) / 8 * 8;
        if (tsfAt + 8 <= length) marks.tsf = static_cast<std::int64_t>(littleEndian(frame, tsfAt, 8));
    }

    // Management, subtype beacon, whatever the protocol version bits say.
    if (n >= length + senderEnd && (static_cast<std::uint8_t>(frame[length]) & 0xFC) == 0x80) {
        std::uint64_t sender = 0;
        for (std::size_t k = length + senderOffset; k < length + senderEnd; ++k)
            sender = sender << 8 | static_cast<std::uint8_t>(frame[k]);
        marks.beaconSender = MACAddress(sender);
    }
    return marks;
}

} // namespace veltrane
