/*
 * Turns the analyzer's BSS entries into table rows and sorts, labels and exports those rows.
 * ContextRow::all collects the serving BSSIDs and one index of listening stretches, then
 * constructs a row per entry; the constructor fixes the texts and the sort keys together. From
 * then on sort, detailText and cells read the row alone and never return to the entry, so whoever
 * changes a text has to keep its key in step. sort looks only at keys, except that Security, BSSID
 * and Last seen are ordered by the displayed value itself.
 */
#include "panes/ContextRow.hpp"

#include "analysis/channels/Channels.hpp"
#include "analysis/channels/PHY.hpp"
#include "events/CodeTables.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "mist/LocalizedText.hpp"
#include "panes/BSSDetail.hpp"
#include "panes/SensorListening.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimeOrder.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

namespace veltrane {

// Uses ICU's root locale, so the result does not depend on the user's language, as it would with
// the Turkish dotless i. Letters outside ASCII are folded too.
static std::string lowerCased(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string out;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Gives the leading part of channelSort. The value 3 is left free for rows with an unknown
// channel.
static int bandIndex(Band band) {
    switch (band) {
    case Band::ghz24: return 0;
    case Band::ghz5: return 1;
    case Band::ghz6: return 2;
    }
    return 0;
}

static constexpr double heardWithoutSamples = -200;
static constexpr double onlyReported = -300;

// Builds a temporary index for a single row. For many rows ContextRow::all makes the index once
// and calls the other constructor.
ContextRow::ContextRow(const BSSEntry& entry, const SessionSnapshot& snapshot, const SensorListening& listening,
                       const APNames& apNames, const std::set<MACAddress>& servingBSSIDs)
    : ContextRow(entry, snapshot, SensorListening::HeardIndex(listening.wide, listening.kept), apNames, servingBSSIDs) {}

ContextRow::ContextRow(const BSSEntry& entry, const SessionSnapshot& snapshot, const SensorListening::HeardIndex& heardIndex,
                       const APNames& apNames, const std::set<MACAddress>& servingBSSIDs)
    : bssid(entry.bssid), apName(apNames.name(entry.bssid)), serving(servingBSSIDs.contains(entry.bssid)),
      reported(!entry.isHeard()) {
    const bool heard = entry.isHeard();
    if (entry.ssid) {
        ssid = entry.ssid->text();
        hidden = entry.ssid->isHidden();
        // Decides later whether detailText and cells isolate the name as foreign text. A hidden
        // network's text and the placeholders below are our own words.
        ssidFromAir = !hidden;
    } else {
        // The cast to 32 unsigned bits and the zero padding always give eight digits: 0x1a2b
        // becomes "short SSID 00001a2b".
        ssid = entry.shortSSID ? fmt::format("short SSID {:08x}", static_cast<std::uint32_t>(*entry.shortSSID))
                               : std::string(Format::missing);
    }
    // The empty key puts hidden networks first in ascending order. An entry with no SSID at all is
    // not hidden and sorts by its placeholder text.
    ssidSort = hidden ? std::string() : lowerCased(ssid);

    const auto [effective, isHeardOn] = effectiveChannel(entry);
    heardOn = isHeardOn;
    if (!effective) {
        channel = "unknown";
        // Sorts after every known channel, since bandIndex goes no higher than 2.
        channelSort = 3 * 10000;
    } else {
        band = effective->band;
        channel = heardOn ? Notation::channelText(effective->band, effective->primary, 20, true) + ", heard on"
                          : channelText(*effective);
        // Packs band, primary channel and width into one number, in that order of weight. Channel
        // 36 at 80 MHz in 5 GHz gives 10000 + 360 + 3 = 10363, just after the same channel at 40
        // MHz with 10362. A channel that was only heard on counts as 20 MHz.
        channelSort = bandIndex(effective->band) * 10000 + std::int64_t{effective->primary} * 10 +
                      widthRank(heardOn ? 20 : effective->width);
    }

    if (entry.phy) {
        phy = std::string(name(*entry.phy));
        phySort = rawValue(*entry.phy);
    } else {
        phy = std::string(Format::missing);
        phySort = -1;
    }

    // The count check also guards the division. A sum of -180 over 3 samples gives a mean of -60
    // dBm.
    if (heard && entry.signal.count >= 1) signal = entry.signal.sum / entry.signal.count;
    signalSort = signal ? *signal : (heard ? heardWithoutSamples : onlyReported);
    // A single chain would add nothing to the signal, so the text needs at least two. A copy is
    // sorted by antenna, which leaves the entry as it was.
    if (entry.lastSample && entry.lastSample->chains.size() >= 2) {
        auto ordered = entry.lastSample->chains;
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.antenna < b.antenna; });
        std::string text = "(";
        for (std::size_t i = 0; i < ordered.size(); ++i) text += (i ? "/" : "") + Notation::integer(ordered[i].dBm);
        chains = text + ")";
    }
    notComparable = duplicateBeaconNote(entry);

