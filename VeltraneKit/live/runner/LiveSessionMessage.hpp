#pragma once

// Everything that happens during a live session, as the runner's one message loop takes it: the
// capture, sweep and survey readers, the claim watch, the sensor poll, the recorder fetch, the tick,
// the run control and the clock measurement post these into one unbounded stream. It stays
// unbounded for the owner's requests, the tick and the ends, which never wait; the readers of the
// sensor's lines (status, sweep, survey) hold back instead while the loop is readerUnread messages
// behind, so that their own stream, bounded on the link, ends a sensor that floods them.
//
// A message is moved from its producer to the loop, never copied: a frame's decoded record is the
// largest thing a session carries, and a session carries millions of them.

#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "live/runner/LiveSession.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorStatus.hpp"
#include "sensor/Survey.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

// The loop's unread messages at which a reader of the sensor's lines stops taking them: some
// seconds of a busy capture's frames, far more than a status or survey line a second ever queues.
inline constexpr std::size_t readerUnread = 10'000;
// The loop's unread messages past which a capture's decoded frames are left out of the live
// analysis rather than queued: the decoder must not wait (tshark and the sensor's capture would
// back up behind it), and a loop that fell this far behind would otherwise hold every frame of a
// flood. Well above readerUnread, so that the lines hold back first; the recording keeps every
// frame whatever the loop takes.
inline constexpr std::size_t liveFramesBehind = 50'000;

// The frames of a radio's captures left out of the live analysis, counted by its readers and by
// the gate in front of its decoder (records never decoded live).
struct LeftOutFrames {
    std::atomic<std::int64_t> count{0};
};

struct LiveSession::Message {
    // One decoded frame of a radio's capture; `decoded` is its record number in the capture's stream
    // (from 1), `generation` the capture's.
    struct Frame {
        Radio radio = Radio::capA;
        veltrane::Frame frame;
        std::int64_t decoded = 0;
        std::int64_t generation = 0;
    };
    // One status line of the capture program.
    struct Status {
        Radio radio = Radio::capA;
        CaptureStatus status;
        std::int64_t generation = 0;
    };
    // A capture's stream ended, with the reason when decoding failed; also when its reader was
    // cancelled.
    struct Ended {
        Radio radio = Radio::capA;
        std::int64_t generation = 0;
        std::optional<std::string> error;
    };
    struct Hop {
        SweepHop hop;
    };
    struct SweepEnded {
        Radio radio = Radio::capA;
        std::int64_t generation = 0;
        std::optional<std::string> error;
    };
    struct Clock {
        ClockOffset offset;
    };
    // A power line of the sensor, through the claim watch.
    struct Power {
        SensorPower power;
    };
    // One reading of the passive survey radio, by the survey of that number.
    struct Survey {
        SurveyScan scan;
        std::int64_t survey = 0;
    };
    // The survey over these frequencies (MHz) ended.
    struct SurveyEnded {
        std::vector<int> channels;
        std::optional<std::string> error;
    };
    struct Mark {
        SessionMetadata::Mark mark;
    };
    // The user set or changed the text of an earlier mark.
    struct MarkText {
        std::int64_t index = 0;
        std::optional<std::string> text;
    };
    // Whether the sensor answered the poll of an absent sensor.
    struct SensorAnswered {
        bool answered = false;
    };
    // The sensor recorder's files arrived.
    struct Fetched {
        LiveSession::Fetch fetch;
    };
    // The one-second tick.
    struct Tick {};
    // The owner stopped the session.
    struct Stop {};
    // The roam target was chosen or changed.
    struct Retarget {};
    // Mist placed the client.
    struct Mist {};
    // A new address of the reference client.
    struct ReferenceAddress {};
    // The sensor no longer holds the session's claim.
    struct ClaimLost {};
    // The sensor confirmed that it holds the claim.
    struct Held {};
    struct Detach {};
    struct Reattach {};

    using Value = std::variant<Frame, Status, Ended, Hop, SweepEnded, Clock, Power, Survey, SurveyEnded, Mark,
                               MarkText, SensorAnswered, Fetched, Tick, Stop, Retarget, Mist, ReferenceAddress,
                               ClaimLost, Held, Detach, Reattach>;
    Value value;

    template <class Case>
        requires std::is_constructible_v<Value, Case&&> && (!std::is_same_v<std::remove_cvref_t<Case>, Message>)
    Message(Case&& message) : value(std::forward<Case>(message)) {}

    Message(Message&&) noexcept = default;
    Message& operator=(Message&&) noexcept = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

} // namespace veltrane
