#pragma once

// Frame counts by kind, with the first and last time counted and the frames of every transmitter:
// kept per link by the link analyzer (frames to or from a client address) and per capture radio by
// the session analyzer. A plain value, changed only through add().

#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace veltrane {

struct Frame;

struct FrameSummary {
    std::int64_t frames = 0;        ///< every frame counted
    std::int64_t management = 0;    ///< typeSubtype below 16
    std::int64_t control = 0;       ///< 16 to 31
    std::int64_t data = 0;          ///< 32 to 47
    std::int64_t other = 0;         ///< the extension type
    std::int64_t retries = 0;       ///< frames with the Retry flag
    std::int64_t protectedData = 0; ///< data frames with the Protected flag
    std::int64_t blockAcks = 0;     ///< frames that carry a block-ack bitmap
    std::int64_t eapol = 0;         ///< frames with an EAPOL type
    std::int64_t badFCS = 0;        ///< frames whose FCS check failed
    std::optional<double> firstTime; ///< earliest frame time counted
    std::optional<double> lastTime;  ///< latest frame time counted
    // Frames per transmitter address; boxed because a radio's summary meets every station in range.
    Indirect<std::map<MACAddress, std::int64_t>> transmitters;

    void add(const Frame& frame);

    // Field by field, the transmitters by their counts.
    friend bool operator==(const FrameSummary& a, const FrameSummary& b);
};

} // namespace veltrane
