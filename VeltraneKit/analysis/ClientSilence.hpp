#pragma once

// The stretches in which the client's AP kept sending to the client (data, RTSs, block-ack
// requests, disconnects) while the sensor heard nothing from the client.

#include "decode/Frame.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class ClientSilence {
public:
    struct Stretch {
        double since = 0;                  // s, the last time the client was heard before it
        std::optional<std::int64_t> signal; // dBm, the client's signal at that time
        MACAddress ap;                      // transmitter of the frame that opened the stretch
        double last = 0;                    // s, the latest frame to the client within the stretch
        std::int64_t rts = 0;
        std::int64_t blockAckRequests = 0;
        std::int64_t data = 0;
        bool disconnected = false;  // a disassociation or deauthentication came within it
        std::optional<double> end;  // s, when the client was heard again; none while open

        friend bool operator==(const Stretch&, const Stretch&) = default;
    };

    // A stretch shorter than this is dropped when the client is heard again.
    static constexpr double minimumStretch = 3.0; // s

    // A frame to or from a client address; `onLink` whether the link metrics placed it on the link.
    void add(const Frame& frame, const std::set<MACAddress>& client, bool onLink);
    // The client was heard at `time`.
    void heard(std::optional<std::int64_t> signal, double time);

    // Oldest first; at most the last one is open.
    const std::vector<Stretch>& stretches() const { return *stretches_; }

    std::optional<double> lastFrame;        // s, the latest frame heard from (or answered for) the client
    std::optional<std::int64_t> lastSignal; // dBm, the signal that goes with lastFrame

    friend bool operator==(const ClientSilence& a, const ClientSilence& b) {
        return *a.stretches_ == *b.stretches_ && a.lastFrame == b.lastFrame && a.lastSignal == b.lastSignal;
    }

private:
    // Boxed: the list only grows over a session, and a copy of the analyzer should share it.
    Indirect<std::vector<Stretch>> stretches_;
};

} // namespace veltrane