    if (entry.bssLoad) {
        // The element carries utilization on a scale of 0 to 255, so 51 becomes 0.2.
        qbss = static_cast<double>(entry.bssLoad->utilization) / 255.0;
        stations = entry.bssLoad->stations;
    }
    // Lies below a real utilization of 0, which keeps an idle BSS apart from one that advertises
    // nothing.
    qbssSort = qbss ? *qbss : -1;
    security = securityText(entry);
    if (entry.mld) {
        // The question mark keeps mld non-empty whenever the entry belongs to an AP MLD; cells
        // tests for emptiness to decide on its link suffix.
        mld = entry.linkID ? std::to_string(*entry.linkID) : "?";
        mldFull = linkText(entry);
    }

    // Set before the early returns, because sort reads it for reported rows as well.
    lastSeen = snapshot.macTime(entry.lastSeen);
    if (!heard) {
        seen = "reported";
        return;
    }
    const auto clock = Format::clockTime(Format::currentZone(), lastSeen);
    const auto stretch = heardIndex.lastHeardWide(entry, lastSeen);
    if (!stretch) {
        seen = clock;
        return;
    }
    // The time alone could suggest that the BSS has gone quiet, so a last frame from a wide
    // stretch gets the stretch's word in front and a note that explains it.
    seen = std::string(stretch->kindWord()) + " " + clock;
    seenNote = "Last heard in " + stretch->text() +
               ". The capture took every beacon then and keeps no beacon of this BSS outside it.";
}

// Needs a snapshot with its analyzer and AP names set, as both are dereferenced without a check.
std::vector<ContextRow> ContextRow::all(const SessionSnapshot& snapshot) {
    std::set<MACAddress> serving;
    for (const auto& link : snapshot.links)
        if (link.bssid) serving.insert(*link.bssid);
    const SensorListening listening(snapshot);
    // Built from the listening's own members, so it has to come after it, and once for all rows.
    const SensorListening::HeardIndex heard(listening.wide, listening.kept);
    std::vector<ContextRow> rows;
    for (const auto& entry : snapshot.analyzer->table.sortedEntries())
        rows.emplace_back(entry, snapshot, heard, *snapshot.apNames, serving);
    return rows;
}

// An advertised channel wins. The fallback needs a heard entry whose last sample has a frequency
// that maps to both a band and a channel number; if any of these is missing the result is none,
// with the flag false.
std::pair<std::optional<ChannelInfo>, bool> ContextRow::effectiveChannel(const BSSEntry& entry) {
    if (entry.channel) return {entry.channel, false};
    if (!entry.isHeard() || !entry.lastSample || !entry.lastSample->frequency) return {std::nullopt, false};
    const auto frequency = *entry.lastSample->frequency;
    const auto band = bandFromFrequency(frequency);
    const auto number = Channels::channel(frequency);
    if (!band || !number) return {std::nullopt, false};
    // The frame's frequency says nothing about the BSS's full width, so 20 MHz is assumed. A frame
    // at 5180 MHz gives channel 36 in 5 GHz, flagged as heard on.
    return {ChannelInfo::make(*band, *number, 20, static_cast<int>(frequency)), true};
}

