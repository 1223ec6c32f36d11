/*
 * Turns Mist's state, samples and radio records into label and value texts. The row builders add a
 * row only for readings that are present, while sampleCells keeps a fixed number of cells and
 * fills the gaps. Client and AP statistics share the retry text made by retriesPerPacket, and
 * apRows puts the rows of apIdentity and radioRows together. The functions only read their
 * arguments, so they can be called in any order.
 */
#include "panes/MistRows.hpp"

#include "host/Notation.hpp"
#include "mist/MistState.hpp"
#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace veltrane::MistRows {

namespace {

std::string clockText(double time) { return Format::clockTime(Format::currentZone(), time); }

// "24" is how Mist writes 2.4 GHz.
std::optional<Band> bandOf(const std::optional<std::string>& band) { return bandFromMist(band); }

std::string pair(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    return Format::integer(a) + " / " + Format::integer(b);
}

std::string retryPair(std::optional<double> tx, std::optional<double> rx) {
    return Format::percent(tx, 1) + " / " + Format::percent(rx, 1);
}

// Tests that a reading is present, not its size: a retry fraction of 0 counts, and one direction
// is enough.
bool hasRetries(const MistSample& s) { return s.txRetryFraction || s.rxRetryFraction; }

} // namespace

// Site and MAC have a row in every case; the other rows need a value.
Rows clientIdentity(const MistState& state) {
    Rows rows{{"Site", state.site.name}};
    const auto& summary = state.client;
    const auto& stats = state.stats();
    if (auto host = summary.hostname ? summary.hostname : stats ? stats->hostname : std::nullopt)
        rows.emplace_back("Hostname", *host);
    if (summary.username) rows.emplace_back("User", *summary.username);
    rows.emplace_back("MAC", summary.mac ? summary.mac->description() : std::string(Format::missing));
    if (auto protocol = summary.protocol ? summary.protocol : stats ? stats->proto : std::nullopt)
        rows.emplace_back("Protocol", protocolText(*protocol));
    // Here the polled statistics win over the client summary, the reverse of the hostname and the
    // protocol above.
    if (auto ssid = stats && stats->ssid ? stats->ssid : summary.ssid) rows.emplace_back("Network", *ssid);
    if (stats && stats->keyManagement) rows.emplace_back("Security", *stats->keyManagement);
    return rows;
}

std::string protocolText(const std::string& protocol) {
    std::string lower = protocol;
    // The lowered copy serves the comparison only, so "AX" becomes "802.11AX (Wi-Fi 6)". The
    // lambda takes an unsigned char because std::tolower is undefined for negative values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string text = "802.11" + protocol;
    if (lower == "be") text += " (Wi-Fi 7)";
    else if (lower == "ax") text += " (Wi-Fi 6)";
    else if (lower == "ac") text += " (Wi-Fi 5)";
    else if (lower == "n") text += " (Wi-Fi 4)";
    return text;
}

// No update and an update without statistics give different single rows, so a reader can tell
// waiting from a poll that brought nothing.
Rows clientStats(const MistState& state) {
    const auto& update = state.update();
    if (!update) return {{"Stats", "no poll yet"}};
    if (!update->stats) return {{"Stats", "none"}};
    const auto& s = *update->stats;
    Rows rows;
    if (s.rssi) rows.emplace_back("RSSI", Notation::dBm(*s.rssi));
    if (s.snr) rows.emplace_back("SNR", Notation::dB(*s.snr));
    if (s.channel) rows.emplace_back("Channel", Notation::channelText(bandOf(s.band), *s.channel, 0, true));
    if (s.txRate) rows.emplace_back("Rate tx", rateText(s.txRate) + " Mbit/s");
    if (s.rxRate) rows.emplace_back("Rate rx, last frame", rateText(s.rxRate) + " Mbit/s");
    if (s.txRetries || s.rxRetries) rows.emplace_back("Retries tx / rx", pair(s.txRetries, s.rxRetries));
    // The retry share comes from the sample series, not from the counters in s, so this row can
    // appear without the retry counters and the other way round.
    if (auto retries = retriesPerPacket(state.series->samples)) rows.emplace_back("Retries per packet", *retries);
    if (s.txPackets || s.rxPackets) rows.emplace_back("Packets tx / rx", pair(s.txPackets, s.rxPackets));
    if (s.idleTime) rows.emplace_back("Idle", Format::number(*s.idleTime) + " s");
    if (s.powerSaving) rows.emplace_back("Power save", *s.powerSaving ? "yes" : "no");
    if (s.lastSeen) rows.emplace_back("Stats from", clockText(*s.lastSeen));
    if (update->refreshInterval) rows.emplace_back("Mist refresh", "every " + Format::seconds(*update->refreshInterval));
    return rows;
}

