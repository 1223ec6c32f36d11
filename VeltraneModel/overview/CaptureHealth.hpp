#pragma once

// Whether the capture itself can be trusted: how much it dropped, in what bursts, and which radios
// sat on a USB 2 port. The Capture pane and the session sidebar show it.

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct HintConfiguration;
struct HintFacts;
class SessionSnapshot;

struct CaptureHealth {
    bool reliable = true;              ///< drops stay under the configured limits
    std::int64_t dropped = 0;          ///< frames the capture dropped
    std::optional<double> dropFraction; ///< of the captured frames
    std::vector<Radio> slowPorts;      ///< capture radios on a USB 2 port
    bool dropsKnown = true;            ///< the capture's source reports its drops

    // The health of one judged window. Without a drop fraction the capture passes only while the
    // fraction limit is above 0: a limit of 0 trusts no capture whose drops are unknown.
    static CaptureHealth make(const HintFacts& facts, const HintConfiguration& configuration);

    // "capA and capB on USB 2"; none without a slow port.
    std::optional<std::string> slowPortsText() const;

    friend bool operator==(const CaptureHealth&, const CaptureHealth&) = default;
};

// The health of the snapshot's judged window under its thresholds.
CaptureHealth captureHealth(const SessionSnapshot& snapshot);

} // namespace veltrane