std::string ContextRow::channelText(const ChannelInfo& channel) {
    auto text = Notation::channelText(channel.band, channel.primary, channel.width, false);
    // A bitmap of zero means that no subchannel is off, the same as no bitmap.
    if (channel.puncturing && *channel.puncturing != 0) text += ", punctured";
    return text;
}

const std::map<std::int64_t, std::string_view>& ContextRow::vendorAKMNames() {
    static const std::map<std::int64_t, std::string_view> names{
        {0x506F9A01, "OSEN"},
        {0x506F9A02, "DPP"},
        {0x00409600, "CCKM"},
    };
    return names;
}

// Goes from the most to the least readable form: a known name, the number for a value below 256,
// another organisation's name, then hex. The vendor selectors are far above 255, so the number
// test cannot catch them.
static std::string akmWord(std::int64_t akm) {
    if (const auto name = Codes::akmName(akm)) return std::string(*name);
    if (akm < 256) return "AKM " + std::to_string(akm);
    const auto& vendors = ContextRow::vendorAKMNames();
    if (const auto it = vendors.find(akm); it != vendors.end()) return std::string(it->second);
    return BSSDetail::suiteHex(akm);
}

std::string ContextRow::securityText(const BSSEntry& entry) {
    if (entry.rsn) {
        const auto& rsn = *entry.rsn;
        std::string text = rsn.mfpRequired ? "PMF required" : rsn.mfpCapable ? "PMF capable" : "no PMF";
        text += " \u00b7 ";
        if (rsn.akms.empty()) return text + "RSN";
        for (std::size_t i = 0; i < rsn.akms.size(); ++i) text += (i ? "/" : "") + akmWord(rsn.akms[i]);
        return text;
    }
    // Without a received frame, a missing RSN does not show that the network is open, so a
    // reported BSS gets the placeholder.
    if (!entry.isHeard()) return std::string(Format::missing);
    return BSSDetail::openSecurityText(entry);
}

std::string ContextRow::linkText(const BSSEntry& entry) {
    if (!entry.mld) return {};
    return "Link " + (entry.linkID ? std::to_string(*entry.linkID) : std::string("?")) + " of AP MLD " +
           entry.mld->description();
}

// Only a duplicate beacon known to be one passes; an unknown state is treated like false. At 20
// MHz there is no spread to explain.
std::optional<std::string> ContextRow::duplicateBeaconNote(const BSSEntry& entry) {
    if (!entry.channel || entry.channel->band != Band::ghz6 || entry.channel->width <= 20 ||
        entry.duplicateBeacon != true)
        return std::nullopt;
    const auto width = entry.channel->width;
    // Each doubling of the width costs about 3 dB: 80 MHz gives 10 · log10(4), about 6.0 dB, and
    // 320 MHz about 12.0 dB. Dividing by 20.0 keeps the ratio in floating point.
    const double dB = 10 * std::log10(width / 20.0);
    return fmt::format("Duplicate beacons over {} MHz spread the power over every 20 MHz channel, so this raw value "
                       "reads about {:.0f} dB low against a 20 MHz beacon. Comparisons between BSSes add {:.1f} dB; "
                       "the table shows the raw value.",
                       width, dB, dB);
}

// The ranks fill the last digit of channelSort, so they must stay below 10 or they would run into
// the channel number.
int ContextRow::widthRank(std::int64_t width) {
    switch (width) {
    case 20: return 1;
    case 40: return 2;
    case 80: return 3;
    case 160: return 4;
    case 320: return 5;
    default: return 0;
    }
}

