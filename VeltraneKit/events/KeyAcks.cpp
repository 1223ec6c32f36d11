/*
 * Pairs ACKs with the frames they answer: a message 1 or 3 or an EAP request to the client leaves
 * a waiting entry, which a fitting ACK on the same radio later removes to record the success.
 */
#include "events/KeyAcks.hpp"

#include "decode/Frame.hpp"

namespace veltrane {

// With `since` 1000 and a window of 200, TSFs 1000 to 1200 match, while 999 and 1201 do not.
bool withinTSFWindow(std::int64_t since, std::int64_t tsf, std::int64_t window) {
    std::int64_t distance = 0;
    if (__builtin_sub_overflow(tsf, since, &distance)) return false;
    return distance >= 0 && distance <= window;
}

void KeyAckTracker::add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio) {
    // Without a TSF nothing can be matched, so nothing is recorded either.
    if (!frame.tsf) return;
    const std::int64_t tsf = *frame.tsf;

    constexpr std::int64_t ackType = 29;
    if (frame.typeSubtype == ackType) {
        if (const auto index = waiting.acknowledge(radio, frame.ra, tsf, ctsWindow); index && *index < attempts.size())
            attempts[*index].acknowledged = true;
        if (const auto time = waitingRequest.acknowledge(radio, frame.ra, tsf, ctsWindow))
            acknowledgedRequests.insert(*time);
        return;
    }

    if (!frame.ta || !frame.ra || !clients.contains(*frame.ra) || clients.contains(*frame.ta) || !frame.eapol().eapolType)
        return;

    constexpr std::int64_t eapPacket = 0;
    constexpr std::int64_t eapolKey = 3;
    constexpr std::int64_t eapRequest = 1;
    if (*frame.eapol().eapolType == eapolKey && frame.eapol().keyInfo) {
        const auto message = eapolKeyMessage(static_cast<std::uint16_t>(*frame.eapol().keyInfo & 0xFFFF));
        if (message != EapolKeyMessage::m1 && message != EapolKeyMessage::m3) return;
        // The size before push_back is the index the new attempt gets, so this line must come
        // first. Attempts are only appended here, which keeps waiting indices valid.
        waiting.wait(radio, attempts.size(), tsf, *frame.ta);
        attempts.push_back(KeyAttempt{frame.time, message, false});
        return;
    }
    if (*frame.eapol().eapolType == eapPacket && frame.eapol().eapCode == eapRequest)
        waitingRequest.wait(radio, frame.time, tsf, *frame.ta);
}

} // namespace veltrane
