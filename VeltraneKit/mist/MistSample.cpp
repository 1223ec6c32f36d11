/*
 * Condenses one poll of a client, with the radio it is on, into a flat sample that can be stored
 * as JSON and read back. Readings that the poll lacks stay none through the whole path: they are
 * not written, and reading accepts their absence. Events are cut down to a fixed set of keys on
 * the way in, with their free text replaced by the codes found in it. Encoding and decoding carry
 * the path of the current value along, so a refusal can say where it arose.
 */
#include "mist/MistSample.hpp"

#include "hints/base/FieldTable.hpp"
#include "hints/base/JSONPath.hpp"
#include "host/Notation.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {

std::optional<MistRadioShares> MistRadioShares::of(const MistRadioStats& radio) {
    // All three readings are needed, because a missing one taken as 0 would be counted as others'
    // airtime.
    if (!radio.utilAll || !radio.utilTx || !radio.utilRxInBSS) return std::nullopt;
    // In doubles: percentages from outside may be any 64-bit value, and the subtraction must not
    // overflow.
    const double all = static_cast<double>(*radio.utilAll);
    const double tx = static_cast<double>(*radio.utilTx);
    const double rx = static_cast<double>(*radio.utilRxInBSS);
    const double rest = all - tx - rx;
    // Others is what remains: 60 in all, 20 sent and 15 received leave 25. Readings that do not
    // add up, such as 30, 20 and 15, would leave −5 and give 0.
    return MistRadioShares{tx, rx, rest > 0 ? rest : 0};
}

std::string MistRadioShares::text() const {
    // Shares are held as percentages while the notation is given a fraction, so 25 is passed as
    // 0.25.
    const auto p = [](double x) { return Notation::percent(x / 100, 0); };
    return "the AP " + p(tx) + ", its clients " + p(rxInBSS) + ", " + "others " + p(others);
}

// A list of what may stay: a key not named here is dropped from stored events, including the free
// "text". The spellings must equal the keys of the answer exactly.
const std::array<std::string_view, 18> MistSample::keptEventKeys{
    "type",       "type_code",        "reason_code",  "status_code", "authorization_reason_code", "auth_type",
    "timestamp",  "time_since_assoc", "dhcp_latency", "arp_latency", "dns_latency",               "ap",
    "bssid",      "band",             "channel",      "key_mgmt",    "proto",                     "text_codes",
};

bool MistSample::isKeptEventKey(std::string_view key) {
    return std::find(keptEventKeys.begin(), keptEventKeys.end(), key) != keptEventKeys.end();
}

// Something other than an object gives an empty object. Compacting a compacted event changes
// nothing, as the codes it gained are themselves a kept key.
MistJSON MistSample::compactEvent(const MistJSON& event) {
    MistJSON::Object kept;
    if (const auto* members = event.objectValue()) {
        for (const auto& [key, value] : *members)
            if (isKeptEventKey(key)) kept.emplace(key, value);
    }
    // Codes the event already carries win; the text is read only when there are none.
    if (!kept.contains("text_codes")) {
        if (const auto text = event.memberOrNull("text").stringValue()) {
            // The event reader finds the codes of a text; one with only a text gives exactly those.
            const MistClientEvent read(MistJSON(MistJSON::Object{{"text", MistJSON(*text)}}));
            // A text without codes adds no key, so an empty list is never stored on its account.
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
    // The parameter hides the member of the same name, so this-> is needed to reach the sample's
    // own list.
    this->events.reserve(events.size());
    for (const auto& event : events) this->events.push_back(compactEvent(event));
}

// Keeps none as none. Above 2^53 the double may be a rounded value.
static std::optional<double> asDouble(const std::optional<std::int64_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// None when the deltas lack the counter, so a sample can tell "not known" from "did not grow".
static std::optional<std::int64_t> growth(const MistCounterDeltas& deltas, MistCounter counter) {
    const auto found = deltas.values.find(counter);
    if (found == deltas.values.end()) return std::nullopt;
    return found->second;
}

// Every part of the update may be absent, and the radio may be a null pointer; the matching
// readings then stay none. The time is that of the poll, not of the statistics, whose age is kept
// separately.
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
        // May be none even with a radio, when one of its three readings is missing; utilAll above
        // is still kept then.
        shares = MistRadioShares::of(*radio);
    }
    events.reserve(update.events.size());
    // Starts from the raw event and not from its read fields, so the kept keys retain the answer's
    // own shapes.
    for (const auto& event : update.events) events.push_back(compactEvent(event.raw));
}

bool MistSample::hasReadings() const {
    // Tests presence, not value: a retry fraction of 0 is a reading. Packet counts, the radio's
    // channel, the shares and events do not count, so a sample holding only those has no readings.
    return clientRSSI || clientSNR || txRetryFraction || rxRetryFraction || utilAll || utilNonWiFi || noiseFloor;
}

} // namespace veltrane