std::string ContextRow::detailText(const ContextRow& row) {
    // Turns an empty text into no value, so that its label is not followed by nothing.
    const auto some = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional(text); };
    std::optional<std::string> signal;
    if (row.signal) signal = Notation::dBm(*row.signal);
    std::optional<std::string> qbss;
    if (row.qbss) qbss = Notation::percent(*row.qbss, 0);
    const auto line = Format::pairs({
        // The SSID and the AP's name from outside sit among our words: isolated.
        {"SSID", row.ssidFromAir ? std::optional(isolated(row.ssid)) : some(row.ssid)},
        {"Link", some(row.mld)},
        {"BSSID", row.bssid.description()},
        {"AP", row.apName ? std::optional(isolated(*row.apName)) : std::nullopt},
        {"Channel", some(row.channel)},
        {"PHY", some(row.phy)},
        {"Signal", signal},
        {"Note", row.notComparable},
        {"QBSS", qbss},
        {"Security", some(row.security)},
        {"Last seen", some(row.seen)},
    });
    return row.serving ? "serving, " + line : line;
}

std::vector<std::string> ContextRow::headers(bool withQBSS) {
    std::vector<std::string> titles{"SSID", "BSSID", "Channel", "PHY", "Signal"};
    if (withQBSS) titles.emplace_back("QBSS");
    titles.emplace_back("Security");
    titles.emplace_back("Last seen");
    return titles;
}

// The cells follow the order of headers, with QBSS under the same condition; a change to one needs
// the same change in the other.
std::vector<std::string> ContextRow::cells(const ContextRow& row, bool withQBSS) {
    std::vector<std::string> cells;
    // A cell that is the SSID alone needs no isolate; one where our words follow a name does.
    std::string ssidCell = row.ssid;
    if (!row.mld.empty()) ssidCell = (row.ssidFromAir ? isolated(row.ssid) : row.ssid) + " (link " + row.mld + ")";
    cells.push_back(std::move(ssidCell));
    cells.push_back(row.bssid.description() + (row.apName ? " (" + isolated(*row.apName) + ")" : std::string()));
    cells.push_back(row.channel);
    cells.push_back(row.phy);
    cells.push_back(row.signal ? Notation::dBm(*row.signal) : std::string(Format::missing));
    if (withQBSS) cells.push_back(row.qbss ? Notation::percent(*row.qbss, 0) : std::string(Format::missing));
    cells.push_back(row.security);
    cells.push_back(row.seen);
    return cells;
}

std::string ContextRow::sortLabel(std::optional<SortOrder> order) {
    if (!order) return {};
    return *order == SortOrder::ascending ? "sort column, ascending" : "sort column, descending";
}

// A click on the leading column ignores the order passed in and flips the current one. Otherwise
// the chosen comparator keeps its own order and its older entry is dropped: from SSID, Signal,
// choosing Signal gives Signal, SSID.
std::vector<ContextRow::Comparator> ContextRow::toggledOrder(const std::vector<Comparator>& current, Comparator chosen) {
    if (!current.empty() && current.front().column == chosen.column)
        chosen.order = current.front().order == SortOrder::ascending ? SortOrder::descending : SortOrder::ascending;
    std::vector<Comparator> order{chosen};
    for (const auto& comparator : current)
        if (comparator.column != chosen.column) order.push_back(comparator);
    return order;
}

// Numbers in the given direction, NaN after every number either way.
static std::weak_ordering compareNumbers(double a, double b, ContextRow::SortOrder order) {
    // Descending order swaps the arguments, which would also bring NaN to the front. When either
    // side is NaN the arguments therefore keep their places.
    if (std::isnan(a) || std::isnan(b) || order == ContextRow::SortOrder::ascending) return TimeOrder::compare(a, b);
    return TimeOrder::compare(b, a);
}

