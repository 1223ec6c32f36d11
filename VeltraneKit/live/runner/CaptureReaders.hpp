#pragma once

// The tasks that turn a radio's capture or sweep into messages of the runner's loop. Each holds
// copies of what it needs and only posts. The loop's stream has no bound of its own: a reader of
// lines (status, sweep) takes none while the loop is readerUnread messages behind, so that the
// lines wait in their stream, whose bound on the link ends a sensor flooding them with its failure;
// the frames never wait (the decoder is not slowed down): while the loop is liveFramesBehind
// messages behind, a decoded frame is left out of the live analysis and counted instead (the
// recording, before the decoder, still takes it). Nor do the bytes wait without end for a decoder
// that falls behind: they reach it through the gate of DecodeGate.hpp, whose records left out are
// counted with those frames. Every message carries the generation the reader
// was started with, which keeps the late output of a stopped or restarted capture or sweep apart
// from the current one.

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

// Posts `status` for each status line and `frame` for each frame decoded from the capture's bytes,
// numbered into the recorded file (its `number`), with its place in the capture's own stream as
// `decoded`, except the frames left out as said above, counted in `leftOut`; then `ended`, with
// the decoder's failure as its text, also when stopped. Status lines are held back as said above:
// a capture failed past its status stream's bound says so in `ended`.
// A stop ends the decoder and the capture on the sensor.
std::jthread readCapture(CaptureStream stream, Channel<LiveSession::Message>::Sender post, Radio radio,
                         std::int64_t generation, std::shared_ptr<const TsharkDecoder> decoder,
                         std::shared_ptr<UnreadableLines> unreadable, std::shared_ptr<LeftOutFrames> leftOut);

// Posts `hop` for each line of the sweep that reads as a hop, held back as said above, then
// `sweepEnded` with the stream's failure as its text; nothing more once stopped.
std::jthread readSweep(Channel<std::string> lines, Channel<LiveSession::Message>::Sender post, Radio radio,
                       std::int64_t generation);

} // namespace veltrane
