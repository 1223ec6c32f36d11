#pragma once

// One read of the settings Mist applies to the client's WLAN and, per band, of the site's radio
// configuration: the values the rules' advice quotes, the readout shows and the series stores.

#include "analysis/channels/Band.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistWLANSettings {
    // Rates in kbit/s as Mist gives them.
    struct Limit {
#define VELTRANE_MIST_WLAN_LIMIT(X)                                                                \
    X(std::optional<std::int64_t>, up)                                                             \
    X(std::optional<std::int64_t>, down)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_WLAN_LIMIT)
        VELTRANE_FIELDS_VISIT(Limit, VELTRANE_MIST_WLAN_LIMIT)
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

        // "every channel" when absent, "none" when empty, else the numbers joined by ", ".
        std::string channelsText() const;
        // The listed channels from 52 to 144 of a 5 GHz entry with channels; none otherwise.
        std::optional<std::vector<std::int64_t>> dfsChannels() const;
        // "14 dBm fixed", "8 to 17 dBm", or none.
        std::optional<std::string> powerText() const;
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
};

void to_json(nlohmann::json& j, const MistWLANSettings& settings);
void from_json(const nlohmann::json& j, MistWLANSettings& settings);
void to_json(nlohmann::json& j, const MistWLANSettings::Limit& limit);
void from_json(const nlohmann::json& j, MistWLANSettings::Limit& limit);

} // namespace veltrane
