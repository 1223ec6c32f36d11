#pragma once

// Capture bytes decoded by a tshark through the real pipeline into frames, for tests that feed
// kit-built captures to the analysis.

#include "decode/pipeline/TsharkDecoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace veltrane::testing {

// Every frame of the stream; none, and a test failure, when it does not end within a minute.
inline std::vector<Frame> allFrames(Channel<Frame> stream) {
    using namespace std::chrono_literals;
    auto all = std::async(std::launch::async, [stream] {
        std::vector<Frame> frames;
        while (auto frame = stream.receive()) frames.push_back(std::move(*frame));
        return frames;
    });
    if (all.wait_for(60s) != std::future_status::ready) {
        stream.cancel();
        all.wait();
        ADD_FAILURE() << "the decoding did not end";
        return {};
    }
    return all.get();
}

inline std::vector<Frame> decodedFrames(const TsharkDecoder& decoder, Channel<std::string> pcap) {
    return allFrames(decoder.decodeFrames(std::move(pcap), nullptr));
}

inline std::vector<Frame> decodedFrames(const TsharkDecoder& decoder, const std::string& capture) {
    Channel<std::string> pcap;
    pcap.send(capture);
    pcap.finish();
    return decodedFrames(decoder, std::move(pcap));
}

inline std::vector<Frame> decodedFrames(const std::string& tshark, const std::string& capture) {
    return decodedFrames(TsharkDecoder(tshark, true), capture);
}

} // namespace veltrane::testing
