#pragma once

// The disconnect frames of the client's link as the connection builder reads them.

#include "hints/facts/History.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltrane {

// A deauthentication or disassociation event's reason as the frame gave it.
struct DisconnectFrame {
    bool disassociation = false;
    std::optional<std::int64_t> reason;
    bool reasonAbsent = false; ///< the frame was unprotected and had no reason

    // Protection hid the reason: evidence that the link's keys were in place.
    bool unreadable() const { return !reason && !reasonAbsent; }
};

std::optional<DisconnectFrame> disconnectFrame(const Event& event);
// An authentication or (re)association request the client sent.
bool isJoinRequest(const Event& event);
// Builds the fact of the disconnect `context.events[index]` with everything the window knows and
// files it under `disconnects` or `disconnectsNotFromAP`.
void addDisconnect(HintFacts& facts, const HintFacts::Context& context, std::size_t index);

} // namespace veltrane
