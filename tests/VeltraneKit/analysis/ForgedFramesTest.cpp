// Frames from the air create only state bounded by what they carry: a burst of forged frames, each
// naming a new address, costs the link a few hundred bytes a frame, and the duplicate check's work per
// frame stays flat however many keys it holds.

#include "analysis/EngineConfiguration.hpp"
#include "analysis/LinkAnalyzer.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count: its allocator stands in for malloc's. (Declared here: the compiler
// ships no header for it.)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

const MACAddress client = mac("02:00:00:00:00:aa");

// Heap bytes in use by the process now.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd; // small chunks, and the large ones mapped on their own
#endif
}

// A locally administered address per index.
MACAddress forged(std::uint32_t i) { return MACAddress(0x0200'0000'0000ull | (std::uint64_t{0x5a} << 32) | i); }

TEST(ForgedFrames, ABurstOfNewAddressesKeepsAFewHundredBytesAFrame) {
    struct Case {
        const char* name;
        Frame (*frame)(std::uint32_t i);
        std::size_t bound; // bytes kept per frame: what was measured, and a fifth more
    };
    const std::vector<Case> cases{
        {"Block Acks from the client to distinct addresses",
         [](std::uint32_t i) -> Frame {
             return FrameBuilder(FrameType::blockAck).ra(forged(i)).ta(client).time(100.0 + i * 1e-4)
                 .compressedBlockAck(static_cast<std::int64_t>(i % 16), static_cast<std::int64_t>(i % 4096),
                                     std::vector<std::uint8_t>(8, 0xff));
         },
         600},
        {"management frames from distinct senders",
         [](std::uint32_t i) -> Frame {
             return FrameBuilder::management(FrameType::deauthentication, client, forged(i), forged(i))
                 .reasonCode(7).sequence(static_cast<std::int64_t>(i % 4096)).time(100.0 + i * 1e-4);
         },
         720},
    };
    constexpr std::uint32_t frames = 10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkAnalyzer analyzer({client}, EngineConfiguration::defaults());
        // The frames are built first, so that only what the analyzer keeps is measured.
        std::vector<Frame> burst;
        burst.reserve(frames);
        for (std::uint32_t i = 0; i < frames; ++i) burst.push_back(c.frame(i));
        const auto before = heapInUse();
        for (const auto& frame : burst) analyzer.add(frame, Radio::capA, nullptr);
        const auto after = heapInUse();
        const auto perFrame = (after > before ? after - before : 0) / frames;
        // A new block-ack flow and a first-try flow, each with one run of settled numbers (measured
        // 496 bytes, where a first-try table alone was 32 KB); an event with its duplicate-check key
        // (603 bytes).
        EXPECT_LE(perFrame, c.bound) << "bytes kept per frame";
        // The duplicate check looks at a bounded number of stored keys per frame.
        EXPECT_LE(analyzer.state().extractor->pruneWork, 2u * frames);
    }
}

} // namespace
} // namespace veltrane
