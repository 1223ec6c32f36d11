/*
 * Words the facts of one BSS for display: when and how strongly it was heard, its security, beacon
 * timing, channel access parameters, protection and rates. Each function reads the values it is
 * given and keeps no state, so they can be called in any order. Most gather their present pieces
 * in a list and join them, and those returning an optional give none when there is nothing to
 * tell, which lets a caller drop the row.
 */
#include "panes/BSSDetail.hpp"

#include "events/CodeTables.hpp"
#include "host/Notation.hpp"
#include "panes/ContextRow.hpp"
#include "panes/SensorListening.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane::BSSDetail {

// The Privacy bit of the Capability Information field.
static constexpr std::int64_t privacyBit = 0x0010;

// No items give an empty string rather than none, so callers with an optional result check for
// emptiness themselves.
static std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// None for a BSS that was never heard. lastSeen is first moved to Mac time, since both the radio
// lookup and the clock text work on that value.
std::optional<std::string> heardText(const BSSEntry& entry, const SessionSnapshot& snapshot,
                                     const SensorListening& listening) {
    if (!entry.isHeard()) return std::nullopt;
    const double time = snapshot.macTime(entry.lastSeen);
    std::vector<std::string> items;
    // A wide listening stretch that covers the last frame names the radio first; otherwise the
    // radio tuned to the BSS's channel at that time is tried. If neither is found, the text starts
    // with "last".
    if (const auto stretch = SensorListening::lastHeardWide(entry, listening.wide, listening.kept, time)) {
        items.push_back(std::string(rawValue(stretch->radio)) + "\u2019s " + std::string(stretch->kindWord()));
    } else if (const auto channel = ContextRow::effectiveChannel(entry).first) {
        if (const auto radio = SensorListening::radioOn(channel->primaryMHz, listening.tunes, time))
            items.emplace_back(rawValue(*radio));
    }
    items.push_back("last " + Format::clockTime(Format::currentZone(), time));
    items.push_back(entry.frames == 1 ? std::string("1 frame") : Format::integer(entry.frames) + " frames");
    return joined(items, ", ");
}

std::string signalText(const BSSEntry& entry) {
    // The count is the divisor of the mean below, so an entry without signal samples must leave
    // here.
    if (!entry.isHeard() || entry.signal.count < 1) return "not heard";
    auto text = Notation::dBm(entry.signal.sum / entry.signal.count) + " raw mean over the session";
    const auto& stats = entry.signal;
    // The range is added only when it says more than the mean, that is when both ends are known
    // and differ.
    if (stats.minimum && stats.maximum && *stats.minimum != *stats.maximum)
        text += ", range " + Notation::integer(*stats.minimum) + " to " + Notation::integer(*stats.maximum);
    if (entry.channel && entry.channel->band == Band::ghz6 && entry.duplicateBeacon == true) text += ", duplicate beacon";
    return text;
}

// Meant for a BSS without RSN, which is not checked here. WPA is tested first because such
// networks set the Privacy bit as well and would otherwise read as WEP.
std::string openSecurityText(const BSSEntry& entry) {
    if (entry.elements->details().wpa) return "WPA, no RSN";
    const auto capabilities = entry.beacon().capabilities;
    // Capabilities of 0x0431 have the bit set and give the WEP wording; 0x0421 does not and gives
    // "open".
    if (capabilities && (*capabilities & privacyBit) != 0) return "Privacy, no RSN (WEP?)";
    return "open";
}

std::optional<std::string> beaconTimingText(const BSSEntry& entry) {
    std::vector<std::string> items;
    // A time unit is 1.024 ms, so an interval of 100 reads "interval 100 TU (102.4 ms)".
    if (const auto interval = entry.beacon().interval)
        items.push_back(fmt::format("interval {} TU ({} ms)", *interval, Notation::fixed(static_cast<double>(*interval) * 1.024, 1)));
    const auto& index = entry.elements->multipleBSSIDIndex;
    // The DTIM period from the Multiple BSSID index goes first, as it belongs to this BSS itself;
    // the general one is used when the index is absent or has none.
    const auto dtim = index && index->dtimPeriod ? index->dtimPeriod : entry.elements->details().dtimPeriod;
    if (dtim) items.push_back(fmt::format("DTIM {}", *dtim));
    if (items.empty()) return std::nullopt;
    return joined(items, ", ");
}

