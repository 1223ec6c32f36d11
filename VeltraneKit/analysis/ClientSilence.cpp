/*
 * Frames from the client, or answers to it, go to heard(), which moves the last-heard time and
 * closes or drops the open stretch. On-link frames sent to the client after that time open a
 * stretch at the end of the list or extend it, so the code relies on frames coming in time order.
 */
#include "analysis/ClientSilence.hpp"

#include <algorithm>

namespace veltrane {

void ClientSilence::add(const Frame& frame, const std::set<MACAddress>& client, bool onLink) {
    if (frame.ta && client.contains(*frame.ta)) {
        heard(onLink && frame.signal ? std::optional<std::int64_t>(frame.signal) : lastSignal, frame.time);
        return;
    }
    // Silence is measured from lastFrame, so nothing opens before the client has been heard once.
    if (!frame.ra || !client.contains(*frame.ra) || !lastFrame || !(frame.time > *lastFrame)) return;

    const auto type = frame.typeSubtype;
    // An acknowledgement to the client answers something the client sent and the sensor missed.
    if (type == 29 || type == 28 || type == 25) {
        heard(lastSignal, frame.time);
        return;
    }
    if (!onLink || !frame.ta) return;

    auto& list = stretches_.mutate();
    if (list.empty() || list.back().end) {
        Stretch opened;
        opened.since = *lastFrame;
        opened.signal = lastSignal;
        opened.ap = *frame.ta;
        opened.last = frame.time;
        list.push_back(opened);
    }
    auto& open = list.back();
    open.last = frame.time;
    if (type == 10 || type == 12) open.disconnected = true;
    else if (type == 24) open.blockAckRequests += 1;
    else if (type == 27) open.rts += 1;
    else if (type >= 32 && type <= 47) open.data += 1;
}

void ClientSilence::heard(std::optional<std::int64_t> signal, double time) {
    if (!stretches_->empty() && !stretches_->back().end) {
        auto& list = stretches_.mutate();
        // The length runs to the last frame sent to the client, not to its return: since 10 s and
        // last 12.5 s make 2.5 s, dropped even if the client returns at 20 s.
        if (list.back().last - list.back().since < minimumStretch) list.pop_back();
        else list.back().end = time;
    }
    lastFrame = lastFrame ? std::max(*lastFrame, time) : time;
    lastSignal = signal;
}

} // namespace veltrane
