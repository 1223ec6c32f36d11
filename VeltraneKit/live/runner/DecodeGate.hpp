#pragma once

// The bound on a live capture's bytes waiting for the decoder. The recording takes the bytes first
// and hands them on at once, and tshark reads them as fast as it decodes: a tshark slower than the
// air would let them queue in front of it without end. The gate cuts the stream at its records and
// hands on only as many whole records as keep the decoder's unread bytes within the bound; the
// records past it, and then those that come before the decoder has read half of it, are left out
// of the live decoding (the recording still holds them) and counted with the frames the live
// analysis left out. What it hands on stays a pcap file, the header and
// whole records in order, so both tshark runs behind the decoder's tee see the same frames under
// the same numbers. The gate never waits for the decoder, so a slow tshark holds back neither the
// recorder nor the sensor's link.
//
// A record header the pcap reader refuses ends the cutting (a recorded stream never carries one:
// the recording ends before it): from there on the bytes go on as they come until the first that
// would pass the bound, and none after it.
//
// Threads: one task reads the input and hands on. It ends with the input, passing its end or its
// failure on, or once the decoder's side has ended the output, which then cancels the input.

#include "host/Channel.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "sensor/CaptureStatus.hpp"

#include <cstddef>
#include <memory>
#include <string>

namespace veltrane {

// The decoder's unread bytes at most. The sensor's link holds as much of a capture unread before it
// gives up on it; at the few MB a second of the busiest air this is some seconds of tshark falling
// behind before a record is left out, and what waits stays far below what a session may take.
inline constexpr std::size_t liveDecodeUnread = 64u << 20;

struct GatedPcap {
    // The bytes for the decoder, weighed by their size.
    Channel<std::string> pcap;
    // For each frame the decoder numbers (from 1), the record of the input stream it is.
    std::shared_ptr<RecordNumbers> numbers;
};

// Starts the gate over `input`; every record left out adds one to `leftOut`.
GatedPcap gateLiveDecode(Channel<std::string> input, std::shared_ptr<LeftOutFrames> leftOut,
                         std::size_t bound = liveDecodeUnread);

} // namespace veltrane
