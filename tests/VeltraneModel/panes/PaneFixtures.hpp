#pragma once

// Small builders for the pane models' tests: BSS entries as the table would hold them, captures
// and tunes of the session's metadata, and a run of a table of texts under a German C locale.

#include "analysis/BSSEntry.hpp"
#include "decode/base/MACAddress.hpp"
#include "panes/ChannelLoad.hpp"
#include "recording/SessionMetadata.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::panes_test {

// 2026-01-01 10:00:00 UTC.
inline constexpr double ten = 1767261600;

inline MACAddress mac(std::string_view text) { return *MACAddress::parse(text); }

inline BSSEntry heardEntry(std::string_view bssid, ChannelInfo channel) {
    BSSEntry entry(mac(bssid), ten);
    entry.sources = {BSSEntry::Source::beacon};
    entry.channel = channel;
    entry.lastSeen = ten;
    return entry;
}

inline BSSEntry reportedEntry(std::string_view bssid, ChannelInfo channel) {
    BSSEntry entry(mac(bssid), ten);
    entry.sources = {BSSEntry::Source::reducedNeighborReport};
    entry.channel = channel;
    return entry;
}

inline void addSignal(BSSEntry& entry, std::vector<std::int64_t> values) {
    for (const auto value : values) entry.signal.record(value);
}

inline SessionMetadata::Capture capture(Radio radio, SessionMetadata::Capture::Kind kind, double started,
                                        std::optional<double> ended, std::string filter = {}) {
    SessionMetadata::Capture c;
    c.radio = radio;
    c.kind = kind;
    c.started = started;
    c.ended = ended;
    c.filter = std::move(filter);
    return c;
}

inline SessionMetadata::Tune tune(double time, Radio radio, std::int64_t primaryMHz,
                                  std::optional<SessionMetadata::Tune::Reason> reason = std::nullopt) {
    SessionMetadata::Tune t;
    t.time = time;
    t.radio = radio;
    t.primaryMHz = primaryMHz;
    t.widthMHz = 20;
    t.reason = std::move(reason);
    return t;
}

inline SessionMetadata metadata(std::vector<SessionMetadata::Capture> captures,
                                std::vector<SessionMetadata::Tune> tunes = {}) {
    SessionMetadata m;
    m.captures = std::move(captures);
    m.tunes = std::move(tunes);
    return m;
}

// A snapshot of the entries at Mac time `now` (no clock measurements, so sensor and Mac times
// agree).
inline SessionSnapshot snapshotOf(const std::vector<BSSEntry>& entries, std::optional<SessionMetadata> meta = {},
                                  double now = ten) {
    SessionSnapshot snapshot;
    auto& table = snapshot.analyzer.mutate().table;
    for (const auto& entry : entries) table.entries[entry.bssid] = entry;
    snapshot.metadata = std::move(meta);
    snapshot.start = now;
    snapshot.now = now;
    return snapshot;
}

// The bar of one channel in the charts; none when no chart draws it.
inline const ChannelLoad::Channel* channelIn(const std::vector<ChannelLoad>& charts, Band band, int primary) {
    for (const auto& chart : charts)
        if (chart.band == band)
            for (const auto& channel : chart.channels)
                if (channel.primary == primary) return &channel;
    return nullptr;
}

// Runs `texts` again with a German C and C++ locale, whose decimal comma must reach no text.
template <typename Texts>
void underGermanLocale(Texts texts) {
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const std::locale savedGlobal;
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    texts();
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, savedC.c_str());
}

} // namespace veltrane::panes_test
