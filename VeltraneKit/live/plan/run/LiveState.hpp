#pragma once

// Where a live session stands, as the session views show it. The live run owns the one current
// value and publishes copies; a fresh one is made at every attempt, so a restart clears marks,
// warnings, detachments and failures. The run's fold of the session's reports moves the phase
// between discovering, focusing, searching, detached and finished; the run itself sets failed and,
// before a reset of the radios, connecting again.

#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/MacWiFi.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/SensorStatus.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

struct LiveState {
    struct Phase {
        // The run stopped; the text says why.
        struct Failed {
            std::string text;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        struct Connecting {
            friend bool operator==(const Connecting&, const Connecting&) = default;
        };
        // Looking for the client on the air.
        struct Discovering {
            friend bool operator==(const Discovering&, const Discovering&) = default;
        };
        // A capture radio is locked on the client and records.
        struct Focusing {
            friend bool operator==(const Focusing&, const Focusing&) = default;
        };
        // The client was lost and is being searched again.
        struct Searching {
            friend bool operator==(const Searching&, const Searching&) = default;
        };
        // The sensor records on its own while this computer is away.
        struct Detached {
            friend bool operator==(const Detached&, const Detached&) = default;
        };
        struct Finished {
            friend bool operator==(const Finished&, const Finished&) = default;
        };

        using Value = std::variant<Failed, Connecting, Discovering, Focusing, Searching, Detached, Finished>;
        Value value = Connecting{};

        Phase() = default;
        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Phase(Case phase) : value(std::move(phase)) {}

        static Phase failed(std::string text) { return Failed{std::move(text)}; }

        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
        // The failure text of a failed phase.
        const std::string* failure() const;

        // The word of the log and the views; "Stopped" for every failure.
        std::string_view title() const;

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct Detached {
        double since = 0;     ///< this computer's clock, when the sensor went on alone
        bool gone = false;    ///< the sensor no longer answers
        bool dropped = false; ///< the connection dropped, rather than a detach the user asked for
        friend bool operator==(const Detached&, const Detached&) = default;
    };

    enum class SensorConnection { connected, notResponding };

    // A capturing radio silent this long counts as not responding, s.
    static constexpr double silentAfter = 5.0;
    static constexpr std::string_view notLockedYet = "the radios are not locked on the client yet";

    Phase phase;
    std::optional<std::string> failure;
    MACAddress client;
    std::optional<MACAddress> reference; ///< this computer's Wi-Fi address when the reference is it
    bool referenceIsThisMac = false;
    bool referenceFlowSet = false;
    bool referenceFlowRunning = false;
    bool referenceFlowFailing = false;
    std::string sensorName;
    bool simulated = false;
    std::optional<std::filesystem::path> record; ///< the reserved session folder
    std::vector<std::string> recordingWarnings;  ///< each text once
    std::vector<std::string> warnings;           ///< in order, repeats kept
    std::optional<std::set<int>> sensorChannels;
    bool reconnectMode = false;
    double started = 0; ///< this computer's clock, when the attempt's state was made
    std::optional<SensorStatus> sensor;
    std::optional<SensorPower> power;
    std::optional<double> undervoltage; ///< time of the latest reading that reported undervoltage
    std::optional<ClockOffset> clock;
    std::optional<SweepHop> hop;
    std::int64_t hops = 0;
    std::optional<MACAddress> discovered; ///< the BSSID the client was discovered on
    std::optional<ChannelInfo> discoveredChannel;
    std::optional<LiveSearch> search;
    bool judgingRecording = false;
    std::vector<SessionMetadata::Mark> marks;
    std::optional<std::string> detachRefusal = std::string(notLockedYet); ///< none: a detach is possible
    std::optional<Detached> detached;
    bool fetching = false; ///< the recorder's files are being fetched after a reattach
    std::vector<SessionMetadata::Detachment> detachments;
    std::optional<LockProposal> lock;
    std::map<Radio, SessionMetadata::Capture::Kind> captureKinds; ///< a radio without one captures nothing
    std::map<Radio, std::int64_t> framesPerSecond;
    std::map<Radio, double> lag; ///< s
    std::map<Radio, std::int64_t> lateFrames;
    std::set<MACAddress> learned;
    std::optional<MacWiFi> macWiFi;
    std::map<Radio, double> heard; ///< when each radio last delivered frames
    double silence = 0;            ///< s since the quietest capturing radio last delivered frames
    std::optional<SensorFailure> sensorFailure;
    std::optional<SensorHolder> heldBy; ///< who holds the sensor, when the claim was refused

    LiveState(MACAddress client, std::optional<MACAddress> reference, std::string sensorName, bool simulated,
              std::optional<std::filesystem::path> record, double started);

    // Connecting, discovering, focusing, searching or detached.
    bool isRunning() const;
    // Only while discovering, focusing or searching with a capture running.
    std::optional<SensorConnection> sensorConnection() const;
    // Failed, with radios that the sensor lacks or cannot bring up.
    bool canResetRadios() const;

    void noteHeard(Radio radio, double time) { heard[radio] = time; }
    // The longest silence of a capturing radio at `now`; a radio never heard counts 0.
    void recomputeSilence(double now);

    friend bool operator==(const LiveState&, const LiveState&) = default;
};

} // namespace veltrane
