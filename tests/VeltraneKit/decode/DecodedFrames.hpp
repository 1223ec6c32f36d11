#pragma once

// Capture bytes decoded by a tshark through the real pipeline into frames, for tests that feed
// kit-built captures to the analysis.

#include "decode/pipeline/TsharkDecoder.hpp"

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace veltrane::testing {

// Every frame of the capture; none when the decoder does not finish within a minute.
inline std::vector<Frame> decodedFrames(const std::string& tshark, const std::string& capture) {
    using namespace std::chrono_literals;
    const TsharkDecoder decoder(tshark, true);
    Channel<std::string> pcap;
    pcap.send(capture);
    pcap.finish();
    auto stream = decoder.decodeFrames(std::move(pcap), nullptr);
    auto all = std::async(std::launch::async, [stream] {
        std::vector<Frame> frames;
        while (auto frame = stream.receive()) frames.push_back(std::move(*frame));
        return frames;
    });
    if (all.wait_for(60s) != std::future_status::ready) {
        stream.cancel();
        all.wait();
        return {};
    }
    return all.get();
}

} // namespace veltrane::testing
