#pragma once

// Capture streams for the recorder's tests: generated pcap bytes, cut into chunks, and a run of
// one stream through a recorder.

#include "kit/Capture.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingError.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veltrane::testing {

namespace tk = veltrane::testkit;

// The sensor's stream: nanosecond magic, snap length 262144, frames of varied lengths.
inline tk::PcapWriter sensorWriter(int records, std::uint32_t seed = 1, tk::ByteOrder order = tk::ByteOrder::little) {
    tk::PcapWriter writer({tk::LinkType::radiotap, order, true, 262'144});
    std::mt19937 random(seed);
    for (int i = 0; i < records; ++i) {
        std::string frame(20 + random() % 1500, '\0');
        for (auto& byte : frame) byte = static_cast<char>(random());
        writer.add(tk::Timestamp{1'760'000'000 + i, static_cast<std::uint32_t>(random() % 1'000'000'000)}, frame);
    }
    return writer;
}

// Equal bytes; a difference is told by the sizes and the first differing offset, not printed.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << ", first difference at " << at;
}

inline std::vector<std::string> chunked(const std::string& bytes, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size) chunks.push_back(bytes.substr(at, size));
    return chunks;
}

inline std::vector<std::string> randomlyChunked(const std::string& bytes, std::uint32_t seed, std::size_t largest) {
    std::mt19937 random(seed);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = 1 + random() % largest;
        chunks.push_back(bytes.substr(at, size));
        at += size;
    }
    return chunks;
}

struct Passed {
    std::string bytes;                // what the consumer received
    std::optional<std::string> error; // the end of the pcap stream
    std::vector<CaptureStatus> statuses;
    std::shared_ptr<RecordNumbers> numbers;
};

// Streams `chunks` (and `statuses`) through the recorder and reads both outputs to their end.
inline Passed pass(CaptureRecorder& recorder, const std::vector<std::string>& chunks,
                   const std::vector<CaptureStatus>& statuses = {}, std::optional<std::int64_t> run = {}) {
    CaptureStream input;
    for (const auto& chunk : chunks) input.pcap.send(chunk);
    input.pcap.finish();
    for (const auto& status : statuses) input.status.send(status);
    input.status.finish();
    auto output = recorder.record(input, run);
    Passed passed;
    passed.numbers = output.numbers;
    try {
        while (auto chunk = output.pcap.receive()) passed.bytes += *chunk;
    } catch (const std::exception& error) {
        passed.error = error.what();
    }
    while (auto status = output.status.receive()) passed.statuses.push_back(*status);
    return passed;
}

} // namespace veltrane::testing