std::string rateText(std::optional<double> rate) {
    if (!rate || !std::isfinite(*rate)) return std::string(Format::missing);
    // Mist's JSON may carry any double (1e300): rounded and written as a double, never through an
    // integer type it might not fit.
    double rounded = std::round(*rate);
    if (rounded == 0) rounded = 0; // no "-0"
    std::string digits = fmt::format("{:.0f}", std::fabs(rounded));
    std::string grouped;
    // A comma goes in where the digits left are a multiple of three: in "1201" at i = 1, with
    // three left, giving "1,201". The test of i keeps "201" from starting with a comma. The sign
    // is added afterwards, so it doesn't shift the groups.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return rounded < 0 ? "-" + grouped : grouped;
}

// Searches backwards, so samples must be stored oldest first. The newest one with a retry reading
// supplies the fractions, even if later samples without one follow it.
std::optional<std::string> retriesPerPacket(const std::vector<MistSample>& samples) {
    const auto last = std::find_if(samples.rbegin(), samples.rend(), hasRetries);
    if (last == samples.rend()) return std::nullopt;
    std::string text = retryPair(last->txRetryFraction, last->rxRetryFraction);
    if (!last->statsAge) return text;
    // The age is taken off the sample's time to get when Mist made the stats: a sample at 1000
    // with an age of 10 shows stats of 990.
    const double statsTime = last->time - *last->statsAge;
    // Looks for the refresh before this one, whose stats time starts the span. With stats of 990,
    // an earlier sample with stats of 989.5 is passed over as the same refresh, and one with stats
    // of 930 gives a span of 60 seconds. The earlier sample needs a stats age but no retry
    // reading.
    for (auto earlier = std::next(last); earlier != samples.rend(); ++earlier) {
        if (!earlier->statsAge) continue;
        const double before = earlier->time - *earlier->statsAge;
        // Samples whose stats lie within a second of each other show one refresh of Mist's stats.
        if (before < statsTime - 1)
            return text + ", over the " + Format::seconds(statsTime - before) + " to " + clockText(statsTime);
    }
    // With no earlier refresh among the samples the span is unknown, so the text names only the
    // time of the stats.
    return text + ", from the stats of " + clockText(statsTime);
}

// A null sample means that no poll has come in yet.
Rows apStats(const MistSample* sample, const std::vector<MistSample>& samples) {
    if (!sample) return {{"Stats", "no poll yet"}};
    Rows rows;
    if (sample->clientRSSI) rows.emplace_back("RSSI", Notation::dBm(*sample->clientRSSI));
    if (sample->clientSNR) rows.emplace_back("SNR", Notation::dB(*sample->clientSNR));
    // Without a series the sample stands in as a series of one. It has no earlier refresh, so the
    // retry text can't name a span.
    const auto retries = samples.empty() ? retriesPerPacket({*sample}) : retriesPerPacket(samples);
    if (retries) rows.emplace_back("Retries per packet", *retries);
    if (sample->utilAll) {
        MistView::RadioLoad load;
        load.all = *sample->utilAll;
        load.shares = sample->shares;
        rows.emplace_back("Load", load.text());
    }
    if (sample->utilNonWiFi) rows.emplace_back("Non-Wi-Fi", Format::number(*sample->utilNonWiFi) + "% of the AP\u2019s radio");
    if (sample->noiseFloor) rows.emplace_back("Noise floor", Notation::dBm(*sample->noiseFloor));
    if (sample->statsAge) rows.emplace_back("Stats from", clockText(sample->time - *sample->statsAge));
    return rows;
}

// The connection time is used only when the counters are shown; without it the sentence about them
// ends at "connection".
std::string statsNote(bool countersShown, std::optional<double> connectedAt) {
    std::string text = "tx is the AP to the client, rx the client to the AP. RSSI is the client at the AP. "
                       "Set it against the AP at the sensor in Signal and rates.";
    if (countersShown) {
        text += " The counters count since the connection";
        if (connectedAt) text += " at " + clockText(*connectedAt);
        text += ".";
    }
    return text + " Whatever the window: Mist refreshes its stats once a minute.";
}

