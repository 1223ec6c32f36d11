#pragma once

// Whether the client heard an access point's EAPOL-Key message 1 or 3, or its EAP request, is
// decided at the link layer: a frame the client received is followed almost at once by the
// client's ACK. The tracker remembers, per capture radio, the last such frame sent to the client
// and marks it acknowledged when an ACK addressed to that access point follows on the same radio
// within the CTS window of the radio's TSF clock. TSFs of two radios are never compared.
//
// A plain value inside one link's state, fed every frame of the link on the analysis task.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/EapolKeyMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

struct Frame;

// One EAPOL-Key message 1 or 3 that the access point sent to the client.
struct KeyAttempt {
    double time = 0; ///< capture time of the frame
    EapolKeyMessage message = EapolKeyMessage::m1;
    bool acknowledged = false; ///< an ACK from the client followed within the CTS window

    friend bool operator==(const KeyAttempt&, const KeyAttempt&) = default;
};

// Per capture radio (or none), the last frame to the client that waits for its ACK. A newer frame
// on the same radio replaces the older one, which can then no longer be acknowledged.
template <typename Tag>
struct AckWait {
    struct Entry {
        Tag tag;              ///< what to mark once the ACK comes
        std::int64_t tsf = 0; ///< the frame's TSF, microseconds
        MACAddress ap;        ///< the frame's transmitter, to which the ACK goes

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::map<std::optional<Radio>, Entry> waiting;

    void wait(std::optional<Radio> radio, Tag tag, std::int64_t tsf, MACAddress ap) {
        waiting.insert_or_assign(radio, Entry{std::move(tag), tsf, ap});
    }

    // The tag of the entry of the ACK's radio when the ACK goes to its AP no earlier than the
    // entry's TSF and at most `window` microseconds after it; that entry stops waiting. None (and
    // the entry keeps waiting) otherwise.
    std::optional<Tag> acknowledge(std::optional<Radio> radio, std::optional<MACAddress> receiver, std::int64_t tsf,
                                   std::int64_t window);

    friend bool operator==(const AckWait&, const AckWait&) = default;
};

// Whether `tsf` lies 0 to `window` microseconds after `since`. A negative window matches nothing;
// distances that do not fit in 64 bits match nothing either.
bool withinTSFWindow(std::int64_t since, std::int64_t tsf, std::int64_t window);

template <typename Tag>
std::optional<Tag> AckWait<Tag>::acknowledge(std::optional<Radio> radio, std::optional<MACAddress> receiver,
                                             std::int64_t tsf, std::int64_t window) {
    const auto found = waiting.find(radio);
    if (found == waiting.end()) return std::nullopt;
    if (receiver != found->second.ap || !withinTSFWindow(found->second.tsf, tsf, window)) return std::nullopt;
    Tag tag = std::move(found->second.tag);
    waiting.erase(found);
    return tag;
}

class KeyAckTracker {
public:
    explicit KeyAckTracker(std::int64_t ctsWindow = 200) : ctsWindow(ctsWindow) {}

    // One frame of the link heard by `radio`; `clients` are the client's addresses.
    void add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio);

    std::int64_t ctsWindow; ///< microseconds; fixed when the link state is made
    std::vector<KeyAttempt> attempts;  ///< every message 1 and 3, in frame order
    std::set<double> acknowledgedRequests; ///< capture times of the acknowledged EAP requests
    AckWait<std::size_t> waiting;      ///< tag: index into attempts
    AckWait<double> waitingRequest;    ///< tag: the EAP request's capture time

    friend bool operator==(const KeyAckTracker&, const KeyAckTracker&) = default;
};

} // namespace veltrane
