#pragma once

// One read of the settings Mist applies to the client's WLAN and, per band, of the site's radio
// configuration: the values the rules' advice quotes, the readout shows and the series stores.

#include "analysis/channels/Band.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class MistClient;
class MistJSON;

struct MistWLANSettings {
    // Rates in kbit/s as Mist gives them.
    struct Limit {
#define VELTRANE_MIST_WLAN_LIMIT(X)                                                                \
    X(std::optional<std::int64_t>, up)                                                             \
    X(std::optional<std::int64_t>, down)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_WLAN_LIMIT)
        VELTRANE_FIELDS_VISIT(Limit, VELTRANE_MIST_WLAN_LIMIT)

        // One direction of a WLAN's limit ("client", "up": "client_limit_up"), only while its
        // switch ("client_limit_up_enabled") is a true flag.
        static std::optional<std::int64_t> read(std::string_view prefix, std::string_view direction,
                                                const MistJSON& wlan);
        // "10 Mbit/s down, 5 Mbit/s up"; none without either value.
        std::optional<std::string> text() const;
    };

    struct BandSettings {
#define VELTRANE_MIST_BAND_SETTINGS(X)                                                             \
    X(Band, band, Band::ghz24)                                                                     \
    X(std::optional<std::string>, rates) /* the rate-set template */                               \
    X(std::optional<std::int64_t>, minimumRSSI) /* dBm; 0 (off) is held as absent */               \
    X(std::optional<std::vector<std::int64_t>>, channels) /* absent: every channel */             \
    X(std::optional<std::int64_t>, width) /* MHz */                                                \
    X(std::optional<std::int64_t>, powerMin)                                                       \
    X(std::optional<std::int64_t>, powerMax)                                                       \
    X(std::optional<std::int64_t>, power) /* a fixed power */                                      \
    X(std::optional<bool>, disabled)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_BAND_SETTINGS)
        VELTRANE_FIELDS_VISIT(BandSettings, VELTRANE_MIST_BAND_SETTINGS)

        // The band a WLAN's "bands" text names ("24" or "2.4", "5", "6"; none for any other), its
        // rate set from the WLAN and, with the site's radio configuration, its radio values.
        static std::optional<BandSettings> read(std::string_view key, const MistJSON& wlan,
                                                const MistJSON* radioConfig);

        // "every channel" when absent, "none" when empty, else the numbers joined by ", ".
        std::string channelsText() const;
        // The listed channels from 52 to 144 of a 5 GHz entry with channels; none otherwise.
        std::optional<std::vector<std::int64_t>> dfsChannels() const;
        // "14 dBm fixed", "8 to 17 dBm", or none.
        std::optional<std::string> powerText() const;
        // The rate-set template as the Mist dashboard names it, or as stored when unknown.
        std::optional<std::string> ratesText() const;
    };

#define VELTRANE_MIST_WLAN_SETTINGS(X)                                                             \
    X(double, time)                                                                                \
    X(bool, fromTemplate)                                                                          \
    X(bool, shared)                                                                                \
    X(std::vector<BandSettings>, bands)                                                            \
    X(std::optional<bool>, bandSteering)                                                           \
    X(std::optional<std::string>, roamMode)                                                        \
    X(std::optional<Limit>, clientLimit)                                                           \
    X(std::optional<Limit>, wlanLimit)                                                             \
    X(std::optional<bool>, limitBroadcast)                                                         \
    X(std::optional<bool>, arpFilter)                                                              \
    X(std::optional<std::string>, qosClass)                                                        \
    X(std::optional<bool>, qosOverwrite)                                                           \
    X(std::optional<bool>, disable11ax)                                                            \
    X(std::optional<bool>, disable11be)                                                            \
    X(std::optional<std::int64_t>, dtim)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_WLAN_SETTINGS)
    VELTRANE_FIELDS_VISIT(MistWLANSettings, VELTRANE_MIST_WLAN_SETTINGS)

    // The first entry of `bands` with that band; none for an absent band or no match.
    std::optional<BandSettings> bandSettings(std::optional<Band> band) const;

    // Reads the site's derived WLAN list and derived setting at once and builds from both. A failed
    // list cancels the setting read and is what is thrown; otherwise a failed setting read is.
    // Throws MistError, or CancellationError once `stop` is requested.
    static std::optional<MistWLANSettings> load(const MistClient& client, const std::string& siteID,
                                                const std::string& ssid, const std::optional<std::string>& apID,
                                                const std::optional<std::string>& wlanID, double time,
                                                std::stop_token stop = {});
    // The settings of the WLAN that serves the SSID (on the AP, when it is given), preferring the one
    // with the WLAN id; none when no enabled WLAN serves it. Odd values never fail: they are absent.
    static std::optional<MistWLANSettings> build(const std::vector<MistJSON>& wlans, const MistJSON& setting,
                                                 const std::string& ssid, const std::optional<std::string>& apID,
                                                 const std::optional<std::string>& wlanID, double time);

    // ".11r", "OKC", "none", or the mode as stored.
    std::optional<std::string> roamModeText() const;
    // The readout: label and value lines in the order shown.
    std::vector<std::pair<std::string, std::string>> lines() const;
};

void to_json(nlohmann::json& j, const MistWLANSettings& settings);
void from_json(const nlohmann::json& j, MistWLANSettings& settings);
void to_json(nlohmann::json& j, const MistWLANSettings::Limit& limit);
void from_json(const nlohmann::json& j, MistWLANSettings::Limit& limit);

} // namespace veltrane