// The number and order of cells are fixed, so each value stays in its column when others are
// missing. A sample without events gets an empty cell, not a dash.
std::vector<std::string> sampleCells(const MistSample& sample) {
    const std::string dash(Format::missing);
    return {
        clockText(sample.time),
        sample.clientRSSI ? Notation::dBm(*sample.clientRSSI) : dash,
        sample.clientSNR ? Notation::dB(*sample.clientSNR) : dash,
        hasRetries(sample) ? retryPair(sample.txRetryFraction, sample.rxRetryFraction) : dash,
        sample.utilAll ? Format::number(*sample.utilAll) + "%" : dash,
        sample.utilNonWiFi ? Format::number(*sample.utilNonWiFi) + "%" : dash,
        sample.events.empty() ? std::string() : std::to_string(sample.events.size()),
    };
}

// The MAC stands in for the name only while there is no AP record. A record without a name shows
// the missing mark instead.
Rows apIdentity(const MistState& state) {
    if (!state.ap) {
        const auto& stats = state.stats();
        return {{"Name", stats && stats->apMAC ? stats->apMAC->description() : std::string(Format::missing)}};
    }
    Rows rows{{"Name", state.ap->name.value_or(std::string(Format::missing))}};
    if (state.ap->model) rows.emplace_back("Model", *state.ap->model);
    if (state.ap->status) rows.emplace_back("Status", *state.ap->status);
    return rows;
}

// The band name is used only when the channel is missing. The "Radio" row is added even if
// channel, band name and width are all absent, and its text is then empty.
Rows radioRows(const MistRadioStats& radio) {
    std::vector<std::string> parts;
    if (radio.channel) parts.push_back(Notation::channelText(bandOf(radio.band), *radio.channel, 0, true));
    else if (auto name = mistBandName(radio.band)) parts.push_back(*name);
    if (radio.bandwidth) parts.push_back(std::to_string(*radio.bandwidth) + " MHz");
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : ", ") + part;
    Rows rows{{"Radio", line}};
    if (radio.power) rows.emplace_back("Power", Notation::integer(*radio.power) + " dBm");
    if (radio.clients) rows.emplace_back("Clients", std::to_string(*radio.clients));
    if (auto util = utilizationText(radio)) rows.emplace_back("Utilization", *util);
    if (radio.noiseFloor) rows.emplace_back("Noise floor", Notation::integer(*radio.noiseFloor) + " dBm");
    return rows;
}

std::optional<std::string> utilizationText(const MistRadioStats& radio) {
    if (!radio.utilAll) return std::nullopt;
    // The table holds pointers into radio, so no value is copied; it is used only inside this
    // call. Its order is the order in the text.
    const std::pair<const char*, const std::optional<std::int64_t>*> parts[] = {
        {"tx", &radio.utilTx},
        {"rx in BSS", &radio.utilRxInBSS},
        {"other BSS", &radio.utilRxOtherBSS},
        {"non-Wi-Fi", &radio.utilNonWifi},
        {"unknown Wi-Fi", &radio.utilUnknownWifi},
        {"undecodable", &radio.utilUndecodableWifi},
    };
    std::string inner;
    for (const auto& [name, value] : parts) {
        // Absent parts and those below 1 are left out. A total of 27 with tx 10, rx in BSS 0 and
        // other BSS 15 reads "27% (tx 10%, other BSS 15%)", so the parts shown need not add up to
        // the total.
        if (!*value || **value < 1) continue;
        if (!inner.empty()) inner += ", ";
        inner += std::string(name) + " " + std::to_string(**value) + "%";
    }
    std::string text = std::to_string(*radio.utilAll) + "%";
    if (!inner.empty()) text += " (" + inner + ")";
    return text;
}

// The radio's rows need three things: a band in the client's statistics, an AP record, and a radio
// for that band in it. If one is missing, the identity rows stand alone.
Rows apRows(const MistState& state) {
    Rows rows = apIdentity(state);
    const auto& stats = state.stats();
    if (stats && stats->band && state.ap)
        if (const auto* radio = state.ap->radio(*stats->band)) {
            const auto more = radioRows(*radio);
            rows.insert(rows.end(), more.begin(), more.end());
        }
    return rows;
}

} // namespace veltrane::MistRows
