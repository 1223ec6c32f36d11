#pragma once

// One read of the clients of the serving AP's radio, condensed to what the hint facts compare the
// client with: each other client's signal and the share of its frames sent again.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"
#include "mist/MistClientPoller.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

struct MistClientStats;

// The counters of every client in the latest read, kept between the reads of one session.
struct MistRadioClientsTracker {
    std::map<MACAddress, MistCounterTracker> counters;
};

struct MistRadioClients {
    // A client whose statistics are older than this, counted back from the newest on the band, is
    // left out (exactly this old is kept).
    static constexpr double staleAfter = 90;

    struct Client {
#define VELTRANE_MIST_RADIO_CLIENT(X)                                                              \
    X(std::optional<double>, rssi) /* dBm at the AP */                                             \
    X(std::optional<double>, snr) /* dB */                                                         \
    X(std::optional<std::int64_t>, frames) /* sent to it since the previous read */                \
    X(std::optional<double>, sentAgain) /* present exactly when frames is */
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_RADIO_CLIENT)
        VELTRANE_FIELDS_VISIT(Client, VELTRANE_MIST_RADIO_CLIENT)
    };

#define VELTRANE_MIST_RADIO_CLIENTS(X)                                                             \
    X(double, time) /* seconds since 1970 */                                                       \
    X(std::optional<MACAddress>, ap)                                                               \
    X(std::string, band) /* "24", "5", "6" */                                                      \
    X(std::optional<std::int64_t>, channel)                                                        \
    X(std::optional<double>, from)                                                                 \
    X(std::optional<double>, to)                                                                   \
    X(std::vector<Client>, clients)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_RADIO_CLIENTS)
    VELTRANE_FIELDS_VISIT(MistRadioClients, VELTRANE_MIST_RADIO_CLIENTS)

    // One read from the AP's client statistics: the clients on `band`, each address once, the stale
    // and the excluded left out, with the frames sent to each since the tracker's previous read.
    // Clients quietest about retries come first. The tracker keeps the clients of this read only.
    static MistRadioClients fromDeviceClients(const std::vector<MistClientStats>& clients, std::optional<MACAddress> ap,
                                              const std::string& band, std::optional<std::int64_t> channel,
                                              double time, const std::set<MACAddress>& excluding,
                                              MistRadioClientsTracker& tracker);
};

void to_json(nlohmann::json& j, const MistRadioClients& read);
void from_json(const nlohmann::json& j, MistRadioClients& read);

} // namespace veltrane
