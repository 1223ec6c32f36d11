/*
 * Turns a capture file into a recording folder: captures per radio, then the metadata that
 * declares them complete. replayLink first copies the client's frames into a temporary pcap and
 * runs the analysis over it, to learn the client's addresses and the BSS table. importRun uses
 * these to build the keep rule's sets, writes the frames through one PcapWriter per radio and
 * describes the result. The walks share one list of outliers and one control for stopping and
 * progress. mistEvents and mistFailure stand apart and turn a query for client events, or its
 * failure, into a series.
 */
#include "capturefiles/import/CaptureImportRun.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/import/CaptureImportPass.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "host/Error.hpp"
#include "host/FileError.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistError.hpp"
#include "mist/MistSeries.hpp"
#include "recording/RecordingError.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/RecordingSpace.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/CaptureFilter.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace veltrane::CaptureImport {

namespace {

// Least significant byte first, whatever the machine: 0xA1B23C4D is written as 4D 3C B2 A1. A
// reader tells the byte order of the file from that first word.
void appendWord(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

} // namespace

// Writes the 24-byte file header at once and not through the buffer, so a writer that gets no
// record still leaves a valid empty pcap. Construction throws when that write fails.
PcapWriter::PcapWriter(std::unique_ptr<RecordingFile> file, std::string name)
    : file_(std::move(file)), name_(std::move(name)) {
    std::string header;
    appendWord(header, 0xA1B23C4D); // nanosecond times
    // Version 2.4 as two 16-bit fields. The length is given because the text holds zero bytes, at
    // which a plain literal would end.
    header += std::string("\x02\x00\x04\x00", 4);
    appendWord(header, 0);
    appendWord(header, 0);
    appendWord(header, snapLength);
    // Link type 127: 802.11 frames behind a radiotap header, which is what storedFrame makes.
    appendWord(header, 127);
    put(header);
}

// Turns the system's error into one that names the file, as sync and close do too, so callers meet
// one kind of failure with the name shown to the user.
void PcapWriter::put(std::string_view bytes) {
    try {
        file_->write(bytes);
    } catch (const std::system_error& error) {
        throw FileWriteError(name_, error.code().value());
    }
}

void PcapWriter::sync() {
    try {
        file_->sync(true);
    } catch (const std::system_error& error) {
        throw FileWriteError(name_, error.code().value());
    }
}

void PcapWriter::close() {
    try {
        file_->close();
    } catch (const std::system_error& error) {
        throw FileWriteError(name_, error.code().value());
    }
}

// Checks a record fully before a byte of it enters the buffer, so a refused one leaves no half
// record behind. A time of 1'700'000'000'250'000'000 ns becomes 1700000000 seconds and a fraction
// of 250000000. The bytes reach the file once the buffer passes its limit or flush is called.
void PcapWriter::write(std::int64_t nanoseconds, std::int64_t originalLength, std::string_view bytes) {
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t seconds = nanoseconds / second;
    // The cast to 32 bits below relies on this check: a negative or too late time would wrap into
    // a wrong one.
    if (!PcapFile::holdsTime(nanoseconds))
        throw RecordingError::writeFailed(
            name_, fmt::format("a frame's time of {} s lies outside what a pcap file can hold", seconds));
    if (bytes.size() > 0xFFFF'FFFFull)
        throw RecordingError::writeFailed(name_, fmt::format("a record of {} bytes is too long", bytes.size()));
    // The reader's own rule of a whole record: what it would refuse, such as more bytes than the
    // snap length the header promises, is never written.
    const PcapFile::RecordHeader header{static_cast<std::uint32_t>(seconds),
                                        static_cast<std::uint32_t>(nanoseconds % second),
                                        static_cast<std::uint32_t>(bytes.size()),
                                        static_cast<std::uint32_t>(std::clamp<std::int64_t>(originalLength, 0, 0xFFFF'FFFFll))};
    if (const auto refusal = PcapFile::refusal(header, PcapFile::Resolution::nanoseconds))
        throw RecordingError::writeFailed(
            name_, "a record " + PcapFile::refusalText(*refusal, header, PcapFile::Resolution::nanoseconds) +
                       " cannot be read back");
    appendWord(buffer_, header.seconds);
    appendWord(buffer_, header.fraction);
    appendWord(buffer_, header.stored);
    appendWord(buffer_, header.original);
    buffer_.append(bytes);
    // Counts records taken into the buffer, not those already in the file.
    ++records_;
    if (buffer_.size() > flushAbove) flush();
}

// The buffer is emptied only after the write went through. Neither sync nor close calls this, so a
// caller has to flush first or the last records are lost.
void PcapWriter::flush() {
    if (buffer_.empty()) return;
    put(buffer_);
    buffer_.clear();
}

namespace {

// The decoder behind it, its frames counted on their way to the consumer. The count goes to
// `decoded` from a thread of its own, which ends with the stream: when the decoder finishes, or
// when the consumer stops reading (which stops the decoder behind it). Its destructor waits for
// those threads, so that nothing is told after the decoder is gone.
class CountingDecoder final : public FrameDecoder {
public:
    // Keeps a reference to the inner decoder, which therefore has to outlive this object.
    CountingDecoder(const FrameDecoder& inner, std::function<void(std::int64_t)> decoded)
        : inner_(inner), decoded_(std::move(decoded)) {}
    ~CountingDecoder() override {
        // The threads take no stop token, so joining them waits for their streams to end. A stream
        // that is neither finished nor cancelled would hold the destructor here.
        std::lock_guard lock(mutex_);
        threads_.clear(); // joins
    }

    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const override {
        const Channel<Frame> frames = inner_.decodeFrames(std::move(pcap), std::move(unreadable));
        Channel<Frame> counted;
        // Passes a consumer's stop on to the inner decoder, which otherwise would go on decoding
        // for nobody.
        counted.onTermination([frames] { frames.cancel(); });
        // The thread works on its own copies of the channel, the sender and the callback, and does
        // not touch this object.
        std::jthread forward([frames, sender = counted.sender(), decoded = decoded_] {
            std::int64_t count = 0;
            try {
                for (;;) {
                    auto batch = frames.receiveAll();
                    // An empty batch is the end of the stream.
                    if (batch.empty()) break;
                    count += static_cast<std::int64_t>(batch.size());
                    // The running total, not the batch's size: batches of 100 and 50 report 100
                    // and then 150. It is told before the batch is handed on.
                    if (decoded) decoded(count);
                    // A refused batch means the consumer has gone, so there is nobody left to
                    // finish the stream for.
                    if (!sender.sendAll(std::move(batch))) return;
                }
                sender.finish();
            } catch (...) {
                // A decoder's failure travels to the consumer as the end of the counted stream;
                // leaving the thread, it would terminate the process.
                sender.finish(std::current_exception());
            }
        });
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(forward));
        return counted;
    }

private:
    const FrameDecoder& inner_;
    std::function<void(std::int64_t)> decoded_;
    mutable std::mutex mutex_;
    mutable std::vector<std::jthread> threads_;
};

} // namespace

// For a caller without a list of outliers; finding them takes a walk of its own over the file.
Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, RecordingReservation& reservation, const WalkControl& control) {
    return replayLink(file, inventory, client, decoder, reservation, file.timeOutliers(control.in(ImportPhase::outliers)),
                      control);
}

// Learns about the client from the capture itself. One walk measures the copy, a second writes it,
// and the analysis then reads it. Both walks go through passOver, so the size checked is that of
// the records written.
Learned replayLink(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                   const FrameDecoder& decoder, RecordingReservation& reservation,
                   const std::vector<std::int64_t>& outliers, const WalkControl& control) {
    std::map<std::int64_t, Radio> radios;
    std::vector<bool> ends;
    for (const auto& interface : inventory.interfaces) {
        // All wireless interfaces feed one radio here, so the copy is a single file whichever
        // interface heard the client. The FCS list takes every interface, wireless or not, because
        // Pass::add looks it up by interface index.
        if (interface.isWireless) radios[interface.id] = Radio::capA;
        ends.push_back(interface.endsInFCS);
    }
    const auto passOver = [&](const Writer& write, ImportPhase phase) {
        // A new Pass for each walk, since it carries counters and a stored failure. These counts
        // are dropped and do not reach the metadata.
        auto pass = Pass::init(radios, ends);
        pass.outliers = outliers;
        pass.leftOut = inventory.leftOut();
        // With empty watched and group sets and the context step on, this keeps the client's
        // frames, beacons, probe responses, FILS discovery and the association exchanges.
        pass.run(file, {client}, {}, {}, true, write, control.in(phase));
        if (pass.failure) std::rethrow_exception(pass.failure);
    };

    // The copy lies beside the recording it is for, so that its disk is the one checked, and a run
    // cut short leaves it where the next start sweeps the folder (RecordingReservation::sweep).
    std::int64_t needed = 24;
    passOver([&](Radio, std::int64_t, std::int64_t, std::string_view bytes) {
        needed += 16 + static_cast<std::int64_t>(bytes.size());
    }, ImportPhase::space);
    // Where the free space cannot be told the import goes on, and a full disk then shows as a
    // failed write.
    if (const auto free = RecordingSpace::freeBytes(reservation.directory()); free && *free < needed)
        throw ImportError::noSpace(file.name(), RecordingSpace::bytesText(needed), RecordingSpace::bytesText(*free));

    const auto contextFile = reservation.directory() / (std::string(RecordingReservation::scratchPrefix) + "context.pcap");
    // Takes the copy away on each way out, exceptions included. It is declared before the handle
    // and the writer, so it is destroyed after them, when they have let go of the file.
    struct Remove {
        RecordingReservation& reservation;
        std::filesystem::path file;
        ~Remove() { reservation.remove(file); }
    } remove{reservation, contextFile};
    FileHandle handle;
    try {
        handle = reservation.createFile(contextFile);
    } catch (const std::exception&) {
        throw RecordingError::writeFailed("context.pcap", "the recording\u2019s folder cannot be written");
    }
    PcapWriter writer(std::make_unique<PosixRecordingFile>(std::move(handle), contextFile), "context.pcap");
    passOver([&](Radio, std::int64_t nanoseconds, std::int64_t original, std::string_view bytes) {
        writer.write(nanoseconds, original, bytes);
    }, ImportPhase::context);
    // Stands outside the try: a failed flush loses records and has to end the import, unlike a
    // failed close.
    writer.flush();
    try {
        writer.close();
    } catch (const std::exception&) {
        // the records are written; a failed close loses nothing the analysis reads
    }

    Learned learned;
    learned.addresses = {client};
    // Nothing of the client or its surroundings was found, so the decoder is not started. The
    // caller goes on with the one address and an empty table.
    if (writer.records() == 0) return learned;
    const auto records = writer.records();
    const WalkControl decoding = control.in(ImportPhase::decoding);
    decoding.report(0, records);
    // The total is the number of records in the copy, so progress runs from 0 towards that figure.
    // The callback runs on the counting decoder's thread, not on this one.
    const CountingDecoder counting(decoder, [decoding, records](std::int64_t frames) {
        if (decoding.progress) decoding.progress(ImportPhase::decoding, frames, records);
    });
    const ReplaySensorLink link({{Radio::capA, contextFile}}, {}, {}, 65'536);
    std::optional<SessionAnalyzer> analyzer;
    try {
        analyzer.emplace(analyzeRecording(link, counting, std::set<MACAddress>{client}, std::nullopt,
                                          EngineConfiguration{}, control.stop));
    } catch (const FileError& error) {
        // The copy is the app's own file: its path means nothing to the user.
        throw ImportError::copyUnreadable(file.name(), error.reason());
    }
    learned.table = analyzer->table;
    // The analysis may end without a client; the address given then stays the whole set and no
    // mapping is known.
    if (analyzer->client) {
        learned.addresses = analyzer->client->clientAddresses();
        learned.mlo = analyzer->client->mlo();
    }
    return learned;
}

// Gives a series that notes the failed poll, so the recording can tell why there are no events.
// `error` has to hold an exception. A cancellation passes through, as it is no answer from the
// service; an exception of another kind is noted as a network failure.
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

// Asks for the client's events over the recording's time and a minute to either side: a recording
// from 1000 to 1600 s asks for 940 to 1660. Without a client in the metadata nothing is asked and
// the series is empty. Failures other than a cancellation come back as a noted poll and are not
// thrown.
MistSeries mistEvents(const MistClient& client, const std::string& site, const SessionMetadata& metadata,
                      std::stop_token stop) {
    const auto entry = std::find_if(metadata.clients.begin(), metadata.clients.end(), [](const SessionMetadata::Client& c) {
        return c.role == SessionMetadata::Role::client;
    });
    if (entry == metadata.clients.end()) return MistSeries{};
    // A multi-link client is looked up by its MLD address, others by the address they were
    // recorded under.
    const MACAddress address = entry->mld.value_or(entry->address);
    const double end = metadata.ended.value_or(metadata.started);
    MistSeries series;
    try {
        const auto page = client.clientEvents(site, address, metadata.started - 60, end + 60, 1000, stop);
        MistSample sample;
        // The events share one sample dated at the end of the recording.
        sample.time = end;
        for (const auto& event : page.results) sample.events.push_back(MistSample::compactEvent(event.raw));
        series = MistSeries::of({std::move(sample)});
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A stop can surface as a failed request; it must end as a cancellation and not be noted
        // as a network failure.
        if (stop.stop_requested()) throw CancellationError();
        series = mistFailure(std::current_exception(), metadata);
    }
    if (stop.stop_requested()) throw CancellationError();
    return series;
}

// Describes the keep rule as a capture filter for the metadata. The import itself selects frames
// with keeps and does not evaluate this text.
std::string filterText(const std::set<MACAddress>& client, const std::set<MACAddress>& watched,
                       const std::set<MACAddress>& group) {
    const std::vector<MACAddress> clients(client.begin(), client.end()), aps(watched.begin(), watched.end()),
        senders(group.begin(), group.end());
    return CaptureFilter::expression(clients, aps, senders) + " or " + std::string(CaptureFilter::beaconsFilter);
}

namespace {

// Reads the file once more for its digest, so it follows `control` and can be stopped. The
// interface list names those left out too; an interface without a radio is one that was not
// recorded.
CaptureSource sourceOf(const CaptureFile& file, const CaptureInventory& inventory, const Pass& pass,
                       const WalkControl& control) {
    CaptureSource source;
    source.file = file.name();
    source.sha256 = file.sha256(control.in(ImportPhase::digest));
    source.format = file.format();
    source.tool = file.tool();
    source.frames = inventory.frames;
    source.endsCut = inventory.endsCut;
    source.kept = pass.kept;
    source.fcsRemoved = pass.fcsRemoved;
    source.badFCS = pass.badFCS;
    source.unreadable = pass.unreadable;
    source.damaged = pass.damaged;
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

// The steps build on each other: the analysis gives the client's addresses, these give its BSSs,
// the BSSs give the watched and group sets, and only then can the recording walk decide what to
// keep. The marker file created first is removed last. What it throws is cleaned up by run.
SessionMetadata importRun(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                          RecordingReservation& reservation, std::optional<std::string> decoderVersion,
                          const AppBuild& build, const FrameDecoder& decoder, const WalkControl& control,
                          const CaptureOpener& open) {
    const auto& stop = control.stop;
    // The stations the user chose from were read from these bytes; other bytes are another capture.
    file.checkUnchanged();
    // Until the last file is written the folder is no recording; a run cut short leaves it to the
    // next start's sweep.
    const auto unfinished = reservation.directory() / RecordingReservation::unfinishedName;
    (void)reservation.createFile(unfinished);
    // A record a damaged header dated far from the rest stays out of every walk.
    const auto outliers = file.timeOutliers(control.in(ImportPhase::outliers));
    const auto learned = replayLink(file, inventory, client, decoder, reservation, outliers, control);
    if (stop.stop_requested()) throw CancellationError();
    Addresses clientSet = learned.addresses;
    // The address the user chose stays in the set even if the analysis did not list it.
    clientSet.insert(client);

    Addresses bsss, watched, group;
    std::int64_t walked = 0;
    // Skips what Pass::run will skip, outliers by position and the stretch left out by time, so
    // that no BSS enters the sets on the word of a damaged record.
    auto outlier = outliers.begin();
    file.forEachPacket([&](const CaptureFile::Packet& packet) {
        const std::int64_t position = walked++;
        if (outlier != outliers.end() && *outlier == position) {
            ++outlier;
            return;
        }
        if (!inventory.keepsTime(static_cast<double>(packet.nanoseconds) / 1e9)) return;
        collectBSS(packet, file, clientSet, bsss);
    }, control.in(ImportPhase::networks));
    addressSets(bsss, learned.table, learned.mlo, watched, group);

    std::vector<bool> ends;
    for (const auto& interface : inventory.interfaces) ends.push_back(interface.endsInFCS);
    // Chosen with the learned addresses, so an interface is ranked by the frames of all the
    // client's links and not just those of the chosen address.
    auto pass = Pass::init(chooseRadios(inventory, clientSet), std::move(ends));
    pass.outliers = outliers;
    pass.leftOut = inventory.leftOut();

    // Each radio is fed by one interface, so no file is opened twice. The files exist before the
    // walk; one that receives no frame holds just its header.
    std::map<Radio, PcapWriter> writers;
    for (const auto& [interface, radio] : pass.radios) {
        const auto name = fmt::format("{}.pcap", rawValue(radio));
        const auto path = reservation.directory() / name;
        writers.emplace(radio, PcapWriter(open(reservation.createFile(path), path), name));
    }
    pass.run(file, clientSet, watched, group, false,
             [&](Radio radio, std::int64_t nanoseconds, std::int64_t original, std::string_view bytes) {
                 // The pass hands out radios from the same map the writers were made from, so the
                 // lookup finds its writer.
                 writers.at(radio).write(nanoseconds, original, bytes);
             },
             control.in(ImportPhase::recording));
    // The walk does not throw a writer's failure itself; unless it is rethrown here, a cut
    // recording would be completed as a good one.
    if (pass.failure) std::rethrow_exception(pass.failure);
    // Flush, sync, close, in this order: sync does not reach records still in the buffer.
    for (auto& [radio, writer] : writers) writer.flush();
    // session.json tells that the folder is a complete recording: after a power loss it must not
    // stand beside captures that never reached the disk.
    for (auto& [radio, writer] : writers) writer.sync();
    for (auto& [radio, writer] : writers) writer.close();
    if (stop.stop_requested()) throw CancellationError();
    // Neither time is set until a frame is written, so this catches a capture in which nothing met
    // the keep rule, before the times are read below.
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
    // Holds all the client's addresses, the chosen one among them.
    entry.linkAddresses.assign(clientSet.begin(), clientSet.end());
    if (learned.mlo) entry.mld = learned.mlo->clientMLD;
    metadata.clients.push_back(std::move(entry));
    metadata.tunes = tunes(pass, learned.table.entries, bsss);
    const auto filter = filterText(clientSet, watched, group);
    for (const auto radio : allRadios) {
        const auto span = pass.spans.find(radio);
        // A radio whose file stayed empty gets no capture entry, although its file is in the
        // folder.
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
    metadata.source = sourceOf(file, inventory, pass, control);
    metadata.place = CapturePlace::unknown;
    // Changed while it was imported, the digest is of bytes the recording did not come from.
    file.checkUnchanged();
    // The metadata is written before the marker goes: a crash between the two leaves a folder that
    // still counts as unfinished.
    SessionDirectory(reservation.directory()).writeMetadata(metadata);
    reservation.remove(unfinished);
    return metadata;
}

} // namespace

SessionMetadata run(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                    const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> decoderVersion,
                    const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop,
                    const ImportProgress& progress) {
    // Supplies the opener that writes to real files; the other overload lets a caller put its own
    // RecordingFile in place.
    return run(file, inventory, client, reservation, std::move(decoderVersion), build, decoder, stop,
               [](FileHandle handle, const std::filesystem::path& path) -> std::unique_ptr<RecordingFile> {
                   return std::make_unique<PosixRecordingFile>(std::move(handle), path);
               },
               progress);
}

// A failure at any step, a cancellation included, discards the reserved folder, and the exception
// then goes on unchanged. The reservation is dereferenced at once, so it must not be null.
SessionMetadata run(const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                    const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> decoderVersion,
                    const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop,
                    const CaptureOpener& open, const ImportProgress& progress) {
    try {
        return importRun(file, inventory, client, *reservation, std::move(decoderVersion), build, decoder,
                         WalkControl(stop, progress), open);
    } catch (...) {
        reservation->discard();
        throw;
    }
}

} // namespace veltrane::CaptureImport
