#pragma once

// A decoder standing in for tshark that finds nothing in the capture: the analysis finds no
// client, and what runs on it goes on with what it was given.

#include "decode/pipeline/FrameDecoder.hpp"

#include <memory>
#include <string>

namespace veltrane::testkit {

class NoFrames final : public FrameDecoder {
public:
    Channel<veltrane::Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        pcap.cancel();
        Channel<veltrane::Frame> frames;
        frames.finish();
        return frames;
    }
};

} // namespace veltrane::testkit
