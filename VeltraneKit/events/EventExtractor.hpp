#pragma once

// Turns the frames of one link into connection events. A frame gives zero, one or two events;
// retransmissions (Retry with an unchanged sequence number) and copies of one frame heard again
// within `duplicateWindow` (the other capture radio, typically) give none. The extractor is a
// plain value inside its link's state and is fed one frame at a time on the analysis task.

#include "decode/base/ChunkedList.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/OperatingMode.hpp"
#include "events/EapolKeyMessage.hpp"
#include "events/Event.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

struct EngineConfiguration;
struct Frame;

class EventExtractor {
public:
    // Transmitter, frame class and TID (-1 without one): the scope of one sequence-number space.
    struct SequenceKey {
        MACAddress transmitter;
        bool management = false;
        std::int64_t tid = -1;
        friend auto operator<=>(const SequenceKey&, const SequenceKey&) = default;
    };
    // One frame as its copies share it.
    struct EventFrameKey {
        MACAddress transmitter;
        bool management = false;
        std::int64_t tid = -1;
        std::int64_t sequence = 0;
        friend auto operator<=>(const EventFrameKey&, const EventFrameKey&) = default;
    };

    // The refined kind of a protected action event, and the earlier event it answers, if any.
    struct EncryptedAction {
        Event::Kind kind;
        std::optional<std::size_t> answered; ///< index into the events given
        friend bool operator==(const EncryptedAction&, const EncryptedAction&) = default;
    };

    // The window above which `eventFrames` is pruned, and the age that pruning drops.
    static constexpr std::size_t pruneAbove = 4096;
    static constexpr double pruneAge = 60.0;

    EventExtractor(std::set<MACAddress> client, const EngineConfiguration& configuration);

    // The events of one frame, in order. `aps` holds the addresses of the client's access points
    // (the serving BSSID and, after a multi-link association, the APs of its links).
    std::vector<Event> events(const Frame& frame, const std::set<MACAddress>& aps);

    // The refined kind of a `protectedAction` event whose encrypted body is `body` bytes long,
    // judged against the link's stored events (oldest first). Only the newest events are read,
    // so the cost does not grow with the list.
    static EncryptedAction encryptedAction(const Event& event, std::int64_t body, const ChunkedList<Event>& events,
                                           const EngineConfiguration& configuration);
    static EncryptedAction encryptedAction(const Event& event, std::int64_t body, const std::vector<Event>& events,
                                           const EngineConfiguration& configuration);

    std::set<MACAddress> client;
    std::map<SequenceKey, std::int64_t> lastSequence;
    std::map<EventFrameKey, double> eventFrames;
    // Each store into `eventFrames` with its time, oldest first (frame times arrive in order), so
    // that pruning reads only the entries it drops. A key stored again leaves its older entry
    // behind as stale; the queue is swept of those once they outnumber the live ones.
    std::deque<std::pair<double, EventFrameKey>> storedOrder;
    std::uint64_t pruneWork = 0; ///< queue entries pruning and sweeping have looked at
    std::map<MACAddress, OperatingMode> lastOMControl;
    KeyReplayCounters keyReplay; ///< tells the client's message 2 from its message 4
    double duplicateWindow = 0;

    friend bool operator==(const EventExtractor&, const EventExtractor&) = default;

private:
    // Whether a frame with this key already gave events within the window; stores it when not.
    bool isDuplicate(const std::optional<EventFrameKey>& key, double time);
};

} // namespace veltrane
