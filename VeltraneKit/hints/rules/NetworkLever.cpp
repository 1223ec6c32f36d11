/*
 * Turns a hint and the network's Mist settings into one line that names the settings behind the
 * hint's rule with their current values. networkLever is the entry: it resolves the link's band,
 * asks shownSettings which settings belong to the rule and has clause word each one. A setting
 * with no value to show gives no clause, and a line without clauses is not made. Whether a value
 * may be called "already" in place is decided once in networkLever and travels down as a flag,
 * which each clause applies only to certain values.
 */
#include "hints/rules/Lever.hpp"

#include "hints/rules/RuleNames.hpp"
#include "host/Notation.hpp"

#include <vector>

namespace veltrane::HintEngine {

namespace {

using BandSettings = MistWLANSettings::BandSettings;
using Clause = std::optional<std::string>;

// A value outside these four is shown as it was read, so an unfamiliar one still appears in the
// line.
std::string ratesName(const std::string& rates) {
    if (rates == "compatible") return "Compatible";
    if (rates == "no-legacy") return "No Legacy";
    if (rates == "high-density") return "High Density";
    if (rates == "custom") return "Custom";
    return rates;
}

// Only two modes are reworded; "OKC" and anything else go out unchanged.
std::string roamModeName(const std::string& mode) {
    if (mode == "11r") return ".11r";
    if (mode == "NONE") return "none";
    return mode;
}

// The separator goes in only once out holds text: {"2.4", "5"} with ", " gives "2.4, 5". An empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
    return out;
}

// What each rule's settings line shows, in this order.
enum class Setting { bandSteering, radioBand, minimumRSSI, dataRates, power, fastRoaming, channels, power24 };

// The order of each list is the order of the clauses in the line. A rule that is not named here
// gets an empty list, which networkLever turns into no line at all, so a new rule needs an entry
// here before its settings show.
std::vector<Setting> shownSettings(const RuleName& rule) {
    // Qualified: a unit compiled beside this one may hold a rule's check under the rule's name.
    namespace R = RuleNames;
    if (rule == R::weakCoverage) return {Setting::power};
    if (rule == R::asymmetricLink) return {Setting::power, Setting::minimumRSSI};
    if (rule == R::stickyClient) return {Setting::minimumRSSI, Setting::dataRates};
    if (rule == R::bandChoice) return {Setting::bandSteering, Setting::radioBand, Setting::power24};
    if (rule == R::weakerRoam) return {Setting::minimumRSSI};
    if (rule == R::pingPong) return {Setting::power, Setting::bandSteering};
    if (rule == R::roamFullLogin) return {Setting::fastRoaming};
    if (rule == R::roamRefused || rule == R::associationRefused) return {Setting::bandSteering, Setting::minimumRSSI, Setting::fastRoaming};
    if (rule == R::channelSwitch || rule == R::poorChannel) return {Setting::channels};
    if (rule == R::congestion) return {Setting::channels, Setting::dataRates};
    return {};
}

// Mostly references, so it must not outlive what networkLever binds it to: the caller's settings
// and hint, and two locals.
struct Inputs {
    const MistWLANSettings& settings;
    const std::optional<BandSettings>& entry; // the settings of the link's band
    const std::string& bandName;
    const RuleName& rule;
    // Permission, not a finding: a clause adds the word only when the value itself also qualifies.
    bool already;
};

// A nullopt result means there is nothing to show, and networkLever skips it. A new enumerator
// needs a case here, or it drops to the final return and is silently left out of the line.
Clause clause(Setting setting, const Inputs& in) {
    const auto& settings = in.settings;
    const auto& entry = in.entry;
    const std::string already = in.already ? " already" : "";
    switch (setting) {
    case Setting::bandSteering:
        if (!settings.bandSteering) return std::nullopt;
        // Steering that is off is stated without "already", whatever the flag says.
        return *settings.bandSteering ? "Band Steering on" + already : "Band Steering off";
    case Setting::radioBand: {
        // A read without bands has nothing to name; "Radio Band  GHz" would say nothing.
        if (settings.bands.empty()) return std::nullopt;
        std::vector<std::string> bands;
        for (const auto& band : settings.bands) bands.emplace_back(rawValue(band.band));
        return "Radio Band " + joined(bands, ", ") + " GHz";
    }
    case Setting::minimumRSSI:
        if (!entry) return std::nullopt;
        // A missing minimum gets a clause of its own, where a missing value of the other settings
        // mostly gives none. That holds only if the band's entry exists; without an entry nothing
        // can be said about it.
        if (!entry->minimumRSSI) return "no Minimum client RSSI for " + in.bandName;
        return "a Minimum client RSSI of " + Notation::dBm(static_cast<double>(*entry->minimumRSSI)) + " for " +
               in.bandName + already;
    case Setting::dataRates: {
        if (!entry || !entry->rates) return std::nullopt;
        // Only these two rates can carry "already". With the flag set, "no-legacy" on 5 GHz reads
        // "Data Rates No Legacy for 5 GHz already", while "compatible" stops at "for 5 GHz".
        const bool strict = *entry->rates == "no-legacy" || *entry->rates == "high-density";
        return "Data Rates " + ratesName(*entry->rates) + " for " + in.bandName + (strict ? already : "");
    }
    case Setting::power: {
        if (!entry) return std::nullopt;
        const auto power = entry->powerText();
        if (!power) return std::nullopt;
        return "power " + *power + " for " + in.bandName + " in the RF template";
    }
    case Setting::fastRoaming: {
        if (!settings.roamMode) return std::nullopt;
        // "NONE" still gives a clause, "Fast Roaming none", but not the "already" that the two
        // fast modes can take.
        const bool fast = *settings.roamMode == "11r" || *settings.roamMode == "OKC";
        return "Fast Roaming " + roamModeName(*settings.roamMode) + (fast ? already : "");
    }
    case Setting::channels:
        if (!entry) return std::nullopt;
        return channelsClause(*entry, in.bandName, in.rule, in.already);
    case Setting::power24: {
        // The advice turns 2.4 GHz down whatever band the client was on.
        const auto low = settings.bandSettings(Band::ghz24);
        if (!low) return std::nullopt;
        const auto power = low->powerText();
        if (!power) return std::nullopt;
        return "power " + *power + " for 2.4 GHz in the RF template";
    }
    }
    return std::nullopt;
}

} // namespace