template <typename T>
static std::weak_ordering compareKeys(const T& a, const T& b, ContextRow::SortOrder order) {
    // Strings and integers yield different ordering types; both are brought to weak_ordering so
    // that the comparator switch has one return type.
    const auto c = a <=> b;
    const std::weak_ordering ordering = c < 0 ? std::weak_ordering::less
                                        : c > 0 ? std::weak_ordering::greater
                                                : std::weak_ordering::equivalent;
    if (order == ContextRow::SortOrder::ascending) return ordering;
    // Comparing zero with the ordering reverses it: less becomes greater, and equivalent stays.
    return 0 <=> ordering;
}

// Sorts a list of positions rather than the rows, because the collation keys are found by a row's
// original index. The rows must stay in place until the order is settled. An empty comparator list
// leaves them as they were.
void ContextRow::sort(std::vector<ContextRow>& rows, const std::vector<Comparator>& order, std::string_view locale) {
    // The names' collation keys, made once per sort rather than once per comparison.
    const auto keys = [&](Column column) {
        // These views point into the rows' own strings, which are not touched before the keys are
        // made.
        std::vector<std::string_view> texts;
        texts.reserve(rows.size());
        for (const auto& row : rows) texts.emplace_back(column == Column::ssid ? row.ssidSort : row.security);
        return localizedStandardSortKeys(texts, locale);
    };
    const auto uses = [&](Column column) {
        return std::any_of(order.begin(), order.end(), [&](const Comparator& c) { return c.column == column; });
    };
    // Left empty when no comparator names the column; the compare function indexes the keys only
    // for a column that is in use.
    const auto ssidKeys = uses(Column::ssid) ? keys(Column::ssid) : std::vector<std::string>{};
    const auto securityKeys = uses(Column::security) ? keys(Column::security) : std::vector<std::string>{};

    std::vector<std::size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const auto compare = [&](std::size_t i, std::size_t j, const Comparator& comparator) -> std::weak_ordering {
        const auto& a = rows[i];
        const auto& b = rows[j];
        switch (comparator.column) {
        case Column::ssid: return compareKeys(ssidKeys[i], ssidKeys[j], comparator.order);
        case Column::bssid: return compareKeys(a.bssid.rawValue(), b.bssid.rawValue(), comparator.order);
        case Column::channel: return compareKeys(a.channelSort, b.channelSort, comparator.order);
        case Column::phy: return compareKeys(a.phySort, b.phySort, comparator.order);
        case Column::signal: return compareNumbers(a.signalSort, b.signalSort, comparator.order);
        case Column::qbss: return compareNumbers(a.qbssSort, b.qbssSort, comparator.order);
        case Column::security: return compareKeys(securityKeys[i], securityKeys[j], comparator.order);
        case Column::lastSeen: return compareNumbers(a.lastSeen, b.lastSeen, comparator.order);
        }
        return std::weak_ordering::equivalent;
    };
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t i, std::size_t j) {
        for (const auto& comparator : order) {
            const auto c = compare(i, j, comparator);
            if (c != 0) return c < 0;
        }
        // A full tie must report "not less" for both directions; the stable sort then keeps the
        // rows' earlier order.
        return false;
    });
    std::vector<ContextRow> sorted;
    sorted.reserve(rows.size());
    // Each position occurs exactly once, so no row is moved from twice.
    for (const auto position : positions) sorted.push_back(std::move(rows[position]));
    rows = std::move(sorted);
}

std::string ContextRow::help(const SensorListening& listening) {
    std::string text =
        "A BSS only reported by other APs (RNR) was not heard itself. Signal is the raw mean over the session of the "
        "BSS\u2019s beacons, probe responses and FILS Discovery frames at the sensor, the chains of the last one in "
        "brackets. QBSS is the utilization the AP last advertised.";
    // The listening sentence is optional, and the space is added only along with it.
    if (const auto sentence = listening.text()) text += " " + *sentence;
    return text;
}

} // namespace veltrane
