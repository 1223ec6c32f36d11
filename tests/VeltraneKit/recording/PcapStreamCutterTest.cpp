#include "recording/CaptureRecorder.hpp"

#include "RecorderStreams.hpp"
#include "capturefiles/PcapFile.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Whatever the chunking, the cutter hands back the header once and every whole record exactly
// once, in order, and keeps only the unfinished tail.
TEST(PcapStreamCutter, AnyChunkingGivesTheSameRecords) {
    const auto stream = testing::sensorWriter(30, 5).bytes();
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{24},
                                   std::size_t{999}, stream.size()}) {
        SCOPED_TRACE(size);
        PcapStreamCutter cutter;
        std::string out;
        std::int64_t count = 0, headers = 0;
        for (const auto& chunk : testing::chunked(stream, size)) {
            const auto parts = cutter.take(chunk);
            if (parts.header) {
                ++headers;
                out += *parts.header;
            }
            out += std::string(parts.records[0]) + std::string(parts.records[1]);
            count += parts.count;
            ASSERT_FALSE(parts.refused);
            ASSERT_LE(cutter.pendingSize(), PcapFile::recordHeaderSize + 1600);
        }
        EXPECT_EQ(headers, 1);
        EXPECT_EQ(count, 30);
        EXPECT_TRUE(testing::sameBytes(out, stream));
        EXPECT_EQ(cutter.pendingSize(), 0u);
    }
}

} // namespace
} // namespace veltrane