namespace veltrane {

nlohmann::json MistRadioShares::encodeTo(std::string_view path) const {
    nlohmann::json j = nlohmann::json::object();
    // Each number passes through the finite check with its own path, as JSON has no way to write
    // NaN or infinity.
    j["tx"] = jsonpath::finite(tx, jsonpath::child(path, "tx"));
    j["rxInBSS"] = jsonpath::finite(rxInBSS, jsonpath::child(path, "rxInBSS"));
    j["others"] = jsonpath::finite(others, jsonpath::child(path, "others"));
    return j;
}

MistRadioShares MistRadioShares::decodeFrom(const nlohmann::json& j, std::string_view path) {
    // The shape is checked before any key is looked up. All three shares are required, matching
    // encodeTo, which writes all three.
    jsonpath::object(j, path);
    const auto number = [&](std::string_view key) {
        const auto where = jsonpath::child(path, key);
        const auto& value = jsonpath::required(j, key, path);
        return jsonpath::number(value, where);
    };
    MistRadioShares shares;
    shares.tx = number("tx");
    shares.rxInBSS = number("rxInBSS");
    shares.others = number("others");
    return shares;
}

nlohmann::json MistSample::encodeTo(std::string_view path) const {
    nlohmann::json j = nlohmann::json::object();
    const auto number = [&](std::string_view key, const std::optional<double>& value) {
        // An absent reading leaves its key out instead of writing null. The keys here and in
        // decodeFrom must stay the same, or a stored reading comes back as none without an error.
        if (value) j[std::string(key)] = jsonpath::finite(*value, jsonpath::child(path, key));
    };
    const auto integer = [&](std::string_view key, const std::optional<std::int64_t>& value) {
        // An integer is always finite, so no check is needed.
        if (value) j[std::string(key)] = *value;
    };
    j["time"] = jsonpath::finite(time, jsonpath::child(path, "time"));
    number("clientRSSI", clientRSSI);
    number("clientSNR", clientSNR);
    number("txRetryFraction", txRetryFraction);
    number("rxRetryFraction", rxRetryFraction);
    integer("txPackets", txPackets);
    integer("rxPackets", rxPackets);
    number("utilAll", utilAll);
    number("radioSeen", radioSeen);
    integer("radioChannel", radioChannel);
    if (shares) j["shares"] = shares->encodeTo(jsonpath::child(path, "shares"));
    number("utilNonWiFi", utilNonWiFi);
    number("noiseFloor", noiseFloor);
    number("statsAge", statsAge);
    nlohmann::json stored = nlohmann::json::array();
    const auto eventsPath = jsonpath::child(path, "events");
    for (std::size_t index = 0; index < events.size(); ++index) {
        nlohmann::json event = events[index];
        // Converting an event writes its numbers as held, even non-finite ones, so the tree is
        // checked before it joins the array. The index in the path tells which event was refused.
        fields::refuseNonFinite(event, jsonpath::element(eventsPath, index));
        stored.push_back(std::move(event));
    }
    // Written even when empty, because decodeFrom requires the key.
    j["events"] = std::move(stored);
    return j;
}

MistSample MistSample::decodeFrom(const nlohmann::json& j, std::string_view path) {
    jsonpath::object(j, path);
    MistSample sample;
    const auto number = [&](std::string_view key) -> std::optional<double> {
        // A missing optional key gives none, while a present value goes through the number reader
        // under its own path.
        const auto* value = jsonpath::optional(j, key);
        if (!value) return std::nullopt;
        return jsonpath::number(*value, jsonpath::child(path, key));
    };
    const auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        const auto* value = jsonpath::optional(j, key);
        if (!value) return std::nullopt;
        return jsonpath::whole(*value, jsonpath::child(path, key));
    };
    // Only the time and the events are required, so a sample with no readings at all still
    // decodes.
    const auto& time = jsonpath::required(j, "time", path);
    sample.time = jsonpath::number(time, jsonpath::child(path, "time"));
    sample.clientRSSI = number("clientRSSI");
    sample.clientSNR = number("clientSNR");
    sample.txRetryFraction = number("txRetryFraction");
    sample.rxRetryFraction = number("rxRetryFraction");
    sample.txPackets = integer("txPackets");
    sample.rxPackets = integer("rxPackets");
    sample.utilAll = number("utilAll");
    sample.radioSeen = number("radioSeen");
    sample.radioChannel = integer("radioChannel");
    if (const auto* shares = jsonpath::optional(j, "shares"))
        sample.shares = MistRadioShares::decodeFrom(*shares, jsonpath::child(path, "shares"));
    sample.utilNonWiFi = number("utilNonWiFi");
    sample.noiseFloor = number("noiseFloor");
    sample.statsAge = number("statsAge");
    const auto eventsPath = jsonpath::child(path, "events");
    const auto& events = jsonpath::required(j, "events", path);
    // The kind is checked before the size is used and elements are reached by index.
    if (!events.is_array()) jsonpath::fail(JSONDecodingError::Kind::typeMismatch, eventsPath, "expected an array");
    sample.events.reserve(events.size());
    for (std::size_t index = 0; index < events.size(); ++index) {
        // Through the answers' own reader, which builds the tree without recursing and refuses the
        // nesting no answer may have; a converting walk over a damaged file could exhaust the stack.
        auto event = MistJSON::decode(events[index].dump());
        if (!event)
            jsonpath::fail(JSONDecodingError::Kind::dataCorrupted, jsonpath::element(eventsPath, index),
                           "a stored event nested too deeply");
        sample.events.push_back(std::move(*event));
    }
    return sample;
}

// The JSON library finds these four by argument-dependent lookup, so they must stay in the
// namespace of their types.
void to_json(nlohmann::json& j, const MistRadioShares& shares) { j = shares.encodeTo(""); }
void from_json(const nlohmann::json& j, MistRadioShares& shares) { shares = MistRadioShares::decodeFrom(j, ""); }
void to_json(nlohmann::json& j, const MistSample& sample) { j = sample.encodeTo(""); }
// The sample is decoded in full before it is assigned, so a failure leaves the target as it was.
void from_json(const nlohmann::json& j, MistSample& sample) { sample = MistSample::decodeFrom(j, ""); }

} // namespace veltrane
