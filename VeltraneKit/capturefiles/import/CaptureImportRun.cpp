#include "capturefiles/import/CaptureImportRun.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/import/CaptureImportPass.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "host/Error.hpp"
#include "host/UUID.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistError.hpp"
#include "mist/MistSeries.hpp"
#include "recording/RecordingError.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/CaptureFilter.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::CaptureImport {

namespace {

void appendWord(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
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
    // Only the last component is made, exclusively and for this user alone: a path that exists is
    // never reused, whoever made it.
    const auto folder = std::filesystem::temp_directory_path() / ("veltrane-import-" + newUUID());
    if (::mkdir(folder.c_str(), 0700) != 0) throw FileWriteError(folder, errno);
    struct Remove {
        std::filesystem::path folder;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove{folder};

    const auto contextFile = folder / "context.pcap";
    FileHandle handle(::open(contextFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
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
             },
             stop);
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

MistSeries mistFailure(std::exception_ptr error, const SessionMetadata& metadata) {
    const double at = metadata.ended.value_or(metadata.started);
    MistSeries series;
    try {
        std::rethrow_exception(MistError::from(error));
    } catch (const MistError& mist) {
        series.notePoll(mist, at);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& other) {
        series.notePoll(MistError::network(other.what()), at);
    }
    return series;
}

MistSeries mistEvents(const MistClient& client, const std::string& site, const SessionMetadata& metadata,
                      std::stop_token stop) {
    const auto entry = std::find_if(metadata.clients.begin(), metadata.clients.end(), [](const SessionMetadata::Client& c) {
        return c.role == SessionMetadata::Role::client;
    });
    if (entry == metadata.clients.end()) return MistSeries{};
    const MACAddress address = entry->mld.value_or(entry->address);
    const double end = metadata.ended.value_or(metadata.started);
    MistSeries series;
    try {
        const auto page = client.clientEvents(site, address, metadata.started - 60, end + 60, 1000, stop);
        MistSample sample;
        sample.time = end;
        for (const auto& event : page.results) sample.events.push_back(MistSample::compactEvent(event.raw));
        series = MistSeries::of({std::move(sample)});
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        if (stop.stop_requested()) throw CancellationError();
        series = mistFailure(std::current_exception(), metadata);
    }
    if (stop.stop_requested()) throw CancellationError();
    return series;
}

std::string filterText(const std::set<MACAddress>& client, const std::set<MACAddress>& watched,
                       const std::set<MACAddress>& group) {
    const std::vector<MACAddress> clients(client.begin(), client.end()), aps(watched.begin(), watched.end()),
        senders(group.begin(), group.end());
    return CaptureFilter::expression(clients, aps, senders) + " or " + std::string(CaptureFilter::beaconsFilter);
}

namespace {

CaptureSource sourceOf(const CaptureFile& file, const CaptureInventory& inventory, const Pass& pass) {
    CaptureSource source;
    source.file = file.name();
    source.sha256 = file.sha256();
    source.format = file.format();
    source.tool = file.tool();
    source.frames = inventory.frames;
    source.endsCut = inventory.endsCut;
    source.kept = pass.kept;
    source.fcsRemoved = pass.fcsRemoved;
    source.badFCS = pass.badFCS;
    source.unreadable = pass.unreadable;
    source.hops = pass.hops;
    source.given = pass.given;
    for (const auto& interface : inventory.interfaces) {
        CaptureSource::Interface entry;
        entry.name = interface.name;
        entry.linkType = interface.linkType;
        entry.frames = interface.frames;
        if (const auto radio = pass.radios.find(interface.id); radio != pass.radios.end()) entry.radio = radio->second;
        entry.frequencies = interface.frequencyList();
        source.interfaces.push_back(std::move(entry));
    }
    return source;
}

SessionMetadata importRun(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                          RecordingReservation& reservation, std::optional<std::string> decoderVersion,
                          const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop) {
    const auto learned = replayLink(file, inventory, client, decoder, stop);
    if (stop.stop_requested()) throw CancellationError();
    Addresses clientSet = learned.addresses;
    clientSet.insert(client);

    Addresses bsss, watched, group;
    std::int64_t walked = 0;
    file.forEachPacket([&](const CaptureFile::Packet& packet) {
        if (++walked % Pass::stopCheckEvery == 0 && stop.stop_requested()) throw CancellationError();
        collectBSS(packet, file, clientSet, bsss);
    });
    addressSets(bsss, learned.table, learned.mlo, watched, group);

    std::vector<bool> ends;
    for (const auto& interface : inventory.interfaces) ends.push_back(interface.endsInFCS);
    auto pass = Pass::init(chooseRadios(inventory, clientSet), std::move(ends));

    std::map<Radio, PcapWriter> writers;
    for (const auto& [interface, radio] : pass.radios) {
        const auto name = fmt::format("{}.pcap", rawValue(radio));
        writers.emplace(radio, PcapWriter(reservation.createFile(reservation.directory() / name), name));
    }
    pass.run(file, clientSet, watched, group, false,
             [&](Radio radio, std::int64_t nanoseconds, std::int64_t original, std::string_view bytes) {
                 writers.at(radio).write(nanoseconds, original, bytes);
             },
             stop);
    if (pass.failure) std::rethrow_exception(pass.failure);
    for (auto& [radio, writer] : writers) writer.flush();
    for (auto& [radio, writer] : writers) writer.handle().close();
    if (stop.stop_requested()) throw CancellationError();
    if (!pass.first || !pass.last) throw ImportError::nothingKept(file.name(), client);

    SessionMetadata metadata;
    metadata.format = 1;
    metadata.started = *pass.first;
    metadata.ended = *pass.last;
    metadata.tshark = std::move(decoderVersion);
    metadata.app = build;
    SessionMetadata::Client entry;
    entry.role = SessionMetadata::Role::client;
    entry.address = client;
    entry.linkAddresses.assign(clientSet.begin(), clientSet.end());
    if (learned.mlo) entry.mld = learned.mlo->clientMLD;
    metadata.clients.push_back(std::move(entry));
    metadata.tunes = tunes(pass, learned.table.entries, bsss);
    const auto filter = filterText(clientSet, watched, group);
    for (const auto radio : allRadios) {
        const auto span = pass.spans.find(radio);
        if (span == pass.spans.end()) continue;
        SessionMetadata::Capture capture;
        capture.radio = radio;
        capture.kind = SessionMetadata::Capture::Kind::imported;
        capture.filter = filter;
        capture.started = span->second.first;
        capture.ended = span->second.last;
        metadata.captures.push_back(std::move(capture));
    }
    metadata.configuration = EngineConfiguration{};
    metadata.source = sourceOf(file, inventory, pass);
    metadata.place = CapturePlace::unknown;
    SessionDirectory(reservation.directory()).writeMetadata(metadata);
    return metadata;
}

} // namespace

SessionMetadata run(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                    const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> decoderVersion,
                    const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop) {
    try {
        return importRun(file, inventory, client, *reservation, std::move(decoderVersion), build, decoder, stop);
    } catch (...) {
        reservation->discard();
        throw;
    }
}

} // namespace veltrane::CaptureImport
