#pragma once

// Whether the sensor and this computer are ready for a recording, in the words of the new-session
// sheet: the sensor line of one status read, the notes on this computer's own radios, the advice on
// the capture radios' USB ports and the sentence that says why Start still waits. Pure functions.

#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "host/MacWiFi.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensorpackage/SensorFit.hpp"
#include "sensorpackage/SensorSources.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::newsession {

// The sensor readiness line.
struct SensorLine {
    std::string text = "checking";
    std::optional<bool> ok;           // none while unknown
    std::vector<std::string> notes;   // further lines under it
    std::map<Radio, int> usbSpeeds;   // Mb/s of each capture radio's adapter
    std::optional<SensorFit> fit;     // how the sensor's software fits, when not current
    std::optional<std::string> reset; // the hint with the offer to reset the radios
    friend bool operator==(const SensorLine&, const SensorLine&) = default;
};

// Which sensor was read: its display name, and whether it plays a recording.
struct SensorIdentity {
    std::string name;
    bool simulated = false;
};

// The line of a status read that answered with `status`.
SensorLine makeSensorLine(std::string_view status, const SensorIdentity& sensor, const SensorSources& sources);
// The line of a status read that failed with `error`; `localNetworkDenied` is the answer of the
// Local Network probe (asked only for a connection failure of a real sensor).
SensorLine makeSensorLine(const std::exception& error, std::optional<bool> localNetworkDenied,
                          const SensorIdentity& sensor, const SensorSources& sources);

// One note on this computer's own radios; `warning` asks for the warning look.
struct MacNote {
    std::string text;
    bool warning = false;
    friend bool operator==(const MacNote&, const MacNote&) = default;
};

// The notes of this computer's Wi-Fi against where the client and the roam target are heard.
std::vector<MacNote> macNotes(const std::optional<MacWiFi>& mac, const std::optional<ChannelSpan>& client,
                              const std::optional<ChannelSpan>& roamTarget);

// The USB port advice for the capture radios: capA listens on the client's band, capB on the roam
// target's.
std::vector<PortAdvice> portAdvice(const std::map<Radio, int>& usbSpeeds, const std::optional<ChannelSpan>& client,
                                   const std::optional<RoamTarget>& roamTarget);

// Why Start waits while the form itself is complete.
std::string startStatus(bool heldElsewhere, bool updating, bool resetting, const std::optional<SensorFit>& fit);

} // namespace veltrane::newsession
