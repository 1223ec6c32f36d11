#pragma once

// What a live session reports to its owner over its update stream, each in the order it happens,
// and the two payloads made for it: the counters of one second, and a search for the lost client.
// Plain values; the stream carries them unbounded.

#include "analysis/BlockAckCounts.hpp"
#include "analysis/Direction.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/Event.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "mist/MistLocation.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorStatus.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

// The counters of one tick while a client is in focus.
struct LiveSecond {
    double time = 0;                              ///< the tick's time, this computer's clock
    std::map<Radio, std::int64_t> frames;         ///< received since the previous report
    std::map<Direction, BlockAckCounts> blockAcks; ///< the client link's last complete interval
    std::vector<Event> events;                    ///< not reported before
    std::map<Radio, std::int64_t> dropped;        ///< as the capture program reported them
    std::map<Radio, double> lag;                  ///< the largest decode lag since the previous report, s
    std::map<Radio, std::int64_t> late;           ///< too late for the time order, since the loop began

    friend bool operator==(const LiveSecond&, const LiveSecond&) = default;
};

// A running search for a lost client.
struct LiveSearch {
    struct Attempt {
        // Where Mist places the client.
        struct Mist {
            MistLocation location;
            friend bool operator==(const Mist&, const Mist&) = default;
        };
        // A sweep over the search channels.
        struct Sweep {
            int channels = 0;
            friend bool operator==(const Sweep&, const Sweep&) = default;
        };

        using Value = std::variant<Mist, Sweep>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Attempt(Case attempt) : value(std::move(attempt)) {}

        friend bool operator==(const Attempt&, const Attempt&) = default;
    };

    double lost = 0;    ///< s, when the client was lost
    double started = 0; ///< s, when the search started
    Attempt attempt;
    std::optional<ChannelInfo> holding; ///< the channel held meanwhile

    friend bool operator==(const LiveSearch&, const LiveSearch&) = default;
};

// One report of a live session, cases in the order of their declaration.
struct LiveUpdate {
    // The sensor's status text read at start.
    struct Radios {
        std::string text;
        friend bool operator==(const Radios&, const Radios&) = default;
    };
    // A new clock measurement, already in the metadata's clock model.
    struct Clock {
        ClockOffset offset;
        friend bool operator==(const Clock&, const Clock&) = default;
    };
    // A sweeping radio moved to another channel.
    struct Hop {
        SweepHop hop;
        friend bool operator==(const Hop&, const Hop&) = default;
    };
    // The client was found on an access point and channel.
    struct Discovered {
        MACAddress bssid;
        ChannelInfo channel;
        friend bool operator==(const Discovered&, const Discovered&) = default;
    };
    struct Searching {
        LiveSearch search;
        friend bool operator==(const Searching&, const Searching&) = default;
    };
    // The radios' locks changed.
    struct Locked {
        LockProposal proposal;
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    // The plan's context sweep on a radio.
    struct Context {
        Radio radio = Radio::capB;
        int channels = 0;
        friend bool operator==(const Context&, const Context&) = default;
    };
    // A capture started.
    struct Capturing {
        Radio radio = Radio::capA;
        SessionMetadata::Capture::Kind kind = SessionMetadata::Capture::Kind::discovery;
        std::string filter;
        friend bool operator==(const Capturing&, const Capturing&) = default;
    };
    // One status line of a running capture.
    struct CaptureStatus {
        Radio radio = Radio::capA;
        veltrane::CaptureStatus status;
        friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
    };
    // Addresses the plan has learned.
    struct Learned {
        std::set<MACAddress> addresses;
        friend bool operator==(const Learned&, const Learned&) = default;
    };
    // The plan's reconnect mode changed.
    struct Reconnect {
        bool reconnect = false;
        friend bool operator==(const Reconnect&, const Reconnect&) = default;
    };
    struct Second {
        LiveSecond second;
        friend bool operator==(const Second&, const Second&) = default;
    };
    // The analysis and metadata as they stand, once a tick.
    struct Snapshot {
        SessionAnalyzer analyzer;
        SessionMetadata metadata;
    };
    // Writing a file of the recording failed; once per file.
    struct RecordingFailed {
        std::string text;
        friend bool operator==(const RecordingFailed&, const RecordingFailed&) = default;
    };
    // A sentence for the user.
    struct Warning {
        std::string text;
        friend bool operator==(const Warning&, const Warning&) = default;
    };
    struct RadioOut {
        Radio radio = Radio::capA;
        std::string reason;
        friend bool operator==(const RadioOut&, const RadioOut&) = default;
    };
    // A power reading of the sensor.
    struct Power {
        SensorPower power;
        double time = 0;
        friend bool operator==(const Power&, const Power&) = default;
    };
    // The primary frequencies the sensor can tune, MHz; once at start.
    struct SensorChannels {
        std::set<int> frequencies;
        friend bool operator==(const SensorChannels&, const SensorChannels&) = default;
    };
    // Why Detach is refused now; none when it is possible. On change.
    struct Detachable {
        std::optional<std::string> reason;
        friend bool operator==(const Detachable&, const Detachable&) = default;
    };
    struct Detached {
        double since = 0;
        friend bool operator==(const Detached&, const Detached&) = default;
    };
    // The connection to the sensor dropped.
    struct Dropped {
        double since = 0;
        friend bool operator==(const Dropped&, const Dropped&) = default;
    };
    // The recorder's files were merged into this stretch away.
    struct Fetched {
        SessionMetadata::Detachment detachment;
        friend bool operator==(const Fetched&, const Fetched&) = default;
    };
    // The session's final metadata and analysis.
    struct Finished {
        SessionMetadata metadata;
        SessionAnalyzer analyzer;
    };
    // The sensor stopped answering while the session was away.
    struct SensorGone {
        friend bool operator==(const SensorGone&, const SensorGone&) = default;
    };
    // The session took the sensor back after a stretch away.
    struct Reattached {
        friend bool operator==(const Reattached&, const Reattached&) = default;
    };

    // The analyzer is not comparable, so neither are Snapshot, Finished and the whole update.
    using Value = std::variant<Radios, Clock, Hop, Discovered, Searching, Locked, Context, Capturing, CaptureStatus,
                               Learned, Reconnect, Second, Snapshot, RecordingFailed, Warning, RadioOut, Power,
                               SensorChannels, Detachable, Detached, Dropped, Fetched, Finished, SensorGone,
                               Reattached>;
    Value value;

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    LiveUpdate(Case update) : value(std::move(update)) {}
};

} // namespace veltrane
