#include "mist/MistSample.hpp"

#include "host/Notation.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"

#include <algorithm>

namespace veltrane {

std::optional<MistRadioShares> MistRadioShares::of(const MistRadioStats& radio) {
    if (!radio.utilAll || !radio.utilTx || !radio.utilRxInBSS) return std::nullopt;
    // In doubles: percentages from outside may be any 64-bit value, and the subtraction must not
    // overflow.
    const double all = static_cast<double>(*radio.utilAll);
    const double tx = static_cast<double>(*radio.utilTx);
    const double rx = static_cast<double>(*radio.utilRxInBSS);
    const double rest = all - tx - rx;
    return MistRadioShares{tx, rx, rest > 0 ? rest : 0};
}

std::string MistRadioShares::text() const {
    const auto p = [](double x) { return Notation::percent(x / 100, 0); };
    return "the AP " + p(tx) + ", its clients " + p(rxInBSS) + ", " + "others " + p(others);
}

const std::array<std::string_view, 18> MistSample::keptEventKeys{
    "type",       "type_code",        "reason_code",  "status_code", "authorization_reason_code", "auth_type",
    "timestamp",  "time_since_assoc", "dhcp_latency", "arp_latency", "dns_latency",               "ap",
    "bssid",      "band",             "channel",      "key_mgmt",    "proto",                     "text_codes",
};

bool MistSample::isKeptEventKey(std::string_view key) {
    return std::find(keptEventKeys.begin(), keptEventKeys.end(), key) != keptEventKeys.end();
}

MistJSON MistSample::compactEvent(const MistJSON& event) {
    MistJSON::Object kept;
    if (const auto* members = event.objectValue()) {
        for (const auto& [key, value] : *members)
            if (isKeptEventKey(key)) kept.emplace(key, value);
    }
    if (!kept.contains("text_codes")) {
        if (const auto text = event.memberOrNull("text").stringValue()) {
            // The event reader finds the codes of a text; one with only a text gives exactly those.
            const MistClientEvent read(MistJSON(MistJSON::Object{{"text", MistJSON(*text)}}));
            if (!read.textCodes.empty()) {
                MistJSON::Array codes;
                for (const auto code : read.textCodes) codes.emplace_back(code);
                kept.emplace("text_codes", MistJSON(std::move(codes)));
            }
        }
    }
    return MistJSON(std::move(kept));
}

MistSample::MistSample(double time, std::optional<double> clientRSSI, std::optional<double> clientSNR,
                       std::optional<double> txRetryFraction, std::optional<double> rxRetryFraction,
                       std::optional<std::int64_t> txPackets, std::optional<std::int64_t> rxPackets,
                       std::optional<double> utilAll, std::optional<double> radioSeen,
                       std::optional<std::int64_t> radioChannel, std::optional<MistRadioShares> shares,
                       std::optional<double> utilNonWiFi, std::optional<double> noiseFloor,
                       std::optional<double> statsAge, const std::vector<MistJSON>& events)
    : time(time), clientRSSI(clientRSSI), clientSNR(clientSNR), txRetryFraction(txRetryFraction),
      rxRetryFraction(rxRetryFraction), txPackets(txPackets), rxPackets(rxPackets), utilAll(utilAll),
      radioSeen(radioSeen), radioChannel(radioChannel), shares(shares), utilNonWiFi(utilNonWiFi),
      noiseFloor(noiseFloor), statsAge(statsAge) {
    this->events.reserve(events.size());
    for (const auto& event : events) this->events.push_back(compactEvent(event));
}

static std::optional<double> asDouble(const std::optional<std::int64_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

static std::optional<std::int64_t> growth(const MistCounterDeltas& deltas, MistCounter counter) {
    const auto found = deltas.values.find(counter);
    if (found == deltas.values.end()) return std::nullopt;
    return found->second;
}

MistSample::MistSample(const MistClientUpdate& update, const MistRadioStats* radio, std::optional<double> radioSeen)
    : time(update.polledAt), radioSeen(radioSeen), statsAge(update.statsAge) {
    if (update.stats) {
        clientRSSI = update.stats->rssi;
        clientSNR = update.stats->snr;
    }
    if (update.deltas) {
        txRetryFraction = update.deltas->txRetryRatio();
        rxRetryFraction = update.deltas->rxRetryRatio();
        txPackets = growth(*update.deltas, MistCounter::txPackets);
        rxPackets = growth(*update.deltas, MistCounter::rxPackets);
    }
    if (radio) {
        radioChannel = radio->channel;
        utilAll = asDouble(radio->utilAll);
        noiseFloor = asDouble(radio->noiseFloor);
        utilNonWiFi = asDouble(radio->utilNonWifi);
        shares = MistRadioShares::of(*radio);
    }
    events.reserve(update.events.size());
    for (const auto& event : update.events) events.push_back(compactEvent(event.raw));
}

bool MistSample::hasReadings() const {
    return clientRSSI || clientSNR || txRetryFraction || rxRetryFraction || utilAll || utilNonWiFi || noiseFloor;
}

} // namespace veltrane
