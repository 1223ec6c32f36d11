#pragma once

// What a live session is started with. The new-session sheet makes the options from the client's
// address alone, which sets every default below and a fresh claim, and then overwrites what its
// form sets; the live run puts the reserved recording folder in.

#include "analysis/EngineConfiguration.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/AppBuild.hpp"
#include "host/Clock.hpp"
#include "host/ReferenceFlow.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "recording/RecordingFile.hpp"
#include "recording/RecordingReservation.hpp"
#include "sensor/SensorClaim.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct LiveOptions {
    MACAddress client; ///< the device under diagnosis, first of the session's clients
    std::optional<MACAddress> reference; ///< a second, reference client
    bool referenceIsThisMac = false;
    std::optional<ReferenceFlow> referenceFlow; ///< paced traffic over this computer's Wi-Fi
    std::optional<SweepChannel> channel;        ///< a channel given at start, for the plan
    std::optional<MACAddress> bssid;            ///< an access point given at start, for the plan
    std::vector<SweepChannel> sweepChannels;    ///< empty: the sensor's own channel list
    int sweepDwellMs = 150;                     ///< dwell per channel of a sweep
    double discoveryTimeout = 60;               ///< s
    std::optional<double> duration;             ///< s
    double clockInterval = 60; ///< s between clock measurements while a client is in focus
    bool reconnect = false;    ///< the plan's initial reconnect mode
    std::optional<double> mldAfter; ///< s
    std::optional<RoamTarget> roamTarget; ///< capB's roam target chosen at start
    std::optional<std::string> label;     ///< copied into the metadata
    std::shared_ptr<RecordingReservation> record; ///< the reserved folder; none: not recorded
    RecordingSync recordingSync = RecordingSync::fsync;
    std::optional<double> searchAfter = 60; ///< s
    double mistDwell = 20;                  ///< s
    EngineConfiguration configuration = EngineConfiguration::defaults(); ///< copied into the metadata
    // This build, copied into the metadata: the sheet's version, when it sets one, goes in here.
    AppBuild app = AppBuild::current(std::nullopt);
    SensorClaim claim; ///< every sensor command of the session runs under it

    // Every default, and a claim made now: a new session identifier from `clock`'s time and this
    // computer's name for claims, no take-over. Two options made in one second differ only in the
    // identifier's four random digits.
    explicit LiveOptions(MACAddress client, const MacClock& clock = SystemClock());

    friend bool operator==(const LiveOptions&, const LiveOptions&) = default;
};

} // namespace veltrane
