#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace veltrane {

// The evidence on who sent an unprotected deauthentication or disassociation: how its sequence
// number and its signal compare with the run of the claimed AP's own frames (APFrameRun). The
// hint rules judge it; nothing here decides.
struct DisconnectSender {
    std::optional<int> sequence;      ///< the disconnect frame's sequence number
    std::optional<int> runStep;       ///< step from the AP's last counted frame, -2048 ... 2047
    std::optional<int> clientStep;    ///< step from the AP's last counted frame to the client
    std::optional<double> signalOffset; ///< dB: frame signal minus the median of recent beacons
    int beacons = 0;                  ///< beacons in the window before the frame
    bool saQueryAnswered = false;     ///< the AP answered an SA Query afterwards

    friend bool operator==(const DisconnectSender&, const DisconnectSender&) = default;
};

// JSON: "sequence", "runStep", "clientStep", "signalOffset" (each left out when absent),
// "beacons" and "saQueryAnswered" (both required when decoding).
void to_json(nlohmann::json& j, const DisconnectSender& sender);
void from_json(const nlohmann::json& j, DisconnectSender& sender);

} // namespace veltrane
