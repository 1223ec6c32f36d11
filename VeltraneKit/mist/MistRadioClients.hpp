#pragma once

// One read of the clients of the serving AP's radio, condensed to what the hint facts compare the
// client with: each other client's signal and the share of its frames sent again.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistRadioClients {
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
};

void to_json(nlohmann::json& j, const MistRadioClients& read);
void from_json(const nlohmann::json& j, MistRadioClients& read);

} // namespace veltrane