std::string channelsClause(const BandSettings& settings, const std::string& bandName, const RuleName& rule,
                           bool already) {
    // The leading comma is part of the width, so an unknown width leaves no stray punctuation in
    // either form below.
    const std::string width = settings.width ? ", " + Notation::integer(*settings.width) + " MHz" : std::string();
    // When the DFS channels can be told, the clause counts instead of listing: four channels, two
    // of them DFS, at 40 MHz give "4 channels for 5 GHz in the RF template, 2 of them DFS, 40
    // MHz". "already" needs the channelSwitch rule and a list free of DFS; congestion shows the
    // same clause without it.
    if (const auto dfs = settings.dfsChannels()) {
        const auto n = static_cast<std::int64_t>(settings.channels ? settings.channels->size() : 0);
        std::string dfsPart;
        if (!dfs->empty())
            dfsPart = Notation::integer(static_cast<std::int64_t>(dfs->size())) + " of them DFS";
        else
            dfsPart = std::string("none of them DFS") + (rule == RuleNames::channelSwitch && already ? " already" : "");
        return Notation::integer(n) + " channel" + (n == 1 ? "" : "s") + " for " + bandName + " in the RF template, " +
               dfsPart + width;
    }
    // No channel list at all reads as "every channel", so absence here is a statement and not a
    // gap.
    std::string list = "every channel";
    if (settings.channels)
        list = std::string("channel") + (settings.channels->size() == 1 ? "" : "s") + " " + settings.channelsText();
    return list + " for " + bandName + " in the RF template" + width;
}

std::optional<std::string> networkLever(const Hint& hint, const std::optional<MistWLANSettings>& settings,
                                        std::optional<Band> band) {
    if (!lever(hint) || !settings) return std::nullopt;
    const auto entry = settings->bandSettings(band);
    // The fallback words fit into the same place in a clause, as in "for the band".
    const std::string bandName = band ? std::string(rawValue(*band)) + " GHz" : std::string("the band");
    // The advice of these rules covers several causes: a setting in place says nothing of the one found.
    const bool already = hint.rule != RuleNames::roamRefused && hint.rule != RuleNames::associationRefused &&
                         hint.rule != RuleNames::poorChannel;
    const Inputs inputs{*settings, entry, bandName, hint.rule, already};
    std::vector<std::string> clauses;
    for (const auto setting : shownSettings(hint.rule))
        if (auto text = clause(setting, inputs)) clauses.push_back(std::move(*text));
    // Gives nullopt and not an empty string, so a caller can tell that there is no line.
    if (clauses.empty()) return std::nullopt;
    return joined(clauses, "; ");
}

} // namespace veltrane::HintEngine
