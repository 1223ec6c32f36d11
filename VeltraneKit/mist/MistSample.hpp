#pragma once

// One Mist poll condensed into the readings the rest of the system uses (signal, retry fractions,
// packet counts, the serving radio's load and noise) and the client events it brought, kept compact.

#include "mist/MistJSON.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistClientUpdate;
struct MistRadioStats;

// The split of a radio's busy airtime, percent.
struct MistRadioShares {
    double tx = 0;      // the AP sending
    double rxInBSS = 0; // its own clients sending
    double others = 0;  // the rest of the busy airtime, never below 0

    // None unless the radio has utilAll, utilTx and utilRxInBSS.
    static std::optional<MistRadioShares> of(const MistRadioStats& radio);

    // "the AP 35%, its clients 20%, others 12%"
    std::string text() const;

    // Stored as {"tx", "rxInBSS", "others"}, all required; failures name the path.
    nlohmann::json encodeTo(std::string_view path) const;
    static MistRadioShares decodeFrom(const nlohmann::json& j, std::string_view path);

    friend bool operator==(const MistRadioShares&, const MistRadioShares&) = default;
};

struct MistSample {
    // The members of a cloud event a sample keeps; every other, "text" among them, is dropped.
    static const std::array<std::string_view, 18> keptEventKeys;
    static bool isKeptEventKey(std::string_view key);
    // The kept members of an event, with the codes of its text as "text_codes" unless it has them.
    static MistJSON compactEvent(const MistJSON& event);

    double time = 0;                        // the poll's start
    std::optional<double> clientRSSI;       // dBm
    std::optional<double> clientSNR;        // dB
    std::optional<double> txRetryFraction;  // retries per packet, AP to client
    std::optional<double> rxRetryFraction;  // client to AP
    std::optional<std::int64_t> txPackets;  // growth since the previous refresh
    std::optional<std::int64_t> rxPackets;
    std::optional<double> utilAll;          // percent
    std::optional<double> radioSeen;        // when Mist last heard from the AP
    std::optional<std::int64_t> radioChannel;
    std::optional<MistRadioShares> shares;
    std::optional<double> utilNonWiFi;      // percent
    std::optional<double> noiseFloor;       // dBm
    std::optional<double> statsAge;         // seconds
    std::vector<MistJSON> events;           // compact, oldest first

    MistSample() = default;
    // Every field given; the events as the cloud sent them, stored compact.
    MistSample(double time, std::optional<double> clientRSSI, std::optional<double> clientSNR,
               std::optional<double> txRetryFraction, std::optional<double> rxRetryFraction,
               std::optional<std::int64_t> txPackets, std::optional<std::int64_t> rxPackets,
               std::optional<double> utilAll, std::optional<double> radioSeen, std::optional<std::int64_t> radioChannel,
               std::optional<MistRadioShares> shares, std::optional<double> utilNonWiFi, std::optional<double> noiseFloor,
               std::optional<double> statsAge, const std::vector<MistJSON>& events);
    // The sample of one poll, with the serving radio's statistics and when its AP was last heard.
    MistSample(const MistClientUpdate& update, const MistRadioStats* radio, std::optional<double> radioSeen);

    // Any of the signal, retry, load or noise readings; packet counts, channel, shares, ages and
    // events do not count.
    bool hasReadings() const;

    // The stored form: the field names as keys, absent readings left out, "time" and "events"
    // required; a number that is not finite refuses to be written, and failures name the path.
    nlohmann::json encodeTo(std::string_view path) const;
    static MistSample decodeFrom(const nlohmann::json& j, std::string_view path);

    friend bool operator==(const MistSample&, const MistSample&) = default;
};

void to_json(nlohmann::json& j, const MistRadioShares& shares);
void from_json(const nlohmann::json& j, MistRadioShares& shares);
void to_json(nlohmann::json& j, const MistSample& sample);
void from_json(const nlohmann::json& j, MistSample& sample);

} // namespace veltrane
