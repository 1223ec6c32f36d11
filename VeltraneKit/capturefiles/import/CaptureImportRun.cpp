#include "capturefiles/import/CaptureImportRun.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/import/CaptureImportPass.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "recording/RecordingError.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace veltrane::CaptureImport {

namespace {

void appendWord(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// A new random UUID in its upper-case text form.
std::string newUUID() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the variant of the standard
    std::string text;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
        text += fmt::format("{:02X}", bytes[k]);
    }
    return text;
}

} // namespace

PcapWriter::PcapWriter(FileHandle handle, std::string name) : handle_(std::move(handle)), name_(std::move(name)) {
    std::string header;
    appendWord(header, 0xA1B23C4D); // nanosecond times
    header += std::string("\x02\x00\x04\x00", 4);
    appendWord(header, 0);
    appendWord(header, 0);
    appendWord(header, 262'144);
    appendWord(header, 127);
    put(header);
}

void PcapWriter::put(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(handle_.fd(), bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw FileWriteError(name_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

void PcapWriter::write(std::int64_t nanoseconds, std::int64_t originalLength, std::string_view bytes) {
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t seconds = nanoseconds / second;
    if (nanoseconds < 0 || seconds > 0xFFFF'FFFFll)
        throw RecordingError::writeFailed(
            name_, fmt::format("a frame's time of {} s lies outside what a pcap file can hold", seconds));
    if (bytes.size() > 0xFFFF'FFFFull)
        throw RecordingError::writeFailed(name_, fmt::format("a record of {} bytes is too long", bytes.size()));
    appendWord(buffer_, static_cast<std::uint32_t>(seconds));
    appendWord(buffer_, static_cast<std::uint32_t>(nanoseconds % second));
    appendWord(buffer_, static_cast<std::uint32_t>(bytes.size()));
    appendWord(buffer_, static_cast<std::uint32_t>(std::clamp<std::int64_t>(originalLength, 0, 0xFFFF'FFFFll)));
    buffer_.append(bytes);
    ++records_;
    if (buffer_.size() > flushAbove) flush();
}

void PcapWriter::flush() {
    if (buffer_.empty()) return;
    put(buffer_);
    buffer_.clear();
}

Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, std::stop_token stop) {
    const auto folder = std::filesystem::temp_directory_path() / ("veltrane-import-" + newUUID());
    std::filesystem::create_directories(folder);
    struct Remove {
        std::filesystem::path folder;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove{folder};

    const auto contextFile = folder / "context.pcap";
    FileHandle handle(::open(contextFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!handle) throw RecordingError::writeFailed("context.pcap", "the temporary folder cannot be written");
    PcapWriter writer(std::move(handle), "context.pcap");

    std::map<std::int64_t, Radio> radios;
    std::vector<bool> ends;
    for (const auto& interface : inventory.interfaces) {
        if (interface.isWireless) radios[interface.id] = Radio::capA;
        ends.push_back(interface.endsInFCS);
    }
    auto pass = Pass::init(std::move(radios), std::move(ends));
    pass.run(file, {client}, {}, {}, true,
             [&](Radio, std::int64_t nanoseconds, std::int64_t original, std::string_view bytes) {
                 writer.write(nanoseconds, original, bytes);
             });
    if (pass.failure) std::rethrow_exception(pass.failure);
    writer.flush();
    try {
        writer.handle().close();
    } catch (const std::exception&) {
        // the records are written; a failed close loses nothing the analysis reads
    }

    Learned learned;
    learned.addresses = {client};
    if (writer.records() == 0) return learned;
    const ReplaySensorLink link({{Radio::capA, contextFile}}, {}, {}, 65'536);
    const auto analyzer = analyzeRecording(link, decoder, std::set<MACAddress>{client}, std::nullopt,
                                           EngineConfiguration{}, stop);
    learned.table = analyzer.table;
    if (analyzer.client) {
        learned.addresses = analyzer.client->clientAddresses();
        learned.mlo = analyzer.client->mlo();
    }
    return learned;
}

} // namespace veltrane::CaptureImport
