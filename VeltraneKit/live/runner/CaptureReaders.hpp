#pragma once

// The tasks that turn a radio's capture or sweep into messages of the runner's loop. Each holds
// copies of what it needs and only posts; the loop's stream buffers without bound, so a reader
// never waits for the loop. Every message carries the generation the reader was started with,
// which keeps the late output of a stopped or restarted capture or sweep apart from the current one.

#include "decode/DecodeError.hpp"
#include "host/Channel.hpp"
#include "live/runner/LiveSessionMessage.hpp"
#include "sensor/SensorLink.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace veltrane {

class TsharkDecoder;

// The number of the frame that the decoder numbered `stream` (from 1): its record in the radio's
// recorded file when the stream is recorded and the numbering knows the frame, else its own.
std::int64_t recordedNumber(std::int64_t stream, const RecordNumbers* numbers);

// Posts `status` for each status line and `frame` for each frame decoded from the capture's bytes,
// numbered into the recorded file (its `number`), with its place in the capture's own stream as
// `decoded`; then `ended`, with the decoder's failure as its text, also when stopped. A stop
// ends the decoder and the capture on the sensor.
std::jthread readCapture(CaptureStream stream, Channel<LiveSession::Message>::Sender post, Radio radio,
                         std::int64_t generation, std::shared_ptr<const TsharkDecoder> decoder,
                         std::shared_ptr<UnreadableLines> unreadable);

// Posts `hop` for each line of the sweep that reads as a hop, then `sweepEnded` with the stream's
// failure as its text; nothing more once stopped.
std::jthread readSweep(Channel<std::string> lines, Channel<LiveSession::Message>::Sender post, Radio radio,
                       std::int64_t generation);

} // namespace veltrane
