// The memory an export holds beyond the recording it maps: a recording of 1.3 million frames in two
// radios, mostly the short frames a busy air is made of (acks, block acks, RTS and CTS, data the
// sensor already cut, beacons), exported the way the application does it: the pcapng and the report
// made (SessionExport::files), then both written into the export folder (SessionExport::write).
//
// Method: each export runs in a child process of its own, so that nothing the fixture or an earlier
// run freed is reused. The child resets its peak resident memory (5 written to
// /proc/self/clear_refs), notes its resident memory, exports, and reads its peak (VmHWM). The export
// reads every record of both capture files through their mappings, so every page of them is
// resident at the peak: their sizes come off. What is left is the memory the export itself held at
// its worst (goal: at most 64 MiB). The program exits with 1 when an export misses it.
#include "capturefiles/export/ExportFolder.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "session/SessionAnalyzer.hpp"

#include "kit/Capture.hpp"
#include "kit/Memory.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t framesPerRadio = 650'000;
constexpr double goalMiB = 64;

void u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// One radio's capture: nanosecond pcap as the sensor writes it, 180 frames a second for an hour.
void writeRadio(const fs::path& file, int channelMHz, std::uint64_t offsetNanoseconds) {
    const auto ap = tk::mac("02:00:00:00:00:0a");
    const auto sta = tk::mac("02:00:00:00:00:01");
    const tk::Bytes radiotap =
        tk::Radiotap().flags(0).channel(static_cast<std::uint16_t>(channelMHz)).antennaSignal(-50).bytes();
    const tk::Bytes data =
        radiotap + tk::qosData(tk::Direction::fromAP, sta, ap, {}, tk::llcSnap(0x0800, tk::Bytes(1450, 'p'))).bytes();
    struct Kind {
        tk::Bytes bytes;
        std::uint32_t stored;
    };
    // The sensor keeps 96 bytes of a data frame; the export cuts it further.
    const std::array<Kind, 6> kinds{{
        {data, 96},
        {radiotap + tk::ack(sta).bytes(), 0},
        {radiotap + tk::blockAck(ap, sta, 0, 100, tk::Bytes(8, '\xff')).bytes(), 0},
        {radiotap + tk::rts(ap, sta).bytes(), 0},
        {radiotap + tk::cts(sta).bytes(), 0},
        {radiotap + tk::beacon(ap, {tk::ssid("office")}).bytes(), 0},
    }};
    // Of 20 frames: 8 data, 5 acks, 3 block acks, 2 RTS, 1 CTS, 1 beacon.
    constexpr std::array<int, 20> mix{0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 2, 0, 4, 1, 0, 2, 3, 1, 0, 5};
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    tk::PcapWriter::Options options;
    options.nanosecond = true;
    options.snaplen = 262'144;
    out << tk::PcapWriter(options).header();
    std::string chunk;
    std::uint64_t time = 1'700'000'000'000'000'000ull + offsetNanoseconds;
    for (std::size_t n = 0; n < framesPerRadio; ++n) {
        const auto& kind = kinds[static_cast<std::size_t>(mix[n % mix.size()])];
        const auto original = static_cast<std::uint32_t>(kind.bytes.size());
        const auto stored = kind.stored ? kind.stored : original;
        time += 5'555'555; // 180 a second
        u32(chunk, static_cast<std::uint32_t>(time / 1'000'000'000));
        u32(chunk, static_cast<std::uint32_t>(time % 1'000'000'000));
        u32(chunk, stored);
        u32(chunk, original);
        chunk.append(kind.bytes, 0, stored);
        if (chunk.size() > (1u << 22)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

struct Run {
    double peakOverMapped = 0; // bytes
    double seconds = 0;
    double frames = 0;
    double written = 0; // bytes of capture.pcapng
    bool ok = false;
};

// One export in a child process, which reports what it measured through a pipe.
Run exportInChild(const fs::path& session, const fs::path& into, double mapped) {
    const auto report = testkit::measuredInChild(5, [&](std::span<double> figures) {
        try {
            const SessionAnalyzer analyzer{std::nullopt, std::nullopt};
            const auto configuration = HintConfiguration::defaults();
            const SessionReport::Context context;
            const double before = double(testkit::resetPeakResident());
            const auto begun = std::chrono::steady_clock::now();
            {
                const auto files = SessionExport::files(session, analyzer, nullptr, std::nullopt, std::nullopt,
                                                        configuration, context, "UTC");
                SessionExport::write(files, into);
                figures[2] = static_cast<double>(files.result.frames);
            }
            figures[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            figures[0] = double(testkit::memoryFigure("VmHWM")) - before - mapped;
            figures[3] = static_cast<double>(fs::file_size(into / SessionExport::pcapngName));
            figures[4] = 1;
        } catch (const std::exception& error) {
            std::fputs(fmt::format("the export failed: {}\n", error.what()).c_str(), stderr);
        }
    });
    if (!report) return {};
    const auto& r = *report;
    return {r[0], r[1], r[2], r[3], r[4] != 0};
}

} // namespace

int main() {
    const auto root = fs::temp_directory_path() / fmt::format("veltrane-bench-export-memory-{}", ::getpid());
    const auto session = root / "rec";
    fs::create_directories(session);
    writeRadio(session / "capA.pcap", 5180, 0);
    writeRadio(session / "capB.pcap", 2437, 2'777'777);
    const double mapped = static_cast<double>(fs::file_size(session / "capA.pcap") + fs::file_size(session / "capB.pcap"));
    std::fputs(fmt::format("recording: {} frames, {:.0f} MB in two radios\n", 2 * framesPerRadio, mapped / 1e6).c_str(),
               stdout);

    bool missed = false;
    for (int round = 1; round <= 3; ++round) {
        const auto run = exportInChild(session, root / "out", mapped);
        if (!run.ok) {
            std::fputs("the export did not finish\n", stdout);
            missed = true;
            continue;
        }
        const double mib = run.peakOverMapped / (1024.0 * 1024.0);
        const bool over = mib > goalMiB || run.frames != static_cast<double>(2 * framesPerRadio);
        missed = missed || over;
        std::fputs(fmt::format("export {}: {:.0f} frames, {:.0f} MB written in {:.2f} s; peak memory over the mapped "
                               "captures {:.1f} MiB (goal: at most {:.0f}){}\n",
                               round, run.frames, run.written / 1e6, run.seconds, mib, goalMiB, over ? " MISSED" : "")
                       .c_str(),
                   stdout);
    }
    fs::remove_all(root);
    return missed ? 1 : 0;
}
