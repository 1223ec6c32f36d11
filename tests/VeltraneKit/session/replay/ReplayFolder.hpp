#pragma once

// A session folder written by a test, and a decoder that yields given frames: enough to load a
// recording without tshark.

#include "decode/pipeline/FrameDecoder.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include "kit/Capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

namespace veltrane::testing {

// One list of frames per decodeFrames call, in call order (the loader decodes capA, then capB),
// with the unreadable lines to count and an optional failure that ends the stream.
class GivenFrames final : public FrameDecoder {
public:
    struct Output {
        std::vector<Frame> frames;
        int unreadable = 0;
        std::exception_ptr failure = nullptr;
    };
    explicit GivenFrames(std::vector<Output> outputs) : outputs_(std::move(outputs)) {}

    // With an output per radio, the output of the radio's file (its records begin with the radio's
    // letter, as `writePcap` writes them) whatever the order of the calls; otherwise that of the
    // call's turn.
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const override {
        std::string head;
        try {
            while (head.size() <= radioByte)
                if (auto chunk = pcap.receive()) head += *chunk;
                else break;
        } catch (const std::exception&) {
        }
        pcap.cancel(); // the rest of the bytes is not read: the frames are given
        Channel<Frame> frames;
        auto call = calls_++;
        if (outputs_.size() == 2 && head.size() > radioByte && (head[radioByte] == 'A' || head[radioByte] == 'B'))
            call = static_cast<std::size_t>(head[radioByte] - 'A');
        if (call < outputs_.size()) {
            const auto& output = outputs_[call];
            for (int k = 0; k < output.unreadable; ++k) unreadable->note("not a frame");
            for (const auto& frame : output.frames) frames.send(frame);
            if (output.failure) {
                frames.finish(output.failure);
                return frames;
            }
        }
        frames.finish();
        return frames;
    }
    std::size_t calls() const { return calls_; }

private:
    static constexpr std::size_t radioByte = 24 + 16; // the first record's first byte
    std::vector<Output> outputs_;
    mutable std::atomic<std::size_t> calls_{0};
};

class ReplayFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void write(const std::string& name, const std::string& bytes) { testkit::writeFile(folder / name, bytes); }
    // A pcap file of `records` records of 20 bytes, one a second from 1; `cut` bytes of one more
    // record's header follow when given.
    void writePcap(const std::string& name, int records, int cut = 0) {
        testkit::PcapWriter pcap;
        const char radio = name.starts_with("cap") && name.size() > 3 ? name[3] : '\x01';
        for (int k = 0; k < records; ++k) pcap.add(1.0 + k, radio + std::string(19, '\x01'));
        auto bytes = pcap.bytes();
        bytes += std::string(static_cast<std::size_t>(cut), '\x02');
        write(name, bytes);
    }
    ReplaySensorLink link() const { return ReplaySensorLink(folder); }

    std::filesystem::path folder;
};

} // namespace veltrane::testing