std::optional<std::string> edcaText(const std::vector<EDCAParameters>& parameters) {
    if (parameters.empty()) return std::nullopt;
    // The short form needs all four access categories at their defaults. A shorter list, even if
    // all default, is written out set by set with "(default)" marks.
    if (parameters.size() == 4 &&
        std::all_of(parameters.begin(), parameters.end(), [](const auto& set) { return set.isDefault(); }))
        return "802.11\u2019s defaults";
    std::vector<std::string> items;
    for (const auto& set : parameters)
        items.push_back(set.category + " " + set.text() + (set.isDefault() ? " (default)" : ""));
    return joined(items, "; ");
}

// Unlike edcaText, no set is compared with the defaults or marked as one.
std::optional<std::string> muEDCAText(const std::vector<EDCAParameters>& parameters) {
    if (parameters.empty()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& set : parameters) items.push_back(set.category + " " + set.text());
    return joined(items, "; ");
}

// Tells "off" apart from unknown: "off" needs an ERP or HT element that asks for no protection,
// while none means that neither was present.
std::optional<std::string> protectionText(const ElementDetails& details) {
    const bool erp = details.erp && details.erp->useProtection;
    const auto& ht = details.htProtection;
    // A nonzero HT mode settles it. With mode 0, protection can still be on through ERP or through
    // non-HT stations being present, which is tested next.
    if (ht && ht->mode != 0) return "on: " + HTProtection::text(erp, ht->mode, ht->nonHTPresent);
    const bool nonHT = ht && ht->nonHTPresent;
    if (erp || nonHT) return "on: " + HTProtection::text(erp, ht ? ht->mode : 0, nonHT);
    if (!details.erp && !ht) return std::nullopt;
    return "off";
}

// Keyed by the value in the rate field without its basic bit, the same `units` that ratesText
// looks up. Built once and kept for the program's life, so the reference stays valid.
const std::map<std::int64_t, std::string_view>& membershipSelectors() {
    static const std::map<std::int64_t, std::string_view> names{
        {127, "HT"}, {126, "VHT"}, {125, "GLK"}, {124, "EPD"}, {123, "SAE H2E"}, {122, "HE"}, {121, "EHT"},
    };
    return names;
}

std::optional<std::string> ratesText(const std::vector<SupportedRate>& rates) {
    if (rates.empty()) return std::nullopt;
    std::vector<SupportedRate> basic;
    std::vector<SupportedRate> other;
    std::vector<std::string> selectors;
    for (const auto& rate : rates) {
        // Selectors share the rates element but are requirements, not speeds, so they must be
        // taken out before the basic flag is looked at. An unknown one is shown by number.
        if (rate.isSelector()) {
            const auto& names = membershipSelectors();
            const auto it = names.find(rate.units);
            selectors.push_back(it != names.end() ? std::string(it->second) : fmt::format("selector {}", rate.units));
        } else if (rate.basic) {
            basic.push_back(rate);
        } else {
            other.push_back(rate);
        }
    }
    std::vector<std::string> items;
    if (!basic.empty()) items.push_back("basic " + rateList(basic));
    // "also" appears only after a list of basic rates: "basic 6, 12 Mbit/s; also 9, 18 Mbit/s",
    // but just "9, 18 Mbit/s" when none is basic.
    if (!other.empty()) items.push_back((basic.empty() ? "" : "also ") + rateList(other));
    if (!selectors.empty()) items.push_back("requires " + joined(selectors, ", "));
    return joined(items, "; ");
}

// The unit is written once, after the whole list, and would stand alone for an empty one, so
// ratesText calls this only with rates.
std::string rateList(const std::vector<SupportedRate>& rates) {
    std::vector<std::string> numbers;
    for (const auto& rate : rates) numbers.push_back(Format::number(rate.megabits()));
    return joined(numbers, ", ") + " Mbit/s";
}

// Values below 256 are taken as standard suite numbers; larger ones as whole selectors, written in
// hex and named from the vendor table. Either form stands without brackets if it has no name.
std::string akmText(std::int64_t akm) {
    if (akm < 256) {
        const auto name = Codes::akmName(akm);
        return std::to_string(akm) + (name ? " (" + std::string(*name) + ")" : std::string());
    }
    const auto& vendors = ContextRow::vendorAKMNames();
    const auto it = vendors.find(akm);
    return suiteHex(akm) + (it != vendors.end() ? " (" + std::string(it->second) + ")" : std::string());
}

std::string suiteHex(std::int64_t selector) {
    // Only the low 32 bits count, and going through unsigned keeps the shifts free of sign bits.
    // 0x0050F202 gives "00:50:f2:02".
    const auto value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(selector) & 0xFFFF'FFFFu);
    return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace veltrane::BSSDetail
