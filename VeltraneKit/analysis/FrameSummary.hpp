#pragma once

// Frame counts by kind, with the first and last time counted and the frames of every transmitter:
// kept per link by the link analyzer (frames to or from a client address) and per capture radio by
// the session analyzer. A plain value, changed only through add().

#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace veltrane {

struct Frame;

// The stretches of time that hold frames. A radio that listens hears beacons ten times a second,
// so a silence of every radio longer than `gap` is time nobody listened: a capture stopped and
// started again, or files of different days put together. Rates over a session are taken over
// the stretches, not over such a gap.
class FrameStretches {
public:
    static constexpr double gap = 600;
    // Past this many stretches the two closest are joined: a file of frames scattered wider than
    // `gap` apart then counts its shortest silences as listened, as one span over it all would.
    static constexpr std::size_t most = 64;

    void add(double time);
    const std::vector<TimeWindow>& stretches() const { return stretches_; }

    // The seconds the stretches of all the summaries cover together, their silences of `gap` or
    // less counted in.
    static double covered(std::span<const FrameStretches* const> all);

    friend bool operator==(const FrameStretches&, const FrameStretches&) = default;

private:
    std::vector<TimeWindow> stretches_; // in time order, each more than `gap` from the next
};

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
    FrameStretches stretches;        ///< the times counted, as stretches
    // Frames per transmitter address; boxed because a radio's summary meets every station in range.
    Indirect<std::map<MACAddress, std::int64_t>> transmitters;

    void add(const Frame& frame);

    // Field by field, the transmitters by their counts.
    friend bool operator==(const FrameSummary& a, const FrameSummary& b);
};

} // namespace veltrane
