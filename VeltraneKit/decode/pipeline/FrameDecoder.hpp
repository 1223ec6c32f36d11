#pragma once

// What the live session, the live run and a recording's replay consume: a stream of pcap bytes in,
// a stream of frames out, in capture order. TsharkDecoder is the real form; replays and tests hand
// in others.

#include "decode/DecodeError.hpp"
#include "decode/Frame.hpp"
#include "host/Channel.hpp"

#include <memory>
#include <string>

namespace veltrane {

class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;

    // Returns at once; the work runs in tasks of its own. `pcap` carries the bytes of one pcap file
    // (global header, then records) in chunks of any size, and may end with a failure. Output that
    // does not parse is counted in `unreadable` when one is given; without one, the first such line
    // fails the stream once the decoding has ended. Dropping or cancelling the returned stream stops
    // the work and every child process behind it.
    virtual Channel<Frame> decodeFrames(Channel<std::string> pcap,
                                        std::shared_ptr<UnreadableLines> unreadable) const = 0;
};

} // namespace veltrane
